/*
 * Records the decode stamps of key video pictures while a file is read from its start, and after a
 * seek moves the stamps of the seeked stream back onto them. A key packet is matched by its
 * stream, size and a hash of its first bytes, and among equal matches by the stored stamp nearest
 * the demuxer's current guess. record_key_stamp runs during the first read, finish_key_stamps once
 * after it and before any lookup, and restart_restamping after each seek, before restamp sees that
 * seek's packets.
 */
#include "timing/key_stamps.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "pelorin/av/wide_math.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

namespace {

// Enough of a key picture to tell it from the others: its headers and first slices.
constexpr std::size_t kHashedBytes = 4096;

// Hashes at most kHashedBytes bytes, so a large picture costs no more than a small one; a packet
// without data gets the unchanged starting value.
std::uint64_t packet_hash(const AVPacket& packet) noexcept {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  if (packet.data == nullptr || packet.size <= 0) return hash;
  const std::size_t n = std::min(static_cast<std::size_t>(packet.size), kHashedBytes);
  for (std::size_t i = 0; i < n; ++i) hash = (hash ^ packet.data[i]) * 1099511628211ull;
  return hash;
}

// Matches the first three keys of the sort in finish_key_stamps, so equal_range over it finds one
// contiguous block whose entries are ordered by dts.
auto identity(const KeyStamp& k) noexcept { return std::tie(k.stream, k.size, k.hash); }

bool is_key_picture(const AVFormatContext& format, const AVPacket& packet) noexcept {
  if (packet.stream_index < 0 || static_cast<unsigned>(packet.stream_index) >= format.nb_streams) return false;
  const AVStream& s = *format.streams[packet.stream_index];
  return s.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (s.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 &&
         (packet.flags & AV_PKT_FLAG_KEY) != 0 && packet.dts != AV_NOPTS_VALUE && packet.size > 0;
}

// The decode time the key packet had read from the file's start: of the same packets, the one
// nearest the time the demuxer guessed now.
std::optional<std::int64_t> true_dts(const KeyStamps& stamps, const AVPacket& packet) noexcept {
  KeyStamp probe{packet_hash(packet), packet.stream_index, packet.size, packet.dts};
  const auto same = std::equal_range(stamps.keys.begin(), stamps.keys.end(), probe,
                                     [](const KeyStamp& a, const KeyStamp& b) { return identity(a) < identity(b); });
  if (same.first == same.second) return std::nullopt;
  // The first stored stamp at or after the guessed dts; the nearer neighbour is chosen below.
  const auto after = std::lower_bound(same.first, same.second, packet.dts,
                                      [](const KeyStamp& k, std::int64_t dts) { return k.dts < dts; });
  // Stored 100 and 300 with a guess of 190 give 100 (90 behind beats 110 ahead); a guess of 200
  // ties and keeps 300; past the end the last entry is used.
  auto nearest = after == same.second ? std::prev(after) : after;
  if (after != same.first && after != same.second) {
    const auto before = std::prev(after);
    const av::i128 ahead = av::i128{after->dts} - packet.dts;
    const av::i128 behind = av::i128{packet.dts} - before->dts;
    if (behind < ahead) nearest = before;
  }
  return nearest->dts;
}

std::int64_t moved(std::int64_t ts, std::int64_t lag) noexcept {
  return ts == AV_NOPTS_VALUE ? ts : models::saturate_i64(av::i128{ts} - lag);
}

}  // namespace

bool counts_times_on(const AVFormatContext& format) noexcept {
  return format.iformat != nullptr && format.iformat->name != nullptr && std::string_view(format.iformat->name) == "mpeg";
}

void record_key_stamp(KeyStamps& stamps, const AVFormatContext& format, const AVPacket& packet) {
  if (stamps.keys.size() >= kMaxKeyStamps || !is_key_picture(format, packet)) return;
  stamps.keys.push_back({packet_hash(packet), packet.stream_index, packet.size, packet.dts});
}

void finish_key_stamps(KeyStamps& stamps) {
  // Sorting by identity and then dts is what true_dts's two binary searches rely on.
  std::sort(stamps.keys.begin(), stamps.keys.end(), [](const KeyStamp& a, const KeyStamp& b) {
    return std::tuple(a.stream, a.size, a.hash, a.dts) < std::tuple(b.stream, b.size, b.hash, b.dts);
  });
  stamps.keys.shrink_to_fit();
}

void restart_restamping(Restamping& state) noexcept { state = Restamping{true, false, 0}; }

void restamp(const KeyStamps& stamps, Restamping& state, int stream, AVPacket& packet) noexcept {
  if (!state.active || packet.stream_index != stream) return;
  if (stamps.keys.empty()) {
    state.active = false;
    return;
  }
  const bool first = !state.landed;
  state.landed = true;
  if (!first && packet.pos >= 0) {
    // A packet that starts a stamped packet of the file after the first: the demuxer counts on
    // from its own stamp, as it does reading from the start.
    state = Restamping{};
    return;
  }
  if ((packet.flags & AV_PKT_FLAG_KEY) != 0 && packet.dts != AV_NOPTS_VALUE) {
    // The lag holds until the next key packet resets it: a guess of 9000 against a stored 5000
    // gives 4000, so a following pts of 9500 becomes 5500.
    if (const auto dts = true_dts(stamps, packet)) state.lag = models::saturate_i64(av::i128{packet.dts} - *dts);
  }
  if (state.lag == 0) return;
  packet.pts = moved(packet.pts, state.lag);
  packet.dts = moved(packet.dts, state.lag);
}

}  // namespace pelorin::decoder
