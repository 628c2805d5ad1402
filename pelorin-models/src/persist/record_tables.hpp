/*
 * Builds one constexpr table per project-file record from member<> rows, and after most tables the
 * Codec specialisation that reads and writes that record through it. Each row picks Codec<T> from
 * its member's type, so a specialisation has to be declared above every table that uses it: the
 * word codecs come first and each small record's codec sits right after its table. Reading through
 * TableCodec starts from a default-constructed record, so an absent Defaulted key keeps that
 * default; only Filter starts from other values. Writing emits rows in table order and drops any
 * row whose skip rule holds.
 */
#pragma once
// The field table of every record of the project file, each followed by the codec it makes:
// a record is read and written through Codec<Record>, which takes its table directly. Tables
// come in the order their members need one another's codecs. The records whose file form is a
// tagged choice (clip source, shape, generator) keep reader and writer functions of their own
// (records.hpp); their variants' tables are here too.

#include <array>
#include <cstdint>
#include <string_view>

#include "persist/record_table.hpp"
#include "persist/records.hpp"
#include "persist/records_words.hpp"

namespace pelorin::models::records_detail {

// Words ----------------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 7> kTrackKindWords{
    "Video", "Audio", "Text", "Sticker", "Effect", "Filter", "Adjustment"};
inline constexpr std::array<std::string_view, 8> kMarkerColorWords{
    "teal", "blue", "purple", "pink", "red", "orange", "yellow", "green"};
inline constexpr std::array<std::string_view, 6> kCanvasAspectWords{"auto", "16:9", "9:16",
                                                                    "1:1",  "4:5",  "21:9"};
inline constexpr std::array<std::string_view, 6> kMaskKindWords{"linear",    "mirror", "circle",
                                                                "rectangle", "heart",  "star"};
inline constexpr std::array<std::string_view, 4> kAudioRoleWords{"music", "sfx", "voiceover",
                                                                 "extracted"};
inline constexpr std::array<std::string_view, 3> kStabilizeWords{"recommended", "smooth",
                                                                 "max_smooth"};
inline constexpr std::array<std::string_view, 4> kSlotMediaWords{"any", "video_only", "image_only",
                                                                 "audio_only"};
inline constexpr std::array<std::string_view, 4> kTextCaseWords{"Normal", "Upper", "Lower", "Title"};
inline constexpr std::array<std::string_view, 3> kAlignHWords{"Left", "Center", "Right"};
inline constexpr std::array<std::string_view, 3> kAlignVWords{"Top", "Middle", "Bottom"};

// These codecs must stay above every table with a member of these types, because member<>
// instantiates Codec<T> where the table is defined.
template <> struct Codec<TrackKind> : WordCodec<TrackKind, kTrackKindWords> {};
template <> struct Codec<MarkerColor> : WordCodec<MarkerColor, kMarkerColorWords> {};
template <> struct Codec<CanvasAspect> : WordCodec<CanvasAspect, kCanvasAspectWords> {};
template <> struct Codec<MaskKind> : WordCodec<MaskKind, kMaskKindWords> {};
template <> struct Codec<AudioRole> : WordCodec<AudioRole, kAudioRoleWords> {};
template <> struct Codec<StabilizeLevel> : WordCodec<StabilizeLevel, kStabilizeWords> {};
template <> struct Codec<SlotMedia> : WordCodec<SlotMedia, kSlotMediaWords> {};
template <> struct Codec<TextCase> : WordCodec<TextCase, kTextCaseWords> {};
template <> struct Codec<TextAlignH> : WordCodec<TextAlignH, kAlignHWords> {};
template <> struct Codec<TextAlignV> : WordCodec<TextAlignV, kAlignVWords> {};

// Shapes and text styles -------------------------------------------------------------------------

inline constexpr VariantSpec kShapeVariants[] = {
    {"Rectangle", VariantForm::Unit}, {"Ellipse", VariantForm::Unit},
    {"Polygon", VariantForm::Struct}, {"Star", VariantForm::Struct},
    {"Line", VariantForm::Unit},      {"Arrow", VariantForm::Unit},
    {"Heart", VariantForm::Unit},     {"Path", VariantForm::Newtype},
};

// The Struct variants Text, SolidColor and Shape carry objects laid out by kTextTable, kSolidTable
// and kShapeGenTable below. The Unit variants carry nothing and are written as the bare word.
inline constexpr VariantSpec kGeneratorVariants[] = {
    {"Text", VariantForm::Struct},    {"SolidColor", VariantForm::Struct},
    {"Shape", VariantForm::Struct},   {"Sticker", VariantForm::Unit},
    {"Effect", VariantForm::Unit},    {"Filter", VariantForm::Unit},
    {"Adjustment", VariantForm::Unit},
};

