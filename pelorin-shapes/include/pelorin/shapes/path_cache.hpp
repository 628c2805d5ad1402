// The cache of rasterised paths: one entry per distinct input, emptied whole at its bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pelorin/core/image.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::shapes {

// Everything that affects the pixels. Floats are held as their bit patterns, so 0.0 and
// -0.0 are different keys and a NaN finds its own entry again; an absent stroke or fill
// holds zeros in its fields, so presence alone tells two such keys apart.
struct PathRasterKey {
  std::vector<std::uint32_t> point_bits;  // per point: anchor, handle_in, handle_out (x, y each)
  bool closed = false;
  bool has_stroke = false;
  models::Color stroke_rgba{};
  std::uint32_t stroke_width_bits = 0;
  bool has_fill = false;
  models::Color fill_rgba{};
  std::uint32_t scale_bits = 0;  // the scale as passed in, before it is checked

  friend bool operator==(const PathRasterKey&, const PathRasterKey&) = default;
};

struct PathRasterKeyHash {
  std::size_t operator()(const PathRasterKey& key) const noexcept;
};

// A drawn path: its image, shared with the layers drawn from it and never changed once
// stored, the rasterising work drawing it costs, which a path found here counts as much as
// one drawn afresh, and where the path's bounds lie in the image.
struct PathRaster {
  std::shared_ptr<const core::RgbaImage> image;
  std::uint64_t work = 0;
  core::LayerBitmap::Box bounds;
};

struct PathRasterCache {
  std::unordered_map<PathRasterKey, PathRaster, PathRasterKeyHash> entries;
};

PathRasterCache new_path_raster_cache();

}  // namespace pelorin::shapes
