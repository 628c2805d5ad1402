#pragma once
// One renderer per test binary: opening the software GPU costs a noticeable moment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "pelorin/render/renderer.hpp"
#include "pelorin/testing/pixels.hpp"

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

using pelorin::test_support::near;
using pelorin::test_support::pixel;
using pelorin::test_support::Rgba8;

}  // namespace pelorin::render::testing
