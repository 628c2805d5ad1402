#include "sink_writer.hpp"

#include "pelorin/av/error_text.hpp"
#include "pelorin/av/owned.hpp"
#include "pelorin/av/wide_math.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace pelorin::encoder {
namespace {

// x264's speed against compression; "veryfast" keeps a 1080p export well above real time on
// an ordinary desktop while the bit rate still decides the quality.
constexpr const char* kX264Preset = "veryfast";
// FFmpeg's own AAC encoder; 16000 bytes a second as the stream's average.
constexpr std::int64_t kAacBitRate = 128000;
// Audio blocks are expected back to back; a larger jump is refused rather than filled.
constexpr std::int64_t kMaxAudioGapSeconds = 60;
// The codecs' own messages (statistics, warnings, errors) go below FFmpeg's default log level:
// this library prints nothing, and every failure comes back as a result code.
constexpr int kQuietLogOffset = AV_LOG_DEBUG - AV_LOG_WARNING;

// A failed library call: FFmpeg's message for the code and the code.
SinkError av_failure(int code) { return SinkError{av::error_text(code)}; }

SinkError refusal(std::string_view call, std::string_view why) {
  std::string text(call);
  text += ": ";
  text += why;
  return SinkError{std::move(text)};
}

std::unexpected<SinkError> fail(SinkError e) { return std::unexpected(std::move(e)); }

// Closes the file (when open) before freeing the muxer context and its streams.
struct OutputCloser {
  void operator()(AVFormatContext* ctx) const noexcept {
    if (ctx->pb != nullptr && !(ctx->oformat->flags & AVFMT_NOFILE)) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

// Ticks of time base `tb` for a time in 100 ns units, rounded to the nearest tick (halves away
// from zero); none when the result leaves 64 bits.
std::optional<std::int64_t> hundred_ns_to_ticks(std::int64_t time, AVRational tb) {
  return av::checked_i64(av::ticks_from_100ns(time, tb.num, tb.den, av::Rounding::Nearest));
}

// The packet's stamps and length moved from the encoder's time base to the stream's, rounded as
// av_packet_rescale_ts rounds them; false, leaving the packet as it was, when one leaves 64 bits
// or a time base is not positive.
bool rescale_packet(AVPacket& packet, AVRational from, AVRational to) {
  if (from.num <= 0 || from.den <= 0 || to.num <= 0 || to.den <= 0) return false;
  const auto move = [&](std::int64_t v) {
    return av::checked_i64(av::scale(v, av::i128{from.num} * to.den, av::i128{from.den} * to.num, av::Rounding::Nearest));
  };
  const auto pts = packet.pts != AV_NOPTS_VALUE ? move(packet.pts) : AV_NOPTS_VALUE;
  const auto dts = packet.dts != AV_NOPTS_VALUE ? move(packet.dts) : AV_NOPTS_VALUE;
  const auto duration = packet.duration > 0 ? move(packet.duration) : packet.duration;
  if (!pts || !dts || !duration) return false;
  packet.pts = *pts;
  packet.dts = *dts;
  packet.duration = *duration;
  return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

enum class StreamKind : std::uint8_t { Video, Audio };

struct Stream {
  StreamKind kind = StreamKind::Video;
  AVStream* stream = nullptr;  // owned by the muxer context
  av::CodecPtr codec;
  av::FramePtr frame;  // reused for every picture or audio frame
  // Video: the size of one NV12 picture the caller hands over, and the last time stamped: a
  // picture that does not follow it is refused.
  std::size_t picture_bytes = 0;
  std::optional<std::int64_t> last_pts;
  // Audio: `frame` is filled up to `fill` samples; `frame_pts` is the time of its first
  // sample, in samples; `frame_size` is what the encoder takes per call.
  int frame_size = 0;
  int fill = 0;
  std::optional<std::int64_t> frame_pts;
  bool small_last_frame = false;
};

// A video frame of the codec's size and colours with a new buffer.
SinkResult<av::FramePtr> new_video_frame(const AVCodecContext* c) {
  av::FramePtr frame(av_frame_alloc());
  if (!frame) return fail(av_failure(AVERROR(ENOMEM)));
  frame->format = c->pix_fmt;
  frame->width = c->width;
  frame->height = c->height;
  frame->color_range = c->color_range;
  frame->color_primaries = c->color_primaries;
  frame->color_trc = c->color_trc;
  frame->colorspace = c->colorspace;
  const int ret = av_frame_get_buffer(frame.get(), 0);
  if (ret < 0) return fail(av_failure(ret));
  return frame;
}

}  // namespace

SinkError system_failure(int code) { return av_failure(AVERROR(code)); }

std::optional<std::string_view> container_for_path(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext;
  for (char c : name.substr(dot + 1)) ext += ascii_lower(c);
  if (ext == "mp4" || ext == "m4v") return "mp4";
  if (ext == "mov") return "mov";
  return std::nullopt;
}

struct SinkWriter::Impl {
  OutputPtr output;
  av::PacketPtr packet;
  std::vector<Stream> streams;
  bool began = false;
  bool finalized = false;
  bool failed_finalize = false;

  // A stream samples may be written to now, of `kind` when one is named.
  SinkResult<Stream*> open_stream(std::string_view call, std::uint32_t stream,
                                      std::optional<StreamKind> kind = std::nullopt) {
    if (!began) return fail(refusal(call, "writing has not begun"));
    if (finalized || failed_finalize) return fail(refusal(call, "the file is finalized"));
    if (stream >= streams.size() || (kind && streams[stream].kind != *kind))
      return fail(refusal(call, "no " + std::string(kind ? "video " : "") + "stream " + std::to_string(stream)));
    return &streams[stream];
  }

  SinkResult<void> drain(Stream& s) {
    for (;;) {
      int ret = avcodec_receive_packet(s.codec.get(), packet.get());
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return {};
      if (ret < 0) return fail(av_failure(ret));
      // Every picture lasts one tick of the 1/fps clock.
      if (s.kind == StreamKind::Video && packet->duration == 0) packet->duration = 1;
      if (!rescale_packet(*packet, s.codec->time_base, s.stream->time_base)) {
        av_packet_unref(packet.get());
        return fail(av_failure(AVERROR(ERANGE)));
      }
      packet->stream_index = s.stream->index;
      ret = av_interleaved_write_frame(output.get(), packet.get());
      av_packet_unref(packet.get());
      if (ret < 0) return fail(av_failure(ret));
    }
  }

  SinkResult<void> send(Stream& s, const AVFrame* frame) {
    const int ret = avcodec_send_frame(s.codec.get(), frame);
    if (ret < 0) return fail(av_failure(ret));
    return drain(s);
  }

  // The planes of the video frame, in a buffer of its own: the encoder may still hold the
  // picture sent last, and a new buffer is then cheaper than copying bytes about to be
  // overwritten, as av_frame_make_writable would.
  SinkResult<detail::Nv12Planes> picture(Stream& s) {
    if (!av_frame_is_writable(s.frame.get())) {
      auto fresh = new_video_frame(s.codec.get());
      if (!fresh) return fail(fresh.error());
      s.frame = std::move(*fresh);
    }
    AVFrame* f = s.frame.get();
    return detail::Nv12Planes{f->data[0], static_cast<std::size_t>(f->linesize[0]), f->data[1],
                              static_cast<std::size_t>(f->linesize[1])};
  }

  SinkResult<void> send_picture(Stream& s, std::int64_t time) { return send_picture(s, *s.frame, time); }

  SinkResult<void> send_picture(Stream& s, AVFrame& f, std::int64_t time) {
    const auto pts = hundred_ns_to_ticks(time, s.codec->time_base);
    if (!pts) return fail(refusal("write_sample", "video time out of range"));
    if (s.last_pts && *pts <= *s.last_pts) {
      return fail(refusal("write_sample",
                          "video time " + std::to_string(time) + " does not follow the previous picture"));
    }
    f.pts = *pts;
    auto sent = send(s, &f);
    if (!sent) return sent;
    s.last_pts = *pts;
    return {};
  }

  // A frame over rows held by `owner`: a reference-counted buffer whose last release lets go
  // of the owner, so that the encoder may keep the picture past the call and FFmpeg never
  // copies a picture it is handed without one.
  SinkResult<void> send_held(Stream& s, std::span<const std::uint8_t> luma, std::span<const std::uint8_t> chroma,
                             std::size_t stride, std::shared_ptr<const void> owner, std::int64_t time) {
    const AVCodecContext* c = s.codec.get();
    constexpr auto kMaxStride = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (stride < static_cast<std::size_t>(c->width) || stride > kMaxStride)
      return fail(refusal("send_video_held", "row stride out of range"));
    av::FramePtr frame(av_frame_alloc());
    if (!frame) return fail(av_failure(AVERROR(ENOMEM)));
    auto* held = new (std::nothrow) std::shared_ptr<const void>(std::move(owner));
    if (held == nullptr) return fail(av_failure(AVERROR(ENOMEM)));
    const auto release = [](void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<const void>*>(opaque); };
    // The buffer spans the luma rows; the chroma rows travel with it as the frame's second plane.
    frame->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(luma.data()), luma.size(), release, held,
                                     AV_BUFFER_FLAG_READONLY);
    if (frame->buf[0] == nullptr) {
      delete held;
      return fail(av_failure(AVERROR(ENOMEM)));
    }
    frame->data[0] = const_cast<std::uint8_t*>(luma.data());
    frame->data[1] = const_cast<std::uint8_t*>(chroma.data());
    frame->linesize[0] = frame->linesize[1] = static_cast<int>(stride);
    frame->format = s.frame->format;
    frame->width = c->width;
    frame->height = c->height;
    frame->color_range = s.frame->color_range;
    frame->color_primaries = s.frame->color_primaries;
    frame->color_trc = s.frame->color_trc;
    frame->colorspace = s.frame->colorspace;
    return send_picture(s, *frame, time);
  }

  SinkResult<void> write_video(Stream& s, std::span<const std::uint8_t> bytes, std::int64_t time) {
    if (bytes.size() != s.picture_bytes) {
      return fail(refusal("write_sample", "picture of " + std::to_string(bytes.size()) + " bytes, expected " +
                                              std::to_string(s.picture_bytes)));
    }
    auto planes = picture(s);
    if (!planes) return fail(planes.error());
    const std::size_t w = static_cast<std::size_t>(s.codec->width);
    const std::size_t h = static_cast<std::size_t>(s.codec->height);
    const std::uint8_t* src = bytes.data();
    for (std::size_t y = 0; y < h; ++y, src += w) std::memcpy(planes->y + y * planes->y_stride, src, w);
    for (std::size_t y = 0; y < h / 2; ++y, src += w) std::memcpy(planes->uv + y * planes->uv_stride, src, w);
    return send_picture(s, time);
  }

  // Hands the filled part of the audio frame to the encoder and starts the next one.
  SinkResult<void> send_audio_frame(Stream& s) {
    AVFrame* f = s.frame.get();
    f->nb_samples = s.fill;
    f->pts = *s.frame_pts;
    auto sent = send(s, f);
    if (!sent) return sent;
    *s.frame_pts += s.fill;
    s.fill = 0;
    // The encoder may keep a reference to the buffer just sent.
    f->nb_samples = s.frame_size;
    const int ret = av_frame_make_writable(f);
    if (ret < 0) return fail(av_failure(ret));
    return {};
  }

  // Appends `count` sample frames: from interleaved PCM when `pcm` is set, silence otherwise.
  SinkResult<void> append_audio(Stream& s, const std::uint8_t* pcm, std::int64_t count) {
    const int channels = s.codec->ch_layout.nb_channels;
    while (count > 0) {
      const int take = static_cast<int>(std::min<std::int64_t>(count, s.frame_size - s.fill));
      for (int c = 0; c < channels; ++c) {
        float* dst = reinterpret_cast<float*>(s.frame->extended_data[c]) + s.fill;
        if (pcm == nullptr) {
          std::fill(dst, dst + take, 0.0f);
          continue;
        }
        for (int i = 0; i < take; ++i) {
          const std::uint8_t* p = pcm + (static_cast<std::size_t>(i) * channels + c) * 2;
          const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
          dst[i] = static_cast<float>(v) / 32768.0f;
        }
      }
      if (pcm != nullptr) pcm += static_cast<std::size_t>(take) * channels * 2;
      s.fill += take;
      count -= take;
      if (s.fill == s.frame_size) {
        auto sent = send_audio_frame(s);
        if (!sent) return sent;
      }
    }
    return {};
  }

  SinkResult<void> write_audio(Stream& s, std::span<const std::uint8_t> bytes, std::int64_t time) {
    const int channels = s.codec->ch_layout.nb_channels;
    const std::size_t frame_bytes = static_cast<std::size_t>(channels) * 2;
    if (bytes.size() % frame_bytes != 0) {
      return fail(refusal("write_sample", "audio block is not a whole number of sample frames"));
    }
    const auto start = hundred_ns_to_ticks(time, AVRational{1, s.codec->sample_rate});
    if (!start) return fail(refusal("write_sample", "audio time out of range"));
    std::int64_t count = static_cast<std::int64_t>(bytes.size() / frame_bytes);
    const std::uint8_t* pcm = bytes.data();
    if (!s.frame_pts) s.frame_pts = *start;
    const std::int64_t expected = *s.frame_pts + s.fill;
    if (*start > expected) {
      if (*start - expected > kMaxAudioGapSeconds * s.codec->sample_rate) {
        return fail(refusal("write_sample", "audio time jumps ahead by more than " +
                                                std::to_string(kMaxAudioGapSeconds) + " s"));
      }
      auto filled = append_audio(s, nullptr, *start - expected);
      if (!filled) return filled;
    } else if (*start < expected) {
      const std::int64_t skip = std::min(count, expected - *start);
      pcm += static_cast<std::size_t>(skip) * frame_bytes;
      count -= skip;
    }
    return append_audio(s, pcm, count);
  }

  SinkResult<void> flush(Stream& s) {
    if (s.kind == StreamKind::Audio && s.fill > 0) {
      if (!s.small_last_frame) {
        auto padded = append_audio(s, nullptr, s.frame_size - s.fill);
        if (!padded) return padded;
      } else {
        auto sent = send_audio_frame(s);
        if (!sent) return sent;
      }
    }
    return send(s, nullptr);
  }
};

SinkWriter::SinkWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SinkWriter::~SinkWriter() = default;

SinkResult<std::unique_ptr<SinkWriter>> SinkWriter::create(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail(refusal("create", "path holds a NUL character"));
  const auto container = container_for_path(path);
  if (!container) {
    return fail(refusal("create",
                        "no output container for the file name's extension "
                        "(use .mp4, .m4v or .mov)"));
  }
  const AVOutputFormat* format = av_guess_format(std::string(*container).c_str(), nullptr, nullptr);
  if (format == nullptr) return fail(refusal("av_guess_format", "muxer not available"));

  AVFormatContext* raw = nullptr;
  int ret = avformat_alloc_output_context2(&raw, format, nullptr, nullptr);
  if (ret < 0 || raw == nullptr)
    return fail(av_failure(ret < 0 ? ret : AVERROR(ENOMEM)));
  auto impl = std::make_unique<Impl>();
  impl->output.reset(raw);

  // Only the local file protocol: the name is never read as a URL of another protocol.
  impl->output->protocol_whitelist = av_strdup("file");
  if (impl->output->protocol_whitelist == nullptr) return fail(av_failure(AVERROR(ENOMEM)));
  av::Options options;
  ret = options.set("protocol_whitelist", "file");
  if (ret < 0) return fail(av_failure(ret));
  const std::string url = "file:" + path;
  ret = avio_open2(&impl->output->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, options.get());
  if (ret < 0) return fail(av_failure(ret));

  impl->packet.reset(av_packet_alloc());
  if (!impl->packet) return fail(av_failure(AVERROR(ENOMEM)));
  return std::unique_ptr<SinkWriter>(new SinkWriter(std::move(impl)));
}

SinkResult<std::uint32_t> SinkWriter::add_video_stream(const VideoStreamConfig& config) {
  Impl& m = *impl_;
  if (m.began) return fail(refusal("add_video_stream", "writing has begun"));
  for (const auto& s : m.streams) {
    if (s.kind == StreamKind::Video) return fail(refusal("add_video_stream", "the file has a video stream"));
  }
  constexpr auto kIntMax = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  if (config.width < 2 || config.height < 2 || config.width % 2 != 0 || config.height % 2 != 0 ||
      config.width > kIntMax || config.height > kIntMax) {
    return fail(refusal("add_video_stream", "unsupported picture size"));
  }
  if (config.frame_rate_num < 1 || config.frame_rate_den < 1) {
    return fail(refusal("add_video_stream", "invalid frame rate"));
  }
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) return fail(refusal("avcodec_find_encoder_by_name", "libx264 is not available"));

