#include "pelorin/models/file_replace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <chrono>
#include <optional>

#include "pelorin/testing/temp_dir.hpp"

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

std::string contents(const std::string& path) { return test_support::file_contents(path); }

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

// A temporary file is removed from the folder it was made in, whatever became of the folder's
// path: renamed, or renamed and replaced by another folder.
TEST(ReplacementFile, TheTemporaryFileIsRemovedFromItsOwnFolder) {
  for (const bool replaced : {false, true}) {
    TempDir dir;
    const fs::path folder = dir.path() / "out";
    const fs::path moved = dir.path() / "moved";
    fs::create_directory(folder);
    put((folder / "keep.bin").string(), "old");
    {
      auto file = ReplacementFile::create((folder / "keep.bin").string(), ".x");
      ASSERT_TRUE(file);
      fs::rename(folder, moved);
      if (replaced) fs::create_directory(folder);
      ASSERT_EQ(::write(file->fd(), "new", 3), 3);
      EXPECT_EQ(file->commit(), std::unexpected(ENOENT)) << replaced;
    }
    EXPECT_EQ(entry_count(moved), 1u) << replaced;
    EXPECT_EQ(contents((moved / "keep.bin").string()), "old") << replaced;
    if (replaced) {
      EXPECT_EQ(entry_count(folder), 0u);
    }
  }
}

// A commit stopped at the last moment leaves the target as it was and no temporary file, by
// rename and in place alike.
TEST(ReplacementFile, ACommitStoppedBeforeTheTargetChangesKeepsIt) {
  for (const bool linked : {false, true}) {
    TempDir dir;
    put(dir.file("a.bin"), "old");
    if (linked) fs::create_hard_link(dir.file("a.bin"), dir.file("b.bin"));
    auto file = ReplacementFile::create(dir.file("a.bin"), ".x");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->in_place(), linked);
    ASSERT_EQ(::write(file->fd(), "new", 3), 3);
    int asked = 0;
    EXPECT_EQ(file->commit([&asked] { return ++asked, false; }), std::unexpected(ECANCELED));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(contents(dir.file("a.bin")), "old");
    EXPECT_EQ(entry_count(dir.path()), linked ? 2u : 1u);
  }
}

