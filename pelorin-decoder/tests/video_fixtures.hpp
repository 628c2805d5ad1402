#pragma once
// Small video files made at test time with the ffmpeg command from its built-in sources,
// in a temporary folder that is removed afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pelorin/decoder/video_decoder.hpp"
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

// The bytes of a frame's two planes, to tell pictures apart by.
inline std::vector<std::uint8_t> picture_bytes(const pelorin::core::Frame& frame) {
  if (frame.planes() == nullptr) return {};
  auto bytes = (*frame.planes())[0].data;
  bytes.insert(bytes.end(), (*frame.planes())[1].data.begin(), (*frame.planes())[1].data.end());
  return bytes;
}

// The pictures of the file at `path` as a plain decode from its start gives them; none when the
// decoder does not open it.
inline std::optional<std::vector<std::vector<std::uint8_t>>> decode_every_picture(const std::string& path) {
  auto decoder = pelorin::decoder::open_video_decoder(path, pelorin::decoder::OutputMode::Cpu);
  if (!decoder) return std::nullopt;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (;;) {
    auto f = (*decoder)->next_frame();
    if (!f || !*f) break;
    pictures.push_back(picture_bytes(**f));
  }
  return pictures;
}

}  // namespace video_fixtures
