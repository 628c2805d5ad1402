#pragma once
// One renderer per test binary: opening the software GPU costs a noticeable moment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "pelorin/render/renderer.hpp"
#include "pelorin/testing/pixels.hpp"

namespace pelorin::render::testing {

inline Renderer& shared_renderer() {
  static Renderer* renderer = [] {
    auto made = new_renderer();
    if (!made) {
      ADD_FAILURE() << made.error().message();
      return static_cast<Renderer*>(nullptr);
    }
    return new Renderer(std::move(*made));  // lives for the test binary
  }();
  if (renderer == nullptr) std::abort();
  return *renderer;
}

using pelorin::test_support::near;
using pelorin::test_support::pixel;
using pelorin::test_support::Rgba8;

}  // namespace pelorin::render::testing
