// Project documents from outside: any form the reader accepts must leave a project that the
// model's reads and edits survive, and any other form must fail cleanly.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pelorin/models/animation.hpp"
#include "pelorin/models/edit_values.hpp"
#include "pelorin/models/effects.hpp"
#include "pelorin/models/evaluate.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/persist/file.hpp"
#include "pelorin/models/placement.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/timeline.hpp"
#include "pelorin/models/transitions.hpp"
#include "persist/document.hpp"
#include "persist/record_tables.hpp"
#include "persist/records.hpp"
#include "persist_records_support.hpp"
#include "speed_curve.hpp"

namespace pelorin::models {
namespace {

using records_detail::Codec;

using testing::parsed;

// 30/1 rate, the frame rate of the hand-built track-key document and of the ticks used in its
// split.
constexpr Rational k30{30, 1};

// Every read the renderer and the module make of a loaded project, then every edit on a copy.
// Results may be failures; nothing may crash.
void exercise(const Project& loaded) {
  // The loaded project is only read here; every edit below works on a copy.
  const Timeline& tl = loaded.timeline;
  (void)output_size(loaded);
  const RationalTime end = timeline_duration(tl);
  // The extremes of int64 and the timeline's own end tick drive every tick-based read into its
  // overflow and boundary arithmetic.
  const std::int64_t ticks[] = {INT64_MIN, -1, 0, 1, 7, end.value, INT64_MAX};
  for (const auto& [track_id, track] : tl.tracks) {
    (void)sorted_clips(track);
    (void)track_end(track);
    for (const std::int64_t t : ticks) (void)clip_at(track, RationalTime{t, tl.frame_rate});
    for (const auto& [clip_id, clip] : track.clips) {
      (void)clip_plays_own_audio(tl, clip_id);
      (void)clip_end(clip);
      // Source ticks are asked at both the timeline rate and the clip's own start rate. The loose
      // file gives the timeline [30, 0] and clips rates like [1, 1], so the two can differ or have
      // a zero denominator.
      for (const std::int64_t t : ticks) {
        (void)transform_at(clip.transform, t);
        (void)clip_gain_at(t, clip.timeline.duration.value, clip.volume, clip.fade_in, clip.fade_out);
        (void)source_tick_at(clip, RationalTime{t, tl.frame_rate});
        (void)source_tick_at(clip, RationalTime{t, clip.timeline.start.rate});
        (void)speed_curve_progress(clip.speed_curve, static_cast<double>(t));
      }
      // Effect ids include "no_such_effect", so the lookup must cope with an id it does not know.
      for (const EffectInstance& effect : clip.effects) (void)effect_spec_of(effect);
    }
  }

  // Ids come from clips, transition ends and clip_index. These may name clips that do not exist
  // (right 99, index entry 77) or tracks that do not exist (99). Duplicates are kept, so the same
  // id may be edited more than once.
  std::vector<ClipId> clips;
  for (const auto& [track_id, track] : tl.tracks) {
    for (const auto& [clip_id, clip] : track.clips) clips.push_back(clip_id);
    for (const Transition& t : track.transitions) {
      clips.push_back(t.left);
      clips.push_back(t.right);
    }
  }
  for (const auto& [clip_id, track_id] : tl.clip_index) clips.push_back(clip_id);

  for (const ClipId id : clips) {
    using Edit = void (*)(Project&, ClipId);
    // Captureless lambdas convert to plain function pointers, which lets the edits sit in one
    // array and run in a loop.
    const Edit edits[] = {
        [](Project& p, ClipId c) { (void)split_clip(p, c, {5, p.timeline.frame_rate}); },
        [](Project& p, ClipId c) {
          (void)trim_clip(p, c, {{0, p.timeline.frame_rate}, {3, p.timeline.frame_rate}});
        },
        [](Project& p, ClipId c) {
          // The order list repeats 7 and names missing tracks 99 and 0, so the move is tried
          // against duplicate and absent destinations.
          for (const TrackId t : p.timeline.order) (void)move_clip(p, c, t, {100, p.timeline.frame_rate});
        },
        [](Project& p, ClipId c) { (void)ripple_delete_clip(p, c); },
        [](Project& p, ClipId c) { (void)set_speed(p, c, {2, 1}, true); },
        [](Project& p, ClipId c) {
          (void)add_effect(p, c, "vignette");
          (void)remove_effect(p, c, 0);
          (void)remove_effect(p, c, 5);
        },
        [](Project& p, ClipId c) {
          // Every animatable property, on keyframe lists the file may have left empty or unsorted.
          const Rational r = p.timeline.frame_rate;
          // Effect index 0 exists on clip 2 only, and index 1 on clip 2 with a param index that
          // may be missing. Shape targets are applied to clips of every content kind.
          const std::pair<ParamTarget, ParamValue> targets[] = {
              {ParamTarget{ParamTarget::Position{}}, ParamValue::vec2({1, 2})},
              {ParamTarget{ParamTarget::AnchorPoint{}}, ParamValue::vec2({0, 0})},
              {ParamTarget{ParamTarget::Scale{}}, ParamValue::scalar(2)},
              {ParamTarget{ParamTarget::Rotation{}}, ParamValue::scalar(90)},
              {ParamTarget{ParamTarget::Opacity{}}, ParamValue::scalar(0.5f)},
              {ParamTarget{ParamTarget::Speed{}}, ParamValue::scalar(2)},
              {ParamTarget{ParamTarget::Volume{}}, ParamValue::scalar(0.5f)},
              {ParamTarget{ParamTarget::Effect{0, 0}}, ParamValue::scalar(0.5f)},
              {ParamTarget{ParamTarget::Effect{1, 0}}, ParamValue::scalar(0.5f)},
              {ParamTarget{ParamTarget::Shape{ShapeParam::Width}}, ParamValue::scalar(10)},
              {ParamTarget{ParamTarget::Shape{ShapeParam::InnerRatio}}, ParamValue::scalar(0.3f)},
              {ParamTarget{ParamTarget::Shape{ShapeParam::Fill}}, ParamValue::color({1, 2, 3, 4})},
              {ParamTarget{ParamTarget::Shape{ShapeParam::StrokeWidth}}, ParamValue::scalar(1)},
          };
          // Keying tick 3 and then tick 0 inserts before an existing key. The two removals then
          // empty the list again before clear_animation resets the property to the value.
          for (const auto& [target, value] : targets) {
            (void)animate_property(p, c, target, {3, r}, value, Easing::ease_in());
            (void)animate_property(p, c, target, {0, r}, value, Easing::linear());
            (void)remove_keyframe(p, c, target, {3, r});
            (void)remove_keyframe(p, c, target, {0, r});
            (void)clear_animation(p, c, target, value);
          }
        },
        [](Project& p, ClipId c) {
          (void)set_transition(p, c, "crossfade");
          (void)set_transition_duration(p, c, INT64_MAX);
          (void)remove_transition(p, c);
        },
    };
    // A fresh copy per edit keeps one edit's changes from feeding the next. Duration and output
    // size are then read from the edited result.
    for (const Edit edit : edits) {
      Project copy = loaded;
      edit(copy, id);
      (void)timeline_duration(copy.timeline);
      (void)output_size(copy);
    }
  }
  // Removes each media entry on its own copy, while clips may still reference it.
  for (const auto& [media_id, media] : loaded.media) {
    Project copy = loaded;
    (void)remove_media(copy, media_id);
  }
  // Removes by each id in order, including the repeated 7 and the absent 99 and 0.
  for (const TrackId id : tl.order) {
    Project copy = loaded;
    (void)remove_track(copy.timeline, id);
  }

  // Whatever was read can be written again.
  JsonWriter w;
  // The writer must accept anything the reader produced, loose values included.
  write_project_record(w, loaded);
}

// A media clip, a text clip and a shape clip with every loose end a file can hold.
constexpr const char* kLooseProject = R"({
  "schema": 2, "id": 18446744073709551615, "name": "",
  "metadata": {},
  "media": [
    [1, {"id": 7, "path": "", "width": 0, "height": 4294967295, "frame_rate": [0, 0],
         "duration": [-5, [30, -1]], "has_audio": true}],
    [2, {"id": 2, "path": "/x.png", "width": 3, "height": 3, "frame_rate": [1000, 1],
         "duration": [9223372036854775807, [1000, 1]], "has_audio": false, "is_image": true}]
  ],
  "timeline": {
    "frame_rate": [30, 0],
    "tracks": [
      [5, {"id": 5, "kind": "Audio", "name": "", "enabled": true, "muted": false,
           "clips": [
             [1, {"id": 2, "content": {"Media": {"media": 9, "source": [[0, [30, 1]], [-1, [25, 1]]]}},
                  "timeline": [[9223372036854775807, [30, 0]], [9223372036854775807, [1, 1]]],
                  "speed": [0, 0], "speed_curve": {"kf": []}, "volume": {"kf": [{"t": 5, "v": 2}, {"t": 5, "v": -1}, {"t": 0, "v": 1e39}]},
                  "fade_in": -9223372036854775808, "fade_out": 9223372036854775807,
                  "transform": {"position": {"kf": []}, "scale": {"kf": [[3, 1e38], [1, -1e38, {"bezier": [[5, -9, -5, 9]]}]]},
                                "opacity": {"kf": [[0, 2, "ease_in"]]}},
                  "crop": [2, -1, 0, 0], "beats": [-1, 9223372036854775807],
                  "effects": [{"effect_id": "no_such_effect", "params": [["x", {"kf": []}]]},
                              {"effect_id": "vignette", "params": [["amount", 1e30]]}]}],
             [3, {"id": 3, "content": {"Media": {"media": 1, "source": [[5, [30, 1]], [10, [30, 1]]]}},
                  "timeline": [[0, [30, 1]], [10, [30, 1]]], "speed": [-7, 2], "reversed": true}],
             [4, {"id": 4, "content": {"Media": {"media": 2, "source": [[0, [1000, 1]], [0, [1000, 1]]]}},
                  "timeline": [[5, [30, 1]], [0, [30, 1]]], "speed": [2147483647, 1]}]
           ],
           "transitions": [{"left": 3, "right": 99, "transition_id": "", "duration": -9223372036854775808},
                           {"left": 1, "right": 1, "transition_id": "crossfade", "duration": 9223372036854775807}]}],
      [6, {"id": 6, "kind": "Text", "name": "t", "enabled": false, "muted": true,
           "clips": [
             [8, {"id": 8, "content": {"Generated": {"Text": {"content": "\u0000\ud83d\ude00",
                  "style": {"size": -1e38, "line_spacing": 1e39, "letter_spacing": -0.0, "font": "\u0000"}}}},
                  "timeline": [[-10, [30, 1]], [-5, [30, 1]]]}],
             [9, {"id": 9, "content": {"Media": {"media": 1, "source": [[0, [30, 1]], [10, [30, 1]]]}},
                  "timeline": [[0, [30, 1]], [10, [30, 1]]]}]
           ]}],
      [7, {"id": 7, "kind": "Sticker", "name": "s", "enabled": true, "muted": false,
           "clips": [
             [10, {"id": 10, "content": {"Generated": {"Shape": {"shape": {"Polygon": {"sides": 4294967295}},
                   "width": {"kf": []}, "height": -5, "corner_radius": 1e38,
                   "stroke": {"rgba": {"kf": []}, "width": -1}}}},
                   "timeline": [[0, [30, 1]], [30, [30, 1]]]}],
             [11, {"id": 11, "content": {"Generated": {"Shape": {"shape": {"Star": {"points": 0, "inner_ratio": {"kf": [[0, 5], [0, -5]]}}}}}},
                   "timeline": [[30, [30, 1]], [30, [30, 1]]]}],
             [12, {"id": 12, "content": {"Generated": {"Shape": {"shape": {"Path": [[[[1e38, -1e38], [0, 0], [0, 0]]], true]}}}},
                   "timeline": [[60, [30, 1]], [30, [30, 1]]]}],
             [13, {"id": 13, "content": {"Generated": "Filter"}, "timeline": [[0, [30, 1]], [1, [30, 1]]]}]
           ]}]
    ],
    "order": [7, 7, 99, 6, 5, 0],
    "clip_index": [[1, 5], [2, 5], [3, 99], [4, 6], [8, 6], [9, 6], [10, 7], [11, 7], [12, 7], [13, 7], [77, 5]],
    "markers": [{"id": 0, "tick": [-1, [0, -1]], "name": "", "color": "red"}],
    "canvas": {"aspect": "21:9", "background": [255, 255, 255]}
  }
})";

