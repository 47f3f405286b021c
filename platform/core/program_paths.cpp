// The program's own paths: its executable and the resources folder found beside it.

#include <system_error>

#include "platform/exceptions.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// The executable's path and the resources folder, each worked out once.
struct ProgramPaths {
  fs::path override;
  fs::path executable;  // empty until read, or when /proc/self/exe could not be read
  bool executableRead = false;
  std::shared_ptr<FolderItem> resources;
};

ProgramPaths& Paths() {
  static ProgramPaths paths;
  return paths;
}

}  // namespace

std::shared_ptr<FolderItem> ExecutableFile() {
  ProgramPaths& paths = Paths();
  if (!paths.override.empty()) return std::make_shared<FolderItem>(paths.override);
  if (!paths.executableRead) {
    paths.executableRead = true;
    std::error_code ec;
    paths.executable = fs::canonical("/proc/self/exe", ec);
    if (ec) paths.executable.clear();
  }
  if (paths.executable.empty()) return nullptr;
  return std::make_shared<FolderItem>(paths.executable);
}

void SetExecutableFileForTesting(fs::path path) {
  ProgramPaths& paths = Paths();
  paths.override = std::move(path);
  paths.executableRead = false;
  paths.resources.reset();
}

std::shared_ptr<FolderItem> GetApplicationBundleResources() {
  ProgramPaths& paths = Paths();
  if (paths.resources) return std::make_shared<FolderItem>(paths.resources->Path());
  auto exe = ExecutableFile();
  if (!exe) throw NilObjectException("the executable's file item is missing (nil object)");
  auto bin = exe->Parent();
  if (!bin)
    throw NilObjectException("the folder of " + exe->Path().string() + " is missing (nil object)");
  auto prefix = bin->Parent();
  if (!prefix)
    throw NilObjectException("the folder above " + bin->Path().string() +
                             " is missing (nil object)");
  paths.resources = prefix->Child("share")->Child("palmeno");
  return std::make_shared<FolderItem>(paths.resources->Path());
}

}  // namespace platform
