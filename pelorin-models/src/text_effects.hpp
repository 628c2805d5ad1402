#pragma once
// The static text-effect catalogue and applying a preset to text content.

#include <optional>
#include <span>
#include <string_view>

#include "pelorin/models/error.hpp"
#include "pelorin/models/generator.hpp"

namespace pelorin::models {

// One row of the static text-effect catalogue.
struct TextEffectPreset {
  std::string_view id;
  std::string_view label;
  std::optional<TextShadow> shadow;
  std::optional<TextStroke> stroke;
  std::optional<TextBackground> background;
};

// The six presets in catalogue order: neon, shadow, outline, glow, retro, chrome.
std::span<const TextEffectPreset> text_effect_presets() noexcept;

// The row whose id equals `id` exactly (case-sensitive, untrimmed).
const TextEffectPreset* text_effect_preset(std::string_view id) noexcept;

// For text content naming a preset: overwrites the style's shadow, stroke and background
// with the preset's, the empty parts included. Other content is left alone. An unknown
// preset fails with "unknown text effect '{}'".
ModelResult<void> apply_text_effect_preset(Generator& generator);

}  // namespace pelorin::models