TEST(PersistLoadedProject, LooseButWellFormedProjectSurvivesReadsEditsAndWriting) {
  // Goes through the record reader on an already-parsed value, skipping the text layer.
  auto project = read_project_record(parsed(kLooseProject));
  ASSERT_TRUE(project) << project.error();
  exercise(*project);
}

TEST(PersistLoadedProject, LooseProjectThroughTheDocumentText) {
  // Same document through text parsing and the document layer, which must also accept it.
  auto project = project_from_json_text(kLooseProject);
  ASSERT_TRUE(project);
  exercise(*project);
}

// Every node of the loose project replaced in turn by values of other kinds and ranges.
void collect_paths(const JsonValue& v, std::vector<std::size_t>& path,
                   std::vector<std::vector<std::size_t>>& out) {
  // Records the path before descending (pre-order), so the root is the empty path. Object members
  // are addressed by position, not by key.
  out.push_back(path);
  if (v.is_array()) {
    for (std::size_t i = 0; i < v.as_array().size(); ++i) {
      path.push_back(i);
      collect_paths(v.as_array()[i], path, out);
      path.pop_back();
    }
  } else if (v.is_object()) {
    for (std::size_t i = 0; i < v.as_object().size(); ++i) {
      path.push_back(i);
      collect_paths(v.as_object()[i].value, path, out);
      path.pop_back();
    }
  }
}

