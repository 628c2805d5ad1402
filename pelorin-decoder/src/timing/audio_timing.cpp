#include "timing/audio_timing.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "containers/media_container.hpp"
#include "pelorin/av/owned.hpp"
#include "pelorin/av/wide_math.hpp"
#include "pelorin/models/time.hpp"
#include "sound/sound_stream.hpp"

namespace pelorin::decoder {

using av::i128;
using av::floor_div;

namespace {

constexpr i128 kTicksPerSecond = av::kHundredNsPerSecond;
// Packets read to find the first frame, and to decode the last second of a stream: a file
// whose stated end lies far before its real one costs no more than this.
constexpr int kMaxPacketsRead = 4096;

// Codecs whose every frame but a stream's last holds the same number of samples.
bool frames_of_one_length(AVCodecID id) noexcept {
  constexpr std::array kCodecs = {AV_CODEC_ID_OPUS, AV_CODEC_ID_AAC, AV_CODEC_ID_MP3, AV_CODEC_ID_MP2,
                                  AV_CODEC_ID_MP1,  AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3};
  return std::find(kCodecs.begin(), kCodecs.end(), id) != kCodecs.end();
}

// A Vorbis frame joins halves of two blocks, each the stream's short or long block, powers of
// two with the long at least the short, so its length is a multiple of a quarter of the short
// block. The identification header states the two sizes as powers of two in the low and high
// half of its byte 28; without it, 64 samples, the shortest block a stream may have, give the
// granule.
std::int64_t vorbis_granule(const AVCodecParameters& par) noexcept {
  constexpr std::array<std::uint8_t, 7> kHeader = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  constexpr std::ptrdiff_t kSizesAt = 28;
  if (par.extradata != nullptr && par.extradata_size > 0) {
    const std::span<const std::uint8_t> bytes(par.extradata, static_cast<std::size_t>(par.extradata_size));
    const auto at = std::search(bytes.begin(), bytes.end(), kHeader.begin(), kHeader.end());
    if (bytes.end() - at > kSizesAt) {
      const int short_power = at[kSizesAt] & 0x0F;
      const int long_power = at[kSizesAt] >> 4;
      if (short_power >= 6 && short_power <= long_power && long_power <= 13) return (std::int64_t{1} << short_power) / 4;
    }
  }
  return 16;
}

// A FLAC stream whose stream information gives one size for its smallest and largest block
// (all but the last frame) has frames of that length; in other FLAC streams they vary freely.
std::int64_t flac_granule(const AVCodecParameters& par) noexcept {
  constexpr std::size_t kInfoSize = 34;
  constexpr std::size_t kFileHeaderSize = 8;  // "fLaC" and the header of the stream information block
  if (par.extradata == nullptr || par.extradata_size <= 0) return 1;
  const std::span<const std::uint8_t> bytes(par.extradata, static_cast<std::size_t>(par.extradata_size));
  std::size_t at = 0;
  if (bytes.size() >= 4 && std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == "fLaC") at = kFileHeaderSize;
  if (bytes.size() < at + kInfoSize) return 1;
  const int least = bytes[at] << 8 | bytes[at + 1];
  const int most = bytes[at + 2] << 8 | bytes[at + 3];
  return least == most && least >= 16 ? least : 1;
}

// Every frame length of a codec whose frames vary in length is a multiple of this; 0 for
// codecs that are not placed by runs of stamps.
std::int64_t frame_granule(const AVCodecParameters& par) noexcept {
  if (par.codec_id == AV_CODEC_ID_VORBIS) return vorbis_granule(par);
  if (par.codec_id == AV_CODEC_ID_FLAC) return flac_granule(par);
  return 0;
}

// PCM of any sample format: a frame holds whatever its packet held.
bool frames_of_packet_length(AVCodecID id) noexcept { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

// Ceiling division for a positive divisor.
i128 ceil_div(i128 a, i128 b) noexcept { return -floor_div(-a, b); }

// The decoding of one stream for measuring: frames come out one at a time.
class FrameSource {
 public:
  FrameSource(AVFormatContext& format, int stream, AVCodecContext& codec) : format_(format), stream_(stream), codec_(codec) {}

  // The next decoded frame, none at the end, on a failure or when the packet budget is spent.
  AVFrame* next() {
    av_frame_unref(frame_.get());
    while (frame_ && packet_) {
      const int got = avcodec_receive_frame(&codec_, frame_.get());
      if (got == 0) return frame_.get();
      if (got != AVERROR(EAGAIN) && got != AVERROR_INVALIDDATA) return nullptr;
      if (sent_end_ || packets_ >= kMaxPacketsRead) return nullptr;
      ++packets_;
      const int read = av_read_frame(&format_, packet_.get());
      if (read < 0) {
        sent_end_ = true;
        avcodec_send_packet(&codec_, nullptr);
        continue;
      }
      if (packet_->stream_index == stream_) avcodec_send_packet(&codec_, packet_.get());
      av_packet_unref(packet_.get());
    }
    return nullptr;
  }
  // Starts again after a seek, with the packet the seek left to decode first.
  void restart(AVPacket* first) {
    avcodec_flush_buffers(&codec_);
    packets_ = 0;
    sent_end_ = false;
    if (first != nullptr && first->data != nullptr) avcodec_send_packet(&codec_, first);
  }
  // The stream ended within the budget.
  bool reached_end() const noexcept { return sent_end_; }

 private:
  AVFormatContext& format_;
  int stream_;
  AVCodecContext& codec_;
  av::FramePtr frame_{av_frame_alloc()};
  av::PacketPtr packet_{av_packet_alloc()};
  int packets_ = 0;
  bool sent_end_ = false;
};

std::optional<std::int64_t> frame_time_100ns(const AVFrame& frame, AVRational time_base) {
  const std::int64_t pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
  if (pts == AV_NOPTS_VALUE) return std::nullopt;
  return stream_time_100ns(pts, time_base, 0);
}

}  // namespace

std::int64_t samples_at_100ns(std::int64_t ticks, std::uint32_t rate) noexcept {
  return models::saturate_i64(av::ticks_from_100ns(ticks, 1, rate, av::Rounding::Nearest));
}

std::int64_t ticks_of_samples(std::int64_t index, std::uint32_t rate) noexcept {
  if (rate == 0) return 0;
  return models::saturate_i64(av::ticks_to_100ns(index, 1, rate, av::Rounding::Nearest));
}

FrameGrid frame_grid(const AVStream& stream, std::uint32_t rate, std::int64_t first, int samples) noexcept {
  FrameGrid grid;
  grid.rate = rate;
  grid.first_end = models::saturate_i64(i128{first} + std::max(samples, 0));
  grid.one_length = frames_of_one_length(stream.codecpar->codec_id);
  const AVRational tb = stream.time_base;
  // Half a tick of the time base, in samples, when a tick is longer than a sample.
  if (tb.num > 0 && tb.den > 0 && i128{tb.num} * rate > tb.den) {
    grid.tolerance = models::saturate_i64((i128{tb.num} * rate + 2 * i128{tb.den} - 1) / (2 * i128{tb.den}));
  }
  return grid;
}

std::int64_t place_frame(const FrameGrid& grid, std::int64_t stamped, int samples) noexcept {
  const std::int64_t length = grid.frame_length > 0 ? grid.frame_length : samples;
  if (!grid.one_length || grid.tolerance == 0 || length <= 0) return stamped;
  const i128 offset = i128{stamped} - grid.first_end;
  const i128 k = floor_div(2 * offset + length, 2 * i128{length});
  const i128 on_grid = i128{grid.first_end} + k * length;
  const i128 off = on_grid - stamped;
  return off <= grid.tolerance && off >= -grid.tolerance ? models::saturate_i64(on_grid) : stamped;
}

StampedRun stamped_run(const AVStream& stream, std::uint32_t rate, int first_samples) noexcept {
  StampedRun run;
  run.time_base = stream.time_base;
  run.rate = rate;
  const AVRational tb = stream.time_base;
  if (rate == 0 || tb.num <= 0 || tb.den <= 0 || i128{tb.num} * rate <= tb.den) return run;
  if (frames_of_packet_length(stream.codecpar->codec_id)) {
    run.granule = std::max(first_samples, 0);
    run.granule_seen = true;
  } else {
    run.granule = frame_granule(*stream.codecpar);
  }
  return run;
}

StampedRun empty_run_like(const StampedRun& run) noexcept {
  StampedRun empty;
  empty.time_base = run.time_base;
  empty.rate = run.rate;
  empty.granule = run.granule;
  empty.granule_seen = run.granule_seen;
  return empty;
}

void add_to_run(StampedRun& run, std::int64_t pts, int samples, int rate) noexcept {
  if (run.granule <= 0 || run.broken) return;
  if (pts == AV_NOPTS_VALUE || samples <= 0 || rate <= 0 || static_cast<std::uint32_t>(rate) != run.rate ||
      run.decoded % run.granule != 0) {
    run.broken = true;
    return;
  }
  // Stamp s covers the samples from (s - 1/2) to (s + 1/2) ticks; a half-way sample went away
  // from zero. In units of 1 / (2 den) samples.
  const i128 scale = i128{run.time_base.num} * run.rate;
  const i128 den2 = 2 * i128{run.time_base.den};
  const i128 below = (2 * i128{pts} - 1) * scale;
  const i128 above = (2 * i128{pts} + 1) * scale;
  const i128 lowest = pts > 0 ? ceil_div(below, den2) : floor_div(below, den2) + 1;
  const i128 highest = pts < 0 ? floor_div(above, den2) : ceil_div(above, den2) - 1;
  const i128 first_lowest = lowest - run.decoded;
  const i128 first_highest = highest - run.decoded;
  if (run.frames == 0) {
    run.lowest = models::saturate_i64(first_lowest);
    run.highest = models::saturate_i64(first_highest);
  } else {
    run.lowest = models::saturate_i64(std::max<i128>(run.lowest, first_lowest));
    run.highest = models::saturate_i64(std::min<i128>(run.highest, first_highest));
  }
  if (run.lowest > run.highest) run.broken = true;
  run.decoded = models::saturate_i64(i128{run.decoded} + samples);
  ++run.frames;
}

bool run_full(const StampedRun& run) noexcept {
  constexpr int kRunFrames = 32;
  return run.frames >= kRunFrames || run.decoded >= static_cast<std::int64_t>(run.rate);
}

bool run_settled(const StampedRun& run) noexcept {
  return run.granule > 0 && !run.broken && run.frames > 0 && !run.granule_seen &&
         2 * (i128{run.highest} - run.lowest + 1) <= std::max<i128>(run.granule, 2);
}

std::optional<std::int64_t> run_distance(const StampedRun& from, const StampedRun& to) noexcept {
  if (from.granule <= 0 || from.broken || from.frames == 0 || to.broken || to.frames == 0 || to.granule != from.granule ||
      to.granule_seen != from.granule_seen || (to.granule_seen && to.frames < 2) || to.rate != from.rate ||
      av_cmp_q(to.time_base, from.time_base) != 0)
    return std::nullopt;
  const i128 g = from.granule;
  const i128 least = ceil_div(i128{to.lowest} - from.highest, g) * g;
  const i128 most = floor_div(i128{to.highest} - from.lowest, g) * g;
  if (least != most) return std::nullopt;
  return models::saturate_i64(least);
}

std::int64_t seek_lead_100ns(const AVStream& stream) noexcept {
  const AVCodecParameters& par = *stream.codecpar;
  const i128 preroll = par.seek_preroll > 0 && par.sample_rate > 0
                           ? av::ticks_to_100ns(par.seek_preroll, 1, par.sample_rate, av::Rounding::Down)
                           : 0;
  return models::saturate_i64(kTicksPerSecond / 4 + preroll);
}

bool seeks_by_reading(const AVFormatContext& format) noexcept {
  return format.iformat != nullptr && format.iformat->name != nullptr && std::string_view(format.iformat->name) == "mp3";
}

int seek_by_reading(AVFormatContext& format, int stream, std::int64_t ts, AVPacket& held) {
  av_packet_unref(&held);
  int ret = avformat_seek_file(&format, stream, 0, 0, 0, 0);
  if (ret < 0) return ret;
  const i128 from = ts;
  for (;;) {
    ret = av_read_frame(&format, &held);
    if (ret < 0) {
      av_packet_unref(&held);
      return ret == AVERROR_EOF ? 0 : ret;
    }
    if (held.stream_index == stream &&
        (held.pts == AV_NOPTS_VALUE || i128{held.pts} + std::max<std::int64_t>(held.duration, 0) >= from))
      return 0;
    av_packet_unref(&held);
  }
}

std::int64_t audio_origin_100ns(const AVFormatContext& format, std::optional<std::int64_t> first_frame_100ns) noexcept {
  if (has_video(format) || !first_frame_100ns) return time_origin_100ns(format);
  return *first_frame_100ns;
}

bool find_unstated_duration(AVFormatContext& format, int index, std::int64_t max_packets, bool* no_packets) {
  if (has_video(format) || index < 0 || static_cast<unsigned>(index) >= format.nb_streams) return false;
  const auto reach = read_packets_to_end(format, max_packets);
  if (!reach) return false;
  const PacketReach& stream = (*reach)[static_cast<std::size_t>(index)];
  if (no_packets != nullptr) *no_packets = !stream.first;
  const AVRational tb = format.streams[index]->time_base;
  if (!stream.end || tb.num <= 0 || tb.den <= 0 ||
      avformat_seek_file(&format, index, std::numeric_limits<std::int64_t>::min(), *stream.first, *stream.first, 0) < 0)
    return false;
  const std::int64_t start = format.start_time != AV_NOPTS_VALUE ? format.start_time : 0;
  const i128 duration = *stream.end * tb.num * AV_TIME_BASE / tb.den - start;
  if (duration <= 0 || duration > std::numeric_limits<std::int64_t>::max()) return false;
  format.duration = static_cast<std::int64_t>(duration);
  return true;
}

core::DecodeError no_sound_decodes(const std::string& reason) {
  std::string text = "no sound decodes from the audio stream";
  if (!reason.empty()) text += " (" + reason + ")";
  return core::decode_error(text);
}

std::expected<std::optional<std::int64_t>, core::DecodeError> measure_audio_duration(AVFormatContext& format) {
  auto sound = open_sound_stream(format);
  if (!sound) return std::nullopt;
  const int index = sound->index;
  std::vector<AVDiscard> discard(format.nb_streams);
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    discard[i] = format.streams[i]->discard;
    format.streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  struct Restore {
    AVFormatContext& format;
    std::vector<AVDiscard>& discard;
    ~Restore() {
      for (unsigned i = 0; i < format.nb_streams && i < discard.size(); ++i) format.streams[i]->discard = discard[i];
    }
  } restore{format, discard};
  // A stated length of no time, or of less (a negative Duration), is broken: the file is
  // measured as one that states none.
  if (format.duration != AV_NOPTS_VALUE && format.duration <= 0) format.duration = AV_NOPTS_VALUE;
  bool no_packets = false;
  if (format.duration == AV_NOPTS_VALUE && !find_unstated_duration(format, index, kMaxPacketsToEnd, &no_packets))
    return no_packets ? std::expected<std::optional<std::int64_t>, core::DecodeError>(std::unexpected(no_sound_decodes()))
                      : std::nullopt;
  std::int64_t stated = 0;
  if (format.duration <= 0 || __builtin_mul_overflow(format.duration, std::int64_t{10}, &stated)) return std::nullopt;
  // The container's end on its own clock: its start plus its duration.
  const std::int64_t start = format.start_time != AV_NOPTS_VALUE ? models::saturate_i64(i128{format.start_time} * 10) : 0;
  const std::int64_t stated_end = models::saturate_i64(i128{start} + stated);
  const auto from_origin = [&](std::int64_t end, std::int64_t origin) -> std::optional<std::int64_t> {
    const std::int64_t d = models::saturate_i64(i128{end} - origin);
    if (d <= 0) return stated;
    return d;
  };

  const AVStream& stream = *format.streams[index];
  FrameSource frames(format, index, *sound->codec);
  const AVFrame* first = frames.next();
  // A length is no use for a file of which nothing can be heard.
  if (first == nullptr) return std::unexpected(no_sound_decodes());
  const auto first_time = frame_time_100ns(*first, stream.time_base);
  if (!first_time || first->sample_rate <= 0) return from_origin(stated_end, time_origin_100ns(format));
  const std::int64_t origin = audio_origin_100ns(format, first_time);
  const int first_rate = first->sample_rate;
  const auto rate = static_cast<std::uint32_t>(first_rate);
  FrameGrid grid = frame_grid(stream, rate, samples_at_100ns(models::saturate_i64(i128{*first_time} - origin), rate), first->nb_samples);
  if (const AVFrame* second = frames.next(); second != nullptr && second->sample_rate == first_rate) {
    grid.frame_length = second->nb_samples;
  }

  // Decode the last second as the stated end places it; what the decoder delivers there ends
  // the sound.
  const std::int64_t target = stream_ticks_at(models::saturate_i64(i128{stated_end} - kTicksPerSecond), stream.time_base, 0);
  av::PacketPtr held(av_packet_alloc());
  if (!held) return from_origin(stated_end, origin);
  const int moved = seeks_by_reading(format)
                        ? seek_by_reading(format, index, target, *held)
                        : avformat_seek_file(&format, index, std::numeric_limits<std::int64_t>::min(), target, target, 0);
  if (moved < 0) return from_origin(stated_end, origin);
  frames.restart(held.get());
  std::optional<std::int64_t> decoded_end;
  while (const AVFrame* frame = frames.next()) {
    const auto time = frame_time_100ns(*frame, stream.time_base);
    if (!time || frame->sample_rate != first_rate) continue;
    const std::int64_t at = place_frame(grid, samples_at_100ns(models::saturate_i64(i128{*time} - origin), rate), frame->nb_samples);
    const std::int64_t end = models::saturate_i64(i128{at} + frame->nb_samples);
    decoded_end = decoded_end ? std::max(*decoded_end, end) : end;
  }
  if (!frames.reached_end() || !decoded_end) return from_origin(stated_end, origin);
  const std::int64_t decoded_end_100ns = models::saturate_i64(i128{origin} + ticks_of_samples(*decoded_end, rate));
  return from_origin(std::min(stated_end, decoded_end_100ns), origin);
}

}  // namespace pelorin::decoder
