#include "sound/sound_stream.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "sound/audio_stream.hpp"
#include "pelorin/av/error_text.hpp"

namespace pelorin::decoder {

namespace {

// The decoder's own messages go below the library's default log level: failures come back as
// codes, and the last message is kept as the reason.
constexpr int kQuietLogOffset = AV_LOG_DEBUG - AV_LOG_WARNING;

// The stream's sound as a reader knows it: by its codec's name, or by the tag its container gave
// a codec the library does not know (a WAV's format number, a four-letter code).
std::string sound_name(const AVCodecParameters& par) {
  if (par.codec_id != AV_CODEC_ID_NONE) return std::string(avcodec_get_name(par.codec_id)) + " sound";
  const std::uint32_t tag = par.codec_tag;
  if (tag == 0) return "sound of a codec that names no tag";
  bool letters = true;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t c = tag >> shift & 0xFFu;
    letters = letters && c >= 0x20 && c < 0x7F;
  }
  if (letters) {
    const std::string code{static_cast<char>(tag), static_cast<char>(tag >> 8), static_cast<char>(tag >> 16),
                           static_cast<char>(tag >> 24)};
    return "sound tagged '" + code + "'";
  }
  std::array<char, 16> hex{};
  std::snprintf(hex.data(), hex.size(), tag <= 0xFFFFu ? "0x%04X" : "0x%08X", static_cast<unsigned>(tag));
  return "sound tagged " + std::string(hex.data());
}

// The stream's decoder, open; or why it does not open.
std::expected<av::CodecPtr, std::string> open_decoder(const AVStream& stream) {
  const AVCodecParameters& par = *stream.codecpar;
  const AVCodec* decoder = avcodec_find_decoder(par.codec_id);
  if (decoder == nullptr) return std::unexpected("no decoder for its " + sound_name(par));
  av::CodecPtr codec(avcodec_alloc_context3(decoder));
  if (!codec) return std::unexpected(av::error_text(AVERROR(ENOMEM)));
  int ret = avcodec_parameters_to_context(codec.get(), &par);
  if (ret < 0) return std::unexpected(av::error_text(ret));
  codec->pkt_timebase = stream.time_base.num > 0 && stream.time_base.den > 0 ? stream.time_base : AVRational{1, 1};
  codec->log_level_offset = kQuietLogOffset;
  {
    LibraryLogCapture log;
    ret = avcodec_open2(codec.get(), decoder, nullptr);
    if (ret < 0) {
      return std::unexpected("its " + sound_name(par) + " does not open: " +
                             (log.last().empty() ? av::error_text(ret) : log.last()));
    }
  }
  const int rate = codec->sample_rate > 0 ? codec->sample_rate : par.sample_rate;
  const int channels = codec->ch_layout.nb_channels > 0 ? codec->ch_layout.nb_channels : par.ch_layout.nb_channels;
  if (rate < kMinSourceRate || rate > kMaxSourceRate) {
    return std::unexpected("its sound's rate of " + std::to_string(rate) + " Hz is outside " +
                           std::to_string(kMinSourceRate) + " to " + std::to_string(kMaxSourceRate) + " Hz");
  }
  if (channels <= 0 || channels > kMaxSourceChannels) {
    return std::unexpected("its sound's " + std::to_string(channels) + " channels are outside 1 to " +
                           std::to_string(kMaxSourceChannels));
  }
  return codec;
}

}  // namespace

std::expected<SoundStream, NoSound> open_sound_stream(const AVFormatContext& format) {
  NoSound none;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream* s = format.streams[i];
    if (s->codecpar == nullptr || s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    auto codec = open_decoder(*s);
    if (codec) return SoundStream{static_cast<int>(i), std::move(*codec)};
    if (!none.audio_streams) none.reason = std::move(codec.error());
    none.audio_streams = true;
  }
  return std::unexpected(std::move(none));
}

}  // namespace pelorin::decoder
