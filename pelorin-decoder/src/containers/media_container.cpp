#include "containers/media_container.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "sound/audio_stream.hpp"
#include "containers/chunk_sizes.hpp"
#include "containers/mp4_duration.hpp"
#include "pelorin/av/error_text.hpp"
#include "pelorin/av/owned.hpp"
#include "pelorin/av/wide_math.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/unicode/utf8.hpp"
#include "pictures/source_reader.hpp"
#include "timing/time_joins.hpp"

namespace pelorin::decoder {

using av::i128;

namespace {

// Bounds of the container probe: bytes and media time read while learning about the streams,
// streams a file may declare, and memory for each stream's index.
constexpr std::int64_t kMaxProbeBytes = 5'000'000;
constexpr std::int64_t kMaxAnalyzeMicroseconds = 5'000'000;
constexpr int kMaxStreams = 64;
constexpr unsigned kMaxIndexBytes = 1u << 20;
constexpr std::int64_t kMicroseconds = 1'000'000;

// Playlists, concatenation lists, image sequences and every demuxer that opens further
// resources by name are left out.
constexpr std::array<std::string_view, 22> kContainerFormats = {
    "mov",  "mp4",  "m4a",  "3gp",  "3g2",  "mj2",      "matroska", "webm", "avi", "asf",  "mpegts",
    "mpeg", "flv",  "ogg",  "wav",  "mp3",  "aac",      "flac",     "ivf",  "w64", "h264", "hevc",
};

// The most samples a stream's bytes can carry, as samples per so many bytes, in the densest
// coding of its codec: PCM and ADPCM exactly their bits; MPEG audio a third above its lowest bit
// rate (8 kbit/s at 24 kHz, 24 samples a byte); FLAC its largest block in its smallest frame
// (65535 samples in 8 bytes); other codings a generous bound above any of their frames.
struct Density {
  std::int64_t samples = 0;
  std::int64_t bytes = 1;
};

Density densest_coding(const AVCodecParameters& par) noexcept {
  const int channels = par.ch_layout.nb_channels;
  const int bits = av_get_bits_per_sample(par.codec_id);
  if (par.codec_id >= AV_CODEC_ID_FIRST_AUDIO && par.codec_id < AV_CODEC_ID_AMR_NB && bits > 0 && channels > 0) {
    return {8, std::int64_t{bits} * channels};
  }
  switch (par.codec_id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
      return {32, 1};
    case AV_CODEC_ID_FLAC:
      return {8192, 1};
    default:
      return {65536, 1};
  }
}

constexpr int kIoBufferSize = 32768;

int read_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto* cursor = static_cast<FileCursor*>(opaque);
  const auto got = cursor->file->read_from(static_cast<std::uint64_t>(cursor->at), buffer, static_cast<std::size_t>(size));
  if (got < 0) return AVERROR(errno);
  if (got == 0) return AVERROR_EOF;
  cursor->at += got;
  return static_cast<int>(got);
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
  auto* cursor = static_cast<FileCursor*>(opaque);
  const auto size = static_cast<std::int64_t>(cursor->file->size());
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return size;
  std::int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = cursor->at;
  } else if (whence == SEEK_END) {
    base = size;
  } else if (whence != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  std::int64_t to = 0;
  if (__builtin_add_overflow(base, offset, &to) || to < 0) return AVERROR(EINVAL);
  cursor->at = to;
  return to;
}

// A failure before the data was looked at: both of the platform's ways of opening fail alike.
core::DecodeError not_opened(int code) { return source_open_error(code, code); }

std::expected<void, core::DecodeError> attach_byte_stream(OpenedContainer& c) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return std::unexpected(not_opened(AVERROR(ENOMEM)));
  c.io.reset(avio_alloc_context(buffer, kIoBufferSize, 0, c.cursor.get(), read_packet, nullptr, seek_file));
  if (!c.io) {
    av_free(buffer);
    return std::unexpected(not_opened(AVERROR(ENOMEM)));
  }
  return {};
}

