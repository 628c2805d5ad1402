#include "pelorin/models/file_replace.hpp"

#include <fcntl.h>
#include <linux/limits.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <limits>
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

// The name of the temporary file for a target named `stem`: hidden, with a random part
// ("XXXXXX" until filled in) and `suffix` after it. A target name close to the longest a folder
// entry may be leaves no room for those, so its stem is cut (never inside a UTF-8 sequence) to
// keep the whole within NAME_MAX.
std::string temporary_name(std::string stem, std::string_view suffix) {
  constexpr std::string_view kRandom = ".XXXXXX";
  const std::size_t fixed = 1 + kRandom.size() + suffix.size();
  const std::size_t room = fixed < NAME_MAX ? NAME_MAX - fixed : 0;
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return "." + stem + std::string(kRandom) + std::string(suffix);
}

// Creates a new file, readable by its owner only, in the folder open as `folder`, named after
// `name` with its "XXXXXX" (just before the last `suffix_size` bytes) made random; `name` is
// then the name taken. -1 with errno on failure.
int make_temporary(int folder, std::string& name, std::size_t suffix_size) {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kRandomLength = 6;
  const std::size_t at = name.size() - suffix_size - kRandomLength;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kRandomLength];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    for (std::size_t i = 0; i < kRandomLength; ++i) name[at + i] = kLetters[random[i] % kLetters.size()];
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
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

// A descriptor of the process's own may be left non-blocking by its owner, whose flags are not
// ours to change: a full pipe is waited on instead.
std::expected<void, int> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return std::unexpected(errno);
        continue;
      }
      return std::unexpected(errno);
    }
    if (n == 0) return std::unexpected(EIO);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Puts a zero byte into every block of [from, to) of the file open as `fd`: where those bytes
// are a hole or past the end, which read as zeros, the content stays as it was.
std::expected<void, int> zero_blocks(int fd, off_t from, off_t to, off_t block) {
  for (off_t at = from; at < to;) {
    const ssize_t n = ::pwrite(fd, "", 1, at);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return std::unexpected(n < 0 ? errno : EIO);
    at = (at / block + 1) * block;
  }
  return {};
}

// Makes room for `length` bytes from `start` in an open regular file of `old_size` bytes
// without changing its content, so that writing the new content cannot run out of space
// part-way. The whole length, not only the growth: overwriting a hole takes new blocks too. A
// copy-on-write file system may still need more for the overwrite than it promises here.
// Moves the file's offset.
std::expected<void, int> reserve_space(int fd, bool appending, off_t old_size, off_t start, off_t length) {
  if (length == 0) return {};
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, start, length) == 0) return {};
  if (errno != EOPNOTSUPP && errno != ENOSYS) return std::unexpected(errno);
  // Through a descriptor that appends, each pwrite lands at the end whatever its offset, so
  // no byte can be put ahead: a failed copy is taken back instead.
  if (appending) return {};
  // No reservation here: allocate by writing zeros where the content reads zeros (holes and
  // the growth), and take the growth back when that fails.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  // A network share reports its transfer size (often 1 MiB) as the I/O block, far more than a
  // block of the disk behind it: a byte in every 4 KiB at least, as posix_fallocate writes.
  const off_t block = std::clamp<off_t>(info.st_blksize, 512, 4096);
  const off_t end = start + length;
  const off_t overwritten = std::min(old_size, end);
  for (off_t at = start; at < overwritten;) {
    const off_t hole = ::lseek(fd, at, SEEK_HOLE);
    if (hole < 0 || hole >= overwritten) break;
    off_t data = ::lseek(fd, hole, SEEK_DATA);
    if (data < 0) data = old_size;  // no data after the hole
    if (auto filled = zero_blocks(fd, hole, std::min(data, overwritten), block); !filled) return filled;
    at = data;
  }
  if (end > old_size) {
    if (auto grown = zero_blocks(fd, std::max(old_size, start), end, block); !grown) {
      (void)::ftruncate(fd, old_size);
      return grown;
    }
  }
  return {};
}

// The copy writes all of it, so a pipe's writes wait for room.
bool make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Where a target written in place takes the content: the whole file, or what follows the
// current position of a descriptor shared with others (the process's own standard output),
// which keeps what lies before it and goes on after the content.
enum class InPlace : std::uint8_t { Whole, AtPosition };

