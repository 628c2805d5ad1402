#include "pictures/source_reader.hpp"

#include "sound/audio_stream.hpp"
#include "timing/audio_timing.hpp"
#include "containers/av_owned.hpp"
#include "pelorin/av/error_text.hpp"
#include "pelorin/av/wide_math.hpp"
#include "containers/media_container.hpp"
#include "pelorin/models/time.hpp"
#include "pictures/rgb_pictures.hpp"
#include "sound/sound_stream.hpp"
#include "timing/time_joins.hpp"
#include "timing/untimed_pictures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace pelorin::decoder {

namespace {

using av::i128;

// The codec's own messages go below the library's default log level: failures come back as
// result codes.
constexpr int kQuietLogOffset = AV_LOG_DEBUG - AV_LOG_WARNING;
// Packets of other streams skipped within one read before it returns without a picture.
constexpr int kMaxSkippedPackets = 4096;
constexpr int kMaxDecodeThreads = 4;
// Seeks that overshot their position are retried from ever earlier times this often.
constexpr int kMaxSeekAttempts = 24;
// Decode times kept for pictures still inside the decoder; more than any decoder holds back,
// so only times of packets that never gave a picture are ever dropped.
constexpr std::size_t kMaxPendingStamps = 64;
// Palettes a stream changes to that are kept to be found again after a seek (1 KiB each); a
// stream that changes more often is read again from its start at each seek instead.
constexpr std::size_t kMaxPaletteChanges = 256;

core::ColorPrimaries map_primaries(AVColorPrimaries p) {
  switch (p) {
    case AVCOL_PRI_BT709: return core::ColorPrimaries::Bt709;
    case AVCOL_PRI_BT470BG: return core::ColorPrimaries::Bt470Bg;
    case AVCOL_PRI_SMPTE170M: return core::ColorPrimaries::Bt601;
    case AVCOL_PRI_BT2020: return core::ColorPrimaries::Bt2020;
    case AVCOL_PRI_SMPTE431: return core::ColorPrimaries::DciP3;
    case AVCOL_PRI_UNSPECIFIED: return core::ColorPrimaries::Bt709;  // not stated
    default: return core::ColorPrimaries::Unknown;
  }
}

core::ColorTransfer map_transfer(AVColorTransferCharacteristic t) {
  switch (t) {
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M:  // the same curve, stated the BT.601 way
      return core::ColorTransfer::Bt709;
    case AVCOL_TRC_IEC61966_2_1: return core::ColorTransfer::Srgb;
    case AVCOL_TRC_SMPTE2084: return core::ColorTransfer::Pq;
    case AVCOL_TRC_ARIB_STD_B67: return core::ColorTransfer::Hlg;
    case AVCOL_TRC_UNSPECIFIED: return core::ColorTransfer::Bt709;  // not stated
    default: return core::ColorTransfer::Unknown;
  }
}

// Pictures below this many lines that state no matrix are standard definition.
constexpr int kHighDefinitionLines = 720;

core::ColorMatrix map_matrix(AVColorSpace m, int height) {
  switch (m) {
    case AVCOL_SPC_BT709: return core::ColorMatrix::Bt709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return core::ColorMatrix::Bt601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return core::ColorMatrix::Bt2020;
    // Not stated: as players and the library's own tools guess it, BT.601 for standard
    // definition (what encoders write there without saying so) and BT.709 for HD.
    case AVCOL_SPC_UNSPECIFIED: return height < kHighDefinitionLines ? core::ColorMatrix::Bt601 : core::ColorMatrix::Bt709;
    default: return core::ColorMatrix::Unknown;
  }
}

// The same layout with the range left to the colour description: full-range variants would
// otherwise be squeezed into studio range by the conversion.
AVPixelFormat without_range(AVPixelFormat f, bool& full_range) {
  switch (f) {
    case AV_PIX_FMT_YUVJ420P: full_range = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: full_range = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: full_range = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: full_range = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: full_range = true; return AV_PIX_FMT_YUV411P;
    default: return f;
  }
}

// The colour description of pictures in `format` with the stated tags. An unstated range is
// studio range.
core::ColorSpace describe_color(AVPixelFormat format, AVColorRange range, AVColorTransferCharacteristic transfer,
                                AVColorSpace matrix, AVColorPrimaries primaries, int height) {
  bool full = range == AVCOL_RANGE_JPEG;
  const AVPixelFormat layout = without_range(format, full);
  core::ColorSpace color{full, map_transfer(transfer), map_matrix(matrix, height), map_primaries(primaries)};
  if (shown_through_rgba(layout)) {
    color.matrix = kRgbPictureMatrix;
    color.full_range = kRgbPictureFullRange;
  }
  return color;
}

// The library's guess of a sample's shape, which is 0/1 when nothing usable is stated.
std::optional<models::Rational> stated_sample_aspect(AVRational r) noexcept {
  if (r.num <= 0 || r.den <= 0) return std::nullopt;
  return models::Rational{r.num, r.den};
}

std::uint32_t round_up_even(std::uint32_t v) noexcept { return v + (v & 1u); }

bool size_supported(std::int64_t w, std::int64_t h) noexcept {
  return w > 0 && h > 0 && w <= kMaxCodedDimension && h <= kMaxCodedDimension &&
         static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= kMaxCodedPixels;
}

}  // namespace

