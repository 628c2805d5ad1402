// The audio stream reader over libavformat, libavcodec and libswresample, on a container
// opened as the video reader opens it (open_container).

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "sound/audio_stream.hpp"
#include "timing/audio_timing.hpp"
#include "containers/av_owned.hpp"
#include "pelorin/av/error_text.hpp"
#include "pelorin/av/wide_math.hpp"
#include "containers/media_container.hpp"
#include "containers/mp4_duration.hpp"
#include "pelorin/models/time.hpp"
#include "sound/sound_stream.hpp"
#include "timing/time_joins.hpp"

namespace pelorin::decoder {

namespace {

constexpr auto kMaxChannels = static_cast<std::size_t>(kMaxSourceChannels);
// The most output frames one decoded frame may become.
constexpr std::int64_t kMaxChunkFrames = std::int64_t{1} << 22;
// Packets of other streams, and empty ones, passed over within one read.
constexpr int kMaxPassedPackets = 4096;
// How far the frames may run from their stamps before they are put back in place: 20 ms, well
// above the rounding of any container's time stamps.
constexpr std::int64_t kMaxDriftFrames(std::uint32_t rate) { return std::max<std::int64_t>(rate / 50, 1); }

// The format of the frames the resampler was made for.
struct InputFormat {
  int sample_format = -1;
  int rate = 0;
  AVChannelLayout layout{};

  bool matches(const AVFrame& f) const noexcept {
    return f.format == sample_format && f.sample_rate == rate && av_channel_layout_compare(&f.ch_layout, &layout) == 0;
  }
};

// Sound of more than two channels goes to stereo as `ffmpeg -ac 2` mixes it: centre and
// surrounds at -3 dB, LFE left out, the whole scaled so that no output can exceed full scale.
// Channels are placed by what they are, whatever order the stream gives them in.
std::optional<std::vector<double>> stereo_downmix(const AVChannelLayout& in) {
  const auto count = static_cast<std::size_t>(in.nb_channels);
  AVChannelLayout named{};
  // A layout the stream does not name is taken as the usual one for its channel count.
  if (in.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&named, in.nb_channels);
  } else if (av_channel_layout_copy(&named, &in) < 0) {
    return std::nullopt;
  }
  std::vector<AVChannel> ids(count);
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < count; ++i) {
    ids[i] = av_channel_layout_channel_from_index(&named, static_cast<unsigned>(i));
    if (ids[i] >= 0 && ids[i] < 64) mask |= std::uint64_t{1} << ids[i];
  }
  av_channel_layout_uninit(&named);
  // Unnamed, repeated or ambisonic channels leave fewer bits than channels.
  AVChannelLayout native{};
  if (std::popcount(mask) != in.nb_channels || av_channel_layout_from_mask(&native, mask) < 0) return std::nullopt;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // Rows as wide as the library's channel limit, which is how it lays out and scales its own.
  constexpr std::size_t kStride = 64;
  std::vector<double> wide(kStride * kStride, 0.0);
  const double minus_3db = std::numbers::sqrt2 / 2;
  const int ret = swr_build_matrix2(&native, &stereo, minus_3db, minus_3db, 0.0, 1.0, 1.0, wide.data(),
                                    static_cast<std::ptrdiff_t>(kStride), AV_MATRIX_ENCODING_NONE, nullptr);
  std::vector<double> matrix(2 * count, 0.0);
  for (std::size_t i = 0; ret >= 0 && i < count; ++i) {
    const int at = av_channel_layout_index_from_channel(&native, ids[i]);
    if (at < 0) continue;
    for (std::size_t j = 0; j < 2; ++j) matrix[j * count + i] = wide[j * kStride + static_cast<std::size_t>(at)];
  }
  av_channel_layout_uninit(&native);
  if (ret < 0) return std::nullopt;
  return matrix;
}

// The resampler's matrix, `out` rows of the input's channel count. Up to two channels, and
// layouts the downmix does not know, map by count alone.
std::vector<double> channel_matrix(const AVChannelLayout& in, std::size_t out) {
  const std::size_t s = static_cast<std::size_t>(in.nb_channels);
  const std::size_t o = out;
  if (s > 2 && o == 2) {
    if (auto mixed = stereo_downmix(in)) return std::move(*mixed);
  }
  std::vector<double> matrix(o * s, 0.0);
  for (std::size_t j = 0; j < o; ++j) {
    if (s == o) {
      matrix[j * s + j] = 1.0;
    } else if (s == 1) {
      matrix[j * s] = 1.0;
    } else if (o == 1) {
      for (std::size_t i = 0; i < s; ++i) matrix[i] = 1.0 / static_cast<double>(s);
    } else {
      matrix[j * s + std::min(j, s - 1)] = 1.0;
    }
  }
  return matrix;
}

