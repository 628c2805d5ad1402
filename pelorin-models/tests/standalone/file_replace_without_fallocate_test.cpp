// Writing over a file in place on a file system that reserves no space ahead (some network
// shares), where every fallocate is refused. The refusal is stood in for by this executable's
// own fallocate, so it runs in a process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pelorin/models/file_replace.hpp"
#include "pelorin/testing/temp_dir.hpp"

extern "C" int fallocate(int, int, off_t, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}

// The I/O block a regular file reports when not 0: network shares report their transfer size
// (1 MiB is common), far more than a block of the disk behind them.
static blksize_t reported_block = 0;

extern "C" int fstat(int fd, struct stat* info) noexcept {
  if (::syscall(SYS_fstat, fd, info) != 0) return -1;
  if (reported_block != 0 && S_ISREG(info->st_mode)) info->st_blksize = reported_block;
  return 0;
}

// When set, each one-byte write is interrupted once before it is made, as a signal may
// interrupt a write to a FUSE file system.
static bool interrupt_writes = false;

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  static off_t interrupted_at = -1;
  if (interrupt_writes && size == 1 && at != interrupted_at) {
    interrupted_at = at;
    errno = EINTR;
    return -1;
  }
  return ::syscall(SYS_pwrite64, fd, data, size, at);
}

namespace pelorin::models {
namespace {

using test_support::TempDir;

std::string contents(const std::string& path) { return test_support::file_contents(path); }

// Commits `file` while this process may write files of at most `limit` bytes, a stand-in for a
// full disk; RLIM_INFINITY leaves the limit as it was.
std::expected<void, int> commit_within(ReplacementFile& file, rlim_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit {};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limited = old_limit;
  if (limit != RLIM_INFINITY) limited.rlim_cur = limit;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto committed = file.commit();
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  return committed;
}

// A file with a hole between its first and last bytes, and a second name, so that it is
// written in place.
std::string sparse_linked_file(const TempDir& dir, off_t size) {
  const std::string path = dir.file("a.bin");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, "head", 4, 0), 4);
  EXPECT_EQ(::pwrite(fd, "tail", 4, size - 4), 4);
  ::close(fd);
  std::filesystem::create_hard_link(path, dir.file("b.bin"));
  return path;
}

