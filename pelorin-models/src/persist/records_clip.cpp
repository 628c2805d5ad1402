// File form of a clip: its content, transform, crop, effects and finishing attachments.

#include <array>
#include <string_view>

#include "pelorin/models/persist/records.hpp"
#include "pelorin/models/persist/values.hpp"
#include "persist/records_words.hpp"

namespace pelorin::models {

using records_detail::field;
using records_detail::read_word;
using records_detail::write_word;

namespace {

constexpr std::array<std::string_view, 6> kMaskKindWords{"linear", "mirror",    "circle",
                                                         "rectangle", "heart", "star"};
constexpr std::array<std::string_view, 4> kAudioRoleWords{"music", "sfx", "voiceover",
                                                          "extracted"};
constexpr std::array<std::string_view, 3> kStabilizeWords{"recommended", "smooth",
                                                          "max_smooth"};
constexpr std::array<std::string_view, 4> kSlotMediaWords{"any", "video_only", "image_only",
                                                          "audio_only"};

// The f32 nearest to 0.8: a filter's intensity when the file leaves it out.
constexpr float kDefaultFilterIntensity = 0.8f;

constexpr RecordField kTransformFields[] = {
    {"position", FieldRule::Defaulted}, {"anchor_point", FieldRule::Defaulted},
    {"scale", FieldRule::Defaulted},    {"rotation", FieldRule::Defaulted},
    {"opacity", FieldRule::Defaulted},
};
constexpr RecordShape kTransformShape{"AnimatedTransform", kTransformFields};
constexpr RecordField kCropFields[] = {{"x"}, {"y"}, {"w"}, {"h"}};
constexpr RecordShape kCropShape{"CropRect", kCropFields};
constexpr RecordField kEffectFields[] = {{"effect_id"}, {"params", FieldRule::Defaulted}};
constexpr RecordShape kEffectShape{"EffectInstance", kEffectFields};

constexpr RecordField kMaskFields[] = {
    {"kind"}, {"feather", FieldRule::Defaulted}, {"invert", FieldRule::Defaulted}};
constexpr RecordShape kMaskShape{"Mask", kMaskFields};
constexpr RecordField kFilterFields[] = {{"id"}, {"intensity", FieldRule::Defaulted}};
constexpr RecordShape kFilterShape{"Filter", kFilterFields};
constexpr RecordField kChromaFields[] = {
    {"rgb"}, {"strength", FieldRule::Defaulted}, {"shadow", FieldRule::Defaulted}};
constexpr RecordShape kChromaShape{"ChromaKey", kChromaFields};
constexpr RecordField kAnimationFields[] = {{"id"}};
constexpr RecordShape kAnimationShape{"AnimationRef", kAnimationFields};
constexpr RecordField kAdjustFields[] = {
    {"brightness", FieldRule::Defaulted}, {"contrast", FieldRule::Defaulted},
    {"saturation", FieldRule::Defaulted}, {"exposure", FieldRule::Defaulted},
    {"temperature", FieldRule::Defaulted},
};
constexpr RecordShape kAdjustShape{"ColorAdjustments", kAdjustFields};
constexpr RecordField kReplaceableFields[] = {
    {"order"}, {"accepts", FieldRule::Defaulted}, {"label", FieldRule::Defaulted}};
constexpr RecordShape kReplaceableShape{"Replaceable", kReplaceableFields};

constexpr VariantSpec kSourceVariants[] = {
    {"Media", VariantForm::Struct},
    {"Generated", VariantForm::Newtype},
};
constexpr RecordField kMediaSourceFields[] = {{"media"}, {"source"}};
constexpr RecordShape kMediaContentShape{"Media", kMediaSourceFields};

// Every field after the first three has a default, in both forms.
constexpr RecordField kClipFields[] = {
    {"id"},
    {"content"},
    {"timeline"},
    {"link", FieldRule::Defaulted},
    {"transform", FieldRule::Defaulted},
    {"speed", FieldRule::Defaulted},
    {"reversed", FieldRule::Defaulted},
    {"speed_curve", FieldRule::Defaulted},
    {"preserve_pitch", FieldRule::Defaulted},
    {"volume", FieldRule::Defaulted},
    {"fade_in", FieldRule::Defaulted},
    {"fade_out", FieldRule::Defaulted},
    {"denoise", FieldRule::Defaulted},
    {"crop", FieldRule::Defaulted},
    {"flip_h", FieldRule::Defaulted},
    {"flip_v", FieldRule::Defaulted},
    {"effects", FieldRule::Defaulted},
    {"beats", FieldRule::Defaulted},
    {"mask", FieldRule::Defaulted},
    {"chroma_key", FieldRule::Defaulted},
    {"stabilize", FieldRule::Defaulted},
    {"filter", FieldRule::Defaulted},
    {"adjust", FieldRule::Defaulted},
    {"animation_in", FieldRule::Defaulted},
    {"animation_out", FieldRule::Defaulted},
    {"animation_combo", FieldRule::Defaulted},
    {"audio_role", FieldRule::Defaulted},
    {"replaceable", FieldRule::Defaulted},
    {"text_editable", FieldRule::Defaulted},
};
constexpr RecordShape kClipShape{"Clip", kClipFields};

bool is_constant(const ScalarParam& p, float value) {
  const float* c = p.constant_value();
  return c != nullptr && *c == value;
}

bool is_default_crop(const CropRect& c) {
  return c.x == 0.0f && c.y == 0.0f && c.w == 1.0f && c.h == 1.0f;
}

bool is_zero_adjust(const ColorAdjustments& a) {
  return a.brightness == 0.0f && a.contrast == 0.0f && a.saturation == 0.0f &&
         a.exposure == 0.0f && a.temperature == 0.0f;
}

void write_optional_f32(JsonWriter& w, std::string_view key, float value, float skip) {
  if (value == skip) return;
  w.key(key);
  w.f32_value(value);
}

ReadResult<std::string> param_name(const JsonValue& v) { return read_string(v); }

}  // namespace

// Transform, crop and effects ---------------------------------------------------------------------

void write_animated_transform(JsonWriter& w, const AnimatedTransform& t) {
  w.begin_object();
  w.key("position");
  write_param(w, t.position);
  const Vec2* anchor = t.anchor_point.constant_value();
  if (anchor == nullptr || anchor->x != 0.5f || anchor->y != 0.5f) {
    w.key("anchor_point");
    write_param(w, t.anchor_point);
  }
  w.key("scale");
  write_param(w, t.scale);
  w.key("rotation");
  write_param(w, t.rotation);
  w.key("opacity");
  write_param(w, t.opacity);
  w.end_object();
}

ReadResult<AnimatedTransform> read_animated_transform(const JsonValue& value) {
  AnimatedTransform t;  // the defaults of a new clip
  auto st = read_record(value, kTransformShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(t.position, f, read_vec2_param);
      case 1: return field(t.anchor_point, f, read_vec2_param);
      case 2: return field(t.scale, f, read_scalar_param);
      case 3: return field(t.rotation, f, read_scalar_param);
      default: return field(t.opacity, f, read_scalar_param);
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return t;
}

void write_crop_rect(JsonWriter& w, const CropRect& crop) {
  w.begin_object();
  w.key("x");
  w.f32_value(crop.x);
  w.key("y");
  w.f32_value(crop.y);
  w.key("w");
  w.f32_value(crop.w);
  w.key("h");
  w.f32_value(crop.h);
  w.end_object();
}

ReadResult<CropRect> read_crop_rect(const JsonValue& value) {
  CropRect crop;
  auto st = read_record(value, kCropShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(crop.x, f, read_f32);
      case 1: return field(crop.y, f, read_f32);
      case 2: return field(crop.w, f, read_f32);
      default: return field(crop.h, f, read_f32);
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return crop;
}

void write_effect_instance(JsonWriter& w, const EffectInstance& effect) {
  w.begin_object();
  w.key("effect_id");
  w.string_value(effect.effect_id);
  if (!effect.params.empty()) {
    w.key("params");
    write_sorted_pairs(
        w, effect.params, [](JsonWriter& ww, const std::string& name) { ww.string_value(name); },
        [](JsonWriter& ww, const ScalarParam& p) { write_param(ww, p); });
  }
  w.end_object();
}

ReadResult<EffectInstance> read_effect_instance(const JsonValue& value) {
  EffectInstance effect;
  auto st = read_record(value, kEffectShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    if (i == 0) return field(effect.effect_id, f, read_string);
    return read_pairs_into_map(f, effect.params, param_name, read_scalar_param);
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return effect;
}

// Finishing and template attachments ------------------------------------------------------------

void write_mask(JsonWriter& w, const Mask& mask) {
  w.begin_object();
  w.key("kind");
  write_mask_kind(w, mask.kind);
  write_optional_f32(w, "feather", mask.feather, 0.0f);
  if (mask.invert) {
    w.key("invert");
    w.bool_value(true);
  }
  w.end_object();
}

ReadResult<Mask> read_mask(const JsonValue& value) {
  Mask mask;
  auto st = read_record(value, kMaskShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(mask.kind, f, read_mask_kind);
      case 1: return field(mask.feather, f, read_f32);
      default: return field(mask.invert, f, read_bool);
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return mask;
}

void write_filter(JsonWriter& w, const Filter& filter) {
  w.begin_object();
  w.key("id");
  w.string_value(filter.id);
  write_optional_f32(w, "intensity", filter.intensity, kDefaultFilterIntensity);
  w.end_object();
}

ReadResult<Filter> read_filter(const JsonValue& value) {
  Filter filter;
  filter.intensity = kDefaultFilterIntensity;
  auto st = read_record(value, kFilterShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    if (i == 0) return field(filter.id, f, read_string);
    return field(filter.intensity, f, read_f32);
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return filter;
}

void write_chroma_key(JsonWriter& w, const ChromaKey& key) {
  w.begin_object();
  w.key("rgb");
  write_rgb(w, key.rgb);
  write_optional_f32(w, "strength", key.strength, 0.0f);
  write_optional_f32(w, "shadow", key.shadow, 0.0f);
  w.end_object();
}

ReadResult<ChromaKey> read_chroma_key(const JsonValue& value) {
  ChromaKey key;
  auto st = read_record(value, kChromaShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(key.rgb, f, read_rgb);
      case 1: return field(key.strength, f, read_f32);
      default: return field(key.shadow, f, read_f32);
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return key;
}

void write_animation_ref(JsonWriter& w, const AnimationRef& ref) {
  w.begin_object();
  w.key("id");
  w.string_value(ref.id);
  w.end_object();
}

ReadResult<AnimationRef> read_animation_ref(const JsonValue& value) {
  AnimationRef ref;
  auto st = read_record(value, kAnimationShape, [&](std::size_t, const JsonValue& f) {
    return field(ref.id, f, read_string);
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return ref;
}

void write_color_adjustments(JsonWriter& w, const ColorAdjustments& a) {
  w.begin_object();
  write_optional_f32(w, "brightness", a.brightness, 0.0f);
  write_optional_f32(w, "contrast", a.contrast, 0.0f);
  write_optional_f32(w, "saturation", a.saturation, 0.0f);
  write_optional_f32(w, "exposure", a.exposure, 0.0f);
  write_optional_f32(w, "temperature", a.temperature, 0.0f);
  w.end_object();
}

ReadResult<ColorAdjustments> read_color_adjustments(const JsonValue& value) {
  ColorAdjustments a;
  auto st = read_record(value, kAdjustShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(a.brightness, f, read_f32);
      case 1: return field(a.contrast, f, read_f32);
      case 2: return field(a.saturation, f, read_f32);
      case 3: return field(a.exposure, f, read_f32);
      default: return field(a.temperature, f, read_f32);
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return a;
}

void write_replaceable(JsonWriter& w, const Replaceable& slot) {
  w.begin_object();
  w.key("order");
  w.uint_value(slot.order);
  w.key("accepts");
  write_slot_media(w, slot.accepts);
  if (slot.label) {
    w.key("label");
    w.string_value(*slot.label);
  }
  w.end_object();
}

ReadResult<Replaceable> read_replaceable(const JsonValue& value) {
  Replaceable slot;
  auto st = read_record(value, kReplaceableShape,
                        [&](std::size_t i, const JsonValue& f) -> ReadStatus {
                          switch (i) {
                            case 0: return field(slot.order, f, read_u32);
                            case 1: return field(slot.accepts, f, read_slot_media);
                            default:
                              return assign(slot.label, read_optional<std::string>(f, read_string));
                          }
                        });
  if (!st) return std::unexpected(std::move(st.error()));
  return slot;
}

void write_mask_kind(JsonWriter& w, MaskKind kind) { write_word(w, kMaskKindWords, kind); }
void write_audio_role(JsonWriter& w, AudioRole role) { write_word(w, kAudioRoleWords, role); }
void write_stabilize_level(JsonWriter& w, StabilizeLevel level) {
  write_word(w, kStabilizeWords, level);
}
void write_slot_media(JsonWriter& w, SlotMedia accepts) { write_word(w, kSlotMediaWords, accepts); }

ReadResult<MaskKind> read_mask_kind(const JsonValue& value) {
  return read_word<MaskKind>(value, kMaskKindWords);
}
ReadResult<AudioRole> read_audio_role(const JsonValue& value) {
  return read_word<AudioRole>(value, kAudioRoleWords);
}
ReadResult<StabilizeLevel> read_stabilize_level(const JsonValue& value) {
  return read_word<StabilizeLevel>(value, kStabilizeWords);
}
ReadResult<SlotMedia> read_slot_media(const JsonValue& value) {
  return read_word<SlotMedia>(value, kSlotMediaWords);
}

// Clip source ------------------------------------------------------------------------------------

void write_clip_source(JsonWriter& w, const ClipSource& source) {
  w.begin_object();
  if (const ClipSource::Media* media = source.media()) {
    w.key("Media");
    w.begin_object();
    w.key("media");
    w.uint_value(media->media.value);
    w.key("source");
    write_time_range(w, media->source);
    w.end_object();
  } else {
    w.key("Generated");
    write_generator(w, *source.generated());
  }
  w.end_object();
}

ReadResult<ClipSource> read_clip_source(const JsonValue& value) {
  auto tagged = read_tagged(value, kSourceVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  if (tagged->index == 0) {
    ClipSource::Media media;
    auto st = read_record_object(
        *tagged->content, kMediaContentShape,
        [&](std::size_t i, const JsonValue& f) -> ReadStatus {
          if (i == 0) return field(media.media, f, read_media_id);
          return field(media.source, f, read_time_range);
        },
        "struct variant");
    if (!st) return std::unexpected(std::move(st.error()));
    return ClipSource{std::move(media)};
  }
  auto generator = read_generator(*tagged->content);
  if (!generator) return std::unexpected(std::move(generator.error()));
  // Built in place: GCC 12 warns falsely about a variant moved in from a temporary.
  ReadResult<ClipSource> source{std::in_place};
  source->value.emplace<ClipSource::Generated>().generator = std::move(*generator);
  return source;
}

// Clip -------------------------------------------------------------------------------------------

void write_clip(JsonWriter& w, const Clip& clip) {
  w.begin_object();
  w.key("id");
  w.uint_value(clip.id.value);
  w.key("content");
  write_clip_source(w, clip.content);
  w.key("timeline");
  write_time_range(w, clip.timeline);
  w.key("link");
  if (clip.link) {
    w.uint_value(*clip.link);
  } else {
    w.null_value();
  }
  w.key("transform");
  write_animated_transform(w, clip.transform);
  // Any n/n plays at normal speed and is left out; it reads back as 1/1.
  if (clip.speed.num != clip.speed.den) {
    w.key("speed");
    write_rational(w, clip.speed);
  }
  if (clip.reversed) {
    w.key("reversed");
    w.bool_value(true);
  }
  if (!is_constant(clip.speed_curve, 1.0f)) {
    w.key("speed_curve");
    write_param(w, clip.speed_curve);
  }
  if (!clip.preserve_pitch) {
    w.key("preserve_pitch");
    w.bool_value(false);
  }
  if (!is_constant(clip.volume, 1.0f)) {
    w.key("volume");
    write_param(w, clip.volume);
  }
  if (clip.fade_in != 0) {
    w.key("fade_in");
    w.int_value(clip.fade_in);
  }
  if (clip.fade_out != 0) {
    w.key("fade_out");
    w.int_value(clip.fade_out);
  }
  if (clip.denoise) {
    w.key("denoise");
    w.bool_value(true);
  }
  if (!is_default_crop(clip.crop)) {
    w.key("crop");
    write_crop_rect(w, clip.crop);
  }
  if (clip.flip_h) {
    w.key("flip_h");
    w.bool_value(true);
  }
  if (clip.flip_v) {
    w.key("flip_v");
    w.bool_value(true);
  }
  if (!clip.effects.empty()) {
    w.key("effects");
    w.begin_array();
    for (const EffectInstance& effect : clip.effects) write_effect_instance(w, effect);
    w.end_array();
  }
  if (!clip.beats.empty()) {
    w.key("beats");
    w.begin_array();
    for (const std::int64_t beat : clip.beats) w.int_value(beat);
    w.end_array();
  }
  if (clip.mask) {
    w.key("mask");
    write_mask(w, *clip.mask);
  }
  if (clip.chroma_key) {
    w.key("chroma_key");
    write_chroma_key(w, *clip.chroma_key);
  }
  if (clip.stabilize) {
    w.key("stabilize");
    write_stabilize_level(w, *clip.stabilize);
  }
  if (clip.filter) {
    w.key("filter");
    write_filter(w, *clip.filter);
  }
  if (!is_zero_adjust(clip.adjust)) {
    w.key("adjust");
    write_color_adjustments(w, clip.adjust);
  }
  if (clip.animation_in) {
    w.key("animation_in");
    write_animation_ref(w, *clip.animation_in);
  }
  if (clip.animation_out) {
    w.key("animation_out");
    write_animation_ref(w, *clip.animation_out);
  }
  if (clip.animation_combo) {
    w.key("animation_combo");
    write_animation_ref(w, *clip.animation_combo);
  }
  if (clip.audio_role) {
    w.key("audio_role");
    write_audio_role(w, *clip.audio_role);
  }
  if (clip.replaceable) {
    w.key("replaceable");
    write_replaceable(w, *clip.replaceable);
  }
  if (clip.text_editable) {
    w.key("text_editable");
    w.bool_value(true);
  }
  w.end_object();
}

ReadResult<Clip> read_clip(const JsonValue& value) {
  Clip clip;  // every defaulted field already holds the value of an absent key
  auto st = read_record(value, kClipShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return field(clip.id, f, read_clip_id);
      case 1: return field(clip.content, f, read_clip_source);
      case 2: return field(clip.timeline, f, read_time_range);
      case 3: return assign(clip.link, read_optional<std::uint64_t>(f, read_u64));
      case 4: return field(clip.transform, f, read_animated_transform);
      case 5: return field(clip.speed, f, read_rational);
      case 6: return field(clip.reversed, f, read_bool);
      case 7: return field(clip.speed_curve, f, read_scalar_param);
      case 8: return field(clip.preserve_pitch, f, read_bool);
      case 9: return field(clip.volume, f, read_scalar_param);
      case 10: return field(clip.fade_in, f, read_i64);
      case 11: return field(clip.fade_out, f, read_i64);
      case 12: return field(clip.denoise, f, read_bool);
      case 13: return field(clip.crop, f, read_crop_rect);
      case 14: return field(clip.flip_h, f, read_bool);
      case 15: return field(clip.flip_v, f, read_bool);
      case 16: return assign(clip.effects, read_list<EffectInstance>(f, read_effect_instance));
      case 17: return assign(clip.beats, read_list<std::int64_t>(f, read_i64));
      case 18: return assign(clip.mask, read_optional<Mask>(f, read_mask));
      case 19: return assign(clip.chroma_key, read_optional<ChromaKey>(f, read_chroma_key));
      case 20:
        return assign(clip.stabilize, read_optional<StabilizeLevel>(f, read_stabilize_level));
      case 21: return assign(clip.filter, read_optional<Filter>(f, read_filter));
      case 22: return field(clip.adjust, f, read_color_adjustments);
      case 23: return assign(clip.animation_in, read_optional<AnimationRef>(f, read_animation_ref));
      case 24:
        return assign(clip.animation_out, read_optional<AnimationRef>(f, read_animation_ref));
      case 25:
        return assign(clip.animation_combo, read_optional<AnimationRef>(f, read_animation_ref));
      case 26: return assign(clip.audio_role, read_optional<AudioRole>(f, read_audio_role));
      case 27: return assign(clip.replaceable, read_optional<Replaceable>(f, read_replaceable));
      default: return field(clip.text_editable, f, read_bool);
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return clip;
}

}  // namespace pelorin::models
