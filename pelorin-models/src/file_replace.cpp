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

}  // namespace

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

std::string resolve_write_target(const std::string& path) {
  if (auto resolved = real_path(path)) return *resolved;
  // Nothing resolvable there: follow a dangling link by hand to the name it would create.
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    auto next = link_text(current);
    if (!next || next->empty()) break;
    current = next->front() == '/' ? *next : parent_directory(current) + "/" + *next;
  }
  return current;
}

std::expected<ReplacementFile, int> ReplacementFile::create(std::string target, std::string_view suffix) {
  struct stat existing {};
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 0777) : new_file_mode();
  std::string temp = temporary_name(target, suffix);
  const int fd = ::mkostemps(temp.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  ReplacementFile file(std::move(target), std::move(temp), fd);
  // File systems without Unix modes (FAT, some network shares) refuse this; the content
  // matters more than the mode, so the write goes on.
  (void)::fchmod(fd, mode);
  return file;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(std::exchange(other.fd_, -1)) {
  other.temp_.clear();
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

std::expected<void, int> ReplacementFile::commit() {
  if (temp_.empty() || fd_ < 0) return std::unexpected(EBADF);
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
