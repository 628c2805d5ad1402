/*
 * Renders projects with image, text and video layers and checks both pixels and the renderer's
 * internal state. It covers which sizes of each still are decoded and kept, and how kept stills
 * are dropped past their byte bound. It also covers how crops and flips pick what is shown, how
 * speed, reverse, colour tags, rotation and odd sizes change the video picture, and how failures
 * come back as RenderError kinds. Fixture media is made with ffmpeg in temporary directories.
 * Tests that read stills, decoders or the CPU-frame switch through state_of use a renderer of
 * their own, so earlier renders leave nothing behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "pelorin/decoder/media_probe.hpp"
#include "pelorin/render/renderer.hpp"
#include "frame_pass.hpp"
#include "project_fixture.hpp"
#include "renderer_fixture.hpp"
#include "renderer_state.hpp"

namespace pelorin::render {
namespace {

using models::CanvasAspect;
using models::Color;
using models::RationalTime;
using models::TrackKind;
using testing::kBg;
using testing::kBt601Tags;
using testing::make_media;
using testing::near;
using testing::pixel;
using testing::ProjectBuilder;
using testing::render_at;
using testing::Rgba8;
using testing::run;
using testing::shared_renderer;
using testing::small_canvas;
using testing::TempDir;

// The first five ticks draw a white "I" at the canvas centre. Background at the top edge and the
// left side shows the glyph is centred and does not fill the canvas. The next five ticks use a
// transparent fill, so the centre stays background.
TEST(TextLayer, DrawsInkCentredAndSkipsBlankText) {
  ProjectBuilder b = small_canvas(64, 64);
  const auto t = b.track(TrackKind::Text);
  models::TextStyle style;
  style.size = 800.0f;  // about 47 canvas pixels on a 64 high canvas
  style.fill = {255, 255, 255, 255};
  b.put(t, ProjectBuilder::text("I", style), 0, 5);
  style.fill = {255, 255, 255, 0};  // an invisible fill still has an ink box
  b.put(t, ProjectBuilder::text("I", style), 5, 5);

  auto image = render_at(b, 0);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_TRUE(near(pixel(*image, 32, 32), {255, 255, 255, 255}, 2));
  EXPECT_TRUE(near(pixel(*image, 32, 1), kBg));
  EXPECT_TRUE(near(pixel(*image, 2, 32), kBg));

  image = render_at(b, 5);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_TRUE(near(pixel(*image, 32, 32), kBg));
}

// An 8 x 8 red PNG fitted to a 32 x 32 canvas covers all of it. After the file is deleted the next
// frame must still show red, so the decode is kept by the renderer and not read again.
TEST(ImageLayer, StillIsDecodedOnceAndKept) {
  TempDir dir;
  const std::string png = make_media(dir, "red.png", "-f lavfi -i color=c=red:s=8x8 -frames:v 1");
  ASSERT_FALSE(png.empty());
  ProjectBuilder b = small_canvas(32, 32);
  const auto still = b.media(png, 8, 8, false, true, {1000, 1});
  const auto t = b.track(TrackKind::Video);
  b.put(t, b.media_clip(still, 0, 1000), 0, 10);

  auto image = render_at(b, 0);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_TRUE(near(pixel(*image, 16, 16), {255, 0, 0, 255}, 2));  // fitted to the whole canvas
  EXPECT_TRUE(near(pixel(*image, 1, 30), {255, 0, 0, 255}, 2));

  std::filesystem::remove(png);  // the decoded still stays with the renderer
  image = render_at(b, 1);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_TRUE(near(pixel(*image, 16, 16), {255, 0, 0, 255}, 2));
}

using Sides = std::pair<std::uint32_t, std::uint32_t>;

// The sizes of the stills of `media` the renderer keeps, smallest first.
std::vector<Sides> kept_still_sizes(Renderer& renderer, models::MediaId media) {
  // Sorting the pairs orders them by width, then height, giving a fixed order to compare.
  std::vector<Sides> sizes;
  for (const auto& [key, kept] : state_of(renderer).stills)
    if (key.media == media) sizes.emplace_back(kept.image->width, kept.image->height);
  std::ranges::sort(sizes);
  return sizes;
}

// True if any kept still, at any size, belongs to the media.
bool keeps_still(const Renderer::State& state, models::MediaId media) {
  return std::ranges::any_of(state.stills, [&](const auto& entry) { return entry.first.media == media; });
}

// A still as large as `bytes` says, drawn before the frame that follows.
void keep_drawn_still(Renderer::State& state, std::uint64_t id, std::uint64_t bytes) {
  // The image is empty; the tests read only its byte count and use stamp. ++state.uses makes it
  // the most recently used entry at the moment it is added.
  KeptStill kept;
  kept.image = std::make_shared<const core::RgbaImage>();
  kept.bytes = bytes;
  kept.used = ++state.uses;
  state.stills.emplace(StillKey{models::MediaId{id}, decoder::StillSize{1, 1}}, std::move(kept));
  // still_bytes is raised by the same amount, so the total still matches the entries.
  state.still_bytes += bytes;
}

TEST(ImageLayer, StillIsDecodedAtTheLargestSizeItsClipDraws) {
  TempDir dir;
  // 64 x 64 on a 32 x 32 canvas: fitted, it is drawn at half its size times the clip's scale.
  const std::string png = make_media(dir, "still.png", "-f lavfi -i testsrc2=s=64x64 -frames:v 1");
  ASSERT_FALSE(png.empty());
  // Builds a scale keyframed at ticks 0, 4, 8 and so on, one keyframe per value, each with its own
  // easing.
  const auto keyframed = [](std::vector<std::pair<float, models::Easing>> values) {
    std::vector<models::Keyframe<float>> kf;
    for (std::size_t i = 0; i < values.size(); ++i)
      kf.push_back({static_cast<std::int64_t>(4 * i), values[i].first, values[i].second});
    return models::ScalarParam::keyframed(std::move(kf));
  };
  const auto linear = models::Easing::linear();
  struct Case {
    const char* name;
    models::ScalarParam scale;
    Sides decoded;
  };
  // The kept size is the smallest of 64, 32, 16 and 8 that covers the largest size drawn over the
  // clip. Zooming to 1.0 needs 32, the overshoot peaks near 0.75 (24 pixels) and gets 32, and ease
  // in-out stays at or below 0.5 (16). Scale 3 asks 96, beyond the source, and gets the whole 64,
  // as NaN or infinity do.
  const Case cases[] = {
      // 8 pixels wanted: blocks of 9 give 8 x 8.
      {"a quarter", models::ScalarParam::constant(0.25f), {8, 8}},
      {"turned round by a negative scale", models::ScalarParam::constant(-0.25f), {8, 8}},
      // Drawn at 8 pixels now, at 32 later in the clip: decoded for 32 at once.
      {"zooming in", keyframed({{0.25f, linear}, {1.0f, linear}}), {32, 32}},
      {"zooming out", keyframed({{1.0f, linear}, {0.25f, linear}, {0.3f, linear}}), {32, 32}},
      // From a quarter to a half, overshooting to three quarters on the way: 24 pixels wanted.
      {"an easing that overshoots", keyframed({{0.25f, models::Easing::bezier(0.3f, 0.0f, 0.7f, 2.0f)}, {0.5f, linear}}),
       {32, 32}},
      {"an easing that stays inside", keyframed({{0.25f, models::Easing::ease_in_out()}, {0.5f, linear}}), {16, 16}},
      {"at its own size and beyond", models::ScalarParam::constant(3.0f), {64, 64}},
      {"a scale that is not a number", models::ScalarParam::constant(std::nanf("")), {64, 64}},
      {"an infinite keyframe", keyframed({{0.25f, linear}, {INFINITY, linear}}), {64, 64}},
  };
  // Each case gets a new renderer, so a still kept by an earlier case cannot answer this case's
  // ask.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = new_renderer();
    ASSERT_TRUE(made) << made.error().message();
    ProjectBuilder b = small_canvas(32, 32);
    const auto still = b.media(png, 64, 64, false, true, {1000, 1});
    auto clip = b.media_clip(still, 0, 1000);
    clip.transform.scale = c.scale;
    b.put(b.track(TrackKind::Video), std::move(clip), 0, 10);
    auto image = render_frame(*made, b.project, RationalTime{0, b.rate()});
    ASSERT_TRUE(image) << image.error().message();
    // Exactly one size is kept for the media, so no smaller picture was decoded first and then
    // replaced.
    EXPECT_EQ(kept_still_sizes(*made, still), std::vector<Sides>{c.decoded});
  }
}

TEST(ImageLayer, StillIsDecodedAtEachSizeItsClipsAskAndDrawnAsAfreshWhateverCameBefore) {
  TempDir dir;
  const std::string png = make_media(dir, "still.png", "-f lavfi -i testsrc2=s=64x64 -frames:v 1");
  ASSERT_FALSE(png.empty());
  auto made = new_renderer();
  ASSERT_TRUE(made) << made.error().message();
  ProjectBuilder b = small_canvas(32, 32);
  const auto still = b.media(png, 64, 64, false, true, {1000, 1});
  const auto t = b.track(TrackKind::Video);
  // A quarter of the fitted size at ticks 0 to 9, twice it at 10 to 19, and a quarter again at 20
  // to 29.
  for (const auto& [start, scale] : {std::pair{0, 0.25f}, std::pair{10, 2.0f}, std::pair{20, 0.25f}}) {
    auto clip = b.media_clip(still, 0, 1000);
    clip.transform.scale = models::ScalarParam::constant(scale);
    b.put(t, std::move(clip), start, 10);
  }
  const auto draw = [&](Renderer& renderer, std::int64_t tick) {
    auto image = render_frame(renderer, b.project, RationalTime{tick, b.rate()});
    EXPECT_TRUE(image) << image.error().message();
    return image ? std::move(*image) : core::RgbaImage{};
  };
  draw(*made, 0);
  EXPECT_EQ(kept_still_sizes(*made, still), (std::vector<Sides>{{8, 8}}));
  // Taken while the 8 x 8 entry is the only one, so begin() is that entry.
  const auto* small = state_of(*made).stills.begin()->second.image.get();
  draw(*made, 10);
  EXPECT_EQ(kept_still_sizes(*made, still), (std::vector<Sides>{{8, 8}, {64, 64}}));
  // The byte total counts both kept sizes of the same media.
  EXPECT_EQ(state_of(*made).still_bytes, compositor::kept_bitmap_bytes(8, 8) + compositor::kept_bitmap_bytes(64, 64));
  // Drawn small again, it is drawn from its own small picture, kept since, not from the whole
  // one decoded in between: as a renderer that never drew it larger draws it.
  const core::RgbaImage after_large = draw(*made, 20);
  EXPECT_EQ(state_of(*made).stills.at(StillKey{still, {8, 8}}).image.get(), small);
  auto fresh = new_renderer();
  ASSERT_TRUE(fresh) << fresh.error().message();
  // The frame drawn after the large decode must match, byte for byte, what a renderer that never
  // drew it larger gives at tick 20.
  EXPECT_EQ(after_large.pixels, draw(*fresh, 20).pixels);
}

// A 64 x 64 still on a 32 x 32 canvas: asks past its largest reduced picture (a PNG's blocks
// of 2 give 32 x 32, a JPEG's seven eighths 56 x 56) all get its whole picture, one decode
// kept once, whether its clips are drawn at once or one after another; each frame is the one
// a renderer that drew nothing before draws.
TEST(ImageLayer, AsksThatGetTheWholePictureShareOneDecode) {
  TempDir dir;
  struct Case {
    const char* file;
    float below_own_size;  // a scale whose ask is under 64 yet gets the whole picture
    Sides reduced;         // what the fitted clip gets
  };
  const Case cases[] = {{"still.png", 1.5f, {32, 32}}, {"still.jpg", 1.9f, {32, 32}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = make_media(dir, c.file, "-f lavfi -i testsrc2=s=64x64 -frames:v 1");
    ASSERT_FALSE(path.empty());
    // Scale 1.0 asks 32, the reduced size. Every other scale asks more than the largest reduced
    // picture and must get the whole 64.
    const float scales[] = {1.0f, 3.0f, c.below_own_size, 2.0f, 2.5f, 8.0f};
    // at_once puts all six clips on separate tracks at tick 0. in_turn puts them one after another
    // on one track, clip i at tick 10 * i.
    ProjectBuilder at_once = small_canvas(32, 32), in_turn = small_canvas(32, 32);
    const auto shown = at_once.media(path, 64, 64, false, true, {1000, 1});
    const auto turned = in_turn.media(path, 64, 64, false, true, {1000, 1});
    const auto track = in_turn.track(TrackKind::Video);
    for (std::size_t i = 0; i < std::size(scales); ++i) {
      auto clip = at_once.media_clip(shown, 0, 1000);
      clip.transform.scale = models::ScalarParam::constant(scales[i]);
      at_once.put(at_once.track(TrackKind::Video), std::move(clip), 0, 10);
      clip = in_turn.media_clip(turned, 0, 1000);
      clip.transform.scale = models::ScalarParam::constant(scales[i]);
      in_turn.put(track, std::move(clip), 10 * static_cast<std::int64_t>(i), 10);
    }
    const auto frame = [](Renderer& renderer, const ProjectBuilder& b, std::int64_t tick) {
      auto image = render_frame(renderer, b.project, RationalTime{tick, b.rate()});
      EXPECT_TRUE(image) << image.error().message();
      return image ? std::move(image->pixels) : std::vector<std::uint8_t>{};
    };
    auto fresh = new_renderer();
    ASSERT_TRUE(fresh) << fresh.error().message();
    std::vector<std::vector<std::uint8_t>> alone;
    // Each reference frame comes from a renderer that has drawn nothing else.
    for (std::size_t i = 0; i < std::size(scales); ++i) {
      auto own = new_renderer();
      ASSERT_TRUE(own) << own.error().message();
      alone.push_back(frame(*own, in_turn, 10 * static_cast<std::int64_t>(i)));
    }
    // One frame draws all six clips and must leave exactly the reduced and the whole picture kept.
    EXPECT_FALSE(frame(*fresh, at_once, 0).empty());
    const std::vector<Sides> kept{c.reduced, {64, 64}};
    EXPECT_EQ(kept_still_sizes(*fresh, shown), kept);
    EXPECT_EQ(state_of(*fresh).still_bytes,
              compositor::kept_bitmap_bytes(c.reduced.first, c.reduced.second) + compositor::kept_bitmap_bytes(64, 64));
    // One after another, backwards and forwards: once the reduced and the whole picture are
    // decoded, the file is not read again.
    auto made = new_renderer();
    ASSERT_TRUE(made) << made.error().message();
    // Ticks 0 and 10 draw scales 1.0 and 3.0, which decode the reduced and the whole picture in
    // turn.
    EXPECT_TRUE(frame(*made, in_turn, 0) == alone[0]);
    EXPECT_TRUE(frame(*made, in_turn, 10) == alone[1]);
    const std::string aside = path + ".aside";
    // With the file moved away any further read would fail, so matching frames must come from the
    // two kept decodes.
    std::filesystem::rename(path, aside);
    for (std::size_t i : {5u, 2u, 3u, 0u, 4u, 1u})
      EXPECT_TRUE(frame(*made, in_turn, 10 * static_cast<std::int64_t>(i)) == alone[i]) << "clip " << i;
    EXPECT_EQ(kept_still_sizes(*made, turned), kept);
    // Moved back so the directory is as it was for the next case.
    std::filesystem::rename(aside, path);
  }
}

// Three fake stills of a third of kStillBytes each nearly fill the bound. Adding the red 8 x 8
// decode passes it, so the entry with the oldest use stamp, media 1001, is the one dropped.
TEST(ImageLayer, KeptStillsPastTheirBoundGoLeastRecentlyDrawnFirst) {
  TempDir dir;
  const std::string png = make_media(dir, "red.png", "-f lavfi -i color=c=red:s=8x8 -frames:v 1");
  ASSERT_FALSE(png.empty());
  auto made = new_renderer();
  ASSERT_TRUE(made) << made.error().message();
  Renderer::State& state = state_of(*made);
  // Stills drawn before, as large as their bytes say.
  constexpr std::uint64_t kThird = kStillBytes / 3;
  for (std::uint64_t id : {1001, 1002, 1003}) keep_drawn_still(state, id, kThird);
  ProjectBuilder b = small_canvas(32, 32);
  const auto still = b.media(png, 8, 8, false, true, {1000, 1});
  b.put(b.track(TrackKind::Video), b.media_clip(still, 0, 1000), 0, 10);
  auto image = render_frame(*made, b.project, RationalTime{0, b.rate()});
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_TRUE(near(pixel(*image, 16, 16), {255, 0, 0, 255}, 2));
  // The oldest went to make room; the one drawn stays, and what is held is counted.
  EXPECT_FALSE(keeps_still(state, models::MediaId{1001}));
  EXPECT_TRUE(keeps_still(state, models::MediaId{1002}));
  EXPECT_TRUE(keeps_still(state, models::MediaId{1003}));
  EXPECT_TRUE(keeps_still(state, still));
  EXPECT_EQ(state.still_bytes, 2 * kThird + compositor::kept_bitmap_bytes(8, 8));
  EXPECT_LE(state.still_bytes, kStillBytes);
}

// The red still is drawn at half scale from tick 0. The blue one fills the canvas from tick 10, on
// the track below.
TEST(ImageLayer, KeptStillTheFrameDrawsLaterStaysWhenAnotherIsDecodedFirst) {
  TempDir dir;
  const std::string red = make_media(dir, "red.png", "-f lavfi -i color=c=red:s=8x8 -frames:v 1");
  const std::string blue = make_media(dir, "blue.png", "-f lavfi -i color=c=blue:s=8x8 -frames:v 1");
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(blue.empty());
  ProjectBuilder b = small_canvas(32, 32);
  const auto first = b.media(blue, 8, 8, false, true, {1000, 1});
  const auto kept = b.media(red, 8, 8, false, true, {1000, 1});
  // The blue still is prepared before the red one above it, from its first frame on.
  const auto below = b.track(TrackKind::Video);
  const auto above = b.track(TrackKind::Video);
  b.put(below, b.media_clip(first, 0, 1000), 10, 10);
  auto half = b.media_clip(kept, 0, 1000);
  half.transform.scale = models::ScalarParam::constant(0.5f);
  b.put(above, std::move(half), 0, 20);
  auto made = new_renderer();
  ASSERT_TRUE(made) << made.error().message();
  Renderer::State& state = state_of(*made);
  ASSERT_TRUE(render_frame(*made, b.project, RationalTime{0, b.rate()}));
  // After the first frame only the red still is kept, at a single size.
  ASSERT_EQ(kept_still_sizes(*made, kept).size(), 1u);
  const auto red_key = std::ranges::find_if(state.stills, [&](const auto& e) { return e.first.media == kept; })->first;
  const core::RgbaImage* red_image = state.stills.at(red_key).image.get();
  // Drawn since the red one: the kept stills now fill their bound.
  keep_drawn_still(state, 1001, kStillBytes - state.still_bytes);
  // At tick 10 the blue still is decoded while the bound is full. The entry dropped must be the
  // fake one, not the older red still that this frame also draws.
  auto image = render_frame(*made, b.project, RationalTime{10, b.rate()});
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_TRUE(near(pixel(*image, 16, 16), {255, 0, 0, 255}, 2));
  // The centre shows the half-size red square on top; the corner lies outside it and shows the
  // blue below.
  EXPECT_TRUE(near(pixel(*image, 2, 2), {0, 0, 255, 255}, 2));
  // Room is made from the still not drawn: the red one is neither let go nor decoded again.
  EXPECT_EQ(state.stills.at(red_key).image.get(), red_image);
  EXPECT_FALSE(keeps_still(state, models::MediaId{1001}));
  // Only the two 8 x 8 stills remain.
  EXPECT_EQ(state.still_bytes, 2 * compositor::kept_bitmap_bytes(8, 8));
}

// The samples sit 3 pixels in from the canvas's top-left, top-right and bottom-left corners. With
// no crop or flip they fall on the source's red, blue and green areas.
TEST(ImageLayer, CropAndFlipsChooseWhatIsShown) {
  TempDir dir;
  // 16 x 16: red left half, blue right half, green bottom quarter.
  const std::string png = make_media(dir, "halves.png",
                                     "-f lavfi -i 'color=c=red:s=8x12[a];color=c=blue:s=8x12[b];color=c=lime:s=16x4[c];"
                                     "[a][b]hstack[t];[t][c]vstack' -frames:v 1");
  ASSERT_FALSE(png.empty());
  constexpr Rgba8 kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255};
  struct Case {
    const char* name;
    models::CropRect crop;
    bool flip_h, flip_v;
    Rgba8 top_left, top_right, bottom_left;
  };
  // A crop's x, y, w and h are fractions of the picture. A cropped part stays where it lies in the
  // full frame, so uncovered samples show the background, and a flip mirrors the kept part within
  // its own place.
  const Case cases[] = {
      {"as it is", {0, 0, 1, 1}, false, false, kRed, kBlue, kGreen},
      {"flipped left to right", {0, 0, 1, 1}, true, false, kBlue, kRed, kGreen},
      {"flipped upside down", {0, 0, 1, 1}, false, true, kGreen, kGreen, kRed},
      {"top right quarter kept in its place", {0.5f, 0, 0.5f, 0.5f}, false, false, kBg, kBlue, kBg},
      {"top right quarter mirrored in its place", {0.5f, 0, 0.5f, 0.5f}, true, false, kBg, kBlue, kBg},
      {"bottom half mirrored upside down in its place", {0, 0.5f, 1, 0.5f}, false, true, kBg, kBg, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectBuilder b = small_canvas(32, 32);
    const auto still = b.media(png, 16, 16, false, true, {1000, 1});
    auto clip = b.media_clip(still, 0, 1000);
    clip.crop = c.crop;
    clip.flip_h = c.flip_h;
    clip.flip_v = c.flip_v;
    b.put(b.track(TrackKind::Video), std::move(clip), 0, 10);
    auto image = render_at(b, 0);
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_TRUE(near(pixel(*image, 3, 3), c.top_left, 2));
    EXPECT_TRUE(near(pixel(*image, 28, 3), c.top_right, 2));
    EXPECT_TRUE(near(pixel(*image, 3, 30), c.bottom_left, 2));
  }
}

TEST(ImageLayer, CropsFromAFileThatKeepNothingDrawNothing) {
  // Project files are loaded without the model's checks: a crop of no size, a negative one or a
  // NaN one keeps nothing, with or without flips, rather than a mirrored part of the picture.
  TempDir dir;
  const std::string png = make_media(dir, "red.png", "-f lavfi -i color=c=red:s=16x16 -frames:v 1");
  ASSERT_FALSE(png.empty());
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  // Every crop has a width or height that is zero, negative, minus infinity or NaN.
  const models::CropRect crops[] = {
      {0.5f, 0, -0.3f, 1}, {0, 0.6f, 1, -0.4f}, {0.2f, 0, nan, 1}, {0, 0.7f, 1, nan},
      {0.9f, 0, -inf, 1},  {0.3f, 0, 0, 1},     {1.2f, 0, -0.5f, 1}, {0.5f, 0.5f, -0.5f, -0.5f},
  };
  for (const models::CropRect& crop : crops)
    for (const bool flip : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "crop " << crop.x << " " << crop.y << " " << crop.w << " " << crop.h
                                        << (flip ? " flipped" : ""));
      ProjectBuilder b = small_canvas(32, 32);
      const auto still = b.media(png, 16, 16, false, true, {1000, 1});
      auto clip = b.media_clip(still, 0, 1000);
      clip.crop = crop;
      clip.flip_h = clip.flip_v = flip;
      b.put(b.track(TrackKind::Video), std::move(clip), 0, 10);
      auto image = render_at(b, 0);
      ASSERT_TRUE(image) << image.error().message();
      // Every pixel of the canvas must be background; ASSERT ends the case at the first one that
      // is not.
      for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) ASSERT_TRUE(near(pixel(*image, x, y), kBg)) << x << "," << y;
    }
}

// A still whose file is missing fails the frame with a Decode error rather than drawing nothing.
TEST(ImageLayer, UnreadableStillIsADecodeError) {
  TempDir dir;
  ProjectBuilder b = small_canvas(16, 16);
  const auto still = b.media(dir.file("missing.png"), 8, 8, false, true, {1000, 1});
  const auto t = b.track(TrackKind::Video);
  b.put(t, b.media_clip(still, 0, 1000), 0, 10);
  auto image = render_at(b, 0);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().kind(), RenderError::Kind::Decode);
}

TEST(SceneLayers, AnImageLayerThatSaysNothingOfItsSizeGetsTheWholePicture) {
  TempDir dir;
  const std::string png = make_media(dir, "still.png", "-f lavfi -i testsrc2=s=64x64 -frames:v 1");
  ASSERT_FALSE(png.empty());
  auto made = new_renderer();
  ASSERT_TRUE(made) << made.error().message();
  ProjectBuilder b = small_canvas(16, 16);
  const auto still = b.media(png, 64, 64, false, true, {1000, 1});
  Scene scene;
  scene.width = scene.height = 16;
  // A layer built by hand, not derived from a clip. It must get the whole 64 x 64 decode, not a
  // reduced one, although the canvas is only 16 x 16.
  scene.layers.push_back(
      SceneLayer{LayerKind{LayerKind::Image{still}}, {8, 8}, {0.5f, 0.5f}, {}, {LayerSize::Pixels{16, 16}}, 0, 1});
  auto image = render_scene_to_image(*made, b.project, scene);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_EQ(kept_still_sizes(*made, still), (std::vector<Sides>{{64, 64}}));
}

TEST(SceneLayers, MediaMissingFromThePool) {
  ProjectBuilder b = small_canvas(16, 16);
  Scene scene;
  scene.width = scene.height = 16;
  // 987654 was never added to the pool, so both an image layer and a video layer fail with
  // MediaNotInPool.
  scene.layers.push_back(
      SceneLayer{LayerKind{LayerKind::Image{models::MediaId{987654}}}, {8, 8}, {0.5f, 0.5f}, {}, {LayerSize::Pixels{16, 16}}, 0, 1});
  auto image = render_scene_to_image(shared_renderer(), b.project, scene);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().message(), "media MediaId(987654) is not in the project media pool");
  scene.layers[0].body = LayerKind{LayerKind::Video{models::MediaId{987654}, RationalTime{0, {30, 1}}}};
  image = render_scene_to_image(shared_renderer(), b.project, scene);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().kind(), RenderError::Kind::MediaNotInPool);
}

TEST(VideoLayer, DecodesTheSourceFrameWithOneDecoderPerUse) {
  TempDir dir;
  // Ten frames: five blue, then five yellow.
  const std::string mp4 = make_media(
      dir, "clip.mp4",
      "-f lavfi -i color=c=blue:s=32x32:r=30:d=0.1667 -f lavfi -i color=c=yellow:s=32x32:r=30:d=0.1667 "
      "-filter_complex '[0:v][1:v]concat=n=2:v=1:a=0[v]' -map '[v]' -frames:v 10 -c:v libx264 -pix_fmt yuv420p" +
      kBt601Tags);
  ASSERT_FALSE(mp4.empty());
  // The source's colours pass through a limited-range YUV round trip: near, not exact.
  ProjectBuilder b = small_canvas(32, 32);
  const auto video = b.media(mp4, 32, 32);
  const auto lower = b.track(TrackKind::Video);
  const auto upper = b.track(TrackKind::Video);
  // The lower clip plays all ten frames. The upper one plays source frames 5 to 9 at half scale,
  // shifted right by a quarter of the canvas.
  b.put(lower, b.media_clip(video, 0, 10), 0, 10);
  auto right_half = b.media_clip(video, 5, 5);
  right_half.transform.scale = models::ScalarParam::constant(0.5f);
  right_half.transform.position = models::Vec2Param::constant({0.25f, 0.0f});
  b.put(upper, std::move(right_half), 0, 5);

  Renderer& r = shared_renderer();
  // DecoderKey pairs the media with an index per use at the same time, so two clips of one file
  // open decoders 0 and 1.
  const auto both_open = [&] {
    const auto& decoders = state_of(r).decoders;
    return decoders.contains(DecoderKey{video, 0}) && decoders.contains(DecoderKey{video, 1});
  };
  auto image = render_at(b, 1);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_TRUE(near(pixel(*image, 4, 16), {0, 0, 255, 255}, 2));  // source frame 1: blue
  EXPECT_TRUE(near(pixel(*image, 24, 16), {255, 255, 0, 255}, 2));  // source frame 6: yellow
  EXPECT_TRUE(both_open());
  // Decoding took measurable time, so the decode timing was updated.
  EXPECT_GT(r.decode_ms(), 0.0);

  image = render_at(b, 7);  // the upper clip has ended; the same decoders go on
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_TRUE(near(pixel(*image, 4, 16), {255, 255, 0, 255}, 2));
  EXPECT_TRUE(both_open());
}

// Thirty frames whose grey level tells their number: luma 16 + 7n, about 8 apart in RGB, far
// more than H.264 moves a flat picture.
int frame_number(const core::RgbaImage& image) {
  // Worked example: n = 10 gives luma 86. Limited-range conversion makes grey about (86 - 16) *
  // 255 / 219 = 81.5, and 81.5 * 219 / 255 / 7 = 10.
  const Rgba8 p = pixel(image, 16, 16);
  const double grey = (p[0] + p[1] + p[2]) / 3.0;
  return static_cast<int>(std::lround(grey * 219.0 / 255.0 / 7.0));
}

TEST(VideoLayer, SpeedAndReverseChooseTheSourceFrame) {
  TempDir dir;
  const std::string mp4 = make_media(dir, "numbered.mp4",
                                     "-f lavfi -i \"color=c=black:s=32x32:r=30:d=1,geq=lum='16+7*N':cb=128:cr=128\" "
                                     "-c:v libx264 -pix_fmt yuv420p" + kBt601Tags);
  ASSERT_FALSE(mp4.empty());
  struct Case {
    const char* name;
    models::Rational speed;
    bool reversed;
    std::int64_t source_start, source_length;
    std::vector<std::pair<std::int64_t, int>> shown;  // timeline tick, source frame
  };
  // Forward, tick t shows source start + floor(t * speed); reversed, it shows start + length - 1 -
  // floor(t * speed). For example, the reversed slice at tick 9 gives 6 + 18 - 1 - 9 = 14.
  // Reversed at half speed, tick 59 gives 29 - 29 = 0.
  const Case cases[] = {
      {"as recorded", {1, 1}, false, 0, 30, {{0, 0}, {1, 1}, {17, 17}, {29, 29}}},
      {"twice as fast", {2, 1}, false, 0, 30, {{0, 0}, {1, 2}, {7, 14}, {14, 28}}},
      {"half as fast", {1, 2}, false, 0, 30, {{0, 0}, {1, 0}, {5, 2}, {30, 15}, {59, 29}}},
      {"reversed", {1, 1}, true, 0, 30, {{0, 29}, {1, 28}, {12, 17}, {29, 0}}},
      {"reversed slice", {1, 1}, true, 6, 18, {{0, 23}, {9, 14}, {17, 6}}},
      {"reversed twice as fast", {2, 1}, true, 0, 30, {{0, 29}, {4, 21}, {14, 1}}},
      {"reversed half as fast", {1, 2}, true, 0, 30, {{0, 29}, {1, 29}, {2, 28}, {59, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectBuilder b = small_canvas(32, 32);
    const auto video = b.media(mp4, 32, 32);
    auto clip = b.media_clip(video, c.source_start, c.source_length);
    clip.speed = c.speed;
    clip.reversed = c.reversed;
    // The timeline length is the source length divided by the speed: 30 source frames at 2/1 last
    // 15 ticks, and at 1/2 they last 60.
    b.put(b.track(TrackKind::Video), std::move(clip), 0, c.source_length * c.speed.den / c.speed.num);
    for (const auto& [tick, source] : c.shown) {
      auto image = render_at(b, tick);
      ASSERT_TRUE(image) << image.error().message();
      EXPECT_EQ(frame_number(*image), source) << "at tick " << tick;
    }
  }
}

TEST(VideoLayer, ColourMatrixAndRangeComeFromTheStreamTags) {
  struct Case {
    const char* name;
    std::string args;
    Rgba8 expected;
  };
  // The conversion chain re-encodes the blue with a stated matrix and range, which the encoder
  // flags then tag.
  const std::string blue = "-f lavfi -i color=c=blue:s=32x32:r=30:d=0.1";
  const std::string convert = ",format=rgb24,scale=out_color_matrix=";
  // Each case stores the same blue under different matrix and range tags, and all must decode to
  // pure blue within 2.
  const Case cases[] = {
      {"BT.601 studio range", blue + " -c:v libx264 -pix_fmt yuv420p" + kBt601Tags, {0, 0, 255, 255}},
      {"BT.709 studio range",
       blue + convert + "bt709:out_range=tv,format=yuv420p -c:v libx264 -colorspace bt709 -color_range tv",
       {0, 0, 255, 255}},
      {"BT.601 full range",
       blue + convert + "bt601:out_range=pc,format=yuv420p -c:v libx264 -colorspace smpte170m -color_range pc",
       {0, 0, 255, 255}},
      // Nothing stated below 720 lines: studio range and BT.601, the matrix encoders use there
      // without saying so.
      {"untagged BT.601 samples", blue + " -c:v libx264 -pix_fmt yuv420p", {0, 0, 255, 255}},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mp4 = make_media(dir, "c" + std::to_string(n++) + ".mp4", c.args);
    ASSERT_FALSE(mp4.empty());
    ProjectBuilder b = small_canvas(32, 32);
    const auto video = b.media(mp4, 32, 32);
    b.put(b.track(TrackKind::Video), b.media_clip(video, 0, 3), 0, 3);
    auto image = render_at(b, 0);
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_TRUE(near(pixel(*image, 16, 16), c.expected, 2));
  }
}

TEST(VideoLayer, DisplayRotationIsDrawnAsTheStreamAsksAndFillsItsCanvas) {
  TempDir dir;
  // 32 x 16: red left half, blue right half; the stored display matrix turns it a quarter
  // counter-clockwise, so it shows 16 x 32 with blue above red.
  const std::string coded = make_media(dir, "coded.mp4",
                                       "-f lavfi -i 'color=c=red:s=16x16:r=30:d=0.1[a];color=c=blue:s=16x16:r=30:d=0.1[b];"
                                       "[a][b]hstack' -c:v libx264 -pix_fmt yuv420p" + kBt601Tags);
  ASSERT_FALSE(coded.empty());
  const std::string turned = dir.file("turned.mp4");
  // rotate=90 is written into the stream's metadata while the pictures are stream-copied, so only
  // the probed size swaps, to 16 x 32.
  run("ffmpeg -v error -y -i '" + coded + "' -c copy -metadata:s:v:0 rotate=90 '" + turned + "' 2>&1");
  auto probed = decoder::probe_media(turned);
  ASSERT_TRUE(probed) << core::format_decode_error(probed.error());
  ASSERT_EQ(probed->width, 16u);
  ASSERT_EQ(probed->height, 32u);

  // With an Auto canvas the canvas takes the rotated size, 16 x 32.
  ProjectBuilder b({30, 1}, CanvasAspect::Auto);
  const auto video = b.media(turned, probed->width, probed->height);
  b.put(b.track(TrackKind::Video), b.media_clip(video, 0, 3), 0, 3);
  auto image = render_at(b, 0);
  ASSERT_TRUE(image) << image.error().message();
  ASSERT_EQ(image->width, 16u);
  ASSERT_EQ(image->height, 32u);
  // Top and bottom samples show blue above red. The side samples just above and below the middle
  // show that the turned picture fills the full width.
  EXPECT_TRUE(near(pixel(*image, 8, 2), {0, 0, 255, 255}, 2));
  EXPECT_TRUE(near(pixel(*image, 8, 29), {255, 0, 0, 255}, 2));
  EXPECT_TRUE(near(pixel(*image, 1, 16 - 3), {0, 0, 255, 255}, 2));
  EXPECT_TRUE(near(pixel(*image, 14, 16 + 3), {255, 0, 0, 255}, 2));
}

TEST(VideoLayer, OnlyTheVisiblePictureOfAnOddSizedStreamIsDrawn) {
  TempDir dir;
  // 25 x 9 decodes into a 26 x 10 picture; red up to x = 12, blue from there.
  const std::string mp4 = make_media(dir, "odd.mp4",
                                     "-f lavfi -i 'color=c=red:s=12x9:r=30:d=0.1[a];color=c=blue:s=13x9:r=30:d=0.1[b];"
                                     "[a][b]hstack' -c:v libx264 -pix_fmt yuv444p" + kBt601Tags);
  ASSERT_FALSE(mp4.empty());
  // The 50 x 18 canvas is exactly twice the visible 25 x 9, so canvas x maps to source x / 2.
  // Canvas 12 falls on red source column 6, and 49 falls on source column 24, the last visible
  // one, which must be blue.
  ProjectBuilder b = small_canvas(50, 18);
  const auto video = b.media(mp4, 25, 9);
  b.put(b.track(TrackKind::Video), b.media_clip(video, 0, 3), 0, 3);
  auto image = render_at(b, 0);
  ASSERT_TRUE(image) << image.error().message();
  // The decoder's 4:4:4 to 4:2:0 conversion adds its own rounding.
  for (std::uint32_t y : {0u, 9u, 17u}) {
    EXPECT_TRUE(near(pixel(*image, 0, y), {255, 0, 0, 255}, 4)) << y;
    EXPECT_TRUE(near(pixel(*image, 12, y), {255, 0, 0, 255}, 4)) << y;
    EXPECT_TRUE(near(pixel(*image, 38, y), {0, 0, 255, 255}, 4)) << y;
    EXPECT_TRUE(near(pixel(*image, 49, y), {0, 0, 255, 255}, 4)) << y;
  }
}

// Hands out frames the compositor cannot import, as a zero-copy decoder on another platform would.
struct ForeignSurfaceSource final : decoder::VideoSource {
  decoder::VideoInfo video_info;
  int calls = 0;
  const decoder::VideoInfo& info() const override { return video_info; }
  decoder::SeekResult seek(RationalTime) override { return {}; }
  // Every frame call returns the same foreign frame, whatever time is asked for.
  core::FrameResult next_frame() override { return frame_at({}); }
  core::FrameResult frame_near(RationalTime t) override { return frame_at(t); }
  core::FrameResult frame_at(RationalTime) override {
    ++calls;
    core::Frame f;
    // A CoreVideo pixel buffer surface with null handles, which the compositor refuses to import.
    f.storage = core::GpuSurface(core::GpuSurfaceKind::CoreVideoPixelBuffer, nullptr, nullptr);
    f.coded_width = f.coded_height = 32;
    f.visible = {0, 0, 32, 32};
    return f;
  }
};

TEST(VideoLayer, RefusedFrameFormatSwitchesToCpuFramesForGood) {
  TempDir dir;
  const std::string mp4 =
      make_media(dir, "blue.mp4", "-f lavfi -i color=c=blue:s=32x32:r=30:d=0.2 -c:v libx264 -pix_fmt yuv420p" + kBt601Tags);
  ASSERT_FALSE(mp4.empty());
  ProjectBuilder b = small_canvas(32, 32);
  const auto video = b.media(mp4, 32, 32);
  b.put(b.track(TrackKind::Video), b.media_clip(video, 0, 6), 0, 6);

  // A renderer of its own, so the CPU-frame switch made here cannot affect the shared renderer.
  auto made = new_renderer();  // a renderer of its own: the switch lasts for its life
  ASSERT_TRUE(made) << made.error().message();
  Renderer& r = *made;
  auto foreign = std::make_unique<ForeignSurfaceSource>();
  // The fake's address is kept as an integer, for comparing after ownership moves into the
  // renderer and the fake may already be destroyed.
  const auto fake = reinterpret_cast<std::uintptr_t>(foreign.get());
  // The fake is installed as decoder 0 for this media before any render, so the first frame
  // request reaches it.
  state_of(r).decoders.emplace(DecoderKey{video, 0}, OpenDecoder{std::move(foreign), {}, 0});
  ASSERT_FALSE(r.force_cpu_frames());

  auto image = render_frame(r, b.project, RationalTime{0, b.rate()});
  ASSERT_TRUE(image) << image.error().message();
  // After one refused frame the renderer switches to CPU frames for good, and the same request
  // still succeeds with the blue picture.
  EXPECT_TRUE(r.force_cpu_frames());
  ASSERT_EQ(state_of(r).decoders.size(), 1u);  // the refused decoder was closed and one reopened
  // The one remaining decoder is not the fake.
  EXPECT_NE(reinterpret_cast<std::uintptr_t>(state_of(r).decoders.begin()->second.source.get()), fake);
  EXPECT_TRUE(near(pixel(*image, 16, 16), {0, 0, 255, 255}, 2));
}

TEST(VideoLayer, PastTheStreamsEndHoldsItsLastFrame) {
  TempDir dir;
  const std::string mp4 = make_media(dir, "short.mp4",
                                     "-f lavfi -i color=c=blue:s=32x32:r=30:d=0.2 -c:v libx264 -pix_fmt yuv420p");
  ASSERT_FALSE(mp4.empty());
  ProjectBuilder b = small_canvas(32, 32);
  const auto video = b.media(mp4, 32, 32);
  Scene scene;
  scene.width = scene.height = 32;
  // Tick 3000 at 30/1 is 100 s, far past the 0.2 s stream. The last frame is checked with a
  // tolerance of 20 rather than 2.
  const RationalTime past_the_end{3000, {30, 1}};
  scene.layers.push_back(SceneLayer{LayerKind{LayerKind::Video{video, past_the_end}}, {16, 16}, {0.5f, 0.5f}, {},
                                    {LayerSize::Pixels{32, 32}}, 0, 1});
  auto image = render_scene_to_image(shared_renderer(), b.project, scene);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_TRUE(near(pixel(*image, 16, 16), {0, 0, 255, 255}, 20));
}

// A successful frame sets composite_ms first. A later frame that fails on the missing file must
// leave that timing exactly as it was.
TEST(VideoLayer, FailureKeepsThePreviousTimings) {
  TempDir dir;
  ProjectBuilder b = small_canvas(16, 16);
  const auto t0 = b.track(TrackKind::Sticker);
  b.put(t0, ProjectBuilder::solid({255, 0, 0, 255}), 0, 10);
  ASSERT_TRUE(render_at(b, 0));
  Renderer& r = shared_renderer();
  const double composite = r.composite_ms();

  const auto broken = b.media(dir.file("absent.mp4"), 16, 16);
  const auto t1 = b.track(TrackKind::Video);
  b.put(t1, b.media_clip(broken, 0, 10), 0, 10);
  const auto t2 = b.track(TrackKind::Sticker);
  b.put(t2, ProjectBuilder::solid({0, 0, 255, 255}), 0, 10);
  auto image = render_at(b, 0);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().kind(), RenderError::Kind::Decode);
  EXPECT_EQ(image.error().message().rfind("decode error: ", 0), 0u) << image.error().message();
  // Compared exactly: the failed frame must not write any new composite timing.
  EXPECT_EQ(r.composite_ms(), composite);
}

}  // namespace
}  // namespace pelorin::render
