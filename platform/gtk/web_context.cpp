#include "platform/gtk/web_context.h"

#include "platform/core/glib_ptr.h"

namespace platform::gtkbackend {

namespace {

using MemoryPressureSettingsPtr =
    GOwned<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

// Limits of each web and network process. A player page plays in about 115 MB (web) and
// 30 MB (network); at half the limit the engine starts to drop caches, at three quarters it
// collects harder, and past the limit itself the process is killed, which the next load
// recovers from. Checked every second, so a runaway page is stopped near 1 GB instead of
// after the next 30 s default poll, by which time it can hold several GB.
constexpr guint kProcessMemoryLimitMB = 1024;
constexpr double kConservativeThreshold = 0.5;
constexpr double kStrictThreshold = 0.75;
constexpr double kKillThreshold = 1.0;
constexpr double kMemoryPollSeconds = 1.0;

// A page may not save anything: a download that starts anyway (an <a download> link is
// one) is cancelled here, before it has chosen a file, let alone created one.
gboolean OnDecideDestination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&OnDecideDestination), nullptr);
  webkit_download_cancel(download);
}

}  // namespace

WebKitWebContext* PlayerWebContext() {
  static WebKitWebContext* const context = [] {
    MemoryPressureSettingsPtr limits(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(limits.get(), kProcessMemoryLimitMB);
    // The engine checks each threshold against the others: strict first, kill last.
    webkit_memory_pressure_settings_set_strict_threshold(limits.get(), kStrictThreshold);
    webkit_memory_pressure_settings_set_conservative_threshold(limits.get(),
                                                               kConservativeThreshold);
    webkit_memory_pressure_settings_set_kill_threshold(limits.get(), kKillThreshold);
    webkit_memory_pressure_settings_set_poll_interval(limits.get(), kMemoryPollSeconds);
    // The network process takes its limits from here when it starts.
    webkit_website_data_manager_set_memory_pressure_settings(limits.get());
    auto data =
        GObjectPtr<WebKitWebsiteDataManager>::Adopt(webkit_website_data_manager_new_ephemeral());
    auto* c =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                        "memory-pressure-settings", limits.get(), nullptr));
    webkit_web_context_set_sandbox_enabled(c, TRUE);
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Connected for the life of the context, which is the life of the process.
    g_signal_connect(c, "download-started", G_CALLBACK(&OnDownloadStarted), nullptr);
    return c;
  }();
  return context;
}

}  // namespace platform::gtkbackend
