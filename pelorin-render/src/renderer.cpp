#include "pelorin/render/renderer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "frame_pass.hpp"
#include "pelorin/core/events.hpp"
#include "pelorin/decoder/decode_device.hpp"
#include "pelorin/decoder/still_image.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/timeline.hpp"
#include "pelorin/shapes/path.hpp"
#include "pelorin/text/text_renderer.hpp"
#include "placement.hpp"
#include "renderer_state.hpp"
#include "scene_steps.hpp"

namespace pelorin::render {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool is_unsupported_frame(const RenderError& error) {
  const auto* c = error.get_if<RenderError::Compositor>();
  return c != nullptr && c->error.kind == compositor::CompositorError::Kind::UnsupportedFrame;
}

// Prepared layers of one pass; the compositor layers borrow its frames.
struct PassLayers {
  std::vector<std::shared_ptr<const core::Frame>> frames;
  std::vector<compositor::CompositorLayer> layers;
  std::unordered_map<models::MediaId, std::uint32_t> occurrences;
  double decode_ms = 0.0;
  double prep_ms = 0.0;
  std::size_t given_at = 0;  // the compositor layer of the given frame, when there is one
  std::uint64_t path_work = 0;  // of the paths drawn, found in the path cache or not
};

// A frame decoded already for the scene layer at `index`, which the pass draws there: one
// it takes, or one it borrows from a caller that keeps it past the pass.
struct GivenFrame {
  std::size_t index = 0;
  std::shared_ptr<const core::Frame> owned;
  const core::Frame* borrowed = nullptr;
};

// A container often lasts longer than its picture (sound running on past the last frame),
// so a clip of the whole file asks for times after the stream's end. The picture then holds
// on its last frame, as a player shows it, instead of failing the frame and the export:
// seek to the last key frame and decode to the end. Bounded against a stream without end.
core::FrameResult last_frame_of_stream(decoder::VideoSource& source, models::RationalTime target) {
  constexpr std::uint32_t kMaxTailFrames = 1u << 16;
  if (auto moved = source.seek(target); !moved) return std::unexpected(moved.error());
  std::optional<core::Frame> last;
  for (std::uint32_t n = 0; n < kMaxTailFrames; ++n) {
    auto frame = source.next_frame();
    if (!frame) return std::unexpected(frame.error());
    if (!*frame) break;
    last = std::move(*frame);
  }
  return last;
}

// Closes decoders, least recently used first, until one more fits beside what the current
// frame needs and kSpareDecoders others. A decoder the current frame has used or will use
// stays open.
void make_room_for_decoder(Renderer::State& state) {
  const std::size_t room = state.pass_keys.size() + kSpareDecoders;
  while (state.decoders.size() >= room) {
    auto oldest = state.decoders.end();
    for (auto it = state.decoders.begin(); it != state.decoders.end(); ++it) {
      if (it->second.used > state.pass_began || std::ranges::find(state.pass_keys, it->first) != state.pass_keys.end())
        continue;
      if (oldest == state.decoders.end() || it->second.used < oldest->second.used) oldest = it;
    }
    if (oldest == state.decoders.end()) return;
    state.decoders.erase(oldest);
  }
}

// The frame of `video` shown at its source time, by the decoder of its occurrence in the pass:
// the picture it delivered for that time before, when it is kept, or a newly decoded one.
std::expected<std::shared_ptr<const core::Frame>, RenderError> decode_video(Renderer::State& state,
                                                                           const models::Project& project,
                                                                           const LayerKind::Video& video,
                                                                           std::uint32_t occurrence) {
  const DecoderKey key{video.media, occurrence};
  auto found = state.decoders.find(key);
  if (found == state.decoders.end()) {
    const models::MediaSource* media = models::find_media(project, video.media);
    if (media == nullptr) return std::unexpected(RenderError{RenderError::MediaNotInPool{video.media}});
    make_room_for_decoder(state);
    auto opened = decoder::open_video_decoder(
        media->path, state.force_cpu_frames ? decoder::OutputMode::Cpu : decoder::OutputMode::Gpu);
    if (!opened) return std::unexpected(RenderError{std::move(opened.error())});
    found = state.decoders.emplace(key, OpenDecoder{std::move(*opened), {}, 0}).first;
  }
  OpenDecoder& open = found->second;
  open.used = ++state.uses;
  for (const std::optional<DeliveredPicture>& kept : open.kept) {
    if (kept && kept->asked == video.source_time) return kept->frame;
  }
  auto frame = open.source->frame_at(video.source_time);
  if (frame && !*frame) frame = last_frame_of_stream(*open.source, video.source_time);
  if (!frame) return std::unexpected(RenderError{std::move(frame.error())});
  if (!*frame) return std::unexpected(RenderError{RenderError::NoFrame{video.media, video.source_time}});
  auto shared = std::make_shared<const core::Frame>(std::move(**frame));
  open.kept[0] = std::move(open.kept[1]);
  open.kept[1] = DeliveredPicture{video.source_time, shared};
  return shared;
}

// A layer whose crop leaves nothing is not drawn; its frame is still decoded, so that its
// decoder keeps pace with the pass.
void push_video(std::shared_ptr<const core::Frame> frame, const compositor::LayerPlacement& box,
                compositor::UvRect uv, PassLayers& pass) {
  const std::optional<KeptPart> kept = kept_part(box, uv);
  if (!kept) return;
  pass.frames.push_back(std::move(frame));
  pass.layers.push_back({kept->placement, compositor::VideoLayer{pass.frames.back().get(), kept->uv}});
}

std::expected<void, RenderError> prepare_video(Renderer::State& state, const models::Project& project,
                                               const LayerKind::Video& video, compositor::LayerPlacement placement,
                                               compositor::UvRect uv, PassLayers& pass) {
  std::uint32_t& occurrence = pass.occurrences[video.media];
  const Clock::time_point start = Clock::now();
  auto frame = decode_video(state, project, video, occurrence);
  if (!frame) return std::unexpected(std::move(frame.error()));
  pass.decode_ms += ms_since(start);
  ++occurrence;
  push_video(std::move(*frame), placement, uv, pass);
  return {};
}

// Lets go of the stills least recently drawn until the rest fit the bound; those the current
// pass draws stay, whether its layers have come to them yet or not.
void trim_stills(Renderer::State& state) {
  while (state.still_bytes > kStillBytes) {
    auto oldest = state.stills.end();
    for (auto it = state.stills.begin(); it != state.stills.end(); ++it) {
      const bool drawn_now = it->second.used > state.pass_began ||
                             std::ranges::find(state.pass_stills, it->first) != state.pass_stills.end();
      if (drawn_now) continue;
      if (oldest == state.stills.end() || it->second.used < oldest->second.used) oldest = it;
    }
    if (oldest == state.stills.end()) return;
    state.still_bytes -= oldest->second.bytes;
    state.stills.erase(oldest);
  }
}

// The still of `media` kept for the ask, or else decoded now at the size asked and kept.
std::expected<KeptStill, RenderError> kept_still(Renderer::State& state, const models::Project& project,
                                                models::MediaId media, decoder::StillSize asked) {
  if (auto found = state.stills.find(still_key(state, media, asked)); found != state.stills.end()) {
    found->second.used = ++state.uses;
    return found->second;
  }
  const models::MediaSource* source = models::find_media(project, media);
  if (source == nullptr) return std::unexpected(RenderError{RenderError::MediaNotInPool{media}});
  auto loaded = decoder::load_still_image(source->path, asked);
  if (!loaded) return std::unexpected(RenderError{std::move(loaded.error())});
  state.still_wholes.insert_or_assign(media, loaded->whole);
  KeptStill kept;
  kept.image = std::make_shared<const core::RgbaImage>(std::move(loaded->image));
  kept.edges = loaded->edges;
  kept.bytes = compositor::kept_bitmap_bytes(kept.image->width, kept.image->height);
  kept.used = ++state.uses;
  // A whole picture kept already under the key the decode has just told of (a file changed
  // since its first decode) is the one drawn: pictures kept are not replaced.
  const auto [entry, added] = state.stills.try_emplace(still_key(state, media, asked), kept);
  if (!added) {
    entry->second.used = kept.used;
    return entry->second;
  }
  state.still_bytes += kept.bytes;
  trim_stills(state);
  return kept;
}

std::expected<void, RenderError> prepare_image(Renderer::State& state, const models::Project& project,
                                               const LayerKind::Image& image, compositor::LayerPlacement placement,
                                               compositor::UvRect uv, PassLayers& pass) {
  auto still = kept_still(state, project, image.media, still_asked(image));
  if (!still) return std::unexpected(std::move(still.error()));
  if (const std::optional<KeptPart> kept = kept_part(placement, uv)) {
    const compositor::UvRect in_image = in_decoded_still(kept->uv, still->edges);
    pass.layers.push_back({kept->placement, compositor::BitmapLayer{std::move(still->image), in_image}});
  }
  return {};
}

// A path the rasteriser refuses fails the frame rather than leaving its layer out unseen.
RenderError path_beyond_bound(std::size_t points) {
  return RenderError{RenderError::Unsupported{"path of " + std::to_string(points) + " points exceeds the bound of " +
                                              std::to_string(shapes::kMaxPathPoints) + " points"}};
}

// The estimate counts each edge once on every pixel row it crosses, not the rows themselves.
RenderError path_work_beyond_bound(std::uint64_t work) {
  return RenderError{RenderError::Unsupported{"path rasterising work of " + std::to_string(work) +
                                              " edge-rows exceeds the bound of " +
                                              std::to_string(shapes::kMaxPathRasterWork) + " edge-rows"}};
}

RenderError frame_path_work_beyond_bound(std::uint64_t work) {
  return RenderError{RenderError::Unsupported{"paths drawn for one frame with rasterising work of " +
                                              std::to_string(work) + " edge-rows exceed the bound of " +
                                              std::to_string(kMaxFramePathRasterWork) + " edge-rows"}};
}

// A rasterised text or path bitmap, shown at its layer's size whatever resolution it was
// drawn at; an empty one draws nothing. A bitmap with a box of its own is placed by it.
void push_bitmap(core::LayerBitmap drawn, const SceneLayer& layer, const Scene& scene, PassLayers& pass) {
  const core::RgbaImage& bitmap = *drawn.image;
  if (bitmap.width == 0 || bitmap.height == 0 || !(drawn.resolution > 0.0f)) return;
  if (drawn.box) {
    const auto placed =
        bitmap_in_box(layer, scene.width, scene.height, *drawn.box, bitmap.width, bitmap.height, drawn.resolution);
    if (!placed) return;
    if (const std::optional<KeptPart> kept = kept_part(placed->placement, placed->uv))
      pass.layers.push_back({kept->placement, compositor::BitmapLayer{std::move(drawn.image), kept->uv}});
    return;
  }
  const std::pair<float, float> size{static_cast<float>(bitmap.width) / drawn.resolution,
                                     static_cast<float>(bitmap.height) / drawn.resolution};
  const auto box = layer_placement(layer, scene.width, scene.height, size);
  if (const std::optional<KeptPart> kept = kept_part(box, layer.uv))
    pass.layers.push_back({kept->placement, compositor::BitmapLayer{std::move(drawn.image), kept->uv}});
}

std::expected<void, RenderError> prepare_layer(Renderer::State& state, const models::Project& project,
                                               const Scene& scene, const SceneLayer& layer, PassLayers& pass) {
  const auto placement = [&] { return layer_placement(layer, scene.width, scene.height, std::nullopt); };
  return std::visit(
      [&](const auto& body) -> std::expected<void, RenderError> {
        using T = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<T, LayerKind::Solid>) {
          pass.layers.push_back({placement(), compositor::SolidLayer{body.rgba}});
        } else if constexpr (std::is_same_v<T, LayerKind::SdfShape>) {
          // Placed by its own size, as every layer is; its quad reaches `pad` further all round,
          // about the same centre, for the anti-alias ramp and the stroke's outer half.
          compositor::LayerPlacement p = placement();
          const float half_width = p.width / 2.0f, half_height = p.height / 2.0f;
          p.width += 2.0f * body.pad;
          p.height += 2.0f * body.pad;
          pass.layers.push_back(
              {p, compositor::SdfShapeLayer{body.params, half_width, half_height, body.fill, body.stroke}});
        } else if constexpr (std::is_same_v<T, LayerKind::Video>) {
          return prepare_video(state, project, body, placement(), layer.uv, pass);
        } else if constexpr (std::is_same_v<T, LayerKind::Image>) {
          return prepare_image(state, project, body, placement(), layer.uv, pass);
        } else if constexpr (std::is_same_v<T, LayerKind::Text>) {
          push_bitmap(text::render_text_bitmap(state.text, body.text, body.style), layer, scene, pass);
        } else if constexpr (std::is_same_v<T, LayerKind::PathShape>) {
          if (body.points.size() > shapes::kMaxPathPoints)
            return std::unexpected(path_beyond_bound(body.points.size()));
          shapes::ShapeStyle style;
          if (body.stroke) style.stroke = shapes::StrokeStyle{body.stroke->rgba, body.stroke->width};
          if (body.fill.a > 0) style.fill = body.fill;
          std::uint64_t work = 0;
          core::LayerBitmap drawn = shapes::rasterize_path_bitmap(state.path_cache, body.points, body.closed, style,
                                                                  body.raster_scale, &work);
          if (work > shapes::kMaxPathRasterWork) return std::unexpected(path_work_beyond_bound(work));
          // A path from the cache counts as one drawn afresh, so that a frame is drawn or refused
          // alike whatever frames came before. Each is at most the single path's bound: the sum
          // cannot wrap.
          pass.path_work += work;
          if (pass.path_work > kMaxFramePathRasterWork)
            return std::unexpected(frame_path_work_beyond_bound(pass.path_work));
          push_bitmap(std::move(drawn), layer, scene, pass);
        }
        return {};
      },
      layer.body.value);
}

