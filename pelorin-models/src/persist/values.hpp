#pragma once
// File forms of animated values (Param, Keyframe, Easing) and of time values.
//
// Param: a constant is its bare value (f32 number, [r, g, b, a], [x, y]); a keyframed value
// is {"kf": [keyframe...]}, each keyframe {"t", "v", "e" unless linear}. Reading tries the
// keyframed object form first, then the constant; any failure of both reads as the one text
// "data did not match any variant of untagged enum Param".
//
// Rational {"num", "den"}, RationalTime {"value", "rate"}, TimeRange {"start", "duration"}:
// every key always written; read in object or array form, nothing reduced or checked. Their
// codecs take their tables (record_table.hpp).
// Ids are plain u64 values: w.uint_value(id.value) and read_u64 (see the id readers below).

#include <cstdint>

#include "pelorin/models/ids.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/models/time.hpp"
#include "persist/json.hpp"
#include "persist/record.hpp"

namespace pelorin::models {

inline constexpr std::string_view kUntaggedParamError =
    "data did not match any variant of untagged enum Param";

void write_easing(JsonWriter& w, const Easing& easing);
void write_keyframe(JsonWriter& w, const Keyframe<float>& kf);
void write_keyframe(JsonWriter& w, const Keyframe<Color>& kf);
void write_keyframe(JsonWriter& w, const Keyframe<Vec2>& kf);
void write_param(JsonWriter& w, const ScalarParam& param);
void write_param(JsonWriter& w, const ColorParam& param);
void write_param(JsonWriter& w, const Vec2Param& param);

// Inside the keyframed attempt: an easing word or one-key object; a keyframe object or
// [t, v] / [t, v, e]. Their own error texts never reach a load (read_param hides them).
ReadResult<Easing> read_easing(const JsonValue& value);
template <class T>
ReadResult<Keyframe<T>> read_keyframe(const JsonValue& value);
template <class T>
ReadResult<Param<T>> read_param(const JsonValue& value);

inline ReadResult<ScalarParam> read_scalar_param(const JsonValue& v) { return read_param<float>(v); }
inline ReadResult<ColorParam> read_color_param(const JsonValue& v) { return read_param<Color>(v); }
inline ReadResult<Vec2Param> read_vec2_param(const JsonValue& v) { return read_param<Vec2>(v); }

extern template ReadResult<Keyframe<float>> read_keyframe<float>(const JsonValue&);
extern template ReadResult<Keyframe<Color>> read_keyframe<Color>(const JsonValue&);
extern template ReadResult<Keyframe<Vec2>> read_keyframe<Vec2>(const JsonValue&);
extern template ReadResult<Param<float>> read_param<float>(const JsonValue&);
extern template ReadResult<Param<Color>> read_param<Color>(const JsonValue&);
extern template ReadResult<Param<Vec2>> read_param<Vec2>(const JsonValue&);

// Ids: bare u64 ("u64" in errors).
ReadResult<ClipId> read_clip_id(const JsonValue& value);
ReadResult<TrackId> read_track_id(const JsonValue& value);
ReadResult<MediaId> read_media_id(const JsonValue& value);
ReadResult<MarkerId> read_marker_id(const JsonValue& value);

}  // namespace pelorin::models
