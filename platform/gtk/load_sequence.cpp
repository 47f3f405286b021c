#include "platform/gtk/load_sequence.h"

#include "platform/gtk/web_address.h"
#include "platform/text.h"

namespace platform::gtkbackend {

namespace {

// The blank page a load passes through when it must not become a same-document navigation.
constexpr const char* kBlankPage = "about:blank";

}  // namespace

LoadSequence::LoadSequence(WebKitWebView* view) : view_(view) {
  signals_.emplace_back(view, "load-changed", &OnLoadChanged, this);
  signals_.emplace_back(view, "load-failed", &OnLoadFailed, this);
  signals_.emplace_back(view, "web-process-terminated", &OnWebProcessTerminated, this);
}

void LoadSequence::Load(const String& url) {
  if (destroyed_) return;
  String target = PercentEncodeURLBytes(url);
  if (afterBlank_) {
    *afterBlank_ = std::move(target);
    return;
  }
  if (webkit_web_view_is_loading(view_) ||
      MayStayInDocument(target, webkit_web_view_get_uri(view_))) {
    afterBlank_ = std::move(target);
    webkit_web_view_load_uri(view_, kBlankPage);
    return;
  }
  webkit_web_view_load_uri(view_, target.c_str());
}

bool LoadSequence::IsOwnBlank(const char* uri) const {
  return afterBlank_ && g_strcmp0(uri, kBlankPage) == 0;
}

void LoadSequence::ViewDestroyed() { destroyed_ = true; }

void LoadSequence::LoadAfterBlank() {
  if (!afterBlank_ || destroyed_) return;
  const String target = std::move(*afterBlank_);
  afterBlank_.reset();
  webkit_web_view_load_uri(view_, target.c_str());
}

void LoadSequence::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<LoadSequence*>(data);
  // Only the blank page's own load commits it; a load it replaced ends without a commit.
  if (event == WEBKIT_LOAD_COMMITTED && self->IsOwnBlank(webkit_web_view_get_uri(view)))
    self->LoadAfterBlank();
}

gboolean LoadSequence::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                                    gpointer data) {
  auto* self = static_cast<LoadSequence*>(data);
  if (self->IsOwnBlank(uri)) self->LoadAfterBlank();
  return FALSE;
}

// The next load starts a new web process; one that waited for the blank page goes now.
void LoadSequence::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer data) {
  static_cast<LoadSequence*>(data)->LoadAfterBlank();
}

}  // namespace platform::gtkbackend