  Stream s;
  s.kind = StreamKind::Video;
  s.codec.reset(avcodec_alloc_context3(codec));
  if (!s.codec) return fail(av_failure(AVERROR(ENOMEM)));
  AVCodecContext* c = s.codec.get();
  c->width = static_cast<int>(config.width);
  c->height = static_cast<int>(config.height);
  c->pix_fmt = AV_PIX_FMT_NV12;
  c->time_base = AVRational{config.frame_rate_den, config.frame_rate_num};
  c->framerate = AVRational{config.frame_rate_num, config.frame_rate_den};
  c->sample_aspect_ratio = AVRational{1, 1};
  c->bit_rate = config.bit_rate;
  if (config.max_keyframe_spacing) {
    c->gop_size = static_cast<int>(
        std::min<std::uint32_t>(std::max<std::uint32_t>(*config.max_keyframe_spacing, 1),
                                static_cast<std::uint32_t>(std::numeric_limits<int>::max())));
  }
  c->field_order = AV_FIELD_PROGRESSIVE;
  c->color_range = AVCOL_RANGE_MPEG;
  c->color_primaries = config.bt709 ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = config.bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  c->log_level_offset = kQuietLogOffset;
  if (m.output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int ret = av_opt_set(c->priv_data, "preset", kX264Preset, 0);
  if (ret < 0) return fail(av_failure(ret));
  // x264's macroblock tree reads parts of its own buffers that it never wrote, so that
  // pictures depended on what the process's memory held before: the same frames exported
  // twice could differ. Without it, a file is a function of its pictures alone.
  ret = av_opt_set_int(c->priv_data, "mbtree", 0, 0);
  if (ret < 0) return fail(av_failure(ret));
  ret = avcodec_open2(c, codec, nullptr);
  if (ret < 0) return fail(av_failure(ret));

  auto frame = new_video_frame(c);
  if (!frame) return fail(frame.error());
  s.frame = std::move(*frame);
  s.picture_bytes =
      std::size_t{config.width} * config.height + std::size_t{config.width} * (config.height / 2);

  s.stream = avformat_new_stream(m.output.get(), nullptr);
  if (s.stream == nullptr) return fail(av_failure(AVERROR(ENOMEM)));
  ret = avcodec_parameters_from_context(s.stream->codecpar, c);
  if (ret < 0) return fail(av_failure(ret));
  s.stream->time_base = c->time_base;
  s.stream->avg_frame_rate = c->framerate;
  s.stream->r_frame_rate = c->framerate;
  const auto index = static_cast<std::uint32_t>(s.stream->index);
  m.streams.push_back(std::move(s));
  return index;
}

SinkResult<std::uint32_t> SinkWriter::add_audio_stream(const AudioStreamConfig& config) {
  Impl& m = *impl_;
  if (m.began) return fail(refusal("add_audio_stream", "writing has begun"));
  for (const auto& s : m.streams) {
    if (s.kind == StreamKind::Audio) return fail(refusal("add_audio_stream", "the file has an audio stream"));
  }
  if (config.sample_rate == 0 || config.sample_rate > 384000 || config.channels == 0 || config.channels > 8) {
    return fail(refusal("add_audio_stream", "unsupported audio format"));
  }
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr)
    return fail(refusal("avcodec_find_encoder_by_name", "the AAC encoder is not available"));

