#include "timing/time_joins.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include <sys/stat.h>

#include "decoder_testing.hpp"
#include "pelorin/av/error_text.hpp"
#include "pelorin/av/owned.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

namespace {

using av::i128;

// ffmpeg's rule for containers whose clock may jump: more than kJoinThreshold100ns forwards, or
// more than kBackThreshold100ns backwards, from where a stream's next packet is due.
bool jumps(i128 delta) noexcept { return delta > kJoinThreshold100ns || delta < -kBackThreshold100ns; }

// A stream's first packet is placed against the last packet of any stream, which may lie a
// little either side of it.
bool jumps_from_others(i128 delta) noexcept { return delta > kJoinThreshold100ns || delta < -kJoinThreshold100ns; }

bool sound_or_pictures(const AVStream& s) noexcept {
  if (s.codecpar == nullptr || (s.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) return false;
  return s.codecpar->codec_type == AVMEDIA_TYPE_AUDIO || s.codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

std::int64_t shift_of(const std::vector<TimeJoin>& joins, std::int64_t pos) noexcept {
  if (pos < 0) return 0;
  const auto after =
      std::upper_bound(joins.begin(), joins.end(), pos, [](std::int64_t p, const TimeJoin& j) { return p < j.pos; });
  return after == joins.begin() ? 0 : std::prev(after)->shift;
}

std::int64_t shift_in_ticks(std::int64_t shift, AVRational tb) noexcept {
  if (tb.num <= 0 || tb.den <= 0) return 0;
  return models::saturate_i64(av::ticks_from_100ns(shift, tb.num, tb.den, av::Rounding::Nearest));
}

// The pass over the packets. Each stream is followed on its own, from where its next packet is
// due; a packet that jumps from there (or a stream's first packet that jumps from the last packet
// of any stream) starts a new part at its byte, and the shift holds for the whole file from
// there, whichever stream meets it first: a stream that has ended takes no part. A stream that
// was playing before the join and, at its first packet after it, goes on where it was shows the
// jump was a gap in the stream that made it alone, which is then left as it is. Packets of the
// old part that the demuxer hands out after the first of the new part (a stream whose packet was
// still being gathered) keep the old shift, as readers look shifts up by position.
class JoinFinder {
 public:
  explicit JoinFinder(const AVFormatContext& format) : format_(format), streams_(format.nb_streams) {}

  // False when the file holds more joins than are kept.
  bool add(AVPacket& packet) {
    // Streams that a program table brings later (a part muxed with other identifiers) are not
    // followed: the readers stay with the streams found at the start.
    if (packet.stream_index < 0 || static_cast<std::size_t>(packet.stream_index) >= streams_.size()) return true;
    const auto index = static_cast<std::size_t>(packet.stream_index);
    const AVStream& s = *format_.streams[index];
    if (!sound_or_pictures(s)) return true;
    Stream& stream = streams_[index];
    // A packet the demuxer gives no position cannot be placed against a join: it takes the shift
    // of its stream's last packet that had one, as readers do.
    if (packet.pos >= 0) stream.shift = shift_of(joins_, packet.pos);
    if (packet.dts != AV_NOPTS_VALUE) {
      i128 closed = i128{stream_time_100ns(packet.dts, s.time_base, 0)} - stream.shift;
      if (packet.pos >= 0 && !follow(index, closed, packet.pos)) return false;
      stream.due = due_after(closed, packet);
      // A packet of an earlier part handed out late does not count as one after the join.
      if (packet.pos >= 0 && (joins_.empty() || packet.pos >= joins_.back().pos)) stream.joins_seen = joins_.size();
      last_ = models::saturate_i64(closed);
    }
    const std::int64_t ticks = shift_in_ticks(stream.shift, s.time_base);
    if (packet.pts != AV_NOPTS_VALUE) packet.pts = models::saturate_i64(i128{packet.pts} - ticks);
    if (packet.dts != AV_NOPTS_VALUE) packet.dts = models::saturate_i64(i128{packet.dts} - ticks);
    extend_reach(stream.reach, packet);
    return true;
  }

  TimeJoins finish() {
    TimeJoins out;
    out.joins = std::move(joins_);
    out.starts.resize(streams_.size());
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      const AVStream& s = *format_.streams[i];
      const auto& end = streams_[i].reach.end;
      if (!sound_or_pictures(s) || !end) continue;
      out.starts[i] = streams_[i].reach.first;
      const std::int64_t at = stream_time_100ns(models::saturate_i64(*end), s.time_base, 0);
      out.end = out.end ? std::max(*out.end, at) : at;
    }
    return out;
  }

 private:
  struct Stream {
    std::optional<std::int64_t> due;  // closed up, 100 ns ticks
    std::int64_t shift = 0;           // that of the stream's last packet with a position
    std::size_t joins_seen = 0;       // the joins found when its last stamped packet came
    PacketReach reach;                // closed up
  };
  // The latest join, while the streams playing before it may still show it a gap in one.
  struct Latest {
    std::size_t stream = 0;  // the stream that made the jump
    std::int64_t delta = 0;
    bool kept = false;  // another stream made it too
  };

  // Places the stamped packet of stream `index` at byte `pos`, now at `closed`, starting a part
  // at it or taking back the latest join as it shows. False past kMaxJoins.
  bool follow(std::size_t index, i128& closed, std::int64_t pos) {
    Stream& stream = streams_[index];
    std::optional<i128> delta;
    if (stream.due) {
      if (jumps(closed - *stream.due)) delta = closed - *stream.due;
    } else if (last_ && jumps_from_others(closed - *last_)) {
      delta = closed - *last_;
    }
    const bool since_join = latest_ && index != latest_->stream && stream.due && stream.joins_seen < joins_.size();
    if (since_join && pos < joins_.back().pos) {
      // A packet of the new part that lies before the one that found the join (a stream whose
      // packet began first): the part starts at its byte.
      if (delta && !jumps(*delta - latest_->delta) && (joins_.size() < 2 || pos > joins_[joins_.size() - 2].pos)) {
        joins_.back().pos = pos;
        latest_->kept = true;
        stream.shift = joins_.back().shift;
        closed -= latest_->delta;
        stream.joins_seen = joins_.size();
      }
      return true;
    }
    const bool first_since_join = since_join && pos > joins_.back().pos;
    if (first_since_join) {
      if (!delta) {
        latest_->kept = true;
      } else if (!jumps(*delta + latest_->delta)) {
        // It goes on as if there were no join: a gap in the stream that made it, unless another
        // stream made it too, when this one alone had the gap and is left where it lands.
        if (latest_->kept) return true;
        take_back_latest(index);
        closed += stream.shift - shift_of(joins_, pos);
        stream.shift = shift_of(joins_, pos);
        return true;
      }
    }
    if (!delta || (!joins_.empty() && pos <= joins_.back().pos)) return true;
    if (joins_.size() >= kMaxJoins) return false;
    const std::int64_t d = models::saturate_i64(*delta);
    stream.shift = models::saturate_i64(i128{stream.shift} + d);
    closed -= d;
    joins_.push_back(TimeJoin{pos, stream.shift, models::saturate_i64(closed)});
    latest_ = Latest{index, d, false};
    return true;
  }

  // The latest join was a gap in the stream that made it: its packets since keep their stamps.
  void take_back_latest(std::size_t index) {
    Stream& maker = streams_[latest_->stream];
    if (maker.due) maker.due = models::saturate_i64(i128{*maker.due} + latest_->delta);
    maker.shift = models::saturate_i64(i128{maker.shift} - latest_->delta);
    if (last_) last_ = models::saturate_i64(i128{*last_} + latest_->delta);
    joins_.pop_back();
    for (Stream& s : streams_) s.joins_seen = std::min(s.joins_seen, joins_.size());
    streams_[index].joins_seen = joins_.size();
    latest_.reset();
  }

  // Where the packet after `packet`, which starts at `closed`, is due.
  std::int64_t due_after(i128 closed, const AVPacket& packet) const noexcept {
    const AVRational tb = format_.streams[packet.stream_index]->time_base;
    const i128 duration = tb.num > 0 && tb.den > 0 ? av::ticks_to_100ns(std::max<std::int64_t>(packet.duration, 0),
                                                                       tb.num, tb.den, av::Rounding::Nearest)
                                                   : 0;
    return models::saturate_i64(closed + duration);
  }

  const AVFormatContext& format_;
  std::vector<Stream> streams_;
  std::vector<TimeJoin> joins_;
  std::optional<Latest> latest_;
  std::optional<std::int64_t> last_;  // the last stamped packet of any stream, closed up
};

// The files whose joins were found, most recent last.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;
  friend auto operator<=>(const FileKey&, const FileKey&) = default;
};
// The joins of every file read are kept for the process, so that a file's decoders, opened
// again and again, never read it through again; only a process that reads files holding
// millions of joins between them lets the oldest go.
constexpr std::size_t kKeptBytes = std::size_t{64} << 20;

std::size_t kept_bytes(const std::shared_ptr<const TimeJoins>& joins) noexcept {
  return sizeof(FileKey) + sizeof(TimeJoins) +
         (joins ? joins->joins.size() * sizeof(TimeJoin) + joins->key_stamps.keys.size() * sizeof(KeyStamp) : 0);
}

struct KnownFiles {
  std::mutex mutex;
  std::map<FileKey, std::shared_ptr<const TimeJoins>> files;
  std::deque<FileKey> order;  // oldest first
  std::size_t bytes = 0;
};

std::atomic<std::uint64_t> scans{0};

KnownFiles& known_files() {
  static KnownFiles known;
  return known;
}

}  // namespace

