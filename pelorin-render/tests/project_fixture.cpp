/*
 * Builds clips whose content is a generated source (a solid colour, a shape of constant fill, size
 * and corner radius, or styled text), each wrapped by generated, which leaves every other clip
 * field default. small_canvas makes an auto-aspect project at 30 fps on a fixed background, sizing
 * its canvas from a media source on a disabled video track.
 */
#include "project_fixture.hpp"

// GCC 12 takes the inactive alternatives of a moved std::variant for uninitialised reads.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace pelorin::render::testing {

Clip ProjectBuilder::generated(Generator g) {
  Clip c;
  // Only the content is set here; put fills in the clip's timeline range.
  c.content = models::ClipSource{models::ClipSource::Generated{std::move(g)}};
  return c;
}

Clip ProjectBuilder::solid(Color rgba) { return generated(Generator{Generator::SolidColor{rgba}}); }

Clip ProjectBuilder::shape(models::Shape shape, Color fill, float w, float h, float radius) {
  Generator::Shape s;
  s.shape = std::move(shape);
  s.rgba = models::ColorParam::constant(fill);
  s.width = models::ScalarParam::constant(w);
  s.height = models::ScalarParam::constant(h);
  s.corner_radius = models::ScalarParam::constant(radius);
  return generated(Generator{std::move(s)});
}

Clip ProjectBuilder::text(std::string content, models::TextStyle style) {
  return generated(Generator{Generator::Text{std::move(content), std::move(style)}});
}

ProjectBuilder small_canvas(std::uint32_t width, std::uint32_t height, std::int64_t sizer_ticks) {
  ProjectBuilder b({30, 1}, models::CanvasAspect::Auto);
  b.project.timeline.canvas.background = {10, 20, 30};
  const auto media = b.media("/sizer.mp4", width, height);
  const auto hidden = b.track(TrackKind::Video, /*enabled=*/false);
  // Source and timeline both start at tick 0 and run sizer_ticks, so frames beyond that see no
  // sizer.
  b.put(hidden, b.media_clip(media, 0, sizer_ticks), 0, sizer_ticks);
  return b;
}

}  // namespace pelorin::render::testing