core::DecodeError unrecognized_container() {
  return core::unsupported_error("Media Foundation does not recognize this container format");
}

core::DecodeError source_open_error(int byte_stream_code, int url_code) {
  return core::open_error("byte-stream open failed (" + av::error_text(byte_stream_code) + "); URL open failed (" +
                          av::error_text(url_code) + ")");
}

struct SourceReader::Impl {
  OpenedContainer container;
  av::CodecPtr codec;
  av::FramePtr frame{av_frame_alloc()};  // the picture the decoder gives, until it is kept
  av::PacketPtr packet{av_packet_alloc()};
  av::ScalerPtr scale;
  std::vector<std::uint8_t> rgba;  // an RGB picture on its way out of the library's scaler
  // The palette that came with the stream's first packet, and whether the decoder was given it.
  std::vector<std::uint8_t> palette;
  bool palette_given = false;
  // A paletted stream's palettes come with the packets where they change, and a decoder keeps
  // the last it was given: after a seek it must be given the one in force where reads start.
  // The changes are learnt by reading the stream through once, at its first seek.
  struct PaletteChange {
    std::int64_t time = 0;  // the packet's stamp
    std::vector<std::uint8_t> colours;
  };
  enum class PaletteCensus : std::uint8_t { None, Taken, TooMany };
  bool paletted = false;
  PaletteCensus census = PaletteCensus::None;
  std::vector<PaletteChange> palette_changes;  // in the order read; at most kMaxPaletteChanges
  // The last two pictures read, unconverted: the previous one, then the latest.
  struct Kept {
    av::FramePtr frame{av_frame_alloc()};
    MediaType type;
    bool held = false;
  };
  std::array<Kept, 2> kept;
  Kept& kept_picture(RecentPicture which) noexcept { return kept[which == RecentPicture::Latest ? 1 : 0]; }
  void let_kept_go() noexcept {
    for (Kept& k : kept) {
      av_frame_unref(k.frame.get());
      k.held = false;
    }
  }
  int stream = -1;
  JoinCursor join_cursor;
  Restamping restamping;  // where the reads are after the last seek
  AVRational time_base{1, 1};
  std::int64_t origin = 0;  // 100 ns ticks of the container's time origin
  std::optional<std::int32_t> rotation;
  std::optional<models::Rational> frame_rate;
  // Packets read ahead while checking where a seek landed, read before the demuxer's next.
  std::deque<av::PacketPtr> queued;
  bool flushing = false;  // the end of the packets was sent to the decoder
  bool drained = false;   // the decoder gave its last picture
  bool read_failed = false;  // the packets ended in a read error, not at the end of the file
  std::optional<std::int64_t> last_time;
  // The container stamps packets in decode order only (AVI): pictures leave a reordering
  // decoder in presentation order, so each takes the earliest decode time still waiting.
  bool decode_order_stamps = false;
  std::vector<std::int64_t> pending_stamps;  // sorted
  // Decode times of the key packets fed, oldest first: a key picture is shown after every
  // picture decoded before it, so once a picture from it on leaves the decoder, earlier times
  // still waiting belong to pictures the decoder dropped.
  std::deque<std::int64_t> fed_keys;
  // The container stamps no packet (raw streams): the pictures are counted as they leave the
  // decoder and placed one frame apart, and seeks start decoding afresh where the count allows.
  bool untimed = false;
  std::int64_t next_place = 0;  // the place of the next picture to leave the decoder
  std::optional<UntimedPictures> untimed_pictures;
  bool untimed_counted = false;  // the count was tried

  // Lets go of every picture and packet in flight, before reading from a new position.
  void forget_decoding() noexcept;
  // Opens the file again, to read it from its start, where the demuxer refused to seek with
  // `refusal`: decoding forward from there reaches every picture. Fails with `refusal`.
  std::expected<void, int> start_over(int refusal);
  // The demuxer's next packet, its stamps closed up where the file's clock jumps. The library's
  // result code.
  int read_packet(AVPacket& into);
  // Counts the pictures of an untimed stream once, reading it through from its start; the
  // container is left at its end.
  const std::optional<UntimedPictures>& count_pictures();
  // One frame of the stream's rate, as the decoder reports it, `place` times over.
  std::int64_t place_100ns(std::int64_t place) const noexcept;

  enum class Pulled { Picture, NoPictureYet, Ended };
  // Takes the next picture from the decoder into `frame`, feeding it a packet when it asks.
  std::expected<Pulled, int> pull_picture();
  // Sends the decoder one packet of the stream; false when none came within the skip bound.
  std::expected<bool, int> feed_one_packet();
  std::expected<void, int> send_end_of_packets(int read_error);
  // Reads on to the stream's first packet, queues it and keeps the palette it carries.
  void take_opening_palette();
  // Gives the decoder the opening palette with `p` unless it was given it before.
  std::expected<void, int> give_palette(AVPacket& p);
  // Reads the stream from its start (the container opened again) and keeps in `changes` each
  // palette it changes to: up to the packets stamped after `until`, only the last; else all,
  // false when there are more than kMaxPaletteChanges. Leaves the container anywhere.
  std::expected<bool, int> read_palette_changes(std::optional<std::int64_t> until,
                                                std::vector<PaletteChange>& changes);
  // Gives the key packet queued after a seek the palette in force at it.
  std::expected<void, int> give_palette_in_force(const std::vector<PaletteChange>& changes);
  // The time of the picture in `frame`, or one frame after the last when it has none.
  std::int64_t picture_time();
};

