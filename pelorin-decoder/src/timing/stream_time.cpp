/*
 * Converts stream stamps to 100 ns ticks from an origin and back, and measures how far each
 * stream's packets reach. read_every_packet drives the demuxer over every stream and hands each
 * packet to a callback; read_packets_to_end uses it to feed extend_reach one PacketReach per
 * stream.
 */
#include "timing/stream_time.hpp"

#include <algorithm>
#include <functional>

#include "pelorin/av/owned.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

using av::i128;

void extend_reach(PacketReach& reach, const AVPacket& packet) noexcept {
  // The delay only grows. Example: pts 3003 with dts 0 sets delay 3003, so a later packet carrying
  // only dts 9009 is placed at 12012.
  if (packet.pts != AV_NOPTS_VALUE && packet.dts != AV_NOPTS_VALUE && packet.pts > packet.dts)
    reach.delay = std::max(reach.delay, models::saturate_i64(i128{packet.pts} - packet.dts));
  i128 at = 0;
  if (packet.pts != AV_NOPTS_VALUE) {
    at = packet.pts;
  } else if (packet.dts != AV_NOPTS_VALUE) {
    at = i128{packet.dts} + reach.delay;
  } else {
    return;
  }
  // Set from the first packet with any time, not the smallest time seen.
  if (!reach.first) reach.first = models::saturate_i64(at);
  // A negative duration counts as 0, so end never falls before the packet's own time.
  const i128 end = at + std::max<std::int64_t>(packet.duration, 0);
  reach.end = reach.end ? std::max(*reach.end, end) : end;
}

PacketsRead read_every_packet(AVFormatContext& format, std::int64_t max_packets,
                              const std::function<bool(AVPacket&)>& take) {
  av::PacketPtr packet(av_packet_alloc());
  if (!packet) return PacketsRead::NoMemory;
  // Streams are switched to the default discard setting so their packets are read and counted too;
  // each stream's own setting is restored below.
  std::vector<AVDiscard> discard(format.nb_streams);
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    discard[i] = format.streams[i]->discard;
    format.streams[i]->discard = AVDISCARD_DEFAULT;
  }
  PacketsRead out = PacketsRead::Bounded;
  for (std::int64_t read = 0; read < max_packets && out == PacketsRead::Bounded; ++read) {
    // Any read error is taken as the end of the file.
    if (av_read_frame(&format, packet.get()) < 0) {
      out = PacketsRead::Ended;
    } else if (!take(*packet)) {
      out = PacketsRead::Stopped;
    }
    av_packet_unref(packet.get());
  }
  for (unsigned i = 0; i < format.nb_streams && i < discard.size(); ++i) format.streams[i]->discard = discard[i];
  return out;
}

std::optional<std::vector<PacketReach>> read_packets_to_end(AVFormatContext& format, std::int64_t max_packets) {
  std::vector<PacketReach> reach(format.nb_streams);
  const auto read = read_every_packet(format, max_packets, [&reach](AVPacket& packet) {
    if (packet.stream_index >= 0 && static_cast<std::size_t>(packet.stream_index) < reach.size())
      extend_reach(reach[static_cast<std::size_t>(packet.stream_index)], packet);
    return true;
  });
  // A bound hit or a failed packet allocation gives no result.
  if (read != PacketsRead::Ended) return std::nullopt;
  return reach;
}

std::int64_t stream_time_100ns(std::int64_t ts, AVRational tb, std::int64_t origin) noexcept {
  if (tb.num <= 0 || tb.den <= 0) return 0;
  return models::saturate_i64(av::ticks_to_100ns(ts, tb.num, tb.den, av::Rounding::Nearest) - origin);
}

std::int64_t stream_ticks_at(std::int64_t position, AVRational tb, std::int64_t origin) noexcept {
  if (tb.num <= 0 || tb.den <= 0) return 0;
  // Rounding down gives the stamp at or before the position.
  return models::saturate_i64(av::ticks_from_100ns(i128{position} + origin, tb.num, tb.den, av::Rounding::Down));
}

}  // namespace pelorin::decoder
