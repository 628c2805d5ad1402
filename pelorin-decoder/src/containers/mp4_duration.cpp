#include "containers/mp4_duration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "pelorin/av/wide_math.hpp"
#include "containers/read_only_file.hpp"

namespace pelorin::decoder {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::optional<std::uint32_t> u32_at(Bytes data, std::uint64_t offset) {
  if (offset > data.size() || data.size() - offset < 4) return std::nullopt;
  const auto* p = data.data() + offset;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::optional<std::uint64_t> u64_at(Bytes data, std::uint64_t offset) {
  auto high = u32_at(data, offset);
  auto low = u32_at(data, offset + 4);
  if (!high || !low) return std::nullopt;
  return (std::uint64_t{*high} << 32) | *low;
}

bool is_type(const std::uint8_t* type, std::string_view name) { return std::memcmp(type, name.data(), 4) == 0; }

// Calls visit(type, payload) for each child box of a container payload. A child that does not
// fit ends the walk without error; visit returning false stops it with false.
template <typename Visit>
bool walk_children(Bytes container, Visit&& visit) {
  std::uint64_t pos = 0;
  const std::uint64_t size = container.size();
  while (size - pos >= 8) {
    auto declared = *u32_at(container, pos);
    const std::uint8_t* type = container.data() + pos + 4;
    std::uint64_t header = 8;
    std::uint64_t box = declared;
    if (declared == 1) {
      if (size - pos < 16) break;
      box = *u64_at(container, pos + 8);
      header = 16;
    } else if (declared == 0) {
      box = size - pos;
    }
    if (box < header || box > size - pos) break;
    if (!visit(type, container.subspan(pos + header, box - header))) return false;
    pos += box;
  }
  return true;
}

// A full box: version in the first byte, flags in the next three.
std::uint8_t version_of(Bytes payload) { return payload.empty() ? 0 : payload[0]; }

bool read_mvhd(Mp4DurationWalk& walk, Bytes p) {
  if (p.empty()) return false;
  if (version_of(p) == 1) {
    if (auto timescale = u32_at(p, 20)) walk.movie_timescale = *timescale;
    if (auto duration = u64_at(p, 24)) {
      // All ones is the standard's "duration unknown", not a length.
      walk.movie_duration = *duration == ~std::uint64_t{0} ? 0 : *duration;
    }
  } else {
    if (auto timescale = u32_at(p, 12)) walk.movie_timescale = *timescale;
    if (auto duration = u32_at(p, 16)) walk.movie_duration = *duration == ~std::uint32_t{0} ? 0 : *duration;
  }
  return true;
}

// Track id of a tkhd, or timescale of an mdhd: the u32 at 20 (version 1) or 12 (version 0).
std::optional<std::uint32_t> versioned_field(Bytes p) {
  return version_of(p) == 1 ? u32_at(p, 20) : u32_at(p, 12);
}

bool read_trak(Mp4DurationWalk& walk, Bytes payload) {
  std::optional<std::uint32_t> track_id;
  std::optional<std::uint32_t> timescale;
  bool ok = walk_children(payload, [&](const std::uint8_t* type, Bytes child) {
    if (is_type(type, "tkhd")) {
      if (child.empty()) return false;
      if (auto id = versioned_field(child)) track_id = id;
    } else if (is_type(type, "mdia")) {
      return walk_children(child, [&](const std::uint8_t* inner, Bytes grandchild) {
        if (!is_type(inner, "mdhd")) return true;
        if (grandchild.empty()) return false;
        if (auto scale = versioned_field(grandchild)) timescale = scale;
        return true;
      });
    }
    return true;
  });
  if (!ok) return false;
  if (track_id && timescale) walk.track_timescales[*track_id] = *timescale;
  return true;
}

bool read_traf(Mp4DurationWalk& walk, Bytes payload) {
  bool header_seen = false;
  bool default_known = false;
  std::uint32_t default_duration = 0;
  std::uint32_t track_id = 0;
  return walk_children(payload, [&](const std::uint8_t* type, Bytes p) {
    if (is_type(type, "tfhd")) {
      if (p.size() < 8) return false;
      track_id = *u32_at(p, 4);
      const std::uint8_t flags = p[3];
      if (flags & 0x08) {
        std::uint64_t offset = 8 + ((flags & 0x01) ? 8 : 0) + ((flags & 0x02) ? 4 : 0);
        auto value = u32_at(p, offset);
        if (!value) return false;
        default_duration = *value;
        default_known = true;
      } else if (!default_known) {
        if (auto found = walk.trex_defaults.find(track_id); found != walk.trex_defaults.end()) {
          default_duration = found->second;
          default_known = true;
        }
      }
      header_seen = true;
    } else if (is_type(type, "tfdt")) {
      if (p.empty() || !header_seen) return false;
      if (version_of(p) == 1) {
        if (auto time = u64_at(p, 4)) walk.running_time[track_id] = *time;
      } else {
        if (auto time = u32_at(p, 4)) walk.running_time[track_id] = *time;
      }
    } else if (is_type(type, "trun")) {
      if (!header_seen || p.size() < 8) return false;
      const std::uint64_t count = *u32_at(p, 4);
      const std::uint8_t low = p[3];
      const std::uint8_t middle = p[2];
      std::uint64_t sum = 0;
      if (middle & 0x01) {
        const std::uint64_t start = 8 + ((low & 0x01) ? 4 : 0) + ((low & 0x04) ? 4 : 0);
        const std::uint64_t record =
            4 + ((middle & 0x02) ? 4 : 0) + ((middle & 0x04) ? 4 : 0) + ((middle & 0x08) ? 4 : 0);
        // The count comes from the file: every record is checked against the payload, so a
        // hostile count stops at the payload's end.
        for (std::uint64_t i = 0; i < count; ++i) {
          auto duration = u32_at(p, start + i * record);
          if (!duration) return false;
          if (__builtin_add_overflow(sum, std::uint64_t{*duration}, &sum)) return false;
        }
      } else {
        if (!default_known) return false;
        sum = count * default_duration;  // two 32-bit factors: fits in 64 bits
      }
      auto& running = walk.running_time[track_id];
      if (__builtin_add_overflow(running, sum, &running)) return false;
      auto& end = walk.track_end[track_id];
      end = std::max(end, running);
    }
    return true;
  });
}

std::optional<std::int64_t> to_ticks(std::uint64_t value, std::uint32_t timescale) {
  return av::checked_i64(av::ticks_to_100ns(value, 1, timescale, av::Rounding::Down));
}

// Reads exactly data.size() bytes at offset, retrying interrupted reads.
struct File {
  int fd = -1;
  ~File() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::array<std::string_view, 14> kFirstBoxTypes = {"emsg", "free", "ftyp", "mdat", "meta", "mfra", "moov",
                                                             "moof", "pdin", "sidx", "skip", "styp", "uuid", "wide"};

}  // namespace

bool read_moov_durations(Mp4DurationWalk& walk, std::span<const std::uint8_t> payload) {
  return walk_children(payload, [&](const std::uint8_t* type, Bytes child) {
    if (is_type(type, "mvhd")) return read_mvhd(walk, child);
    if (is_type(type, "mvex")) {
      return walk_children(child, [&](const std::uint8_t* inner, Bytes p) {
        if (!is_type(inner, "trex")) return true;
        if (p.size() < 16) return false;
        walk.trex_defaults[*u32_at(p, 4)] = *u32_at(p, 12);
        return true;
      });
    }
    if (is_type(type, "trak") && child.size() > 7) return read_trak(walk, child);
    return true;
  });
}

bool sum_fragment_durations(Mp4DurationWalk& walk, std::span<const std::uint8_t> payload) {
  return walk_children(payload, [&](const std::uint8_t* type, Bytes child) {
    if (is_type(type, "traf") && child.size() > 7) return read_traf(walk, child);
    return true;
  });
}

std::optional<std::int64_t> mp4_duration_ticks(const Mp4DurationWalk& walk) {
  std::int64_t best = 0;
  if (walk.movie_timescale != 0) {
    auto movie = to_ticks(walk.movie_duration, walk.movie_timescale);
    if (!movie) return std::nullopt;
    best = *movie;
  }
  for (const auto& [track, end] : walk.track_end) {
    auto scale = walk.track_timescales.find(track);
    if (scale == walk.track_timescales.end() || scale->second == 0) continue;
    auto ticks = to_ticks(end, scale->second);
    if (!ticks) return std::nullopt;
    best = std::max(best, *ticks);
  }
  if (best <= 0) return std::nullopt;
  return best;
}

namespace {

// Calls visit(moov, payload) for each moov and moof box at the top level of the open file
// `fd`; false when the file is no MP4 file, a box is malformed or larger than
// kMaxMp4MetadataBox, or visit returns false.
template <typename Visit>
bool walk_metadata_boxes(int fd, Visit&& visit) {
  // The size from the descriptor, not from a seek: the caller's read position stays.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto length = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t pos = 0;
  bool first = true;
  while (length >= 8 && pos <= length - 8) {
    std::array<std::uint8_t, 16> header{};
    if (!files::read_at(fd, pos, std::span(header).first(8))) return false;
    const std::uint32_t declared = *u32_at(header, 0);
    std::uint64_t header_size = 8;
    std::uint64_t size = declared;
    if (declared == 1) {
      if (!files::read_at(fd, pos + 8, std::span(header).subspan(8, 8))) return false;
      size = *u64_at(header, 8);
      header_size = 16;
      if (size < 16) return false;
    } else if (declared == 0) {
      size = length - pos;
    } else if (size < 8) {
      return false;
    }
    if (size > length - pos) return false;  // no wrap-around: pos <= length here
    const std::uint8_t* type = header.data() + 4;
    if (first) {
      bool known = std::any_of(kFirstBoxTypes.begin(), kFirstBoxTypes.end(),
                               [&](std::string_view t) { return is_type(type, t); });
      if (!known) return false;
      first = false;
    }
    const bool moov = is_type(type, "moov");
    if (moov || is_type(type, "moof")) {
      const std::uint64_t payload_size = size - header_size;
      if (payload_size > kMaxMp4MetadataBox) return false;
      std::vector<std::uint8_t> payload;
      try {
        payload.resize(static_cast<std::size_t>(payload_size));
      } catch (const std::bad_alloc&) {
        return false;
      }
      if (!files::read_at(fd, pos + header_size, payload)) return false;
      if (!visit(moov, Bytes(payload))) return false;
    }
    pos += size;
  }
  return true;
}

// Offset of the entry count in the payload of each table whose count sizes the demuxer's
// arrays.
std::optional<std::uint64_t> count_offset(const std::uint8_t* type) {
  for (std::string_view t : {"stts", "ctts", "stsc", "stco", "co64", "stss", "stps", "elst", "trun"})
    if (is_type(type, t)) return 4;
  for (std::string_view t : {"stsz", "stz2"})
    if (is_type(type, t)) return 8;
  return std::nullopt;
}

// False when a table inside `payload` claims more than `limit` entries.
bool claims_within(Bytes payload, std::uint64_t limit) {
  return walk_children(payload, [&](const std::uint8_t* type, Bytes child) {
    for (std::string_view t : {"trak", "mdia", "minf", "stbl", "edts", "traf"})
      if (is_type(type, t)) return claims_within(child, limit);
    if (auto at = count_offset(type)) {
      auto count = u32_at(child, *at);
      if (count && *count > limit) return false;
    }
    return true;
  });
}

}  // namespace

std::optional<models::RationalTime> read_mp4_duration(const std::filesystem::path& path) {
  // An embedded NUL would silently name another file.
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  File file;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come; anything
  // but a regular file then gives no duration. Regular files ignore the flag.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) return std::nullopt;
  Mp4DurationWalk walk;
  const bool read = walk_metadata_boxes(file.fd, [&](bool moov, Bytes payload) {
    return moov ? read_moov_durations(walk, payload) : sum_fragment_durations(walk, payload);
  });
  if (!read) return std::nullopt;
  auto ticks = mp4_duration_ticks(walk);
  if (!ticks) return std::nullopt;
  return models::RationalTime{*ticks, models::Rational{10'000'000, 1}};
}

bool mp4_claims_fit(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return true;
  // Every entry stands for at least one byte of the file: a sample, a chunk, an edit.
  const auto limit = static_cast<std::uint64_t>(info.st_size);
  bool fit = true;
  walk_metadata_boxes(fd, [&](bool, Bytes payload) {
    fit = claims_within(payload, limit);
    return fit;
  });
  return fit;
}

}  // namespace pelorin::decoder