class FfmpegAudioReader final : public AudioStreamReader {
 public:
  FfmpegAudioReader(OpenedContainer container, std::uint32_t rate, std::size_t channels)
      : container_(std::move(container)), rate_(rate), channels_(channels) {}
  ~FfmpegAudioReader() override { av_channel_layout_uninit(&input_.layout); }

  // Selects the first audio stream and opens its decoder.
  std::expected<void, core::DecodeError> open_decoder();
  // Decodes the first frame, kept for the first read, to learn where the sound starts and how
  // its frames lie; a failure is left for the reads to meet.
  void learn_first_frame();
  std::optional<std::int64_t> duration_100ns() const noexcept;

  std::uint32_t rate() const override { return rate_; }
  std::size_t channels() const override { return channels_; }
  std::expected<AudioRead, core::DecodeError> read() override;
  std::expected<AudioRead, core::DecodeError> read_step();
  std::expected<void, core::DecodeError> seek(std::int64_t position_100ns) override;

 private:
  std::expected<AudioRead, core::DecodeError> convert_frame();
  std::expected<AudioRead, core::DecodeError> flush_resampler();
  std::expected<void, core::DecodeError> configure_resampler(const AVFrame& frame);
  std::expected<std::size_t, core::DecodeError> run_resampler(const std::uint8_t** in, int in_frames);
  // The end of the stream: the resampler's tail, or the failure of a stream of which the
  // decoder made nothing.
  std::expected<AudioRead, core::DecodeError> end_of_sound();

  // What the decoder gave: a frame (in the frame given), a request for a packet, nothing of the
  // packets it rejected, or the end of the stream.
  enum class Received { Frame, NeedsPacket, PassedOver, Ended };
  std::expected<Received, int> receive(AVFrame& frame);
  // What feeding the decoder did: sent it a packet (which it may have rejected), passed over
  // only packets of other streams and empty ones, or told it that no packet follows.
  enum class Fed { Packet, Nothing, Ended };
  std::expected<Fed, int> feed_packet();
  // Notes a packet the decoder rejected, with its code: it is dropped, as players drop it.
  void pass_over(int code) noexcept;
  // Lets go of everything decoded or read ahead, before reading from a new position.
  void forget_reading() noexcept;
  // Opens the file again and reads it from its start, as when it was opened, where the demuxer
  // refused to seek with `refusal`.
  std::expected<void, core::DecodeError> start_over(int refusal);

  void decode_first_frame();
  void decode_run(StampedRun& run, bool after_seek);
  std::int64_t output_frame_at(std::int64_t ticks, const AVFrame& frame) const noexcept;
  // The demuxer's next packet into packet_, its stamps closed up where the file's clock jumps.
  int read_packet();

  OpenedContainer container_;
  std::uint32_t rate_;
  std::size_t channels_;
  av::CodecPtr codec_;
  av::FramePtr frame_{av_frame_alloc()};
  av::PacketPtr packet_{av_packet_alloc()};
  av::ResamplerPtr resampler_;
  InputFormat input_;
  std::vector<float> out_;
  int stream_ = -1;
  JoinCursor join_cursor_;
  AVRational time_base_{1, 1};
  std::int64_t origin_ = 0;  // 100 ns ticks of the container's clock where the sound starts
  bool origin_at_first_frame_ = false;
  FrameGrid grid_;
  int frames_to_learn_ = 0;  // 1: the next frame, following the first, gives the grid's frame length
  bool pending_ = false;     // frame_ holds the first frame, decoded while opening
  // Frames of varying length, and PCM, in millisecond-stamped containers are placed after a
  // seek by the stamps of the frames decoded ahead, against those of the frames that open the
  // stream.
  StampedRun first_run_;
  std::int64_t first_sample_ = 0;  // where the stream's first frame lies, at grid_.rate from the origin
  std::optional<std::int64_t> first_out_;  // the output frame where the stream's sound starts
  StampedRun run_;
  std::deque<av::FramePtr> held_;  // decoded ahead, in order
  int held_error_ = 0;       // the failure that ended decoding ahead, for the read that meets it
  bool placing_ = false;     // the next read decodes ahead to place the frames after a seek
  std::optional<std::int64_t> placed_;  // sample at grid_.rate, from the origin, of the next frame
  std::optional<std::int64_t> next_frame_;  // output frame index of the resampler's next output
  bool sent_end_ = false;           // the decoder was told that no packet follows
  bool finished_ = false;           // the last frame and the resampler's tail were delivered
  bool decoded_any_ = false;        // the decoder made a frame since the stream was opened
  int rejection_ = 0;               // the code of the last packet the decoder rejected
  bool restamp_ = false;            // a packet was rejected: the next frame goes where it is stamped
};

