#pragma once
// A clip and every record it holds.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pelorin/models/error.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::models {

struct AnimatedTransform {
  Vec2Param position = Vec2Param::constant({0.0f, 0.0f});
  Vec2Param anchor_point = Vec2Param::constant({0.5f, 0.5f});
  ScalarParam scale = ScalarParam::constant(1.0f);
  ScalarParam rotation = ScalarParam::constant(0.0f);  // degrees
  ScalarParam opacity = ScalarParam::constant(1.0f);

  friend bool operator==(const AnimatedTransform&, const AnimatedTransform&) = default;
};

// The kept region in the unit square of the source frame: top-left (x, y), size (w, h).
struct CropRect {
  float x = 0.0f;
  float y = 0.0f;
  float w = 1.0f;
  float h = 1.0f;

  friend bool operator==(const CropRect&, const CropRect&) = default;
};

// A parameter absent from `params` has its catalogue default. Kept ordered by id so that
// every walk over it is deterministic.
struct EffectInstance {
  std::string effect_id;
  std::map<std::string, ScalarParam> params;

  friend bool operator==(const EffectInstance&, const EffectInstance&) = default;
};

// Records below are carried and saved with the clip; only project files set them.

enum class MaskKind { Linear, Mirror, Circle, Rectangle, Heart, Star };

struct Mask {
  MaskKind kind = MaskKind::Linear;
  float feather = 0.0f;
  bool invert = false;
  friend bool operator==(const Mask&, const Mask&) = default;
};

struct ChromaKey {
  std::array<std::uint8_t, 3> rgb{};
  float strength = 0.0f;
  float shadow = 0.0f;
  friend bool operator==(const ChromaKey&, const ChromaKey&) = default;
};

struct Filter {
  std::string id;
  float intensity = 0.0f;
  friend bool operator==(const Filter&, const Filter&) = default;
};

struct AnimationRef {
  std::string id;
  friend bool operator==(const AnimationRef&, const AnimationRef&) = default;
};

struct ColorAdjustments {
  float brightness = 0.0f;
  float contrast = 0.0f;
  float saturation = 0.0f;
  float exposure = 0.0f;
  float temperature = 0.0f;
  friend bool operator==(const ColorAdjustments&, const ColorAdjustments&) = default;
};

enum class SlotMedia { Any, VideoOnly, ImageOnly, AudioOnly };

struct Replaceable {
  std::uint32_t order = 0;
  SlotMedia accepts = SlotMedia::Any;
  std::optional<std::string> label;
  friend bool operator==(const Replaceable&, const Replaceable&) = default;
};

enum class StabilizeLevel { Recommended, Smooth, MaxSmooth };
enum class AudioRole { Music, Sfx, Voiceover, Extracted };

struct ClipSource {
  // A slice of a pool entry, in the media's own ticks at its frame rate.
  struct Media {
    MediaId media;
    TimeRange source;
    friend bool operator==(const Media&, const Media&) = default;
  };
  struct Generated {
    Generator generator;
    friend bool operator==(const Generated&, const Generated&) = default;
  };

  std::variant<Media, Generated> value;

  const Media* media() const noexcept { return std::get_if<Media>(&value); }
  Media* media() noexcept { return std::get_if<Media>(&value); }
  const Generator* generated() const noexcept {
    const auto* g = std::get_if<Generated>(&value);
    return g ? &g->generator : nullptr;
  }
  Generator* generated() noexcept {
    auto* g = std::get_if<Generated>(&value);
    return g ? &g->generator : nullptr;
  }

  friend bool operator==(const ClipSource&, const ClipSource&) = default;
};

// Fields in their stored order. A default-made clip carries every default; the placement
// commands fill in id, content and timeline.
struct Clip {
  ClipId id;
  ClipSource content;
  TimeRange timeline;  // timeline ticks
  std::optional<std::uint64_t> link;
  AnimatedTransform transform;
  Rational speed{1, 1};
  bool reversed = false;
  ScalarParam speed_curve = ScalarParam::constant(1.0f);
  bool preserve_pitch = true;
  ScalarParam volume = ScalarParam::constant(1.0f);
  std::int64_t fade_in = 0;   // timeline ticks
  std::int64_t fade_out = 0;  // timeline ticks
  bool denoise = false;
  CropRect crop;
  bool flip_h = false;
  bool flip_v = false;
  std::vector<EffectInstance> effects;
  std::vector<std::int64_t> beats;
  std::optional<Mask> mask;
  std::optional<ChromaKey> chroma_key;
  std::optional<StabilizeLevel> stabilize;
  std::optional<Filter> filter;
  ColorAdjustments adjust;
  std::optional<AnimationRef> animation_in;
  std::optional<AnimationRef> animation_out;
  std::optional<AnimationRef> animation_combo;
  std::optional<AudioRole> audio_role;
  std::optional<Replaceable> replaceable;
  bool text_editable = false;

  friend bool operator==(const Clip&, const Clip&) = default;
};

// timeline.start + timeline.duration: RateMismatch when the two rates differ,
// TimeOverflow when the end leaves the 64-bit range.
ModelResult<RationalTime> clip_end(const Clip& clip);

}  // namespace pelorin::models