namespace {

// Whether the demuxer gives each packet only its place in decode order, not when it is shown.
bool stamps_decode_order(const AVFormatContext& format) {
  return format.iformat != nullptr && format.iformat->name != nullptr && std::string_view(format.iformat->name) == "avi";
}

void remember_stamp(std::vector<std::int64_t>& pending, std::int64_t dts) {
  pending.insert(std::upper_bound(pending.begin(), pending.end(), dts), dts);
  if (pending.size() > kMaxPendingStamps) pending.erase(pending.begin());
}

}  // namespace

SourceReader::SourceReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SourceReader::~SourceReader() = default;

std::expected<std::unique_ptr<SourceReader>, core::DecodeError> SourceReader::open(const std::string& path) {
  auto opened = open_container(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto impl = std::make_unique<Impl>();
  impl->container = std::move(*opened);
  impl->decode_order_stamps = stamps_decode_order(*impl->container.format);
  impl->untimed = stamps_no_packets(*impl->container.format);
  if (!impl->frame || !impl->packet || !impl->kept[0].frame || !impl->kept[1].frame)
    return std::unexpected(core::open_error(av::error_text(AVERROR(ENOMEM))));
  if (!has_audio_or_video(*impl->container.format))
    return std::unexpected(core::open_error(path + ": no video or audio stream"));
  return std::unique_ptr<SourceReader>(new SourceReader(std::move(impl)));
}

std::expected<bool, std::string> SourceReader::sound() const {
  auto sound = open_sound_stream(*impl_->container.format);
  if (sound) return true;
  if (!sound.error().audio_streams) return false;
  return std::unexpected(std::move(sound.error().reason));
}

std::optional<std::int64_t> SourceReader::duration_100ns() const noexcept {
  const std::int64_t d = impl_->container.format->duration;
  if (d == AV_NOPTS_VALUE || d <= 0) return std::nullopt;
  std::int64_t out = 0;
  if (__builtin_mul_overflow(d, std::int64_t{10}, &out)) return std::nullopt;
  return out;
}

std::optional<std::int64_t> SourceReader::held_duration_100ns(bool& moved) {
  AVFormatContext& format = *impl_->container.format;
  if (impl_->untimed && impl_->stream >= 0) {
    moved = true;
    const auto& pictures = impl_->count_pictures();
    if (!pictures || pictures->shown <= 0) return std::nullopt;
    return impl_->place_100ns(pictures->shown);
  }
  const std::int64_t before = format.pb != nullptr ? avio_tell(format.pb) : -1;
  auto held = decoder::held_duration_100ns(format, kMaxPacketsToEnd, impl_->container.joins.get());
  moved = format.pb == nullptr || avio_tell(format.pb) != before;
  // Held from the container's start; the media starts at its first picture.
  if (held && *held > impl_->container.unedited_start) return *held - impl_->container.unedited_start;
  return held;
}

std::expected<std::optional<std::int64_t>, core::DecodeError> SourceReader::audio_duration_100ns() {
  auto measured = measure_audio_duration(*impl_->container.format, time_origin_100ns(impl_->container));
  // Sound joined from recordings on clocks of their own plays to where its parts end closed up.
  const auto& joins = impl_->container.joins;
  if (measured && *measured && joins && !joins->joins.empty() && joins->end) {
    const std::int64_t held = models::saturate_i64(i128{*joins->end} - time_origin_100ns(impl_->container));
    if (held > 0) return held;
  }
  return measured;
}

std::expected<void, int> SourceReader::select_first_video_stream() {
  AVFormatContext* f = impl_->container.format.get();
  int chosen = -1;
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    const AVStream* s = f->streams[i];
    if (chosen < 0 && s->codecpar && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      chosen = static_cast<int>(i);
    }
  }
  read_only_stream(*f, chosen);
  if (chosen < 0) return std::unexpected(AVERROR_STREAM_NOT_FOUND);
  impl_->stream = chosen;
  const AVStream* s = f->streams[chosen];
  impl_->time_base = s->time_base;
  impl_->origin = time_origin_100ns(impl_->container);

  // Display rotation: the matrix gives the counter-clockwise angle; we keep the clockwise one.
  std::size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix != nullptr && size >= 9 * sizeof(std::int32_t)) {
    const double angle = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isfinite(angle) && std::fabs(angle) < 1e6) impl_->rotation = static_cast<std::int32_t>(std::lround(angle));
  }
  impl_->frame_rate = shown_picture_rate(*f->streams[chosen]);
  // The demuxer hands a palette out once, with the first packet read; reading or seeking
  // before the decoder is fed, to learn the file's length, would lose it.
  const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(s->codecpar->format));
  impl_->paletted = layout != nullptr && (layout->flags & AV_PIX_FMT_FLAG_PAL) != 0;
  if (impl_->paletted) impl_->take_opening_palette();

  const AVCodecParameters* par = s->codecpar;
  MediaType type;
  if (par->width > 0 && par->height > 0 && par->width <= static_cast<int>(kMaxCodedDimension) &&
      par->height <= static_cast<int>(kMaxCodedDimension)) {
    type.coded_width = round_up_even(static_cast<std::uint32_t>(par->width));
    type.coded_height = round_up_even(static_cast<std::uint32_t>(par->height));
    type.aperture = DisplayAperture{0, 0, par->width, par->height};
  }
  type.frame_rate = impl_->frame_rate;
  type.rotation_degrees = impl_->rotation;
  type.sample_aspect = stated_sample_aspect(av_guess_sample_aspect_ratio(f, f->streams[chosen], nullptr));
  type.color = describe_color(static_cast<AVPixelFormat>(par->format), par->color_range, par->color_trc,
                              par->color_space, par->color_primaries, par->height);
  type.rgba = shown_through_rgba(static_cast<AVPixelFormat>(par->format));
  media_type_ = type;
  return {};
}

