#include "platform/gtk/load_sequence.h"

#include <utility>

#include "platform/gtk/web_address.h"
#include "platform/gtk/web_context.h"
#include "platform/text.h"

namespace platform::gtkbackend {

namespace {

// The blank page a load passes through when it must not become a same-document navigation.
// The warm-up document is shown under the same address.
constexpr const char* kBlankPage = "about:blank";

// From the view's making to its warm-up. The view is made as the program opens its windows,
// which then answer keys within about 100 to 200 ms on the machines measured.
constexpr guint kWarmUpDelayMs = 300;

// 20 ms of silence, 16-bit mono at 44.1 kHz, as a WAV file.
String SilentWav() {
  constexpr guint32 kRate = 44100;
  constexpr guint32 kDataBytes = kRate / 50 * 2;
  String wav;
  const auto put = [&wav](guint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  wav += "RIFF";
  put(36 + kDataBytes, 4);
  wav += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  wav += "data";
  put(kDataBytes, 4);
  wav.append(kDataBytes, '\0');
  return wav;
}

// A page that plays the silence: loading it starts the web process, and playing it makes
// the web process load its media player, the decoders' registry and the connection to the
// sound server, which the first station's stream would otherwise wait for.
String WarmUpDocument() {
  const String wav = SilentWav();
  GMallocPtr<gchar> base64(
      g_base64_encode(reinterpret_cast<const guchar*>(wav.data()), wav.size()));
  return String("<!DOCTYPE html><audio autoplay src=\"data:audio/wav;base64,") + base64.get() +
         "\"></audio>";
}

}  // namespace

LoadSequence::LoadSequence(WebKitWebView* view) : view_(view) {
  signals_.emplace_back(view, "load-changed", &OnLoadChanged, this);
  signals_.emplace_back(view, "load-failed", &OnLoadFailed, this);
  signals_.emplace_back(view, "web-process-terminated", &OnWebProcessTerminated, this);
  // At the loop's lowest priority: it waits for whatever else is due then.
  warmUpTimer_ =
      SourceId(g_timeout_add_full(G_PRIORITY_LOW, kWarmUpDelayMs, &WarmUp, this, nullptr));
}

void LoadSequence::Load(const String& url) {
  if (destroyed_ || !WebProcessesCanStart()) return;
  warmUpTimer_.Remove();
  String target = PercentEncodeURLBytes(url);
  if (afterBlank_) {
    *afterBlank_ = std::move(target);
    return;
  }
  // The warm-up document is never the page a target could stay in: its address has no
  // fragment, and while it loads the view still shows its first empty document.
  const bool warming = std::exchange(warming_, false);
  if ((webkit_web_view_is_loading(view_) && !warming) ||
      MayStayInDocument(target, webkit_web_view_get_uri(view_))) {
    afterBlank_ = std::move(target);
    webkit_web_view_load_uri(view_, kBlankPage);
    return;
  }
  webkit_web_view_load_uri(view_, target.c_str());
}

// The timer is removed at the first load and when the view goes, so this runs only before
// either.
gboolean LoadSequence::WarmUp(gpointer data) {
  auto* self = static_cast<LoadSequence*>(data);
  self->warmUpTimer_.Forget();
  if (!WebProcessesCanStart()) return G_SOURCE_REMOVE;
  self->warming_ = true;
  webkit_web_view_load_html(self->view_, WarmUpDocument().c_str(), nullptr);
  return G_SOURCE_REMOVE;
}

bool LoadSequence::IsOwnPage(const char* uri) const {
  return (afterBlank_ || warming_) && g_strcmp0(uri, kBlankPage) == 0;
}

void LoadSequence::ViewDestroyed() {
  destroyed_ = true;
  warmUpTimer_.Remove();
}

void LoadSequence::LoadAfterBlank() {
  if (!afterBlank_ || destroyed_) return;
  const String target = std::move(*afterBlank_);
  afterBlank_.reset();
  webkit_web_view_load_uri(view_, target.c_str());
}

void LoadSequence::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<LoadSequence*>(data);
  // Only the blank page's own load commits it; a load it replaced ends without a commit.
  if (event == WEBKIT_LOAD_COMMITTED && self->IsOwnPage(webkit_web_view_get_uri(view)))
    self->LoadAfterBlank();
}

gboolean LoadSequence::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                                    gpointer data) {
  auto* self = static_cast<LoadSequence*>(data);
  if (self->IsOwnPage(uri)) self->LoadAfterBlank();
  return FALSE;
}

// The next load starts a new web process; one that waited for the blank page goes now.
void LoadSequence::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer data) {
  static_cast<LoadSequence*>(data)->LoadAfterBlank();
}

}  // namespace platform::gtkbackend
