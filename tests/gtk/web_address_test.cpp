#include "platform/gtk/web_address.h"

#include <gtest/gtest.h>

namespace platform::gtkbackend {
namespace {

// A load that WebKit would turn into a fragment move over the shown page must be told
// apart from one that loads a new document: the first keeps the old page's stream
// playing unless a blank page goes between.
TEST(MayStayInDocument, OnlyTheShownDocumentButForItsFragment) {
  struct Case {
    const char* target;
    const char* shown;
    bool may;
  } cases[] = {
      // The player page with another station's fragment, or its first fragment.
      {"http://h:8642/player/player.html#QRR", "http://h:8642/player/player.html#TBS", true},
      {"http://h:8642/player/player.html#TBS", "http://h:8642/player/player.html", true},
      {"http://h:8642/player/player.html#TBS", "http://h:8642/player/player.html#TBS", true},
      // Without a fragment in the target the load is a new document, even of the same page.
      {"http://h:8642/player/player.html", "http://h:8642/player/player.html#TBS", false},
      // Nothing shown yet.
      {"http://h/p#a", nullptr, false},
      // Scheme and host compare without case; a port left out is the scheme's own; an
      // empty path is "/".
      {"HTTP://H.Example/p#a", "http://h.example/p", true},
      {"http://h:80/p#a", "http://h/p", true},
      {"https://h:443/p#a", "https://h/p", true},
      {"http://h#a", "http://h/", true},
      // Any other part that differs makes another document.
      {"https://h/p#a", "http://h/p", false},
      {"http://other/p#a", "http://h/p", false},
      {"http://h:8080/p#a", "http://h/p", false},
      {"https://h:80/p#a", "https://h/p", false},
      {"http://h/q#a", "http://h/p", false},
      {"http://h/P#a", "http://h/p", false},
      {"http://h/p?x=1#a", "http://h/p", false},
      {"http://h/p?x=1#a", "http://h/p?x=2", false},
      {"http://u@h/p#a", "http://h/p", false},
      {"http://h/p#a", "about:blank", false},
      // What GLib cannot parse may still be the same document to WebKit: a blank page
      // goes between, which costs a few milliseconds.
      {"p.html#a", "http://h/p.html", true},
      {"http://h/p#a", "not an address", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MayStayInDocument(c.target, c.shown), c.may)
        << c.target << " over " << (c.shown ? c.shown : "(nothing)");
}

TEST(WebAddress, OnlyHttpAndHttpsAreWebSchemes) {
  struct Case {
    const char* uri;
    const char* scheme;
    bool web;
  } cases[] = {
      {"http://h/p", "http", true},
      {"https://h/", "https", true},
      {"about:blank", "about", false},
      {"file:///etc/passwd", "file", false},
      {"data:text/html,x", "data", false},
      {"blob:http://h/1", "blob", false},
      {"no scheme", "", false},
      {nullptr, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SchemeOf(c.uri), c.scheme) << (c.uri ? c.uri : "(null)");
    EXPECT_EQ(IsWebScheme(SchemeOf(c.uri)), c.web) << (c.uri ? c.uri : "(null)");
  }
}

}  // namespace
}  // namespace platform::gtkbackend