std::expected<void, core::DecodeError> SourceReader::negotiate_nv12() {
  const AVStream* s = impl_->container.format->streams[impl_->stream];
  const AVCodecParameters* par = s->codecpar;
  if (par->width > 0 && par->height > 0 && !size_supported(par->width, par->height)) {
    return std::unexpected(core::unsupported_error("the decoder cannot produce NV12 for this stream"));
  }
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return std::unexpected(core::unsupported_error("no decoder is installed for this codec"));
  const auto fmt = static_cast<AVPixelFormat>(par->format);
  if (fmt != AV_PIX_FMT_NONE && fmt != AV_PIX_FMT_NV12 && !sws_isSupportedInput(fmt))
    return std::unexpected(core::unsupported_error("the decoder cannot produce NV12 for this stream"));
  auto fail = [](int code) {
    return std::unexpected(core::unsupported_error("could not negotiate NV12 output: " + av::error_text(code)));
  };
  impl_->codec.reset(avcodec_alloc_context3(codec));
  if (!impl_->codec) return fail(AVERROR(ENOMEM));
  AVCodecContext* c = impl_->codec.get();
  int ret = avcodec_parameters_to_context(c, par);
  if (ret < 0) return fail(ret);
  c->pkt_timebase = s->time_base;
  c->log_level_offset = kQuietLogOffset;
  c->max_pixels = static_cast<std::int64_t>(kMaxCodedPixels);
  // The visible rectangle travels with the frame; the buffer keeps its coded size.
  c->apply_cropping = 0;
  c->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u,
                                                static_cast<unsigned>(kMaxDecodeThreads)));
  ret = avcodec_open2(c, codec, nullptr);
  if (ret < 0) return fail(ret);
  return {};
}

