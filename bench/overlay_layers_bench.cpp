// The layers of bench/export_vs_ffmpeg.py's edit as its export composites them: a 1920x1080
// NV12 frame that passes through but under the overlays, drawn only inside the rectangles
// read back, and over it the title (a text bitmap at a fractional position), the rounded
// rectangle and the star, at 30 instants of their 10 s of motion and fading. Each set of
// layers is composited in turn, round after round, and the median CPU time of the whole
// process per frame (the rasteriser's threads included) is printed for each set, with the
// cost each overlay adds to the video under it.
// The first set reads one 2x2 rectangle: what a frame costs with nearly no pixels drawn.
//   bench-overlay_layers_bench [rounds [set]]   (set: one set alone, numbered from 0, for perf)
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pelorin/compositor/compositor.hpp"
#include "pelorin/text/text_renderer.hpp"

namespace {

using namespace pelorin;
using namespace pelorin::compositor;

constexpr std::uint32_t kW = 1920, kH = 1080;
constexpr int kInstants = 30;

double cpu_ms() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A frame whose samples vary, as a picture's do.
core::Frame video_frame() {
  core::Frame f;
  f.coded_width = kW;
  f.coded_height = kH;
  f.visible = {0, 0, kW, kH};
  f.format = core::PixelFormat::Nv12;
  std::vector<std::uint8_t> y(std::size_t{kW} * kH), uv(std::size_t{kW} * kH / 2);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<std::uint8_t>(16 + (i * 7 + i / kW * 3) % 220);
  for (std::size_t i = 0; i < uv.size(); ++i) uv[i] = static_cast<std::uint8_t>(64 + (i * 5 + i / kW) % 128);
  std::vector<core::Plane> planes;
  planes.push_back({std::move(y), kW, kH});
  planes.push_back({std::move(uv), kW, kH / 2});
  f.storage = std::move(planes);
  return f;
}

// The rectangle the export reads for a layer: the pixels it can touch, widened to even edges.
PixelRect read_rect(const LayerPlacement& p) {
  const PixelRect t = placement_pixels(p, kW, kH);
  const std::uint32_t l = t.x & ~1u, top = t.y & ~1u;
  const std::uint32_t r = std::min(kW, (t.x + t.width + 1) & ~1u), b = std::min(kH, (t.y + t.height + 1) & ~1u);
  return {l, top, r - l, b - top};
}

struct Instant {
  LayerPlacement title, rect, star;
};

// The bench's keyframes at time t: the title fades in over 1 s, the rectangle slides right
// and fades in over 2 s, the star slides left and fades to 0.2.
Instant at(double t, float title_w, float title_h) {
  const auto lerp = [](double a, double b, double f) { return static_cast<float>(a + (b - a) * f); };
  const double f = t / 10.0;
  Instant i;
  i.title = {963.416f, 551.9f, title_w, title_h, 0.0f, static_cast<float>(std::min(t, 1.0))};
  i.rect = {lerp(0.1, 0.9, f) * kW, 0.8f * kH, 324.0f, 100.0f, 0.0f, static_cast<float>(std::min(t / 2.0, 1.0))};
  i.star = {lerp(0.9, 0.1, f) * kW, 0.2f * kH, 164.0f, 164.0f, 0.0f, lerp(1.0, 0.2, f)};
  return i;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  auto context = new_gpu_context();
  if (!context) return 1;
  auto compositor = new_compositor(**context);
  if (!compositor) {
    std::fprintf(stderr, "%s\n", compositor.error().message().c_str());
    return 1;
  }

  auto renderer = text::new_text_renderer();
  text::TextLayerStyle style;
  style.font_size = 96.0f;
  style.line_height = 96.0f * 1.2f;
  style.color = {255, 255, 255, 255};
  auto title = std::make_shared<const core::RgbaImage>(text::render_text_layer(renderer, "pelorin export", style));
  if (title->width == 0) return 1;
  const core::Frame frame = video_frame();
  const SdfShapeLayer rect{shapes::SdfParams::round_rect(24.0f), 160.0f, 48.0f, {255, 255, 255, 200}, std::nullopt};
  const SdfShapeLayer star{shapes::SdfParams::star(5, 0.45f, 0.0f), 80.0f, 80.0f, {255, 208, 64, 255}, std::nullopt};

  struct Set {
    std::string name;
    bool title, rect, star;
    std::vector<double> per_frame;
  };
  std::vector<Set> sets = {{"video, 2x2 pixels", false, false, false, {}},
                           {"video under all three", false, false, false, {}},
                           {"video + title", true, false, false, {}},
                           {"video + rect", false, true, false, {}},
                           {"video + star", false, false, true, {}},
                           {"video + all three", true, true, true, {}}};
  const CanvasSpec canvas{kW, kH, {0, 0, 0, 255}};
  const LayerPlacement full{kW / 2.0f, kH / 2.0f, float(kW), float(kH), 0.0f, 1.0f};
  const int only = argc > 2 ? std::atoi(argv[2]) : -1;
  for (int round = 0; round <= rounds; ++round) {
    for (Set& set : sets) {
      if (only >= 0 && &set != &sets[static_cast<std::size_t>(only) % sets.size()]) continue;
      const double start = cpu_ms();
      for (int k = 0; k < kInstants; ++k) {
        const Instant i = at(10.0 * k / kInstants, float(title->width), float(title->height));
        std::vector<CompositorLayer> layers = {{full, VideoLayer{&frame, {}}}};
        if (set.title) layers.push_back({i.title, BitmapLayer{title, {}}});
        if (set.rect) layers.push_back({i.rect, rect});
        if (set.star) layers.push_back({i.star, star});
        // The video is read under every overlay, whichever are drawn over it.
        const PixelRect read[] = {read_rect(i.title), read_rect(i.rect), read_rect(i.star)};
        const PixelRect tiny[] = {{0, 0, 2, 2}};
        auto pending = submit_composite(*compositor, **context, canvas, layers, &set == &sets[0] ? std::span<const PixelRect>(tiny) : std::span<const PixelRect>(read));
        auto mapped = pending ? map_composite(*compositor, *pending) : std::unexpected(pending.error());
        if (!mapped) {
          std::fprintf(stderr, "%s\n", mapped.error().message().c_str());
          return 1;
        }
      }
      // The first round compiles the pipelines and fills the caches.
      if (round > 0) set.per_frame.push_back((cpu_ms() - start) / kInstants);
    }
  }
  const double base = median(sets[1].per_frame);
  std::printf("title bitmap %ux%u; %d instants, %d rounds\n", title->width, title->height, kInstants, rounds);
  for (const Set& set : sets)
    std::printf("%-24s cpu per frame %7.3f ms   over the video alone %+7.3f ms\n", set.name.c_str(),
                median(set.per_frame), median(set.per_frame) - base);
  return 0;
}
