/*
 * Keeps the fixed catalogue of transitions and the transition at a clip's right junction, stored
 * in its track's transitions list as an entry whose left is that clip. set_transition looks the
 * clip up through the index, finds the clip starting exactly where it ends, then rewrites or
 * appends the entry; set_transition_duration and remove_transition reach the entry through
 * right_junction.
 */
#include "pelorin/models/transitions.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "pelorin/models/timeline.hpp"

namespace pelorin::models {

namespace {

// transition_catalogue returns these rows in this order, and transition_spec matches an id
// exactly.
constexpr std::array<TransitionSpec, 8> kCatalogue{{
    {"crossfade", "Cross Fade"},
    {"dip_to_black", "Dip to Black"},
    {"dip_to_white", "Dip to White"},
    {"wipe_left", "Wipe Left"},
    {"wipe_right", "Wipe Right"},
    {"wipe_up", "Wipe Up"},
    {"wipe_down", "Wipe Down"},
    {"slide", "Slide"},
}};

std::unexpected<ModelError> no_transition() {
  return model_failure(
      ModelError::InvalidParameter{"clip has no transition at its right junction"});
}

// The transitions of the track that the index names for the clip; null when that track is
// gone (only a loaded file can leave it so).
std::vector<Transition>* junctions_of(Project& project, TrackId track_id) {
  Track* track = find_track(project.timeline, track_id);
  return track == nullptr ? nullptr : &track->transitions;
}

// Only the first entry with the clip on its left is found; later entries with the same left clip
// are never touched.
std::vector<Transition>::iterator first_left(std::vector<Transition>& list, ClipId clip) {
  return std::find_if(list.begin(), list.end(),
                      [&](const Transition& t) { return t.left == clip; });
}

// The transition at the clip's right junction, with the list that holds it.
struct Junction {
  std::vector<Transition>* list;
  std::vector<Transition>::iterator at;
};

ModelResult<Junction> right_junction(Project& project, ClipId clip_id) {
  const auto track_id = track_of_clip(project.timeline, clip_id);
  if (!track_id) return model_failure(ModelError::UnknownClip{clip_id});
  std::vector<Transition>* list = junctions_of(project, *track_id);
  // A vanished track and a missing entry give the same error; the right neighbour is not checked
  // to still abut.
  if (list == nullptr) return no_transition();
  auto it = first_left(*list, clip_id);
  if (it == list->end()) return no_transition();
  return Junction{list, it};
}

}  // namespace

std::span<const TransitionSpec> transition_catalogue() noexcept { return kCatalogue; }

std::optional<TransitionSpec> transition_spec(std::string_view id) noexcept {
  for (const TransitionSpec& spec : kCatalogue) {
    if (spec.id == id) return spec;
  }
  return std::nullopt;
}

ModelResult<void> set_transition(Project& project, ClipId clip_id,
                                 std::string_view transition_id) {
  // The checks run id, clip, then neighbour, and each failure returns before the track is changed.
  const auto spec = transition_spec(transition_id);
  if (!spec) {
    return model_failure(ModelError::InvalidParameter{"unknown transition '" +
                                                      std::string(transition_id) + "'"});
  }
  const auto track_id = track_of_clip(project.timeline, clip_id);
  if (!track_id) return model_failure(ModelError::UnknownClip{clip_id});
  Track* track = find_track(project.timeline, *track_id);
  // Indexed but missing from its track: only a loaded file gets here.
  if (track == nullptr || !track->clips.contains(clip_id)) {
    return model_failure(ModelError::UnknownClip{clip_id});
  }

  const TimeRange& range = track->clips.at(clip_id).timeline;
  // An end past int64 leaves no neighbour, so the call fails with the no-abutting-clip error.
  const auto end = checked_add(range.start.value, range.duration.value);
  std::optional<ClipId> neighbour;
  if (end) {
    for (const auto& [id, other] : track->clips) {
      // Takes the first clip starting at the end tick: a clip at [10, 40) pairs with one starting
      // at 40. Rates are not compared.
      if (id != clip_id && other.timeline.start.value == *end) {
        neighbour = id;
        break;
      }
    }
  }
  if (!neighbour) {
    return model_failure(ModelError::InvalidParameter{"clip has no abutting clip to its right"});
  }

  auto it = first_left(track->transitions, clip_id);
  if (it != track->transitions.end()) {
    it->transition_id = std::string(spec->id);
    it->right = *neighbour;
    // Re-setting a junction also resets its duration to the default.
    it->duration = kDefaultTransitionDuration;
  } else {
    track->transitions.push_back(
        Transition{clip_id, *neighbour, std::string(spec->id), kDefaultTransitionDuration});
  }
  return {};
}

ModelResult<void> set_transition_duration(Project& project, ClipId clip_id,
                                          std::int64_t duration) {
  auto junction = right_junction(project, clip_id);
  if (!junction) return std::unexpected(std::move(junction.error()));
  // Durations below 1 become 1, so 0 and -5 both store 1; there is no upper bound.
  junction->at->duration = std::max<std::int64_t>(duration, 1);
  return {};
}

ModelResult<void> remove_transition(Project& project, ClipId clip_id) {
  auto junction = right_junction(project, clip_id);
  if (!junction) return std::unexpected(std::move(junction.error()));
  junction->list->erase(junction->at);
  return {};
}

}  // namespace pelorin::models