namespace {

// What a decoded picture is: its coded size padded to even, its visible rectangle, the shape of
// its samples, its colour.
MediaType describe_picture(const AVFrame& frame, const std::optional<models::Rational>& frame_rate,
                           const std::optional<std::int32_t>& rotation, AVRational sample_aspect) {
  const auto w = static_cast<std::uint32_t>(frame.width);
  const auto h = static_cast<std::uint32_t>(frame.height);
  MediaType type;
  type.coded_width = round_up_even(w);
  type.coded_height = round_up_even(h);
  if (frame.crop_left < w && frame.crop_right < w - frame.crop_left && frame.crop_top < h &&
      frame.crop_bottom < h - frame.crop_top) {
    type.aperture = DisplayAperture{static_cast<std::int32_t>(frame.crop_left),
                                    static_cast<std::int32_t>(frame.crop_top),
                                    static_cast<std::int32_t>(w - frame.crop_left - frame.crop_right),
                                    static_cast<std::int32_t>(h - frame.crop_top - frame.crop_bottom)};
  } else {
    type.aperture = DisplayAperture{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  }
  type.frame_rate = frame_rate;
  type.rotation_degrees = rotation;
  type.sample_aspect = stated_sample_aspect(sample_aspect);
  type.color = describe_color(static_cast<AVPixelFormat>(frame.format), frame.color_range, frame.color_trc,
                              frame.colorspace, frame.color_primaries, frame.height);
  type.rgba = shown_through_rgba(static_cast<AVPixelFormat>(frame.format));
  return type;
}

// Converts `frame` into `nv12` laid out for `type` (luma rows of `coded_width` bytes, then the
// interleaved chroma rows).
// `luma` holds coded_height rows and `chroma` coded_height / 2 rows of `coded_width` bytes.
std::expected<void, int> convert_to_nv12(const AVFrame& frame, const MediaType& type, std::uint8_t* luma,
                                         std::uint8_t* chroma, av::ScalerPtr& scale) {
  const auto w = static_cast<std::uint32_t>(frame.width);
  const auto h = static_cast<std::uint32_t>(frame.height);
  bool full = false;
  const AVPixelFormat source = without_range(static_cast<AVPixelFormat>(frame.format), full);
  const std::uint64_t pitch = type.coded_width;
  const int pitch_i = static_cast<int>(pitch);
  if (source == AV_PIX_FMT_NV12) {
    av_image_copy_plane(luma, pitch_i, frame.data[0], frame.linesize[0], static_cast<int>(w), static_cast<int>(h));
    av_image_copy_plane(chroma, pitch_i, frame.data[1], frame.linesize[1], static_cast<int>(2 * ((w + 1) / 2)),
                        static_cast<int>((h + 1) / 2));
  } else {
    if (!sws_isSupportedInput(source)) return std::unexpected(AVERROR_PATCHWELCOME);
    scale.reset(sws_getCachedContext(scale.release(), frame.width, frame.height, source, frame.width, frame.height,
                                     AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scale) return std::unexpected(AVERROR(ENOMEM));
    std::uint8_t* dst[4] = {luma, chroma, nullptr, nullptr};
    int dst_stride[4] = {pitch_i, pitch_i, 0, 0};
    int done = sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, dst, dst_stride);
    if (done <= 0) return std::unexpected(done < 0 ? done : AVERROR_EXTERNAL);
  }
  // An odd size is padded to even by repeating the last column and row.
  if (w & 1u) {
    for (std::uint32_t y = 0; y < h; ++y) luma[y * pitch + w] = luma[y * pitch + w - 1];
  }
  if (h & 1u) std::memcpy(luma + h * pitch, luma + (h - 1) * pitch, pitch);
  return {};
}

}  // namespace

std::expected<void, int> SourceReader::Impl::send_end_of_packets(int read_error) {
  // A read error ends the packets like the end of the file, so the pictures decoded so far
  // still come out; the error is reported after the last of them.
  read_failed = read_error != AVERROR_EOF;
  flushing = true;
  const int ret = avcodec_send_packet(codec.get(), nullptr);
  if (ret < 0 && ret != AVERROR_EOF) return std::unexpected(ret);
  return {};
}

void SourceReader::Impl::take_opening_palette() {
  for (int i = 0; i < kMaxSkippedPackets; ++i) {
    av::PacketPtr p(av_packet_alloc());
    if (!p || av_read_frame(container.format.get(), p.get()) < 0) return;
    if (p->stream_index != stream) continue;
    std::size_t size = 0;
    const std::uint8_t* colours = av_packet_get_side_data(p.get(), AV_PKT_DATA_PALETTE, &size);
    if (colours != nullptr) palette.assign(colours, colours + size);
    queued.push_back(std::move(p));
    return;
  }
}

std::expected<void, int> SourceReader::Impl::give_palette(AVPacket& p) {
  if (palette_given || palette.empty()) return {};
  palette_given = true;
  if (av_packet_get_side_data(&p, AV_PKT_DATA_PALETTE, nullptr) != nullptr) return {};
  std::uint8_t* colours = av_packet_new_side_data(&p, AV_PKT_DATA_PALETTE, palette.size());
  if (colours == nullptr) return std::unexpected(AVERROR(ENOMEM));
  std::memcpy(colours, palette.data(), palette.size());
  return {};
}

namespace {

// The stamp a packet is placed by: its presentation time, else its decode time.
std::int64_t packet_time(const AVPacket& p) noexcept {
  const std::int64_t time = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
  return time == AV_NOPTS_VALUE ? std::numeric_limits<std::int64_t>::min() : time;
}

}  // namespace

std::expected<bool, int> SourceReader::Impl::read_palette_changes(std::optional<std::int64_t> until,
                                                                   std::vector<PaletteChange>& changes) {
  changes.clear();
  if (auto again = start_over(AVERROR(EIO)); !again) return std::unexpected(again.error());
  av::PacketPtr p(av_packet_alloc());
  if (!p) return std::unexpected(AVERROR(ENOMEM));
  for (std::int64_t i = 0; i < kMaxPacketsToEnd; ++i) {
    const int ret = read_packet(*p);
    if (ret == AVERROR(EAGAIN)) continue;
    if (ret < 0) break;
    std::size_t size = 0;
    const std::uint8_t* colours = av_packet_get_side_data(p.get(), AV_PKT_DATA_PALETTE, &size);
    const bool ours = p->stream_index == stream;
    const std::int64_t time = packet_time(*p);
    if (ours && until && time > *until) break;
    if (ours && colours != nullptr &&
        (changes.empty() || !std::equal(colours, colours + size, changes.back().colours.begin(),
                                        changes.back().colours.end()))) {
      if (until) changes.clear();
      if (changes.size() == kMaxPaletteChanges) {
        changes.clear();
        return false;
      }
      changes.push_back({time, std::vector<std::uint8_t>(colours, colours + size)});
    }
    av_packet_unref(p.get());
  }
  return true;
}

std::expected<void, int> SourceReader::Impl::give_palette_in_force(const std::vector<PaletteChange>& changes) {
  if (queued.empty() || changes.empty()) return {};
  AVPacket& key = *queued.front();
  const std::int64_t time = packet_time(key);
  // Before the first change the first palette is in force: the stream opens with it.
  const PaletteChange* in_force = &changes.front();
  for (const PaletteChange& c : changes)
    if (c.time <= time) in_force = &c;
  // A palette the demuxer attached after the seek may be one it read before it.
  std::size_t size = 0;
  std::uint8_t* colours = av_packet_get_side_data(&key, AV_PKT_DATA_PALETTE, &size);
  if (colours != nullptr && size != in_force->colours.size()) return {};
  if (colours == nullptr) colours = av_packet_new_side_data(&key, AV_PKT_DATA_PALETTE, in_force->colours.size());
  if (colours == nullptr) return std::unexpected(AVERROR(ENOMEM));
  std::memcpy(colours, in_force->colours.data(), in_force->colours.size());
  return {};
}

std::expected<bool, int> SourceReader::Impl::feed_one_packet() {
  AVCodecContext* c = codec.get();
  for (int skipped = 0; skipped < kMaxSkippedPackets; ++skipped) {
    int ret = 0;
    if (!queued.empty()) {
      av_packet_move_ref(packet.get(), queued.front().get());
      queued.pop_front();
    } else {
      ret = read_packet(*packet);
    }
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
      if (auto sent = send_end_of_packets(ret); !sent) return std::unexpected(sent.error());
      return true;
    }
    if (ret < 0) continue;  // the demuxer asks to be called again
    if (packet->stream_index != stream) {
      av_packet_unref(packet.get());
      continue;
    }
    const std::int64_t dts = packet->dts;
    const bool stamped = decode_order_stamps && packet->size > 0 && dts != AV_NOPTS_VALUE;
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    // The picture carries its own packet's decode time out of the decoder.
    if (stamped) packet->pts = dts;
    if (auto given = give_palette(*packet); !given) {
      av_packet_unref(packet.get());
      return std::unexpected(given.error());
    }
    ret = avcodec_send_packet(c, packet.get());
    av_packet_unref(packet.get());
    if (ret >= 0 && stamped) {
      remember_stamp(pending_stamps, dts);
      if (key && (fed_keys.empty() || fed_keys.back() < dts)) fed_keys.push_back(dts);
      if (fed_keys.size() > kMaxPendingStamps) fed_keys.pop_front();
    }
    // Damaged data is skipped, as a decoder on a live stream would.
    if (ret < 0 && ret != AVERROR_INVALIDDATA && ret != AVERROR(EAGAIN)) return std::unexpected(ret);
    return true;
  }
  return false;
}

