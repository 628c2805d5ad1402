// Writing over a file in place on a file system that reserves no space ahead (some network
// shares), where every fallocate is refused. The refusal is stood in for by this executable's
// own fallocate, so it runs in a process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

namespace pelorin::models {
namespace {

using test_support::TempDir;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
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

// The growth is made before the first byte changes, and taken back when it cannot be made: a
// size limit on this process stands in for a full disk.
TEST(ReplacementFileWithoutFallocate, GrowthThatCannotBeMadeLeavesTheFile) {
  TempDir dir;
  const std::string path = sparse_linked_file(dir, 8192);
  const std::string before = contents(path);
  auto file = ReplacementFile::create(path, ".x");
  ASSERT_TRUE(file);
  const std::string content(200000, 'n');
  ASSERT_EQ(::write(file->fd(), content.data(), content.size()), static_cast<ssize_t>(content.size()));

  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 65536;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto committed = file->commit();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);

  EXPECT_EQ(committed, std::unexpected(EFBIG));
  EXPECT_EQ(contents(path), before);
  EXPECT_EQ(std::filesystem::file_size(path), 8192u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
}  // namespace pelorin::models
