#pragma once
// How a web view loads an address so that every load is a new document, which replaces the
// page shown and ends its sound.
//
// WebKit turns a load into a same-document navigation when the address differs from the
// page still shown only after "#", and it compares with the shown page even while an
// earlier load has not yet committed: the old page and its stream would stay. So while a
// load is pending, or when the target is the shown page but for its fragment, the view
// first loads a blank page and loads the target once that has committed (a few
// milliseconds, no network). Otherwise the target loads at once.
//
// Shortly after the view is made, unless a load has been asked for by then, it is warmed
// up: a document of our own, with a silent sound and no request to any server, makes the
// engine start its web and network processes and the web process its media player and
// its connection to the sound server, which the first load would otherwise wait for
// (about 250 ms of a first station's 300 ms to sound, against 50 ms for a later one). It
// waits until the program's window has drawn and answers keys, so that the start-up does
// not share the machine with the engine's. The page policy lets the blank page and the
// warm-up document through while they are on their way (IsOwnPage).

#include <webkit2/webkit2.h>

#include <optional>
#include <vector>

#include "platform/core/glib_ptr.h"
#include "platform/types.h"

namespace platform::gtkbackend {

class LoadSequence {
 public:
  // The view is borrowed: its owner keeps it alive as long as this object, and calls
  // ViewDestroyed when GTK destroys it first.
  explicit LoadSequence(WebKitWebView* view);
  LoadSequence(const LoadSequence&) = delete;
  LoadSequence& operator=(const LoadSequence&) = delete;

  // Loads the address as a new document. The program appends station codes to the player
  // page's address as they are; bytes an address cannot carry are escaped here, or WebKit
  // refuses the address (or a NUL cuts it short) and nothing loads. A load asked for while
  // the blank page is on its way replaces the one that waited for it. Where the engine's
  // web processes cannot start (WebProcessesCanStart), nothing loads at all: the engine
  // would end the program.
  void Load(const String& url);

  // Whether `uri` is the blank page or the warm-up document this sequence has on its way.
  bool IsOwnPage(const char* uri) const;

  // The view is gone: nothing more is loaded.
  void ViewDestroyed();

 private:
  // Loads the address that waited for the blank page.
  void LoadAfterBlank();
  // Loads the warm-up document.
  static gboolean WarmUp(gpointer data);

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data);
  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer data);

  WebKitWebView* view_;
  bool destroyed_ = false;
  // The address to load once the blank page has committed; none when no blank page is on
  // its way.
  std::optional<String> afterBlank_;
  // The warm-up document is on its way or shown, and nothing else has been asked for.
  bool warming_ = false;
  // Until the warm-up: removed by the first load.
  SourceId warmUpTimer_;
  std::vector<SignalConnection> signals_;
};

}  // namespace platform::gtkbackend
