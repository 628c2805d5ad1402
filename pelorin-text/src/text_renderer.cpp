#include "pelorin/text/text_renderer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

#include "composite.hpp"
#include "font_db.hpp"
#include "glyph_cache.hpp"
#include "layout.hpp"
#include "pelorin/core/events.hpp"
#include "text_layout.hpp"

namespace pelorin::text {

namespace {

constexpr std::string_view kTarget = "pelorin_text::render";

struct KeyHash {
  std::size_t operator()(const TextCacheKey& k) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(k.text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string_view>{}(k.family));
    mix(k.has_max_width);
    mix(k.max_width_bits);
    mix(k.font_size_bits);
    mix(k.line_height_bits);
    mix(std::size_t{k.color.r} << 24 | std::size_t{k.color.g} << 16 | std::size_t{k.color.b} << 8 | k.color.a);
    mix(k.padding);
    mix(static_cast<std::size_t>(k.align));
    return h;
  }
};

// At least 1; NaN becomes 1.
float engine_metric(float v) { return v >= 1.0f ? v : 1.0f; }

bool fits(std::uint64_t width, std::uint64_t height) {
  return width <= kMaxTextImageSide && height <= kMaxTextImageSide && width * height <= kMaxTextImagePixels;
}

void report_too_large(const TextLayerStyle& style, std::uint64_t width, std::uint64_t height) {
  events::emit(kTarget, events::Level::Warn, "text block too large to draw",
               {{"font_size", static_cast<double>(style.font_size)},
                {"line_height", static_cast<double>(style.line_height)},
                {"width", width},
                {"height", height}});
}

// The smallest pixel box around everything included so far; empty until the first.
struct InkBox {
  bool any = false;
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;

  void include(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
    if (!any) {
      left = l, top = t, right = r, bottom = b;
      any = true;
    } else {
      left = std::min(left, l), top = std::min(top, t);
      right = std::max(right, r), bottom = std::max(bottom, b);
    }
  }
};

// One cluster while it is being built: its glyphs with ink and their pixel boxes.
struct ClusterWork {
  ClusterBitmap out;
  double first_x = 0.0;
  double line_top = 0.0;
  double line_baseline = 0.0;
  InkBox ink;
  struct Inked {
    std::shared_ptr<const detail::GlyphImage> image;
    std::int64_t left = 0;
    std::int64_t top = 0;
  };
  std::vector<Inked> glyphs;
};


std::size_t byte_size(const TextLayout& layout) {
  std::size_t bytes = 0;
  for (const auto& c : layout.clusters) bytes += c.pixels.size();
  return bytes;
}

std::size_t byte_size(const core::LayerBitmap& bitmap) { return bitmap.image->pixels.size(); }

// A text cache: emptied whole when a new entry finds kTextCacheLimit entries present, or
// when the entry would take the pixel bytes held past kTextCacheBytes.
template <typename Value>
struct BoundedTextCache {
  std::unordered_map<TextCacheKey, Value, KeyHash> entries;
  std::size_t bytes = 0;

  const Value* find(const TextCacheKey& key) const {
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
  }
  void insert(TextCacheKey key, const Value& value) {
    const std::size_t size = byte_size(value);
    if (entries.size() >= kTextCacheLimit || bytes + size > kTextCacheBytes) clear();
    if (entries.emplace(std::move(key), value).second) bytes += size;
  }
  void clear() {
    entries.clear();
    bytes = 0;
  }
};

}  // namespace

struct TextRenderer::Impl {
  detail::FreeTypeLibrary library;
  detail::FontDb db{library.get()};
  detail::GlyphCache glyphs;
  BoundedTextCache<TextLayout> layouts;
  BoundedTextCache<core::LayerBitmap> images;
  std::uint64_t layouts_made = 0;
  std::uint64_t images_made = 0;

  TextLayout lay_out_and_draw(std::string_view text, const TextLayerStyle& style);
};

