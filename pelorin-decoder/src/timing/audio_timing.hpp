#pragma once
// Where decoded sound lies in time. Sample 0 of a file's audio is its first sample as the
// decoder delivers it, once the encoder's priming that the container or the codec announces
// has been dropped: an audio-only file starts there. A file with pictures keeps the clock the
// pictures use, so the two stay in step.
//
// Containers that stamp in whole milliseconds (Matroska, WebM) place a frame up to half a
// millisecond off its true sample. For codecs whose frames all have one length, a frame is put
// back on the grid of frame boundaries that the first decoded frame sets, when the grid lies
// within the stamp's rounding; exact stamps are taken as they are. Codecs whose frames vary in
// length, and PCM, whose frames have whatever length the muxer gave its packets, are placed
// after a seek by the stamps of the frames decoded ahead (StampedRun below).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include "containers/media_container.hpp"

namespace pelorin::decoder {

// A time in 100 ns ticks as a sample index at `rate`, rounded to the nearest (halves away
// from zero), saturated.
std::int64_t samples_at_100ns(std::int64_t ticks, std::uint32_t rate) noexcept;
// The start of sample `index` at `rate` in 100 ns ticks, rounded as samples_at_100ns; 0 at
// rate 0.
std::int64_t ticks_of_samples(std::int64_t index, std::uint32_t rate) noexcept;

// What the first decoded frame of a stream tells about the frames that follow it.
struct FrameGrid {
  std::uint32_t rate = 0;        // samples a second of the frames the grid counts in
  std::int64_t first_end = 0;    // samples from the origin to the end of the first frame
  std::int64_t frame_length = 0; // samples of a whole frame; 0 until a second frame is seen
  std::int64_t tolerance = 0;    // how far a stamp may lie off its sample; 0 when stamps are exact
  bool one_length = false;       // the codec's frames all have one length
};

// The grid of a stream whose first decoded frame starts at sample `first` (counted from the
// origin at `rate`) and holds `samples` samples.
FrameGrid frame_grid(const AVStream& stream, std::uint32_t rate, std::int64_t first, int samples) noexcept;

// The sample, counted from the origin, at which a frame of `samples` samples stamped at
// sample `stamped` starts. A frame cut short at the end of the stream still starts on the
// grid of whole frames.
std::int64_t place_frame(const FrameGrid& grid, std::int64_t stamped, int samples) noexcept;

// Frames of lengths the codec does not fix (Vorbis: short and long blocks; FLAC: the block size
// each stream states) in a container that stamps in ticks longer than a sample are put on no
// grid. A run of frames decoded one after another starts at one sample of the container's
// clock; each frame's stamp, rounded to the nearest tick as FFmpeg's muxers round (halves away
// from zero), bounds where the frame starts, and the lengths decoded before it carry that bound
// back to the run's first frame. A few frames leave a handful of candidates, and the codec's
// frame lengths, all multiples of a granule, leave one distance between two runs.
//
// PCM frames have no length the codec fixes, but muxers write packets of one length: the
// length of the stream's first frame is taken as the granule, and a frame that follows one
// whose length is no multiple of it breaks the run (a last frame cut short is followed by
// none). The stream's first run goes on until it is full, so that its frames show that they
// keep to the granule, and a run after a seek is placed only once its first frame is seen to.
struct StampedRun {
  AVRational time_base{0, 1};
  std::uint32_t rate = 0;       // samples a second the run counts in
  std::int64_t granule = 0;     // every frame length is a multiple of this; 0: runs are not used
  bool granule_seen = false;    // the granule is the stream's first frame length, not the codec's
  std::int64_t lowest = 0;      // bounds of the run's first sample on the container's clock
  std::int64_t highest = 0;
  std::int64_t decoded = 0;     // samples of the run's frames so far
  int frames = 0;               // frames that bounded the run
  bool broken = false;          // a frame without a stamp, of another rate, or off every bound
};

// An empty run of `stream` at `rate`, whose first decoded frame held `first_samples` samples;
// its granule is 0 when the codec's frames all have one length, are of unknown lengths, or
// the stamps are exact.
StampedRun stamped_run(const AVStream& stream, std::uint32_t rate, int first_samples) noexcept;

// An empty run counted as `run` is, to be set against it.
StampedRun empty_run_like(const StampedRun& run) noexcept;

// Adds the next decoded frame, stamped `pts` in the run's time base, of `samples` samples at
// `rate`, to the run.
void add_to_run(StampedRun& run, std::int64_t pts, int samples, int rate) noexcept;

// A run has taken all the frames it may: 32, by when its bounds are as narrow as the stamps
// make them, or a second of sound, which bounds the frames held back while it is decoded.
bool run_full(const StampedRun& run) noexcept;

// The run's bounds are narrow enough that one distance is left to any run whose bounds are as
// narrow: at most half a granule wide, or one sample. A run whose granule was seen is never
// settled before it is full.
bool run_settled(const StampedRun& run) noexcept;

// Samples from the first frame of `from` to the first frame of `to`, when their bounds and the
// granule leave exactly one distance.
std::optional<std::int64_t> run_distance(const StampedRun& from, const StampedRun& to) noexcept;

// The time, in 100 ns ticks of the container's clock, that the audio calls 0, given the time
// of its first decoded frame.
std::int64_t audio_origin_100ns(const AVFormatContext& format, std::optional<std::int64_t> first_frame_100ns) noexcept;

// How long before a seek's position decoding starts, so that the sound at the position is what
// decoding from the start gives: frames overlap their predecessors (MDCT codecs), draw on
// earlier ones (the MP3 bit reservoir), or need the pre-roll the stream states (Opus).
std::int64_t seek_lead_100ns(const AVStream& stream) noexcept;

// Containers whose own seek only lands near the asked time: the MP3 reader places a seek by the
// average bit rate, so in a variable-rate file the stamps after it are off by up to frames.
bool seeks_by_reading(const AVFormatContext& format) noexcept;

// Moves a container that seeks by reading back to its start and reads on to the packet of
// `stream` whose sound reaches stream time `ts`, which it leaves
// in `held` for the decoder (empty when the stream ends first), so that every packet keeps the
// stamp that reading from the start gives it. The library's result code.
int seek_by_reading(AVFormatContext& format, int stream, std::int64_t ts, AVPacket& held);

// A file without pictures that states no length, or one it cannot hold, is read through: the
// end of stream `index`'s last packet, from the container's start, becomes the container's
// duration, and the container goes back to the stream's first packet. False when that cannot be
// learnt, or when the file holds more than `max_packets` packets; then `no_packets`, when given,
// tells whether the file was read to its end without one packet of the stream.
bool find_unstated_duration(AVFormatContext& format, int index, std::int64_t max_packets = kMaxPacketsToEnd,
                            bool* no_packets = nullptr);

// The failure of an audio stream of which the decoder makes no sound, with the decoder's reason
// when one is given.
core::DecodeError no_sound_decodes(const std::string& reason = {});

// The length of the sound a file is heard through (open_sound_stream) from its sample 0 to the
// end of its last decoded sample, in 100 ns ticks: the container's stated end, or where the
// last frames end once decoded when that is earlier (the encoder's padding is not sound). Reads
// the first frame and the last second of the stream; leaves the container at an unknown
// position. A file without pictures that states no end, one of no time or less, or one it
// cannot hold, is first read through to find it. None when the end stays unknown or the file
// has no sound; an error when the
// stream holds no packet or its decoder makes no sound of the first packets it reads.
std::expected<std::optional<std::int64_t>, core::DecodeError> measure_audio_duration(AVFormatContext& format);

}  // namespace pelorin::decoder
