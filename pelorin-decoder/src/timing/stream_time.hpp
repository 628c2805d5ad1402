#pragma once
// Stream time: a stream's stamps in 100 ns ticks from a time origin and back, and how far a
// stream's packets reach. The container's readers and the search for joins both count by these.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include "pelorin/av/wide_math.hpp"

namespace pelorin::decoder {

// Packets read through to find where a file ends: hours of any codec's frames.
inline constexpr std::int64_t kMaxPacketsToEnd = std::int64_t{1} << 24;

// How far the packets of one stream reach, in the stream's own ticks: the first packet's time
// and the latest end (time plus duration) of any. A packet that carries no time of its own to be
// shown, only the decode time the demuxer counted on to it (the last pictures of a program
// stream may carry none), is shown as far after that as the stamped packets are.
struct PacketReach {
  std::optional<std::int64_t> first;
  std::optional<av::i128> end;
  std::int64_t delay = 0;  // the most a stamped packet is shown after it is decoded
};

// Adds `packet`, of the stream `reach` is of, to it.
void extend_reach(PacketReach& reach, const AVPacket& packet) noexcept;

// Reads the packets of every stream from the container's position on and hands each to `take`,
// until the file ends, `take` says false, or `max_packets` packets were read. Every packet counts
// against `max_packets`, those of streams left out included (the demuxer would read past them
// uncounted); their settings come back after.
enum class PacketsRead { Ended, Bounded, Stopped, NoMemory };
PacketsRead read_every_packet(AVFormatContext& format, std::int64_t max_packets,
                              const std::function<bool(AVPacket&)>& take);

// Reads the packets of every stream from the container's position to its end, one entry a
// stream. Every packet counts against `max_packets`, those of streams left out included (the
// demuxer would read past them uncounted); their settings come back after. None when the bound
// comes first. Leaves the container at its end.
std::optional<std::vector<PacketReach>> read_packets_to_end(AVFormatContext& format, std::int64_t max_packets);

// A stream time stamp in 100 ns ticks from `origin`, rounded to the nearest (halves away from
// zero), saturated.
std::int64_t stream_time_100ns(std::int64_t ts, AVRational time_base, std::int64_t origin) noexcept;
// The stream time stamp at or before `position` 100 ns ticks from `origin`, saturated.
std::int64_t stream_ticks_at(std::int64_t position, AVRational time_base, std::int64_t origin) noexcept;

}  // namespace pelorin::decoder
