#pragma once
// What the video and the audio readers share about a media container: which containers are
// read at all, and the time origin from which both count, so that a file's pictures and its
// sound keep their places against each other.

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace pelorin::decoder {

// True when one of the comma-separated demuxer names is a container read here.
bool container_allowed(const char* names) noexcept;
// The containers read here as the library's comma-separated list.
const std::string& container_whitelist();

// Learns about the streams as avformat_find_stream_info does, decoding no picture larger than
// the video decoder accepts. The library's result code.
int find_stream_info(AVFormatContext& format);

// The time, in 100 ns ticks, that both readers call 0. Containers whose clock starts
// anywhere (transport and program streams) start at the earliest start of their audio and
// video streams; all others at their own zero.
std::int64_t time_origin_100ns(const AVFormatContext& format) noexcept;

// A stream time stamp in 100 ns ticks from `origin`, rounded to the nearest, saturated.
std::int64_t stream_time_100ns(std::int64_t ts, AVRational time_base, std::int64_t origin) noexcept;
// The stream time stamp of `position` 100 ns ticks from `origin`, truncated, saturated.
std::int64_t stream_ticks_at(std::int64_t position, AVRational time_base, std::int64_t origin) noexcept;

}  // namespace pelorin::decoder
