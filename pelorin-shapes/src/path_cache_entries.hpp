#pragma once
// Finding and storing the cache's entries, and the key of a path's inputs.

#include <cstddef>
#include <memory>
#include <span>

#include "pelorin/core/image.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/shapes/path.hpp"
#include "pelorin/shapes/path_cache.hpp"

namespace pelorin::shapes {

// A new entry that finds this many or more present empties the cache first.
inline constexpr std::size_t kPathRasterCacheLimit = 32;

// The stored image, or null.
std::shared_ptr<const core::RgbaImage> find_path_raster(const PathRasterCache& cache, const PathRasterKey& key);

// Stores the image under the key, emptying the cache first when it is full.
void store_path_raster(PathRasterCache& cache, PathRasterKey key, std::shared_ptr<const core::RgbaImage> image);

// The key under which `rasterize_path` caches these inputs.
PathRasterKey path_raster_key(std::span<const models::ShapePathPoint> points, bool closed,
                              const ShapeStyle& style, float scale);

}  // namespace pelorin::shapes
