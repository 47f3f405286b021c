// FolderItem: a place in the file system, and the folders named by the user's working
// directory and environment.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/application.h"
#include "platform/backend.h"
#include "platform/core/posix_fd.h"
#include "platform/core/report.h"
#include "platform/files.h"
#include "platform/media.h"

namespace fs = std::filesystem;

namespace platform {

using detail::FdCloser;

std::shared_ptr<FolderItem> FolderItem::Child(std::string_view name) const {
  return std::make_shared<FolderItem>(path_ / fs::path(name));
}

std::shared_ptr<FolderItem> FolderItem::Parent() const {
  fs::path p = path_;
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  fs::path parent = p.parent_path();
  if (parent.empty() || parent == p) return nullptr;
  return std::make_shared<FolderItem>(parent);
}

bool FolderItem::Exists() const {
  std::error_code ec;
  return fs::exists(path_, ec);
}

bool FolderItem::IsFolder() const {
  std::error_code ec;
  return fs::is_directory(path_, ec);
}

std::shared_ptr<TextInputStream> FolderItem::OpenAsTextFile() const {
  // Only a plain file is text. A FIFO would block the open (or the first read) until a
  // writer comes, and a device such as /dev/zero never ends: both are refused, looked at
  // first without opening them, then again on what the open gave in case the name was
  // switched meanwhile. O_NONBLOCK keeps that open from waiting.
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    lastError_ = errno;
    return nullptr;
  }
  const auto refuse = [this](const struct stat& s) {
    if (S_ISREG(s.st_mode)) return false;
    lastError_ = S_ISDIR(s.st_mode) ? EISDIR : EINVAL;
    return true;
  };
  if (refuse(st)) return nullptr;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    lastError_ = errno;
    return nullptr;
  }
  FdCloser closer{fd};
  if (::fstat(fd, &st) != 0) {
    lastError_ = errno;
    return nullptr;
  }
  if (refuse(st)) return nullptr;
  // A plain file's reads never wait anyway; the flag goes so that nothing else sees it.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  closer.fd = -1;
  return std::make_shared<TextInputStream>(fd, path_.string());
}

std::shared_ptr<Picture> FolderItem::OpenAsPicture() const {
  if (!Exists()) {
    lastError_ = ENOENT;
    return nullptr;
  }
  return CurrentBackend().OpenPicture(path_);
}

std::shared_ptr<Sound> FolderItem::OpenAsSound() const {
  if (!Exists()) {
    lastError_ = ENOENT;
    // The program only goes on to say that the sound is missing; the file's name and where
    // it comes from are what a user can act on. Told once per file.
    const String& hint = CurrentProgram().reinstallHint;
    ReportOnce("the sound file " + path_.string() + " is missing" +
               (hint.empty() ? "" : "; " + hint));
    return nullptr;
  }
  return CurrentBackend().OpenSound(path_);
}

std::shared_ptr<FolderItem> GetFolderItem(std::string_view name, int pathType) {
  (void)pathType;
  fs::path p(name);
  if (p.is_absolute()) return std::make_shared<FolderItem>(p);
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // A working folder that was removed has no name any more; the relative name still
  // resolves against it, where no file can be.
  if (ec) return std::make_shared<FolderItem>(p);
  return std::make_shared<FolderItem>(cwd / p);
}

namespace SpecialFolder {

std::shared_ptr<FolderItem> Preferences() {
  // Read at every call, so that a change of the environment is seen.
  fs::path folder;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return nullptr;
    folder = fs::path(home) / ".config";
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A folder that could not be made still gives an item: writing into it then fails with
  // the reason, where the failure can be reported.
  return std::make_shared<FolderItem>(folder);
}

}  // namespace SpecialFolder

}  // namespace platform
