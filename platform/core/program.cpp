// The program the framework runs for: its identity, its executable and the resources
// folder found beside it.

#include <errno.h>

#include <optional>
#include <system_error>

#include "platform/application.h"
#include "platform/core/runtime.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// The identity as given and with its fallbacks, the executable's path and the resources
// folder, each worked out once.
struct Program {
  // What SetProgram stored; resolved caches it with its fallbacks filled in and is reset whenever
  // given or the executable changes, so CurrentProgram works it out again.
  ProgramIdentity given;
  std::optional<ProgramIdentity> resolved;
  // Set by SetExecutableFileForTesting; when not empty, ExecutableFile returns it instead of
  // reading /proc/self/exe.
  fs::path override;
  fs::path executable;  // empty until read, or when /proc/self/exe could not be read
  bool executableRead = false;
  std::shared_ptr<FolderItem> resources;
};

Program& State() {
  static Program program;
  return program;
}

String ExecutableName() {
  if (auto exe = ExecutableFile()) return exe->Name();
  // The fallback when the executable could not be read: glibc's last component of argv[0].
  return program_invocation_short_name;
}

}  // namespace

namespace detail {

void SetProgram(const ProgramIdentity& program) {
  Program& state = State();
  state.given = program;
  state.resolved.reset();
  state.resources.reset();
}

}  // namespace detail

const ProgramIdentity& CurrentProgram() {
  Program& state = State();
  if (!state.resolved) {
    ProgramIdentity p = state.given;
    // With nothing given and the executable /usr/bin/foo, messagePrefix, name and resourcesFolder
    // all become "foo".
    if (p.messagePrefix.empty()) p.messagePrefix = ExecutableName();
    if (p.name.empty()) p.name = p.messagePrefix;
    if (p.resourcesFolder.empty()) p.resourcesFolder = ExecutableName();
    state.resolved = std::move(p);
  }
  return *state.resolved;
}

std::shared_ptr<FolderItem> ExecutableFile() {
  Program& state = State();
  if (!state.override.empty()) return std::make_shared<FolderItem>(state.override);
  // Read once even on failure: a failed read keeps returning nullptr until
  // SetExecutableFileForTesting clears the flag.
  if (!state.executableRead) {
    state.executableRead = true;
    std::error_code ec;
    state.executable = fs::canonical("/proc/self/exe", ec);
    if (ec) state.executable.clear();
  }
  if (state.executable.empty()) return nullptr;
  return std::make_shared<FolderItem>(state.executable);
}

void SetExecutableFileForTesting(fs::path path) {
  Program& state = State();
  state.override = std::move(path);
  state.executableRead = false;
  // The fallbacks come from the executable's name, so they are worked out again.
  state.resolved.reset();
  state.resources.reset();
}

std::shared_ptr<FolderItem> GetApplicationBundleResources() {
  Program& state = State();
  if (state.resources) return std::make_shared<FolderItem>(state.resources->Path());
  auto exe = ExecutableFile();
  if (!exe) throw NilObjectException("the executable's file item is missing (nil object)");
  auto bin = exe->Parent();
  if (!bin)
    throw NilObjectException("the folder of " + exe->Path().string() + " is missing (nil object)");
  auto prefix = bin->Parent();
  if (!prefix)
    throw NilObjectException("the folder above " + bin->Path().string() +
                             " is missing (nil object)");
  // Two levels up, then share: /opt/app/bin/foo with resourcesFolder "foo" gives
  // /opt/app/share/foo. An executable directly under / throws above, since the parent of / is
  // itself.
  state.resources = prefix->Child("share")->Child(CurrentProgram().resourcesFolder);
  return std::make_shared<FolderItem>(state.resources->Path());
}

}  // namespace platform