  Stream s;
  s.kind = StreamKind::Audio;
  s.codec.reset(avcodec_alloc_context3(codec));
  if (!s.codec) return fail(av_failure(AVERROR(ENOMEM)));
  AVCodecContext* c = s.codec.get();
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = static_cast<int>(config.sample_rate);
  av_channel_layout_default(&c->ch_layout, config.channels);
  c->bit_rate = kAacBitRate;
  c->time_base = AVRational{1, c->sample_rate};
  c->log_level_offset = kQuietLogOffset;
  if (m.output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int ret = avcodec_open2(c, codec, nullptr);
  if (ret < 0) return fail(av_failure(ret));

  s.frame_size = c->frame_size > 0 ? c->frame_size : 1024;
  s.small_last_frame = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  s.frame.reset(av_frame_alloc());
  if (!s.frame) return fail(av_failure(AVERROR(ENOMEM)));
  s.frame->format = c->sample_fmt;
  s.frame->sample_rate = c->sample_rate;
  s.frame->nb_samples = s.frame_size;
  ret = av_channel_layout_copy(&s.frame->ch_layout, &c->ch_layout);
  if (ret < 0) return fail(av_failure(ret));
  ret = av_frame_get_buffer(s.frame.get(), 0);
  if (ret < 0) return fail(av_failure(ret));

  s.stream = avformat_new_stream(m.output.get(), nullptr);
  if (s.stream == nullptr) return fail(av_failure(AVERROR(ENOMEM)));
  ret = avcodec_parameters_from_context(s.stream->codecpar, c);
  if (ret < 0) return fail(av_failure(ret));
  s.stream->time_base = c->time_base;
  const auto index = static_cast<std::uint32_t>(s.stream->index);
  m.streams.push_back(std::move(s));
  return index;
}

SinkResult<void> SinkWriter::begin_writing() {
  Impl& m = *impl_;
  if (m.began) return fail(refusal("begin_writing", "writing has begun"));
  if (m.streams.empty()) return fail(refusal("begin_writing", "the file has no stream"));
  const int ret = avformat_write_header(m.output.get(), nullptr);
  if (ret < 0) return fail(av_failure(ret));
  m.began = true;
  return {};
}

SinkResult<void> SinkWriter::write_sample(std::uint32_t stream, std::span<const std::uint8_t> bytes,
                                              std::int64_t time, std::int64_t /*duration*/) {
  auto s = impl_->open_stream("write_sample", stream);
  if (!s) return fail(s.error());
  return (*s)->kind == StreamKind::Video ? impl_->write_video(**s, bytes, time) : impl_->write_audio(**s, bytes, time);
}

SinkResult<detail::Nv12Planes> SinkWriter::video_picture(std::uint32_t stream) {
  auto s = impl_->open_stream("video_picture", stream, StreamKind::Video);
  if (!s) return fail(s.error());
  return impl_->picture(**s);
}

SinkResult<void> SinkWriter::send_video(std::uint32_t stream, std::int64_t time) {
  auto s = impl_->open_stream("send_video", stream, StreamKind::Video);
  if (!s) return fail(s.error());
  return impl_->send_picture(**s, time);
}

SinkResult<void> SinkWriter::send_video_held(std::uint32_t stream, std::span<const std::uint8_t> luma,
                                             std::span<const std::uint8_t> chroma, std::size_t stride,
                                             std::shared_ptr<const void> owner, std::int64_t time) {
  auto s = impl_->open_stream("send_video_held", stream, StreamKind::Video);
  if (!s) return fail(s.error());
  return impl_->send_held(**s, luma, chroma, stride, std::move(owner), time);
}

SinkResult<void> SinkWriter::finalize() {
  Impl& m = *impl_;
  if (!m.began) return fail(refusal("finalize", "writing has not begun"));
  if (m.finalized || m.failed_finalize) return fail(refusal("finalize", "the file is finalized"));
  m.failed_finalize = true;  // cleared below on success; a failed flush is not retried
  for (auto& s : m.streams) {
    auto flushed = m.flush(s);
    if (!flushed) return flushed;
  }
  int ret = av_write_trailer(m.output.get());
  if (ret < 0) return fail(av_failure(ret));
  ret = avio_closep(&m.output->pb);
  if (ret < 0) return fail(av_failure(ret));
  m.failed_finalize = false;
  m.finalized = true;
  return {};
}

}  // namespace pelorin::encoder
