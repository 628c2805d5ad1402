#pragma once
// What a media file is before it enters a project's media pool: a still image, a video or an
// audio-only file, with its picture size, frame rate, length and whether it carries audio.
// Nothing is kept between calls; the file is opened, read and closed.
//
//   kind         frame_rate   length                           width x height        has_audio
//   still        1000/1       0                                the image's           false
//   video        reduced      whole frames in the duration     as displayed, then    any audio
//                                                              swapped for 90/270    stream
//                                                              degree turns
//   audio only   1000/1       milliseconds                     0 x 0                 true
//
// A video is displayed at its visible size with the width scaled by the shape of its samples
// (display_width in pelorin/decoder/video_decoder.hpp): a 1440 x 1080 picture of 4:3 samples
// is 1920 x 1080.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "pelorin/core/decode_error.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

struct MediaInfo {
  models::Rational frame_rate{1000, 1};  // the rate in which `length` counts
  std::int64_t length = 0;               // never negative
  std::uint32_t width = 0;               // as displayed
  std::uint32_t height = 0;
  bool has_audio = false;
  bool is_image = false;

  friend bool operator==(const MediaInfo&, const MediaInfo&) = default;
};

// Stills are recognised by their first bytes and never offered to the video decoder; other
// files are tried as video, then as audio only. A file that is neither fails with the video
// decoder's error.
std::expected<MediaInfo, core::DecodeError> probe_media(const std::string& path);

}  // namespace pelorin::decoder