void report_frame(double total, double decode_ms, double raster_ms, double composite_ms, std::size_t layers,
                  std::uint32_t width, std::uint32_t height) {
  if (!events::enabled()) return;
  // The size goes last: only a slow frame's event carries it.
  const events::Field fields[] = {{"decode_ms", decode_ms},
                                  {"raster_ms", raster_ms},
                                  {"composite_ms", composite_ms},
                                  {"layers", static_cast<std::uint64_t>(layers)},
                                  {"width", static_cast<std::uint64_t>(width)},
                                  {"height", static_cast<std::uint64_t>(height)}};
  const bool slow = total > 150.0;
  char message[64];
  if (slow) {
    std::snprintf(message, sizeof message, "slow frame render: %.0f ms", total);
  } else {
    std::snprintf(message, sizeof message, "frame render: %.1f ms", total);
  }
  events::emit("pelorin_render::render", slow ? events::Level::Info : events::Level::Trace, message,
               std::span<const events::Field>(fields).first(slow ? 6 : 4));
}

// The GPU is opened on the first pass that needs the compositor: an export whose every
// picture reaches the encoder untouched never starts it.
std::expected<void, RenderError> start_gpu(Renderer::State& state) {
  if (state.compositor) return {};
  auto gpu = compositor::new_gpu_context();
  if (!gpu) return std::unexpected(RenderError{std::move(gpu.error())});
  auto made = compositor::new_compositor(**gpu);
  if (!made) return std::unexpected(RenderError{std::move(made.error())});
  state.gpu = std::move(*gpu);
  state.compositor.emplace(std::move(*made));
  return {};
}

