// The audio stream reader over libavformat, libavcodec and libswresample. The file is read
// through our own byte stream over an already opened descriptor, so no protocol is involved
// and nothing is ever opened by name or URL; containers that would open further resources
// (playlists, concatenation lists, image sequences) are not among those read.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio_stream.hpp"
#include "audio_timing.hpp"
#include "av_owned.hpp"
#include "pelorin/av/error_text.hpp"
#include "media_container.hpp"
#include "mp4_duration.hpp"
#include "pelorin/models/time.hpp"
#include "read_only_file.hpp"
#include "pelorin/unicode/utf8.hpp"
#include "source_reader.hpp"

namespace pelorin::decoder {

namespace {

constexpr int kIoBufferSize = 32768;
// Source rates below this would make one decoded frame resample into an unbounded output.
constexpr int kMinSourceRate = 1000;
constexpr int kMaxSourceRate = 1'536'000;
constexpr std::size_t kMaxChannels = 64;
// The most output frames one decoded frame may become.
constexpr std::int64_t kMaxChunkFrames = std::int64_t{1} << 22;
// How far the frames may run from their stamps before they are put back in place: 20 ms, well
// above the rounding of any container's time stamps.
constexpr std::int64_t kMaxDriftFrames(std::uint32_t rate) { return std::max<std::int64_t>(rate / 50, 1); }

int read_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto* file = static_cast<files::ReadOnlyFile*>(opaque);
  auto got = file->read(buffer, static_cast<std::size_t>(size));
  if (got < 0) return AVERROR(errno);
  if (got == 0) return AVERROR_EOF;
  return static_cast<int>(got);
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
  auto* file = static_cast<files::ReadOnlyFile*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(file->size());
  off_t at = ::lseek(file->fd(), static_cast<off_t>(offset), whence);
  return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

// The format of the frames the resampler was made for.
struct InputFormat {
  int sample_format = -1;
  int rate = 0;
  AVChannelLayout layout{};

  bool matches(const AVFrame& f) const noexcept {
    return f.format == sample_format && f.sample_rate == rate && av_channel_layout_compare(&f.ch_layout, &layout) == 0;
  }
};

class FfmpegAudioReader final : public AudioStreamReader {
 public:
  FfmpegAudioReader(files::ReadOnlyFile file, std::uint32_t rate, std::size_t channels)
      : file_(std::move(file)), rate_(rate), channels_(channels) {}
  ~FfmpegAudioReader() override {
    // The demuxer reads through io_ until it is closed.
    format_.reset();
    io_.reset();
    av_channel_layout_uninit(&input_.layout);
  }

  std::expected<void, core::DecodeError> open();
  std::optional<std::int64_t> duration_100ns() const noexcept;

  std::uint32_t rate() const override { return rate_; }
  std::size_t channels() const override { return channels_; }
  std::expected<AudioRead, core::DecodeError> read() override;
  std::expected<void, core::DecodeError> seek(std::int64_t position_100ns) override;

 private:
  std::expected<AudioRead, core::DecodeError> convert_frame();
  std::expected<AudioRead, core::DecodeError> flush_resampler();
  std::expected<void, core::DecodeError> configure_resampler(const AVFrame& frame);
  std::expected<std::size_t, core::DecodeError> run_resampler(const std::uint8_t** in, int in_frames);
  void decode_first_frame();
  void decode_run(StampedRun& run, bool after_seek);
  std::int64_t output_frame_at(std::int64_t ticks, const AVFrame& frame) const noexcept;

