#include "pelorin/models/file_replace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace pelorin::models {
namespace {

namespace fs = std::filesystem;

// A scratch folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "pelorin-replace-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::size_t entry_count(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// Writes `text` through a replacement of `path` and commits it.
std::expected<bool, int> replace(const std::string& path, std::string_view text) {
  auto file = ReplacementFile::create(path, ".x");
  if (!file) return std::unexpected(file.error());
  if (::write(file->fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::unexpected(errno);
  const bool in_place = file->in_place();
  if (auto done = file->commit(); !done) return std::unexpected(done.error());
  return in_place;
}

// What is at the path decides the way: a rename, a copy in place, or a refusal with the errno
// an open would give, before any content is made.
TEST(ReplacementFile, TheTargetDecidesTheWay) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // gives the path to write
    std::expected<bool, int> outcome;                  // in place, or the refusal
  };
  const Case cases[] = {
      {"new file", [](const TempDir& d) { return d.file("new.bin"); }, false},
      {"own file", [](const TempDir& d) { put(d.file("own.bin"), "old"); return d.file("own.bin"); }, false},
      {"hard-linked file",
       [](const TempDir& d) {
         put(d.file("a.bin"), "old");
         fs::create_hard_link(d.file("a.bin"), d.file("b.bin"));
         return d.file("a.bin");
       },
       true},
      {"link to a file",
       [](const TempDir& d) {
         put(d.file("real.bin"), "old");
         fs::create_symlink("real.bin", d.file("link.bin"));
         return d.file("link.bin");
       },
       false},
      {"loop of links",
       [](const TempDir& d) {
         fs::create_symlink("b.bin", d.file("a.bin"));
         fs::create_symlink("a.bin", d.file("b.bin"));
         return d.file("a.bin");
       },
       std::unexpected(ELOOP)},
      {"link to itself",
       [](const TempDir& d) {
         fs::create_symlink("self.bin", d.file("self.bin"));
         return d.file("self.bin");
       },
       std::unexpected(ELOOP)},
      {"folder", [](const TempDir& d) { fs::create_directory(d.file("dir.bin")); return d.file("dir.bin"); },
       std::unexpected(EISDIR)},
      {"missing folder", [](const TempDir& d) { return d.file("no/new.bin"); }, std::unexpected(ENOENT)},
      {"name over the limit", [](const TempDir& d) { return d.file(std::string(256, 'n')); },
       std::unexpected(ENAMETOOLONG)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = c.make(dir);
    const std::size_t before = entry_count(dir.path());
    const auto outcome = replace(path, "new content");
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_EQ(entry_count(dir.path()), before + (c.name == std::string("new file") ? 1 : 0)) << c.name;
    if (outcome) {
      EXPECT_EQ(contents(path), "new content") << c.name;
    }
  }
}

TEST(ReplacementFile, InPlaceKeepsTheLinksAndShrinksTheFile) {
  TempDir dir;
  put(dir.file("a.bin"), std::string(100000, 'x'));
  fs::create_hard_link(dir.file("a.bin"), dir.file("b.bin"));
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("a.bin").c_str(), &before), 0);
  ASSERT_EQ(replace(dir.file("a.bin"), "short"), true);
  EXPECT_EQ(contents(dir.file("b.bin")), "short");
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("a.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(entry_count(dir.path()), 2u);
}

TEST(ReplacementFile, AnUncommittedFileLeavesNothing) {
  TempDir dir;
  put(dir.file("keep.bin"), "old");
  {
    auto file = ReplacementFile::create(dir.file("keep.bin"), ".x");
    ASSERT_TRUE(file);
    EXPECT_EQ(entry_count(dir.path()), 2u);
  }
  EXPECT_EQ(contents(dir.file("keep.bin")), "old");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

// A reader waiting on a pipe sees one stream: no end of file between the checks and the
// content, which would send a reader such as `cat` away and leave the commit's open waiting
// for a reader forever.
TEST(ReplacementFile, APipeGetsTheContentAsOneStream) {
  TempDir dir;
  const std::string pipe = dir.file("pipe.bin");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto file = ReplacementFile::create(pipe, ".x");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->in_place());
  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), -1) << "the reader saw the end before any content";
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
  std::string received;
  std::thread drain([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
  });
  const std::string content(200000, 'p');  // more than a pipe holds at once
  ASSERT_EQ(::write(file->fd(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
  EXPECT_TRUE(file->commit());
  drain.join();
  ::close(reader);
  EXPECT_EQ(received, content);
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

}  // namespace
}  // namespace pelorin::models
