#pragma once
// A shared compositor on the shared GPU, and small helpers to render and read pixels.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compositor_state.hpp"
#include "gpu_fixture.hpp"
#include "pelorin/compositor/compositor.hpp"
#include "pelorin/testing/pixels.hpp"

namespace pelorin::compositor::testing {

using pelorin::test_support::near;
using pelorin::test_support::pixel;
using pelorin::test_support::Rgba8;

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

// An image as a bitmap layer takes it: shared, never changed again.
inline std::shared_ptr<const core::RgbaImage> shared(core::RgbaImage image) {
  return std::make_shared<const core::RgbaImage>(std::move(image));
}

// A layer covering the whole canvas.
inline LayerPlacement full(std::uint32_t w, std::uint32_t h, float opacity = 1.0f) {
  return LayerPlacement{w / 2.0f, h / 2.0f, float(w), float(h), 0.0f, opacity};
}

}  // namespace pelorin::compositor::testing
