#pragma once
// Raw H.264 and HEVC streams carry no times: their pictures are counted in the order a decoder
// shows them and placed one frame apart. Decoding can start afresh only at a picture that lets
// the decoder show every later picture as it would reading from the file's start: an IDR
// picture, or in HEVC any random-access picture, after which the decoder drops the leading
// pictures that refer to pictures before it (RASL), so that the first picture shown from there
// comes that many places after it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
}

namespace pelorin::decoder {

// What the first picture slice in a packet of Annex B NAL units makes of it.
enum class PictureKind : std::uint8_t {
  None,            // no picture slice
  Picture,         // a picture decoding cannot start afresh at
  FreshStart,      // decoding can start afresh here
  CleanBreak,      // decoding starts afresh here even reading on from earlier pictures, so its
                   // dropped leading pictures are never shown (an HEVC BLA picture, a splice)
  DroppedAtStart,  // an HEVC leading picture dropped when decoding starts at the picture before it
  KeptLeading,     // an HEVC leading picture decoded when decoding starts at the picture before it
};

PictureKind classify_picture(AVCodecID codec, std::span<const std::uint8_t> packet) noexcept;

// Whether the container stamps none of its packets: the raw H.264 and HEVC readers, whose
// stamps are guesses at a rate they assume.
bool stamps_no_packets(const AVFormatContext& format) noexcept;

// A place where decoding can start afresh.
struct FreshStart {
  std::int64_t byte = 0;   // where its packet starts in the file
  std::int64_t shown = 0;  // the place, in showing order, of the first picture decoded from there
};

struct UntimedPictures {
  std::int64_t shown = 0;           // pictures a decoder shows reading from the start
  std::vector<FreshStart> starts;   // in order; thinned to at most kMaxFreshStarts
};

inline constexpr std::size_t kMaxFreshStarts = std::size_t{1} << 14;

// Counts the pictures of `stream` from the container's position to its end, reading at most
// `max_packets` packets of any stream, and learns where decoding can start afresh. Pictures
// before the first picture a decoder can start at (one that starts afresh, or that the parser
// marks a key picture) are not shown and not counted. None when the bound comes first or the
// stream is no H.264 or HEVC stream. Leaves the container at its end.
std::optional<UntimedPictures> count_untimed_pictures(AVFormatContext& format, int stream, std::int64_t max_packets);

// The start that shows picture `place` soonest: the last one at or before it; none when no start
// lies at or before it.
std::optional<FreshStart> start_before(const UntimedPictures& pictures, std::int64_t place) noexcept;

}  // namespace pelorin::decoder
