/*
 * Builds each message into one string so it goes to standard error in one write; ReportOnce passes
 * only unseen lines to Report.
 */
#include "platform/core/report.h"

#include <cstdio>
#include <set>
#include <string>

#include "platform/application.h"

namespace platform {

void Report(std::string_view line) {
  std::string text = CurrentProgram().messagePrefix;
  text += ": ";
  text += line;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void ReportOnce(std::string_view line) {
  // std::less<> lets contains look up a string_view without building a std::string.
  static std::set<std::string, std::less<>> told;
  if (told.contains(line)) return;
  told.emplace(line);
  Report(line);
}

}  // namespace platform