  files::ReadOnlyFile file_;
  std::uint32_t rate_;
  std::size_t channels_;
  std::unique_ptr<AVIOContext, CallbackIoCloser> io_;
  av::InputPtr format_;
  av::CodecPtr codec_;
  av::FramePtr frame_{av_frame_alloc()};
  av::PacketPtr packet_{av_packet_alloc()};
  av::ResamplerPtr resampler_;
  InputFormat input_;
  std::vector<float> out_;
  int stream_ = -1;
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
  StampedRun run_;
  std::deque<av::FramePtr> held_;  // decoded ahead, in order
  int held_error_ = 0;       // the failure that ended decoding ahead, for the read that meets it
  bool placing_ = false;     // the next read decodes ahead to place the frames after a seek
  std::optional<std::int64_t> placed_;  // sample at grid_.rate, from the origin, of the next frame
  std::optional<std::int64_t> next_frame_;  // output frame index of the resampler's next output
  bool sent_end_ = false;           // the decoder was told that no packet follows
  bool finished_ = false;           // the last frame and the resampler's tail were delivered
};

std::expected<void, core::DecodeError> FfmpegAudioReader::open() {
  if (!frame_ || !packet_) return std::unexpected(core::open_error(av::error_text(AVERROR(ENOMEM))));
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return std::unexpected(core::open_error(av::error_text(AVERROR(ENOMEM))));
  io_.reset(avio_alloc_context(buffer, kIoBufferSize, 0, &file_, read_packet, nullptr, seek_file));
  if (!io_) {
    av_free(buffer);
    return std::unexpected(core::open_error(av::error_text(AVERROR(ENOMEM))));
  }
  const AVInputFormat* container = nullptr;
  int ret = av_probe_input_buffer2(io_.get(), &container, "", nullptr, 0, 0);
  if (ret < 0 || container == nullptr || !container_allowed(container->name) ||
      !container_claims_fit(*container, file_.fd())) {
    if (ret < 0 && ret != AVERROR_INVALIDDATA && ret != AVERROR_EOF) return std::unexpected(source_open_error(ret, ret));
    return std::unexpected(unrecognized_container());
  }
  AVFormatContext* f = avformat_alloc_context();
  if (f == nullptr) return std::unexpected(core::open_error(av::error_text(AVERROR(ENOMEM))));
  f->pb = io_.get();
  f->flags |= AVFMT_FLAG_CUSTOM_IO;
  bound_container_probe(*f);
  av::Options options;
  ret = options.set("protocol_whitelist", "file");
  if (ret >= 0) ret = options.set("format_whitelist", container_whitelist().c_str());
  if (ret < 0) {
    avformat_free_context(f);
    return std::unexpected(core::open_error(av::error_text(ret)));
  }
  // On failure avformat_open_input frees the context itself.
  ret = avformat_open_input(&f, "", container, options.get());
  if (ret < 0) return std::unexpected(source_open_error(ret, ret));
  format_.reset(f);
  ret = find_stream_info(*f);
  if (ret < 0) return std::unexpected(core::open_error(av::error_text(ret)));

  for (unsigned i = 0; i < f->nb_streams; ++i) {
    if (stream_ < 0 && f->streams[i]->codecpar != nullptr &&
        f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      stream_ = static_cast<int>(i);
    }
  }
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    f->streams[i]->discard = static_cast<int>(i) == stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  if (stream_ < 0) return std::unexpected(core::unsupported_error("no audio track found"));
  const AVStream* s = f->streams[stream_];
  time_base_ = s->time_base;
  if (time_base_.num <= 0 || time_base_.den <= 0) time_base_ = AVRational{1, 1};

  const auto refused = [] {
    return std::unexpected(core::unsupported_error("could not negotiate PCM output for the audio track"));
  };
  const AVCodec* decoder = avcodec_find_decoder(s->codecpar->codec_id);
  if (decoder == nullptr) return refused();
  codec_.reset(avcodec_alloc_context3(decoder));
  if (!codec_) return std::unexpected(core::open_error(av::error_text(AVERROR(ENOMEM))));
  if (avcodec_parameters_to_context(codec_.get(), s->codecpar) < 0) return refused();
  codec_->pkt_timebase = time_base_;
  // The decoder's complaints stay below the default log level: failures come back as codes.
  codec_->log_level_offset = AV_LOG_DEBUG - AV_LOG_WARNING;
  if (avcodec_open2(codec_.get(), decoder, nullptr) < 0) return refused();
  const int source_rate = codec_->sample_rate > 0 ? codec_->sample_rate : s->codecpar->sample_rate;
  const int source_channels =
      codec_->ch_layout.nb_channels > 0 ? codec_->ch_layout.nb_channels : s->codecpar->ch_layout.nb_channels;
  if (source_rate <= 0 || source_channels <= 0) {
    return std::unexpected(core::open_error("audio output type reports zero rate or channels"));
  }
  if (source_rate < kMinSourceRate || source_rate > kMaxSourceRate ||
      static_cast<std::size_t>(source_channels) > kMaxChannels || channels_ > kMaxChannels) {
    return refused();
  }
  decode_first_frame();
  std::optional<std::int64_t> first_time;
  if (pending_) {
    const std::int64_t pts =
        frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
    if (pts != AV_NOPTS_VALUE) first_time = stream_time_100ns(pts, time_base_, 0);
  }
  origin_ = audio_origin_100ns(*f, first_time);
  origin_at_first_frame_ = first_time && origin_ == *first_time;
  if (first_time && frame_->sample_rate >= kMinSourceRate && frame_->sample_rate <= kMaxSourceRate) {
    const auto rate = static_cast<std::uint32_t>(frame_->sample_rate);
    first_sample_ = samples_at_100ns(*first_time - origin_, rate);
    grid_ = frame_grid(*s, rate, first_sample_, frame_->nb_samples);
    frames_to_learn_ = 2;
    first_run_ = stamped_run(*s, rate, frame_->nb_samples);
    if (first_run_.granule > 0) {
      add_to_run(first_run_, frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts,
                 frame_->nb_samples, frame_->sample_rate);
      decode_run(first_run_, false);
    }
  }
  return {};
}

void FfmpegAudioReader::decode_run(StampedRun& run, bool after_seek) {
  // Decodes ahead into held_ until the run is placed. A failure ends it, and the read that
  // reaches it reports it.
  for (int attempt = 0; attempt < kAudioReadBudget; ++attempt) {
    if (run.broken || run_full(run) || run_settled(run) || (after_seek && run_distance(first_run_, run))) return;
    av::FramePtr frame(av_frame_alloc());
    if (!frame) return;
    int ret = avcodec_receive_frame(codec_.get(), frame.get());
    if (ret == 0) {
      if (frame->nb_samples > 0) {
        add_to_run(run, frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts,
                   frame->nb_samples, frame->sample_rate);
      }
      held_.push_back(std::move(frame));
      continue;
    }
    if (ret == AVERROR_EOF) return;
    if (ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA) {
      held_error_ = ret;
      return;
    }
    if (sent_end_) return;
    ret = av_read_frame(format_.get(), packet_.get());
    if (ret == AVERROR_EOF || (ret < 0 && avio_feof(format_->pb))) {
      avcodec_send_packet(codec_.get(), nullptr);
      sent_end_ = true;
      continue;
    }
    if (ret < 0) {
      held_error_ = ret;
      return;
    }
    if (packet_->stream_index == stream_) ret = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA) {
      held_error_ = ret;
      return;
    }
  }
}

void FfmpegAudioReader::decode_first_frame() {
  // Where the first frame lies tells where the sound starts; the frame is kept for the first
  // read. A failure here is left for the reads to meet and report.
  for (int attempt = 0; attempt < kAudioReadBudget; ++attempt) {
    int ret = avcodec_receive_frame(codec_.get(), frame_.get());
    if (ret == 0) {
      pending_ = true;
      return;
    }
    if ((ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA) || sent_end_) return;
    ret = av_read_frame(format_.get(), packet_.get());
    if (ret == AVERROR_EOF || (ret < 0 && avio_feof(format_->pb))) {
      avcodec_send_packet(codec_.get(), nullptr);
      sent_end_ = true;
      continue;
    }
    if (ret < 0) return;
    if (packet_->stream_index == stream_) ret = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA) return;
  }
}

