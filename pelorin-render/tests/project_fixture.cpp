#include "project_fixture.hpp"

// GCC 12 takes the inactive alternatives of a moved std::variant for uninitialised reads.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace pelorin::render::testing {

Clip ProjectBuilder::generated(Generator g) {
  Clip c;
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

}  // namespace pelorin::render::testing