std::expected<SourceReader::Impl::Pulled, int> SourceReader::Impl::pull_picture() {
  // A picture ready from earlier input, or after feeding one packet.
  for (int round = 0; round < 2; ++round) {
    const int ret = avcodec_receive_frame(codec.get(), frame.get());
    if (ret == 0) return Pulled::Picture;
    if (ret == AVERROR_EOF) {
      drained = true;
      return Pulled::Ended;
    }
    if (ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA) return std::unexpected(ret);
    if (round == 1 || ret == AVERROR_INVALIDDATA || flushing) return Pulled::NoPictureYet;
    auto fed = feed_one_packet();
    if (!fed) return std::unexpected(fed.error());
    if (!*fed) return Pulled::NoPictureYet;
  }
  return Pulled::NoPictureYet;
}

int SourceReader::Impl::read_packet(AVPacket& into) {
  AVFormatContext* f = container.format.get();
  const int ret = av_read_frame(f, &into);
  if (ret >= 0 && container.joins && into.stream_index >= 0 && static_cast<unsigned>(into.stream_index) < f->nb_streams) {
    restamp(container.joins->key_stamps, restamping, stream, into);
    close_up(*container.joins, join_cursor, into, f->streams[into.stream_index]->time_base);
  }
  return ret;
}

void SourceReader::Impl::forget_decoding() noexcept {
  let_kept_go();
  av_frame_unref(frame.get());
  if (codec) avcodec_flush_buffers(codec.get());
  queued.clear();
  flushing = false;
  drained = false;
  read_failed = false;
  last_time.reset();
  pending_stamps.clear();
  fed_keys.clear();
  restart_restamping(restamping);
}

std::expected<void, int> SourceReader::Impl::start_over(int refusal) {
  if (!reopen_container(container)) return std::unexpected(refusal);
  read_only_stream(*container.format, stream);
  forget_decoding();
  join_cursor = {};
  return {};
}

const std::optional<UntimedPictures>& SourceReader::Impl::count_pictures() {
  if (!untimed_counted) {
    untimed_counted = true;
    AVFormatContext* f = container.format.get();
    if (av_seek_frame(f, -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
      untimed_pictures = count_untimed_pictures(*f, stream, kMaxPacketsToEnd);
    }
  }
  return untimed_pictures;
}

std::int64_t SourceReader::Impl::place_100ns(std::int64_t place) const noexcept {
  const models::Rational rate = frame_rate_from_stream(frame_rate);
  return models::saturate_i64(av::ticks_to_100ns(place, rate.den, rate.num, av::Rounding::Nearest));
}

std::int64_t SourceReader::Impl::picture_time() {
  if (untimed) {
    last_time = place_100ns(next_place);
    next_place = models::saturate_i64(i128{next_place} + 1);
    return *last_time;
  }
  std::int64_t ts = frame->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) ts = frame->pts;
  if (decode_order_stamps) {
    // The stamps the library guesses trail by the decoder's reordering delay.
    const std::int64_t own = frame->pts;
    ts = AV_NOPTS_VALUE;
    if (own != AV_NOPTS_VALUE) {
      std::optional<std::int64_t> passed;
      while (!fed_keys.empty() && fed_keys.front() <= own) {
        passed = fed_keys.front();
        fed_keys.pop_front();
      }
      if (passed)
        pending_stamps.erase(pending_stamps.begin(),
                             std::lower_bound(pending_stamps.begin(), pending_stamps.end(), *passed));
    }
    if (!pending_stamps.empty()) {
      ts = pending_stamps.front();
      pending_stamps.erase(pending_stamps.begin());
    }
  }
  std::int64_t time = 0;
  if (ts != AV_NOPTS_VALUE) time = stream_time_100ns(ts, time_base, origin);
  // A picture without a time of its own to be shown is guessed at from its decode time, which
  // runs behind by the reordering delay: where that lands on or before the last picture, it
  // follows that one by a frame instead.
  const bool own_time = ts != AV_NOPTS_VALUE && (decode_order_stamps || frame->pts != AV_NOPTS_VALUE ||
                                                 !last_time || time > *last_time);
  if (!own_time && last_time && frame_rate && frame_rate->num > 0 && frame_rate->den > 0) {
    time = models::saturate_i64(i128{*last_time} +
                                av::ticks_to_100ns(1, frame_rate->den, frame_rate->num, av::Rounding::Down));
  }
  last_time = time;
  return time;
}