// The one field is required, so {"sides": 6} and the array form [6] both read, and {} fails with
// "missing field `sides`".
inline constexpr auto kPolygonTable =
    record_table("Polygon", member<&Shape::Polygon::sides>("sides"));
// This table has no codec, so an absent inner_ratio keeps whatever the Star handed to the reader
// already holds. That Star has to hold the default before the read.
inline constexpr auto kStarTable =
    record_table("Star", member<&Shape::Star::points>("points"),
                 member<&Shape::Star::inner_ratio>("inner_ratio", FieldRule::Defaulted));
// All three fields are required, so the array form is exactly [anchor, handle_in, handle_out].
// With two elements the read fails with "invalid length 2, expected struct ShapePathPoint with 3
// elements".
inline constexpr auto kPointTable = record_table(
    "ShapePathPoint", member<&ShapePathPoint::anchor>("anchor"),
    member<&ShapePathPoint::handle_in>("handle_in"),
    member<&ShapePathPoint::handle_out>("handle_out"));
// Declared ahead of kPathTable, whose points list is read and written element by element through
// this codec.
template <> struct Codec<ShapePathPoint> : TableCodec<kPointTable> {};
inline constexpr auto kPathTable =
    record_table("ShapePath", member<&ShapePath::points>("points"),
                 member<&ShapePath::closed>("closed"));
template <> struct Codec<ShapePath> : TableCodec<kPathTable> {};
// Both fields are required. This is the stroke of a shape generator, which is skipped on write
// when empty.
inline constexpr auto kShapeStrokeTable =
    record_table("ShapeStroke", member<&ShapeStroke::rgba>("rgba"),
                 member<&ShapeStroke::width>("width"));
template <> struct Codec<ShapeStroke> : TableCodec<kShapeStrokeTable> {};

inline constexpr auto kTextStrokeTable =
    record_table("TextStroke", member<&TextStroke::rgba>("rgba"),
                 member<&TextStroke::width>("width"));
template <> struct Codec<TextStroke> : TableCodec<kTextStrokeTable> {};
// Required in this order, so the array form is [rgba, blur, distance].
inline constexpr auto kTextShadowTable =
    record_table("TextShadow", member<&TextShadow::rgba>("rgba"),
                 member<&TextShadow::blur>("blur"), member<&TextShadow::distance>("distance"));
template <> struct Codec<TextShadow> : TableCodec<kTextShadowTable> {};
// Both fields are required in either form, so a background object without radius fails with
// "missing field `radius`".
inline constexpr auto kTextBackgroundTable =
    record_table("TextBackground", member<&TextBackground::rgba>("rgba"),
                 member<&TextBackground::radius>("radius"));
template <> struct Codec<TextBackground> : TableCodec<kTextBackgroundTable> {};

// Absent keys keep a new style's values; stroke, background and shadow are written as null
// when there is none.
inline constexpr auto kTextStyleTable = record_table(
    "TextStyle", member<&TextStyle::font>("font", FieldRule::Defaulted),
    member<&TextStyle::size>("size", FieldRule::Defaulted),
    member<&TextStyle::bold>("bold", FieldRule::Defaulted),
    member<&TextStyle::italic>("italic", FieldRule::Defaulted),
    member<&TextStyle::underline>("underline", FieldRule::Defaulted),
    member<&TextStyle::case_>("case", FieldRule::Defaulted),
    member<&TextStyle::fill>("fill", FieldRule::Defaulted),
    member<&TextStyle::letter_spacing>("letter_spacing", FieldRule::Defaulted),
    member<&TextStyle::line_spacing>("line_spacing", FieldRule::Defaulted),
    member<&TextStyle::align_h>("align_h", FieldRule::Defaulted),
    member<&TextStyle::align_v>("align_v", FieldRule::Defaulted),
    member<&TextStyle::wrap>("wrap", FieldRule::Defaulted),
    member<&TextStyle::stroke>("stroke", FieldRule::Defaulted),
    member<&TextStyle::background>("background", FieldRule::Defaulted),
    member<&TextStyle::shadow>("shadow", FieldRule::Defaulted),
    member<&TextStyle::effect_preset, skip::IfEmpty>("effect_preset", FieldRule::Defaulted));