std::int64_t FfmpegAudioReader::output_frame_at(std::int64_t ticks, const AVFrame& frame) const noexcept {
  if (grid_.rate != 0 && static_cast<std::int64_t>(grid_.rate) == frame.sample_rate) {
    const std::int64_t sample = place_frame(grid_, samples_at_100ns(ticks, grid_.rate), frame.nb_samples);
    ticks = ticks_of_samples(sample, grid_.rate);
  }
  return samples_at_100ns(ticks, rate_);
}

std::optional<std::int64_t> FfmpegAudioReader::duration_100ns() const noexcept {
  const std::int64_t d = format_->duration;
  std::int64_t out = 0;
  if (d == AV_NOPTS_VALUE || d <= 0 || __builtin_mul_overflow(d, std::int64_t{10}, &out)) return std::nullopt;
  if (origin_at_first_frame_) {
    // The stated duration runs from the container's start; the sound from its first sample.
    const std::int64_t start = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    std::int64_t end = 0;
    if (__builtin_mul_overflow(start, std::int64_t{10}, &end) || __builtin_add_overflow(end, out, &end) ||
        __builtin_sub_overflow(end, origin_, &end) || end <= 0)
      return out;
    return end;
  }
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
  // The channel mapping of the decoder's contract, not the library's own downmix.
  const std::size_t s = static_cast<std::size_t>(frame.ch_layout.nb_channels);
  const std::size_t o = channels_;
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
  ret = swr_set_matrix(swr, matrix.data(), static_cast<int>(s));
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
    // stream, or an overlap): then they go where they are stamped, so that what follows a gap
    // keeps its time instead of moving up.
    const std::int64_t stamped = samples_at_100ns(stream_time_100ns(pts, time_base_, origin_), rate_);
    const std::int64_t pending = std::max<std::int64_t>(swr_get_delay(resampler_.get(), rate_), 0);
    const __int128 drift = __int128{stamped} - (__int128{*next_frame_} + pending);
    if (drift > kMaxDriftFrames(rate_) || drift < -kMaxDriftFrames(rate_)) next_frame_ = stamped - pending;
  }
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
      placed_ = models::saturate_i64(__int128{first_sample_} + *distance);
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
  int ret = avcodec_receive_frame(codec_.get(), frame_.get());
  if (ret == 0) return convert_frame();
  if (ret == AVERROR_EOF) return flush_resampler();
  if (ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA) return std::unexpected(core::decode_error(av::error_text(ret)));
  if (ret == AVERROR_INVALIDDATA) return AudioRead{};  // a damaged frame is skipped
  if (sent_end_) return flush_resampler();

  ret = av_read_frame(format_.get(), packet_.get());
  if (ret == AVERROR_EOF || (ret < 0 && avio_feof(format_->pb))) {
    avcodec_send_packet(codec_.get(), nullptr);
    sent_end_ = true;
    return AudioRead{};
  }
  if (ret < 0) return std::unexpected(core::decode_error(av::error_text(ret)));
  if (packet_->stream_index != stream_) {
    av_packet_unref(packet_.get());
    return AudioRead{};
  }
  ret = avcodec_send_packet(codec_.get(), packet_.get());
  av_packet_unref(packet_.get());
  if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA) {
    return std::unexpected(core::decode_error(av::error_text(ret)));
  }
  ret = avcodec_receive_frame(codec_.get(), frame_.get());
  if (ret == 0) return convert_frame();
  return AudioRead{};
}