bool stamps_may_jump(const AVFormatContext& format) noexcept {
  if (format.iformat == nullptr || format.iformat->name == nullptr || (format.iformat->flags & AVFMT_TS_DISCONT) == 0)
    return false;
  // Of the others the library flags, Ogg is the one read here: its reader keeps pages half read
  // across a move to a byte, and a chained Ogg file's parts come as streams of their own.
  const std::string_view name(format.iformat->name);
  return name == "mpegts" || name == "mpeg";
}

std::int64_t shift_at(const TimeJoins& joins, std::int64_t pos) noexcept { return shift_of(joins.joins, pos); }

void start_where_closed_up(AVFormatContext& format, const TimeJoins& joins) noexcept {
  if (joins.joins.empty()) return;
  std::optional<std::int64_t> earliest;
  for (unsigned i = 0; i < format.nb_streams && i < joins.starts.size(); ++i) {
    AVStream& s = *format.streams[i];
    if (!joins.starts[i] || s.time_base.num <= 0 || s.time_base.den <= 0) continue;
    s.start_time = *joins.starts[i];
    const std::int64_t us = av_rescale_q(s.start_time, s.time_base, AV_TIME_BASE_Q);
    earliest = earliest ? std::min(*earliest, us) : us;
  }
  if (earliest) format.start_time = *earliest;
}

