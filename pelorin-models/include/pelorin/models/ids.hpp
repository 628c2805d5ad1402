#pragma once
// Model ids and the process-wide counters that hand them out.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace pelorin::models {

struct ClipId {
  std::uint64_t value = 0;
  friend auto operator<=>(const ClipId&, const ClipId&) = default;
};

struct TrackId {
  std::uint64_t value = 0;
  friend auto operator<=>(const TrackId&, const TrackId&) = default;
};

struct MediaId {
  std::uint64_t value = 0;
  friend auto operator<=>(const MediaId&, const MediaId&) = default;
};

// Only read from project files; never handed out by a counter and never shown.
struct MarkerId {
  std::uint64_t value = 0;
  friend auto operator<=>(const MarkerId&, const MarkerId&) = default;
};

// Each takes the next id of its kind: one sequentially consistent fetch-and-add, so the
// first id of each kind in a process is 1 and no id is handed out twice.
ClipId next_clip_id() noexcept;
TrackId next_track_id() noexcept;
MediaId next_media_id() noexcept;
std::uint64_t next_project_id() noexcept;

// Display texts used in messages: "ClipId#12", "TrackId#3", "MediaId#7".
std::string to_string(ClipId id);
std::string to_string(TrackId id);
std::string to_string(MediaId id);

// Debug texts: "ClipId(12)", "TrackId(3)", "MediaId(7)", "MarkerId(1)".
std::string debug_string(ClipId id);
std::string debug_string(TrackId id);
std::string debug_string(MediaId id);
std::string debug_string(MarkerId id);

// Test-framework printers (display form; MarkerId in its debug form).
void PrintTo(ClipId id, std::ostream* os);
void PrintTo(TrackId id, std::ostream* os);
void PrintTo(MediaId id, std::ostream* os);
void PrintTo(MarkerId id, std::ostream* os);

}  // namespace pelorin::models

template <>
struct std::hash<pelorin::models::ClipId> {
  std::size_t operator()(pelorin::models::ClipId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
template <>
struct std::hash<pelorin::models::TrackId> {
  std::size_t operator()(pelorin::models::TrackId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
template <>
struct std::hash<pelorin::models::MediaId> {
  std::size_t operator()(pelorin::models::MediaId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
template <>
struct std::hash<pelorin::models::MarkerId> {
  std::size_t operator()(pelorin::models::MarkerId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
