// TextOutputStream: a text file replaced atomically.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/core/posix_fd.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using detail::ErrorText;
using detail::FdCloser;

// Follows `path` while it is a symbolic link; a relative link leads from the link's own
// folder. Returns 0, or the errno that stopped it (ELOOP after too many links).
int ResolveLinks(fs::path& path) {
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (links == 40) return ELOOP;
    std::error_code ec;
    fs::path to = fs::read_symlink(path, ec);
    if (ec) return ec.value();
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
}

// Removes the temporary files of earlier writes of one target that never completed (the
// process died before its Close): plain files named `prefix` and six letters or digits, as
// mkstemp makes them.
void RemoveStaleTemporaries(const fs::path& folder, const String& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    const std::string_view suffix = name.substr(prefix.size());
    if (!std::all_of(suffix.begin(), suffix.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        })) {
      continue;
    }
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

std::shared_ptr<TextOutputStream> TextOutputStream::Create(
    const std::shared_ptr<FolderItem>& item) {
  if (!item)
    throw NilObjectException("the file item for the text output stream is missing (nil object)");
  fs::path target = item->Path();
  auto fail = [&](int err, const String& what) -> IOException {
    item->lastError_ = err;
    return IOException(what + " " + target.string() + ": " + ErrorText(err), err);
  };
  // A link (as dotfile managers make) is followed to the file it leads to, which is what
  // gets replaced; renaming over the link itself would cut it.
  if (int err = ResolveLinks(target); err != 0) throw fail(err, "cannot follow the link");
  struct stat st {};
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw fail(EISDIR, "cannot write the file");
  // Only a plain file is replaced: never a device, a FIFO or a socket, which a link may
  // lead to (/dev/zero, say) and which a rename would destroy.
  if (exists && !S_ISREG(st.st_mode)) throw fail(EINVAL, "cannot write what is not a plain file:");

  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const String tempPrefix = "." + target.filename().string() + ".";
  RemoveStaleTemporaries(folder, tempPrefix);
  String pattern = (folder / (tempPrefix + "XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw fail(errno, "cannot create a temporary file for");

  // mkstemp makes the file private; the finished file gets the mode the old one had, or
  // the usual mode of a new file.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  return std::make_shared<TextOutputStream>(Key{}, target, fs::path(pattern), fd);
}

TextOutputStream::TextOutputStream(Key, fs::path target, fs::path temp, int fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

TextOutputStream::~TextOutputStream() {
  if (fd_ < 0) return;
  // Never completed: the old file stays as it was.
  ::close(fd_);
  ::unlink(temp_.c_str());
}

void TextOutputStream::Fail(const char* what, int err) {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
    fd_ = -1;
  }
  failedError_ = err;
  throw IOException(String(what) + " " + target_.string() + ": " + ErrorText(err), err);
}

void TextOutputStream::WriteLine(std::string_view text) {
  if (fd_ < 0)
    throw IOException("cannot write " + target_.string() + ": the stream is closed", EBADF);
  String line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t put = ::write(fd_, line.data() + done, line.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", errno);
    }
    done += static_cast<std::size_t>(put);
  }
}

void TextOutputStream::Close() {
  if (failedError_ != 0)
    throw IOException("cannot complete " + target_.string() +
                          ": an earlier write failed: " + ErrorText(failedError_),
                      failedError_);
  if (fd_ < 0) return;
  if (::fsync(fd_) != 0) Fail("cannot flush", errno);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    throw IOException("cannot close " + target_.string() + ": " + ErrorText(err), err);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    throw IOException("cannot replace " + target_.string() + ": " + ErrorText(err), err);
  }
  // The rename itself is made durable by flushing the folder that holds the name.
  fs::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  FdCloser closer{dir};
  if (::fsync(dir) != 0 && errno != EINVAL) {
    int err = errno;
    throw IOException("cannot flush the folder of " + target_.string() + ": " + ErrorText(err),
                      err);
  }
}

}  // namespace platform