TextCacheKey text_cache_key(std::string_view text, const TextLayerStyle& style) {
  TextCacheKey key;
  key.text = std::string(text);
  key.family = style.family;
  key.has_max_width = style.max_width.has_value();
  key.max_width_bits = style.max_width ? std::bit_cast<std::uint32_t>(*style.max_width) : 0;
  key.font_size_bits = std::bit_cast<std::uint32_t>(style.font_size);
  key.line_height_bits = std::bit_cast<std::uint32_t>(style.line_height);
  key.color = style.color;
  key.padding = style.padding;
  key.align = style.align;
  return key;
}

namespace {

// The clusters of laid-out lines with the pixel boxes of their glyphs, drawn at `resolution`
// pixels per layout pixel with glyphs of `glyph_size`; nothing is drawn yet.
struct Measured {
  std::vector<ClusterWork> clusters;
  InkBox ink;
  double cluster_pixels = 0.0;  // clusters may overlap, so their bitmaps are bounded too
};

Measured measure(detail::FontDb& db, detail::GlyphCache& glyphs, const std::vector<detail::LaidLine>& lines,
                 float glyph_size, double resolution) {
  const std::uint32_t size_bits = std::bit_cast<std::uint32_t>(glyph_size);
  Measured m;
  std::vector<ClusterWork>& clusters = m.clusters;
  for (std::size_t line_index = 0; line_index < lines.size(); ++line_index) {
    const auto& line = lines[line_index];
    for (const auto& glyph : line.glyphs) {
      const double gx = glyph.x * resolution;
      const double gy = glyph.y * resolution;
      const auto sx = detail::split_subpixel(gx);
      const auto sy = detail::split_subpixel(gy);
      auto image = glyphs.get(db, {glyph.face, glyph.glyph, size_bits, sx.bin, sy.bin});
      const bool joins = !clusters.empty() && clusters.back().out.line == line_index &&
                         clusters.back().out.start == glyph.start && clusters.back().out.end == glyph.end;
      if (!joins) {
        ClusterWork work;
        work.out.start = glyph.start;
        work.out.end = glyph.end;
        work.out.line = static_cast<std::uint32_t>(line_index);
        work.first_x = gx;
        work.line_top = line.top * resolution;
        work.line_baseline = line.baseline * resolution;
        clusters.push_back(std::move(work));
      }
      if (!image || image->width == 0 || image->height == 0) continue;
      ClusterWork& c = clusters.back();
      const std::int64_t left = sx.whole + image->left;
      const std::int64_t top = sy.whole - image->top;
      c.ink.include(left, top, left + image->width, top + image->height);
      c.glyphs.push_back({std::move(image), left, top});
    }
  }
  for (const auto& c : clusters) {
    if (!c.ink.any) continue;
    m.cluster_pixels += static_cast<double>(c.ink.right - c.ink.left) * static_cast<double>(c.ink.bottom - c.ink.top);
    m.ink.include(c.ink.left, c.ink.top, c.ink.right, c.ink.bottom);
  }
  return m;
}

// The padding drawn around a block at the resolution.
std::uint64_t padding_at(std::uint32_t padding, double resolution) {
  if (resolution >= 1.0) return padding;
  return static_cast<std::uint64_t>(std::floor(static_cast<double>(padding) * resolution + 0.5));
}

// Whether a block drawn at the resolution fits: at full resolution the bounds of the header,
// at a reduced one the smaller pixel budget.
bool fits_at(double resolution, std::uint64_t width, std::uint64_t height, double cluster_pixels) {
  const std::uint64_t pixels = resolution >= 1.0 ? kMaxTextImagePixels : kMaxReducedTextPixels;
  return width <= kMaxTextImageSide && height <= kMaxTextImageSide && width * height <= pixels &&
         cluster_pixels <= 2.0 * static_cast<double>(pixels);
}

// By how much a block of this image size and these cluster pixels must shrink to fit the
// bounds of a reduced block; 1 or more when it fits them.
double fit_factor(double width, double height, double cluster_pixels) {
  constexpr auto side = static_cast<double>(kMaxTextImageSide);
  constexpr auto pixels = static_cast<double>(kMaxReducedTextPixels);
  width = std::max(width, 1.0);
  height = std::max(height, 1.0);
  double f = std::min({side / width, side / height, std::sqrt(pixels / (width * height))});
  if (cluster_pixels > 0.0) f = std::min(f, std::sqrt(2.0 * pixels / cluster_pixels));
  return f;
}

// Larger text is measured at a reduced resolution from the start: its glyphs alone would
// take longer to draw than a frame may.
constexpr float kLargestFullGlyphSize = 4096.0f;
// Each try measures the block again at the resolution the last one showed it needs.
constexpr int kResolutionTries = 6;

void report_reduced(const TextLayerStyle& style, double resolution, std::uint64_t width, std::uint64_t height) {
  events::emit(kTarget, events::Level::Warn, "text block drawn at reduced resolution",
               {{"font_size", static_cast<double>(style.font_size)},
                {"line_height", static_cast<double>(style.line_height)},
                {"resolution", resolution},
                {"width", width},
                {"height", height}});
}

}  // namespace