std::expected<void, core::DecodeError> FfmpegAudioReader::open_decoder() {
  if (!frame_ || !packet_) return std::unexpected(core::open_error(av::error_text(AVERROR(ENOMEM))));
  AVFormatContext* f = container_.format.get();
  auto sound = open_sound_stream(*f);
  if (!sound) {
    return std::unexpected(core::unsupported_error(sound.error().audio_streams
                                                       ? "could not negotiate PCM output for the audio track"
                                                       : "no audio track found"));
  }
  stream_ = sound->index;
  codec_ = std::move(sound->codec);
  read_only_stream(*f, stream_);
  time_base_ = codec_->pkt_timebase;
  if (channels_ > kMaxChannels) {
    return std::unexpected(core::unsupported_error("could not negotiate PCM output for the audio track"));
  }
  return {};
}

void FfmpegAudioReader::learn_first_frame() {
  decode_first_frame();
  std::optional<std::int64_t> first_time;
  if (pending_) {
    const std::int64_t pts =
        frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
    if (pts != AV_NOPTS_VALUE) first_time = stream_time_100ns(pts, time_base_, 0);
  }
  origin_ = audio_origin_100ns(*container_.format, time_origin_100ns(container_), first_time);
  origin_at_first_frame_ = first_time && origin_ == *first_time;
  if (first_time && frame_->sample_rate >= kMinSourceRate && frame_->sample_rate <= kMaxSourceRate) {
    const auto rate = static_cast<std::uint32_t>(frame_->sample_rate);
    const AVStream& s = *container_.format->streams[stream_];
    first_sample_ = samples_at_100ns(*first_time - origin_, rate);
    grid_ = frame_grid(s, rate, first_sample_, frame_->nb_samples);
    first_out_ = output_frame_at(models::saturate_i64(av::i128{*first_time} - origin_), *frame_);
    frames_to_learn_ = 2;
    first_run_ = stamped_run(s, rate, frame_->nb_samples);
    if (first_run_.granule > 0) {
      add_to_run(first_run_, frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts,
                 frame_->nb_samples, frame_->sample_rate);
      decode_run(first_run_, false);
    }
  }
}

void FfmpegAudioReader::decode_run(StampedRun& run, bool after_seek) {
  // Decodes ahead into held_ until the run is placed. A failure ends it, and the read that
  // reaches it reports it.
  for (int attempt = 0; attempt < kAudioReadBudget; ++attempt) {
    if (run.broken || run_full(run) || run_settled(run) || (after_seek && run_distance(first_run_, run))) return;
    av::FramePtr frame(av_frame_alloc());
    if (!frame) return;
    const auto got = receive(*frame);
    if (!got) {
      held_error_ = got.error();
      return;
    }
    if (*got == Received::Frame) {
      if (frame->nb_samples > 0) {
        add_to_run(run, frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts,
                   frame->nb_samples, frame->sample_rate);
      }
      held_.push_back(std::move(frame));
      continue;
    }
    if (*got == Received::Ended || (*got == Received::NeedsPacket && sent_end_)) return;
    if (*got == Received::PassedOver) continue;
    if (const auto fed = feed_packet(); !fed) {
      held_error_ = fed.error();
      return;
    }
  }
}