struct Recognised {
  const AVInputFormat* format = nullptr;
  bool ignore_index = false;  // see ContainerClaims::IndexUnchecked
};

// The container the data is, when it is one read here and holds what it claims. A claim that
// does not fit is named with the file at `path`.
std::expected<Recognised, core::DecodeError> recognise_container(OpenedContainer& c, const std::string& path) {
  const AVInputFormat* format = nullptr;
  const int ret = av_probe_input_buffer2(c.io.get(), &format, "", nullptr, 0, kMaxFormatProbeBytes);
  if (ret < 0 && ret != AVERROR_INVALIDDATA && ret != AVERROR_EOF) return std::unexpected(not_opened(ret));
  if (ret < 0 || format == nullptr || !container_allowed(format->name)) return std::unexpected(unrecognized_container());
  const auto claims = container_claims(*format, c.cursor->file->fd());
  if (!claims) return std::unexpected(core::open_error(path + ": " + claims.error()));
  return Recognised{format, *claims == ContainerClaims::IndexUnchecked};
}

// Whether a failure of the demuxer means the data is not its container (or a damaged one)
// rather than a failure to read the file.
bool refused_by_demuxer(int code) {
  return code == AVERROR_INVALIDDATA || code == AVERROR_EOF || code == AVERROR_STREAM_NOT_FOUND;
}

std::expected<void, core::DecodeError> open_demuxer(OpenedContainer& c, const Recognised& recognised) {
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return std::unexpected(not_opened(AVERROR(ENOMEM)));
  raw->pb = c.io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (recognised.ignore_index) raw->flags |= AVFMT_FLAG_IGNIDX;
  bound_container_probe(*raw);
  av::Options options;
  int ret = options.set("protocol_whitelist", "file");
  if (ret >= 0) ret = options.set("format_whitelist", container_whitelist().c_str());
  if (ret < 0) {
    avformat_free_context(raw);
    return std::unexpected(not_opened(ret));
  }
  // No name: a demuxer finds nothing to open beside the file. On failure the call frees the
  // context itself.
  ret = avformat_open_input(&raw, "", recognised.format, options.get());
  if (ret < 0) return std::unexpected(refused_by_demuxer(ret) ? unrecognized_container() : not_opened(ret));
  c.format.reset(raw);
  return {};
}

// Opens the container in `file`, opened at `path`, from its first byte.
std::expected<OpenedContainer, core::DecodeError> open_file(std::shared_ptr<const files::ReadOnlyFile> file,
                                                            const std::string& path) {
  OpenedContainer c;
  c.cursor = std::make_unique<FileCursor>(FileCursor{std::move(file), path, 0});
  if (auto attached = attach_byte_stream(c); !attached) return std::unexpected(std::move(attached.error()));
  auto format = recognise_container(c, path);
  if (!format) return std::unexpected(std::move(format.error()));
  if (auto opened = open_demuxer(c, *format); !opened) return std::unexpected(std::move(opened.error()));
  const int ret = find_stream_info(*c.format);
  if (ret < 0) return std::unexpected(core::open_error(av::error_text(ret)));
  return c;
}

}  // namespace

std::expected<OpenedContainer, core::DecodeError> open_container(const std::string& path) {
  if (!unicode::is_well_formed_utf8(path)) return std::unexpected(core::open_error("path is not valid UTF-8"));
  if (path.find('\0') != std::string::npos) return std::unexpected(core::open_error("path holds a NUL character"));
  silence_library_log();
  auto file = files::ReadOnlyFile::open(path);
  if (!file) return std::unexpected(not_opened(AVERROR(file.error())));
  auto c = open_file(std::make_shared<const files::ReadOnlyFile>(std::move(*file)), path);
  if (!c) return c;
  auto joins = file_joins(*c->format, c->cursor->file->fd());
  if (!joins) return std::unexpected(core::open_error(path + ": " + joins.error()));
  c->joins = std::move(*joins);
  if (c->joins) start_where_closed_up(*c->format, *c->joins);
  c->unedited_start = unedited_start_100ns(*c->format, c->cursor->file->fd());
  return c;
}

