#pragma once
// The compositor's device objects, shared by set-up and the composite pass.

#include <array>
#include <functional>
#include <string_view>
#include <memory>
#include <optional>

#include "gpu_internal.hpp"
#include "handles.hpp"
#include "pelorin/compositor/compositor.hpp"

namespace pelorin::compositor {

class ZeroCopyImporter;

// Render target and read-back buffer of one canvas size.
struct CanvasTarget {
  wgpu::OwnedTexture texture;  // "pelorin.canvas"
  wgpu::OwnedTextureView view;
  wgpu::OwnedBuffer buffer;    // "pelorin.readback"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t padded_row_bytes = 0;
};

inline constexpr std::size_t kPipelineCount = 4;

struct Compositor::State {
  std::array<wgpu::OwnedBindGroupLayout, kPipelineCount> layouts;  // indexed by PipelineKind
  std::array<wgpu::OwnedRenderPipeline, kPipelineCount> pipelines;
  wgpu::OwnedSampler sampler;  // "pelorin.sampler"
  std::unique_ptr<ZeroCopyImporter> importer;
  std::optional<CanvasTarget> target;

  ~State();
};

inline std::size_t index_of(PipelineKind kind) { return static_cast<std::size_t>(kind); }

// new_compositor over shader sources from elsewhere: lets tests hand in a faulty program.
using ShaderLookup = std::function<std::optional<std::string_view>(std::string_view stem)>;
std::expected<Compositor, CompositorError> build_compositor(const GpuContext& gpu, const ShaderLookup& sources);

}  // namespace pelorin::compositor