std::expected<PassLayers, RenderError> prepare_pass(Renderer::State& state, const models::Project& project,
                                                   const Scene& scene, std::optional<GivenFrame> given) {
  const Clock::time_point start = Clock::now();
  PassLayers pass;
  pass.frames.reserve(scene.layers.size());
  pass.layers.reserve(scene.layers.size());
  for (std::size_t i = 0; i < scene.layers.size(); ++i) {
    const SceneLayer& layer = scene.layers[i];
    if (given && given->index == i) {
      // Counted as decoded here, so that a later use of the same media keeps its own decoder.
      if (const auto* video = layer.body.get_if<LayerKind::Video>()) ++pass.occurrences[video->media];
      pass.given_at = pass.layers.size();
      const auto placement = layer_placement(layer, scene.width, scene.height, std::nullopt);
      if (given->owned) {
        push_video(std::move(given->owned), placement, layer.uv, pass);
      } else if (const std::optional<KeptPart> kept = kept_part(placement, layer.uv)) {
        pass.layers.push_back({kept->placement, compositor::VideoLayer{given->borrowed, kept->uv}});
      }
      continue;
    }
    auto prepared = prepare_layer(state, project, scene, layer, pass);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
  }
  pass.prep_ms = ms_since(start);
  return pass;
}

