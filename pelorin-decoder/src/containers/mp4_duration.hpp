#pragma once
// The length of an ISO base media (MP4/MOV) file read from its boxes alone: the longer of the
// movie header's duration and the end of the last fragment of any track. Used when the
// demuxer reports no duration, as for fragmented files that state their length only through
// their movie fragments. Anything unreadable gives no duration; nothing is logged.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>

#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

// The most bytes of one moov or moof box read into memory.
inline constexpr std::uint64_t kMaxMp4MetadataBox = std::uint64_t{64} << 20;

// What one walk over a file has learnt so far.
struct Mp4DurationWalk {
  std::uint32_t movie_timescale = 0;                       // mvhd; 0 when there is none
  std::uint64_t movie_duration = 0;                        // mvhd; 0 when unknown
  std::map<std::uint32_t, std::uint32_t> track_timescales;  // track id -> mdhd timescale
  std::map<std::uint32_t, std::uint32_t> trex_defaults;     // track id -> default sample duration
  std::map<std::uint32_t, std::uint64_t> running_time;      // track id -> decode time reached
  std::map<std::uint32_t, std::uint64_t> track_end;         // track id -> largest running time
};

// Reads one moov payload (mvhd, trak/tkhd, trak/mdia/mdhd, mvex/trex); false when malformed.
bool read_moov_durations(Mp4DurationWalk& walk, std::span<const std::uint8_t> payload);
// Reads one moof payload (traf/tfhd, tfdt, trun); false when malformed or on overflow.
bool sum_fragment_durations(Mp4DurationWalk& walk, std::span<const std::uint8_t> payload);

// The longer of movie duration and track ends, in 100 ns ticks; none when a value reaches
// 2^63 or nothing positive is known.
std::optional<std::int64_t> mp4_duration_ticks(const Mp4DurationWalk& walk);

// The file's duration at rate 10000000/1, or none.
std::optional<models::RationalTime> read_mp4_duration(const std::filesystem::path& path);

// False when a sample table or fragment run of the open MP4 file `fd` claims more entries than
// the file has bytes. The demuxer sizes its index by such claims before reading the entries,
// so a file of a few kilobytes could make it allocate gigabytes. True when the claims fit or
// the boxes cannot be read (the demuxer then judges the file). Reads at offsets without moving
// the descriptor's position.
bool mp4_claims_fit(int fd);

}  // namespace pelorin::decoder
