#include "timing/untimed_pictures.hpp"

#include <algorithm>
#include <string_view>

#include "pelorin/av/owned.hpp"

namespace pelorin::decoder {

namespace {

// NAL unit types (H.264 Table 7-1, HEVC Table 7-1).
constexpr int kH264FirstSlice = 1;
constexpr int kH264LastSlice = 5;
constexpr int kH264Idr = 5;
constexpr int kHevcLastSlice = 31;
constexpr int kHevcRadlN = 6;
constexpr int kHevcRadlR = 7;
constexpr int kHevcRaslN = 8;
constexpr int kHevcRaslR = 9;
constexpr int kHevcFirstRandomAccess = 16;  // BLA_W_LP
constexpr int kHevcLastBrokenLink = 18;     // BLA_N_LP
constexpr int kHevcLastRandomAccess = 21;   // CRA_NUT

// The type of the first picture slice among the NAL units, each after a 00 00 01 start code.
std::optional<int> first_slice_type(AVCodecID codec, std::span<const std::uint8_t> data) noexcept {
  for (std::size_t i = 0; i + 3 < data.size(); ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const std::uint8_t header = data[i + 3];
    if (codec == AV_CODEC_ID_H264) {
      const int type = header & 0x1F;
      if (type >= kH264FirstSlice && type <= kH264LastSlice) return type;
    } else {
      const int type = (header >> 1) & 0x3F;
      if (type <= kHevcLastSlice) return type;
    }
    i += 2;
  }
  return std::nullopt;
}

}  // namespace

PictureKind classify_picture(AVCodecID codec, std::span<const std::uint8_t> packet) noexcept {
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) return PictureKind::None;
  const auto type = first_slice_type(codec, packet);
  if (!type) return PictureKind::None;
  if (codec == AV_CODEC_ID_H264) return *type == kH264Idr ? PictureKind::FreshStart : PictureKind::Picture;
  if (*type >= kHevcFirstRandomAccess && *type <= kHevcLastBrokenLink) return PictureKind::CleanBreak;
  if (*type >= kHevcFirstRandomAccess && *type <= kHevcLastRandomAccess) return PictureKind::FreshStart;
  if (*type == kHevcRaslN || *type == kHevcRaslR) return PictureKind::DroppedAtStart;
  if (*type == kHevcRadlN || *type == kHevcRadlR) return PictureKind::KeptLeading;
  return PictureKind::Picture;
}

bool stamps_no_packets(const AVFormatContext& format) noexcept {
  if (format.iformat == nullptr || format.iformat->name == nullptr) return false;
  const std::string_view name(format.iformat->name);
  return name == "h264" || name == "hevc";
}

std::optional<UntimedPictures> count_untimed_pictures(AVFormatContext& format, int stream, std::int64_t max_packets) {
  if (stream < 0 || static_cast<unsigned>(stream) >= format.nb_streams) return std::nullopt;
  const AVCodecID codec = format.streams[stream]->codecpar->codec_id;
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) return std::nullopt;
  av::PacketPtr packet(av_packet_alloc());
  if (!packet) return std::nullopt;
  UntimedPictures pictures;
  bool started = false;
  // After a picture that starts afresh, until the first picture shown after it: whether its
  // dropped leading pictures are never shown (the very first start's, a clean break's) and whether
  // it was recorded.
  bool leading = false;
  bool leading_first = false;
  bool leading_recorded = false;
  // Starts closer together than this many pictures are not recorded once the list was thinned.
  std::int64_t spacing = 1;
  bool ended = false;
  for (std::int64_t read = 0; read < max_packets && !ended; ++read) {
    ended = av_read_frame(&format, packet.get()) < 0;
    if (ended || packet->stream_index != stream || packet->data == nullptr) {
      av_packet_unref(packet.get());
      continue;
    }
    const PictureKind kind =
        classify_picture(codec, std::span<const std::uint8_t>(packet->data, static_cast<std::size_t>(packet->size)));
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    const std::int64_t byte = packet->pos;
    av_packet_unref(packet.get());
    const bool fresh = kind == PictureKind::FreshStart || kind == PictureKind::CleanBreak;
    if (kind == PictureKind::None || (!started && !fresh && !key)) continue;
    if (kind == PictureKind::DroppedAtStart && leading) {
      // Decoding from that start drops this picture: the first one shown from there comes
      // later. The very first start's, and a clean break's, are never shown.
      if (leading_first) continue;
      if (leading_recorded) ++pictures.starts.back().shown;
    } else if (kind != PictureKind::KeptLeading) {
      leading = false;
    }
    if (fresh) {
      leading = true;
      leading_first = !started || kind == PictureKind::CleanBreak;
      leading_recorded =
          byte >= 0 && (pictures.starts.empty() || pictures.starts.back().shown + spacing <= pictures.shown);
      if (leading_recorded && pictures.starts.size() == kMaxFreshStarts) {
        // Every other one goes: a seek decodes at most twice as far.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < pictures.starts.size(); i += 2) pictures.starts[kept++] = pictures.starts[i];
        pictures.starts.resize(kept);
        spacing *= 2;
      }
      if (leading_recorded) pictures.starts.push_back({byte, pictures.shown});
    }
    started = true;
    ++pictures.shown;
  }
  if (!ended) return std::nullopt;
  return pictures;
}

std::optional<FreshStart> start_before(const UntimedPictures& pictures, std::int64_t place) noexcept {
  const auto after = std::upper_bound(pictures.starts.begin(), pictures.starts.end(), place,
                                      [](std::int64_t p, const FreshStart& s) { return p < s.shown; });
  if (after == pictures.starts.begin()) return std::nullopt;
  return *std::prev(after);
}

}  // namespace pelorin::decoder
