#pragma once
// Small projects built straight into the model, the way a loaded project file arrives:
// clips carry whatever fields a test sets.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/timeline.hpp"

namespace pelorin::render::testing {

using models::Clip;
using models::Color;
using models::Generator;
using models::Rational;
using models::RationalTime;
using models::TimeRange;
using models::TrackKind;

inline constexpr Color kRed{255, 0, 0, 255};
inline constexpr Color kBlue{0, 0, 255, 255};

struct ProjectBuilder {
  models::Project project;

  explicit ProjectBuilder(Rational rate = {30, 1}, models::CanvasAspect aspect = models::CanvasAspect::Ratio16x9)
      : project(models::new_project("test", rate.num, rate.den)) {
    project.timeline.canvas.aspect = aspect;
  }

  Rational rate() const { return project.timeline.frame_rate; }

  models::TrackId track(TrackKind kind, bool enabled = true, bool muted = false) {
    models::Track t = models::new_track(kind, "t");
    t.enabled = enabled;
    t.muted = muted;
    return models::add_track(project.timeline, std::move(t));
  }

  // Enters the clip at [start, start + length) on the track; returns its id.
  models::ClipId put(models::TrackId track, Clip clip, std::int64_t start, std::int64_t length) {
    clip.timeline = TimeRange{{start, rate()}, {length, rate()}};
    auto id = models::insert_clip(project.timeline, track, std::move(clip));
    EXPECT_TRUE(id.has_value());
    return id ? *id : models::ClipId{};
  }

  // Out of line: GCC warns falsely about moved variants when these are inlined.
  static Clip generated(Generator g);
  static Clip solid(Color rgba);
  static Clip shape(models::Shape shape, Color fill, float w, float h, float radius = 0.0f);
  static Clip text(std::string content, models::TextStyle style = {});

  models::MediaId media(std::string path, std::uint32_t w, std::uint32_t h, bool has_audio = false,
                        bool is_image = false, Rational rate = {30, 1}, std::int64_t duration = 300) {
    models::MediaSource m;
    m.path = std::move(path);
    m.width = w;
    m.height = h;
    m.frame_rate = rate;
    m.duration = RationalTime{duration, rate};
    m.has_audio = has_audio;
    m.is_image = is_image;
    return models::insert_media(project, std::move(m));
  }

  Clip media_clip(models::MediaId id, std::int64_t source_start, std::int64_t source_length) const {
    const models::MediaSource* m = models::find_media(project, id);
    const Rational r = m ? m->frame_rate : Rational{30, 1};
    Clip c;
    c.content.value = models::ClipSource::Media{id, TimeRange{{source_start, r}, {source_length, r}}};
    return c;
  }
};

// A project whose "auto" canvas is width x height on the background (10, 20, 30): a video of
// that size sits on a disabled track for `sizer_ticks`, so it sizes the canvas without drawing.
ProjectBuilder small_canvas(std::uint32_t width, std::uint32_t height, std::int64_t sizer_ticks = 100);

}  // namespace pelorin::render::testing
