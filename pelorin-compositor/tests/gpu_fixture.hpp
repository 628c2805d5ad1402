#pragma once
// One GPU context per test binary: opening Dawn's software adapter costs a noticeable moment.

#include <gtest/gtest.h>

#include <memory>

#include "gpu_internal.hpp"

namespace pelorin::compositor::testing {

inline const std::shared_ptr<GpuContext>& shared_gpu() {
  static const std::shared_ptr<GpuContext> gpu = [] {
    auto opened = new_gpu_context();
    if (!opened) ADD_FAILURE() << opened.error().message();
    return opened ? *opened : std::shared_ptr<GpuContext>();
  }();
  return gpu;
}

}  // namespace pelorin::compositor::testing
