#pragma once
// What the benchmarks share: a scratch folder for the media they make with ffmpeg at start.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench_support {

// The scratch folder, made at first use and removed when the program ends; empty when it could
// not be made.
inline const std::string& media_dir() {
  struct Dir {
    std::string path;
    ~Dir() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir = [] {
    std::string made = (std::filesystem::temp_directory_path() / "pelorin-bench-XXXXXX").string();
    return Dir{mkdtemp(made.data()) == nullptr ? std::string() : made};
  }();
  return dir.path;
}

// The file `name` in the scratch folder, made by ffmpeg from `arguments` unless it is there
// already; empty when it could not be made.
inline std::string make_media(const std::string& name, const std::string& arguments) {
  const std::string& dir = media_dir();
  if (dir.empty()) return {};
  std::string file = dir + "/" + name;
  if (std::filesystem::exists(file)) return file;
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " '" + file + "'";
  return std::system(command.c_str()) == 0 ? file : std::string();
}

}  // namespace bench_support
