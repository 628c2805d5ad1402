/*
 * Turns a RenderError into its display text. Message has one overload per alternative of the
 * variant, and format_render_error visits the stored alternative with it. message() and PrintTo
 * both go through format_render_error, so the text is the same wherever it is shown.
 */
#include "pelorin/render/error.hpp"

#include <ostream>

namespace pelorin::render {

namespace {

// Each overload puts its prefix before the wrapped layer's own formatted text, and media ids and
// times are written with models::debug_string. std::visit needs an overload for every alternative,
// so a new alternative needs one here.
struct Message {
  std::string operator()(const RenderError::Model& e) const {
    return "model error: " + models::format_model_error(e.error);
  }
  std::string operator()(const RenderError::Decode& e) const {
    return "decode error: " + core::format_decode_error(e.error);
  }
  std::string operator()(const RenderError::Compositor& e) const { return "compositor error: " + e.error.message(); }
  std::string operator()(const RenderError::Encode& e) const { return "encode error: " + encoder::format_encode_error(e.error); }
  std::string operator()(const RenderError::Io& e) const { return "i/o error: " + e.text; }
  std::string operator()(const RenderError::MediaNotInPool& e) const {
    return "media " + models::debug_string(e.media) + " is not in the project media pool";
  }
  std::string operator()(const RenderError::NoFrame& e) const {
    return "no frame available for media " + models::debug_string(e.media) + " at " + models::debug_string(e.time);
  }
  std::string operator()(const RenderError::Unsupported& e) const { return "unsupported: " + e.text; }
  std::string operator()(const RenderError::Cancelled&) const { return "export cancelled"; }
};

}  // namespace

std::string format_render_error(const RenderError& error) { return std::visit(Message{}, error.value); }

std::string RenderError::message() const { return format_render_error(*this); }

// googletest picks up this overload to print a RenderError in failed assertions.
void PrintTo(const RenderError& error, std::ostream* os) { *os << format_render_error(error); }

}  // namespace pelorin::render