// The pass of prepared layers; the caller reads only `read_only`, when not empty.
std::expected<PendingFrame, RenderError> submit_prepared(Renderer::State& state, const Scene& scene,
                                                        const PassLayers& pass,
                                                        std::span<const compositor::PixelRect> read_only = {}) {
  const Clock::time_point composite_start = Clock::now();
  if (auto started = start_gpu(state); !started) return std::unexpected(std::move(started.error()));
  const compositor::CanvasSpec canvas{scene.width, scene.height, scene.background};
  auto submitted = compositor::submit_composite(*state.compositor, *state.gpu, canvas, pass.layers, read_only);
  if (!submitted) return std::unexpected(RenderError{std::move(submitted.error())});
  // fmax: a clock that reads less for the whole than for a part still gives no negative share.
  return PendingFrame{std::move(*submitted), scene.width, scene.height, pass.layers.size(), pass.decode_ms,
                      std::fmax(pass.prep_ms - pass.decode_ms, 0.0), ms_since(composite_start)};
}

std::expected<PendingFrame, RenderError> submit_scene_once(Renderer::State& state, const models::Project& project,
                                                          const Scene& scene, std::optional<GivenFrame> given) {
  auto pass = prepare_pass(state, project, scene, std::move(given));
  if (!pass) return std::unexpected(std::move(pass.error()));
  return submit_prepared(state, scene, *pass);
}

// The frame's own timings: those of its submission plus the wait for its read-back.
void record_frame(Renderer::State& state, const PendingFrame& frame, Clock::time_point finish_start) {
  const double composite_ms = frame.submit_ms + ms_since(finish_start);
  state.decode_ms = frame.decode_ms;
  state.raster_ms = frame.raster_ms;
  state.composite_ms = composite_ms;
  report_frame(frame.decode_ms + frame.raster_ms + composite_ms, frame.decode_ms, frame.raster_ms, composite_ms,
               frame.layers, frame.width, frame.height);
}

