// Saving onto a filesystem that keeps no Unix modes, where every mode change is refused.
// The refusal is stood in for by this executable's own fchmod, so it runs in a process of
// its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "pelorin/models/persist/file.hpp"

extern "C" int fchmod(int, mode_t) {
  errno = EPERM;
  return -1;
}

namespace pelorin::models {
namespace {

TEST(PersistSaveWithoutModes, NewAndExistingFilesAreWritten) {
  std::string dir = (std::filesystem::temp_directory_path() / "pelorin-nomodes-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/p.json";

  Project p;
  p.schema = default_project_schema();
  p.id = 3;
  p.name = "first";
  auto first = save_project_file(p, path);
  EXPECT_TRUE(first) << first.error().message;

  p.name = "second";
  auto second = save_project_file(p, path);
  EXPECT_TRUE(second) << second.error().message;
  auto loaded = load_project_file(path);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->name, "second");

  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pelorin::models