const MediaType& SourceReader::kept_type(RecentPicture which) const noexcept {
  return impl_->kept_picture(which).type;
}

std::expected<void, int> SourceReader::write_sample(RecentPicture which, std::span<std::uint8_t> luma,
                                                    std::span<std::uint8_t> chroma, std::uint64_t pitch) {
  const Impl::Kept& picture = impl_->kept_picture(which);
  const std::uint64_t rows = picture.type.coded_height;
  if (!picture.held || picture.type.rgba || pitch != picture.type.coded_width || luma.size() < pitch * rows ||
      chroma.size() < pitch * (rows / 2))
    return std::unexpected(AVERROR_INVALIDDATA);
  return convert_to_nv12(*picture.frame, picture.type, luma.data(), chroma.data(), impl_->scale);
}

std::expected<void, int> SourceReader::write_rgba(RecentPicture which, std::span<std::uint8_t> rgba,
                                                  std::uint64_t stride) {
  const Impl::Kept& picture = impl_->kept_picture(which);
  const std::uint64_t rows = picture.type.coded_height;
  if (!picture.held || !picture.type.rgba || stride == 0 || stride / 4 < picture.type.coded_width ||
      rgba.size() / stride < rows)
    return std::unexpected(AVERROR_INVALIDDATA);
  return rgb_picture_to_rgba(*picture.frame, rgba.data(), stride, impl_->scale, impl_->rgba);
}

std::expected<ReadOutcome, int> SourceReader::read_sample() {
  Impl& m = *impl_;
  ReadOutcome out;
  std::expected<Impl::Pulled, int> pulled = Impl::Pulled::Ended;
  if (!m.drained) pulled = m.pull_picture();
  if (!pulled) return std::unexpected(pulled.error());
  if (*pulled == Impl::Pulled::Ended) {
    (m.read_failed ? out.stream_error : out.end_of_stream) = true;
    return out;
  }
  if (*pulled == Impl::Pulled::NoPictureYet) return out;

  const AVFrame& frame = *m.frame;
  if (!size_supported(frame.width, frame.height)) {
    av_frame_unref(m.frame.get());
    return std::unexpected(AVERROR_INVALIDDATA);
  }
  const AVRational sample_aspect =
      av_guess_sample_aspect_ratio(m.container.format.get(), m.container.format->streams[m.stream], m.frame.get());
  const MediaType type = describe_picture(frame, m.frame_rate, m.rotation, sample_aspect);
  if (type != media_type_) {
    media_type_ = type;
    out.media_type_changed = true;
  }
  out.sample = Sample{m.picture_time()};
  std::swap(m.kept[0], m.kept[1]);
  Impl::Kept& latest = m.kept[1];
  av_frame_unref(latest.frame.get());
  av_frame_move_ref(latest.frame.get(), m.frame.get());
  latest.type = type;
  latest.held = true;
  return out;
}

