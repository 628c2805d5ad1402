#pragma once
// An open file descriptor owned for the life of a scope.

#include <unistd.h>

#include <utility>

namespace pelorin::models {

// Closes the descriptor on every way out; `close_now` closes it early to report the result.
struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int f) : fd(f) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int close_now() { return ::close(std::exchange(fd, -1)); }
  // Hands the descriptor to another owner.
  int release() noexcept { return std::exchange(fd, -1); }
};

}  // namespace pelorin::models
