#pragma once
// A shared compositor on the shared GPU, and small helpers to render and read pixels.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "compositor_state.hpp"
#include "gpu_fixture.hpp"
#include "pelorin/compositor/compositor.hpp"

namespace pelorin::compositor::testing {

// A read-back pixel, comparable and indexable.
using Rgba8 = std::array<std::uint8_t, 4>;

inline Compositor& shared_compositor() {
  static Compositor* compositor = [] {
    const auto& gpu = shared_gpu();
    if (!gpu) return static_cast<Compositor*>(nullptr);
    auto made = new_compositor(*gpu);
    if (!made) {
      ADD_FAILURE() << made.error().message();
      return static_cast<Compositor*>(nullptr);
    }
    return new Compositor(std::move(*made));  // lives for the test binary
  }();
  if (compositor == nullptr) std::abort();
  return *compositor;
}

inline std::expected<core::RgbaImage, CompositorError> render(const CanvasSpec& canvas,
                                                              std::span<const CompositorLayer> layers) {
  ImageSink sink;
  auto done = composite(shared_compositor(), *shared_gpu(), canvas, layers, sink);
  if (!done) return std::unexpected(done.error());
  return std::move(*sink.image);
}

inline Rgba8 pixel(const core::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

inline ::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance = 1) {
  for (int c = 0; c < 4; ++c) {
    if (std::abs(int(actual[c]) - int(expected[c])) > tolerance) {
      return ::testing::AssertionFailure()
             << "got (" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2]) << ", "
             << int(actual[3]) << "), expected (" << int(expected[0]) << ", " << int(expected[1]) << ", "
             << int(expected[2]) << ", " << int(expected[3]) << ") within " << tolerance;
    }
  }
  return ::testing::AssertionSuccess();
}

// A layer covering the whole canvas.
inline LayerPlacement full(std::uint32_t w, std::uint32_t h, float opacity = 1.0f) {
  return LayerPlacement{w / 2.0f, h / 2.0f, float(w), float(h), 0.0f, opacity};
}

}  // namespace pelorin::compositor::testing
