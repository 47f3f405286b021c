#pragma once
// Tells the user why a page's stream stays silent when the cause is on this machine: the web
// engine plays media with GStreamer, and a stream whose demuxer or decoder is not installed
// fails on the page without a word. When a media element of the page fails to play its
// source, the stream's type (from the response the engine received) is looked up, the
// elements it needs are asked of GStreamer, and what is missing is named once per run on
// standard error, with the Debian package that brings it. A stream that fails for any other
// reason (an error answer, a broken file, an unreachable service) is not reported.

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/glib_ptr.h"

namespace platform::gtkbackend {

enum class ElementKind { Demuxer, Decoder };
// Whether GStreamer has an element of the kind that takes a stream of `caps`.
using HasElement = std::function<bool(ElementKind kind, const char* caps)>;

// The line that says what is missing to play a stream of the MIME type (parameters and case
// do not matter), or none when the type is not one we know or nothing it needs is missing.
std::optional<std::string> UnplayableStreamReport(std::string_view mimeType, const HasElement& has);

// Asks the GStreamer registry of this process, which the web engine's processes share.
bool GStreamerHasElement(ElementKind kind, const char* caps);

class MediaFailureReport {
 public:
  // Watches the view's pages while this object lives; the view is borrowed and outlives it.
  explicit MediaFailureReport(WebKitWebView* view);
  ~MediaFailureReport();
  MediaFailureReport(const MediaFailureReport&) = delete;
  MediaFailureReport& operator=(const MediaFailureReport&) = delete;

 private:
  static void OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                    gpointer data);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void OnMediaError(WebKitUserContentManager*, WebKitJavascriptResult* result,
                           gpointer data);
  void ReportFailedSource(std::string_view source) const;

  GObjectPtr<WebKitUserContentManager> content_;
  GOwned<WebKitUserScript, webkit_user_script_unref> script_;
  // The page's latest resources, newest last: the failed source is one of the last few.
  std::deque<GObjectPtr<WebKitWebResource>> resources_;
  std::vector<SignalConnection> signals_;
};

}  // namespace platform::gtkbackend
