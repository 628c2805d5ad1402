#include "pelorin/models/file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "file_descriptor.hpp"
#include "os_error.hpp"

namespace pelorin::models {

namespace {

// As many links as the kernel itself follows before giving up with ELOOP.
constexpr int kMaxLinkHops = 40;

std::string parent_directory(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::optional<std::string> link_text(const std::string& path) {
  std::string text(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
  if (n < 0 || static_cast<std::size_t>(n) >= text.size()) return std::nullopt;
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// The name of the temporary file beside `target`: hidden, with the random part and `suffix`
// after it. A target name close to the longest a folder entry may be leaves no room for
// those, so its stem is cut (never inside a UTF-8 sequence) to keep the whole within NAME_MAX.
std::string temporary_name(const std::string& target, std::string_view suffix) {
  constexpr std::string_view kRandom = ".XXXXXX";
  std::string stem = base_name(target);
  const std::size_t fixed = 1 + kRandom.size() + suffix.size();
  const std::size_t room = fixed < NAME_MAX ? NAME_MAX - fixed : 0;
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return parent_directory(target) + "/." + stem + std::string(kRandom) + std::string(suffix);
}

// The mode a plain create gives: 0666 less the process umask (read without changing it).
mode_t new_file_mode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

// The folder for a temporary file that need not lie beside its target: a fixed one, since the
// module takes no setting from the environment.
std::string system_temp_folder() { return "/tmp"; }


std::expected<void, int> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return std::unexpected(EIO);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Makes room for `length` bytes in an open regular file of `old_size` bytes without changing
// its content, so that writing the new content cannot run out of space part-way.
std::expected<void, int> reserve_space(int fd, off_t old_size, off_t length) {
  if (length <= old_size) return {};
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0) return {};
  if (errno != EOPNOTSUPP && errno != ENOSYS) return std::unexpected(errno);
  // No reservation beyond the end here: grow the file instead, and take the growth back
  // when even that fails.
  if (const int err = ::posix_fallocate(fd, 0, length); err != 0) {
    (void)::ftruncate(fd, old_size);
    return std::unexpected(err);
  }
  return {};
}

// Copies the whole of `from` over the target open as `out`, which keeps its identity, links,
// owner and mode. The space is reserved first and the file cut to the new length only after
// the content is in, so a full disk leaves the old file as it was.
std::expected<void, int> copy_in_place(int from, int out) {
  const off_t length = ::lseek(from, 0, SEEK_END);
  if (length < 0) return std::unexpected(errno);
  struct stat info {};
  if (::fstat(out, &info) != 0) return std::unexpected(errno);
  const bool regular = S_ISREG(info.st_mode);
  if (regular) {
    if (auto reserved = reserve_space(out, info.st_size, length); !reserved) return reserved;
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  for (off_t done = 0; done < length;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return std::unexpected(EIO);  // the temporary file shrank under us
    if (auto written = write_all(out, buffer.data(), static_cast<std::size_t>(n)); !written) return written;
    done += n;
  }
  if (regular && (::ftruncate(out, length) != 0 || ::fsync(out) != 0)) return std::unexpected(errno);
  return {};
}

}  // namespace

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

std::expected<std::string, int> resolve_write_target(const std::string& path) {
  if (auto resolved = real_path(path)) return *resolved;
  if (errno == ELOOP) return std::unexpected(ELOOP);
  // Nothing resolvable there: follow a dangling link by hand to the name it would create.
  std::string current = path;
  for (int hop = 0;; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    if (hop == kMaxLinkHops) return std::unexpected(ELOOP);
    auto next = link_text(current);
    if (!next || next->empty()) return current;
    current = next->front() == '/' ? *next : parent_directory(current) + "/" + *next;
  }
}

std::expected<ReplacementFile, int> ReplacementFile::create(const std::string& path, std::string_view suffix) {
  auto target = resolve_write_target(path);
  if (!target) return std::unexpected(target.error());
  const std::string folder = parent_directory(*target);
  struct stat existing {};
  const bool exists = ::stat(target->c_str(), &existing) == 0;
  if (!exists) {
    if (errno != ENOENT) return std::unexpected(errno);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::unexpected(errno);
    if (!S_ISDIR(info.st_mode)) return std::unexpected(ENOTDIR);
  }
  // A name the folder cannot hold would otherwise fail only at the rename, after all the
  // content was made.
  const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max > 0 && base_name(*target).size() > static_cast<std::size_t>(name_max))
    return std::unexpected(ENAMETOOLONG);

  bool in_place = false;
  FileDescriptor target_out(-1);
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return std::unexpected(EISDIR);
    // Replacing must not get round a file we may not write. The descriptor is kept for a
    // copy in place: closing it would tell a pipe's reader the content has ended, and opening
    // again at commit could then wait forever for a reader.
    target_out.fd = ::open(target->c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (target_out.fd < 0) return std::unexpected(errno);
    // Renaming would turn a device or pipe into a file, split a file's hard links, or hand
    // another user's file to us.
    in_place = !S_ISREG(existing.st_mode) || existing.st_nlink > 1 || existing.st_uid != ::geteuid();
  }

  // A device's folder is no place for the content.
  const bool beside = !exists || S_ISREG(existing.st_mode);
  std::string temp = temporary_name(beside ? *target : system_temp_folder() + "/" + base_name(*target), suffix);
  int fd = ::mkostemps(temp.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0 && beside && exists && (errno == EACCES || errno == EPERM || errno == ENAMETOOLONG)) {
    // A folder that takes no new file can still hold a file we may write: that is written
    // in place.
    in_place = true;
    temp = temporary_name(system_temp_folder() + "/" + base_name(*target), suffix);
    fd = ::mkostemps(temp.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  }
  if (fd < 0) return std::unexpected(errno);
  int out = -1;
  if (in_place) {
    // The copy writes all of it, so a pipe's writes wait for room.
    const int flags = ::fcntl(target_out.fd, F_GETFL);
    if (flags < 0 || ::fcntl(target_out.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(error);
    }
    out = std::exchange(target_out.fd, -1);
  }
  ReplacementFile file(std::move(*target), std::move(temp), fd, out);
  // File systems without Unix modes (FAT, some network shares) refuse this; the content
  // matters more than the mode, so the write goes on. A copy in place keeps the target's own.
  if (!in_place) (void)::fchmod(fd, exists ? (existing.st_mode & 0777) : new_file_mode());
  return file;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      target_fd_(std::exchange(other.target_fd_, -1)) {
  other.temp_.clear();
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (target_fd_ >= 0) ::close(std::exchange(target_fd_, -1));
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

std::expected<void, int> ReplacementFile::commit() {
  if (temp_.empty() || fd_ < 0) return std::unexpected(EBADF);
  if (target_fd_ >= 0) {
    auto copied = copy_in_place(fd_, target_fd_);
    const int closed = ::close(std::exchange(target_fd_, -1));
    const int close_error = errno;
    discard();
    if (copied && closed != 0) return std::unexpected(close_error);
    return copied;
  }
  // Without the flush a crash soon after the rename could leave an empty file in place of
  // the old one.
  if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0 ||
      ::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    discard();
    return std::unexpected(error);
  }
  temp_.clear();
  return {};
}

}  // namespace pelorin::models