void FfmpegAudioReader::decode_first_frame() {
  // Where the first frame lies tells where the sound starts; the frame is kept for the first
  // read. A failure here is left for the reads to meet and report.
  for (int attempt = 0; attempt < kAudioReadBudget; ++attempt) {
    const auto got = receive(*frame_);
    if (!got) return;
    if (*got == Received::Frame) {
      pending_ = true;
      return;
    }
    if (*got == Received::Ended || (*got == Received::NeedsPacket && sent_end_)) return;
    if (*got == Received::PassedOver) continue;
    if (!feed_packet()) return;
  }
}

std::expected<FfmpegAudioReader::Received, int> FfmpegAudioReader::receive(AVFrame& frame) {
  const int ret = avcodec_receive_frame(codec_.get(), &frame);
  if (ret == 0) {
    decoded_any_ = true;
    return Received::Frame;
  }
  if (ret == AVERROR(EAGAIN)) return Received::NeedsPacket;
  if (ret == AVERROR_EOF) return Received::Ended;
  if (ret == AVERROR(ENOMEM)) return std::unexpected(ret);
  pass_over(ret);
  return Received::PassedOver;
}

std::expected<FfmpegAudioReader::Fed, int> FfmpegAudioReader::feed_packet() {
  for (int passed = 0; passed < kMaxPassedPackets; ++passed) {
    int ret = read_packet();
    if (ret == AVERROR_EOF || (ret < 0 && avio_feof(container_.format->pb))) {
      avcodec_send_packet(codec_.get(), nullptr);
      sent_end_ = true;
      return Fed::Ended;
    }
    if (ret < 0) return std::unexpected(ret);
    // An empty packet holds no sound, and the decoder refuses it (some Ogg muxers write
    // thousands of them among the others).
    const bool sound = packet_->stream_index == stream_ && packet_->size > 0;
    if (sound) ret = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (!sound) continue;
    if (ret == AVERROR(ENOMEM)) return std::unexpected(ret);
    if (ret < 0 && ret != AVERROR(EAGAIN)) pass_over(ret);
    return Fed::Packet;
  }
  return Fed::Nothing;
}

void FfmpegAudioReader::pass_over(int code) noexcept {
  rejection_ = code;
  restamp_ = true;
}

int FfmpegAudioReader::read_packet() {
  AVFormatContext* f = container_.format.get();
  const int ret = av_read_frame(f, packet_.get());
  if (ret >= 0 && container_.joins && packet_->stream_index >= 0 &&
      static_cast<unsigned>(packet_->stream_index) < f->nb_streams)
    close_up(*container_.joins, join_cursor_, *packet_, f->streams[packet_->stream_index]->time_base);
  return ret;
}

std::int64_t FfmpegAudioReader::output_frame_at(std::int64_t ticks, const AVFrame& frame) const noexcept {
  if (grid_.rate != 0 && static_cast<std::int64_t>(grid_.rate) == frame.sample_rate) {
    const std::int64_t sample = place_frame(grid_, samples_at_100ns(ticks, grid_.rate), frame.nb_samples);
    ticks = ticks_of_samples(sample, grid_.rate);
  }
  return samples_at_100ns(ticks, rate_);
}

std::optional<std::int64_t> FfmpegAudioReader::duration_100ns() const noexcept {
  // Where the joins were found, the closed-up streams end where the sound may.
  if (container_.joins && container_.joins->end) {
    const std::int64_t held = models::saturate_i64(av::i128{*container_.joins->end} - origin_);
    if (held > 0) return held;
  }
  const std::int64_t d = container_.format->duration;
  std::int64_t out = 0;
  if (d == AV_NOPTS_VALUE || d <= 0 || __builtin_mul_overflow(d, std::int64_t{10}, &out)) return std::nullopt;
  if (origin_at_first_frame_) {
    // The stated duration runs from the container's start; the sound from its first sample.
    const std::int64_t start = container_.format->start_time != AV_NOPTS_VALUE ? container_.format->start_time : 0;
    std::int64_t end = 0;
    if (__builtin_mul_overflow(start, std::int64_t{10}, &end) || __builtin_add_overflow(end, out, &end) ||
        __builtin_sub_overflow(end, origin_, &end) || end <= 0)
      return out;
    return end;
  }
  // Stated from the container's start; the media starts at its first picture.
  if (out > container_.unedited_start) return out - container_.unedited_start;
  return out;
}