void close_up(const TimeJoins& joins, JoinCursor& cursor, AVPacket& packet, AVRational time_base) noexcept {
  if (packet.pos >= 0) cursor.shift = shift_at(joins, packet.pos);
  const std::int64_t shift = cursor.shift;
  if (shift == 0) return;
  const std::int64_t ticks = shift_in_ticks(shift, time_base);
  if (packet.pts != AV_NOPTS_VALUE) packet.pts = models::saturate_i64(i128{packet.pts} - ticks);
  if (packet.dts != AV_NOPTS_VALUE) packet.dts = models::saturate_i64(i128{packet.dts} - ticks);
}

namespace {

// A search by bytes reads on from a byte to the stream's next key packet, a group of pictures at
// most, and stops where no key packet fits between two landings.
constexpr int kMaxPacketsPerProbe = 4096;
constexpr std::int64_t kCloseEnoughBytes = 2048;
constexpr int kMaxProbes = 64;

struct Landing {
  std::int64_t pos = 0;
  std::int64_t time = 0;  // closed up, the stream's ticks
};

// The first key packet of `stream` at or after byte `from`; none when the file ends first.
std::expected<std::optional<Landing>, int> key_packet_from(AVFormatContext& format, const TimeJoins& joins, int stream,
                                                           std::int64_t from, AVPacket& packet) {
  if (const int ret = av_seek_frame(&format, -1, from, AVSEEK_FLAG_BYTE); ret < 0) return std::unexpected(ret);
  const AVRational tb = format.streams[stream]->time_base;
  JoinCursor cursor;
  std::optional<Landing> found;
  for (int i = 0; i < kMaxPacketsPerProbe && !found; ++i) {
    if (av_read_frame(&format, &packet) < 0) break;
    if (packet.stream_index == stream && (packet.flags & AV_PKT_FLAG_KEY) != 0 && packet.pos >= from) {
      close_up(joins, cursor, packet, tb);
      const std::int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
      if (time != AV_NOPTS_VALUE) found = Landing{packet.pos, time};
    }
    av_packet_unref(&packet);
  }
  return found;
}

}  // namespace

