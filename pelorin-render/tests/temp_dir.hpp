#pragma once
// A scratch directory removed with its contents, and a shell helper for ffmpeg and ffprobe.

#include <cstdio>
#include <string>

#include "pelorin/testing/temp_dir.hpp"

namespace pelorin::render::testing {

using pelorin::test_support::TempDir;

// Runs a shell command and returns what it printed.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  ::pclose(pipe);
  return out;
}

}  // namespace pelorin::render::testing