// Follows positional indices from the root. The paths stay valid only because each mutated
// document is a copy of the one they were collected from.
JsonValue& node_at(JsonValue& root, const std::vector<std::size_t>& path) {
  JsonValue* v = &root;
  for (const std::size_t i : path) v = v->is_array() ? &v->as_array()[i] : &v->as_object()[i].value;
  return *v;
}

// Each node, the root included, is swapped for each of ten replacements on a fresh copy. A refusal
// must carry a non-empty message, and an accepted document is exercised like the original.
TEST(PersistLoadedProject, EveryNodeReplacedReadsCleanlyOrLeavesASafeProject) {
  const JsonValue original = parsed(kLooseProject);
  std::vector<std::vector<std::size_t>> paths;
  std::vector<std::size_t> path;
  collect_paths(original, path, paths);
  // Null, false, 0, the u64 maximum, the i64 minimum, negative zero, a float near the f32 maximum,
  // a track-kind word, and empty array and object.
  const JsonValue replacements[] = {
      JsonValue(),
      JsonValue::boolean(false),
      JsonValue::uint(0),
      JsonValue::uint(18446744073709551615ull),
      JsonValue::neg_int(-9223372036854775807 - 1),
      JsonValue::number(-0.0),
      JsonValue::number(3.4e38),
      JsonValue::string("Video"),
      JsonValue::array(),
      JsonValue::object(),
  };
  std::size_t loaded = 0;
  for (const auto& p : paths) {
    for (const JsonValue& replacement : replacements) {
      JsonValue doc = original;
      node_at(doc, p) = replacement;
      auto project = read_project_record(doc);
      if (!project) {
        EXPECT_FALSE(project.error().empty());
        continue;
      }
      ++loaded;
      exercise(*project);
    }
  }
  // At least one mutated document must still load, so the exercise path is actually run.
  EXPECT_GT(loaded, 0u);
}

