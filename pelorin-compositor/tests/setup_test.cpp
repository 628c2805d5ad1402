/*
 * Covers compositor creation and the pure arithmetic it relies on. The creation tests build their
 * own compositors on the shared GPU. Some do so through build_compositor with a ShaderLookup that
 * swaps one shader stem and defers the rest to shader_source, and they read internals through
 * state_of, importer_of and target_size. The remaining tests call the helpers directly: error
 * messages, read-back row padding, premultiplication, placement matrices, and how a video
 * placement decides one-to-one sampling and its texture rectangles.
 */
#include <gtest/gtest.h>

#include "import.hpp"
#include "render_fixture.hpp"
#include "shader_sources.hpp"
#include "uniforms.hpp"

namespace pelorin::compositor {
namespace {

using testing::full;
using testing::shared;
using testing::shared_gpu;

// Every pipeline, layout and the sampler are made at creation; the target is not, so target_size
// is empty before any frame.
TEST(CompositorSetUp, FreshCompositorHasEveryPipelineAnImporterAndNoTarget) {
  auto made = new_compositor(*shared_gpu());
  ASSERT_TRUE(made) << made.error().message();
  for (const auto& pipeline : state_of(*made).pipelines) EXPECT_TRUE(pipeline);
  for (const auto& layout : state_of(*made).layouts) EXPECT_TRUE(layout);
  EXPECT_TRUE(state_of(*made).sampler);
  EXPECT_NE(importer_of(*made), nullptr);
  EXPECT_EQ(target_size(*made), std::nullopt);
}

TEST(CompositorSetUp, AShaderThatDoesNotCompileFailsCreationNamingIt) {
  // The vertex entry returns a scalar where it declares vec4<f32>, which WGSL rejects, so creation
  // fails at the module and the message names it with the .wgsl suffix.
  const ShaderLookup broken = [](std::string_view stem) -> std::optional<std::string_view> {
    if (stem == "rgba") return std::string_view("@vertex fn vs() -> @builtin(position) vec4<f32> { return 1; }");
    return shader_source(stem);
  };
  auto made = build_compositor(*shared_gpu(), broken);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, CompositorError::Kind::Gpu);
  EXPECT_TRUE(made.error().message().starts_with("GPU error: pelorin.rgba.wgsl: ")) << made.error().message();
}

TEST(CompositorSetUp, AShaderWithoutTheEntryPointsFailsAtItsPipeline) {
  // This module compiles but has no fragment entry, so the failure comes when the pipeline is
  // built, and the message names the pipeline without the .wgsl suffix.
  const ShaderLookup no_fs = [](std::string_view stem) -> std::optional<std::string_view> {
    if (stem == "solid")
      return std::string_view("@vertex fn vs() -> @builtin(position) vec4<f32> { return vec4<f32>(0.0); }");
    return shader_source(stem);
  };
  auto made = build_compositor(*shared_gpu(), no_fs);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message().starts_with("GPU error: pelorin.solid: ")) << made.error().message();
}

TEST(CompositorSetUp, AMissingShaderFailsCreation) {
  // An absent source is reported by the module's name followed by the words source missing.
  const ShaderLookup none = [](std::string_view stem) -> std::optional<std::string_view> {
    if (stem == "shape") return std::nullopt;
    return shader_source(stem);
  };
  auto made = build_compositor(*shared_gpu(), none);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(), "GPU error: pelorin.shape.wgsl: source missing");
}

TEST(CompositorSetUp, DeviceErrorsDuringAFrameAreAnErrorNotAPicture) {
  auto made = new_compositor(*shared_gpu());
  ASSERT_TRUE(made);
  state_of(*made).sampler.reset();  // every textured bind group is now invalid
  // A 1 x 1 bitmap stretched over a 2 x 2 canvas, so the frame needs a textured bind group and
  // with it the sampler.
  const CompositorLayer layer{full(2, 2), BitmapLayer{shared({{1, 2, 3, 255}, 1, 1}), {}}};
  ImageSink sink;
  // The frame must fail as a Gpu error, hand the sink no image and leave no target size recorded.
  auto r = composite(*made, *shared_gpu(), {2, 2, {0, 0, 0, 255}}, {&layer, 1}, sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CompositorError::Kind::Gpu);
  EXPECT_FALSE(sink.image.has_value());
  EXPECT_EQ(target_size(*made), std::nullopt);
}

