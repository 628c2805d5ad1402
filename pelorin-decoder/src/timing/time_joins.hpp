#pragma once
// Transport and program streams, whose clock may jump, can hold
// recordings joined end to end, each stamped on its own clock: `cat a.ts b.ts`, a camera's
// clips, a broadcast spliced. A packet whose stamp jumps from where its stream's next packet was
// due, by more than kJoinThreshold100ns forwards or kBackThreshold100ns backwards, starts a new
// part, and the join is closed up: the packets after it follow on from those before, so the
// file lasts as it plays. One shift moves every stream at a join, so
// the pictures and the sound after it keep their places against each other.
//
// The joins are found by reading the file's packets through once; readers then move each packet
// by the shift of the join before its byte position, and seek by bytes within a part.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include "timing/key_stamps.hpp"
#include "timing/stream_time.hpp"
#include "pelorin/av/wide_math.hpp"

namespace pelorin::decoder {

// As far as the stamps of one stream may jump forwards, and as far backwards, and still be
// taken as they are: the library's own tools' thresholds for containers of this kind.
inline constexpr std::int64_t kJoinThreshold100ns = 10 * av::kHundredNsPerSecond;
inline constexpr std::int64_t kBackThreshold100ns = av::kHundredNsPerSecond / 10;
// Joins kept for one file (24 bytes each); a file whose clock jumps more often is refused.
inline constexpr std::size_t kMaxJoins = std::size_t{1} << 20;

struct TimeJoin {
  std::int64_t pos = 0;    // the byte from which packets belong to the part after the join
  std::int64_t shift = 0;  // 100 ns ticks taken off those packets' stamps
  std::int64_t at = 0;     // where that part starts once closed up, 100 ns ticks on the container's clock
};

struct TimeJoins {
  std::vector<TimeJoin> joins;  // in the file's order, which is also the order in time
  // Where the sound and pictures end once closed up, in 100 ns ticks on the container's clock.
  std::optional<std::int64_t> end;
  // Where each stream starts once closed up, in its own ticks; none for a stream not followed.
  std::vector<std::optional<std::int64_t>> starts;
  // The key pictures' true decode times, in a program stream.
  KeyStamps key_stamps;
};

// Whether the container's stamps may jump and its joins are closed up: the transport and program
// streams, which the library flags so.
bool stamps_may_jump(const AVFormatContext& format) noexcept;

// The shift of the packets at byte `pos`: that of the last join at or before it; 0 before the
// first join and for a packet whose position is unknown.
std::int64_t shift_at(const TimeJoins& joins, std::int64_t pos) noexcept;
// Where a reader is among the parts: the shift of the last packet whose position it knew, which
// the packets the demuxer gives no position share (the later frames of several in one packet).
struct JoinCursor {
  std::int64_t shift = 0;
};

// Gives the streams of `format`, and the container, the starts they have once closed up, where
// there are joins: a stream that first plays in a later part starts where that part is placed,
// not at its own stamp, from which the library counts.
void start_where_closed_up(AVFormatContext& format, const TimeJoins& joins) noexcept;

// Moves the stamps of `packet`, of a stream in `time_base`, by the shift of its position.
void close_up(const TimeJoins& joins, JoinCursor& cursor, AVPacket& packet, AVRational time_base) noexcept;

// Moves the container, reading stream `stream` alone, to the byte of that stream's last key
// packet at or before `ts` (its ticks, closed up), found by halving
// the bytes of the part that plays at `ts` and the one before: the parts' stamps may repeat one
// another, so the demuxer's own search by stamp may land in any part. The library's code when
// the container cannot move to a byte.
std::expected<void, int> seek_in_parts(AVFormatContext& format, const TimeJoins& joins, int stream, std::int64_t ts);

// Reads the packets of every stream from the container's position to its end (at most
// `max_packets`) and finds the joins. Leaves the container at its end.
enum class JoinsUnknown { TooManyPackets, TooManyJoins, NoMemory };
std::expected<TimeJoins, JoinsUnknown> find_joins(AVFormatContext& format,
                                                  std::int64_t max_packets = kMaxPacketsToEnd);

// The joins of the file open as `fd` in `format`, found once per file (its device, inode, size
// and change time) for the process and kept for the next readers of it; finding them leaves the
// container back at its start. None for a container whose stamps do not jump, or when the file
// holds more packets than are read through; an error said of the file when its clock jumps
// more than kMaxJoins times, or the library's text when it cannot go back.
std::expected<std::shared_ptr<const TimeJoins>, std::string> file_joins(AVFormatContext& format, int fd);

}  // namespace pelorin::decoder
