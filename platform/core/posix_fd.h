#pragma once
// Small helpers for the core's files that work on POSIX descriptors.

#include <unistd.h>

#include <cstring>

#include "platform/types.h"

namespace platform::detail {

// The system's text for an errno value, for messages.
inline String ErrorText(int err) { return std::strerror(err); }

// Closes a descriptor when it goes out of scope, unless it was handed on (fd set to -1).
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace platform::detail