namespace {

// Lines laid out for the style; several lines aligned other than left, with no width given,
// are laid out again within the width of the longest so they have one to align within.
std::vector<detail::LaidLine> lay_out_lines(detail::FontDb& db, std::string_view text, const TextLayerStyle& style,
                                            detail::LayoutRequest& request) {
  auto lines = detail::layout_text(db, text, style.family, request);
  if (!style.max_width && style.align != models::TextAlignH::Left && lines.size() >= 2) {
    double largest = 0.0;
    for (const auto& line : lines) {
      if (!std::isnan(line.width)) largest = std::max(largest, line.width);
    }
    if (largest > 0.0) {
      request.width = static_cast<float>(std::ceil(largest) + 1.0);
      lines = detail::layout_text(db, text, style.family, request);
    }
  }
  return lines;
}

// The layout box of the lines, in layout pixels: across, from the leftmost start to the
// rightmost end of their advances as aligned (lines without advance do not widen it); down,
// one line height per line from the top of the first.
struct LayoutBox {
  double left = 0.0, right = 0.0, bottom = 0.0;
};

LayoutBox layout_box(const std::vector<detail::LaidLine>& lines, double line_height) {
  LayoutBox box;
  bool any = false;
  for (const auto& line : lines) {
    const double end = line.left + line.width;
    if (!(line.width > 0.0) || !std::isfinite(end)) continue;
    box.left = any ? std::min(box.left, line.left) : line.left;
    box.right = any ? std::max(box.right, end) : end;
    any = true;
  }
  if (!any && !lines.empty()) box.left = box.right = lines.front().left;
  box.bottom = static_cast<double>(lines.size()) * line_height;
  return box;
}

// The measured block at the resolution it is drawn at.
struct Fitted {
  Measured m;
  double resolution = 1.0;
  std::uint64_t width = 0, height = 0;  // of the ink
};

// A block too large for the bounds is drawn smaller, all of it at one resolution: the
// layout scales with the font size, so its positions are scaled and its glyphs drawn at
// the smaller size, and the compositor shows the bitmap at the block's own size. Nothing
// when no resolution within the tries makes it fit.
std::optional<Fitted> measure_to_fit(detail::FontDb& db, detail::GlyphCache& glyphs,
                                     const std::vector<detail::LaidLine>& lines, const TextLayerStyle& style,
                                     float font_size) {
  Fitted f;
  f.resolution = std::min(1.0, static_cast<double>(kLargestFullGlyphSize / font_size));
  for (int attempt = 0;; ++attempt) {
    // Below a pixel a glyph has no ink left to show.
    const float glyph_size = f.resolution >= 1.0 ? font_size : static_cast<float>(font_size * f.resolution);
    if (attempt == kResolutionTries || !(glyph_size >= 1.0f)) {
      report_too_large(style, f.width, f.height);
      return std::nullopt;
    }
    f.m = measure(db, glyphs, lines, glyph_size, f.resolution);
    if (!f.m.ink.any) return f;
    f.width = static_cast<std::uint64_t>(f.m.ink.right - f.m.ink.left);
    f.height = static_cast<std::uint64_t>(f.m.ink.bottom - f.m.ink.top);
    const std::uint64_t pad = 2 * padding_at(style.padding, f.resolution);
    if (fits_at(f.resolution, f.width + pad, f.height + pad, f.m.cluster_pixels)) return f;
    const double shrink =
        fit_factor(static_cast<double>(f.width + pad), static_cast<double>(f.height + pad), f.m.cluster_pixels);
    f.resolution *= std::min(shrink, 1.0) * 0.98;
  }
}

// The cluster's bitmap, placed relative to the block's ink origin; a cluster without ink
// keeps only its place.
ClusterBitmap draw_cluster(ClusterWork& c, std::int64_t ink_left, std::int64_t ink_top, const detail::Fill& fill) {
  ClusterBitmap& out = c.out;
  out.baseline = static_cast<float>(c.line_baseline - static_cast<double>(ink_top));
  if (!c.ink.any) {
    out.x = static_cast<float>(c.first_x - static_cast<double>(ink_left));
    out.y = static_cast<float>(c.line_top - static_cast<double>(ink_top));
    return std::move(out);
  }
  out.width = static_cast<std::uint32_t>(c.ink.right - c.ink.left);
  out.height = static_cast<std::uint32_t>(c.ink.bottom - c.ink.top);
  out.x = static_cast<float>(c.ink.left - ink_left);
  out.y = static_cast<float>(c.ink.top - ink_top);
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
  for (const auto& g : c.glyphs) {
    const auto ox = static_cast<std::size_t>(g.left - c.ink.left);
    const auto oy = static_cast<std::size_t>(g.top - c.ink.top);
    for (std::uint32_t row = 0; row < g.image->height; ++row) {
      std::uint8_t* dst = out.pixels.data() + ((oy + row) * out.width + ox) * 4;
      for (std::uint32_t col = 0; col < g.image->width; ++col, dst += 4) {
        detail::draw_glyph_pixel(*g.image, col, row, fill, dst);
      }
    }
  }
  return std::move(out);
}

}  // namespace