// Whether every write through `fd` lands at the file's end, whatever its offset.
std::expected<bool, int> appends(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return std::unexpected(errno);
  return (flags & O_APPEND) != 0;
}

// The offset a write through `fd` lands at: where it stands, or the end when it appends.
std::expected<off_t, int> write_position(int fd, bool appending, const struct stat& info) {
  if (appending) return info.st_size;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return std::unexpected(errno);
  return at;
}

// Copies the whole of `from` over the target open as `out`, which keeps its identity, links,
// owner and mode. The space is reserved first and a whole file cut to the new length only
// after the content is in, so a full disk leaves the old file as it was.
std::expected<void, int> copy_in_place(int from, int out, InPlace where) {
  const off_t length = ::lseek(from, 0, SEEK_END);
  if (length < 0) return std::unexpected(errno);
  struct stat info {};
  if (::fstat(out, &info) != 0) return std::unexpected(errno);
  const bool regular = S_ISREG(info.st_mode);
  off_t start = 0;
  bool appending = false;
  if (regular) {
    const auto append = appends(out);
    if (!append) return std::unexpected(append.error());
    appending = *append;
    if (where == InPlace::AtPosition) {
      const auto at = write_position(out, appending, info);
      if (!at) return std::unexpected(at.error());
      if (*at > std::numeric_limits<off_t>::max() - length) return std::unexpected(EFBIG);
      start = *at;
    }
    if (auto reserved = reserve_space(out, appending, info.st_size, start, length); !reserved) return reserved;
    // Looking for holes moves the offset.
    if (::lseek(out, start, SEEK_SET) != start) return std::unexpected(errno);
  }
  // An append was not reserved ahead: what it added is cut off when it cannot finish.
  const auto fail = [&](int error) {
    if (appending) (void)::ftruncate(out, start);
    return std::unexpected(error);
  };
  std::vector<char> buffer(std::size_t{1} << 20);
  for (off_t done = 0; done < length;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) return fail(EIO);  // the temporary file shrank under us
    if (auto written = write_all(out, buffer.data(), static_cast<std::size_t>(n)); !written)
      return fail(written.error());
    done += n;
  }
  if (regular && where == InPlace::Whole && ::ftruncate(out, length) != 0) return std::unexpected(errno);
  if (regular && ::fsync(out) != 0) return std::unexpected(errno);
  return {};
}

// Holds a folder to make a file in: open for reading where we may, so that it can be synced,
// else as a path only (a folder we may write and search but not list).
int open_folder(const std::string& path) {
  const int readable = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable >= 0) return readable;
  return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Makes a rename in the folder open as `folder` survive a power cut, as the renamed file open
// as `file` already does: until the folder is synced, its old entry may come back. A folder
// held as a path only cannot be synced itself; the file system it lies on is, through the
// file. A file system that syncs no folder (some network and FUSE ones) has nothing to do.
std::expected<void, int> sync_folder(int folder, int file) {
  const int flags = ::fcntl(folder, F_GETFL);
  if (flags < 0) return std::unexpected(errno);
  while ((flags & O_PATH) != 0 ? ::syncfs(file) : ::fsync(folder)) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS || errno == EOPNOTSUPP || errno == ENOSYS) return {};
    return std::unexpected(errno);
  }
  return {};
}

// The number a name in a descriptors' folder stands for, written as that folder writes it.
std::optional<int> descriptor_number(std::string_view name) {
  if (name.empty() || name.size() > 9 || name[0] < '0' || name[0] > '9' || (name[0] == '0' && name.size() > 1))
    return std::nullopt;
  int number = 0;
  const char* end = name.data() + name.size();
  if (std::from_chars(name.data(), end, number).ptr != end) return std::nullopt;
  return number;
}

// The names of a file's extended attributes; none where its file system keeps none.
std::expected<std::vector<std::string>, int> attribute_names(int fd) {
  std::vector<char> list(XATTR_LIST_MAX);
  const ssize_t n = ::flistxattr(fd, list.data(), list.size());
  if (n < 0) {
    if (errno == ENOTSUP) return std::vector<std::string>{};
    return std::unexpected(errno);
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
    names.emplace_back(list.data() + at);
    at += names.back().size() + 1;
  }
  return names;
}

