/*
 * Describes a file as a still image, a video or sound alone. probe_media tries image sniffing
 * first, then a video decoder. Failing that, it probes audio, either on the reader the video
 * attempt handed back or by opening the path again. length_in_frames turns the duration into whole
 * frames at the chosen rate.
 */
#include "pelorin/decoder/media_probe.hpp"

#include <limits>
#include <utility>

#include "timing/media_length.hpp"
#include "stills/still_formats.hpp"
#include "pelorin/av/wide_math.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "sound/audio_stream.hpp"
#include "pictures/source_reader.hpp"

namespace pelorin::decoder {

using av::i128;
using av::round_div;

namespace {

constexpr models::Rational kMilliseconds{1000, 1};

}  // namespace

std::int64_t length_in_frames(std::optional<models::RationalTime> duration, models::Rational frame_rate) noexcept {
  if (!duration) return 0;
  const models::Rational a = duration->rate;
  if (a.num <= 0 || a.den <= 0 || frame_rate.num <= 0 || frame_rate.den <= 0) return 0;
  // With equal rates the value already counts frames, so no arithmetic is needed. A negative value
  // gives 0.
  if (a.num == frame_rate.num && a.den == frame_rate.den) return duration->value < 0 ? 0 : duration->value;
  // d x b x n stays below 2^125 and a x m below 2^62: no overflow in 128 bits.
  const i128 n = i128{duration->value} * a.den * frame_rate.num;
  const i128 d = i128{a.num} * frame_rate.den;
  // Example: 10,010 at 1000/1 with frame rate 30000/1001 gives n = 300,300,000 and d = 1,001,000,
  // so 300 frames.
  const i128 length = round_div(n, d);
  if (length < 0) return 0;
  if (length > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(length);
}

std::expected<MediaInfo, core::DecodeError> probe_media(const std::string& path) {
  if (sniff_image_file(path)) {
    auto size = probe_still_image(path);
    if (!size) return std::unexpected(std::move(size.error()));
    return MediaInfo{kMilliseconds, 0, size->width, size->height, false, true};
  }

  silence_library_log();
  std::unique_ptr<SourceReader> without_pictures;
  auto video = open_video_decoder(path, OutputMode::Cpu, &without_pictures);
  if (video) {
    const VideoInfo info = (*video)->info();
    MediaInfo media;
    media.has_audio = (*video)->has_audio_stream();
    const auto duration = (*video)->held_duration();
    // The decoder is closed once its info and duration have been copied out.
    video->reset();
    media.frame_rate = models::reduce_rational(info.frame_rate);
    media.width = info.display_width;
    media.height = info.visible_height;
    // For a picture turned by 90 or 270 degrees, width and height are swapped so they describe it
    // as displayed.
    if (info.orientation == core::Orientation::Deg90 || info.orientation == core::Orientation::Deg270) {
      std::swap(media.width, media.height);
    }
    media.length = length_in_frames(duration, media.frame_rate);
    // Pictures that last no time cannot be placed.
    if (media.length <= 0) return std::unexpected(core::decode_error("the length of the video is unknown"));
    return media;
  }

  std::expected<std::optional<models::RationalTime>, core::DecodeError> audio = std::nullopt;
  // When the failed video open handed back a reader, audio is probed on it instead of opening the
  // file again.
  if (without_pictures) {
    audio = probe_audio_stream(*without_pictures, path);
  } else {
    audio = probe_audio_stream(path);
  }
  if (!audio) return std::unexpected(std::move(audio.error()));
  if (*audio) return MediaInfo{kMilliseconds, length_in_frames(**audio, kMilliseconds), 0, 0, true, false};
  // With no audio duration either, the error reported is the one from the video attempt.
  return std::unexpected(std::move(video.error()));
}

}  // namespace pelorin::decoder
