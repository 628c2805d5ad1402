#include "media_container.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace pelorin::decoder {

namespace {

// Playlists, concatenation lists, image sequences and every demuxer that opens further
// resources by name are left out.
constexpr std::array<std::string_view, 22> kContainerFormats = {
    "mov",  "mp4",  "m4a",  "3gp",  "3g2",  "mj2",      "matroska", "webm", "avi", "asf",  "mpegts",
    "mpeg", "flv",  "ogg",  "wav",  "mp3",  "aac",      "flac",     "ivf",  "w64", "h264", "hevc",
};

}  // namespace

bool container_allowed(const char* names) noexcept {
  if (names == nullptr) return false;
  std::string_view list(names);
  while (true) {
    const auto comma = list.find(',');
    if (std::find(kContainerFormats.begin(), kContainerFormats.end(), list.substr(0, comma)) !=
        kContainerFormats.end())
      return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

const std::string& container_whitelist() {
  static const std::string list = [] {
    std::string text;
    for (auto name : kContainerFormats) {
      if (!text.empty()) text += ',';
      text += name;
    }
    return text;
  }();
  return list;
}

}  // namespace pelorin::decoder
