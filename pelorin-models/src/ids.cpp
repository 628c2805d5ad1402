/*
 * Hands out process-wide ids for clips, tracks, media and projects from four atomic counters, each
 * starting at 1. Each next_* call returns the counter's current value and increments it, so ids of
 * one kind are unique within the process. The advance_*_past calls raise a counter after loading a
 * project, so that ids taken later stay above the loaded ones. The remaining functions format ids
 * for display, debugging and stream printing.
 */
#include "pelorin/models/ids.hpp"

#include <atomic>
#include <limits>
#include <ostream>

#include "id_counters.hpp"

namespace pelorin::models {

namespace {

// One per kind, for the life of the process; never reset.
std::atomic<std::uint64_t> g_clip_ids{1};
// Track, media and project ids have their own counters, so one number can appear in several kinds.
std::atomic<std::uint64_t> g_track_ids{1};
std::atomic<std::uint64_t> g_media_ids{1};
std::atomic<std::uint64_t> g_project_ids{1};

std::uint64_t take(std::atomic<std::uint64_t>& counter) noexcept {
  // Returns the value before the increment, so the first id of each kind is 1.
  return counter.fetch_add(1, std::memory_order_seq_cst);
}

void raise_past(std::atomic<std::uint64_t>& counter, std::uint64_t id) noexcept {
  // Example: id 5 gives wanted 6. The maximum id is kept as it is because id + 1 would wrap to 0.
  const std::uint64_t wanted = id == std::numeric_limits<std::uint64_t>::max() ? id : id + 1;
  std::uint64_t current = counter.load(std::memory_order_seq_cst);
  // On failure compare_exchange_weak reloads current, so the loop ends once another thread has
  // raised the counter to wanted or beyond; spurious failures simply retry. The counter is never
  // lowered.
  while (current < wanted &&
         !counter.compare_exchange_weak(current, wanted, std::memory_order_seq_cst)) {
  }
}

}  // namespace

ClipId next_clip_id() noexcept { return ClipId{take(g_clip_ids)}; }
TrackId next_track_id() noexcept { return TrackId{take(g_track_ids)}; }
MediaId next_media_id() noexcept { return MediaId{take(g_media_ids)}; }
std::uint64_t next_project_id() noexcept { return take(g_project_ids); }

void advance_clip_ids_past(ClipId id) noexcept { raise_past(g_clip_ids, id.value); }
void advance_track_ids_past(TrackId id) noexcept { raise_past(g_track_ids, id.value); }
void advance_media_ids_past(MediaId id) noexcept { raise_past(g_media_ids, id.value); }
void advance_project_ids_past(std::uint64_t id) noexcept { raise_past(g_project_ids, id); }

// Display form, e.g. "ClipId#7".
std::string to_string(ClipId id) { return "ClipId#" + std::to_string(id.value); }
std::string to_string(TrackId id) { return "TrackId#" + std::to_string(id.value); }
std::string to_string(MediaId id) { return "MediaId#" + std::to_string(id.value); }

// Debug form, e.g. "ClipId(7)".
std::string debug_string(ClipId id) { return "ClipId(" + std::to_string(id.value) + ")"; }
std::string debug_string(TrackId id) { return "TrackId(" + std::to_string(id.value) + ")"; }
std::string debug_string(MediaId id) { return "MediaId(" + std::to_string(id.value) + ")"; }
std::string debug_string(MarkerId id) { return "MarkerId(" + std::to_string(id.value) + ")"; }

void PrintTo(ClipId id, std::ostream* os) { *os << to_string(id); }
void PrintTo(TrackId id, std::ostream* os) { *os << to_string(id); }
void PrintTo(MediaId id, std::ostream* os) { *os << to_string(id); }
// Unlike the other three kinds, MarkerId prints in its debug form, e.g. "MarkerId(3)".
void PrintTo(MarkerId id, std::ostream* os) { *os << debug_string(id); }

}  // namespace pelorin::models