TEST(ReplacementFileWithoutFallocate, HolesAndGrowthAreWrittenOver) {
  for (const off_t length : {off_t{100000}, off_t{3 << 20}}) {
    TempDir dir;
    const std::string path = sparse_linked_file(dir, off_t{1} << 20);
    auto file = ReplacementFile::create(path, ".x");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->in_place());
    const std::string content(static_cast<std::size_t>(length), 'n');
    ASSERT_EQ(::write(file->fd(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
    EXPECT_TRUE(file->commit()) << length;
    EXPECT_TRUE(contents(dir.file("b.bin")) == content) << length;
  }
}

// Written through a descriptor of ours, from its position: the holes and growth from there on
// are written over, and what lies before and after the content stays.
TEST(ReplacementFileWithoutFallocate, FromADescriptorsPositionOnlyTheContentsRangeChanges) {
  constexpr off_t kSize = off_t{1} << 20;
  for (const off_t position : {off_t{40000}, kSize - 5000, kSize + 3000}) {
    TempDir dir;
    const std::string path = sparse_linked_file(dir, kSize);
    std::string expected = contents(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, position, SEEK_SET), position);
    auto file = ReplacementFile::create("/proc/self/fd/" + std::to_string(fd), ".x");
    ASSERT_TRUE(file);
    const std::string content(100000, 'n');
    ASSERT_EQ(::write(file->fd(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
    EXPECT_TRUE(file->commit()) << position;
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), position + static_cast<off_t>(content.size())) << position;
    ::close(fd);
    const auto at = static_cast<std::size_t>(position);
    expected.resize(std::max(expected.size(), at + content.size()), '\0');
    expected.replace(at, content.size(), content);
    EXPECT_TRUE(contents(path) == expected) << position;
  }
}

// A descriptor that appends (a script's output redirected with >>) takes the content at the
// file's end whatever its offset: pwrite through it lands there too, so nothing may be placed
// ahead through it, and a copy that cannot finish is taken back.
TEST(ReplacementFileWithoutFallocate, AnAppendingDescriptorTakesTheContentAtTheEndOrNothing) {
  for (const bool full : {false, true}) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    const std::string before(10000, 'p');
    {
      std::ofstream out(path, std::ios::binary);
      out << before;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto file = ReplacementFile::create("/proc/self/fd/" + std::to_string(fd), ".x");
    ASSERT_TRUE(file);
    const std::string content(200000, 'n');
    ASSERT_EQ(::write(file->fd(), content.data(), content.size()), static_cast<ssize_t>(content.size()));

    const auto committed = commit_within(*file, full ? 65536 : RLIM_INFINITY);
    ::close(fd);

    if (full) {
      EXPECT_EQ(committed, std::unexpected(EFBIG));
      EXPECT_TRUE(contents(path) == before);
    } else {
      EXPECT_TRUE(committed);
      EXPECT_TRUE(contents(path) == before + content);
    }
  }
}

// The growth is made before the first byte changes, and taken back when it cannot be made: a
// size limit on this process stands in for a full disk.
TEST(ReplacementFileWithoutFallocate, GrowthThatCannotBeMadeLeavesTheFile) {
  struct Case {
    const char* name;
    blksize_t reported_block;
    bool interrupted;
  };
  for (const Case& c : {Case{"plain", 0, false}, Case{"a 1 MiB I/O block", 1 << 20, false},
                        Case{"each write interrupted once", 0, true}}) {
    TempDir dir;
    const std::string path = sparse_linked_file(dir, 8192);
    const std::string before = contents(path);
    auto file = ReplacementFile::create(path, ".x");
    ASSERT_TRUE(file);
    const std::string content(200000, 'n');
    ASSERT_EQ(::write(file->fd(), content.data(), content.size()), static_cast<ssize_t>(content.size()));

    reported_block = c.reported_block;
    interrupt_writes = c.interrupted;
    const auto committed = commit_within(*file, 65536);
    interrupt_writes = false;
    reported_block = 0;

    EXPECT_EQ(committed, std::unexpected(EFBIG)) << c.name;
    EXPECT_TRUE(contents(path) == before) << c.name;
    EXPECT_EQ(std::filesystem::file_size(path), 8192u) << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << c.name;
  }
}

// Holes written over take blocks too, so they are filled before the first byte changes: a disk
// with no room for them leaves the file as it was. A small tmpfs mounted here is that disk;
// skipped where mounting is not allowed.
TEST(ReplacementFileWithoutFallocate, HolesThatCannotBeFilledLeaveTheFile) {
  TempDir dir;
  const std::string disk = dir.file("disk");
  std::filesystem::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};

  const std::string path = disk + "/a.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
  ASSERT_EQ(::pwrite(fd, "tail", 4, (4 << 20) - 4), 4);
  ::close(fd);
  std::filesystem::create_hard_link(path, disk + "/b.bin");
  const std::string before = contents(path);
  auto file = ReplacementFile::create(path, ".x");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->in_place());
  const std::string content(256 << 10, 'n');
  ASSERT_EQ(::write(file->fd(), content.data(), content.size()), static_cast<ssize_t>(content.size()));

  const int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(filler, 0);
  const std::string chunk(4096, 'f');
  while (::write(filler, chunk.data(), chunk.size()) > 0) {
  }
  ASSERT_EQ(errno, ENOSPC);
  ::close(filler);

  EXPECT_EQ(file->commit(), std::unexpected(ENOSPC));
  EXPECT_TRUE(contents(path) == before);
  EXPECT_EQ(std::filesystem::file_size(path), 4u << 20);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk), {}), 3);
}

}  // namespace
}  // namespace pelorin::models
