// File form of a clip: its content, transform, crop, effects and finishing attachments.

#include <array>
#include <string_view>

#include "persist/record_table.hpp"
#include "persist/records.hpp"
#include "persist/records_words.hpp"

namespace pelorin::models {

using records_detail::member;
using records_detail::read_table;
using records_detail::read_table_object_into;
using records_detail::read_word;
using records_detail::record_table;
using records_detail::write_struct_variant;
using records_detail::write_table;
using records_detail::write_word;
namespace skip = records_detail::skip;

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

bool is_centred(const Vec2Param& anchor) {
  const Vec2* c = anchor.constant_value();
  return c != nullptr && c->x == 0.5f && c->y == 0.5f;
}

// Any n/n plays at normal speed and is left out; it reads back as 1/1.
bool is_normal_speed(const Rational& speed) { return speed.num == speed.den; }

bool is_default_crop(const CropRect& c) {
  return c.x == 0.0f && c.y == 0.0f && c.w == 1.0f && c.h == 1.0f;
}

bool is_zero_adjust(const ColorAdjustments& a) {
  return a.brightness == 0.0f && a.contrast == 0.0f && a.saturation == 0.0f &&
         a.exposure == 0.0f && a.temperature == 0.0f;
}

constexpr auto kTransformTable = record_table(
    "AnimatedTransform",
    member<&AnimatedTransform::position>("position", FieldRule::Defaulted),
    member<&AnimatedTransform::anchor_point, skip::If<is_centred>>("anchor_point",
                                                                  FieldRule::Defaulted),
    member<&AnimatedTransform::scale>("scale", FieldRule::Defaulted),
    member<&AnimatedTransform::rotation>("rotation", FieldRule::Defaulted),
    member<&AnimatedTransform::opacity>("opacity", FieldRule::Defaulted));
constexpr auto kCropTable =
    record_table("CropRect", member<&CropRect::x>("x"), member<&CropRect::y>("y"),
                 member<&CropRect::w>("w"), member<&CropRect::h>("h"));
constexpr auto kEffectTable = record_table(
    "EffectInstance", member<&EffectInstance::effect_id>("effect_id"),
    member<&EffectInstance::params, skip::IfEmpty>("params", FieldRule::Defaulted));

constexpr auto kMaskTable = record_table(
    "Mask", member<&Mask::kind>("kind"),
    member<&Mask::feather, skip::IfZero>("feather", FieldRule::Defaulted),
    member<&Mask::invert, skip::IfFalse>("invert", FieldRule::Defaulted));
constexpr auto kFilterTable = record_table(
    "Filter", member<&Filter::id>("id"),
    member<&Filter::intensity, skip::IfEqual<kDefaultFilterIntensity>>("intensity",
                                                                       FieldRule::Defaulted));
constexpr auto kChromaTable = record_table(
    "ChromaKey", member<&ChromaKey::rgb>("rgb"),
    member<&ChromaKey::strength, skip::IfZero>("strength", FieldRule::Defaulted),
    member<&ChromaKey::shadow, skip::IfZero>("shadow", FieldRule::Defaulted));
constexpr auto kAnimationTable = record_table("AnimationRef", member<&AnimationRef::id>("id"));
constexpr auto kAdjustTable = record_table(
    "ColorAdjustments",
    member<&ColorAdjustments::brightness, skip::IfZero>("brightness", FieldRule::Defaulted),
    member<&ColorAdjustments::contrast, skip::IfZero>("contrast", FieldRule::Defaulted),
    member<&ColorAdjustments::saturation, skip::IfZero>("saturation", FieldRule::Defaulted),
    member<&ColorAdjustments::exposure, skip::IfZero>("exposure", FieldRule::Defaulted),
    member<&ColorAdjustments::temperature, skip::IfZero>("temperature", FieldRule::Defaulted));
constexpr auto kReplaceableTable = record_table(
    "Replaceable", member<&Replaceable::order>("order"),
    member<&Replaceable::accepts>("accepts", FieldRule::Defaulted),
    member<&Replaceable::label, skip::IfEmpty>("label", FieldRule::Defaulted));

constexpr VariantSpec kSourceVariants[] = {
    {"Media", VariantForm::Struct},
    {"Generated", VariantForm::Newtype},
};
constexpr auto kMediaContentTable =
    record_table("Media", member<&ClipSource::Media::media>("media"),
                 member<&ClipSource::Media::source>("source"));

// Every member after the first three has a default, in both forms; a new clip holds it.
constexpr auto kClipTable = record_table(
    "Clip", member<&Clip::id>("id"), member<&Clip::content>("content"),
    member<&Clip::timeline>("timeline"),
    member<&Clip::link>("link", FieldRule::Defaulted),
    member<&Clip::transform>("transform", FieldRule::Defaulted),
    member<&Clip::speed, skip::If<is_normal_speed>>("speed", FieldRule::Defaulted),
    member<&Clip::reversed, skip::IfFalse>("reversed", FieldRule::Defaulted),
    member<&Clip::speed_curve, skip::IfConstant<1.0f>>("speed_curve", FieldRule::Defaulted),
    member<&Clip::preserve_pitch, skip::IfTrue>("preserve_pitch", FieldRule::Defaulted),
    member<&Clip::volume, skip::IfConstant<1.0f>>("volume", FieldRule::Defaulted),
    member<&Clip::fade_in, skip::IfZero>("fade_in", FieldRule::Defaulted),
    member<&Clip::fade_out, skip::IfZero>("fade_out", FieldRule::Defaulted),
    member<&Clip::denoise, skip::IfFalse>("denoise", FieldRule::Defaulted),
    member<&Clip::crop, skip::If<is_default_crop>>("crop", FieldRule::Defaulted),
    member<&Clip::flip_h, skip::IfFalse>("flip_h", FieldRule::Defaulted),
    member<&Clip::flip_v, skip::IfFalse>("flip_v", FieldRule::Defaulted),
    member<&Clip::effects, skip::IfEmpty>("effects", FieldRule::Defaulted),
    member<&Clip::beats, skip::IfEmpty>("beats", FieldRule::Defaulted),
    member<&Clip::mask, skip::IfEmpty>("mask", FieldRule::Defaulted),
    member<&Clip::chroma_key, skip::IfEmpty>("chroma_key", FieldRule::Defaulted),
    member<&Clip::stabilize, skip::IfEmpty>("stabilize", FieldRule::Defaulted),
    member<&Clip::filter, skip::IfEmpty>("filter", FieldRule::Defaulted),
    member<&Clip::adjust, skip::If<is_zero_adjust>>("adjust", FieldRule::Defaulted),
    member<&Clip::animation_in, skip::IfEmpty>("animation_in", FieldRule::Defaulted),
    member<&Clip::animation_out, skip::IfEmpty>("animation_out", FieldRule::Defaulted),
    member<&Clip::animation_combo, skip::IfEmpty>("animation_combo", FieldRule::Defaulted),
    member<&Clip::audio_role, skip::IfEmpty>("audio_role", FieldRule::Defaulted),
    member<&Clip::replaceable, skip::IfEmpty>("replaceable", FieldRule::Defaulted),
    member<&Clip::text_editable, skip::IfFalse>("text_editable", FieldRule::Defaulted));

}  // namespace

