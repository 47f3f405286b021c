// The embedded web view. Pages load and play whether or not the view or its window is
// shown. The view is made here, in the run's one web context (web_context.h); how each
// load becomes a new document is the load sequence's (load_sequence.h), what a page may do
// is the page policy's (page_policy.h), and a stream that fails for want of a plugin is
// named by the media failure report (media_report.h).

#include "platform/gtk/webview.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/core/glib_ptr.h"
#include "platform/gtk/load_sequence.h"
#include "platform/gtk/media_report.h"
#include "platform/gtk/page_policy.h"
#include "platform/gtk/web_context.h"

namespace platform::gtkbackend {

namespace {

class WebKitViewPeer : public WebViewPeer {
 public:
  WebKitViewPeer(HTMLViewer& viewer, GtkWindowPeer& window) : viewer_(viewer) {
    // Without this policy the engine lets only silent media start by itself, and a
    // player page's play() fails with NotAllowedError.
    auto policies = GObjectPtr<WebKitWebsitePolicies>::Adopt(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    view_ = GObjectPtr<GtkWidget>::RefSink(
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", PlayerWebContext(),
                                "website-policies", policies.get(), nullptr)));
    WebKitSettings* settings = webkit_web_view_get_settings(WebView());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Nothing the view shows is ever seen, so it composites nothing: no GL context, and
    // none of the memory a GL driver brings into the web process.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    loads_.emplace(WebView());
    policy_.emplace(WebView(), *loads_);
    media_.emplace(WebView());
    destroySignal_ = SignalConnection(view_.get(), "destroy", &OnDestroy, this);
    gtk_fixed_put(window.Content(), view_.get(), viewer.Left(), viewer.Top());
    Changed();
  }

  ~WebKitViewPeer() override {
    // No handler runs while the view goes.
    media_.reset();
    policy_.reset();
    loads_.reset();
    destroySignal_.Disconnect();
    // Destroying the view ends its page and its sound. When the window went first it
    // took the view with it.
    if (!destroyed_) gtk_widget_destroy(view_.get());
  }

  void LoadURL(const String& url) override {
    if (!destroyed_) loads_->Load(url);
  }

  void Changed() override {
    if (destroyed_) return;
    GtkWidget* w = view_.get();
    if (GtkWidget* parent = gtk_widget_get_parent(w); parent && GTK_IS_FIXED(parent))
      gtk_fixed_move(GTK_FIXED(parent), w, viewer_.Left(), viewer_.Top());
    gtk_widget_set_size_request(w, std::max<Int32>(viewer_.Width(), 1),
                                std::max<Int32>(viewer_.Height(), 1));
    gtk_widget_set_visible(w, viewer_.Visible());
  }

 private:
  WebKitWebView* WebView() const { return WEBKIT_WEB_VIEW(view_.get()); }

  static void OnDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebKitViewPeer*>(data);
    self->destroyed_ = true;
    self->loads_->ViewDestroyed();
  }

  HTMLViewer& viewer_;
  GObjectPtr<GtkWidget> view_;
  bool destroyed_ = false;
  // Made in the constructor once the view exists, and let go before it is destroyed.
  std::optional<LoadSequence> loads_;
  std::optional<PagePolicy> policy_;
  std::optional<MediaFailureReport> media_;
  SignalConnection destroySignal_;
};

}  // namespace

std::unique_ptr<WebViewPeer> MakeWebViewPeer(HTMLViewer& viewer, GtkWindowPeer& window) {
  return std::make_unique<WebKitViewPeer>(viewer, window);
}

}  // namespace platform::gtkbackend