std::expected<void, core::DecodeError> FfmpegAudioReader::configure_resampler(const AVFrame& frame) {
  if (frame.sample_rate < kMinSourceRate || frame.sample_rate > kMaxSourceRate || frame.ch_layout.nb_channels <= 0 ||
      static_cast<std::size_t>(frame.ch_layout.nb_channels) > kMaxChannels) {
    return std::unexpected(core::decode_error("audio frame of an unsupported rate or channel count"));
  }
  resampler_.reset();
  av_channel_layout_uninit(&input_.layout);
  AVChannelLayout out_layout{};
  av_channel_layout_default(&out_layout, static_cast<int>(channels_));
  AVChannelLayout in_layout{};
  int ret = av_channel_layout_copy(&in_layout, &frame.ch_layout);
  SwrContext* swr = nullptr;
  if (ret >= 0) {
    ret = swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_FLT, static_cast<int>(rate_), &in_layout,
                              static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
  }
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  if (ret < 0 || swr == nullptr) return std::unexpected(core::decode_error(av::error_text(ret < 0 ? ret : AVERROR(ENOMEM))));
  resampler_.reset(swr);
  const auto matrix = channel_matrix(frame.ch_layout, channels_);
  ret = swr_set_matrix(swr, matrix.data(), frame.ch_layout.nb_channels);
  if (ret >= 0) ret = swr_init(swr);
  if (ret < 0) {
    resampler_.reset();
    return std::unexpected(core::decode_error(av::error_text(ret)));
  }
  input_.sample_format = frame.format;
  input_.rate = frame.sample_rate;
  ret = av_channel_layout_copy(&input_.layout, &frame.ch_layout);
  if (ret < 0) {
    resampler_.reset();
    return std::unexpected(core::decode_error(av::error_text(ret)));
  }
  return {};
}

std::expected<std::size_t, core::DecodeError> FfmpegAudioReader::run_resampler(const std::uint8_t** in, int in_frames) {
  const int room = swr_get_out_samples(resampler_.get(), in_frames);
  if (room < 0) return std::unexpected(core::decode_error(av::error_text(room)));
  if (room > kMaxChunkFrames) return std::unexpected(core::decode_error("audio frame too long to resample"));
  out_.resize(static_cast<std::size_t>(room) * channels_ + channels_);
  auto* out = reinterpret_cast<std::uint8_t*>(out_.data());
  const int got = swr_convert(resampler_.get(), &out, room + 1, in, in_frames);
  if (got < 0) return std::unexpected(core::decode_error(av::error_text(got)));
  return static_cast<std::size_t>(got);
}