std::expected<void, core::DecodeError> FfmpegAudioReader::seek(std::int64_t position_100ns) {
  const std::int64_t lead = seek_lead_100ns(*format_->streams[stream_]);
  const std::int64_t target = stream_ticks_at(
      position_100ns > std::numeric_limits<std::int64_t>::min() + lead ? position_100ns - lead : position_100ns,
      time_base_, origin_);
  const bool reading = seeks_by_reading(*format_);
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  int ret = reading ? seek_by_reading(*format_, stream_, target, *packet_)
                    : avformat_seek_file(format_.get(), stream_, kMin, target, target, 0);
  // Containers that index as they read (ADTS, AVI and FLV sound) know no position before their
  // first packet: a seek to the start, moved earlier by the lead, lands on the first one after it.
  if (ret < 0 && !reading) {
    ret = avformat_seek_file(format_.get(), stream_, kMin, target, std::numeric_limits<std::int64_t>::max(), 0);
  }
  if (ret < 0) return std::unexpected(core::seek_error(av::error_text(ret)));
  avcodec_flush_buffers(codec_.get());
  pending_ = false;
  av_frame_unref(frame_.get());
  frames_to_learn_ = 0;
  held_.clear();
  held_error_ = 0;
  placed_.reset();
  placing_ = first_run_.granule > 0 && !first_run_.broken;
  resampler_.reset();
  av_channel_layout_uninit(&input_.layout);
  input_ = InputFormat{};
  next_frame_.reset();
  sent_end_ = false;
  finished_ = false;
  if (reading && packet_->data != nullptr) {
    // The packet the reading stopped at is the first to decode.
    ret = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA) {
      return std::unexpected(core::seek_error(av::error_text(ret)));
    }
  }
  return {};
}

}  // namespace

void silence_library_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback([](void*, int, const char*, va_list) {}); });
}

std::expected<std::unique_ptr<AudioStreamReader>, core::DecodeError> open_audio_stream_reader(
    const std::string& path, std::uint32_t rate, std::size_t channels, std::optional<std::int64_t>& duration_100ns) {
  if (rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(core::unsupported_error("could not negotiate PCM output for the audio track"));
  }
  if (!unicode::is_well_formed_utf8(path)) return std::unexpected(core::open_error("path is not valid UTF-8"));
  silence_library_log();
  auto file = files::ReadOnlyFile::open(path);
  // The file is opened once, by its name, so that one failure stands for both ways of opening.
  if (!file) return std::unexpected(source_open_error(AVERROR(file.error()), AVERROR(file.error())));
  auto reader = std::make_unique<FfmpegAudioReader>(std::move(*file), rate, channels);
  auto opened = reader->open();
  if (!opened) return std::unexpected(std::move(opened.error()));
  duration_100ns = reader->duration_100ns();
  if (!duration_100ns) {
    if (auto mp4 = read_mp4_duration(path); mp4 && mp4->value > 0) duration_100ns = mp4->value;
  }
  return std::unique_ptr<AudioStreamReader>(std::move(reader));
}

}  // namespace pelorin::decoder