// Every row is Defaulted and TableCodec reads from TextStyle{}, so {"size": 48} gives a default
// style with only the size changed, and both {} and [] read as the default style. Only
// effect_preset is ever left out on write.
template <> struct Codec<TextStyle> : TableCodec<kTextStyleTable> {};

// Used for the Text struct variant, where content is required. An absent style keeps the value of
// the Text handed to the reader.
inline constexpr auto kTextTable =
    record_table("Text", member<&Generator::Text::content>("content"),
                 member<&Generator::Text::style>("style", FieldRule::Defaulted));
inline constexpr auto kSolidTable =
    record_table("SolidColor", member<&Generator::SolidColor::rgba>("rgba"));
// shape is read by the tagged-choice codec of Shape. A corner_radius is left out only while it is
// a constant 0. A keyframed corner_radius has no constant value, so IfConstant returns false and
// the key is always written.
inline constexpr auto kShapeGenTable = record_table(
    "Shape", member<&Generator::Shape::shape>("shape"),
    member<&Generator::Shape::rgba>("rgba", FieldRule::Defaulted),
    member<&Generator::Shape::width>("width", FieldRule::Defaulted),
    member<&Generator::Shape::height>("height", FieldRule::Defaulted),
    member<&Generator::Shape::corner_radius, skip::IfConstant<0.0f>>("corner_radius",
                                                                     FieldRule::Defaulted),
    member<&Generator::Shape::stroke, skip::IfEmpty>("stroke", FieldRule::Defaulted));

// Clips ------------------------------------------------------------------------------------------

// The f32 nearest to 0.8: a filter's intensity when the file leaves it out.
inline constexpr float kDefaultFilterIntensity = 0.8f;

// A keyframed anchor has no constant value and is always written, and so is a constant anchor that
// is off (0.5, 0.5) by any amount.
inline bool is_centred(const Vec2Param& anchor) {
  const Vec2* c = anchor.constant_value();
  return c != nullptr && c->x == 0.5f && c->y == 0.5f;
}

// Any n/n plays at normal speed and is left out; it reads back as 1/1.
inline bool is_normal_speed(const Rational& speed) { return speed.num == speed.den; }

// The comparison is exact, so a crop of width 0.9999 is written. Only the full frame (0, 0, 1, 1)
// is left out.
inline bool is_default_crop(const CropRect& c) {
  return c.x == 0.0f && c.y == 0.0f && c.w == 1.0f && c.h == 1.0f;
}

// Since -0.0 == 0.0, negative zeros also count as no adjustment. The skip round-trips only if a
// default ColorAdjustments holds these zeros, because an absent key keeps the default.
inline bool is_zero_adjust(const ColorAdjustments& a) {
  return a.brightness == 0.0f && a.contrast == 0.0f && a.saturation == 0.0f &&
         a.exposure == 0.0f && a.temperature == 0.0f;
}

// Every key can be absent when reading, but on write only anchor_point can be left out. Position,
// scale, rotation and opacity are always written.
inline constexpr auto kTransformTable = record_table(
    "AnimatedTransform",
    member<&AnimatedTransform::position>("position", FieldRule::Defaulted),
    member<&AnimatedTransform::anchor_point, skip::If<is_centred>>("anchor_point",
                                                                  FieldRule::Defaulted),
    member<&AnimatedTransform::scale>("scale", FieldRule::Defaulted),
    member<&AnimatedTransform::rotation>("rotation", FieldRule::Defaulted),
    member<&AnimatedTransform::opacity>("opacity", FieldRule::Defaulted));
template <> struct Codec<AnimatedTransform> : TableCodec<kTransformTable> {};
// All four are required, so a written crop always has x, y, w and h. The array form is [x, y, w,
// h]. A full-frame crop is left out at the clip level instead.
inline constexpr auto kCropTable =
    record_table("CropRect", member<&CropRect::x>("x"), member<&CropRect::y>("y"),
                 member<&CropRect::w>("w"), member<&CropRect::h>("h"));
template <> struct Codec<CropRect> : TableCodec<kCropTable> {};
// effect_id is required. params is written only when non-empty and otherwise reads back as the
// default EffectInstance's params.
inline constexpr auto kEffectTable = record_table(
    "EffectInstance", member<&EffectInstance::effect_id>("effect_id"),
    member<&EffectInstance::params, skip::IfEmpty>("params", FieldRule::Defaulted));
