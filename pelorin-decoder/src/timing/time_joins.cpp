#include "timing/time_joins.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>
#include <string_view>
#include <tuple>

#include <sys/stat.h>

#include "pelorin/av/owned.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

namespace {

using av::i128;

bool jumps(i128 delta) noexcept { return delta > kJoinThreshold100ns || delta < -kJoinThreshold100ns; }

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

// The pass over the packets. Each stream is followed on its own: where its next packet is due,
// and the shift it has taken. A stream whose stamps jump proposes a join, which every other
// stream seen before it must then make too, by about the same jump, at its own next packet of
// the new part; one that goes on without a jump shows that only that stream had a gap, which
// is left as it is. Packets of the old part that the demuxer hands out after the first of the
// new part (a stream whose packet was still being gathered) keep the old shift.
class JoinFinder {
 public:
  explicit JoinFinder(const AVFormatContext& format) : format_(format), streams_(format.nb_streams) {}

  void add(AVPacket& packet) {
    // Streams that a program table brings later (a part muxed with other identifiers) are not
    // followed: the readers stay with the streams found at the start.
    if (packet.stream_index < 0 || static_cast<std::size_t>(packet.stream_index) >= streams_.size()) return;
    const auto index = static_cast<std::size_t>(packet.stream_index);
    const AVStream& s = *format_.streams[index];
    if (!sound_or_pictures(s)) return;
    Stream& stream = streams_[index];
    const std::int64_t stamp = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (stamp != AV_NOPTS_VALUE) {
      const std::int64_t raw = stream_time_100ns(stamp, s.time_base, 0);
      // A packet the demuxer gives no position cannot be placed against a join: it only moves
      // on where the next packet of its stream is due.
      if (packet.pos >= 0) {
        follow(index, stream, raw, packet);
      } else {
        stream.due = due_after(raw - i128{stream.shift}, packet);
      }
    }
    const std::int64_t ticks = shift_in_ticks(stream.shift, s.time_base);
    if (packet.pts != AV_NOPTS_VALUE) packet.pts = models::saturate_i64(i128{packet.pts} - ticks);
    if (packet.dts != AV_NOPTS_VALUE) packet.dts = models::saturate_i64(i128{packet.dts} - ticks);
    extend_reach(stream.reach, packet);
  }

  TimeJoins finish() {
    if (pending_) confirm();
    TimeJoins out;
    out.joins = std::move(joins_);
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      const AVStream& s = *format_.streams[i];
      const auto& end = streams_[i].reach.end;
      if (!sound_or_pictures(s) || !end) continue;
      const std::int64_t at = stream_time_100ns(models::saturate_i64(*end), s.time_base, 0);
      out.end = out.end ? std::max(*out.end, at) : at;
    }
    return out;
  }

 private:
  struct Stream {
    std::optional<std::int64_t> due;  // closed up, 100 ns ticks
    std::int64_t shift = 0;
    std::int64_t shift_before = 0;  // the shift before the pending join, while it waits on others
    PacketReach reach;              // closed up
  };
  struct Pending {
    std::size_t stream = 0;
    std::int64_t pos = 0;
    std::int64_t delta = 0;
    std::int64_t at = 0;
    std::vector<bool> waiting;  // streams yet to make the jump
    std::vector<bool> joined;   // streams that made it
  };

  void follow(std::size_t index, Stream& stream, std::int64_t raw, const AVPacket& packet) {
    // A stream's first packet takes the shift of the part it comes in.
    if (!stream.due) {
      stream.shift = pending_ && packet.pos > pending_->pos ? streams_[pending_->stream].shift
                                                            : shift_of(joins_, packet.pos);
    }
    const i128 delta = stream.due ? i128{raw} - stream.shift - *stream.due : 0;
    if (pending_ && pending_->waiting[index]) {
      if (jumps(delta) && !jumps(delta - pending_->delta)) {
        // This stream makes the same jump: it joins, from its own first packet of the new part.
        pending_->waiting[index] = false;
        pending_->joined[index] = true;
        pending_->pos = std::min(pending_->pos, packet.pos);
        stream.shift_before = stream.shift;
        stream.shift = models::saturate_i64(i128{stream.shift} + pending_->delta);
        if (std::none_of(pending_->waiting.begin(), pending_->waiting.end(), [](bool w) { return w; })) confirm();
      } else if (!jumps(delta) && packet.pos > pending_->pos) {
        // It goes on where it was: the jump was a gap in one stream only.
        for (std::size_t i = 0; i < streams_.size(); ++i) {
          if (!pending_->joined[i]) continue;
          streams_[i].shift = streams_[i].shift_before;
          streams_[i].due.reset();
        }
        pending_.reset();
      }
    } else if (!pending_ && jumps(delta) && joins_.size() < kMaxJoins &&
               (joins_.empty() || packet.pos > joins_.back().pos)) {
      Pending p;
      p.stream = index;
      p.pos = packet.pos;
      p.delta = models::saturate_i64(delta);
      p.at = *stream.due;
      p.waiting.assign(streams_.size(), false);
      p.joined.assign(streams_.size(), false);
      for (std::size_t i = 0; i < streams_.size(); ++i) p.waiting[i] = i != index && streams_[i].due.has_value();
      p.joined[index] = true;
      stream.shift_before = stream.shift;
      stream.shift = models::saturate_i64(i128{stream.shift} + p.delta);
      pending_ = std::move(p);
      if (std::none_of(pending_->waiting.begin(), pending_->waiting.end(), [](bool w) { return w; })) confirm();
    }
    stream.due = due_after(i128{raw} - stream.shift, packet);
  }

