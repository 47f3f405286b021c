#pragma once
// What a page in the web view may do. The page is whatever the network path serves, so the
// view gives it nothing beyond playing: it may navigate, redirect and frame over http and
// https wherever it likes, but it cannot write a file, open a window or dialog, print, or
// reach a local scheme. (The web context cancels downloads and limits the processes'
// memory; see web_context.h.)

#include <webkit2/webkit2.h>

#include <vector>

#include "platform/core/glib_ptr.h"
#include "platform/gtk/load_sequence.h"

namespace platform::gtkbackend {

class PagePolicy {
 public:
  // Holds the view's page to the policy while this object lives. The view and the load
  // sequence (whose blank page and warm-up document always pass) are borrowed and outlive it.
  PagePolicy(WebKitWebView* view, const LoadSequence& loads);
  PagePolicy(const PagePolicy&) = delete;
  PagePolicy& operator=(const PagePolicy&) = delete;

 private:
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data);
  static gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer);
  static gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer);
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);

  const LoadSequence& loads_;
  std::vector<SignalConnection> signals_;
};

}  // namespace platform::gtkbackend