template <> struct Codec<EffectInstance> : TableCodec<kEffectTable> {};
// kind is one of the kMaskKindWords. feather is left out at zero and invert when false, and both
// read back from the default Mask when absent.
inline constexpr auto kMaskTable = record_table(
    "Mask", member<&Mask::kind>("kind"),
    member<&Mask::feather, skip::IfZero>("feather", FieldRule::Defaulted),
    member<&Mask::invert, skip::IfFalse>("invert", FieldRule::Defaulted));
template <> struct Codec<Mask> : TableCodec<kMaskTable> {};
inline constexpr auto kFilterTable = record_table(
    "Filter", member<&Filter::id>("id"),
    member<&Filter::intensity, skip::IfEqual<kDefaultFilterIntensity>>("intensity",
                                                                       FieldRule::Defaulted));
// This read hides TableCodec's read, and member<> calls Codec<Filter>::read, so filters inside
// clips also start from these defaults.
template <> struct Codec<Filter> : TableCodec<kFilterTable> {
  static ReadResult<Filter> read(const JsonValue& value) {
    Filter defaults;
    // The skip rule leaves out an intensity equal to 0.8f, so the read must restore the same
    // value. {"id": "x"} reads with intensity 0.8f, not with whatever Filter{} holds.
    defaults.intensity = kDefaultFilterIntensity;
    return read_table(value, kFilterTable, std::move(defaults));
  }
};
// rgb is required; strength and shadow are written only when non-zero.
inline constexpr auto kChromaTable = record_table(
    "ChromaKey", member<&ChromaKey::rgb>("rgb"),
    member<&ChromaKey::strength, skip::IfZero>("strength", FieldRule::Defaulted),
    member<&ChromaKey::shadow, skip::IfZero>("shadow", FieldRule::Defaulted));
template <> struct Codec<ChromaKey> : TableCodec<kChromaTable> {};
// A single required field, so the array form is [id].
inline constexpr auto kAnimationTable = record_table("AnimationRef", member<&AnimationRef::id>("id"));
template <> struct Codec<AnimationRef> : TableCodec<kAnimationTable> {};
// Each value is written only when non-zero, so an all-zero record writes {}, which reads back
// through Defaulted rows as ColorAdjustments{}.
inline constexpr auto kAdjustTable = record_table(
    "ColorAdjustments",
    member<&ColorAdjustments::brightness, skip::IfZero>("brightness", FieldRule::Defaulted),
    member<&ColorAdjustments::contrast, skip::IfZero>("contrast", FieldRule::Defaulted),
    member<&ColorAdjustments::saturation, skip::IfZero>("saturation", FieldRule::Defaulted),
    member<&ColorAdjustments::exposure, skip::IfZero>("exposure", FieldRule::Defaulted),
    member<&ColorAdjustments::temperature, skip::IfZero>("temperature", FieldRule::Defaulted));
template <> struct Codec<ColorAdjustments> : TableCodec<kAdjustTable> {};
// order is required. accepts is always written even though it may be absent on read, and label is
// left out when empty.
inline constexpr auto kReplaceableTable = record_table(
    "Replaceable", member<&Replaceable::order>("order"),
    member<&Replaceable::accepts>("accepts", FieldRule::Defaulted),
    member<&Replaceable::label, skip::IfEmpty>("label", FieldRule::Defaulted));
template <> struct Codec<Replaceable> : TableCodec<kReplaceableTable> {};

// Media content is an object read by kMediaContentTable, while Generated wraps one inner value,
// for example {"Media": {"media": ..., "source": ...}}.
inline constexpr VariantSpec kSourceVariants[] = {
    {"Media", VariantForm::Struct},
    {"Generated", VariantForm::Newtype},
};
// Media content is read in object form only, so both keys must be present.
inline constexpr auto kMediaContentTable =
    record_table("Media", member<&ClipSource::Media::media>("media"),
                 member<&ClipSource::Media::source>("source"));