// A track stored under one key with another id.
constexpr const char* kTrackUnderAnotherKey = R"({"schema": 2, "id": 1, "name": "", "metadata": {}, "media": [],
  "timeline": {"frame_rate": [30, 1], "order": [5], "clip_index": [[1, 5], [2, 5]],
    "tracks": [[5, {"id": 7, "kind": "Sticker", "name": "", "enabled": true, "muted": false, "clips": [
      [1, {"id": 1, "content": {"Generated": "Sticker"}, "timeline": [[0, [30, 1]], [10, [30, 1]]]}],
      [2, {"id": 2, "content": {"Generated": "Sticker"}, "timeline": [[10, [30, 1]], [10, [30, 1]]]}]]}]]}})";

// Track 5's record says id 7. The map key is kept as the track's identity and the inner id is
// stored as read.
TEST(PersistLoadedProject, TrackIdOtherThanItsKeyIsKeptAndEditsUseTheKey) {
  auto project = read_project_record(parsed(kTrackUnderAnotherKey));
  ASSERT_TRUE(project) << project.error();
  EXPECT_EQ(project->timeline.tracks.at(TrackId{5}).id, TrackId{7});
  exercise(*project);

  Project split = *project;
  // Clip 1 spans ticks 0 to 10. Splitting at tick 5 must place the new right half under key 5 and
  // index it to key 5, not to 7.
  auto right = split_clip(split, ClipId{1}, {5, k30});
  ASSERT_TRUE(right);
  EXPECT_TRUE(split.timeline.tracks.at(TrackId{5}).clips.contains(*right));
  EXPECT_EQ(split.timeline.clip_index.at(*right), TrackId{5});

  Project rippled = *project;
  ASSERT_TRUE(ripple_delete_clip(rippled, ClipId{1}));
  // Deleting clip 1 (duration 10) shifts clip 2 from 10 to 10 - 10 = 0.
  EXPECT_EQ(rippled.timeline.tracks.at(TrackId{5}).clips.at(ClipId{2}).timeline.start.value, 0);
}

