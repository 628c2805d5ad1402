/*
 * Keeps a timeline's tracks and clips consistent and answers queries on them. Tracks live in a map
 * keyed by id, their display order in a separate id list, and clip_index maps each clip id to the
 * track whose clips map holds it, so lookups go index, then track, then clip, and in a loaded file
 * any of the three may miss. Adding a track or clip redraws a clashing id, adding a track puts
 * audio tracks first, and inserting a clip requires one rate and no overlap per track.
 */
#include "pelorin/models/timeline.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_set>
#include <utility>

#include "timeline_rules.hpp"

namespace pelorin::models {

namespace {

using i128 = __int128;

// Exact end of a range: loaded clips may sit anywhere in the 64-bit range.
i128 end_of(const TimeRange& r) noexcept {
  // Two int64 values always sum within 128 bits: a start at the int64 maximum with duration 1 ends
  // at 2^63, past int64.
  return static_cast<i128>(r.start.value) + static_cast<i128>(r.duration.value);
}

// Both at least one tick long and each starting before the other ends.
bool ranges_overlap(const TimeRange& a, const TimeRange& b) noexcept {
  if (a.duration.value < 1 || b.duration.value < 1) return false;
  // Ranges are half-open: [0, 10) and [10, 20) do not overlap, since 10 < 10 is false.
  return a.start.value < end_of(b) && b.start.value < end_of(a);
}

bool contains(const TimeRange& r, std::int64_t t) noexcept {
  // The end tick itself is outside: [10, 40) contains 39 but not 40.
  return r.start.value <= t && t < end_of(r);
}

}  // namespace

bool track_accepts(TrackKind kind, const ClipSource& content) noexcept {
  const Generator* g = content.generated();
  // Content without a generator is media, which goes on Video or Audio tracks.
  if (g == nullptr) return kind == TrackKind::Video || kind == TrackKind::Audio;
  switch (g->kind()) {
    case Generator::Kind::Text:
      return kind == TrackKind::Text;
    case Generator::Kind::SolidColor:
    case Generator::Kind::Shape:
    case Generator::Kind::Sticker:
      return kind == TrackKind::Sticker;
    case Generator::Kind::Effect:
      return kind == TrackKind::Effect;
    case Generator::Kind::Filter:
      return kind == TrackKind::Filter;
    case Generator::Kind::Adjustment:
      return kind == TrackKind::Adjustment;
  }
  return false;
}

namespace {

// The counters are kept past loaded ids; this guards a hand-made record that reuses one,
// and an id that a loaded order lists without a track, which would otherwise be drawn twice.
TrackId enter_track(Timeline& timeline, Track& track) {
  const auto taken = [&](TrackId id) {
    return timeline.tracks.contains(id) ||
           std::ranges::find(timeline.order, id) != timeline.order.end();
  };
  while (taken(track.id)) track.id = next_track_id();
  const TrackId id = track.id;
  timeline.tracks.emplace(id, std::move(track));
  return id;
}

}  // namespace

// Keeps the first occurrence of each listed id that has a track: order [3, 5, 3, 9] with tracks 3
// and 5 gives [3, 5].
std::vector<TrackId> tracks_in_order(const Timeline& timeline) {
  std::vector<TrackId> ids;
  std::unordered_set<TrackId> seen;
  for (const TrackId id : timeline.order) {
    if (timeline.tracks.contains(id) && seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

TrackId add_track(Timeline& timeline, Track track) {
  const TrackId id = enter_track(timeline, track);
  // Appended last, then moved by normalize_track_order: adding audio track A to [V, T] ends as [A,
  // V, T].
  timeline.order.push_back(id);
  normalize_track_order(timeline);
  return id;
}

TrackId add_track_at(Timeline& timeline, Track track, std::size_t index) {
  const TrackId id = enter_track(timeline, track);
  // The index is clamped to the end and the audio-first rule still wins: inserting video track V2
  // at 0 into [A, V] gives [V2, A, V], then [A, V2, V].
  const std::size_t at = std::min(index, timeline.order.size());
  timeline.order.insert(timeline.order.begin() + static_cast<std::ptrdiff_t>(at), id);
  normalize_track_order(timeline);
  return id;
}

void normalize_track_order(Timeline& timeline) {
  // An id with no track counts as non-audio.
  const auto is_audio = [&](TrackId id) {
    const Track* t = find_track(timeline, id);
    return t != nullptr && t->kind == TrackKind::Audio;
  };
  std::stable_partition(timeline.order.begin(), timeline.order.end(), is_audio);
}

std::optional<Track> remove_track(Timeline& timeline, TrackId id) {
  auto it = timeline.tracks.find(id);
  if (it == timeline.tracks.end()) return std::nullopt;
  Track track = std::move(it->second);
  timeline.tracks.erase(it);
  // std::erase drops every occurrence of the id from the order, duplicates included.
  std::erase(timeline.order, id);
  for (const auto& [clip_id, clip] : track.clips) {
    // Only entries that name this track: a file may index the same id elsewhere.
    auto entry = timeline.clip_index.find(clip_id);
    if (entry != timeline.clip_index.end() && entry->second == id) {
      timeline.clip_index.erase(entry);
    }
  }
  return track;
}

Track* find_track(Timeline& timeline, TrackId id) noexcept {
  auto it = timeline.tracks.find(id);
  return it == timeline.tracks.end() ? nullptr : &it->second;
}

const Track* find_track(const Timeline& timeline, TrackId id) noexcept {
  auto it = timeline.tracks.find(id);
  return it == timeline.tracks.end() ? nullptr : &it->second;
}

std::optional<TrackId> track_of_clip(const Timeline& timeline, ClipId id) noexcept {
  auto it = timeline.clip_index.find(id);
  if (it == timeline.clip_index.end()) return std::nullopt;
  return it->second;
}

Clip* find_clip(Timeline& timeline, ClipId id) noexcept {
  const auto track_id = track_of_clip(timeline, id);
  // Null unless the index, the track and the track's clip map all agree.
  if (!track_id) return nullptr;
  Track* track = find_track(timeline, *track_id);
  if (track == nullptr) return nullptr;
  auto it = track->clips.find(id);
  return it == track->clips.end() ? nullptr : &it->second;
}

const Clip* find_clip(const Timeline& timeline, ClipId id) noexcept {
  const auto track_id = track_of_clip(timeline, id);
  if (!track_id) return nullptr;
  const Track* track = find_track(timeline, *track_id);
  if (track == nullptr) return nullptr;
  auto it = track->clips.find(id);
  return it == track->clips.end() ? nullptr : &it->second;
}

Clip* project_find_clip(Project& project, ClipId id) noexcept {
  return find_clip(project.timeline, id);
}

const Clip* project_find_clip(const Project& project, ClipId id) noexcept {
  return find_clip(project.timeline, id);
}

ModelResult<ClipId> insert_clip(Timeline& timeline, TrackId track_id, Clip clip) {
  Track* track = find_track(timeline, track_id);
  if (track == nullptr) return model_failure(ModelError::UnknownTrack{track_id});
  if (!track_accepts(track->kind, clip.content)) {
    return model_failure(ModelError::TrackCannotHold{track_id, track->kind});
  }
  // The rate comes from the clip's start; its duration's rate is not compared.
  const Rational rate = clip.timeline.start.rate;
  for (const auto& [id, existing] : track->clips) {
    const Rational found = existing.timeline.start.rate;
    // The first mismatch or overlap met in the map's iteration order is reported, with the new
    // clip's rate as expected; every check runs before any change, so a failure leaves the
    // timeline as it was.
    if (found != rate) return model_failure(ModelError::RateMismatch{rate, found});
    if (ranges_overlap(clip.timeline, existing.timeline)) {
      return model_failure(ModelError::Overlap{track_id});
    }
  }
  // The counters are kept past loaded ids; this guards a hand-made clip that reuses one.
  while (timeline.clip_index.contains(clip.id) || track->clips.contains(clip.id)) {
    clip.id = next_clip_id();
  }
  const ClipId id = clip.id;
  track->clips.emplace(id, std::move(clip));
  timeline.clip_index[id] = track_id;
  return id;
}

std::optional<Clip> remove_clip(Timeline& timeline, ClipId id) {
  auto entry = timeline.clip_index.find(id);
  if (entry == timeline.clip_index.end()) return std::nullopt;
  Track* track = find_track(timeline, entry->second);
  // When the indexed track is gone or lacks the clip, nothing is removed, the index entry
  // included.
  if (track == nullptr) return std::nullopt;
  auto it = track->clips.find(id);
  if (it == track->clips.end()) return std::nullopt;
  timeline.clip_index.erase(entry);
  Clip clip = std::move(it->second);
  track->clips.erase(it);
  return clip;
}

ModelResult<bool> check_track_free(const Track& track, const TimeRange& range,
                                   std::optional<ClipId> exclude) {
  const Rational rate = range.start.rate;
  for (const auto& [id, clip] : track.clips) {
    if (exclude && id == *exclude) continue;
    const Rational found = clip.timeline.start.rate;
    if (found != rate) return model_failure(ModelError::RateMismatch{rate, found});
    // Returns at the first overlap, so a clip at another rate later in the iteration goes
    // unreported.
    if (ranges_overlap(range, clip.timeline)) return true;
  }
  return false;
}

std::int64_t track_end(const Track& track) noexcept {
  if (track.clips.empty()) return 0;
  // Starting at the minimum of i128 rather than 0 lets a track whose clips all end before tick 0
  // report that end; the result goes through saturate_i64.
  i128 end = std::numeric_limits<i128>::min();
  for (const auto& [id, clip] : track.clips) end = std::max(end, end_of(clip.timeline));
  return saturate_i64(end);
}

namespace {

template <class ClipPtr>
void sort_by_start(std::vector<ClipPtr>& clips) {
  std::sort(clips.begin(), clips.end(), [](ClipPtr a, ClipPtr b) {
    if (a->timeline.start.value != b->timeline.start.value) {
      return a->timeline.start.value < b->timeline.start.value;
    }
    // Equal starts are ordered by id, so the result does not depend on the map's iteration order.
    return a->id < b->id;
  });
}

}  // namespace

std::vector<const Clip*> sorted_clips(const Track& track) {
  std::vector<const Clip*> clips;
  clips.reserve(track.clips.size());
  for (const auto& [id, clip] : track.clips) clips.push_back(&clip);
  sort_by_start(clips);
  return clips;
}

std::vector<Clip*> sorted_clips(Track& track) {
  std::vector<Clip*> clips;
  clips.reserve(track.clips.size());
  for (auto& [id, clip] : track.clips) clips.push_back(&clip);
  sort_by_start(clips);
  return clips;
}

ModelResult<const Clip*> clip_at(const Track& track, RationalTime t) {
  for (const auto& [id, clip] : track.clips) {
    const Rational found = clip.timeline.start.rate;
    if (found != t.rate) return model_failure(ModelError::RateMismatch{t.rate, found});
    if (contains(clip.timeline, t.value)) return &clip;
  }
  // Success with a null pointer means no clip covers the tick; a clip at another rate met before a
  // match makes the call fail instead.
  return static_cast<const Clip*>(nullptr);
}

RationalTime timeline_duration(const Timeline& timeline) noexcept {
  bool any = false;
  i128 end = 0;
  for (const auto& [track_id, track] : timeline.tracks) {
    for (const auto& [id, clip] : track.clips) {
      // The first clip sets the end even when it is negative, and no clips gives 0; the result is
      // stamped with the timeline's frame rate, not the clips'.
      end = any ? std::max(end, end_of(clip.timeline)) : end_of(clip.timeline);
      any = true;
    }
  }
  return RationalTime{saturate_i64(end), timeline.frame_rate};
}

bool clip_plays_own_audio(const Timeline& timeline, ClipId id) {
  // Builds the set of audio links on every call; the three-argument overload lets a caller reuse
  // one set for many clips.
  return clip_plays_own_audio(timeline, id, audio_track_links(timeline));
}

std::unordered_set<std::uint64_t> audio_track_links(const Timeline& timeline) {
  std::unordered_set<std::uint64_t> links;
  for (const TrackId audio_id : tracks_in_order(timeline)) {
    const Track* audio = find_track(timeline, audio_id);
    // tracks_in_order lists only ids with a track, so audio is never null; tracks missing from the
    // order are not searched.
    if (audio->kind != TrackKind::Audio) continue;
    for (const auto& [other_id, other] : audio->clips) {
      if (other.link) links.insert(*other.link);
    }
  }
  return links;
}

bool clip_plays_own_audio(const Timeline& timeline, ClipId id,
                          const std::unordered_set<std::uint64_t>& audio_links) {
  const auto track_id = track_of_clip(timeline, id);
  if (!track_id) return false;
  const Track* track = find_track(timeline, *track_id);
  if (track == nullptr) return false;
  // Audio-track clips always play their sound; clips on tracks other than Video and Audio never
  // do.
  if (track->kind == TrackKind::Audio) return true;
  if (track->kind != TrackKind::Video) return false;

  auto it = track->clips.find(id);
  if (it == track->clips.end()) return false;  // indexed but gone: nothing to hear
  // A video clip plays its own sound unless it has a link that some audio-track clip shares: a
  // video clip linked 7 is silent while an audio-track clip linked 7 exists.
  return !it->second.link || !audio_links.contains(*it->second.link);
}

}  // namespace pelorin::models