TextLayout TextRenderer::Impl::lay_out_and_draw(std::string_view text, const TextLayerStyle& style) {
  detail::LayoutRequest request;
  request.font_size = engine_metric(style.font_size);
  request.line_height = engine_metric(style.line_height);
  request.width = style.max_width;
  request.align = style.align;
  if (!std::isfinite(request.font_size) || !std::isfinite(request.line_height)) {
    report_too_large(style, 0, 0);
    return {};
  }
  const auto lines = lay_out_lines(db, text, style, request);
  auto fitted = measure_to_fit(db, glyphs, lines, style, request.font_size);
  if (!fitted) return {};

  TextLayout layout;
  const InkBox& ink = fitted->m.ink;
  if (ink.any) {
    layout.ink_width = static_cast<std::uint32_t>(fitted->width);
    layout.ink_height = static_cast<std::uint32_t>(fitted->height);
    if (fitted->resolution < 1.0) {
      layout.resolution = static_cast<float>(fitted->resolution);
      report_reduced(style, fitted->resolution, fitted->width, fitted->height);
    }
    // The ink was measured from the layout's origin (the top of the first line, where the
    // box starts) at the resolution.
    const LayoutBox box = layout_box(lines, request.line_height);
    const double r = fitted->resolution;
    layout.box_x = static_cast<float>(box.left * r - static_cast<double>(ink.left));
    layout.box_y = static_cast<float>(-static_cast<double>(ink.top));
    layout.box_width = static_cast<float>((box.right - box.left) * r);
    layout.box_height = static_cast<float>(box.bottom * r);
  }
  const detail::Fill fill{style.color.r, style.color.g, style.color.b, style.color.a};
  layout.clusters.reserve(fitted->m.clusters.size());
  for (auto& c : fitted->m.clusters) layout.clusters.push_back(draw_cluster(c, ink.left, ink.top, fill));
  // Visual order within a line becomes logical order, so right-to-left text draws its
  // clusters in reading order.
  std::ranges::stable_sort(layout.clusters, [](const ClusterBitmap& a, const ClusterBitmap& b) {
    return a.line != b.line ? a.line < b.line : a.start < b.start;
  });
  return layout;
}

