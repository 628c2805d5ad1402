#pragma once
// Small video files made at test time with the ffmpeg command from its built-in sources,
// in a temporary folder that is removed afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pelorin/testing/temp_dir.hpp"

namespace video_fixtures {

using pelorin::test_support::TempDir;

// Runs ffmpeg quietly with `arguments` and the output file last; true when it wrote the file.
inline bool make_media(const std::string& arguments, const std::string& output) {
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " '" + output + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && std::filesystem::exists(output);
}

inline std::vector<char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace video_fixtures