// Passes the picture on to `sink`, noting whether it got that far.
class WatchedSink final : public compositor::FrameSink {
 public:
  explicit WatchedSink(compositor::FrameSink& sink) : sink_(sink) {}
  std::span<std::uint8_t> prepare_rgba(std::uint32_t width, std::uint32_t height) override {
    asked = true;
    return sink_.prepare_rgba(width, height);
  }
  bool asked = false;

 private:
  compositor::FrameSink& sink_;
};

// submit_scene without dropping a frame rendered ahead.
std::expected<PendingFrame, RenderError> submit_pass(Renderer::State& state, const models::Project& project,
                                                    const Scene& scene, std::optional<GivenFrame> given = {}) {
  auto first = submit_scene_once(state, project, scene, std::move(given));
  if (!first && !state.force_cpu_frames && is_unsupported_frame(first.error())) {
    state.force_cpu_frames = true;
    state.decoders.clear();
    first = submit_scene_once(state, project, scene, std::nullopt);
  }
  return first;
}

// A crop that keeps the whole picture, mirrored or not.
bool whole_picture(const compositor::UvRect& uv) {
  const auto whole = [](float a, float b) { return (a == 0.0f && b == 1.0f) || (a == 1.0f && b == 0.0f); };
  return whole(uv.u0, uv.u1) && whole(uv.v0, uv.v1);
}

// The highest layer that is a video drawn exactly over the canvas at its own size, unturned
// by its transform, uncropped (it may be mirrored) and opaque: whatever lies below it is
// hidden; what lies above it is drawn over it.
std::optional<std::size_t> canvas_video(const Scene& scene) {
  const auto w = static_cast<float>(scene.width), h = static_cast<float>(scene.height);
  for (std::size_t i = scene.layers.size(); i-- > 0;) {
    const SceneLayer& layer = scene.layers[i];
    if (layer.body.get_if<LayerKind::Video>() == nullptr) continue;
    const compositor::LayerPlacement p = layer_placement(layer, scene.width, scene.height, std::nullopt);
    const bool exact = p.rotation == 0.0f && p.opacity >= 1.0f && p.width == w && p.height == h &&
                       p.center_x - 0.5f * p.width == 0.0f && p.center_y - 0.5f * p.height == 0.0f;
    if (exact && whole_picture(layer.uv)) return i;
  }
  return std::nullopt;
}

constexpr std::size_t kMaxReadRects = 64;

// Rectangles of even origin and size, inside a canvas of even sides, that hold every pixel a
// layer placed at `p` can touch (the compositor's bound, widened to even edges). Overlapping
// ones are joined, so that none overlap.
void add_touched_rect(std::vector<compositor::PixelRect>& rects, const compositor::LayerPlacement& p,
                      std::uint32_t width, std::uint32_t height) {
  const compositor::PixelRect touched = compositor::placement_pixels(p, width, height);
  const auto even_up = [](std::uint64_t v, std::uint32_t side) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((v + 1) & ~std::uint64_t{1}, side));
  };
  std::uint32_t l = touched.x & ~1u, r = even_up(std::uint64_t{touched.x} + touched.width, width);
  std::uint32_t t = touched.y & ~1u, b = even_up(std::uint64_t{touched.y} + touched.height, height);
  if (l >= r || t >= b) return;
  for (std::size_t i = 0; i < rects.size();) {
    const compositor::PixelRect& o = rects[i];
    if (o.x < r && l < o.x + o.width && o.y < b && t < o.y + o.height) {
      l = std::min(l, o.x), r = std::max(r, o.x + o.width), t = std::min(t, o.y), b = std::max(b, o.y + o.height);
      rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
      i = 0;  // the joined rectangle may now meet one passed before
      continue;
    }
    ++i;
  }
  rects.push_back({l, t, r - l, b - t});
  // Many apart are read as the one rectangle around them all.
  if (rects.size() > kMaxReadRects) {
    for (const compositor::PixelRect& o : rects)
      l = std::min(l, o.x), r = std::max(r, o.x + o.width), t = std::min(t, o.y), b = std::max(b, o.y + o.height);
    rects.assign(1, {l, t, r - l, b - t});
  }
}

// How the layer shows its frame's rows: the file's turn, then the clip's mirroring (upside
// down is a half turn mirrored left to right).
encoder::PictureTurn shown_turn(core::Orientation orientation, const compositor::UvRect& uv) {
  const bool left_right = uv.u0 > uv.u1, upside_down = uv.v0 > uv.v1;
  const unsigned quarters = static_cast<unsigned>(orientation) + (upside_down ? 2u : 0u);
  return {static_cast<std::uint8_t>(quarters % 4), left_right != upside_down};
}