std::expected<void, core::DecodeError> reopen_container(OpenedContainer& container) {
  auto again = open_file(container.cursor->file, container.cursor->path);
  if (!again) return std::unexpected(std::move(again.error()));
  const AVFormatContext& before = *container.format;
  const AVFormatContext& after = *again->format;
  bool same = before.nb_streams == after.nb_streams;
  for (unsigned i = 0; same && i < before.nb_streams; ++i) {
    const AVCodecParameters* a = before.streams[i]->codecpar;
    const AVCodecParameters* b = after.streams[i]->codecpar;
    same = a != nullptr && b != nullptr && a->codec_type == b->codec_type && a->codec_id == b->codec_id;
  }
  if (!same) return std::unexpected(core::open_error("the file no longer holds the streams it held when opened"));
  // The demuxer goes before the byte stream it reads, and that before its place in the file.
  // The joins found at the first opening hold for the same file.
  if (container.joins) start_where_closed_up(*again->format, *container.joins);
  container.format = std::move(again->format);
  container.io = std::move(again->io);
  container.cursor = std::move(again->cursor);
  return {};
}

bool container_allowed(const char* names) noexcept {
  if (names == nullptr) return false;
  std::string_view list(names);
  while (true) {
    const auto comma = list.find(',');
    if (std::find(kContainerFormats.begin(), kContainerFormats.end(), list.substr(0, comma)) !=
        kContainerFormats.end())
      return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

const std::string& container_whitelist() {
  static const std::string list = [] {
    std::string text;
    for (auto name : kContainerFormats) {
      if (!text.empty()) text += ',';
      text += name;
    }
    return text;
  }();
  return list;
}

void bound_container_probe(AVFormatContext& context) noexcept {
  context.probesize = kMaxProbeBytes;
  context.max_analyze_duration = kMaxAnalyzeMicroseconds;
  context.format_probesize = static_cast<int>(kMaxFormatProbeBytes);
  context.max_streams = kMaxStreams;
  context.max_index_size = kMaxIndexBytes;
}

std::expected<ContainerClaims, std::string> container_claims(const AVInputFormat& format, int fd) {
  // The library reads the ID3 tags at the start of any file before its demuxer.
  if (auto tags = id3_claims_fit(fd); !tags) return std::unexpected(std::move(tags.error()));
  if (format.name == nullptr) return ContainerClaims::Fit;
  const std::string_view name(format.name);
  const auto fit = [](ClaimsCheck check) -> std::expected<ContainerClaims, std::string> {
    if (!check) return std::unexpected(std::move(check.error()));
    return ContainerClaims::Fit;
  };
  // The ISO media demuxer sizes its sample index by the tables' entry counts.
  if (name.find("mp4") != std::string_view::npos) {
    if (!mp4_claims_fit(fd)) return std::unexpected("its sample tables count more entries than the file has bytes for");
    return ContainerClaims::Fit;
  }
  // The WAV, AVI, FLAC and FLV demuxers allocate what a metadata chunk states.
  if (name == "wav" || name == "avi") return fit(riff_claims_fit(fd));
  if (name == "flac") return fit(flac_claims_fit(fd));
  if (name == "flv") {
    // The FLV demuxer takes an index from any script tag while it has none, however late.
    const auto reach = flv_claims(fd);
    if (!reach) return std::unexpected(std::move(reach.error()));
    return *reach == FlvReach::AllTags ? ContainerClaims::Fit : ContainerClaims::IndexUnchecked;
  }
  return ContainerClaims::Fit;
}

bool has_audio_or_video(const AVFormatContext& format) noexcept {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVCodecParameters* par = format.streams[i]->codecpar;
    if (par != nullptr && (par->codec_type == AVMEDIA_TYPE_AUDIO || par->codec_type == AVMEDIA_TYPE_VIDEO)) return true;
  }
  return false;
}

void read_only_stream(AVFormatContext& format, int index) noexcept {
  for (unsigned i = 0; i < format.nb_streams; ++i)
    format.streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

bool has_video(const AVFormatContext& format) noexcept {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream* s = format.streams[i];
    if (s->codecpar != nullptr && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
      return true;
  }
  return false;
}

std::optional<std::int64_t> longest_sound_us(const AVFormatContext& format, std::int64_t bytes) noexcept {
  if (bytes < 0 || has_video(format)) return std::nullopt;
  std::optional<i128> longest;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVCodecParameters* par = format.streams[i]->codecpar;
    if (par == nullptr || par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (par->sample_rate <= 0) return std::nullopt;
    const Density most = densest_coding(*par);
    const i128 us = i128{bytes} * most.samples * kMicroseconds / (i128{most.bytes} * par->sample_rate);
    longest = longest ? std::max(*longest, us) : us;
  }
  if (!longest) return std::nullopt;
  return models::saturate_i64(*longest);
}

namespace {

// How far a stated length may run past the end of the streams and still be believed: a
// container may round its statement, or count the time its last picture stays on screen.
constexpr std::int64_t kStatedOverrun = av::kHundredNsPerSecond;

bool shows_sound_or_pictures(const AVStream& s) noexcept {
  if (s.codecpar == nullptr || (s.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) return false;
  return s.codecpar->codec_type == AVMEDIA_TYPE_AUDIO || s.codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

// Whether the demuxer's stream lengths come from tables that list every sample (ISO media's,
// whose sum bounds the header's word). Other containers' stream lengths are header words: an
// AVI stream header's frame count, an IVF header's.
bool lengths_from_sample_tables(const AVFormatContext& format) noexcept {
  return format.iformat != nullptr && format.iformat->name != nullptr &&
         std::string_view(format.iformat->name).find("mp4") != std::string_view::npos;
}

// Where the sound and picture streams end by their own sample tables, in 100 ns ticks on the
// container's clock; none unless the container has such tables and every one of them states
// its length.
std::optional<std::int64_t> tables_end_100ns(const AVFormatContext& format) noexcept {
  if (!lengths_from_sample_tables(format)) return std::nullopt;
  std::optional<std::int64_t> end;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream& s = *format.streams[i];
    if (!shows_sound_or_pictures(s)) continue;
    if (s.duration == AV_NOPTS_VALUE || s.duration <= 0) return std::nullopt;
    const std::int64_t start = s.start_time != AV_NOPTS_VALUE ? s.start_time : 0;
    const std::int64_t at = stream_time_100ns(models::saturate_i64(i128{start} + s.duration), s.time_base, 0);
    end = end ? std::max(*end, at) : at;
  }
  return end;
}

// The bytes before a file's end read to learn where its packets end when it indexes no picture:
// the last packets of every stream lie well within them, as streams are interleaved.
constexpr std::int64_t kTailBytes = std::int64_t{1} << 22;

enum class ReadFrom { LastIndexedPicture, Here, Tail };

// Where the last packets of the sound and picture streams end, in 100 ns ticks on the
// container's clock, read from the last picture the demuxer indexed, from the container's
// position, or from the last kTailBytes of the file.
std::optional<std::int64_t> packets_end_100ns(AVFormatContext& format, ReadFrom from, std::int64_t max_packets) {
  if (from == ReadFrom::Tail) {
    const std::int64_t size = format.pb != nullptr ? avio_size(format.pb) : -1;
    if (size <= 0 || format.iformat == nullptr || (format.iformat->flags & AVFMT_NO_BYTE_SEEK) != 0 ||
        av_seek_frame(&format, -1, std::max<std::int64_t>(0, size - kTailBytes), AVSEEK_FLAG_BYTE) < 0)
      return std::nullopt;
  }
  if (from == ReadFrom::LastIndexedPicture) {
    std::optional<std::pair<int, std::int64_t>> last;
    for (unsigned i = 0; i < format.nb_streams && !last; ++i) {
      AVStream* s = format.streams[i];
      if (!shows_sound_or_pictures(*s) || s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      const int count = avformat_index_get_entries_count(s);
      const AVIndexEntry* entry = count > 0 ? avformat_index_get_entry(s, count - 1) : nullptr;
      if (entry != nullptr) last = std::pair{static_cast<int>(i), entry->timestamp};
    }
    if (!last || avformat_seek_file(&format, last->first, std::numeric_limits<std::int64_t>::min(), last->second,
                                    last->second, 0) < 0)
      return std::nullopt;
  }
  const auto reach = read_packets_to_end(format, max_packets);
  if (!reach) return std::nullopt;
  std::optional<std::int64_t> end;
  for (unsigned i = 0; i < format.nb_streams && i < reach->size(); ++i) {
    const AVStream& s = *format.streams[i];
    const auto& r = (*reach)[i];
    if (!shows_sound_or_pictures(s) || !r.end) continue;
    const std::int64_t at = stream_time_100ns(models::saturate_i64(*r.end), s.time_base, 0);
    end = end ? std::max(*end, at) : at;
  }
  return end;
}

bool indexes_pictures(const AVFormatContext& format) noexcept {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream* s = format.streams[i];
    if (shows_sound_or_pictures(*s) && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        avformat_index_get_entries_count(s) > 0)
      return true;
  }
  return false;
}

// Whether most gaps between the shown pictures the demuxer indexed are one frame at `rate`
// (within an eighth of a frame, or a tick of the stream's clock). A container that indexes every
// picture (MP4, AVI) shows the spacing; one that indexes key pictures only (Matroska's cues)
// bears nothing out.
bool indexed_pictures_spaced_at(AVStream& s, AVRational rate) noexcept {
  const AVRational tb = s.time_base;
  if (tb.num <= 0 || tb.den <= 0 || rate.num <= 0 || rate.den <= 0) return false;
  // In units of 1 / (tb.num x rate.num) of a tick.
  const i128 frame = i128{tb.den} * rate.den;
  const i128 tick = i128{tb.num} * rate.num;
  const int count = avformat_index_get_entries_count(&s);
  std::int64_t gaps = 0;
  std::int64_t spaced = 0;
  std::optional<std::int64_t> previous;
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(&s, i);
    if (entry == nullptr || (entry->flags & AVINDEX_DISCARD_FRAME) != 0) continue;
    if (previous) {
      i128 off = (i128{entry->timestamp} - *previous) * tick - frame;
      if (off < 0) off = -off;
      ++gaps;
      if (off <= frame / 8 || off <= tick) ++spaced;
    }
    previous = entry->timestamp;
  }
  return gaps > 0 && spaced * 2 > gaps;
}

}  // namespace

std::optional<std::int64_t> held_duration_100ns(AVFormatContext& format, std::int64_t max_packets,
                                                const TimeJoins* joins) {
  std::optional<std::int64_t> stated;
  if (std::int64_t d = 0; format.duration != AV_NOPTS_VALUE && format.duration > 0 &&
                          !__builtin_mul_overflow(format.duration, std::int64_t{10}, &d))
    stated = d;
  const std::int64_t start =
      format.start_time != AV_NOPTS_VALUE ? models::saturate_i64(i128{format.start_time} * 10) : 0;
  const auto believed = [&](std::int64_t end) -> std::optional<std::int64_t> {
    const std::int64_t held = models::saturate_i64(i128{end} - start);
    if (held <= 0) return stated;
    return stated && *stated <= models::saturate_i64(i128{held} + kStatedOverrun) ? *stated : held;
  };
  if (joins != nullptr && joins->end) {
    const std::int64_t held = models::saturate_i64(i128{*joins->end} - start);
    if (held > 0) return held;
  }
  if (auto end = tables_end_100ns(format)) return believed(*end);
  const bool indexed = indexes_pictures(format);
  // The last indexed entry may lie past every packet (FLV indexes its closing tag).
  if (indexed) {
    if (auto end = packets_end_100ns(format, ReadFrom::LastIndexedPicture, max_packets)) return believed(*end);
  }
  // Reading a whole file is for one that states no usable length and is still at its start.
  const ReadFrom from = stated || indexed ? ReadFrom::Tail : ReadFrom::Here;
  if (auto end = packets_end_100ns(format, from, max_packets)) return believed(*end);
  return stated;
}

std::optional<models::Rational> shown_picture_rate(AVStream& stream) noexcept {
  const AVRational base = stream.r_frame_rate;
  const AVRational average = stream.avg_frame_rate;
  if (base.num > 0 && base.den > 0 &&
      ((average.num > 0 && average.den > 0 && av_cmp_q(base, average) == 0) || indexed_pictures_spaced_at(stream, base)))
    return models::Rational{base.num, base.den};
  for (AVRational r : {average, base}) {
    if (r.num >= 0 && r.den >= 0 && (r.num > 0 || r.den > 0)) return models::Rational{r.num, r.den};
  }
  return std::nullopt;
}

int find_stream_info(AVFormatContext& format) {
  const unsigned streams = format.nb_streams;
  std::vector<AVDictionary*> options(streams, nullptr);
  const std::string max_pixels = std::to_string(kMaxCodedPixels);
  int ret = 0;
  for (unsigned i = 0; i < streams && ret >= 0; ++i) ret = av_dict_set(&options[i], "max_pixels", max_pixels.c_str(), 0);
  if (ret >= 0) ret = avformat_find_stream_info(&format, options.empty() ? nullptr : options.data());
  // The call may have replaced the dictionaries.
  for (auto& dictionary : options) av_dict_free(&dictionary);
  // A length the file's bytes cannot hold (a header's frame or sample count, a data size, a
  // stated duration) is taken as no length at all: the library sizes nothing by it, and
  // readers find the length as for a file that states none.
  if (ret >= 0 && format.duration != AV_NOPTS_VALUE && format.pb != nullptr) {
    const auto longest = longest_sound_us(format, avio_size(format.pb));
    if (longest && format.duration > *longest) format.duration = AV_NOPTS_VALUE;
  }
  return ret;
}

namespace {

// The start of a frame of the file's first sound stream nearest `pictures_start` (in ticks of
// `pictures`), in 100 ns ticks, when it lies within a tick of the pictures' clock: a muxer that
// moves the pictures by the sound's lead (its encoder's priming, whole frames) rounds the move
// to their clock. None for sound whose frames have no one length, and for clocks and times too
// large to compare.
std::optional<std::int64_t> sound_frame_near(const AVFormatContext& format, const AVStream& pictures,
                                             std::int64_t pictures_start) noexcept {
  constexpr std::int64_t kMaxTicks = std::int64_t{1} << 36;
  constexpr int kMaxPart = 1 << 24;
  const AVStream* sound = nullptr;
  for (unsigned i = 0; i < format.nb_streams && sound == nullptr; ++i) {
    const AVStream* s = format.streams[i];
    if (shows_sound_or_pictures(*s) && s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) sound = s;
  }
  if (sound == nullptr || sound->start_time == AV_NOPTS_VALUE) return std::nullopt;
  const AVRational vt = pictures.time_base;
  const AVRational at = sound->time_base;
  const i128 rate = sound->codecpar->sample_rate;
  const i128 frame = sound->codecpar->frame_size;
  if (vt.num <= 0 || vt.den <= 0 || at.num <= 0 || at.den <= 0 || rate <= 0 || frame <= 0 || vt.num > kMaxPart ||
      vt.den > kMaxPart || at.num > kMaxPart || at.den > kMaxPart || rate > kMaxPart || frame > kMaxPart ||
      pictures_start < 0 || pictures_start > kMaxTicks || sound->start_time < -kMaxTicks || sound->start_time > kMaxTicks)
    return std::nullopt;
  // In samples, times vt.den x at.den.
  const i128 scale = i128{vt.den} * at.den;
  const i128 picture = i128{pictures_start} * vt.num * rate * at.den;
  const i128 first = i128{sound->start_time} * at.num * rate * vt.den;
  const i128 step = frame * scale;
  const i128 k = av::floor_div(2 * (picture - first) + step, 2 * step);
  const i128 nearest = first + k * step;
  const i128 off = nearest > picture ? nearest - picture : picture - nearest;
  if (k < 1 || off > i128{vt.num} * rate * at.den) return std::nullopt;
  return models::saturate_i64((nearest * av::kHundredNsPerSecond * 2 + scale * rate) / (2 * scale * rate));
}

}  // namespace

std::int64_t unedited_start_100ns(const AVFormatContext& format, int fd) {
  // Only ISO media has edit lists.
  if (!lengths_from_sample_tables(format)) return 0;
  const AVStream* pictures = nullptr;
  for (unsigned i = 0; i < format.nb_streams && pictures == nullptr; ++i) {
    const AVStream* s = format.streams[i];
    if (shows_sound_or_pictures(*s) && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) pictures = s;
  }
  if (pictures == nullptr || pictures->start_time == AV_NOPTS_VALUE || !mp4_fragments_without_edits(fd)) return 0;
  // The demuxer indexes the samples of the fragments it has read, the first one among them.
  auto* s = const_cast<AVStream*>(pictures);
  const int count = avformat_index_get_entries_count(s);
  i128 stretch = 0;
  if (count >= 3) {
    const AVIndexEntry* first = avformat_index_get_entry(s, 0);
    const AVIndexEntry* second = avformat_index_get_entry(s, 1);
    const AVIndexEntry* third = avformat_index_get_entry(s, 2);
    if (first != nullptr && second != nullptr && third != nullptr)
      stretch = std::max<i128>(0, (i128{second->timestamp} - first->timestamp) - (i128{third->timestamp} - second->timestamp));
  }
  const std::int64_t first = models::saturate_i64(i128{pictures->start_time} + stretch);
  if (stretch > 0) {
    if (auto exact = sound_frame_near(format, *pictures, first)) return *exact;
  }
  return std::max<std::int64_t>(stream_time_100ns(first, pictures->time_base, 0), 0);
}

std::int64_t time_origin_100ns(const OpenedContainer& container) noexcept {
  return container.format ? models::saturate_i64(i128{time_origin_100ns(*container.format)} + container.unedited_start) : 0;
}

std::int64_t time_origin_100ns(const AVFormatContext& format) noexcept {
  if (format.iformat == nullptr) return 0;
  // An FLV recorded from a live stream counts from the broadcast's start.
  const bool flv = format.iformat->name != nullptr && std::string_view(format.iformat->name) == "flv";
  const bool anywhere = (format.iformat->flags & AVFMT_TS_DISCONT) != 0 || flv;
  std::optional<std::int64_t> earliest;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream* s = format.streams[i];
    if (s->codecpar == nullptr || s->start_time == AV_NOPTS_VALUE) continue;
    const auto type = s->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    // Exact in each stream's own ticks, so the earliest stream's first stamp becomes 0.
    const std::int64_t start = stream_time_100ns(s->start_time, s->time_base, 0);
    earliest = earliest ? std::min(*earliest, start) : start;
  }
  if (!earliest) return 0;
  // Others count from their zero, or from a stream stamped before it (an Opus stream's
  // pre-skip in Matroska), as ffmpeg plays them.
  if (!anywhere) return std::min<std::int64_t>(*earliest, 0);
  // Transport and program streams stamp in 33 bits from anywhere: a clock that goes round soon
  // after the start is unwrapped by the library moving the stamps before the wrap below 0, where
  // the earliest start is the origin all the same.
  if (*earliest < 0 && !stamps_may_jump(format)) return 0;
  return *earliest;
}

}  // namespace pelorin::decoder
