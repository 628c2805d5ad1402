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

// Bounds on what opening a container may read and allocate, set on a context before
// avformat_open_input: a file of a few kilobytes must cost little whatever it claims.
void bound_container_probe(AVFormatContext& context) noexcept;
// The most bytes read to recognise a container.
inline constexpr unsigned kMaxFormatProbeBytes = 1u << 20;

// False when the file open as `fd`, recognised as `format`, claims more in its own tables than
// it can hold (see mp4_claims_fit); such a file is refused before the demuxer sizes anything
// by those claims.
bool container_claims_fit(const AVInputFormat& format, int fd);

// True when the opened container holds an audio or a video stream.
bool has_audio_or_video(const AVFormatContext& format) noexcept;

// Learns about the streams as avformat_find_stream_info does, decoding no picture larger than
// the video decoder accepts. The library's result code.
int find_stream_info(AVFormatContext& format);

// The time, in 100 ns ticks, that both readers call 0. Containers whose clock starts
// anywhere (transport and program streams) start at the earliest start of their audio and
// video streams; all others at their own zero.
std::int64_t time_origin_100ns(const AVFormatContext& format) noexcept;

// A stream time stamp in 100 ns ticks from `origin`, rounded to the nearest (halves away from
// zero), saturated.
std::int64_t stream_time_100ns(std::int64_t ts, AVRational time_base, std::int64_t origin) noexcept;
// The stream time stamp at or before `position` 100 ns ticks from `origin`, saturated.
std::int64_t stream_ticks_at(std::int64_t position, AVRational time_base, std::int64_t origin) noexcept;

}  // namespace pelorin::decoder