// A frame whose samples, laid as `turn` says, are the canvas's picture as the encoder takes
// it: 8-bit NV12 in limited range of the matrix the compositor decodes as BT.709 (the
// export's), its visible picture exactly the canvas once turned, whose sides are even. Its
// rows are found where they lie; the result shares the frame.
std::optional<UntouchedFrame> untouched(const std::shared_ptr<const core::Frame>& shared, std::uint32_t width,
                                        std::uint32_t height, encoder::PictureTurn turn) {
  const core::Frame& frame = *shared;
  const core::ColorMatrix matrix = frame.color.matrix;
  const bool bt709 = matrix == core::ColorMatrix::Bt709 || matrix == core::ColorMatrix::Unknown;
  if (turn.quarters % 2 != 0) std::swap(width, height);  // the sides of the rows as stored
  if (width % 2 != 0 || height % 2 != 0 || frame.format != core::PixelFormat::Nv12 ||
      frame.visible != core::VisibleRect{0, 0, width, height} || frame.color.full_range || !bt709)
    return std::nullopt;
  UntouchedFrame out;
  if (const auto* planes = frame.planes()) {
    if (planes->size() != 2) return std::nullopt;
    const core::Plane &luma = (*planes)[0], &chroma = (*planes)[1];
    if (luma.stride != chroma.stride || luma.stride < width || luma.data.size() / luma.stride < height ||
        chroma.data.size() / chroma.stride < height / 2)
      return std::nullopt;
    out.rows = {luma.data, chroma.data, static_cast<std::size_t>(luma.stride), width, height, turn};
  } else {
    const core::SharedNv12Surface* surface = frame.surface()->d3d11_surface();
    if (surface == nullptr) return std::nullopt;
    auto fence = decoder::open_shared_fence(surface->fence_handle);
    auto texture = decoder::open_shared_texture(surface->texture_handle);
    if (!fence || !*fence || !texture || !*texture) return std::nullopt;
    // The decoder's copy into the texture is complete once its fence reaches the value.
    (*fence)->wait_for(surface->fence_value);
    out.texture = std::move(*texture);
    const decoder::Nv12Texture& t = *out.texture;
    if (t.width() < width || t.height() < height) return std::nullopt;
    out.rows = {t.plane(0, 0), t.plane(0, 1), static_cast<std::size_t>(t.stride()), width, height, turn};
  }
  out.frame = shared;
  return out;
}

// The pass of the layers over an untouched frame at scene layer `index`, which the compositor
// draws only where they can touch; the export reads those rectangles alone and takes the
// frame's own samples elsewhere. A frame the compositor refuses goes the general way.
std::expected<ExportPass, RenderError> overlaid(Renderer::State& state, const models::Project& project,
                                                const Scene& scene, std::size_t index, UntouchedFrame base) {
  // The pass borrows the frame; `base` keeps it, and the rows found in it, alive.
  auto pass = prepare_pass(state, project, scene, GivenFrame{index, nullptr, base.frame.get()});
  if (!pass) return std::unexpected(std::move(pass.error()));
  std::vector<compositor::PixelRect> rects;
  for (std::size_t i = pass->given_at + 1; i < pass->layers.size(); ++i)
    add_touched_rect(rects, pass->layers[i].placement, scene.width, scene.height);
  auto pending = submit_prepared(state, scene, *pass, rects);
  if (!pending) {
    if (!is_unsupported_frame(pending.error())) return std::unexpected(std::move(pending.error()));
    auto general = submit_pass(state, project, scene);
    if (!general) return std::unexpected(std::move(general.error()));
    return ExportPass{std::move(*general)};
  }
  std::vector<encoder::PictureRect> parts;
  for (const compositor::PixelRect& r : rects) parts.push_back({r.x, r.y, r.width, r.height});
  return ExportPass{OverlaidFrame{std::move(base), std::move(*pending), std::move(parts)}};
}

}  // namespace

Renderer::Renderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

std::uint64_t Renderer::load_font(std::vector<std::uint8_t> data) {
  state_->ahead.reset();  // its text was drawn without the new faces
  return state_->text.load_font(std::move(data));
}

Renderer::State& state_of(Renderer& renderer) noexcept { return *renderer.state_; }

decoder::StillSize still_asked(const LayerKind::Image& image) {
  const auto side = [](float v) -> std::uint32_t {
    if (std::isnan(v) || !(v < 4294967040.0f)) return decoder::kWholeStill.width;
    return v > 1.0f ? static_cast<std::uint32_t>(std::ceil(v)) : 1;
  };
  return {side(image.largest_drawn_width), side(image.largest_drawn_height)};
}

