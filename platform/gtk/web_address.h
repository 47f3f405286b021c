#pragma once
// What the web view needs to know about an address before WebKit sees it. Needs only GLib,
// so it is tested without a display or a web engine.

#include "platform/types.h"

namespace platform::gtkbackend {

// The address's scheme as written ("http"; WebKit hands addresses over in lower case), or
// "" when it has none or is null.
String SchemeOf(const char* uri);

// Whether the scheme is one the page may navigate, redirect and frame over.
bool IsWebScheme(const String& scheme);

// Whether loading `target` over the page at `shown` may only move the shown page to
// another fragment: WebKit does that when the two differ only after "#" and the target
// has one. Scheme and host compare without case, a missing port is the scheme's own, and
// an empty path is "/". An address GLib cannot parse counts as "may", which costs one
// blank page; no page shown (null) counts as "may not".
bool MayStayInDocument(const String& target, const char* shown);

}  // namespace platform::gtkbackend
