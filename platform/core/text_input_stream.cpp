// TextInputStream: a text file read line by line.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/posix_fd.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace platform {

using detail::ErrorText;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// What one read asks for; the buffer grows past it only for a longer line.
constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

TextInputStream::TextInputStream(String contents)
    : buffer_(new char[contents.size()]),
      capacity_(contents.size()),
      end_(contents.size()),
      atEnd_(true) {
  std::copy(contents.begin(), contents.end(), buffer_.get());
}

TextInputStream::TextInputStream(int fd, String name) : fd_(fd), name_(std::move(name)) {}

TextInputStream::~TextInputStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TextInputStream::Fail(const String& what, int err) {
  Close();
  throw IOException(what, err);
}

bool TextInputStream::Fill() {
  if (atEnd_) return false;
  // The bytes not yet taken move to the front; the buffer grows only when they fill most
  // of it, that is for a line longer than a read.
  if (begin_ > 0) {
    std::copy(buffer_.get() + begin_, buffer_.get() + end_, buffer_.get());
    end_ -= begin_;
    begin_ = 0;
  }
  if (capacity_ - end_ < kReadChunk / 2) {
    const std::size_t grown = std::max(kReadChunk, 2 * capacity_);
    std::unique_ptr<char[]> bigger(new char[grown]);
    std::copy(buffer_.get(), buffer_.get() + end_, bigger.get());
    buffer_ = std::move(bigger);
    capacity_ = grown;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      Fail("cannot read " + name_ + ": " + ErrorText(err), err);
    }
    if (got == 0) {
      atEnd_ = true;
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
  }
}

bool TextInputStream::AtEOFAfterBuffer() {
  if (!started_) {
    // The mark is looked for once, in the file's first bytes.
    started_ = true;
    while (end_ < kByteOrderMark.size() && Fill()) {
    }
    if (std::string_view(buffer_.get(), end_).starts_with(kByteOrderMark))
      begin_ = kByteOrderMark.size();
  }
  while (begin_ >= end_) {
    if (!Fill()) return true;
  }
  return false;
}

String TextInputStream::ReadLine() { return String(ReadLineView()); }

std::string_view TextInputStream::ReadLineView() {
  if (AtEOF()) return {};
  for (;;) {
    const char* from = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const void* lf = std::memchr(from + scanned_, '\n', available - scanned_);
    std::size_t length =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) : available;
    if (length > kMaxLineBytes) {
      Fail("cannot read " + name_ + ": a line is longer than " + std::to_string(kMaxLineBytes) +
               " bytes",
           EOVERFLOW);
    }
    if (!lf && !atEnd_) {
      // Read on; the buffer may move, so the line is looked at again from the top.
      scanned_ = length;
      Fill();
      continue;
    }
    // A line ends at its LF, at the end of the file, or at a CR before either.
    const std::size_t next = lf ? length + 1 : length;
    if (length > 0 && from[length - 1] == '\r') --length;
    begin_ += next;
    scanned_ = 0;
    return std::string_view(from, length);
  }
}

void TextInputStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  atEnd_ = true;
  started_ = true;
  buffer_.reset();
  capacity_ = begin_ = end_ = scanned_ = 0;
}

}  // namespace platform
