#pragma once
// The one error of rendering and export: the errors of the layers below, wrapped with a
// prefix, and the renderer's own failures.

#include <iosfwd>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "pelorin/compositor/error.hpp"
#include "pelorin/core/decode_error.hpp"
#include "pelorin/encoder/encoder.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/error_alternatives.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::render {

struct RenderError : models::ErrorAlternatives<RenderError> {
  // "model error: {}"
  struct Model {
    models::ModelError error;
  };
  // "decode error: {}"
  struct Decode {
    core::DecodeError error;
  };
  // "compositor error: {}"
  struct Compositor {
    compositor::CompositorError error;
  };
  // "encode error: {}"
  struct Encode {
    encoder::EncodeError error;
  };
  // "i/o error: {}" with the system's text
  struct Io {
    std::string text;
  };
  // "media MediaId(7) is not in the project media pool"
  struct MediaNotInPool {
    models::MediaId media;
  };
  // "no frame available for media MediaId(7) at RationalTime { ... }"
  struct NoFrame {
    models::MediaId media;
    models::RationalTime time;
  };
  // "unsupported: {}"
  struct Unsupported {
    std::string text;
  };
  // "export cancelled"
  struct Cancelled {};

  // Same order as the alternatives of Variant.
  enum class Kind { Model, Decode, Compositor, Encode, Io, MediaNotInPool, NoFrame, Unsupported, Cancelled };

  using Variant =
      std::variant<Model, Decode, Compositor, Encode, Io, MediaNotInPool, NoFrame, Unsupported, Cancelled>;

  Variant value;

  RenderError(Variant v) : value(std::move(v)) {}
  // The errors of the layers below convert unchanged into their variants.
  RenderError(models::ModelError e) : value(Model{std::move(e)}) {}
  RenderError(core::DecodeError e) : value(Decode{std::move(e)}) {}
  RenderError(compositor::CompositorError e) : value(Compositor{std::move(e)}) {}
  RenderError(encoder::EncodeError e) : value(Encode{std::move(e)}) {}

  static RenderError io(const std::error_code& ec) { return RenderError{Io{ec.message()}}; }

  // The display text, as format_render_error gives it.
  std::string message() const;
};

std::string format_render_error(const RenderError& error);

void PrintTo(const RenderError& error, std::ostream* os);

}  // namespace pelorin::render