// Large and deep documents: bounded by the text, refused cleanly past the parser's depth.
TEST(PersistLoadedProject, LargeListsAndDeepNesting) {
  std::string beats = "[";
  // Builds "[-1,-1,...]" with a comma before every element but the first, giving 200000 entries.
  for (int i = 0; i < 200000; ++i) beats += (i ? ",-1" : "-1");
  beats += "]";
  auto clip = Codec<Clip>::read(parsed(R"({"id": 1, "content": {"Generated": "Effect"},
      "timeline": [[0, [30, 1]], [1, [30, 1]]], "beats": )" + beats + "}"));
  ASSERT_TRUE(clip) << clip.error();
  EXPECT_EQ(clip->beats.size(), 200000u);

  // A path as deep as the parser allows: each level a list holding the next.
  std::string deep = R"({"Path": )";
  // 120 nested arrays parse, but the nesting does not form a valid ShapePath, so the read must
  // fail without crashing.
  for (int i = 0; i < 120; ++i) deep += "[";
  for (int i = 0; i < 120; ++i) deep += "]";
  deep += "}";
  auto shape = read_shape(parsed(deep));
  EXPECT_FALSE(shape);

  std::string too_deep;
  for (int i = 0; i < 200; ++i) too_deep += "[";
  for (int i = 0; i < 200; ++i) too_deep += "]";
  // 200 levels exceed the parser's depth, so the text is refused before any record is read.
  EXPECT_FALSE(project_from_json_text(R"({"schema": 2, "x": )" + too_deep + "}"));
}

// Every value of the wrong kind at every key of a clip: a clean error or a read, never a crash.
TEST(PersistLoadedProject, WrongKindsAtEveryClipKey) {
  // Every key a clip record may carry.
  const char* keys[] = {"id", "content", "timeline", "link", "transform", "speed", "reversed",
                        "speed_curve", "preserve_pitch", "volume", "fade_in", "fade_out",
                        "denoise", "crop", "flip_h", "flip_v", "effects", "beats", "mask",
                        "chroma_key", "stabilize", "filter", "adjust", "animation_in",
                        "animation_out", "animation_combo", "audio_role", "replaceable",
                        "text_editable"};
  // Values of every kind and edge: 18446744073709551616 is one past the u64 maximum, 1e400
  // overflows a double, and the last two look like a tick and a tick range.
  const char* values[] = {"null", "true", "-1", "18446744073709551616", "1e400", "-0", "0.5",
                          "\"\"", "\"linear\"", "[]", "[[]]", "[null, null, null, null]",
                          "{}", "{\"kf\": []}", "{\"Media\": null}", "{\"a\": 1, \"b\": 2}",
                          "[0, [1, 1]]", "[[0, [1, 1]], [0, [1, 1]]]"};
  for (const char* key : keys) {
    for (const char* value : values) {
      // For "id", "content" and "timeline" the key appears twice in the object, so repeated keys
      // are also covered.
      const std::string text = std::string(R"({"id": 1, "content": {"Generated": "Sticker"},
          "timeline": [[0, [30, 1]], [1, [30, 1]]], ")") + key + "\": " + value + "}";
      auto doc = parse_json(text);
      if (!doc) continue;  // not JSON at all (1e400): the parser's refusal
      auto clip = Codec<Clip>::read(*doc);
      // A clip the reader accepts must be writable again.
      if (clip) {
        JsonWriter w;
        Codec<Clip>::write(w, *clip);
      } else {
        EXPECT_FALSE(clip.error().empty()) << text;
      }
    }
  }
}

}  // namespace
}  // namespace pelorin::models