// Every member after the first three has a default, in both forms; a new clip holds it.
inline constexpr auto kClipTable = record_table(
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
// Every skip rule here assumes a default Clip holds the skipped value (speed n/n, preserve_pitch
// true, volume and speed_curve constant 1, zero fades). Otherwise a clip written and read back
// changes.
template <> struct Codec<Clip> : TableCodec<kClipTable> {};

// Timeline ---------------------------------------------------------------------------------------

inline bool is_black(const std::array<std::uint8_t, 3>& rgb) {
  return rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0;
}

// Also serves as the skip rule of the canvas aspect row.
inline bool is_auto(CanvasAspect aspect) { return aspect == CanvasAspect::Auto; }

// The whole canvas is left out only when both fields hold their defaults. With a non-black
// background the canvas is written as {"background": [r, g, b]}, since aspect is still skipped
// inside it.
inline bool is_default_canvas(const CanvasSettings& canvas) {
  return is_auto(canvas.aspect) && is_black(canvas.background);
}

// All four fields are required; the array form is [left, right, transition_id, duration].
inline constexpr auto kTransitionTable = record_table(
    "Transition", member<&Transition::left>("left"), member<&Transition::right>("right"),
    member<&Transition::transition_id>("transition_id"),
    member<&Transition::duration>("duration"));
template <> struct Codec<Transition> : TableCodec<kTransitionTable> {};
// All fields are required, and color is one of the kMarkerColorWords.
inline constexpr auto kMarkerTable =
    record_table("Marker", member<&Marker::id>("id"), member<&Marker::tick>("tick"),
                 member<&Marker::name>("name"), member<&Marker::color>("color"));
template <> struct Codec<Marker> : TableCodec<kMarkerTable> {};
inline constexpr auto kCanvasTable = record_table(
    "CanvasSettings",
    member<&CanvasSettings::aspect, skip::If<is_auto>>("aspect", FieldRule::Defaulted),
    member<&CanvasSettings::background, skip::If<is_black>>("background",
                                                           FieldRule::Defaulted));
template <> struct Codec<CanvasSettings> : TableCodec<kCanvasTable> {};
// locked and duck_source may be absent on read but are always written. clips is required even when
// empty, and transitions is left out when empty.
inline constexpr auto kTrackTable = record_table(
    "Track", member<&Track::id>("id"), member<&Track::kind>("kind"),
    member<&Track::name>("name"), member<&Track::enabled>("enabled"),
    member<&Track::muted>("muted"), member<&Track::locked>("locked", FieldRule::Defaulted),
    member<&Track::duck_source>("duck_source", FieldRule::Defaulted),
    member<&Track::clips>("clips"),
    member<&Track::transitions, skip::IfEmpty>("transitions", FieldRule::Defaulted));
template <> struct Codec<Track> : TableCodec<kTrackTable> {};
// frame_rate, tracks, order and clip_index are required. markers and canvas may be absent and are
// left out on write when they hold their defaults.
inline constexpr auto kTimelineTable = record_table(
    "Timeline", member<&Timeline::frame_rate>("frame_rate"), member<&Timeline::tracks>("tracks"),
    member<&Timeline::order>("order"), member<&Timeline::clip_index>("clip_index"),
    member<&Timeline::markers, skip::IfEmpty>("markers", FieldRule::Defaulted),
    member<&Timeline::canvas, skip::If<is_default_canvas>>("canvas", FieldRule::Defaulted));
template <> struct Codec<Timeline> : TableCodec<kTimelineTable> {};

// Project ----------------------------------------------------------------------------------------

// An empty author is still an author.
inline constexpr auto kMetadataTable = record_table(
    "ProjectMetadata",
    member<&ProjectMetadata::description, skip::IfEmpty>("description", FieldRule::Defaulted),
    member<&ProjectMetadata::author, skip::IfEmpty>("author", FieldRule::Defaulted));
template <> struct Codec<ProjectMetadata> : TableCodec<kMetadataTable> {};
// path goes through PathCodec rather than Codec<std::string>, so a bad path reports "path string"
// and is written by path_value. is_image is written only when true.
inline constexpr auto kMediaTable = record_table(
    "MediaSource", member<&MediaSource::id>("id"),
    member<&MediaSource::path, skip::Never, records_detail::PathCodec>("path"),
    member<&MediaSource::width>("width"), member<&MediaSource::height>("height"),
    member<&MediaSource::frame_rate>("frame_rate"), member<&MediaSource::duration>("duration"),
    member<&MediaSource::has_audio>("has_audio"),
    member<&MediaSource::is_image, skip::IfFalse>("is_image", FieldRule::Defaulted));
template <> struct Codec<MediaSource> : TableCodec<kMediaTable> {};
// schema is also accepted under the key "schema_version", but it is always written as "schema". A
// file with both keys fails as a duplicate field. In the array form schema is position 0.
inline constexpr auto kProjectTable = record_table(
    "Project", member<&Project::schema>("schema", FieldRule::Required, "schema_version"),
    member<&Project::id>("id"), member<&Project::name>("name"),
    member<&Project::metadata>("metadata"), member<&Project::media>("media"),
    member<&Project::timeline>("timeline"));

}  // namespace pelorin::models::records_detail
