/*
 * Opens a path as a read-only regular file and reads from it, retrying reads that a signal
 * interrupts. open refuses paths with an embedded NUL and anything that is not a regular file,
 * then clears O_NONBLOCK so later reads block as usual. The object owns its descriptor: moves hand
 * it over and leave -1 behind, so it is closed exactly once. read_at serves callers that hold only
 * a raw descriptor and need a whole span filled.
 */
#include "containers/read_only_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace pelorin::decoder::files {

std::string errno_text(int error) {
  char buffer[256] = {};
  // The GNU variant returns the message, which may not be in the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  // When no text comes back, the message falls back to the number, e.g. "error 5".
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(error);
}

std::expected<ReadOnlyFile, int> ReadOnlyFile::open(const std::string& path) {
  // c_str() would end the name at the NUL and open a shorter path, so such a path fails with
  // EINVAL before any open.
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  // Non-blocking so that a FIFO cannot stall the open; it is refused just below.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(errno);
  // The type is checked on the open descriptor, so it is the type of the file that was actually
  // opened.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  // Blocking mode comes back only after the type check. If F_GETFL fails, the flag stays set and
  // the file is still returned.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // A negative st_size is stored as 0.
  return ReadOnlyFile(fd, info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0);
}

// The source keeps -1, so its destructor closes nothing.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  // Without this guard, a self-move would close its own descriptor and then take -1.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::ptrdiff_t ReadOnlyFile::read(void* buffer, std::size_t count) noexcept {
  for (;;) {
    ssize_t got = ::read(fd_, buffer, count);
    // 0 means end of file. Only EINTR is retried.
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

std::ptrdiff_t ReadOnlyFile::read_from(std::uint64_t offset, void* buffer, std::size_t count) const noexcept {
  // A larger offset would turn negative in the off_t cast.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EINVAL;
    return -1;
  }
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

std::ptrdiff_t ReadOnlyFile::read_fully(void* buffer, std::size_t count) noexcept {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    auto got = read(out + done, count - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  // A short count means the file ended. After a failure, the bytes already read are not reported.
  return static_cast<std::ptrdiff_t>(done);
}

bool read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> data) noexcept {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // pread returning 0 before the span is full means the file ended too early. An empty span
    // returns true without reading.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace pelorin::decoder::files
