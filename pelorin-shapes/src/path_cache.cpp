/*
 * Hashes a path raster key field by field and keeps a bounded map from such keys to rasterised
 * paths. A lookup hands back a copy of the stored entry, or nothing. A store first empties the
 * whole map once it holds kPathRasterCacheLimit entries, then inserts or replaces.
 */
#include "pelorin/shapes/path_cache.hpp"

#include <utility>

#include "path_cache_entries.hpp"

namespace pelorin::shapes {
namespace {

// 64-bit FNV-1a over 32-bit words, finished with a mix so nearby words spread.
struct Hasher {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(std::uint32_t v) {
    h ^= v;
    h *= 0x100000001b3ull;
  }
  void add(models::Color c) {
    add(std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | std::uint32_t{c.a} << 24);
  }
  std::uint64_t finish() const {
    std::uint64_t x = h;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
  }
};

}  // namespace

std::size_t PathRasterKeyHash::operator()(const PathRasterKey& key) const noexcept {
  Hasher hasher;
  // Point words go in first and in their stored order, then the flags and style fields.
  for (std::uint32_t bits : key.point_bits) hasher.add(bits);
  // Packs the three flags into one word: bit 0 closed, bit 1 stroke, bit 2 fill. A closed path
  // with fill only gives 5.
  hasher.add(std::uint32_t{key.closed} | std::uint32_t{key.has_stroke} << 1 | std::uint32_t{key.has_fill} << 2);
  hasher.add(key.stroke_rgba);
  hasher.add(key.stroke_width_bits);
  hasher.add(key.fill_rgba);
  hasher.add(key.scale_bits);
  return static_cast<std::size_t>(hasher.finish());
}

PathRasterCache new_path_raster_cache() { return PathRasterCache{}; }

std::optional<PathRaster> find_path_raster(const PathRasterCache& cache, const PathRasterKey& key) {
  auto it = cache.entries.find(key);
  if (it == cache.entries.end()) return std::nullopt;
  return it->second;
}

void store_path_raster(PathRasterCache& cache, PathRasterKey key, PathRaster raster) {
  // The check does not look at whether the key is already present, so replacing an existing key in
  // a full map also empties it first. With a limit of 32, the 33rd distinct key leaves one entry.
  if (cache.entries.size() >= kPathRasterCacheLimit) cache.entries.clear();
  cache.entries.insert_or_assign(std::move(key), std::move(raster));
}

}  // namespace pelorin::shapes
