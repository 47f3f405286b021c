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

}  // namespace platform::gtkbackend
