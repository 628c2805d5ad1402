#pragma once
// The effect catalogue, the values of an effect's parameters, and the commands that edit a
// clip's effect chain.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::models {

struct Project;

// One parameter of a catalogue effect; its position in the effect's list is its index.
struct ParamSpec {
  std::string_view id;
  std::string_view label;
  float default_value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
};

// One row of the effect catalogue.
struct EffectSpec {
  std::string_view id;
  std::string_view label;
  std::span<const ParamSpec> params;
};

// The whole catalogue, in its fixed order (gaussian_blur, vignette, sharpen, pixelate,
// glitch, chromatic_aberration, grain, glow, zoom_blur, mirror). Static, read-only data: every
// listing of the catalogue reads this table.
std::span<const EffectSpec> effect_catalogue() noexcept;

// The row with exactly this id (case-sensitive, untrimmed), or null.
const EffectSpec* find_effect_spec(std::string_view id) noexcept;

// The first parameter of the row with this id, or null.
const ParamSpec* find_param_spec(const EffectSpec& spec, std::string_view id) noexcept;

// The instance's catalogue row; "unknown effect '{}'" when the catalogue lacks its id.
ModelResult<const EffectSpec*> effect_spec_of(const EffectInstance& effect);

// The parameter's value at a clip-local time (ticks, may be fractional): its own value when
// the instance holds one, else the catalogue default. None for an effect or parameter that
// the catalogue does not know.
std::optional<float> effect_param_value(const EffectInstance& effect, std::string_view name,
                                        double local);

// Appends a fresh instance of a catalogue effect to the clip's chain and returns its index.
// The id is checked before the clip is looked up; clips of Audio tracks are refused.
ModelResult<std::size_t> add_effect(Project& project, ClipId clip, std::string_view effect_id);

// Removes the entry at `index`; later entries move down by one.
ModelResult<void> remove_effect(Project& project, ClipId clip, std::size_t index);

// set_effect_param_value on the clip's entry at `effect_index`.
ModelResult<void> set_clip_effect_param(Project& project, ClipId clip, std::uint32_t effect_index,
                                        std::uint32_t param_index, float value);

}  // namespace pelorin::models