StillKey still_key(const Renderer::State& state, models::MediaId media, decoder::StillSize asked) {
  const auto whole = state.still_wholes.find(media);
  if (whole != state.still_wholes.end() && decoder::gives_whole_still(whole->second, asked))
    return {media, whole->second.size};
  return {media, asked};
}

void begin_pass(Renderer::State& state, const Scene& scene) {
  state.pass_began = state.uses;
  state.pass_keys.clear();
  state.pass_stills.clear();
  std::unordered_map<models::MediaId, std::uint32_t> occurrences;
  for (const SceneLayer& layer : scene.layers) {
    if (const auto* video = layer.body.get_if<LayerKind::Video>())
      state.pass_keys.push_back(DecoderKey{video->media, occurrences[video->media]++});
    if (const auto* image = layer.body.get_if<LayerKind::Image>())
      state.pass_stills.push_back(still_key(state, image->media, still_asked(*image)));
  }
}

void close_unused_decoders(Renderer::State& state) noexcept {
  std::erase_if(state.decoders, [&](const auto& entry) { return entry.second.used <= state.pass_began; });
}

double Renderer::decode_ms() const { return state_->decode_ms; }
double Renderer::raster_ms() const { return state_->raster_ms; }
double Renderer::composite_ms() const { return state_->composite_ms; }
bool Renderer::force_cpu_frames() const { return state_->force_cpu_frames; }

std::expected<Renderer, RenderError> new_renderer() {
  auto state = std::make_unique<Renderer::State>(
      Renderer::State{text::new_text_renderer(), std::nullopt, nullptr, shapes::new_path_raster_cache(), {}, {}});
  return Renderer(std::move(state));
}

std::expected<PendingFrame, RenderError> submit_scene(Renderer& renderer, const models::Project& project,
                                                     const Scene& scene) {
  Renderer::State& state = state_of(renderer);
  // A frame rendered ahead holds a read-back buffer that this pass and its successor need.
  state.ahead.reset();
  begin_pass(state, scene);
  return submit_pass(state, project, scene);
}

std::expected<ExportPass, RenderError> submit_export_scene(Renderer& renderer, const models::Project& project,
                                                         const Scene& scene) {
  Renderer::State& state = state_of(renderer);
  state.ahead.reset();
  begin_pass(state, scene);
  const auto general = [&](std::optional<GivenFrame> given) -> std::expected<ExportPass, RenderError> {
    auto pending = submit_pass(state, project, scene, std::move(given));
    if (!pending) return std::unexpected(std::move(pending.error()));
    return ExportPass{std::move(*pending)};
  };
  const std::optional<std::size_t> index = canvas_video(scene);
  if (!index) return general(std::nullopt);
  const auto& video = std::get<LayerKind::Video>(scene.layers[*index].body.value);
  // The occurrence the compositor's pass would give it, so that both use the same decoder.
  std::uint32_t occurrence = 0;
  for (std::size_t i = 0; i < *index; ++i) {
    const auto* below = scene.layers[i].body.get_if<LayerKind::Video>();
    occurrence += below != nullptr && below->media == video.media;
  }
  auto frame = decode_video(state, project, video, occurrence);
  if (!frame) return std::unexpected(std::move(frame.error()));
  const compositor::UvRect& uv = scene.layers[*index].uv;
  std::optional<UntouchedFrame> base =
      untouched(*frame, scene.width, scene.height, shown_turn((*frame)->orientation, uv));
  // Any other frame is drawn by the compositor, as decoded here.
  if (!base) return general(GivenFrame{*index, std::move(*frame), nullptr});
  if (*index + 1 == scene.layers.size()) return ExportPass{std::move(*base)};
  return overlaid(state, project, scene, *index, std::move(*base));
}

std::optional<encoder::WritableNv12Rows> take_untouched_rows(Renderer& renderer, UntouchedFrame& frame) {
  if (!frame.texture || frame.rows.turn != encoder::PictureTurn{}) return std::nullopt;
  Renderer::State& state = state_of(renderer);
  const auto each_kept = [&](auto visit) {
    for (auto& [key, open] : state.decoders)
      for (std::optional<DeliveredPicture>& kept : open.kept)
        if (kept && kept->frame == frame.frame) visit(kept);
  };
  long holders = 1;
  each_kept([&](auto&) { ++holders; });
  if (frame.frame.use_count() != holders) return std::nullopt;
  each_kept([](std::optional<DeliveredPicture>& kept) { kept.reset(); });
  decoder::Nv12Texture& t = *frame.texture;
  return encoder::WritableNv12Rows{t.plane(0, 0), t.plane(0, 1), frame.rows.stride, frame.rows.width,
                                   frame.rows.height};
}