std::expected<AudioRead, core::DecodeError> FfmpegAudioReader::convert_frame() {
  AVFrame& frame = *frame_;
  if (!resampler_ || !input_.matches(frame)) {
    // A new resampler starts empty; the frames it makes continue where the last one ended.
    auto made = configure_resampler(frame);
    if (!made) {
      av_frame_unref(&frame);
      return std::unexpected(std::move(made.error()));
    }
  }
  const std::int64_t pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
  if (frames_to_learn_ == 1 && static_cast<std::int64_t>(grid_.rate) == frame.sample_rate) {
    grid_.frame_length = frame.nb_samples;
  }
  if (frames_to_learn_ > 0) --frames_to_learn_;
  if (!next_frame_ && placed_) {
    next_frame_ = samples_at_100ns(ticks_of_samples(*placed_, grid_.rate), rate_);
    placed_.reset();
  } else if (!next_frame_) {
    next_frame_ = pts != AV_NOPTS_VALUE ? output_frame_at(stream_time_100ns(pts, time_base_, origin_), frame) : 0;
  } else if (pts != AV_NOPTS_VALUE) {
    // Frames follow on from the last unless their stamps say the sound jumps (a gap in the
    // stream, a rejected packet, or an overlap): then they go where they are stamped, so that
    // what follows a gap keeps its time instead of moving up.
    const std::int64_t stamped = samples_at_100ns(stream_time_100ns(pts, time_base_, origin_), rate_);
    const std::int64_t pending = std::max<std::int64_t>(swr_get_delay(resampler_.get(), rate_), 0);
    const av::i128 drift = av::i128{stamped} - (av::i128{*next_frame_} + pending);
    if (restamp_ || drift > kMaxDriftFrames(rate_) || drift < -kMaxDriftFrames(rate_)) next_frame_ = stamped - pending;
  }
  restamp_ = false;
  auto got = run_resampler(const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
  av_frame_unref(&frame);
  if (!got) return std::unexpected(std::move(got.error()));
  AudioRead read;
  if (*got > 0) {
    read.chunk = AudioChunk{*next_frame_, std::span<const float>(out_.data(), *got * channels_)};
    *next_frame_ += static_cast<std::int64_t>(*got);
  }
  return read;
}

std::expected<AudioRead, core::DecodeError> FfmpegAudioReader::flush_resampler() {
  finished_ = true;
  AudioRead read;
  read.end_of_stream = true;
  if (!resampler_ || !next_frame_) return read;
  auto got = run_resampler(nullptr, 0);
  if (!got) return std::unexpected(std::move(got.error()));
  if (*got > 0) read.chunk = AudioChunk{*next_frame_, std::span<const float>(out_.data(), *got * channels_)};
  return read;
}

std::expected<AudioRead, core::DecodeError> FfmpegAudioReader::read() {
  auto got = read_step();
  // What a seek decodes again from before the stream's start (a pre-skip the container marks
  // for skipping on the stream's first packet alone) is not heard.
  if (!got || !got->chunk || !first_out_ || got->chunk->first_frame >= *first_out_) return got;
  const av::i128 before = av::i128{*first_out_} - got->chunk->first_frame;
  if (before >= static_cast<av::i128>(got->chunk->samples.size() / channels_)) {
    got->chunk.reset();
  } else {
    got->chunk->samples = got->chunk->samples.subspan(static_cast<std::size_t>(before) * channels_);
    got->chunk->first_frame = *first_out_;
  }
  return got;
}

std::expected<AudioRead, core::DecodeError> FfmpegAudioReader::read_step() {
  if (finished_) return AudioRead{true, std::nullopt};
  if (pending_) {
    pending_ = false;
    return convert_frame();
  }
  if (placing_) {
    placing_ = false;
    run_ = empty_run_like(first_run_);
    decode_run(run_, true);
    // The first frame decoded lies as far from the stream's first frame as the two runs' stamps
    // allow; when they leave more than one distance, frames keep the places their stamps give.
    if (const auto distance = run_distance(first_run_, run_)) {
      placed_ = models::saturate_i64(av::i128{first_sample_} + *distance);
    }
  }
  if (!held_.empty()) {
    av_frame_move_ref(frame_.get(), held_.front().get());
    held_.pop_front();
    return convert_frame();
  }
  if (held_error_ != 0) {
    const int failed = std::exchange(held_error_, 0);
    return std::unexpected(core::decode_error(av::error_text(failed)));
  }
  const auto got = receive(*frame_);
  if (!got) return std::unexpected(core::decode_error(av::error_text(got.error())));
  if (*got == Received::Frame) return convert_frame();
  if (*got == Received::Ended || (*got == Received::NeedsPacket && sent_end_)) return end_of_sound();
  if (*got == Received::PassedOver) return AudioRead{};
  if (const auto fed = feed_packet(); !fed) return std::unexpected(core::decode_error(av::error_text(fed.error())));
  const auto next = receive(*frame_);
  if (!next) return std::unexpected(core::decode_error(av::error_text(next.error())));
  if (*next == Received::Frame) return convert_frame();
  return AudioRead{};
}

std::expected<AudioRead, core::DecodeError> FfmpegAudioReader::end_of_sound() {
  if (!decoded_any_ && rejection_ != 0) return std::unexpected(no_sound_decodes(av::error_text(rejection_)));
  return flush_resampler();
}

void FfmpegAudioReader::forget_reading() noexcept {
  if (codec_) avcodec_flush_buffers(codec_.get());
  pending_ = false;
  av_frame_unref(frame_.get());
  frames_to_learn_ = 0;
  held_.clear();
  held_error_ = 0;
  placed_.reset();
  placing_ = false;
  resampler_.reset();
  av_channel_layout_uninit(&input_.layout);
  input_ = InputFormat{};
  next_frame_.reset();
  sent_end_ = false;
  finished_ = false;
  restamp_ = false;
}

std::expected<void, core::DecodeError> FfmpegAudioReader::start_over(int refusal) {
  if (!reopen_container(container_)) return std::unexpected(core::seek_error(av::error_text(refusal)));
  read_only_stream(*container_.format, stream_);
  forget_reading();
  join_cursor_ = {};
  learn_first_frame();
  return {};
}

std::expected<void, core::DecodeError> FfmpegAudioReader::seek(std::int64_t position_100ns) {
  const std::int64_t lead = seek_lead_100ns(*container_.format->streams[stream_]);
  std::int64_t target = stream_ticks_at(
      position_100ns > std::numeric_limits<std::int64_t>::min() + lead ? position_100ns - lead : position_100ns,
      time_base_, origin_);
  // A file joined from parts is sought by bytes within a part: the parts' stamps may repeat.
  const bool parts = container_.joins && !container_.joins->joins.empty();
  const bool reading = !parts && seeks_by_reading(*container_.format);
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  int ret = 0;
  if (parts) {
    const auto sought = seek_in_parts(*container_.format, *container_.joins, stream_, target);
    ret = sought ? 0 : sought.error();
  } else {
    ret = reading ? seek_by_reading(*container_.format, stream_, target, *packet_)
                  : avformat_seek_file(container_.format.get(), stream_, kMin, target, target, 0);
  }
  // Containers that index as they read (ADTS, AVI and FLV sound) know no position before their
  // first packet: a seek to the start, moved earlier by the lead, lands on the first one after it.
  if (ret < 0 && !reading) {
    ret = avformat_seek_file(container_.format.get(), stream_, kMin, target, std::numeric_limits<std::int64_t>::max(), 0);
  }
  // Some demuxers cannot seek in sound that plays from the start (an AVI whose index marks none
  // of its sound as key): the reads start there, and the decoder drops what comes before the
  // position.
  if (ret < 0 && !reading) return start_over(ret);
  if (ret < 0) return std::unexpected(core::seek_error(av::error_text(ret)));
  forget_reading();
  placing_ = first_run_.granule > 0 && !first_run_.broken;
  if (reading && packet_->data != nullptr) {
    // The packet the reading stopped at is the first to decode.
    ret = packet_->size > 0 ? avcodec_send_packet(codec_.get(), packet_.get()) : 0;
    av_packet_unref(packet_.get());
    if (ret == AVERROR(ENOMEM)) return std::unexpected(core::seek_error(av::error_text(ret)));
    if (ret < 0 && ret != AVERROR(EAGAIN)) pass_over(ret);
  }
  return {};
}

}  // namespace