std::expected<std::string, int> attribute_value(int fd, const std::string& name) {
  std::string value(XATTR_SIZE_MAX, '\0');
  const ssize_t n = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
  if (n < 0) return std::unexpected(errno);
  value.resize(static_cast<std::size_t>(n));
  return value;
}

// Gives `to` exactly the extended attributes of `from`, its access ACL among them (an ACL is
// one such attribute). False where one cannot be read or set, or one that `to` got from its
// folder (an inherited default ACL) cannot be taken off.
bool copy_attributes(int from, int to) {
  const auto wanted = attribute_names(from);
  const auto present = attribute_names(to);
  if (!wanted || !present) return false;
  const auto has = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const std::string& name : *present) {
    if (!has(*wanted, name) && ::fremovexattr(to, name.c_str()) != 0) return false;
  }
  for (const std::string& name : *wanted) {
    const auto value = attribute_value(from, name);
    if (!value) return false;
    // A value the file already has (a security label given on creation) may be refused when
    // set again, and needs no setting.
    if (has(*present, name) && attribute_value(to, name) == value) continue;
    if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  return true;
}

// Gives the temporary file `to` what a rename must not take from the target `from` besides
// its content: group, extended attributes and mode (without setuid and setgid). False where the
// group or an attribute cannot be given; the file is then left readable by its owner only.
bool take_on_target(int to, int from, const struct stat& target) {
  struct stat made {};
  if (::fstat(to, &made) != 0) return false;
  if (made.st_gid != target.st_gid && ::fchown(to, static_cast<uid_t>(-1), target.st_gid) != 0) return false;
  if (!copy_attributes(from, to)) {
    (void)::fchmod(to, 0600);
    return false;
  }
  // File systems without Unix modes (FAT, some network shares) refuse this; the content
  // matters more than the mode, so the write goes on.
  (void)::fchmod(to, target.st_mode & 0777);
  return true;
}

// Whether the target open as `fd` is mounted over its name (a file bind-mounted into a
// container): no rename can replace it. Told by the mount the file and its folder lie on;
// where the kernel does not say, by a device of the file's own, which overlay file systems
// also show for plain files.
bool mounted_over(int fd, const struct stat& target, int folder) {
  struct statx file {};
  struct statx around {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &file) == 0 &&
      ::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &around) == 0 &&
      (file.stx_mask & around.stx_mask & STATX_MNT_ID) != 0) {
    return file.stx_mnt_id != around.stx_mnt_id;
  }
  struct stat inside {};
  return ::fstat(folder, &inside) == 0 && inside.st_dev != target.st_dev;
}

// The target as any writer opens it, when it exists. Opened first: a refusal comes with open's
// own errno, and a pipe or device is written through this descriptor, which reaches what a
// name in /proc stands for (/dev/stdout on a pipe) where no link can be followed. It is kept:
// closing it would tell a pipe's reader the content has ended, and opening again at commit
// could then wait forever for a reader.
struct OpenedTarget {
  FileDescriptor fd;
  struct stat info {};
  bool exists() const noexcept { return fd.fd >= 0; }
};

std::expected<OpenedTarget, int> open_target(const std::string& path) {
  OpenedTarget opened{FileDescriptor(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))};
  if (!opened.exists() && errno != ENOENT) return std::unexpected(errno);
  if (opened.exists() && ::fstat(opened.fd.fd, &opened.info) != 0) return std::unexpected(errno);
  return opened;
}

// Where the content goes: the name a rename would replace (links followed), and whether only
// the descriptor opened reaches the target. A rename would turn a device or pipe into a file;
// a name that does not lead to the file opened (one of /proc's names for a deleted file, or a
// file swapped in meanwhile) has nothing a rename could replace.
struct Destination {
  std::string target;
  bool through_descriptor = false;
};

std::expected<Destination, int> destination_of(const std::string& path, const OpenedTarget& opened) {
  if (opened.exists() && !S_ISREG(opened.info.st_mode)) return Destination{path, true};
  auto resolved = resolve_write_target(path);
  if (!resolved) return std::unexpected(resolved.error());
  struct stat named {};
  const bool elsewhere = opened.exists() && (::stat(resolved->c_str(), &named) != 0 ||
                                             named.st_dev != opened.info.st_dev || named.st_ino != opened.info.st_ino);
  return Destination{std::move(*resolved), elsewhere};
}

