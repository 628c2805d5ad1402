#pragma once
// pelorin.Effect: a handle on one position of a clip's effect chain. It addresses the
// position, not the effect: after an earlier entry is removed it reaches the entry that moved
// into its place.
#include <cstdint>
#include <string_view>

#include "handles.hpp"
#include "pelorin/models/project.hpp"

namespace pelorin::py {

using EffectHandle = Instance<EffectObject>;

// A new Effect handle on position `index` of the clip's chain.
Py<Ref> make_effect_handle(const Ref& project, models::ClipId clip, std::uint32_t index);

// Sets the named parameter of the handle's entry to a constant. Works on a project that the
// caller already holds exclusively. "stale effect handle" when the entry is gone, ValueError
// "unknown effect parameter {}" for a name the effect does not have, the model's refusal of
// the value otherwise.
Status apply_effect_param(const EffectObject& handle, models::Project& project,
                          std::string_view name, float value);

}  // namespace pelorin::py
