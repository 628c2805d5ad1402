#pragma once
// The file form of every model record below the project: metadata, media pool, timeline,
// tracks, markers, transitions, clips and everything a clip holds.
//
// Writers append one value at the writer's position and leave out the fields that each
// record's table marks. Readers take one value of the parsed tree, accept the object form
// and the positional array form (where the record has one), skip unknown keys and fill
// defaults; they check forms only, never the model's rules. Relations between records
// (track order, clip index, ids stored beside their map keys) are kept exactly as read.
//
// write_project_record / read_project_record (document.hpp) sit on top of these.

#include <array>
#include <cstdint>
#include <string_view>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/track_kind.hpp"
#include "persist/json.hpp"
#include "persist/record.hpp"

namespace pelorin::models {

// Project, metadata and media -------------------------------------------------------------

void write_project_metadata(JsonWriter& w, const ProjectMetadata& metadata);
ReadResult<ProjectMetadata> read_project_metadata(const JsonValue& value);
// Fails the writer only for a path that is not UTF-8.
void write_media_source(JsonWriter& w, const MediaSource& media);
ReadResult<MediaSource> read_media_source(const JsonValue& value);

// Timeline, tracks and markers ---------------------------------------------------------------

void write_timeline(JsonWriter& w, const Timeline& timeline);
ReadResult<Timeline> read_timeline(const JsonValue& value);
void write_canvas_settings(JsonWriter& w, const CanvasSettings& canvas);
ReadResult<CanvasSettings> read_canvas_settings(const JsonValue& value);
void write_marker(JsonWriter& w, const Marker& marker);
ReadResult<Marker> read_marker(const JsonValue& value);
void write_track(JsonWriter& w, const Track& track);
ReadResult<Track> read_track(const JsonValue& value);
void write_transition(JsonWriter& w, const Transition& transition);
ReadResult<Transition> read_transition(const JsonValue& value);

void write_track_kind(JsonWriter& w, TrackKind kind);
void write_marker_color(JsonWriter& w, MarkerColor color);
void write_canvas_aspect(JsonWriter& w, CanvasAspect aspect);
ReadResult<TrackKind> read_track_kind(const JsonValue& value);
ReadResult<MarkerColor> read_marker_color(const JsonValue& value);
ReadResult<CanvasAspect> read_canvas_aspect(const JsonValue& value);

// Clip -------------------------------------------------------------------------------------

void write_clip(JsonWriter& w, const Clip& clip);
ReadResult<Clip> read_clip(const JsonValue& value);
void write_clip_source(JsonWriter& w, const ClipSource& source);
ReadResult<ClipSource> read_clip_source(const JsonValue& value);

// Transform, crop and effects ------------------------------------------------------------------

void write_animated_transform(JsonWriter& w, const AnimatedTransform& transform);
ReadResult<AnimatedTransform> read_animated_transform(const JsonValue& value);
void write_crop_rect(JsonWriter& w, const CropRect& crop);
ReadResult<CropRect> read_crop_rect(const JsonValue& value);
void write_effect_instance(JsonWriter& w, const EffectInstance& effect);
ReadResult<EffectInstance> read_effect_instance(const JsonValue& value);

// Finishing and template attachments -------------------------------------------------------

void write_mask(JsonWriter& w, const Mask& mask);
ReadResult<Mask> read_mask(const JsonValue& value);
void write_filter(JsonWriter& w, const Filter& filter);
ReadResult<Filter> read_filter(const JsonValue& value);
void write_chroma_key(JsonWriter& w, const ChromaKey& key);
ReadResult<ChromaKey> read_chroma_key(const JsonValue& value);
void write_animation_ref(JsonWriter& w, const AnimationRef& ref);
ReadResult<AnimationRef> read_animation_ref(const JsonValue& value);
void write_color_adjustments(JsonWriter& w, const ColorAdjustments& adjust);
ReadResult<ColorAdjustments> read_color_adjustments(const JsonValue& value);
void write_replaceable(JsonWriter& w, const Replaceable& slot);
ReadResult<Replaceable> read_replaceable(const JsonValue& value);

void write_mask_kind(JsonWriter& w, MaskKind kind);
void write_audio_role(JsonWriter& w, AudioRole role);
void write_stabilize_level(JsonWriter& w, StabilizeLevel level);
void write_slot_media(JsonWriter& w, SlotMedia accepts);
ReadResult<MaskKind> read_mask_kind(const JsonValue& value);
ReadResult<AudioRole> read_audio_role(const JsonValue& value);
ReadResult<StabilizeLevel> read_stabilize_level(const JsonValue& value);
ReadResult<SlotMedia> read_slot_media(const JsonValue& value);

// Shapes -------------------------------------------------------------------------------------

void write_shape(JsonWriter& w, const Shape& shape);
ReadResult<Shape> read_shape(const JsonValue& value);
void write_shape_path(JsonWriter& w, const ShapePath& path);
ReadResult<ShapePath> read_shape_path(const JsonValue& value);
void write_shape_path_point(JsonWriter& w, const ShapePathPoint& point);
ReadResult<ShapePathPoint> read_shape_path_point(const JsonValue& value);
void write_shape_stroke(JsonWriter& w, const ShapeStroke& stroke);
ReadResult<ShapeStroke> read_shape_stroke(const JsonValue& value);

// Generated content and text styles ----------------------------------------------------------

void write_generator(JsonWriter& w, const Generator& generator);
ReadResult<Generator> read_generator(const JsonValue& value);
void write_text_style(JsonWriter& w, const TextStyle& style);
ReadResult<TextStyle> read_text_style(const JsonValue& value);
void write_text_stroke(JsonWriter& w, const TextStroke& stroke);
ReadResult<TextStroke> read_text_stroke(const JsonValue& value);
void write_text_shadow(JsonWriter& w, const TextShadow& shadow);
ReadResult<TextShadow> read_text_shadow(const JsonValue& value);
void write_text_background(JsonWriter& w, const TextBackground& background);
ReadResult<TextBackground> read_text_background(const JsonValue& value);

void write_text_case(JsonWriter& w, TextCase text_case);
void write_text_align_h(JsonWriter& w, TextAlignH align);
void write_text_align_v(JsonWriter& w, TextAlignV align);
ReadResult<TextCase> read_text_case(const JsonValue& value);
ReadResult<TextAlignH> read_text_align_h(const JsonValue& value);
ReadResult<TextAlignV> read_text_align_v(const JsonValue& value);

}  // namespace pelorin::models
