#pragma once
// Transitions at the junction where one clip ends and the next on its track starts. A
// junction is addressed through its left clip.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pelorin/models/error.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/project.hpp"

namespace pelorin::models {

struct TransitionSpec {
  std::string_view id;
  std::string_view label;
};

// The catalogue, in its fixed order; the Python module lists exactly these rows.
std::span<const TransitionSpec> transition_catalogue() noexcept;

// The row whose id equals `id` exactly (case-sensitive), or none.
std::optional<TransitionSpec> transition_spec(std::string_view id) noexcept;

// Length of a new or replaced transition, in timeline ticks.
inline constexpr std::int64_t kDefaultTransitionDuration = 24;

// Puts a transition of the catalogue kind at the clip's right junction (replacing the kind,
// partner and length of one already there). Checks: the id is in the catalogue, the clip is
// indexed, a clip of the same track starts exactly at its end.
ModelResult<void> set_transition(Project& project, ClipId clip, std::string_view transition_id);

// Sets the length of the transition at the clip's right junction to max(duration, 1).
ModelResult<void> set_transition_duration(Project& project, ClipId clip, std::int64_t duration);

// Removes the transition at the clip's right junction.
ModelResult<void> remove_transition(Project& project, ClipId clip);

}  // namespace pelorin::models
