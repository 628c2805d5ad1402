#pragma once
// One renderer per test binary: opening the software GPU costs a noticeable moment.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>

#include "pelorin/render/renderer.hpp"
#include "pelorin/testing/media_files.hpp"
#include "pelorin/testing/pixels.hpp"
#include "pelorin/testing/temp_dir.hpp"
#include "project_fixture.hpp"

namespace pelorin::render::testing {

// Destroyed at exit rather than leaked: the font configuration it holds keeps blocks that
// leak checkers cannot trace while it is alive, and reports them as lost.
inline Renderer& shared_renderer() {
  static std::optional<Renderer> renderer = []() -> std::optional<Renderer> {
    auto made = new_renderer();
    if (!made) {
      ADD_FAILURE() << made.error().message();
      return std::nullopt;
    }
    return std::move(*made);
  }();
  if (!renderer) std::abort();
  return *renderer;
}

using pelorin::test_support::kBt601Tags;
using pelorin::test_support::make_media;
using pelorin::test_support::near;
using pelorin::test_support::pixel;
using pelorin::test_support::Rgba8;
using pelorin::test_support::run;
using pelorin::test_support::TempDir;

// The background of small_canvas, as read back.
inline constexpr Rgba8 kBg{10, 20, 30, 255};

// The project's picture at a tick of its rate, from the shared renderer.
inline std::expected<core::RgbaImage, RenderError> render_at(const ProjectBuilder& b, std::int64_t tick) {
  return render_frame(shared_renderer(), b.project, models::RationalTime{tick, b.rate()});
}

// The same, for tests that expect it to be drawn: an empty image after the failure is reported.
inline core::RgbaImage frame(const ProjectBuilder& b, std::int64_t tick) {
  auto image = render_at(b, tick);
  EXPECT_TRUE(image.has_value()) << (image ? "" : image.error().message());
  return image ? std::move(*image) : core::RgbaImage{};
}

}  // namespace pelorin::render::testing
