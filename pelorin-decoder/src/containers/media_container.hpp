#pragma once
// What the video and the audio readers share about a media container: how it is opened, which
// containers are read at all, which lengths are believed, and the time origin from which both
// count, so that a file's pictures and its sound keep their places against each other.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "containers/av_owned.hpp"
#include "pelorin/av/wide_math.hpp"
#include "pelorin/core/decode_error.hpp"
#include "pelorin/models/time.hpp"
#include "containers/read_only_file.hpp"
#include "timing/stream_time.hpp"

namespace pelorin::decoder {

struct TimeJoins;

// Where one container's byte stream reads in the file. Each keeps its own place, so that two
// containers may read one descriptor.
struct FileCursor {
  std::shared_ptr<const files::ReadOnlyFile> file;
  std::string path;  // where the file was opened, for messages
  std::int64_t at = 0;
};

// A container open for reading: the demuxer reads the file through a byte stream of ours over
// the one descriptor, so no protocol is involved and nothing is opened by name or URL. Members
// go in reverse order: the demuxer, then its byte stream, then the file.
struct OpenedContainer {
  std::unique_ptr<FileCursor> cursor;  // where the byte stream reads; never moves
  std::unique_ptr<AVIOContext, CallbackIoCloser> io;
  av::InputPtr format;
  // Where the stamps of a container whose clock may jump are closed up (see time_joins.hpp);
  // none when they are taken as they are.
  std::shared_ptr<const TimeJoins> joins;
  // Where a fragmented MP4 written without edit lists shows its first picture on its own clock,
  // in 100 ns ticks (see unedited_start_100ns); 0 for every other file.
  std::int64_t unedited_start = 0;
};

// Opens the regular file at `path` as one of the containers read here (see container_allowed),
// within the bounds of bound_container_probe and container_claims, and learns about its
// streams (find_stream_info) and, when its clock may jump, where its joins lie. A path that is
// not UTF-8 or holds a NUL, a file that cannot be opened, and one whose claims do not fit (named
// with the path) give open errors; data that is no container read here gives
// unrecognized_container.
std::expected<OpenedContainer, core::DecodeError> open_container(const std::string& path);

// Opens the file of `container` again as open_container opened it, in its place, to read from
// the file's start: the one way back there for a demuxer that refuses to seek, whatever the
// container. Its joins stay as they were found. An error, leaving `container` as it was, when
// the file cannot be opened again or no longer holds the same streams.
std::expected<void, core::DecodeError> reopen_container(OpenedContainer& container);

// True when one of the comma-separated demuxer names is a container read here.
bool container_allowed(const char* names) noexcept;
// The containers read here as the library's comma-separated list.
const std::string& container_whitelist();

// Bounds on what opening a container may read and allocate, set on a context before
// avformat_open_input: a file of a few kilobytes must cost little whatever it claims.
void bound_container_probe(AVFormatContext& context) noexcept;
// The most bytes read to recognise a container.
inline constexpr unsigned kMaxFormatProbeBytes = 1u << 20;

// What the file open as `fd`, recognised as `format`, claims in its own tables against what it
// holds (see mp4_claims_fit and chunk_sizes.hpp). A file that claims more is refused before the
// demuxer sizes anything by those claims, with the claim said of the file ("its LIST chunk
// claims ..."); one whose index of key pictures may come where the check did not reach is read
// with that index ignored.
enum class ContainerClaims { Fit, IndexUnchecked };
std::expected<ContainerClaims, std::string> container_claims(const AVInputFormat& format, int fd);

// Has the demuxer read stream `index` alone, passing over the packets of every other stream.
void read_only_stream(AVFormatContext& format, int index) noexcept;

// True when the opened container holds a video stream other than cover art.
bool has_video(const AVFormatContext& format) noexcept;

// The longest a file of `bytes` bytes with no pictures can play, in AV_TIME_BASE units, at the
// densest coding of its audio streams; none when it holds pictures, whose frames may last any
// time, or when a stream's rate is unknown.
std::optional<std::int64_t> longest_sound_us(const AVFormatContext& format, std::int64_t bytes) noexcept;

// The length of a file with pictures as its streams hold it, in 100 ns ticks from the
// container's start. A stated duration is believed when it ends no later than a second after
// the streams do; otherwise, and when it is absent or broken, the streams' end is taken: the one
// their sample tables give when the container has such tables (ISO media; an AVI's or IVF's
// stream lengths are header words) and every sound and picture stream has one, else where their
// last packets end, read from the last picture the demuxer indexed, else from the last few
// megabytes of the file, or from the container's position when it indexed nothing and states no
// duration (at most `max_packets` packets). A container whose joins were found (`joins`) lasts
// to where its streams end once closed up: its stated duration is the library's reckoning from
// the stamps, which counts the time a join skips and no picture without a stamp. None when
// neither is known. May leave the container anywhere.
std::optional<std::int64_t> held_duration_100ns(AVFormatContext& format,
                                                std::int64_t max_packets = kMaxPacketsToEnd,
                                                const TimeJoins* joins = nullptr);

// The rate at which a video stream shows its pictures: its base rate (the lowest at which its
// stamps fall on whole frames) when the average agrees or when most of the pictures the demuxer
// indexed lie one frame of it apart, else its average, else its base rate; none when neither is
// stated. An average counts pictures an edit list hides and the time the last one lasts.
std::optional<models::Rational> shown_picture_rate(AVStream& stream) noexcept;

// True when the opened container holds an audio or a video stream.
bool has_audio_or_video(const AVFormatContext& format) noexcept;

// Learns about the streams as avformat_find_stream_info does, decoding no picture larger than
// the video decoder accepts, and leaves the container's duration unknown when the file cannot
// hold it (see longest_sound_us). The library's result code.
int find_stream_info(AVFormatContext& format);

// The time, in 100 ns ticks, that both readers call 0. Containers whose clock starts
// anywhere (transport and program streams, FLV) start at the earliest start of their audio and
// video streams; all others at their own zero, or at the earliest start when a stream starts
// before it (Matroska's Opus stamped from its pre-skip).
std::int64_t time_origin_100ns(const AVFormatContext& format) noexcept;
// The same for an opened container, which a fragmented MP4 written without edit lists starts
// at its first picture instead (unedited_start_100ns).
std::int64_t time_origin_100ns(const OpenedContainer& container) noexcept;

// Where the first picture of the opened MP4 container lies on its clock, in 100 ns ticks, when
// the file `fd` is fragmented and has no edit list (mp4_fragments_without_edits); 0 otherwise.
// Such a file's tracks are stamped as an edit list would have shifted them, less the shift:
// the pictures from their first decode time, so the first is shown after the delay its
// reordering needs, and each track's first sample moved to 0 with its length stretched to
// cover the move (a muxer that cannot start a track later without an edit does that). The
// first picture lies where its second's decode time less the second's length puts its decode
// time, plus its own reordering delay; a file whose edit lists would have started its sound
// and pictures together has them start together there.
std::int64_t unedited_start_100ns(const AVFormatContext& format, int fd);

}  // namespace pelorin::decoder
