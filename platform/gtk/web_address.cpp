/*
 * Parses addresses with GLib to read a scheme, and to compare two addresses part by part, leaving
 * out the fragment. Defaults are filled in first, so different spellings of one address compare
 * equal.
 */
#include "platform/gtk/web_address.h"

#include <glib.h>

#include "platform/core/glib_ptr.h"

namespace platform::gtkbackend {

namespace {

using UriPtr = GOwned<GUri, g_uri_unref>;

gint PortOf(GUri* uri) {
  const gint port = g_uri_get_port(uri);
  if (port != -1) return port;
  return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 ? 443 : 80;
}

const char* PathOf(GUri* uri) {
  const char* path = g_uri_get_path(uri);
  return (path && *path) ? path : "/";
}

// Null counts as empty, so an absent part matches an empty one.
bool Same(const char* x, const char* y) { return g_strcmp0(x ? x : "", y ? y : "") == 0; }

bool SameCaseless(const char* x, const char* y) {
  return g_ascii_strcasecmp(x ? x : "", y ? y : "") == 0;
}

}  // namespace

String SchemeOf(const char* uri) {
  if (!uri) return String();
  GMallocPtr<char> scheme(g_uri_parse_scheme(uri));
  return scheme ? String(scheme.get()) : String();
}

bool IsWebScheme(const String& scheme) { return scheme == "http" || scheme == "https"; }

bool MayStayInDocument(const String& target, const char* shown) {
  // A target without "#" cannot be a fragment move, so it is refused before anything is parsed.
  if (!shown || target.find('#') == String::npos) return false;
  UriPtr a(g_uri_parse(target.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  UriPtr b(g_uri_parse(shown, G_URI_FLAGS_ENCODED, nullptr));
  if (!a || !b) return true;
  return SameCaseless(g_uri_get_scheme(a.get()), g_uri_get_scheme(b.get())) &&
         SameCaseless(g_uri_get_host(a.get()), g_uri_get_host(b.get())) &&
         PortOf(a.get()) == PortOf(b.get()) &&
         Same(g_uri_get_userinfo(a.get()), g_uri_get_userinfo(b.get())) &&
         Same(PathOf(a.get()), PathOf(b.get())) &&
         Same(g_uri_get_query(a.get()), g_uri_get_query(b.get()));
}

}  // namespace platform::gtkbackend
