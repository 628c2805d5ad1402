// What reaches the disk, and when: this executable's own fsync and rename record each call
// (and can make a folder's sync fail), so it runs in a process of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pelorin/models/file_replace.hpp"
#include "pelorin/models/persist/file.hpp"
#include "pelorin/testing/temp_dir.hpp"

namespace {

// A call as the file system sees it: a sync of the file or folder (device, inode), or a rename.
struct Call {
  enum Kind { SyncFile, SyncFolder, Rename } kind;
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const Call&, const Call&) = default;
};
std::vector<Call> calls;
int folder_sync_error = 0;  // the errno a folder's sync fails with; 0: it succeeds

}  // namespace

extern "C" int fsync(int fd) {
  struct stat info {};
  if (::syscall(SYS_fstat, fd, &info) != 0) return -1;
  const bool folder = S_ISDIR(info.st_mode);
  calls.push_back({folder ? Call::SyncFolder : Call::SyncFile, info.st_dev, info.st_ino});
  if (folder && folder_sync_error != 0) {
    errno = folder_sync_error;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) noexcept {
  calls.push_back({Call::Rename});
  return static_cast<int>(::syscall(SYS_rename, from, to));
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

Call sync_of(const std::string& path, Call::Kind kind) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {kind, info.st_dev, info.st_ino};
}

std::expected<void, int> replace(const std::string& path, std::string_view text) {
  auto file = ReplacementFile::create(path, ".x");
  if (!file) return std::unexpected(file.error());
  if (::write(file->fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::unexpected(errno);
  return file->commit();
}

// Once a rename has put the new file in place, its folder is synced before the call returns:
// a power cut could otherwise bring the old file back. The new file itself is synced first.
TEST(ReplacementFileSync, TheFolderIsSyncedAfterTheRename) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over a file" : "a new file");
    TempDir dir;
    const std::string path = dir.file("a.bin");
    if (existing) std::ofstream(path) << "old";
    calls.clear();
    ASSERT_TRUE(replace(path, "new"));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], sync_of(path, Call::SyncFile));
    EXPECT_EQ(calls[1].kind, Call::Rename);
    EXPECT_EQ(calls[2], sync_of(dir.path().string(), Call::SyncFolder));
  }
}

// A save goes through the same rule.
TEST(ReplacementFileSync, ASaveSyncsItsFolder) {
  TempDir dir;
  const std::string path = dir.file("p.json");
  Project project;
  project.schema = default_project_schema();
  project.name = "synced";
  calls.clear();
  auto saved = save_project_file(project, path);
  ASSERT_TRUE(saved) << saved.error().message;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].kind, Call::Rename);
  EXPECT_EQ(calls[2], sync_of(dir.path().string(), Call::SyncFolder));
}

// A file system that syncs no folder has nothing to make durable there; a sync that fails on
// one that does is reported, though the new file is in place by then.
TEST(ReplacementFileSync, AFolderThatCannotBeSyncedIsNoFailure) {
  struct Case {
    int error;
    bool fails;
  };
  for (const Case c : {Case{EINVAL, false}, Case{EROFS, false}, Case{EOPNOTSUPP, false}, Case{EIO, true},
                       Case{ENOSPC, true}}) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    const std::string path = dir.file("a.bin");
    folder_sync_error = c.error;
    const auto done = replace(path, "new");
    folder_sync_error = 0;
    if (c.fails) {
      EXPECT_EQ(done, std::unexpected(c.error));
    } else {
      EXPECT_TRUE(done);
    }
    EXPECT_EQ(contents(path), "new");
  }
}

// A file written in place keeps its name, so its folder has nothing new: the file is synced.
TEST(ReplacementFileSync, AFileWrittenInPlaceIsSyncedItself) {
  TempDir dir;
  const std::string path = dir.file("a.bin");
  std::ofstream(path) << "old";
  std::filesystem::create_hard_link(path, dir.file("b.bin"));
  calls.clear();
  ASSERT_TRUE(replace(path, "new"));
  EXPECT_EQ(calls, std::vector<Call>{sync_of(path, Call::SyncFile)});
  EXPECT_EQ(contents(dir.file("b.bin")), "new");
}

}  // namespace
}  // namespace pelorin::models
