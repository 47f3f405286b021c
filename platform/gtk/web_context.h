#pragma once
// The web context every web view of the run shares: where the engine keeps its data, how
// far its processes may grow, and what becomes of downloads.

#include <webkit2/webkit2.h>

namespace platform::gtkbackend {

// The one web context of the run, made at the first call, before its first web process
// starts, and kept for the life of the process. Ephemeral: no cookies, local storage, disk
// cache or history are written anywhere, since the views only play streams. Its web
// processes run in WebKit's sandbox (where the kernel does not allow it, WebKit's own
// environment switch turns it off, for tests only), its memory caches stay small, each of
// its processes is held to a memory limit, and every download is cancelled.
WebKitWebContext* PlayerWebContext();

// Whether the context's web processes can start. The engine builds each one's sandbox from
// the user's folders (configuration, cache, data, runtime, home) and ends the whole program
// when the sandbox cannot be built, which happens when one of those names a file instead
// of a folder. A missing folder is fine. Asked once per run; the first answer stands.
bool WebProcessesCanStart();

}  // namespace platform::gtkbackend