  // Where the packet after `packet`, which starts at `closed`, is due.
  std::int64_t due_after(i128 closed, const AVPacket& packet) const noexcept {
    const AVRational tb = format_.streams[packet.stream_index]->time_base;
    const i128 duration = tb.num > 0 && tb.den > 0 ? av::ticks_to_100ns(std::max<std::int64_t>(packet.duration, 0),
                                                                       tb.num, tb.den, av::Rounding::Nearest)
                                                   : 0;
    return models::saturate_i64(closed + duration);
  }

  void confirm() {
    // The table stays in the file's order, which readers look packets up by.
    if (joins_.empty() || pending_->pos > joins_.back().pos)
      joins_.push_back(TimeJoin{pending_->pos, streams_[pending_->stream].shift, pending_->at});
    pending_.reset();
  }

  const AVFormatContext& format_;
  std::vector<Stream> streams_;
  std::vector<TimeJoin> joins_;
  std::optional<Pending> pending_;
};

// The files whose joins were found, most recent last.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};
constexpr std::size_t kFilesKept = 64;

struct KnownFiles {
  std::mutex mutex;
  std::deque<std::pair<FileKey, std::shared_ptr<const TimeJoins>>> files;
};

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

std::int64_t shift_for_time(const TimeJoins& joins, std::int64_t time) noexcept {
  const auto after = std::upper_bound(joins.joins.begin(), joins.joins.end(), time,
                                      [](std::int64_t t, const TimeJoin& j) { return t < j.at; });
  return after == joins.joins.begin() ? 0 : std::prev(after)->shift;
}

std::int64_t demuxer_stamp(const TimeJoins& joins, std::int64_t ticks, AVRational time_base) noexcept {
  const std::int64_t shift = shift_for_time(joins, stream_time_100ns(ticks, time_base, 0));
  return models::saturate_i64(i128{ticks} + shift_in_ticks(shift, time_base));
}

void close_up(const TimeJoins& joins, JoinCursor& cursor, AVPacket& packet, AVRational time_base) noexcept {
  if (packet.pos >= 0) cursor.shift = shift_at(joins, packet.pos);
  const std::int64_t shift = cursor.shift;
  if (shift == 0) return;
  const std::int64_t ticks = shift_in_ticks(shift, time_base);
  if (packet.pts != AV_NOPTS_VALUE) packet.pts = models::saturate_i64(i128{packet.pts} - ticks);
  if (packet.dts != AV_NOPTS_VALUE) packet.dts = models::saturate_i64(i128{packet.dts} - ticks);
}

std::optional<TimeJoins> find_joins(AVFormatContext& format, std::int64_t max_packets) {
  av::PacketPtr packet(av_packet_alloc());
  if (!packet) return std::nullopt;
  std::vector<AVDiscard> discard(format.nb_streams);
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    discard[i] = format.streams[i]->discard;
    format.streams[i]->discard = AVDISCARD_DEFAULT;
  }
  JoinFinder finder(format);
  bool ended = false;
  for (std::int64_t read = 0; read < max_packets && !ended; ++read) {
    ended = av_read_frame(&format, packet.get()) < 0;
    if (!ended) finder.add(*packet);
    av_packet_unref(packet.get());
  }
  for (unsigned i = 0; i < format.nb_streams && i < discard.size(); ++i) format.streams[i]->discard = discard[i];
  if (!ended) return std::nullopt;
  return finder.finish();
}

std::expected<std::shared_ptr<const TimeJoins>, int> file_joins(AVFormatContext& format, int fd) {
  if (!stamps_may_jump(format)) return nullptr;
  struct stat st {};
  std::optional<FileKey> key;
  if (::fstat(fd, &st) == 0) key = FileKey{st.st_dev, st.st_ino, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  KnownFiles& known = known_files();
  if (key) {
    const std::lock_guard lock(known.mutex);
    for (const auto& [k, joins] : known.files) {
      if (k == *key) return joins;
    }
  }
  auto found = find_joins(format);
  // Back to the first packet, as the container was opened.
  if (const int ret = av_seek_frame(&format, -1, 0, AVSEEK_FLAG_BYTE); ret < 0) return std::unexpected(ret);
  std::shared_ptr<const TimeJoins> joins = found ? std::make_shared<const TimeJoins>(std::move(*found)) : nullptr;
  if (key) {
    const std::lock_guard lock(known.mutex);
    if (known.files.size() == kFilesKept) known.files.pop_front();
    known.files.emplace_back(*key, joins);
  }
  return joins;
}

}  // namespace pelorin::decoder
