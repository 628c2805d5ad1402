#pragma once
// Tracks in drawing order, the clip index, and the queries asked at a tick.
//
// Clip ranges are half-open: [start, start + duration). Two clips overlap when each starts
// before the other ends; a clip shorter than one tick overlaps nothing.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/models/track_kind.hpp"

namespace pelorin::models {

// Adds the track, appends it to the order and moves Audio tracks first. Returns its id. A
// track whose id the timeline already holds gets a fresh id instead of replacing the other.
TrackId add_track(Timeline& timeline, Track track);

// As add_track, inserting into the order at min(index, length) before normalising.
TrackId add_track_at(Timeline& timeline, Track track, std::size_t index);

// Takes the track out of the timeline with its clips and transitions; none when absent.
std::optional<Track> remove_track(Timeline& timeline, TrackId id);

// The tracks of the order that the timeline holds, each once, at its first place in the
// order: what is drawn, mixed and listed. A loaded order may name a track twice or name one
// the timeline does not hold.
std::vector<TrackId> tracks_in_order(const Timeline& timeline);

Track* find_track(Timeline& timeline, TrackId id) noexcept;
const Track* find_track(const Timeline& timeline, TrackId id) noexcept;

std::optional<TrackId> track_of_clip(const Timeline& timeline, ClipId id) noexcept;

Clip* find_clip(Timeline& timeline, ClipId id) noexcept;
const Clip* find_clip(const Timeline& timeline, ClipId id) noexcept;
Clip* project_find_clip(Project& project, ClipId id) noexcept;
const Clip* project_find_clip(const Project& project, ClipId id) noexcept;

// The one way a clip enters a track. Checks, first failure wins: UnknownTrack,
// TrackCannotHold, then per existing clip RateMismatch (expected = the new clip's rate) and
// Overlap. A clip whose id the timeline already holds is given a fresh id; the id it was
// entered under is returned.
ModelResult<ClipId> insert_clip(Timeline& timeline, TrackId track, Clip clip);

// Takes the clip out of its track and the index; none when it is not indexed or not on the
// indexed track. The track's transitions are left as they are.
std::optional<Clip> remove_clip(Timeline& timeline, ClipId id);

// The largest clip end of the track (saturating), 0 without clips.
std::int64_t track_end(const Track& track) noexcept;

// By timeline start, ties by ascending id.
std::vector<const Clip*> sorted_clips(const Track& track);
std::vector<Clip*> sorted_clips(Track& track);

// The clip with start <= t < end, or null. RateMismatch (expected = t's rate) for a clip
// visited before it at another rate.
ModelResult<const Clip*> clip_at(const Track& track, RationalTime t);

// The largest clip end over every clip of every track at the timeline's rate; 0 when there
// are no clips.
RationalTime timeline_duration(const Timeline& timeline) noexcept;

// Whether the clip's own audio is heard: always on Audio tracks; on Video tracks unless a
// clip on an Audio track carries the same link; never on other tracks.
bool clip_plays_own_audio(const Timeline& timeline, ClipId id);

// The links carried by the clips of the order's Audio tracks.
std::unordered_set<std::uint64_t> audio_track_links(const Timeline& timeline);
// As above, with audio_track_links(timeline) found once by a caller that asks for many clips:
// a loaded order may repeat a track so often that walking it for every clip takes minutes.
bool clip_plays_own_audio(const Timeline& timeline, ClipId id,
                          const std::unordered_set<std::uint64_t>& audio_links);

}  // namespace pelorin::models