TEST(CompositorError, EveryVariantReadsAsItsMessage) {
  const std::pair<CompositorError, std::string> cases[] = {
      {CompositorError::no_adapter("none here"), "no GPU adapter available: none here"},
      {CompositorError::request_device("refused"), "failed to request GPU device: refused"},
      {CompositorError::invalid_canvas(0, 720), "invalid canvas dimensions: 0x720"},
      {CompositorError::unsupported_frame("P010"), "unsupported frame format: P010"},
      {CompositorError::malformed_frame("short"), "malformed frame: short"},
      {CompositorError::buffer_map(), "GPU buffer map failed"},
      {CompositorError::gpu("rejected"), "GPU error: rejected"},
  };
  // Each factory puts its fixed prefix before the detail, and invalid_canvas formats its two
  // numbers as WxH.
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(ReadBackRows, PadToMultiplesOf256Bytes) {
  // Rows are width x 4 bytes rounded up to a multiple of 256: 65 gives 260, rounded up to 512,
  // while 1920 gives 7680 exactly. The largest width gives 0x3FFFFFFFC bytes, so the result needs
  // 64 bits.
  const std::pair<std::uint32_t, std::uint64_t> cases[] = {
      {1, 256}, {64, 256}, {65, 512}, {1920, 7680}, {16384, 65536}, {0xFFFFFFFFu, 0x400000000ull}};
  for (const auto& [width, padded] : cases) EXPECT_EQ(padded_row_bytes(width), padded) << width;
}

TEST(BitmapUpload, PremultipliesRoundingToNearest) {
  // Each colour channel is multiplied by alpha / 255 and rounded to nearest, and alpha itself is
  // kept. So 128 at alpha 128 is 64.25, giving 64; 255 at alpha 128 gives 128; any colour at alpha
  // 0 gives 0; and 255 at alpha 1 gives 1.
  const core::RgbaImage image{{255, 128, 0, 128, 9, 9, 9, 0, 200, 100, 50, 255, 255, 255, 255, 1, 7, 7, 7, 7}, 2, 2};
  const std::vector<std::uint8_t> expected{128, 64, 0, 128, 0, 0, 0, 0, 200, 100, 50, 255, 1, 1, 1, 1};
  EXPECT_EQ(premultiplied_pixels(image), expected);  // the spare fifth pixel is left out
}

TEST(Placement, MatrixTurnsClockwiseAndFlipsY) {
  // Half the canvas in each direction, unturned, gives scale 1 on the diagonal; the y entry is
  // negative because canvas y runs down while clip y runs up.
  const Vec4 upright = placement_linear(100.0f, 50.0f, 0.0f, 200.0f, 100.0f);
  EXPECT_FLOAT_EQ(upright.x, 1.0f);
  EXPECT_FLOAT_EQ(upright.y, 0.0f);
  EXPECT_FLOAT_EQ(upright.z, 0.0f);
  EXPECT_FLOAT_EQ(upright.w, -1.0f);
  // For centre (100, 25) on a 200 x 100 canvas, x is 100 / 200 x 2 - 1 = 0 and y is 1 - 25 / 100 x
  // 2 = 0.5; the third argument comes through as z.
  const Vec4 centre = placement_translation(100.0f, 25.0f, 0.5f, 200.0f, 100.0f);
  EXPECT_FLOAT_EQ(centre.x, 0.0f);
  EXPECT_FLOAT_EQ(centre.y, 0.5f);
  EXPECT_FLOAT_EQ(centre.z, 0.5f);
}

TEST(Placement, VideoIsOneToOneOnlyWhenEachPixelCentreIsATexelCentre) {
  core::Frame frame;
  frame.coded_width = 64;
  frame.coded_height = 48;
  // The visible area is the whole 64 x 48 coded frame, so only the placement, crop and orientation
  // change between cases.
  frame.visible = {0, 0, 64, 48};
  struct Case {
    const char* name;
    LayerPlacement placement;
    UvRect crop;
    core::Orientation orientation;
    bool one_to_one;
  };
  // Each false case breaks one thing the true ones keep: whole-pixel offsets, a size equal to the
  // cropped texel count, no rotation, an unmirrored crop on texel boundaries, and Deg0. The crop
  // 0.5 to 1 is 32 x 24 texels starting at texel (32, 24), while 0.49 x 64 = 31.36 falls between
  // texels.
  const Case cases[] = {
      {"whole at the origin", {32.0f, 24.0f, 64.0f, 48.0f, 0.0f, 1.0f}, {}, core::Orientation::Deg0, true},
      {"whole at an offset", {42.0f, 27.0f, 64.0f, 48.0f, 0.0f, 0.5f}, {}, core::Orientation::Deg0, true},
      {"cropped", {16.0f, 12.0f, 32.0f, 24.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}, core::Orientation::Deg0, true},
      {"half a pixel off", {32.5f, 24.0f, 64.0f, 48.0f, 0.0f, 1.0f}, {}, core::Orientation::Deg0, false},
      {"scaled", {32.0f, 24.0f, 128.0f, 96.0f, 0.0f, 1.0f}, {}, core::Orientation::Deg0, false},
      {"turned", {32.0f, 24.0f, 64.0f, 48.0f, 0.1f, 1.0f}, {}, core::Orientation::Deg0, false},
      {"mirrored", {32.0f, 24.0f, 64.0f, 48.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, core::Orientation::Deg0, false},
      {"upside down", {32.0f, 24.0f, 64.0f, 48.0f, 0.0f, 1.0f}, {}, core::Orientation::Deg180, false},
      {"crop off the texel grid", {16.0f, 12.0f, 32.0f, 24.0f, 0.0f, 1.0f}, {0.49f, 0.5f, 0.99f, 1.0f},
       core::Orientation::Deg0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame is shared across cases, so its orientation is set afresh each time.
    frame.orientation = c.orientation;
    EXPECT_EQ(video_one_to_one(c.placement, frame, c.crop), c.one_to_one);
  }
}

TEST(Placement, VideoTextureRectangleIsTheCropInsideTheVisibleArea) {
  core::Frame frame;
  frame.coded_width = 1920;
  frame.coded_height = 1088;
  frame.visible = {0, 4, 1920, 1080};
  frame.color.matrix = core::ColorMatrix::Bt601;
  frame.color.full_range = true;
  // The textures hold the visible picture alone, and the chroma samples that share its place.
  const VideoPlacement u = video_uniform(full(10, 10), frame, {0.0f, 0.0f, 0.5f, 1.0f}, false, 10.0f, 10.0f);
  // The luma upload is exactly the visible area, so the crop maps onto the texture unchanged and
  // both rectangles equal it.
  EXPECT_EQ(uploaded_luma(frame), (PlaneArea{0, 4, 1920, 1080}));
  EXPECT_FLOAT_EQ(u.uv_rect.x, 0.0f);
  EXPECT_FLOAT_EQ(u.uv_rect.y, 0.0f);
  EXPECT_FLOAT_EQ(u.uv_rect.z, 0.5f);
  EXPECT_FLOAT_EQ(u.uv_rect.w, 1.0f);
  EXPECT_FLOAT_EQ(u.chroma_rect.x, 0.0f);
  EXPECT_FLOAT_EQ(u.chroma_rect.y, 0.0f);
  EXPECT_FLOAT_EQ(u.chroma_rect.z, 0.5f);
  EXPECT_FLOAT_EQ(u.chroma_rect.w, 1.0f);
  // An odd edge: the chroma texture holds the sample shared with the first and last visible
  // luma samples, which lie half a chroma sample inside it.
  frame.visible = {1, 3, 9, 5};
  EXPECT_EQ(uploaded_luma(frame), (PlaneArea{1, 3, 9, 5}));
  // Chroma covers luma columns 1 to 10 as 0 up to ceil(10 / 2) = 5, and luma rows 3 to 8 as 1 up
  // to 4, giving {0, 1, 5, 3}.
  EXPECT_EQ(uploaded_chroma(uploaded_luma(frame)), (PlaneArea{0, 1, 5, 3}));
  const VideoPlacement odd = video_uniform(full(10, 10), frame, {}, false, 10.0f, 10.0f);
  // Luma x 1 is chroma x 0.5, half a sample into the 5-wide texture, and luma x 10 is chroma 5,
  // its right edge. In y, rows 3 and 8 become 1.5 and 4; less the origin 1 and over a height of 3,
  // that gives 0.5 / 3 and 3 / 3.
  EXPECT_FLOAT_EQ(odd.chroma_rect.x, 0.5f / 5.0f);
  EXPECT_FLOAT_EQ(odd.chroma_rect.y, 0.5f / 3.0f);
  EXPECT_FLOAT_EQ(odd.chroma_rect.z, 5.0f / 5.0f);
  EXPECT_FLOAT_EQ(odd.chroma_rect.w, 3.0f / 3.0f);
  // Past the coded picture: the whole planes.
  frame.visible = {8, 0, 1920, 1080};
  // The visible area, 8 + 1920, runs past the coded width of 1920, so the whole coded planes are
  // uploaded.
  EXPECT_EQ(uploaded_luma(frame), (PlaneArea{0, 0, 1920, 1088}));
  // These coefficients come from u, made earlier with BT.601 and full range. 0.299 and 0.114 are
  // that matrix's red and blue weights, and z and w come out as 1 and 0 for full range.
  EXPECT_FLOAT_EQ(u.coeffs.x, 0.299f);
  EXPECT_FLOAT_EQ(u.coeffs.y, 0.114f);
  EXPECT_FLOAT_EQ(u.coeffs.z, 1.0f);
  EXPECT_FLOAT_EQ(u.coeffs.w, 0.0f);
}

}  // namespace
}  // namespace pelorin::compositor
