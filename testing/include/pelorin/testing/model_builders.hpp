#pragma once
// Model values the editing tests build again and again: ranges, content and clips entered
// as a project file would bring them (ids fresh, no checks run), and the text of a result.

#include <cstdint>
#include <string>
#include <utility>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::test_support {

inline constexpr models::Rational k30{30, 1};
inline constexpr models::Rational k25{25, 1};

// "ok", or the error's message.
template <class T>
std::string message_of(const models::ModelResult<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

inline models::TimeRange range(std::int64_t start, std::int64_t duration, models::Rational rate = k30) {
  return {{start, rate}, {duration, rate}};
}

inline models::Generator text_generator(std::string content = "hi", models::TextStyle style = {}) {
  return models::Generator{models::Generator::Text{std::move(content), std::move(style)}};
}

inline models::Generator solid_generator(models::Color rgba = {1, 2, 3, 255}) {
  return models::Generator{models::Generator::SolidColor{rgba}};
}

// A clip of media 1 showing its first `duration` ticks at [start, start + duration).
inline models::Clip media_clip(std::int64_t start, std::int64_t duration, models::Rational rate = k30) {
  models::Clip c;
  c.id = models::next_clip_id();
  c.content.value = models::ClipSource::Media{models::MediaId{1}, range(0, duration, rate)};
  c.timeline = range(start, duration, rate);
  return c;
}

inline models::Clip generated_clip(models::Generator g, std::int64_t start, std::int64_t duration,
                                   models::Rational rate = k30) {
  models::Clip c;
  c.id = models::next_clip_id();
  c.content.value = models::ClipSource::Generated{std::move(g)};
  c.timeline = range(start, duration, rate);
  return c;
}

}  // namespace pelorin::test_support
