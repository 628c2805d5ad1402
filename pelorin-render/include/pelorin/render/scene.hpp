#pragma once
// One frame of the timeline as ordered layers in canvas pixels, built from the model without
// touching the GPU, a decoder or a rasteriser.
//
// Reference pixels: shape sizes, corner radii, stroke widths, path coordinates and text sizes
// in the model are given for a canvas 1080 pixels high and scaled by canvas height / 1080.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pelorin/compositor/compositor.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/param.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/shapes/sdf.hpp"
#include "pelorin/text/text_renderer.hpp"

namespace pelorin::render {

// The resolved style of a text layer: the part of the model's text style that is drawn.
using text::TextLayerStyle;

// A stroke of a path layer; the width is in reference pixels (the path's own units).
struct PathStroke {
  models::Color rgba{};
  float width = 0.0f;
  friend bool operator==(const PathStroke&, const PathStroke&) = default;
};

struct LayerKind {
  struct Video {
    models::MediaId media;
    models::RationalTime source_time;  // in the media's own ticks
    friend bool operator==(const Video&, const Video&) = default;
  };
  struct Image {
    models::MediaId media;
    // The largest size the clip draws the picture at, in canvas pixels: its size at the
    // largest of its scales over the whole clip. The still need not be decoded larger than
    // this; a layer that says nothing of it gets the whole picture.
    float largest_drawn_width = std::numeric_limits<float>::infinity();
    float largest_drawn_height = std::numeric_limits<float>::infinity();
    friend bool operator==(const Image&, const Image&) = default;
  };
  struct Text {
    std::string text;  // the letter case already applied
    TextLayerStyle style;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Solid {
    models::Color rgba{};
    friend bool operator==(const Solid&, const Solid&) = default;
  };
  struct SdfShape {
    shapes::SdfParams params;
    models::Color fill{};
    std::optional<shapes::SdfStroke> stroke;  // width in canvas pixels
    float pad = 0.0f;                         // canvas pixels around the shape inside its quad
    friend bool operator==(const SdfShape&, const SdfShape&) = default;
  };
  struct PathShape {
    std::vector<models::ShapePathPoint> points;
    bool closed = false;
    models::Color fill{};
    std::optional<PathStroke> stroke;
    float raster_scale = 1.0f;  // canvas pixels per reference pixel
    friend bool operator==(const PathShape&, const PathShape&) = default;
  };

  enum class Kind { Video, Image, Text, Solid, SdfShape, PathShape };

  std::variant<Video, Image, Text, Solid, SdfShape, PathShape> value;
  friend bool operator==(const LayerKind&, const LayerKind&) = default;

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&value);
  }
};

// The drawn size of a layer: canvas pixels, or a factor applied to the pixel size of the
// bitmap that a text or path layer rasterises to.
struct LayerSize {
  struct Pixels {
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const Pixels&, const Pixels&) = default;
  };
  struct Scale {
    float factor = 1.0f;
    friend bool operator==(const Scale&, const Scale&) = default;
  };
  std::variant<Pixels, Scale> value;
  friend bool operator==(const LayerSize&, const LayerSize&) = default;

  const Pixels* pixels() const noexcept { return std::get_if<Pixels>(&value); }
  const Scale* scale() const noexcept { return std::get_if<Scale>(&value); }
};

struct SceneLayer {
  LayerKind body;
  models::Vec2 center;                  // canvas pixels of the anchor point (origin top left, y down)
  models::Vec2 anchor{0.5f, 0.5f};      // fraction of the layer's own size
  compositor::UvRect uv;                // crop, with u or v exchanged when flipped
  LayerSize size;
  float rotation = 0.0f;                // radians, clockwise on screen
  float opacity = 1.0f;                 // 0..1
  friend bool operator==(const SceneLayer&, const SceneLayer&) = default;
};

struct Scene {
  std::vector<SceneLayer> layers;  // first drawn first (lowest)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  models::Color background{0, 0, 0, 255};
  // Equal scenes draw equal pictures; a NaN anywhere makes a scene equal to none.
  friend bool operator==(const Scene&, const Scene&) = default;
};

// The pixel size of frames and exports: the model's rule.
using models::output_size;

// Every visible clip at `time` as layers, tracks in drawing order. Fails only when the
// clip lookup or the source-time mapping fails.
std::expected<Scene, models::ModelError> build_scene(const models::Project& project, models::RationalTime time);

}  // namespace pelorin::render