namespace {

// The stream's first key packet after a seek, queued: packets before it cannot be decoded and
// are dropped.
struct KeyPacket {
  // When its picture is shown; none when the packet does not say. A decode time says it only
  // where pictures are shown in decode order: a reordering stream's key picture is shown after
  // the pictures that follow it.
  std::optional<std::int64_t> time;
  // Its decode time, which may be the demuxer's guess (a program stream's unstamped pictures).
  std::optional<std::int64_t> decoded;
};

template <typename Read>
std::optional<KeyPacket> peek_key_packet(Read read, int stream, bool shown_in_decode_order,
                                         std::deque<av::PacketPtr>& queue) {
  for (int i = 0; i < kMaxSkippedPackets; ++i) {
    av::PacketPtr packet(av_packet_alloc());
    if (!packet || read(*packet) < 0) return std::nullopt;
    if (packet->stream_index != stream || (packet->flags & AV_PKT_FLAG_KEY) == 0) continue;
    KeyPacket key;
    if (packet->pts != AV_NOPTS_VALUE) {
      key.time = packet->pts;
    } else if (shown_in_decode_order && packet->dts != AV_NOPTS_VALUE) {
      key.time = packet->dts;
    }
    if (packet->dts != AV_NOPTS_VALUE) key.decoded = packet->dts;
    queue.push_back(std::move(packet));
    return key;
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, int> SourceReader::set_current_position(std::int64_t position) {
  Impl& m = *impl_;
  if (m.untimed) return start_afresh_before(position);
  if (!m.paletted) return land_for_decoding(position);
  using Census = Impl::PaletteCensus;
  if (m.census == Census::None) {
    auto all = m.read_palette_changes(std::nullopt, m.palette_changes);
    if (!all) return std::unexpected(all.error());
    m.census = *all ? Census::Taken : Census::TooMany;
  }
  if (auto landed = land_for_decoding(position); !landed) return landed;
  // One palette all through: the decoder holds it already.
  if (m.census == Census::Taken) return m.palette_changes.size() > 1 ? m.give_palette_in_force(m.palette_changes)
                                                                     : std::expected<void, int>{};
  // Too many to keep: the one in force where the reads start is found by reading up to there.
  if (m.queued.empty()) return {};
  std::vector<Impl::PaletteChange> last;
  if (auto read = m.read_palette_changes(packet_time(*m.queued.front()), last); !read)
    return std::unexpected(read.error());
  if (auto landed = land_for_decoding(position); !landed) return landed;
  return m.give_palette_in_force(last);
}

std::expected<void, int> SourceReader::land_for_decoding(std::int64_t position) {
  Impl& m = *impl_;
  auto key = land_before(stream_ticks_at(position, m.time_base, m.origin));
  if (!key) return std::unexpected(key.error());
  // Pictures that follow a key picture in decode order but are shown before it cannot be
  // decoded from it; in decode-order stamps their times would be lost and every later picture
  // would take a time too early. Decoding from the key picture before gives them their
  // references.
  if (m.decode_order_stamps && *key && **key > std::numeric_limits<std::int64_t>::min()) {
    if (auto earlier = land_before(**key - 1); !earlier) return std::unexpected(earlier.error());
  }
  return {};
}

std::expected<std::optional<std::int64_t>, int> SourceReader::land_before(std::int64_t ts) {
  Impl& m = *impl_;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  AVFormatContext* f = m.container.format.get();
  // Containers without an index (transport streams) find positions by searching and may land
  // past the asked time: then the seek is repeated from ever earlier times until the first
  // key frame lies at or before it.
  const i128 one_second = std::max<i128>(1, i128{m.time_base.den} / std::max(m.time_base.num, 1));
  const bool shown_in_decode_order =
      m.decode_order_stamps || f->streams[m.stream]->codecpar->video_delay == 0;
  const auto& joins = m.container.joins;
  if (joins && !joins->joins.empty()) {
    // A file joined from parts is sought by bytes within a part; from the start when that
    // lands past the asked time or on a key picture of unknown time.
    if (auto sought = seek_in_parts(*f, *joins, m.stream, ts); !sought) return std::unexpected(sought.error());
    m.forget_decoding();
    const auto peeked = peek_key_packet([&m](AVPacket& p) { return m.read_packet(p); }, m.stream,
                                        shown_in_decode_order, m.queued);
    if (peeked && peeked->time && *peeked->time <= ts) return peeked->time;
  }
  i128 step = one_second;
  std::int64_t seek_ts = ts;
  std::optional<std::int64_t> key;
  for (int attempt = 0; attempt < kMaxSeekAttempts; ++attempt) {
    // The key frame at or before the position; when there is none, the first one after it.
    int ret = avformat_seek_file(f, m.stream, kMin, seek_ts, seek_ts, 0);
    const bool nothing_before = ret < 0;
    if (ret < 0) ret = avformat_seek_file(f, m.stream, kMin, seek_ts, kMax, 0);
    if (ret < 0) {
      // Some demuxers cannot seek in files that play from the start (a Matroska file that
      // indexes no picture, its one key picture neither marked key nor cued; an AVI whose index
      // marks no frame as key): the reads start there instead.
      if (auto again = m.start_over(ret); !again) return std::unexpected(again.error());
      return std::nullopt;
    }
    m.forget_decoding();
    const auto peeked = peek_key_packet([&m](AVPacket& p) { return m.read_packet(p); }, m.stream,
                                        shown_in_decode_order, m.queued);
    key.reset();
    if (peeked) key = peeked->time.value_or(kMin);
    // A key picture of unknown time may be shown after the target, and decoding from it would
    // miss the pictures before: it is taken only where it was decoded a second before the target,
    // more than any reordering delays a picture or a guessed decode time strays.
    const bool before = peeked && (peeked->time ? *peeked->time <= ts
                                                : peeked->decoded && i128{*peeked->decoded} + one_second <= ts);
    if (nothing_before || before || seek_ts == kMin) break;
    seek_ts = models::saturate_i64(i128{ts} - step);
    step *= 2;
  }
  return key;
}

std::expected<void, int> SourceReader::start_afresh_before(std::int64_t position) {
  Impl& m = *impl_;
  const models::Rational rate = frame_rate_from_stream(m.frame_rate);
  // The place of the picture shown at `position`: the last one placed at or before it.
  std::int64_t place = models::saturate_i64(av::ticks_from_100ns(position, rate.den, rate.num, av::Rounding::Down));
  if (place > 0 && m.place_100ns(place) > position) --place;
  // Decoding from the file's start shows every picture: it needs no count.
  std::optional<FreshStart> start;
  if (place > 0) {
    if (const auto& pictures = m.count_pictures()) start = start_before(*pictures, place);
  }
  const int ret = av_seek_frame(m.container.format.get(), -1, start ? start->byte : 0, AVSEEK_FLAG_BYTE);
  if (ret < 0) return std::unexpected(ret);
  m.forget_decoding();
  m.next_place = start ? start->shown : 0;
  return {};
}

}  // namespace pelorin::decoder