std::expected<void, int> seek_in_parts(AVFormatContext& format, const TimeJoins& joins, int stream, std::int64_t ts) {
  if (stream < 0 || static_cast<unsigned>(stream) >= format.nb_streams) return std::unexpected(AVERROR(EINVAL));
  const std::int64_t time = stream_time_100ns(ts, format.streams[stream]->time_base, 0);
  // The part that plays at `ts` and the one before it, where the key picture before `ts` lies
  // when that part does not start on one.
  const auto after = std::upper_bound(joins.joins.begin(), joins.joins.end(), time,
                                      [](std::int64_t t, const TimeJoin& j) { return t < j.at; });
  const auto part = static_cast<std::size_t>(after - joins.joins.begin());
  std::int64_t low = part >= 2 ? joins.joins[part - 2].pos : 0;
  std::int64_t high = after != joins.joins.end() ? after->pos : avio_size(format.pb);
  av::PacketPtr packet(av_packet_alloc());
  if (!packet) return std::unexpected(AVERROR(ENOMEM));
  // Closed up, the key packets' times grow with their bytes: the last at or before `ts` is
  // found by halving the bytes between one that is and where none is.
  for (int probe = 0; probe < kMaxProbes && high - low > kCloseEnoughBytes; ++probe) {
    const std::int64_t middle = low + (high - low) / 2;
    auto landed = key_packet_from(format, joins, stream, middle, *packet);
    if (!landed) return std::unexpected(landed.error());
    if (*landed && (*landed)->time <= ts && (*landed)->pos < high) {
      low = (*landed)->pos;
    } else {
      high = middle;
    }
  }
  if (const int ret = av_seek_frame(&format, -1, low, AVSEEK_FLAG_BYTE); ret < 0) return std::unexpected(ret);
  return {};
}

std::expected<TimeJoins, JoinsUnknown> find_joins(AVFormatContext& format, std::int64_t max_packets) {
  JoinFinder finder(format);
  KeyStamps stamps;
  const bool counted_on = counts_times_on(format);
  switch (read_every_packet(format, max_packets, [&](AVPacket& packet) {
    if (counted_on) record_key_stamp(stamps, format, packet);
    return finder.add(packet);
  })) {
    case PacketsRead::Ended: {
      TimeJoins found = finder.finish();
      finish_key_stamps(stamps);
      found.key_stamps = std::move(stamps);
      return found;
    }
    case PacketsRead::Stopped:
      return std::unexpected(JoinsUnknown::TooManyJoins);
    case PacketsRead::NoMemory:
      return std::unexpected(JoinsUnknown::NoMemory);
    case PacketsRead::Bounded:
      break;
  }
  return std::unexpected(JoinsUnknown::TooManyPackets);
}

std::expected<std::shared_ptr<const TimeJoins>, std::string> file_joins(AVFormatContext& format, int fd) {
  if (!stamps_may_jump(format)) return nullptr;
  struct stat st {};
  std::optional<FileKey> key;
  if (::fstat(fd, &st) == 0) key = FileKey{st.st_dev, st.st_ino, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  KnownFiles& known = known_files();
  if (key) {
    const std::lock_guard lock(known.mutex);
    if (const auto found = known.files.find(*key); found != known.files.end()) return found->second;
  }
  scans.fetch_add(1, std::memory_order_relaxed);
  auto found = find_joins(format);
  if (!found && found.error() == JoinsUnknown::TooManyJoins)
    return std::unexpected("its clock jumps more than " + std::to_string(kMaxJoins) + " times");
  if (!found && found.error() == JoinsUnknown::NoMemory) return std::unexpected(av::error_text(AVERROR(ENOMEM)));
  // Back to the first packet, as the container was opened.
  if (const int ret = av_seek_frame(&format, -1, 0, AVSEEK_FLAG_BYTE); ret < 0)
    return std::unexpected(av::error_text(ret));
  std::shared_ptr<const TimeJoins> joins = found ? std::make_shared<const TimeJoins>(std::move(*found)) : nullptr;
  if (key) {
    const std::lock_guard lock(known.mutex);
    if (known.files.emplace(*key, joins).second) {
      known.order.push_back(*key);
      known.bytes += kept_bytes(joins);
    }
    while (known.bytes > kKeptBytes && known.order.size() > 1) {
      const auto oldest = known.files.find(known.order.front());
      known.bytes -= kept_bytes(oldest->second);
      known.files.erase(oldest);
      known.order.pop_front();
    }
  }
  return joins;
}

namespace test_hooks {

std::uint64_t join_scans() noexcept { return scans.load(std::memory_order_relaxed); }

}  // namespace test_hooks

}  // namespace pelorin::decoder
