#pragma once
// A scratch directory removed with its contents, and a shell helper for ffmpeg and ffprobe.

#include <cstdio>
#include <memory>
#include <string>

#include "pelorin/testing/temp_dir.hpp"

namespace pelorin::render::testing {

using pelorin::test_support::TempDir;

// Runs a shell command and returns what it printed.
inline std::string run(const std::string& command) {
  std::string out;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
  return out;
}

}  // namespace pelorin::render::testing
