#pragma once
// Media files made at test time with the ffmpeg command, from its built-in sources.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "pelorin/testing/temp_dir.hpp"

namespace pelorin::test_support {

// Runs a shell command and returns what it printed.
inline std::string run(const std::string& command) {
  std::string out;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
  return out;
}

// ffmpeg turns lavfi colours into YUV with the BT.601 studio-range matrix but writes no tag
// saying so; a stream without tags is read as BT.709, so fixtures state what they hold.
inline const std::string kBt601Tags = " -colorspace smpte170m -color_range tv";

// Makes `name` in `dir` with ffmpeg from `args`; empty path when ffmpeg failed.
inline std::string make_media(const TempDir& dir, const std::string& name, const std::string& args) {
  const std::string path = dir.file(name);
  run("ffmpeg -v error -y " + args + " '" + path + "' 2>&1");
  return std::filesystem::exists(path) ? path : std::string();
}

}  // namespace pelorin::test_support
