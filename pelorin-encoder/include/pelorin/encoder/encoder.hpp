#pragma once
// The video encoder: an H.264 file, with an optional AAC track, written from RGBA or NV12
// pictures and blocks of interleaved f32 audio. The container follows the file name's
// extension (.mp4, .m4v, .mov).
//
// Calling order: create_encoder; write_video (or write_video_rows, write_video_nv12 or
// write_video_overlaid) for frames 0, 1, 2, ... and, after each, write_audio for that
// frame's samples when the file has audio; optionally finalize; finish once. The file
// appears at its path only when finish succeeded.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pelorin/core/frame.hpp"
#include "pelorin/core/rgba_rows.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::encoder {

enum class EncodeErrorKind : std::uint8_t {
  Init = 0,         // "failed to start encoder: {}"
  Encode = 1,       // "encode failed: {}"
  Unsupported = 2,  // "unsupported: {}"
};

// The export stops sending audio on an Unsupported error from write_audio and ends on any
// other error.
struct EncodeError {
  EncodeErrorKind kind = EncodeErrorKind::Encode;
  std::string message;

  friend bool operator==(const EncodeError&, const EncodeError&) = default;
};

// The prefix of the kind followed by the message verbatim.
std::string format_encode_error(const EncodeError& error);
void PrintTo(const EncodeError& error, std::ostream* os);

struct AudioConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;

  friend bool operator==(const AudioConfig&, const AudioConfig&) = default;
};

struct EncoderSettings {
  std::optional<AudioConfig> audio;                   // present: the file gets an AAC track
  std::optional<std::uint32_t> max_keyframe_spacing;  // frames; 0 is taken as 1
  core::ColorSpace color;  // only `matrix` is read: Bt601 selects BT.601, all else BT.709
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  models::Rational frame_rate;  // frames per second = num / den
};

using EncodeResult = std::expected<void, EncodeError>;

// A rectangle of picture pixels from (x, y).
struct PictureRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// How stored rows are laid on a picture: turned clockwise by `quarters` quarter turns (0 to
// 3), then mirrored left to right when `mirrored`. These eight are every way of showing a
// picture turned by right angles or mirrored.
struct PictureTurn {
  std::uint8_t quarters = 0;
  bool mirrored = false;
  friend bool operator==(const PictureTurn&, const PictureTurn&) = default;
};

struct PictureSize {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// NV12 rows held elsewhere (a decoded frame's planes): `height` luma rows of `width` bytes in
// `luma`, and height / 2 rows of width / 2 interleaved (Cb, Cr) pairs in `chroma`, each row
// `stride` bytes after the one above it. They are meant to lie inside their spans; whoever
// reads them checks that they do first. The picture is the rows laid as `turn` says, so a
// quarter turn exchanges its sides (nv12_turn.hpp).
struct Nv12Rows {
  std::span<const std::uint8_t> luma;
  std::span<const std::uint8_t> chroma;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PictureTurn turn;
};

// Unturned NV12 rows, laid as Nv12Rows lays them, that the caller lets the encoder write.
struct WritableNv12Rows {
  std::span<std::uint8_t> luma;
  std::span<std::uint8_t> chroma;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

inline Nv12Rows read_only(const WritableNv12Rows& rows) {
  return {rows.luma, rows.chroma, rows.stride, rows.width, rows.height, {}};
}

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // An Rgba8 CPU frame of the output size (visible width and height), one plane of at least
  // height x stride bytes with stride >= 4 x width. Presented at its timestamp.
  virtual EncodeResult write_video(const core::Frame& frame) = 0;
  // The same for a picture read where it lies (a mapped read-back buffer): rows of the
  // output size, stride >= 4 x width, inside their span. They are not kept after the call.
  // This encoder's own file writer converts them straight into the picture it encodes; the
  // default copies them into a frame for write_video.
  virtual EncodeResult write_video_rows(const core::RgbaRows& rows, models::RationalTime timestamp);
  // A picture that is already the encoder's own input: limited-range samples of the
  // encoder's matrix, laid as their turn says into a picture of the output size, stride >=
  // width. Taken as they are, unconverted; not kept after the call.
  virtual EncodeResult write_video_nv12(const Nv12Rows& rows, models::RationalTime timestamp) = 0;
  // The same for rows whose memory `owner` keeps, unwritten, while it lives: the encoder may
  // hold `owner` and read unturned rows after the call instead of copying them. The default
  // copies as write_video_nv12 does.
  virtual EncodeResult write_video_nv12_held(const Nv12Rows& rows, std::shared_ptr<const void> owner,
                                             models::RationalTime timestamp) {
    (void)owner;
    return write_video_nv12(rows, timestamp);
  }
  // A picture that is `base` (as write_video_nv12 takes it) except inside `rects`, whose
  // pixels are converted from `rows` (as write_video_rows takes them). Each rectangle lies
  // inside the picture with an even origin and size, so that no chroma sample mixes the two.
  // Not kept after the call.
  virtual EncodeResult write_video_overlaid(const Nv12Rows& base, const core::RgbaRows& rows,
                                            std::span<const PictureRect> rects, models::RationalTime timestamp) = 0;
  // The same for a base whose memory `owner` keeps, and nobody else reads or writes, while it
  // lives: the rectangles are converted into the base itself, which the encoder then holds as
  // write_video_nv12_held does instead of copying it. The default copies the base as
  // write_video_overlaid does.
  virtual EncodeResult write_video_overlaid_held(const WritableNv12Rows& base, const core::RgbaRows& rows,
                                                 std::span<const PictureRect> rects, std::shared_ptr<const void> owner,
                                                 models::RationalTime timestamp) {
    (void)owner;
    return write_video_overlaid(read_only(base), rows, rects, timestamp);
  }
  // Interleaved samples, a whole number of sample frames; `timestamp` is the first sample's
  // time. An empty block writes nothing.
  virtual EncodeResult write_audio(std::span<const float> samples, models::RationalTime timestamp) = 0;
  // Writes the rest of the file (what the encoders hold, the container's index) without
  // putting it in place yet, so that a caller can still stop before the target is replaced;
  // a second call does nothing. The default leaves all to finish.
  virtual EncodeResult finalize() { return {}; }
  // Finalises the file (when finalize was not called) and puts it in place; a second call
  // does nothing.
  virtual EncodeResult finish() = 0;
};

// Opens the encoder on a temporary file (models::ReplacementFile, the rules saves follow too),
// which finish puts in place of whatever is at `path`; until then the file at `path` is
// untouched, and an encoder destroyed unfinished removes its temporary file. An extension
// outside the supported list, and a target the rules refuse (a folder, a file we may not
// write, a loop of links, a name too long for its folder, a missing folder), are refused
// before anything is written, with "{path}: " before the reason.
std::expected<std::unique_ptr<VideoEncoder>, EncodeError> create_encoder(const std::string& path,
                                                                         const EncoderSettings& settings);

}  // namespace pelorin::encoder
