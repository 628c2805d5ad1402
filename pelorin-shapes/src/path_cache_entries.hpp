#pragma once
// Finding and storing the cache's entries, and the key of a path's inputs.

#include <cstddef>
#include <optional>
#include <span>

#include "pelorin/core/image.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/shapes/path.hpp"
#include "pelorin/shapes/path_cache.hpp"

namespace pelorin::shapes {

// A new entry that finds this many or more present empties the cache first.
inline constexpr std::size_t kPathRasterCacheLimit = 32;

// The stored entry, or none.
std::optional<PathRaster> find_path_raster(const PathRasterCache& cache, const PathRasterKey& key);

// Stores the entry under the key, emptying the cache first when it is full.
void store_path_raster(PathRasterCache& cache, PathRasterKey key, PathRaster raster);

// The key under which `rasterize_path` caches these inputs.
PathRasterKey path_raster_key(std::span<const models::ShapePathPoint> points, bool closed,
                              const ShapeStyle& style, float scale);

}  // namespace pelorin::shapes
