/*
 * Sets the limits and checks applied when a container is opened through libavformat, and converts
 * stream stamps to the 100 ns ticks that video and audio share. container_allowed and
 * container_whitelist are two views of the same list. bound_container_probe acts before the open,
 * container_claims_fit once the format is known, and find_stream_info then learns the streams
 * under a picture-size cap. time_origin_100ns picks the origin that stream_time_100ns subtracts
 * and stream_ticks_at adds back, so the two conversions invert each other up to rounding.
 */
#include "media_container.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "mp4_duration.hpp"
#include "pelorin/av/wide_math.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

using av::i128;

namespace {

// Bounds of the container probe: bytes and media time read while learning about the streams,
// streams a file may declare, and memory for each stream's index.
constexpr std::int64_t kMaxProbeBytes = 5'000'000;
constexpr std::int64_t kMaxAnalyzeMicroseconds = 5'000'000;
constexpr int kMaxStreams = 64;
// 1 MiB of index memory per stream.
constexpr unsigned kMaxIndexBytes = 1u << 20;

// Playlists, concatenation lists, image sequences and every demuxer that opens further
// resources by name are left out.
constexpr std::array<std::string_view, 22> kContainerFormats = {
    "mov",  "mp4",  "m4a",  "3gp",  "3g2",  "mj2",      "matroska", "webm", "avi", "asf",  "mpegts",
    "mpeg", "flv",  "ogg",  "wav",  "mp3",  "aac",      "flac",     "ivf",  "w64", "h264", "hevc",
};

}  // namespace

// Each comma-separated name is compared exactly and case-sensitively. "mov,mp4,m4a" matches on
// "mov". In "xyz," the empty name after the comma matches nothing, so the result is false.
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
  // Built once on first use. The names are joined by commas with none at the end.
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

bool container_claims_fit(const AVInputFormat& format, int fd) {
  // The ISO media demuxer sizes its sample index by the tables' entry counts.
  if (format.name == nullptr || std::string_view(format.name).find("mp4") == std::string_view::npos) return true;
  return mp4_claims_fit(fd);
}

bool has_audio_or_video(const AVFormatContext& format) noexcept {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVCodecParameters* par = format.streams[i]->codecpar;
    if (par != nullptr && (par->codec_type == AVMEDIA_TYPE_AUDIO || par->codec_type == AVMEDIA_TYPE_VIDEO)) return true;
  }
  return false;
}

int find_stream_info(AVFormatContext& format) {
  const unsigned streams = format.nb_streams;
  // One dictionary per stream, each capping max_pixels. If any set fails, stream info is not read
  // and that error is returned. With no streams, nullptr is passed.
  std::vector<AVDictionary*> options(streams, nullptr);
  const std::string max_pixels = std::to_string(kMaxCodedPixels);
  int ret = 0;
  for (unsigned i = 0; i < streams && ret >= 0; ++i) ret = av_dict_set(&options[i], "max_pixels", max_pixels.c_str(), 0);
  if (ret >= 0) ret = avformat_find_stream_info(&format, options.empty() ? nullptr : options.data());
  // The call may have replaced the dictionaries.
  for (auto& dictionary : options) av_dict_free(&dictionary);
  return ret;
}

std::int64_t time_origin_100ns(const AVFormatContext& format) noexcept {
  // Only formats flagged AVFMT_TS_DISCONT get a nonzero origin.
  if (format.iformat == nullptr || (format.iformat->flags & AVFMT_TS_DISCONT) == 0) return 0;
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
  // A negative earliest start still gives origin 0, so stamps are never shifted forward.
  return earliest && *earliest > 0 ? *earliest : 0;
}

std::int64_t stream_time_100ns(std::int64_t ts, AVRational tb, std::int64_t origin) noexcept {
  // A time base that is zero or negative gives 0 rather than dividing by it.
  if (tb.num <= 0 || tb.den <= 0) return 0;
  // Example: ts 90000 at 1/90000 is 10,000,000 ticks (1 s). With origin 2,000,000 the result is
  // 8,000,000.
  return models::saturate_i64(av::ticks_to_100ns(ts, tb.num, tb.den, av::Rounding::Nearest) - origin);
}

std::int64_t stream_ticks_at(std::int64_t position, AVRational tb, std::int64_t origin) noexcept {
  if (tb.num <= 0 || tb.den <= 0) return 0;
  // Inverse of the above: 8,000,000 + 2,000,000 = 10,000,000 ticks gives stamp 90000 at 1/90000.
  // Rounding down keeps the stamp at or before the position.
  return models::saturate_i64(av::ticks_from_100ns(i128{position} + origin, tb.num, tb.den, av::Rounding::Down));
}

}  // namespace pelorin::decoder
