// The export's shortcut for a picture that reaches the canvas untouched, alone or under other
// layers: the source's own NV12 samples go to the encoder wherever no layer above it is drawn.
// Every case is exported, and each picture is held against what the shortcut promises (the
// decoder's samples there, the general path's bytes (render_frame) converted where layers are
// drawn) or, where it is not taken, against the general path's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export_steps.hpp"
#include "pelorin/core/events.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "pelorin/encoder/nv12_turn.hpp"
#include "pelorin/encoder/yuv.hpp"
#include "project_fixture.hpp"
#include "renderer_fixture.hpp"
#include "renderer_state.hpp"

namespace pelorin::render {
namespace {

using models::RationalTime;
using models::TrackKind;
using testing::ProjectBuilder;
using testing::run;
using testing::shared_renderer;
using testing::TempDir;

// The table of cases is exported on the large canvas, where more layers than are read apart
// can lie far enough apart for the rectangles around them to stay apart; the rest on the small.
struct Canvas {
  std::uint32_t w, h;
};
constexpr Canvas kSmall{64, 36}, kLarge{128, 72};
constexpr std::uint32_t kW = kSmall.w, kH = kSmall.h;
constexpr std::int64_t kFrames = 4;

enum class Way { General, Untouched, Overlaid };

// Each picture as the encoder got it, rows packed: RGBA, or NV12 (taken as it is, or with the
// rectangles converted from RGBA as the encoder converts them).
struct Picture {
  Way way = Way::General;
  std::vector<std::uint8_t> bytes;
  std::vector<encoder::PictureRect> rects;
};

struct RecordingEncoder final : encoder::VideoEncoder {
  std::vector<Picture> pictures;
  encoder::EncodeResult write_video(const core::Frame& frame) override {
    const core::Plane& plane = frame.planes()->front();
    Picture p;
    for (std::uint32_t y = 0; y < frame.visible.height; ++y) {
      const auto* row = plane.data.data() + y * plane.stride;
      p.bytes.insert(p.bytes.end(), row, row + std::size_t{frame.visible.width} * 4);
    }
    pictures.push_back(std::move(p));
    return {};
  }
  encoder::EncodeResult write_video_overlaid(const encoder::Nv12Rows& base, const core::RgbaRows& rows,
                                             std::span<const encoder::PictureRect> rects, RationalTime t) override {
    if (auto written = write_video_nv12(base, t); !written) return written;
    Picture& p = pictures.back();
    p.way = Way::Overlaid;
    p.rects.assign(rects.begin(), rects.end());
    const std::vector<std::uint8_t> converted =
        encoder::rgba_to_nv12(rows.bytes, rows.width, rows.height, rows.stride, true);
    const std::size_t w = rows.width, h = rows.height;
    for (const encoder::PictureRect& r : rects) {
      for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
        std::copy_n(converted.begin() + y * w + r.x, r.width, p.bytes.begin() + y * w + r.x);
      for (std::uint32_t y = r.y / 2; y < (r.y + r.height) / 2; ++y)
        std::copy_n(converted.begin() + (h + y) * w + r.x, r.width, p.bytes.begin() + (h + y) * w + r.x);
    }
    return {};
  }
  encoder::EncodeResult write_video_nv12(const encoder::Nv12Rows& rows, RationalTime) override {
    pictures.push_back({Way::Untouched, encoder::laid_nv12(rows), {}});
    return {};
  }
  encoder::EncodeResult write_audio(std::span<const float>, RationalTime) override {
    return std::unexpected(encoder::EncodeError{encoder::EncodeErrorKind::Unsupported, "no audio"});
  }
  encoder::EncodeResult finish() override { return {}; }
};

// A moving picture whose every sample differs from its neighbours', so that a sample taken
// from anywhere else shows.
std::string make_clip(const TempDir& dir, const std::string& name, const std::string& size, const std::string& tags) {
  const std::string path = dir.file(name);
  run("ffmpeg -v error -y -f lavfi -i testsrc2=s=" + size + ":r=30:d=0.2 -c:v libx264 -pix_fmt yuv420p" + tags + " '" +
      path + "' 2>&1");
  return std::filesystem::exists(path) ? path : std::string();
}

// The decoder's own samples of frame `i`, laid as `turn` says, rows packed.
std::vector<std::uint8_t> source_nv12(const std::string& path, std::int64_t i, encoder::PictureTurn turn = {}) {
  auto decoder = decoder::open_video_decoder(path, decoder::OutputMode::Cpu);
  if (!decoder) return {};
  auto frame = (*decoder)->frame_at(RationalTime{i, {30, 1}});
  if (!frame || !*frame) return {};
  const std::vector<core::Plane>& planes = *(*frame)->planes();
  const core::VisibleRect& v = (*frame)->visible;
  return encoder::laid_nv12({planes[0].data, planes[1].data, planes[0].stride, v.width, v.height, turn});
}

core::Orientation orientation_of(const std::string& path) {
  auto decoder = decoder::open_video_decoder(path, decoder::OutputMode::Cpu);
  return decoder ? (*decoder)->info().orientation : core::Orientation::Deg0;
}

// The general path's picture of frame `i` at the export's size.
std::vector<std::uint8_t> general_picture(const ProjectBuilder& b, std::int64_t i, Canvas c) {
  const RationalTime t{i, {30, 1}};
  Renderer& r = shared_renderer();
  auto image = output_size(b.project) == models::OutputSize{c.w, c.h} ? render_frame(r, b.project, t)
                                                                       : render_frame_scaled(r, b.project, t, c.w, c.h);
  EXPECT_TRUE(image) << image.error().message();
  return image ? image->pixels : std::vector<std::uint8_t>{};
}

struct Media {
  std::string bt709, full_range, bt601, larger;
  std::string turned[3];  // tagged to be shown turned 90, 180 and 270 degrees clockwise
};

// Pictures of the canvas's size (as shown), and one twice as large.
Media make_media(const TempDir& dir, Canvas c) {
  const std::string bt709 = " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv";
  const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
  // The picture stored turned back, and tagged (on a copy, where this ffmpeg writes the tag) to
  // be shown turned `degrees` clockwise: it shows the upright picture. The `rotate` tag counts
  // the other way round.
  const auto turned = [&](int degrees) {
    const std::string name = "turned" + std::to_string(degrees) + ".mp4";
    const char* back = degrees == 90 ? "transpose=cclock" : degrees == 180 ? "hflip,vflip" : "transpose=clock";
    const std::string stored = make_clip(dir, "stored" + name, size, bt709 + " -vf " + back);
    run("ffmpeg -v error -y -i '" + stored + "' -c copy -metadata:s:v rotate=" + std::to_string(360 - degrees) + " '" +
        dir.file(name) + "' 2>&1");
    return std::filesystem::exists(dir.file(name)) ? dir.file(name) : std::string();
  };
  return {make_clip(dir, "bt709.mp4", size, bt709),
          make_clip(dir, "full.mp4", size, " -vf scale=out_range=pc -colorspace bt709 -color_range pc"),
          make_clip(dir, "bt601.mp4", size, " -colorspace smpte170m -color_range tv"),
          make_clip(dir, "larger.mp4", std::to_string(2 * c.w) + "x" + std::to_string(2 * c.h), bt709),
          {turned(90), turned(180), turned(270)}};
}

using Edit = std::function<void(models::Clip&)>;

// A canvas of size `c` with the clip `path` on a video track, changed by `edit`, over a solid
// of the colour `below` and under the clips `above`, each on a track of its own.
ProjectBuilder project_with(Canvas c, const std::string& path, std::uint32_t w, std::uint32_t h, const Edit& edit,
                            std::optional<models::Color> below = {}, const std::vector<models::Clip>& above = {},
                            TrackKind above_kind = TrackKind::Sticker) {
  // The canvas is sized by a picture on a disabled track, as long as the clip.
  ProjectBuilder b({30, 1}, models::CanvasAspect::Auto);
  b.project.timeline.canvas.background = {10, 20, 30};
  b.put(b.track(TrackKind::Video, /*enabled=*/false), b.media_clip(b.media("/sizer.mp4", c.w, c.h), 0, kFrames), 0,
        kFrames);
  if (below) b.put(b.track(TrackKind::Sticker), ProjectBuilder::solid(*below), 0, kFrames);
  const auto media = b.media(path, w, h);
  const auto track = b.track(TrackKind::Video);
  models::Clip clip = b.media_clip(media, 0, kFrames);
  edit(clip);
  b.put(track, std::move(clip), 0, kFrames);
  for (const models::Clip& clip : above) b.put(b.track(above_kind), clip, 0, kFrames);
  return b;
}

TEST(UntouchedExport, SourceSamplesWhereTheShortcutHoldsAndTheGeneralPathElsewhere) {
  TempDir dir;
  constexpr std::uint32_t W = kLarge.w, H = kLarge.h;
  const Media m = make_media(dir, kLarge);
  ASSERT_FALSE(m.bt709.empty() || m.full_range.empty() || m.bt601.empty() || m.larger.empty() ||
               m.turned[0].empty() || m.turned[1].empty() || m.turned[2].empty());
  ASSERT_EQ(orientation_of(m.turned[0]), core::Orientation::Deg90);
  ASSERT_EQ(orientation_of(m.turned[1]), core::Orientation::Deg180);
  ASSERT_EQ(orientation_of(m.turned[2]), core::Orientation::Deg270);
  const Edit as_is = [](models::Clip&) {};
  const models::Color red{255, 0, 0, 255};
  const auto solid = [](models::Color rgba, float scale = 1.0f, models::Vec2 at = {0.0f, 0.0f}) {
    models::Clip c = ProjectBuilder::solid(rgba);
    c.transform.scale = models::ScalarParam::constant(scale);
    c.transform.position = models::Vec2Param::constant(at);
    return c;
  };
  models::TextStyle style;
  style.size = 300.0f;  // about 20 pixels on a 72 high canvas
  style.fill = {255, 255, 255, 255};
  const models::Clip title = ProjectBuilder::text("Hi", style);
  models::Clip cropped_title = title;  // only its kept part is drawn, and read
  cropped_title.crop = {0.5f, 0.0f, 0.5f, 0.6f};
  cropped_title.flip_h = true;
  models::Clip turned = solid({0, 255, 0, 200}, 0.2f, {-0.3f, 0.3f});
  turned.transform.rotation = models::ScalarParam::constant(30.0f);
  // Dots whose rectangles touch without overlapping: more of them than the pass draws apart.
  std::vector<models::Clip> dots;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 14; ++x)
      dots.push_back(
          solid({255, 255, 0, 255}, 0.01f, {(8 * x + 4) / float{W} - 0.5f, (8 * y + 4) / float{H} - 0.5f}));
  // Boxes that move every frame: a turning star coming in over the top-left corner, a
  // translucent one half off the bottom-right, a growing title.
  const models::Shape star_shape{models::Shape::Star{5, models::ScalarParam::constant(0.45f)}};
  models::Clip star_in = ProjectBuilder::shape(star_shape, {255, 208, 64, 255}, 300.0f, 300.0f);
  star_in.transform.position = models::Vec2Param::keyframed({{0, {-0.5f, -0.5f}, {}}, {kFrames, {-0.1f, 0.2f}, {}}});
  star_in.transform.rotation = models::ScalarParam::keyframed({{0, 0.0f, {}}, {kFrames, 50.0f, {}}});
  models::Clip star_out = ProjectBuilder::shape(star_shape, {40, 90, 255, 255}, 420.0f, 260.0f);
  star_out.transform.position = models::Vec2Param::keyframed({{0, {0.3f, 0.3f}, {}}, {kFrames, {0.5f, 0.45f}, {}}});
  star_out.transform.opacity = models::ScalarParam::constant(0.6f);
  models::Clip growing_title = title;
  growing_title.transform.scale = models::ScalarParam::keyframed({{0, 0.5f, {}}, {kFrames, 1.5f, {}}});
  const std::vector<models::Clip> overlapping = {solid({0, 255, 0, 120}, 0.3f, {0.1f, 0.0f}),
                                                 solid({255, 0, 0, 90}, 0.3f, {0.2f, 0.1f})};
  const Edit mirrored = [](models::Clip& c) { c.flip_h = true; };
  const Edit upside_down = [](models::Clip& c) { c.flip_v = true; };
  const Edit flipped_both_ways = [](models::Clip& c) { c.flip_h = c.flip_v = true; };
  struct Case {
    const char* name;
    std::string path;
    std::uint32_t w, h;
    Edit edit;
    std::optional<models::Color> below;
    std::vector<models::Clip> above;
    Way way;
    TrackKind above_kind = TrackKind::Sticker;
    encoder::PictureTurn turn{};  // how the source's rows are shown
  };
  const auto sticker = TrackKind::Sticker;
  const Case cases[] = {
      {"alone, BT.709 studio range", m.bt709, W, H, as_is, {}, {}, Way::Untouched},
      {"over an opaque solid, which it hides", m.bt709, W, H, as_is, red, {}, Way::Untouched},
      {"under a translucent solid", m.bt709, W, H, as_is, {}, {solid({255, 0, 0, 40})}, Way::Overlaid},
      {"under an opaque solid", m.bt709, W, H, as_is, {}, {solid(red)}, Way::Overlaid},
      {"under a small solid off the middle", m.bt709, W, H, as_is, {}, {solid(red, 0.25f, {0.21f, -0.13f})},
       Way::Overlaid},
      {"under a turned translucent solid", m.bt709, W, H, as_is, {}, {turned}, Way::Overlaid},
      {"under a solid partly off the canvas", m.bt709, W, H, as_is, {}, {solid(red, 0.3f, {0.45f, 0.45f})},
       Way::Overlaid},
      // Single-precision placement lands this one's right edge 64 pixels into the canvas.
      {"under a solid far off the canvas, brought in by rounding", m.bt709, W, H, as_is, {},
       {solid(red, 16777216.0f, {-8388609.0f, 0.0f})}, Way::Overlaid},
      {"under a title", m.bt709, W, H, as_is, {}, {title}, Way::Overlaid, TrackKind::Text},
      {"under a cropped, mirrored title", m.bt709, W, H, as_is, {}, {cropped_title}, Way::Overlaid, TrackKind::Text},
      {"under more small solids apart than are read apart", m.bt709, W, H, as_is, {}, dots, Way::Overlaid},
      {"under stars moving over the canvas's corners", m.bt709, W, H, as_is, {}, {star_in, star_out}, Way::Overlaid},
      {"under overlapping translucent solids", m.bt709, W, H, as_is, {}, overlapping, Way::Overlaid},
      {"under a growing title", m.bt709, W, H, as_is, {}, {growing_title}, Way::Overlaid, TrackKind::Text},
      {"almost opaque", m.bt709, W, H,
       [](models::Clip& c) { c.transform.opacity = models::ScalarParam::constant(0.99f); }, {}, {}, Way::General},
      {"turned a degree", m.bt709, W, H,
       [](models::Clip& c) { c.transform.rotation = models::ScalarParam::constant(1.0f); }, {}, {}, Way::General},
      {"moved a pixel", m.bt709, W, H,
       [](models::Clip& c) { c.transform.position = models::Vec2Param::constant({1.0f / W, 0.0f}); }, {}, {},
       Way::General},
      {"mirrored", m.bt709, W, H, mirrored, {}, {}, Way::Untouched, sticker, {0, true}},
      {"upside down", m.bt709, W, H, upside_down, {}, {}, Way::Untouched, sticker, {2, true}},
      {"flipped both ways", m.bt709, W, H, flipped_both_ways, {}, {}, Way::Untouched, sticker, {2, false}},
      {"turned 90 by its file", m.turned[0], W, H, as_is, {}, {}, Way::Untouched, sticker, {1, false}},
      {"turned 180 by its file", m.turned[1], W, H, as_is, {}, {}, Way::Untouched, sticker, {2, false}},
      {"turned 270 by its file", m.turned[2], W, H, as_is, {}, {}, Way::Untouched, sticker, {3, false}},
      {"turned 90 by its file, mirrored", m.turned[0], W, H, mirrored, {}, {}, Way::Untouched, sticker, {1, true}},
      {"turned 270 by its file, upside down", m.turned[2], W, H, upside_down, {}, {}, Way::Untouched, sticker,
       {1, true}},
      {"turned 90 by its file, under a title", m.turned[0], W, H, as_is, {}, {title}, Way::Overlaid, TrackKind::Text,
       {1, false}},
      {"turned 90 by its file and by a degree", m.turned[0], W, H,
       [](models::Clip& c) { c.transform.rotation = models::ScalarParam::constant(1.0f); }, {}, {}, Way::General},
      {"cropped", m.bt709, W, H, [](models::Clip& c) { c.crop = {0.0f, 0.0f, 0.5f, 1.0f}; }, {}, {}, Way::General},
      {"turned 90 by its file, cropped", m.turned[0], W, H,
       [](models::Clip& c) { c.crop = {0.0f, 0.0f, 0.5f, 1.0f}; }, {}, {}, Way::General},
      {"full range samples", m.full_range, W, H, as_is, {}, {}, Way::General},
      {"BT.601 samples", m.bt601, W, H, as_is, {}, {}, Way::General},
      {"BT.601 samples under a title", m.bt601, W, H, as_is, {}, {title}, Way::General, TrackKind::Text},
      {"a larger picture, exported at half its size", m.larger, 2 * W, 2 * H, as_is, {}, {}, Way::General},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProjectBuilder b = project_with(kLarge, c.path, c.w, c.h, c.edit, c.below, c.above, c.above_kind);
    const ProjectBuilder bare = project_with(kLarge, c.path, c.w, c.h, c.edit);
    RecordingEncoder enc;
    auto n = export_frames(shared_renderer(), b.project, enc, W, H, {30, 1}, {});
    ASSERT_TRUE(n) << n.error().message();
    ASSERT_EQ(enc.pictures.size(), std::size_t{kFrames});
    for (std::int64_t i = 0; i < kFrames; ++i) {
      SCOPED_TRACE(i);
      const Picture& got = enc.pictures[i];
      EXPECT_EQ(got.way, c.way);
      if (c.above.size() > 64) {
        EXPECT_EQ(got.rects.size(), 1u);  // read as the one rectangle around them
      }
      if (got.way == Way::General) {
        EXPECT_TRUE(got.bytes == general_picture(b, i, kLarge));
        continue;
      }
      const std::vector<std::uint8_t> source = source_nv12(c.path, i, c.turn);
      const std::vector<std::uint8_t> general = general_picture(b, i, kLarge);
      const std::vector<std::uint8_t> converted = encoder::rgba_to_nv12(general, W, H, W * 4, true);
      const std::vector<std::uint8_t> without = general_picture(bare, i, kLarge);
      ASSERT_EQ(got.bytes.size(), source.size());
      // Inside the rectangles the general path's bytes, converted; outside them the source's
      // own samples, where the layers above change no pixel of the general path's picture.
      std::vector<bool> inside(std::size_t{W} * H, false);
      for (const encoder::PictureRect& r : got.rects)
        for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
          for (std::uint32_t x = r.x; x < r.x + r.width; ++x) inside[y * W + x] = true;
      for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
          const std::size_t k = y * W + x, uv = (H + y / 2) * W + (x & ~1u);
          const auto& want = inside[k] ? converted : source;
          ASSERT_EQ(got.bytes[k], want[k]) << x << "," << y;
          ASSERT_EQ(got.bytes[uv], want[uv]) << x << "," << y;
          ASSERT_EQ(got.bytes[uv + 1], want[uv + 1]) << x << "," << y;
          if (!inside[k]) {
            ASSERT_TRUE(std::equal(general.begin() + 4 * k, general.begin() + 4 * k + 4, without.begin() + 4 * k));
          }
        }
    }
  }
}