// Whether renaming over the existing target would do more than change its content: split its
// hard links, hand another user's file to us, or fail on a file mounted over its name, which
// lies in the folder held as `folder`.
bool rename_changes_more(const OpenedTarget& opened, int folder) {
  return opened.exists() && (opened.info.st_nlink > 1 || opened.info.st_uid != ::geteuid() ||
                             mounted_over(opened.fd.fd, opened.info, folder));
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

// A file reached so is the one that descriptor writes to: replacing it would leave the
// descriptor on the old, nameless file.
std::expected<std::optional<int>, int> own_descriptor(const std::string& path) {
  std::optional<std::string> own, own_thread;
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    if (const std::optional<int> number = descriptor_number(base_name(current))) {
      if (!own) {
        own = real_path("/proc/self/fd");
        own_thread = real_path("/proc/thread-self/fd");
      }
      const auto folder = real_path(parent_directory(current));
      if (folder && (folder == own || folder == own_thread)) {
        if (::fcntl(*number, F_GETFD) < 0) return std::unexpected(EBADF);
        return *number;
      }
    }
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
    auto next = link_text(current);
    if (!next || next->empty()) return std::nullopt;
    current = next->front() == '/' ? *next : parent_directory(current) + "/" + *next;
  }
  return std::nullopt;  // a loop of links, which the open refuses
}

struct ReplacementFile::Temporary {
  FileDescriptor folder;
  FileDescriptor file;
  std::string folder_path;
  std::string name;  // the file's name in the folder
  bool elsewhere = false;  // away from an existing target, whose folder took no new file
};

// An empty temporary file for the content of `target` and the folder it lies in, held open:
// beside the target (`beside`), else in the system's temporary folder. A folder that takes no
// new file can still hold an existing target we may write (`exists`): its temporary file is
// then made elsewhere, and the target written in place.
std::expected<ReplacementFile::Temporary, int> ReplacementFile::make_temporary_for(const std::string& target,
                                                                                  bool beside, bool exists,
                                                                                  std::string_view suffix) {
  const std::string folder = beside ? parent_directory(target) : system_temp_folder();
  FileDescriptor held(open_folder(folder));
  if (held.fd < 0) return std::unexpected(errno);
  // A name the folder cannot hold would otherwise fail only at the rename, after all the
  // content was made.
  const long name_max = ::fpathconf(held.fd, _PC_NAME_MAX);
  if (beside && name_max > 0 && base_name(target).size() > static_cast<std::size_t>(name_max))
    return std::unexpected(ENAMETOOLONG);
  std::string name = temporary_name(base_name(target), suffix);
  FileDescriptor made(make_temporary(held.fd, name, suffix.size()));
  if (made.fd >= 0) return Temporary{std::move(held), std::move(made), folder, std::move(name), false};
  if (!beside || !exists || (errno != EACCES && errno != EPERM && errno != ENAMETOOLONG))
    return std::unexpected(errno);
  auto elsewhere = make_temporary_for(target, false, exists, suffix);
  if (elsewhere) elsewhere->elsewhere = true;
  return elsewhere;
}

std::expected<ReplacementFile, int> ReplacementFile::at_descriptor(const std::string& path, int number,
                                                                   std::string_view suffix) {
  const int flags = ::fcntl(number, F_GETFL);
  if (flags < 0) return std::unexpected(errno);
  // What a write through it would give.
  if ((flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY) return std::unexpected(EBADF);
  // A pipe whose reader has gone is refused before any content is made, as opening one is.
  struct stat info {};
  if (::fstat(number, &info) != 0) return std::unexpected(errno);
  pollfd ready{number, POLLOUT, 0};
  if (S_ISFIFO(info.st_mode) && ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLERR) != 0)
    return std::unexpected(ENXIO);
  // Shares the descriptor's position: the content goes where the next write through it would.
  FileDescriptor shared(::fcntl(number, F_DUPFD_CLOEXEC, 0));
  if (shared.fd < 0) return std::unexpected(errno);
  auto temporary = make_temporary_for(path, false, false, suffix);
  if (!temporary) return std::unexpected(temporary.error());
  ReplacementFile file = take(std::move(*temporary), path, shared.release());
  file.in_place_ = true;
  file.at_position_ = true;
  return file;
}

