/*
 * Holds a fixed catalogue of ten effects, each with a row of parameters giving a default and an
 * inclusive min and max. An instance on a clip names its effect by id and keeps parameter values
 * in a map by parameter id. A parameter missing from the map reads as its row default. Edits
 * address a parameter by its index in the row, check the value against that row entry, then write
 * a constant or a keyframe. Clip-level commands find the clip first. add_effect refuses clips on
 * audio tracks, while removing an effect and setting a parameter accept a clip on any track.
 */
#include "pelorin/models/effects.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "clip_edit_steps.hpp"
#include "effect_edits.hpp"
#include "pelorin/models/clip_edits.hpp"
#include "pelorin/models/easing.hpp"
#include "pelorin/models/format.hpp"
#include "pelorin/models/keyframes.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/timeline.hpp"

namespace pelorin::models {

namespace {

// The numbers are the f32 values nearest the decimals written.
constexpr ParamSpec kGaussianBlur[] = {{"radius", "Radius", 4.0f, 0.0f, 64.0f}};
constexpr ParamSpec kVignette[] = {{"amount", "Amount", 0.6f, 0.0f, 1.0f}};
constexpr ParamSpec kSharpen[] = {{"amount", "Amount", 0.5f, 0.0f, 3.0f}};
constexpr ParamSpec kPixelate[] = {{"size", "Cell Size", 8.0f, 1.0f, 256.0f}};
// Glitch and grain each carry a seed parameter with the same 0..1000 range next to their amount.
constexpr ParamSpec kGlitch[] = {{"amount", "Amount", 0.5f, 0.0f, 1.0f},
                                 {"seed", "Seed", 0.0f, 0.0f, 1000.0f}};
constexpr ParamSpec kChromaticAberration[] = {{"amount", "Amount", 0.4f, 0.0f, 1.0f}};
constexpr ParamSpec kGrain[] = {{"amount", "Amount", 0.3f, 0.0f, 1.0f},
                                {"seed", "Seed", 0.0f, 0.0f, 1000.0f}};
constexpr ParamSpec kGlow[] = {{"threshold", "Threshold", 0.7f, 0.0f, 1.0f},
                               {"intensity", "Intensity", 0.8f, 0.0f, 4.0f}};
constexpr ParamSpec kZoomBlur[] = {{"amount", "Amount", 0.5f, 0.0f, 1.0f}};
// Mode is stored as a float like every parameter; the row allows 0 through 3.
constexpr ParamSpec kMirror[] = {{"mode", "Mode", 0.0f, 0.0f, 3.0f}};

// Lookups scan this array in order, and effect_catalogue exposes it in the same order.
constexpr EffectSpec kCatalogue[] = {
    {"gaussian_blur", "Gaussian Blur", kGaussianBlur},
    {"vignette", "Vignette", kVignette},
    {"sharpen", "Sharpen", kSharpen},
    {"pixelate", "Pixelate", kPixelate},
    {"glitch", "Glitch", kGlitch},
    {"chromatic_aberration", "Chromatic Aberration", kChromaticAberration},
    {"grain", "Film Grain", kGrain},
    {"glow", "Glow", kGlow},
    {"zoom_blur", "Zoom Blur", kZoomBlur},
    {"mirror", "Mirror", kMirror},
};

// Unknown ids are InvalidParameter errors, not a dedicated error kind.
std::unexpected<ModelError> unknown_effect(std::string_view id) {
  return invalid_parameter("unknown effect '" + std::string(id) + "'");
}

// Takes a 64-bit index so both the uint32 and the size_t callers fit.
std::unexpected<ModelError> index_out_of_range(std::uint64_t index) {
  return invalid_parameter("effect index " + std::to_string(index) + " out of range");
}

// Written so that not-a-number fails too.
ModelResult<void> check_value_in_range(const ParamSpec& spec, float value) {
  // Both ends are inclusive. For sharpen, an amount of 3.0 passes and 3.01 fails with the
  // parameter id, the value and the range in the text.
  if (std::isfinite(value) && value >= spec.min && value <= spec.max) return {};
  return invalid_parameter(std::string(spec.id) + " = " + format_f32(value) + " out of range [" +
                           format_f32(spec.min) + ", " + format_f32(spec.max) + "]");
}

// A constant is checked alone. Otherwise each keyframe value is checked in order, and the first
// one out of range fails.
ModelResult<void> check_param_in_range(const ParamSpec& spec, const ScalarParam& param) {
  if (const float* c = param.constant_value()) return check_value_in_range(spec, *c);
  for (const Keyframe<float>& k : *param.keyframes()) {
    if (auto ok = check_value_in_range(spec, k.v); !ok) return ok;
  }
  return {};
}

// Both pointers point into the static constexpr catalogue, so they stay valid for the life of the
// program.
struct Addressed {
  const EffectSpec* effect;
  const ParamSpec* param;
};

// Checks shared by every edit of one parameter: a known effect and an index within its row.
ModelResult<Addressed> address_param(const EffectInstance& effect, std::uint32_t index) {
  // The index is a position in the effect's row. For glow, index 1 is intensity, and index 2
  // fails.
  auto spec = effect_spec_of(effect);
  if (!spec) return std::unexpected(std::move(spec.error()));
  const EffectSpec* row = *spec;
  if (index >= row->params.size()) {
    return invalid_parameter("effect '" + effect.effect_id + "' has no parameter at index " +
                             std::to_string(index));
  }
  return Addressed{row, &row->params[index]};
}

// Searches the whole project, audio tracks included.
ModelResult<Clip*> find_any_clip(Project& project, ClipId id) {
  Clip* clip = project_find_clip(project, id);
  if (clip == nullptr) return model_failure(ModelError::UnknownClip{id});
  return clip;
}

}  // namespace

std::span<const EffectSpec> effect_catalogue() noexcept { return kCatalogue; }

// Returns nullptr for an id not in the catalogue.
const EffectSpec* find_effect_spec(std::string_view id) noexcept {
  for (const EffectSpec& spec : kCatalogue) {
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

// Returns nullptr when the effect's row has no parameter with that id.
const ParamSpec* find_param_spec(const EffectSpec& spec, std::string_view id) noexcept {
  for (const ParamSpec& p : spec.params) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

ModelResult<const EffectSpec*> effect_spec_of(const EffectInstance& effect) {
  const EffectSpec* spec = find_effect_spec(effect.effect_id);
  if (spec == nullptr) return unknown_effect(effect.effect_id);
  return spec;
}

// Gives nullopt for an unknown effect or parameter name, the row default when the instance holds
// no entry for it, and otherwise the parameter sampled at the clip-local time local.
std::optional<float> effect_param_value(const EffectInstance& effect, std::string_view name,
                                        double local) {
  const EffectSpec* spec = find_effect_spec(effect.effect_id);
  if (spec == nullptr) return std::nullopt;
  const ParamSpec* param = find_param_spec(*spec, name);
  if (param == nullptr) return std::nullopt;
  const auto it = effect.params.find(std::string(param->id));
  if (it == effect.params.end()) return param->default_value;
  // An empty keyframe list can only come from a file; it reads as the default.
  return sample_scalar_param(it->second, local, param->default_value);
}

// insert_or_assign replaces any existing entry, keyframes included, with a constant.
ModelResult<void> set_effect_param_value(EffectInstance& effect, std::uint32_t index,
                                         float value) {
  auto addressed = address_param(effect, index);
  if (!addressed) return std::unexpected(std::move(addressed.error()));
  const ParamSpec& spec = *addressed->param;
  if (auto ok = check_value_in_range(spec, value); !ok) return ok;
  effect.params.insert_or_assign(std::string(spec.id), ScalarParam::constant(value));
  return {};
}

ModelResult<void> animate_effect_param(EffectInstance& effect, std::uint32_t index,
                                       std::int64_t tick, float value, Easing easing) {
  auto addressed = address_param(effect, index);
  if (!addressed) return std::unexpected(std::move(addressed.error()));
  const ParamSpec& spec = *addressed->param;
  // The value range is checked before the easing, the opposite order to animate_transform_param.
  if (auto ok = check_value_in_range(spec, value); !ok) return ok;
  if (auto ok = check_bezier(easing); !ok) return ok;
  // try_emplace seeds the default only when the entry is absent; an existing entry and its
  // keyframes are kept.
  const auto entry =
      effect.params.try_emplace(std::string(spec.id), ScalarParam::constant(spec.default_value))
          .first;
  set_keyframe(entry->second, tick, value, easing);
  return {};
}

ModelResult<void> remove_effect_keyframe(EffectInstance& effect, std::uint32_t index,
                                         std::int64_t tick) {
  auto addressed = address_param(effect, index);
  if (!addressed) return std::unexpected(std::move(addressed.error()));
  const ParamSpec& spec = *addressed->param;
  const auto it = effect.params.find(std::string(spec.id));
  // A missing entry and a missing keyframe give the same error, for example "no keyframe at tick
  // 24 on glow.intensity".
  if (it != effect.params.end() && remove_keyframe_at(it->second, tick)) return {};
  return invalid_parameter("no keyframe at tick " + std::to_string(tick) + " on " + effect.effect_id + "." +
                           std::string(spec.id));
}

ModelResult<void> check_effect_instance(const EffectInstance& effect) {
  auto spec = effect_spec_of(effect);
  if (!spec) return std::unexpected(std::move(spec.error()));
  // For each held parameter, the order is: a known name, then a sound keyframe list from
  // check_keyframes, then values in range.
  for (const auto& [name, param] : effect.params) {
    const ParamSpec* p = find_param_spec(**spec, name);
    if (p == nullptr) {
      return invalid_parameter("effect '" + effect.effect_id + "' has no parameter '" + name + "'");
    }
    if (auto ok = check_keyframes(param); !ok) return ok;
    if (auto ok = check_param_in_range(*p, param); !ok) return ok;
  }
  return {};
}

ModelResult<EffectInstance*> effect_at(std::vector<EffectInstance>& effects,
                                       std::uint32_t index) {
  // Indices count from 0; an index equal to the size fails.
  if (index >= effects.size()) return index_out_of_range(index);
  return &effects[index];
}

ModelResult<const EffectInstance*> effect_at(const std::vector<EffectInstance>& effects,
                                             std::uint32_t index) {
  if (index >= effects.size()) return index_out_of_range(index);
  return &effects[index];
}

// The empty instance is checked first, so an unknown effect id is refused before the clip is
// looked up. An empty map means every parameter reads its default. The new effect goes to the end
// of the chain, and its index is returned.
ModelResult<std::size_t> add_effect(Project& project, ClipId clip, std::string_view effect_id) {
  EffectInstance effect{std::string(effect_id), {}};
  if (auto ok = check_effect_instance(effect); !ok) return std::unexpected(std::move(ok.error()));
  auto track = find_visual_track_of_clip(project.timeline, clip);
  if (!track) return std::unexpected(std::move(track.error()));
  auto target = find_clip_on_track(**track, clip);
  if (!target) return std::unexpected(std::move(target.error()));
  std::vector<EffectInstance>& chain = (*target)->effects;
  const std::size_t index = chain.size();
  chain.push_back(std::move(effect));
  return index;
}

ModelResult<void> remove_effect(Project& project, ClipId clip, std::size_t index) {
  auto target = find_any_clip(project, clip);
  if (!target) return std::unexpected(std::move(target.error()));
  std::vector<EffectInstance>& chain = (*target)->effects;
  if (index >= chain.size()) return index_out_of_range(index);
  // Later effects each move down one index, so indices held by callers shift.
  chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(index));
  return {};
}

// The effect index is checked before the parameter index; the value then becomes a constant,
// dropping any keyframes.
ModelResult<void> set_clip_effect_param(Project& project, ClipId clip, std::uint32_t effect_index,
                                        std::uint32_t param_index, float value) {
  auto target = find_any_clip(project, clip);
  if (!target) return std::unexpected(std::move(target.error()));
  auto effect = effect_at((*target)->effects, effect_index);
  if (!effect) return std::unexpected(std::move(effect.error()));
  return set_effect_param_value(**effect, param_index, value);
}

}  // namespace pelorin::models
