/*
 * Reads and writes the file form of easings, animated parameters and ids. An easing is a bare word
 * for its four fixed curves or a struct variant holding Bezier points. A parameter is either its
 * constant value in that value's own codec form or an object with a keyframe list, each keyframe
 * holding t and v and an easing that is left out when linear. The keyframe and parameter readers
 * are templates instantiated explicitly for float, Color and Vec2, and the writers are overloads
 * for the same three types. Ids are unsigned 64-bit numbers wrapped in their typed id.
 */
#include "persist/values.hpp"

#include "persist/record_table.hpp"

namespace pelorin::models {

using records_detail::member;
using records_detail::read_table;
using records_detail::read_table_into;
using records_detail::read_table_object_into;
using records_detail::record_table;
using records_detail::write_struct_variant;
using records_detail::write_table;
namespace skip = records_detail::skip;

// Easing -------------------------------------------------------------------------------------

namespace {

// Positions 0 to 3 match the cases in read_easing's switch, and variant_word maps EasingKind into
// this list, so its order must follow that enumeration; "bezier" is the only struct form.
constexpr VariantSpec kEasingVariants[] = {
    {"linear", VariantForm::Unit},      {"ease_in", VariantForm::Unit},
    {"ease_out", VariantForm::Unit},    {"ease_in_out", VariantForm::Unit},
    {"bezier", VariantForm::Struct},
};

constexpr auto kBezierTable = record_table("Bezier", member<&Easing::points>("points"));

}  // namespace

void write_easing(JsonWriter& w, const Easing& easing) {
  const std::string_view word = records_detail::variant_word(kEasingVariants, easing.kind);
  // Only Bezier carries data; every other kind is written as its word alone.
  if (easing.kind != EasingKind::Bezier) {
    w.string_value(word);
    return;
  }
  // The Bezier table maps the Easing itself, so its points are the only field inside the variant's
  // object.
  write_struct_variant(w, word, kBezierTable, easing);
}

ReadResult<Easing> read_easing(const JsonValue& value) {
  auto tagged = read_tagged(value, kEasingVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  // Index 4, bezier, falls through to the table read below.
  switch (tagged->index) {
    case 0: return Easing::linear();
    case 1: return Easing::ease_in();
    case 2: return Easing::ease_out();
    case 3: return Easing::ease_in_out();
    default: break;
  }
  // Inside an untagged value the fields of a struct variant may also come as an array.
  Easing out{EasingKind::Bezier, {}};
  // The kind is preset to Bezier because the table fills only the points.
  auto st = read_table_into(*tagged->content, kBezierTable, out);
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

// Param values ------------------------------------------------------------------------------

namespace {

// Skipping a linear easing means keyframes with the default curve carry only t and v.
bool is_linear(const Easing& e) { return e.kind == EasingKind::Linear; }

// As a variable template, the table exists once for each value type a keyframe can hold.
template <class T>
constexpr auto kKeyframeTable = record_table(
    "Keyframe", member<&Keyframe<T>::t>("t"), member<&Keyframe<T>::v>("v"),
    member<&Keyframe<T>::e, skip::If<is_linear>>("e", FieldRule::Defaulted));

template <class T>
constexpr auto kKeyframedTable =
    record_table("Keyframed", member<&Param<T>::Keyframed::kf>("kf"));

template <class T>
void write_keyframe_impl(JsonWriter& w, const Keyframe<T>& kf) {
  write_table(w, kKeyframeTable<T>, kf);
}

// The constant form has no wrapper, since the value is written by its own codec; read_param
// therefore tells the two forms apart by their shape.
template <class T>
void write_param_impl(JsonWriter& w, const Param<T>& param) {
  if (const T* c = param.constant_value()) {
    records_detail::Codec<T>::write(w, *c);
    return;
  }
  write_table(w, kKeyframedTable<T>, std::get<typename Param<T>::Keyframed>(param.value));
}

}  // namespace

void write_keyframe(JsonWriter& w, const Keyframe<float>& kf) { write_keyframe_impl(w, kf); }
void write_keyframe(JsonWriter& w, const Keyframe<Color>& kf) { write_keyframe_impl(w, kf); }
void write_keyframe(JsonWriter& w, const Keyframe<Vec2>& kf) { write_keyframe_impl(w, kf); }
void write_param(JsonWriter& w, const ScalarParam& param) { write_param_impl(w, param); }
void write_param(JsonWriter& w, const ColorParam& param) { write_param_impl(w, param); }
void write_param(JsonWriter& w, const Vec2Param& param) { write_param_impl(w, param); }

template <class T>
ReadResult<Keyframe<T>> read_keyframe(const JsonValue& value) {
  return read_table(value, kKeyframeTable<T>);
}

// A failed keyframed read is not an error in itself: it is dropped and the constant form is tried.
// A plain number such as 2.5 for a ScalarParam fails the object read and becomes the constant 2.5.
// Only when both reads fail is kUntaggedParamError returned, and neither underlying error is kept.
template <class T>
ReadResult<Param<T>> read_param(const JsonValue& value) {
  // The keyframed form first, in its object form only.
  typename Param<T>::Keyframed keyframed;
  if (read_table_object_into(value, kKeyframedTable<T>, keyframed, "struct Keyframed")) {
    return Param<T>::keyframed(std::move(keyframed.kf));
  }
  if (auto constant = records_detail::Codec<T>::read(value)) return Param<T>::constant(*constant);
  return std::unexpected(ReadError(kUntaggedParamError));
}

// These instantiations are what let other files link the keyframe and parameter readers for the
// three value types.
template ReadResult<Keyframe<float>> read_keyframe<float>(const JsonValue&);
template ReadResult<Keyframe<Color>> read_keyframe<Color>(const JsonValue&);
template ReadResult<Keyframe<Vec2>> read_keyframe<Vec2>(const JsonValue&);
template ReadResult<Param<float>> read_param<float>(const JsonValue&);
template ReadResult<Param<Color>> read_param<Color>(const JsonValue&);
template ReadResult<Param<Vec2>> read_param<Vec2>(const JsonValue&);

// Ids ------------------------------------------------------------------------------------------

ReadResult<ClipId> read_clip_id(const JsonValue& value) {
  // Each id reader accepts exactly what read_u64 accepts and wraps it; no range or zero check is
  // made here.
  auto u = read_u64(value);
  if (!u) return std::unexpected(std::move(u.error()));
  return ClipId{*u};
}

ReadResult<TrackId> read_track_id(const JsonValue& value) {
  auto u = read_u64(value);
  if (!u) return std::unexpected(std::move(u.error()));
  return TrackId{*u};
}

ReadResult<MediaId> read_media_id(const JsonValue& value) {
  auto u = read_u64(value);
  if (!u) return std::unexpected(std::move(u.error()));
  return MediaId{*u};
}

ReadResult<MarkerId> read_marker_id(const JsonValue& value) {
  auto u = read_u64(value);
  if (!u) return std::unexpected(std::move(u.error()));
  return MarkerId{*u};
}

}  // namespace pelorin::models