std::expected<ReplacementFile, int> ReplacementFile::create(const std::string& path, std::string_view suffix) {
  auto own = own_descriptor(path);
  if (!own) return std::unexpected(own.error());
  if (*own) return at_descriptor(path, **own, suffix);

  auto opened = open_target(path);
  if (!opened) return std::unexpected(opened.error());
  auto destination = destination_of(path, *opened);
  if (!destination) return std::unexpected(destination.error());
  // A device's folder is no place for the content.
  auto temporary =
      make_temporary_for(destination->target, !destination->through_descriptor, opened->exists(), suffix);
  if (!temporary) return std::unexpected(temporary.error());
  bool in_place = destination->through_descriptor || temporary->elsewhere ||
                  rename_changes_more(*opened, temporary->folder.fd);
  const bool exists = opened->exists();
  ReplacementFile file = take(std::move(*temporary), std::move(destination->target), opened->fd.release());

  if (!exists) {
    (void)::fchmod(file.fd_, new_file_mode());
  } else if (!in_place && !take_on_target(file.fd_, file.target_fd_, opened->info)) {
    in_place = true;
  }
  if (in_place) {
    if (!make_blocking(file.target_fd_)) return std::unexpected(errno);
  } else if (file.target_fd_ >= 0) {
    // A rename needs no hold on the old file; held open, NFS would keep a hidden copy of it.
    ::close(std::exchange(file.target_fd_, -1));
  }
  file.in_place_ = in_place;
  return file;
}

ReplacementFile ReplacementFile::take(Temporary temporary, std::string target, int target_fd) {
  ReplacementFile file;
  file.folder_fd_ = temporary.folder.release();
  file.fd_ = temporary.file.release();
  file.temp_name_ = std::move(temporary.name);
  file.temp_ = temporary.folder_path + "/" + file.temp_name_;
  file.target_ = std::move(target);
  file.target_fd_ = target_fd;
  return file;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      temp_name_(std::exchange(other.temp_name_, {})),
      folder_fd_(std::exchange(other.folder_fd_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      target_fd_(std::exchange(other.target_fd_, -1)),
      in_place_(other.in_place_),
      at_position_(other.at_position_) {}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (target_fd_ >= 0) ::close(std::exchange(target_fd_, -1));
  // Through the folder itself: its path may lead elsewhere by now.
  if (!temp_name_.empty()) ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
  temp_name_.clear();
  temp_.clear();
  if (folder_fd_ >= 0) ::close(std::exchange(folder_fd_, -1));
}

std::expected<void, int> ReplacementFile::commit(const std::function<bool()>& proceed) {
  if (temp_name_.empty() || fd_ < 0) return std::unexpected(EBADF);
  const auto stop = [this](int error) {
    discard();
    return std::unexpected(error);
  };
  if (!in_place_) {
    // Without the flush a crash soon after the rename could leave an empty file in place of
    // the old one.
    if (::fsync(fd_) != 0) return stop(errno);
    if (proceed && !proceed()) return stop(ECANCELED);
    if (::rename(temp_.c_str(), target_.c_str()) == 0) {
      temp_name_.clear();
      auto synced = sync_folder(folder_fd_, fd_);
      discard();
      return synced;
    }
    if (errno != EBUSY) return stop(errno);
    // A file mounted over the target since it was checked still takes the content in place:
    // the file now at the path, not the one it hides.
    const int mounted = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (mounted < 0) return stop(errno);
    target_fd_ = mounted;
    if (!make_blocking(target_fd_)) return stop(errno);
  } else if (proceed && !proceed()) {
    return stop(ECANCELED);
  }
  auto copied = copy_in_place(fd_, target_fd_, at_position_ ? InPlace::AtPosition : InPlace::Whole);
  const int closed = ::close(std::exchange(target_fd_, -1));
  const int close_error = errno;
  discard();
  if (copied && closed != 0) return std::unexpected(close_error);
  return copied;
}

}  // namespace pelorin::models