std::expected<void, RenderError> finish_frame(Renderer& renderer, PendingFrame& frame, compositor::FrameSink& sink) {
  Renderer::State& state = state_of(renderer);
  const Clock::time_point start = Clock::now();
  auto done = compositor::finish_composite(*state.compositor, frame.composite, sink);
  if (!done) return std::unexpected(RenderError{std::move(done.error())});
  record_frame(state, frame, start);
  return {};
}

std::expected<core::RgbaRows, RenderError> map_frame(Renderer& renderer, PendingFrame& frame) {
  Renderer::State& state = state_of(renderer);
  const Clock::time_point start = Clock::now();
  auto rows = compositor::map_composite(*state.compositor, frame.composite);
  if (!rows) return std::unexpected(RenderError{std::move(rows.error())});
  record_frame(state, frame, start);
  return *rows;
}

std::expected<void, RenderError> render_scene_into(Renderer& renderer, const models::Project& project,
                                                   const Scene& scene, compositor::FrameSink& sink) {
  auto pending = submit_scene(renderer, project, scene);
  if (!pending) return std::unexpected(std::move(pending.error()));
  return finish_frame(renderer, *pending, sink);
}

std::expected<void, RenderError> render_scene_ahead(Renderer& renderer, const models::Project& project,
                                                    const Scene& scene, models::RationalTime time,
                                                    compositor::FrameSink& sink) {
  Renderer::State& state = state_of(renderer);
  std::optional<FrameAhead> ahead = std::exchange(state.ahead, std::nullopt);
  const bool foreseen = ahead && ahead->time == time && ahead->scene == scene;
  std::optional<PendingFrame> current;
  if (foreseen && ahead->pending) current = std::move(ahead->pending);
  ahead.reset();  // a pass not asked for is dropped unread
  if (!current) {
    begin_pass(state, scene);
    auto submitted = submit_pass(state, project, scene);
    if (!submitted) return std::unexpected(std::move(submitted.error()));
    current.emplace(std::move(*submitted));
  }

  bool ahead_failed = false;
  const std::int64_t end = models::rescale_time(models::timeline_duration(project.timeline), time.rate).value;
  if (time.value >= 0 && time.value < end - 1) {
    const models::RationalTime next{time.value + 1, time.rate};
    if (auto next_scene = build_scene(project, next)) {
      FrameAhead made{next, std::move(*next_scene), std::nullopt};
      if (foreseen) {
        // Its pass first copies this frame's picture aside, then renders over the canvas.
        begin_pass(state, made.scene);
        auto submitted = submit_pass(state, project, made.scene);
        if (submitted) {
          made.pending.emplace(std::move(*submitted));
        } else {
          ahead_failed = true;
        }
      }
      if (!ahead_failed) state.ahead = std::move(made);
    }
  }

  WatchedSink watched(sink);
  auto done = finish_frame(renderer, *current, watched);
  // A pass refused ahead may take this frame's picture with it: the frame asked for is then
  // rendered again on its own, and its own failure is what the caller sees. A picture that
  // reached the sink was not taken: the sink's own failure stands (a Python sink leaves its
  // exception set, and must not be asked again).
  if (!done && ahead_failed && !watched.asked) {
    current.reset();
    return render_scene_into(renderer, project, scene, sink);
  }
  return done;
}

std::expected<core::RgbaImage, RenderError> render_scene_to_image(Renderer& renderer, const models::Project& project,
                                                                  const Scene& scene) {
  compositor::ImageSink sink;
  auto done = render_scene_into(renderer, project, scene, sink);
  if (!done) return std::unexpected(std::move(done.error()));
  if (!sink.image) return std::unexpected(RenderError{RenderError::Unsupported{"render_scene_into fills the sink on success"}});
  return std::move(*sink.image);
}

std::expected<core::RgbaImage, RenderError> render_frame(Renderer& renderer, const models::Project& project,
                                                         models::RationalTime time) {
  auto scene = build_scene(project, time);
  if (!scene) return std::unexpected(RenderError{std::move(scene.error())});
  return render_scene_to_image(renderer, project, *scene);
}

std::expected<core::RgbaImage, RenderError> render_frame_scaled(Renderer& renderer, const models::Project& project,
                                                                models::RationalTime time, std::uint32_t width,
                                                                std::uint32_t height) {
  auto scene = build_scene(project, time);
  if (!scene) return std::unexpected(RenderError{std::move(scene.error())});
  rescale_scene(*scene, width, height);
  return render_scene_to_image(renderer, project, *scene);
}

}  // namespace pelorin::render