// Transform, crop and effects ---------------------------------------------------------------------

void write_animated_transform(JsonWriter& w, const AnimatedTransform& t) {
  write_table(w, kTransformTable, t);
}
ReadResult<AnimatedTransform> read_animated_transform(const JsonValue& value) {
  return read_table(value, kTransformTable);  // the defaults of a new clip
}

void write_crop_rect(JsonWriter& w, const CropRect& crop) { write_table(w, kCropTable, crop); }
ReadResult<CropRect> read_crop_rect(const JsonValue& value) {
  return read_table(value, kCropTable);
}

void write_effect_instance(JsonWriter& w, const EffectInstance& effect) {
  write_table(w, kEffectTable, effect);
}
ReadResult<EffectInstance> read_effect_instance(const JsonValue& value) {
  return read_table(value, kEffectTable);
}

// Finishing and template attachments ------------------------------------------------------------

void write_mask(JsonWriter& w, const Mask& mask) { write_table(w, kMaskTable, mask); }
ReadResult<Mask> read_mask(const JsonValue& value) { return read_table(value, kMaskTable); }

void write_filter(JsonWriter& w, const Filter& filter) { write_table(w, kFilterTable, filter); }
ReadResult<Filter> read_filter(const JsonValue& value) {
  Filter defaults;
  defaults.intensity = kDefaultFilterIntensity;
  return read_table(value, kFilterTable, std::move(defaults));
}

void write_chroma_key(JsonWriter& w, const ChromaKey& key) { write_table(w, kChromaTable, key); }
ReadResult<ChromaKey> read_chroma_key(const JsonValue& value) {
  return read_table(value, kChromaTable);
}

void write_animation_ref(JsonWriter& w, const AnimationRef& ref) {
  write_table(w, kAnimationTable, ref);
}
ReadResult<AnimationRef> read_animation_ref(const JsonValue& value) {
  return read_table(value, kAnimationTable);
}

void write_color_adjustments(JsonWriter& w, const ColorAdjustments& a) {
  write_table(w, kAdjustTable, a);
}
ReadResult<ColorAdjustments> read_color_adjustments(const JsonValue& value) {
  return read_table(value, kAdjustTable);
}

void write_replaceable(JsonWriter& w, const Replaceable& slot) {
  write_table(w, kReplaceableTable, slot);
}
ReadResult<Replaceable> read_replaceable(const JsonValue& value) {
  return read_table(value, kReplaceableTable);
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
  if (const ClipSource::Media* media = source.media()) {
    write_struct_variant(w, kSourceVariants[0].word, kMediaContentTable, *media);
    return;
  }
  w.begin_object();
  w.key(kSourceVariants[1].word);
  write_generator(w, *source.generated());
  w.end_object();
}

ReadResult<ClipSource> read_clip_source(const JsonValue& value) {
  auto tagged = read_tagged(value, kSourceVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  if (tagged->index == 0) {
    ClipSource::Media media;
    auto st = read_table_object_into(*tagged->content, kMediaContentTable, media, "struct variant");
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

void write_clip(JsonWriter& w, const Clip& clip) { write_table(w, kClipTable, clip); }
ReadResult<Clip> read_clip(const JsonValue& value) { return read_table(value, kClipTable); }

}  // namespace pelorin::models