// A replaced file keeps its extended attributes, its ACL among them, and loses those the new
// file would otherwise inherit from its folder's default ACL.
TEST(ReplacementFile, TheReplacedFileKeepsItsAttributes) {
  TempDir dir;
  const std::string path = dir.file("a.bin");
  put(path, "old");
  // An ACL as the kernel stores it: version 2, then (tag, permissions, id) entries in order:
  // owner rw, user 1234 r, owning group r, mask r, others nothing.
  const auto acl = [](std::uint16_t named_user_permissions) {
    std::string value("\x02\0\0\0", 4);
    const auto entry = [&value](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
      value.append(reinterpret_cast<const char*>(&tag), 2);
      value.append(reinterpret_cast<const char*>(&permissions), 2);
      value.append(reinterpret_cast<const char*>(&id), 4);
    };
    entry(0x01, 6, ~0u);
    entry(0x02, named_user_permissions, 1234);
    entry(0x04, 4, ~0u);
    entry(0x10, named_user_permissions | 4, ~0u);
    entry(0x20, 0, ~0u);
    return value;
  };
  const std::string note = "kept";
  const std::string access = acl(4);
  if (::setxattr(path.c_str(), "user.note", note.data(), note.size(), 0) != 0 ||
      ::setxattr(path.c_str(), "system.posix_acl_access", access.data(), access.size(), 0) != 0 ||
      ::setxattr(dir.path().c_str(), "system.posix_acl_default", acl(6).data(), acl(6).size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no extended attributes or ACLs: " << std::strerror(errno);
  }
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(replace(path, "new"), false);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  const auto attribute = [&path](const char* name) {
    std::string value(256, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return value;
  };
  EXPECT_EQ(attribute("user.note"), note);
  EXPECT_EQ(attribute("system.posix_acl_access"), access);
  EXPECT_EQ(contents(path), "new");

  const std::string plain = dir.file("plain.bin");
  put(plain, "old");
  ASSERT_EQ(::removexattr(plain.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(replace(plain, "new"), false);
  EXPECT_EQ(::getxattr(plain.c_str(), "system.posix_acl_access", nullptr, 0), -1);
  EXPECT_EQ(errno, ENODATA);
}

// The names of this process's own descriptors, told by the folder they lie in, through links
// too; other names, though they reach the same file, are not.
TEST(OwnDescriptor, NamesOfOurDescriptorsAreKnownByTheirFolder) {
  TempDir dir;
  const std::string file = dir.file("a.bin");
  put(file, "old");
  const int held = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const int closed = ::dup(held);
  ASSERT_GE(closed, 0);
  ::close(closed);
  const std::string n = std::to_string(held);
  fs::create_symlink("/dev/stdout", dir.file("out.mp4"));
  fs::create_symlink("/proc/self/fd/" + n, dir.file("held"));
  fs::create_symlink("held", dir.file("link to held"));
  fs::create_directories(dir.path() / "fd");
  put(dir.file("fd/" + n), "");
  struct Case {
    std::string name;
    std::expected<std::optional<int>, int> descriptor;
  };
  const Case cases[] = {
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/fd/" + n, held},
      {"/proc/self/fd/" + n, held},
      {"/proc/thread-self/fd/" + n, held},
      {"/proc/" + std::to_string(::getpid()) + "/fd/" + n, held},
      {dir.file("out.mp4"), 1},
      {dir.file("link to held"), held},
      {"/proc/self/fd/0" + n, std::nullopt},
      {file, std::nullopt},
      {dir.file("fd/" + n), std::nullopt},
      {dir.file("new.bin"), std::nullopt},
      {"/proc/self/fd/" + std::to_string(closed), std::unexpected(EBADF)},
  };
  for (const Case& c : cases) EXPECT_EQ(own_descriptor(c.name), c.descriptor) << c.name;
  ::close(held);
}

// A name of one of our own descriptors is written through it, at its position, as a script's
// standard output redirected to a file is: what was written before stays, and what is written
// after follows the content. A rename would leave the descriptor on the old, nameless file.
TEST(ReplacementFile, OurOwnDescriptorIsWrittenAtItsPosition) {
  struct Case {
    const char* name;
    std::string old;       // the file before
    int flags;             // how the descriptor is open
    off_t position;        // where it stands, -1 at the end
    const char* through;   // the name written to, "N" standing for the descriptor
    std::string expected;  // the file after "new", then "+" through the descriptor
  };
  const Case cases[] = {
      {"at the end", "before", O_WRONLY, -1, "/proc/self/fd/N", "beforenew+"},
      {"through /dev/fd", "before", O_WRONLY, -1, "/dev/fd/N", "beforenew+"},
      {"through a link", "before", O_WRONLY, -1, "link", "beforenew+"},
      {"appending", "before", O_WRONLY | O_APPEND, 0, "/proc/self/fd/N", "beforenew+"},
      {"in the middle", "0123456789", O_RDWR, 2, "/proc/self/fd/N", "01new+6789"},
      {"read and written", "", O_RDWR, -1, "/proc/self/fd/N", "new+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("out.json");
    put(path, c.old);
    const int fd = ::open(path.c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::lseek(fd, std::max<off_t>(c.position, 0), c.position < 0 ? SEEK_END : SEEK_SET), 0);
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    fs::create_symlink(own, dir.file("link"));
    std::string name = c.through;
    if (name == "link") name = dir.file("link");
    if (name.back() == 'N') name = name.substr(0, name.size() - 1) + std::to_string(fd);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_EQ(replace(name, "new"), true);
    ASSERT_EQ(::write(fd, "+", 1), 1);
    ::close(fd);
    EXPECT_EQ(contents(path), c.expected);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(entry_count(dir.path()), 2u);
  }
}

// A descriptor of ours that cannot be written is refused as a write through it would be; the
// file it is open on stays as it was.
TEST(ReplacementFile, OurOwnDescriptorOpenOnlyForReadingIsRefused) {
  TempDir dir;
  const std::string path = dir.file("in.json");
  put(path, "input");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(replace("/dev/fd/" + std::to_string(fd), "new"), std::unexpected(EBADF));
  ::close(fd);
  EXPECT_EQ(contents(path), "input");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

// A pipe no one reads is refused before any content is made, whether named or one of our own
// descriptors (a script's output piped to a reader that has gone).
TEST(ReplacementFile, APipeNoOneReadsIsRefusedFirst) {
  TempDir dir;
  const std::string named = dir.file("pipe.bin");
  ASSERT_EQ(::mkfifo(named.c_str(), 0600), 0);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  for (const std::string& path : {named, "/proc/self/fd/" + std::to_string(ends[1])}) {
    const auto file = ReplacementFile::create(path, ".x");
    ASSERT_FALSE(file) << path;
    EXPECT_EQ(file.error(), ENXIO) << path;
  }
  ::close(ends[1]);
}

// A pipe of ours that its owner made non-blocking gets all of the content, and keeps its flags.
TEST(ReplacementFile, OurOwnNonBlockingPipeGetsAllTheContent) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  std::string received;
  std::thread drain([&] {
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, 0), 0);
    char buffer[4096];
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the pipe fills first
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
  });
  const std::string content(200000, 'p');  // more than a pipe holds at once
  EXPECT_EQ(replace("/proc/self/fd/" + std::to_string(ends[1]), content), true);
  EXPECT_EQ(::fcntl(ends[1], F_GETFL) & O_NONBLOCK, O_NONBLOCK);
  ::close(ends[1]);
  drain.join();
  ::close(ends[0]);
  EXPECT_EQ(received, content);
}

}  // namespace
}  // namespace pelorin::models