// Where the shortcut's bytes differ from the general path's, converted as the encoder would.
// The round trip through RGBA gives back each luma sample within its rounding (one step),
// except where the colour lies outside what RGB holds and is clipped. Its chroma is drawn
// upsampled and averaged back down, which gives back a sample whose neighbours all equal it
// within the same rounding and blurs the others across edges. So it is for a picture upright,
// and for one turned by its file or mirrored by its clip, whose samples the shortcut turns.
TEST(UntouchedExport, DiffersFromTheGeneralPathByTheRoundTripsRoundingClippingAndBlur) {
  TempDir dir;
  const Media m = make_media(dir, kSmall);
  const struct {
    const char* name;
    std::string path;
    Edit edit;
    std::size_t flat;  // chroma samples amid equal ones: the turned files' coding leaves fewer
  } cases[] = {
      {"upright", m.bt709, [](models::Clip&) {}, 100},
      {"mirrored", m.bt709, [](models::Clip& c) { c.flip_h = true; }, 100},
      {"turned 90 by its file", m.turned[0], [](models::Clip&) {}, 40},
      {"turned 180 by its file, mirrored", m.turned[1], [](models::Clip& c) { c.flip_h = true; }, 40},
      {"turned 270 by its file, upside down", m.turned[2], [](models::Clip& c) { c.flip_v = true; }, 40},
  };
  for (const auto& use : cases) {
    SCOPED_TRACE(use.name);
    ASSERT_FALSE(use.path.empty());
    const ProjectBuilder b = project_with(kSmall, use.path, kW, kH, use.edit);
    RecordingEncoder enc;
    ASSERT_TRUE(export_frames(shared_renderer(), b.project, enc, kW, kH, {30, 1}, {}));
    ASSERT_EQ(enc.pictures.size(), std::size_t{kFrames});
    std::size_t unclipped = 0, clipped_apart = 0, flat = 0, blurred_apart = 0;
    for (std::int64_t i = 0; i < kFrames; ++i) {
      ASSERT_EQ(enc.pictures[i].way, Way::Untouched);
      const std::vector<std::uint8_t> rgba = general_picture(b, i, kSmall);
      ASSERT_EQ(rgba.size(), std::size_t{kW} * kH * 4);
      const std::vector<std::uint8_t> round_trip = encoder::rgba_to_nv12(rgba, kW, kH, kW * 4, true);
      const std::vector<std::uint8_t>& own = enc.pictures[i].bytes;
      ASSERT_EQ(own.size(), round_trip.size());
      const auto clipped = [&](int x, int y) {
        const std::uint8_t* p = rgba.data() + (std::size_t(y) * kW + x) * 4;
        return std::any_of(p, p + 3, [](std::uint8_t v) { return v == 0 || v == 255; });
      };
      for (int y = 0; y < int{kH}; ++y)
        for (int x = 0; x < int{kW}; ++x) {
          const int d = std::abs(own[y * kW + x] - round_trip[y * kW + x]);
          if (clipped(x, y)) {
            clipped_apart += d > 1;
            continue;
          }
          ++unclipped;
          EXPECT_LE(d, 1) << x << "," << y;
        }
      const std::uint8_t* chroma = own.data() + std::size_t{kW} * kH;
      const std::uint8_t* general_chroma = round_trip.data() + std::size_t{kW} * kH;
      const auto at = [&](int x, int y, int c) { return chroma[y * int{kW} + 2 * x + c]; };
      for (int y = 1; y + 1 < int{kH} / 2; ++y)
        for (int x = 1; x + 1 < int{kW} / 2; ++x)
          for (int c = 0; c < 2; ++c) {
            const int d = std::abs(at(x, y, c) - general_chroma[y * int{kW} + 2 * x + c]);
            bool same = !clipped(2 * x, 2 * y) && !clipped(2 * x + 1, 2 * y) && !clipped(2 * x, 2 * y + 1) &&
                        !clipped(2 * x + 1, 2 * y + 1);
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) same = same && at(x + dx, y + dy, c) == at(x, y, c);
            if (!same) {
              blurred_apart += d > 1;
              continue;
            }
            ++flat;
            EXPECT_LE(d, 1) << x << "," << y;
          }
    }
    // Enough of each kind to make the rules mean something; and the others do differ.
    EXPECT_GT(unclipped, 1000u);
    EXPECT_GT(flat, use.flat);
    EXPECT_GT(clipped_apart + blurred_apart, 0u);
  }
}

