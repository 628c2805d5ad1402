#pragma once
// A local regular file opened for reading by its path, never as a URL. Opening does not block
// on FIFOs or devices: anything but a regular file is refused.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace pelorin::decoder::files {

class ReadOnlyFile {
 public:
  // The errno value of the failure when it cannot be opened: EISDIR for a directory, EINVAL
  // for anything else that is not a regular file (errno_text gives its text).
  static std::expected<ReadOnlyFile, int> open(const std::string& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  int fd() const noexcept { return fd_; }
  std::uint64_t size() const noexcept { return size_; }

  // Up to `count` bytes (fewer only at the end of the file); -1 with errno set on failure.
  std::ptrdiff_t read(void* buffer, std::size_t count) noexcept;
  // Up to `count` bytes from `offset`, without moving the read position (fewer only at the end of
  // the file); -1 with errno set on failure.
  std::ptrdiff_t read_from(std::uint64_t offset, void* buffer, std::size_t count) const noexcept;
  // Bytes into buffer until it is full or the file ends; -1 with errno set on failure.
  std::ptrdiff_t read_fully(void* buffer, std::size_t count) noexcept;

 private:
  ReadOnlyFile(int fd, std::uint64_t size) noexcept : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Fills `data` from `offset` of the open file `fd` without moving its read position; false
// when the file ends first or a read fails.
bool read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> data) noexcept;

// The system's message for an errno value.
std::string errno_text(int error);

}  // namespace pelorin::decoder::files
