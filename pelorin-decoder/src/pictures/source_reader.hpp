#pragma once
// The source reader: a small layer over libavformat/libavcodec/libswscale that opens a local
// file, selects its first video stream and hands out decoded pictures as NV12 samples with
// times in 100 ns ticks. Only the file protocol and ordinary container formats are used;
// a path is never read as a URL or a playlist.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pelorin/core/decode_error.hpp"
#include "pelorin/core/frame.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

// A file that could not be opened as a media source: the failures of the byte-stream and of
// the by-name attempt, in that order.
core::DecodeError source_open_error(int byte_stream_code, int url_code);

// A file that no container reader here accepts.
core::DecodeError unrecognized_container();

// The description of the stream's current output.
struct MediaType {
  std::uint32_t coded_width = 0;   // the NV12 buffer: always even
  std::uint32_t coded_height = 0;
  std::optional<DisplayAperture> aperture;
  std::optional<models::Rational> frame_rate;
  std::optional<std::int32_t> rotation_degrees;  // clockwise
  // Width : height of one sample, the container's when it states one, else the stream's.
  std::optional<models::Rational> sample_aspect;
  core::ColorSpace color;
  bool p010 = false;
  bool rgba = false;  // coded as RGB samples or palette indices: read as RGBA, not NV12

  friend bool operator==(const MediaType&, const MediaType&) = default;
};

// One decoded picture, kept in the decoder's own buffer until write_sample converts it.
struct Sample {
  std::int64_t time = 0;  // 100 ns ticks
};

// The two pictures the reader keeps: the one read last, and the one read before it.
enum class RecentPicture : std::uint8_t { Latest, Previous };

struct ReadOutcome {
  bool stream_error = false;        // the stream cannot be read on
  bool end_of_stream = false;
  bool media_type_changed = false;  // current_media_type() describes this sample onwards
  std::optional<Sample> sample;
};

class SourceReader {
 public:
  ~SourceReader();
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // Opens the container; no stream is selected yet. A container holding neither sound nor
  // pictures is refused with an open error naming the file.
  static std::expected<std::unique_ptr<SourceReader>, core::DecodeError> open(const std::string& path);

  // Selects the first video stream (cover pictures are not video). Failure: the library code.
  std::expected<void, int> select_first_video_stream();
  // Opens a decoder for the selected stream that delivers NV12.
  std::expected<void, core::DecodeError> negotiate_nv12();

  // Whether the file holds sound that can be heard: an audio stream whose decoder opens
  // (open_sound_stream). Opens that decoder; reads nothing. The error: the file holds audio
  // streams and none opens, for this reason.
  std::expected<bool, std::string> sound() const;
  bool has_audio_stream() const { return sound().value_or(false); }
  // The length of the sound the file is heard through as it is decoded, in 100 ns ticks, when
  // the container states a duration. Reads the stream: call it before selecting a stream.
  std::expected<std::optional<std::int64_t>, core::DecodeError> audio_duration_100ns();
  // The length of a file with pictures as its streams hold it (held_duration_100ns), in 100 ns
  // ticks. May read to the end of the file, and then sets `moved`: the next read must follow a
  // seek.
  std::optional<std::int64_t> held_duration_100ns(bool& moved);
  // The container's duration in 100 ns ticks, when it states a positive one.
  std::optional<std::int64_t> duration_100ns() const noexcept;
  const MediaType& current_media_type() const noexcept { return media_type_; }
  // One read: feeds at most one packet to the decoder and, when a picture is ready, keeps it
  // as the latest, the latest before it becoming the previous one (the one before that is let
  // go). A failed library call is returned as its code.
  std::expected<ReadOutcome, int> read_sample();
  // The description of a kept picture; valid while it is kept.
  const MediaType& kept_type(RecentPicture which) const noexcept;
  // Converts a kept picture into NV12 planes laid out for its type (stride `pitch`, which must
  // be its coded width). InvalidData when no such picture is kept, it is an RGBA one or the
  // planes are too small.
  std::expected<void, int> write_sample(RecentPicture which, std::span<std::uint8_t> luma,
                                        std::span<std::uint8_t> chroma, std::uint64_t pitch);
  // Converts a kept RGBA picture (type.rgba) into `rgba`: its coded height in rows of `stride`
  // bytes, at least 4 x its coded width. InvalidData as for write_sample.
  std::expected<void, int> write_rgba(RecentPicture which, std::span<std::uint8_t> rgba, std::uint64_t stride);
  // Moves to the key frame at or before `position` (100 ns ticks) and lets the kept pictures
  // go; the next reads start there, or at the key frame before it when the container stamps
  // only the decode order, or at the file's start where the demuxer refuses to seek.
  std::expected<void, int> set_current_position(std::int64_t position);

 private:
  struct Impl;
  explicit SourceReader(std::unique_ptr<Impl> impl);
  // Moves to the key frame at or before `ts` (stream ticks, closed up where the file's clock
  // jumps), or to the file's start where the demuxer refuses; the time of the key packet the
  // reads start from, when one came.
  std::expected<std::optional<std::int64_t>, int> land_before(std::int64_t ts);
  // set_current_position in a stream whose packets carry times, before any palette is given.
  std::expected<void, int> land_for_decoding(std::int64_t position);
  // set_current_position in a stream whose packets carry no times: decoding starts afresh at the
  // last place before `position` where it can (see UntimedPictures), else at the file's start.
  std::expected<void, int> start_afresh_before(std::int64_t position);
  std::unique_ptr<Impl> impl_;
  MediaType media_type_;
};

// open_video_decoder that leaves a file found to hold no picture stream open in
// `without_pictures` (when given) instead of opening it again in software, so that a probe
// reads its sound from the one opening.
std::expected<std::unique_ptr<VideoDecoder>, core::DecodeError> open_video_decoder(
    const std::string& path, OutputMode mode, std::unique_ptr<SourceReader>* without_pictures);

// probe_audio_stream of a file already open, in which no stream has been selected; an error,
// naming `path`, for audio streams none of whose decoders opens, and for a stream of which
// nothing decodes.
std::expected<std::optional<models::RationalTime>, core::DecodeError> probe_audio_stream(SourceReader& reader,
                                                                                        const std::string& path);

}  // namespace pelorin::decoder
