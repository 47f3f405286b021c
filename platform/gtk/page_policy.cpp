#include "platform/gtk/page_policy.h"

#include "platform/gtk/web_address.h"

namespace platform::gtkbackend {

namespace {

// WebKit downloads a response marked as an attachment instead of showing it.
bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  if (!disposition) return false;
  while (g_ascii_isspace(*disposition)) ++disposition;
  return g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

}  // namespace

PagePolicy::PagePolicy(WebKitWebView* view, const LoadSequence& loads) : loads_(loads) {
  signals_.emplace_back(view, "create", &OnCreate, this);
  signals_.emplace_back(view, "decide-policy", &OnDecidePolicy, this);
  signals_.emplace_back(view, "print", &OnPrint, this);
  signals_.emplace_back(view, "run-file-chooser", &OnRunFileChooser, this);
  signals_.emplace_back(view, "script-dialog", &OnScriptDialog, this);
}

// Pages may not open windows of their own.
GtkWidget* PagePolicy::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Left to GTK, printing shows a dialog over the tuner (even from a hidden view) that
// takes every key until it is closed; a page may print in a loop.
gboolean PagePolicy::OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

gboolean PagePolicy::OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

// Script dialogs are answered without being shown: alert is dismissed, confirm and
// prompt are declined, and a page that asks whether it may be left is left, so that it
// cannot hold the next load back.
gboolean PagePolicy::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

// Navigations, redirects and frames go wherever the page sends them over http and https.
// Refused: new windows; local and other schemes (file:, and blob:, data: or about: as the
// page itself, which would let it replace itself without the service); anything that
// would be saved rather than shown. Frames may also hold the page's own about:, data: and
// blob: documents, which reach no file.
gboolean PagePolicy::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  const LoadSequence& loads = static_cast<PagePolicy*>(data)->loads_;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const String scheme = SchemeOf(uri);
      // The main frame is told apart only at its response (below), which about: pages
      // do not have: a page's own about:blank is refused here, in a frame too, where the
      // frame simply keeps the blank document it starts with.
      if (IsWebScheme(scheme) || loads.IsOwnPage(uri) || g_strcmp0(uri, "about:srcdoc") == 0 ||
          scheme == "data" || scheme == "blob")
        return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      const bool refusedPage =
          webkit_response_policy_decision_is_main_frame_main_resource(response) &&
          !IsWebScheme(SchemeOf(uri)) && !loads.IsOwnPage(uri);
      if (refusedPage || IsAttachment(webkit_response_policy_decision_get_response(response)) ||
          !webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace platform::gtkbackend
