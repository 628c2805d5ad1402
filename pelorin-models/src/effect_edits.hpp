#pragma once
// The operations on one effect of a clip, which the effect and animation commands share.

#include <cstdint>
#include <vector>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/effects.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::models {

// The parameter at `index` becomes a constant (its keyframes dropped). Refuses an unknown
// effect, an index past the row, and a value that is not finite or outside the range.
ModelResult<void> set_effect_param_value(EffectInstance& effect, std::uint32_t index, float value);

// Sets a keyframe at a clip-local tick with the same checks, then the easing's. A parameter
// without a value of its own starts from its default, which never becomes a keyframe.
ModelResult<void> animate_effect_param(EffectInstance& effect, std::uint32_t index,
                                       std::int64_t tick, float value, Easing easing);

// Removes the keyframe at a clip-local tick; "no keyframe at tick {} on {}.{}" when none is
// there.
ModelResult<void> remove_effect_keyframe(EffectInstance& effect, std::uint32_t index,
                                         std::int64_t tick);

// The whole instance: a known effect, and per held parameter (in name order, first failure
// wins) a parameter of the row, a sound keyframe list and values within range.
ModelResult<void> check_effect_instance(const EffectInstance& effect);

// The entry at `index`; "effect index {} out of range" past the end.
ModelResult<EffectInstance*> effect_at(std::vector<EffectInstance>& effects, std::uint32_t index);
ModelResult<const EffectInstance*> effect_at(const std::vector<EffectInstance>& effects,
                                             std::uint32_t index);

}  // namespace pelorin::models