namespace {

thread_local LibraryLogCapture* t_capture = nullptr;

}  // namespace

struct LibraryLogSink {
  static void line(void* context, int level, const char* format, va_list args) {
    // Levels as the codec's quieter offset leaves them: its warnings and errors, not its chatter.
    if (t_capture == nullptr || level > AV_LOG_DEBUG) return;
    std::array<char, 1024> text{};
    int print_prefix = 0;
    if (av_log_format_line2(context, level, format, args, text.data(), static_cast<int>(text.size()), &print_prefix) < 0)
      return;
    std::string_view kept(text.data());
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == ' ' || kept.back() == '\r')) kept.remove_suffix(1);
    while (!kept.empty() && kept.front() == ' ') kept.remove_prefix(1);
    if (!kept.empty()) t_capture->last_.assign(kept);
  }
};

void silence_library_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&LibraryLogSink::line); });
}

LibraryLogCapture::LibraryLogCapture() : outer_(t_capture) {
  silence_library_log();
  t_capture = this;
}

LibraryLogCapture::~LibraryLogCapture() { t_capture = outer_; }

std::expected<std::unique_ptr<AudioStreamReader>, core::DecodeError> open_audio_stream_reader(
    const std::string& path, std::uint32_t rate, std::size_t channels, std::optional<std::int64_t>& duration_100ns) {
  if (rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(core::unsupported_error("could not negotiate PCM output for the audio track"));
  }
  auto container = open_container(path);
  if (!container) return std::unexpected(std::move(container.error()));
  auto reader = std::make_unique<FfmpegAudioReader>(std::move(*container), rate, channels);
  if (auto opened = reader->open_decoder(); !opened) return std::unexpected(std::move(opened.error()));
  reader->learn_first_frame();
  duration_100ns = reader->duration_100ns();
  if (!duration_100ns) {
    if (auto mp4 = read_mp4_duration(path); mp4 && mp4->value > 0) duration_100ns = mp4->value;
  }
  return std::unique_ptr<AudioStreamReader>(std::move(reader));
}

}  // namespace pelorin::decoder