TextRenderer::TextRenderer() : impl_(std::make_unique<Impl>()) {}
TextRenderer::~TextRenderer() = default;
TextRenderer::TextRenderer(TextRenderer&&) noexcept = default;
TextRenderer& TextRenderer::operator=(TextRenderer&&) noexcept = default;

std::uint64_t TextRenderer::load_font(std::vector<std::uint8_t> data) {
  if (!impl_) return 0;
  const std::size_t before = impl_->db.face_count();
  impl_->db.add_memory_font(std::make_shared<const std::vector<std::uint8_t>>(std::move(data)));
  const std::size_t after = impl_->db.face_count();
  // A new face can change how any text is laid out; glyph images stay valid.
  impl_->layouts.clear();
  impl_->images.clear();
  return after > before ? after - before : 0;
}

TextCacheStats cache_stats(const TextRenderer& renderer) {
  const auto& impl = renderer.impl_;
  if (!impl) return {};
  return {impl->layouts.entries.size(), impl->images.entries.size(), impl->layouts_made, impl->images_made};
}

TextRenderer new_text_renderer() { return TextRenderer(); }

TextLayout rasterize_text(TextRenderer& renderer, std::string_view text, const TextLayerStyle& style) {
  if (!renderer.impl_) return {};
  auto& impl = *renderer.impl_;
  TextCacheKey key = text_cache_key(text, style);
  if (const TextLayout* cached = impl.layouts.find(key)) return *cached;
  TextLayout layout = impl.lay_out_and_draw(text, style);
  ++impl.layouts_made;
  impl.layouts.insert(std::move(key), layout);
  return layout;
}

core::LayerBitmap render_text_bitmap(TextRenderer& renderer, std::string_view text, const TextLayerStyle& style) {
  if (!renderer.impl_) return {};
  auto& impl = *renderer.impl_;
  TextCacheKey key = text_cache_key(text, style);
  if (const core::LayerBitmap* cached = impl.images.find(key)) return *cached;

  const TextLayout layout = rasterize_text(renderer, text, style);
  ++impl.images_made;
  core::LayerBitmap bitmap;
  if (layout.ink_width > 0 && layout.ink_height > 0) {
    const std::uint64_t padding = padding_at(style.padding, layout.resolution);
    const std::uint64_t width = layout.ink_width + 2 * padding;
    const std::uint64_t height = layout.ink_height + 2 * padding;
    if (!fits(width, height)) {
      report_too_large(style, width, height);
    } else {
      bitmap.resolution = layout.resolution;
      // The padding widens the box as it widens the image.
      const auto pad = static_cast<float>(padding);
      bitmap.box = core::LayerBitmap::Box{layout.box_x, layout.box_y, layout.box_width + 2.0f * pad,
                                          layout.box_height + 2.0f * pad};
      core::RgbaImage image = core::new_rgba_image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
      const auto p = static_cast<std::int64_t>(padding);
      for (const ClusterBitmap& c : layout.clusters) {
        if (c.width == 0 || c.height == 0) continue;
        const std::int64_t x0 = static_cast<std::int64_t>(std::round(c.x)) + p;
        const std::int64_t y0 = static_cast<std::int64_t>(std::round(c.y)) + p;
        for (std::uint32_t row = 0; row < c.height; ++row) {
          const std::int64_t y = y0 + row;
          if (y < 0 || y >= static_cast<std::int64_t>(height)) continue;
          for (std::uint32_t col = 0; col < c.width; ++col) {
            const std::int64_t x = x0 + col;
            if (x < 0 || x >= static_cast<std::int64_t>(width)) continue;
            const std::uint8_t* src = &c.pixels[(static_cast<std::size_t>(row) * c.width + col) * 4];
            if (src[3] == 0) continue;
            std::uint8_t* dst = &image.pixels[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
            detail::source_over(dst, src[0], src[1], src[2], src[3]);
          }
        }
      }
      bitmap.image = std::make_shared<const core::RgbaImage>(std::move(image));
    }
  }
  impl.images.insert(std::move(key), bitmap);
  return bitmap;
}

core::RgbaImage render_text_layer(TextRenderer& renderer, std::string_view text, const TextLayerStyle& style) {
  return *render_text_bitmap(renderer, text, style).image;
}

}  // namespace pelorin::text