// A job whose every picture reaches the encoder untouched never starts the GPU; the first
// picture that needs the compositor does.
TEST(UntouchedExport, TheGpuStartsOnlyForAPictureThatNeedsTheCompositor) {
  TempDir dir;
  const Media m = make_media(dir, kSmall);
  ASSERT_FALSE(m.bt709.empty());
  auto made = new_renderer();
  ASSERT_TRUE(made);
  const ProjectBuilder plain = project_with(kSmall, m.bt709, kW, kH, [](models::Clip&) {});
  RecordingEncoder enc;
  ASSERT_TRUE(export_frames(*made, plain.project, enc, kW, kH, {30, 1}, {}));
  EXPECT_EQ(state_of(*made).gpu, nullptr);
  EXPECT_FALSE(state_of(*made).compositor.has_value());

  const ProjectBuilder faded = project_with(kSmall, m.bt709, kW, kH, [](models::Clip& c) {
    c.transform.opacity = models::ScalarParam::constant(0.5f);
  });
  ASSERT_TRUE(export_frames(*made, faded.project, enc, kW, kH, {30, 1}, {}));
  EXPECT_NE(state_of(*made).gpu, nullptr);
  EXPECT_TRUE(state_of(*made).compositor.has_value());
}

// The picture under a smaller copy of itself: each use keeps a decoder of its own, as in the
// general path, instead of one decoder seeking between the two times.
TEST(UntouchedExport, EachUseOfAMediaKeepsItsOwnDecoder) {
  TempDir dir;
  const Media m = make_media(dir, kSmall);
  ASSERT_FALSE(m.bt709.empty());
  auto made = new_renderer();
  ASSERT_TRUE(made);
  ProjectBuilder b({30, 1}, models::CanvasAspect::Auto);
  const models::MediaId media = b.media(m.bt709, kW, kH);
  b.put(b.track(TrackKind::Video), b.media_clip(media, 0, kFrames), 0, kFrames);
  models::Clip small = b.media_clip(media, 1, kFrames - 1);
  small.transform.scale = models::ScalarParam::constant(0.5f);
  b.put(b.track(TrackKind::Video), std::move(small), 0, kFrames - 1);
  RecordingEncoder enc;
  events::ScopedCapture capture;
  ASSERT_TRUE(export_frames(*made, b.project, enc, kW, kH, {30, 1}, {}));
  EXPECT_EQ(enc.pictures.front().way, Way::Overlaid);
  // Two decoders, each seeking once to its first frame and decoding forward from there.
  std::size_t opened = 0, seeks = 0;
  for (const auto& r : capture.records()) {
    opened += r.message == "opened video decoder";
    seeks += r.message == "video seek";
  }
  EXPECT_EQ(opened, 2u);
  EXPECT_LE(seeks, 2u);
}

