#include "pelorin/models/persist/values.hpp"

namespace pelorin::models {

// Easing -------------------------------------------------------------------------------------

namespace {

constexpr VariantSpec kEasingVariants[] = {
    {"linear", VariantForm::Unit},      {"ease_in", VariantForm::Unit},
    {"ease_out", VariantForm::Unit},    {"ease_in_out", VariantForm::Unit},
    {"bezier", VariantForm::Struct},
};

constexpr RecordField kBezierFields[] = {{"points"}};
constexpr RecordShape kBezierShape{"Bezier", kBezierFields};

std::string_view easing_word(EasingKind kind) {
  switch (kind) {
    case EasingKind::Linear: return "linear";
    case EasingKind::EaseIn: return "ease_in";
    case EasingKind::EaseOut: return "ease_out";
    case EasingKind::EaseInOut: return "ease_in_out";
    case EasingKind::Bezier: return "bezier";
  }
  return "linear";
}

}  // namespace

void write_easing(JsonWriter& w, const Easing& easing) {
  if (easing.kind != EasingKind::Bezier) {
    w.string_value(easing_word(easing.kind));
    return;
  }
  w.begin_object();
  w.key("bezier");
  w.begin_object();
  w.key("points");
  w.begin_array();
  for (float p : easing.points) w.f32_value(p);
  w.end_array();
  w.end_object();
  w.end_object();
}

ReadResult<Easing> read_easing(const JsonValue& value) {
  auto tagged = read_tagged(value, kEasingVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->index) {
    case 0: return Easing::linear();
    case 1: return Easing::ease_in();
    case 2: return Easing::ease_out();
    case 3: return Easing::ease_in_out();
    default: break;
  }
  // Inside an untagged value the fields of a struct variant may also come as an array.
  Easing out{EasingKind::Bezier, {}};
  auto st = read_record(*tagged->content, kBezierShape,
                        [&](std::size_t, const JsonValue& f) -> ReadStatus {
                          return assign(out.points, read_fixed<4, float>(f, read_f32));
                        });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

// Param values ------------------------------------------------------------------------------

namespace {

void write_value(JsonWriter& w, float v) { w.f32_value(v); }
void write_value(JsonWriter& w, Color v) { write_color(w, v); }
void write_value(JsonWriter& w, Vec2 v) { write_vec2(w, v); }

template <class T>
ReadResult<T> read_value(const JsonValue& value);
template <>
ReadResult<float> read_value<float>(const JsonValue& value) {
  return read_f32(value);
}
template <>
ReadResult<Color> read_value<Color>(const JsonValue& value) {
  return read_color(value);
}
template <>
ReadResult<Vec2> read_value<Vec2>(const JsonValue& value) {
  return read_vec2(value);
}

template <class T>
void write_keyframe_impl(JsonWriter& w, const Keyframe<T>& kf) {
  w.begin_object();
  w.key("t");
  w.int_value(kf.t);
  w.key("v");
  write_value(w, kf.v);
  if (kf.e.kind != EasingKind::Linear) {
    w.key("e");
    write_easing(w, kf.e);
  }
  w.end_object();
}

template <class T>
void write_param_impl(JsonWriter& w, const Param<T>& param) {
  if (const T* c = param.constant_value()) {
    write_value(w, *c);
    return;
  }
  w.begin_object();
  w.key("kf");
  w.begin_array();
  for (const Keyframe<T>& kf : *param.keyframes()) write_keyframe_impl(w, kf);
  w.end_array();
  w.end_object();
}

constexpr RecordField kKeyframeFields[] = {
    {"t"}, {"v"}, {"e", FieldRule::Defaulted}};
constexpr RecordShape kKeyframeShape{"Keyframe", kKeyframeFields};

constexpr RecordField kKeyframedFields[] = {{"kf"}};
constexpr RecordShape kKeyframedShape{"Keyframed", kKeyframedFields};

}  // namespace

void write_keyframe(JsonWriter& w, const Keyframe<float>& kf) { write_keyframe_impl(w, kf); }
void write_keyframe(JsonWriter& w, const Keyframe<Color>& kf) { write_keyframe_impl(w, kf); }
void write_keyframe(JsonWriter& w, const Keyframe<Vec2>& kf) { write_keyframe_impl(w, kf); }
void write_param(JsonWriter& w, const ScalarParam& param) { write_param_impl(w, param); }
void write_param(JsonWriter& w, const ColorParam& param) { write_param_impl(w, param); }
void write_param(JsonWriter& w, const Vec2Param& param) { write_param_impl(w, param); }

template <class T>
ReadResult<Keyframe<T>> read_keyframe(const JsonValue& value) {
  Keyframe<T> out;
  auto st = read_record(value, kKeyframeShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    switch (i) {
      case 0: return assign(out.t, read_i64(f));
      case 1: return assign(out.v, read_value<T>(f));
      default: return assign(out.e, read_easing(f));
    }
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

template <class T>
ReadResult<Param<T>> read_param(const JsonValue& value) {
  // The keyframed form first, in its object form only.
  std::vector<Keyframe<T>> kf;
  auto keyframed = read_record_object(
      value, kKeyframedShape,
      [&](std::size_t, const JsonValue& f) -> ReadStatus {
        return assign(kf, read_list<Keyframe<T>>(f, read_keyframe<T>));
      },
      "struct Keyframed");
  if (keyframed) return Param<T>::keyframed(std::move(kf));
  if (auto constant = read_value<T>(value)) return Param<T>::constant(*constant);
  return std::unexpected(ReadError(kUntaggedParamError));
}

template ReadResult<Keyframe<float>> read_keyframe<float>(const JsonValue&);
template ReadResult<Keyframe<Color>> read_keyframe<Color>(const JsonValue&);
template ReadResult<Keyframe<Vec2>> read_keyframe<Vec2>(const JsonValue&);
template ReadResult<Param<float>> read_param<float>(const JsonValue&);
template ReadResult<Param<Color>> read_param<Color>(const JsonValue&);
template ReadResult<Param<Vec2>> read_param<Vec2>(const JsonValue&);

// Time values --------------------------------------------------------------------------------

namespace {

constexpr RecordField kRationalFields[] = {{"num"}, {"den"}};
constexpr RecordShape kRationalShape{"Rational", kRationalFields};
constexpr RecordField kRationalTimeFields[] = {{"value"}, {"rate"}};
constexpr RecordShape kRationalTimeShape{"RationalTime", kRationalTimeFields};
constexpr RecordField kTimeRangeFields[] = {{"start"}, {"duration"}};
constexpr RecordShape kTimeRangeShape{"TimeRange", kTimeRangeFields};

}  // namespace

void write_rational(JsonWriter& w, Rational r) {
  w.begin_object();
  w.key("num");
  w.int_value(r.num);
  w.key("den");
  w.int_value(r.den);
  w.end_object();
}

void write_rational_time(JsonWriter& w, const RationalTime& t) {
  w.begin_object();
  w.key("value");
  w.int_value(t.value);
  w.key("rate");
  write_rational(w, t.rate);
  w.end_object();
}

void write_time_range(JsonWriter& w, const TimeRange& r) {
  w.begin_object();
  w.key("start");
  write_rational_time(w, r.start);
  w.key("duration");
  write_rational_time(w, r.duration);
  w.end_object();
}

ReadResult<Rational> read_rational(const JsonValue& value) {
  Rational out;
  auto st = read_record(value, kRationalShape, [&](std::size_t i, const JsonValue& f) -> ReadStatus {
    return i == 0 ? assign(out.num, read_i32(f)) : assign(out.den, read_i32(f));
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

ReadResult<RationalTime> read_rational_time(const JsonValue& value) {
  RationalTime out;
  auto st = read_record(value, kRationalTimeShape,
                        [&](std::size_t i, const JsonValue& f) -> ReadStatus {
                          return i == 0 ? assign(out.value, read_i64(f))
                                        : assign(out.rate, read_rational(f));
                        });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

ReadResult<TimeRange> read_time_range(const JsonValue& value) {
  TimeRange out;
  auto st = read_record(value, kTimeRangeShape,
                        [&](std::size_t i, const JsonValue& f) -> ReadStatus {
                          return i == 0 ? assign(out.start, read_rational_time(f))
                                        : assign(out.duration, read_rational_time(f));
                        });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

// Ids ------------------------------------------------------------------------------------------

ReadResult<ClipId> read_clip_id(const JsonValue& value) {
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
