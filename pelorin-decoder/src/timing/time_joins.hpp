#pragma once
// Transport and program streams, whose clock may jump, can hold
// recordings joined end to end, each stamped on its own clock: `cat a.ts b.ts`, a camera's
// clips, a broadcast spliced. A jump in the stamps of more than kJoinThreshold100ns between one
// packet of a stream and the next is a join, and is closed up: the packets after it follow on
// from those before, so the file lasts as it plays. One shift moves every stream at a join, so
// the pictures and the sound after it keep their places against each other.
//
// The joins are found by reading the file's packets through once; readers then move each packet
// by the shift of the join before its byte position, and map a time back to the stamps the
// demuxer seeks by through the join before that time.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include "containers/media_container.hpp"
#include "pelorin/av/wide_math.hpp"

namespace pelorin::decoder {

// As far as the stamps of one stream may jump and still be taken as they are: the library's own
// tools' threshold for containers of this kind.
inline constexpr std::int64_t kJoinThreshold100ns = 10 * av::kHundredNsPerSecond;
// Joins kept for one file; later jumps are left as they are.
inline constexpr std::size_t kMaxJoins = 4096;

struct TimeJoin {
  std::int64_t pos = 0;    // the byte from which packets belong to the part after the join
  std::int64_t shift = 0;  // 100 ns ticks taken off those packets' stamps
  std::int64_t at = 0;     // where that part starts once closed up, 100 ns ticks on the container's clock
};

struct TimeJoins {
  std::vector<TimeJoin> joins;  // in the file's order, which is also the order in time
  // Where the sound and pictures end once closed up, in 100 ns ticks on the container's clock.
  std::optional<std::int64_t> end;
};

// Whether the container's stamps may jump and its joins are closed up: the transport and program
// streams, which the library flags so.
bool stamps_may_jump(const AVFormatContext& format) noexcept;

// The shift of the packets at byte `pos`: that of the last join at or before it; 0 before the
// first join and for a packet whose position is unknown.
std::int64_t shift_at(const TimeJoins& joins, std::int64_t pos) noexcept;
// The shift of the part that plays at `time` (100 ns ticks on the container's clock, closed up).
std::int64_t shift_for_time(const TimeJoins& joins, std::int64_t time) noexcept;
// The stamp, in a stream's `time_base`, that the demuxer gives a packet closed up to `ticks`: the
// one its seeks go by.
std::int64_t demuxer_stamp(const TimeJoins& joins, std::int64_t ticks, AVRational time_base) noexcept;
// Where a reader is among the parts: the shift of the last packet whose position it knew, which
// the packets the demuxer gives no position share (the later frames of several in one packet).
struct JoinCursor {
  std::int64_t shift = 0;
};

// Moves the stamps of `packet`, of a stream in `time_base`, by the shift of its position.
void close_up(const TimeJoins& joins, JoinCursor& cursor, AVPacket& packet, AVRational time_base) noexcept;

// Reads the packets of every stream from the container's position to its end (at most
// `max_packets`) and finds the joins. None when the bound comes first. Leaves the container at
// its end.
std::optional<TimeJoins> find_joins(AVFormatContext& format, std::int64_t max_packets = kMaxPacketsToEnd);

// The joins of the file open as `fd` in `format`, found once per file (its device, inode, size
// and change time) for the process and kept for the next readers of it; finding them leaves the
// container back at its start, and a failure to go back is the library's code. None for a
// container whose stamps do not jump, or when the file holds more packets than are read through.
std::expected<std::shared_ptr<const TimeJoins>, int> file_joins(AVFormatContext& format, int fd);

}  // namespace pelorin::decoder
