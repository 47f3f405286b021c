#include "platform/gtk/web_context.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/core/glib_ptr.h"
#include "platform/core/report.h"

namespace platform::gtkbackend {

namespace {

using MemoryPressureSettingsPtr =
    GOwned<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

// Limits of each web and network process. A player page plays in about 115 MB (web) and
// 30 MB (network); at half the limit the engine starts to drop caches, at three quarters it
// collects harder, and past the limit itself the process is killed, which the next load
// recovers from. The web process, where a page's script allocates, is checked every second,
// so a runaway page is stopped near 1 GB instead of after the next 30 s default poll, by
// which time it can hold several GB. Each check reads the process's memory map, about 0.7%
// of a core at one a second; the network process, which a page cannot make grow like that,
// keeps the engine's default poll and so costs nothing while only the noise plays.
constexpr guint kProcessMemoryLimitMB = 1024;
constexpr double kConservativeThreshold = 0.5;
constexpr double kStrictThreshold = 0.75;
constexpr double kKillThreshold = 1.0;
constexpr double kWebProcessPollSeconds = 1.0;

MemoryPressureSettingsPtr ProcessLimits() {
  MemoryPressureSettingsPtr limits(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(limits.get(), kProcessMemoryLimitMB);
  // The engine checks each threshold against the others: strict first, kill last.
  webkit_memory_pressure_settings_set_strict_threshold(limits.get(), kStrictThreshold);
  webkit_memory_pressure_settings_set_conservative_threshold(limits.get(), kConservativeThreshold);
  webkit_memory_pressure_settings_set_kill_threshold(limits.get(), kKillThreshold);
  return limits;
}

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

// The first of the user's folders that names something other than a folder, with the
// variable that sets it; none when all are folders or missing.
std::optional<std::string> FolderThatIsNot() {
  const struct {
    const char* variable;
    const char* path;
  } folders[] = {
      {"XDG_CONFIG_HOME", g_get_user_config_dir()},
      {"XDG_CACHE_HOME", g_get_user_cache_dir()},
      {"XDG_DATA_HOME", g_get_user_data_dir()},
      {"XDG_RUNTIME_DIR", g_get_user_runtime_dir()},
      {"HOME", g_get_home_dir()},
  };
  for (const auto& folder : folders) {
    struct stat st;
    const bool notAFolder = stat(folder.path, &st) == 0 ? !S_ISDIR(st.st_mode) : errno == ENOTDIR;
    if (notAFolder) return std::string(folder.variable) + " (" + folder.path + ")";
  }
  return std::nullopt;
}

}  // namespace

bool WebProcessesCanStart() {
  static const bool canStart = [] {
    // Without the sandbox (WebKit's own switch, for tests) the folders are not mounted.
    if (g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")) return true;
    const auto folder = FolderThatIsNot();
    if (!folder) return true;
    Report("stations cannot play: " + *folder +
           " is not a folder, and the web engine's sandbox needs it to be one or to be missing");
    return false;
  }();
  return canStart;
}

WebKitWebContext* PlayerWebContext() {
  static WebKitWebContext* const context = [] {
    // The network process takes its limits from here when it starts.
    webkit_website_data_manager_set_memory_pressure_settings(ProcessLimits().get());
    MemoryPressureSettingsPtr limits = ProcessLimits();
    webkit_memory_pressure_settings_set_poll_interval(limits.get(), kWebProcessPollSeconds);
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