// The file's own encoder, made to copy every picture it is given: the reference for it writing
// the layers into a decoded picture itself.
struct CopyingEncoder final : encoder::VideoEncoder {
  std::unique_ptr<encoder::VideoEncoder> inner;
  explicit CopyingEncoder(std::unique_ptr<encoder::VideoEncoder> e) : inner(std::move(e)) {}
  encoder::EncodeResult write_video(const core::Frame& frame) override { return inner->write_video(frame); }
  encoder::EncodeResult write_video_rows(const core::RgbaRows& rows, RationalTime t) override {
    return inner->write_video_rows(rows, t);
  }
  encoder::EncodeResult write_video_nv12(const encoder::Nv12Rows& rows, RationalTime t) override {
    return inner->write_video_nv12(rows, t);
  }
  encoder::EncodeResult write_video_overlaid(const encoder::Nv12Rows& base, const core::RgbaRows& rows,
                                             std::span<const encoder::PictureRect> rects, RationalTime t) override {
    return inner->write_video_overlaid(base, rows, rects, t);
  }
  encoder::EncodeResult write_audio(std::span<const float> samples, RationalTime t) override {
    return inner->write_audio(samples, t);
  }
  encoder::EncodeResult finish() override { return inner->finish(); }
};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Layers written into the decoded pictures themselves give the file that copying them gives,
// export after export with the same decoders; and a picture written into is decoded anew
// when a frame asks for it again, so that the layer is not drawn twice over it.
TEST(UntouchedExport, LayersWrittenIntoThePictureGiveTheFileOfACopy) {
  TempDir dir;
  constexpr Canvas c = kLarge;
  const Media m = make_media(dir, c);
  ASSERT_FALSE(m.bt709.empty());
  models::Clip moving = ProjectBuilder::solid({255, 0, 0, 100});
  moving.transform.scale = models::ScalarParam::constant(0.3f);
  moving.transform.position = models::Vec2Param::keyframed({{0, {-0.3f, 0.0f}, {}}, {kFrames, {0.3f, 0.1f}, {}}});
  const ProjectBuilder b = project_with(c, m.bt709, c.w, c.h, [](models::Clip&) {}, {}, {moving});
  encoder::EncoderSettings settings;
  settings.width = c.w;
  settings.height = c.h;
  settings.frame_rate = {30, 1};
  settings.color.matrix = core::ColorMatrix::Bt709;
  auto renderer = new_renderer();
  ASSERT_TRUE(renderer);
  std::vector<std::string> files;
  for (const bool copied : {false, true, false}) {
    files.push_back(dir.file("out" + std::to_string(files.size()) + ".mp4"));
    auto made = encoder::create_encoder(files.back(), settings);
    ASSERT_TRUE(made);
    CopyingEncoder copying(std::move(*made));
    encoder::VideoEncoder& enc = copied ? copying : *copying.inner;
    auto n = export_frames(*renderer, b.project, enc, c.w, c.h, {30, 1}, {});
    ASSERT_TRUE(n) << n.error().message();
  }
  const std::string first = file_bytes(files[0]);
  EXPECT_GT(first.size(), 1000u);
  EXPECT_TRUE(first == file_bytes(files[1]));
  EXPECT_TRUE(first == file_bytes(files[2]));
  const RationalTime last{kFrames - 1, {30, 1}};
  auto again = render_frame(*renderer, b.project, last);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->pixels == general_picture(b, kFrames - 1, c));
}

}  // namespace
}  // namespace pelorin::render
