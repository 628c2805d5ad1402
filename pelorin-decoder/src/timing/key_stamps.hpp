#pragma once
// A program stream stamps the first picture that starts in each of its packets; when small
// pictures share packets, most carry no stamp and the demuxer counts their times on from the last
// stamp. After a seek it starts counting at the packet it landed on, whose stamp belongs to the
// first picture starting in it, yet a fresh parser hands out the tail of the picture before as a
// picture of its own and gives it that stamp: every time counted on from there is off until the
// next stamped packet. Reading the file through once learns each key picture's true decode time;
// after a seek the times counted on from a key picture are moved by how far its own strayed.

#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace pelorin::decoder {

// Key pictures remembered for one file (24 bytes each): hours of any program stream. Those past
// it are not put right after a seek.
inline constexpr std::size_t kMaxKeyStamps = std::size_t{1} << 17;

struct KeyStamp {
  std::uint64_t hash = 0;  // of the packet's first bytes
  std::int32_t stream = 0;
  std::int32_t size = 0;
  std::int64_t dts = 0;  // as the demuxer gives it reading from the file's start
};

// Sorted by what identifies a key packet, then by time.
struct KeyStamps {
  std::vector<KeyStamp> keys;
};

// Whether the demuxer counts times on from its landing after a seek: the program streams.
bool counts_times_on(const AVFormatContext& format) noexcept;

// Adds `packet`, read from the file's start, before any join is closed up, when it is a key
// picture of a video stream; nothing past kMaxKeyStamps.
void record_key_stamp(KeyStamps& stamps, const AVFormatContext& format, const AVPacket& packet);
// Orders the keys recorded for lookup.
void finish_key_stamps(KeyStamps& stamps);

// Where a reader is after a seek: until a packet carrying its own stamp comes, the stamps of its
// stream's packets are moved by how far the last key packet's strayed.
struct Restamping {
  bool active = false;
  bool landed = false;  // the first packet after the seek came (its stamp may be stolen)
  std::int64_t lag = 0;  // in the stream's ticks
};

// Starts over after a seek.
void restart_restamping(Restamping& state) noexcept;

// Moves `packet`, of the reader's stream `stream`, as its place after the last seek asks.
void restamp(const KeyStamps& stamps, Restamping& state, int stream, AVPacket& packet) noexcept;

}  // namespace pelorin::decoder
