/*
 * Turns a compositor error into a one-line message, each kind with its own prefix; only
 * InvalidCanvas reports the width and height instead of the text.
 */
#include "pelorin/compositor/error.hpp"


namespace pelorin::compositor {

std::string CompositorError::message() const {
  switch (kind) {
    case Kind::NoAdapter: return "no GPU adapter available: " + text;
    case Kind::RequestDevice: return "failed to request GPU device: " + text;
    case Kind::InvalidCanvas: return "invalid canvas dimensions: " + std::to_string(width) + "x" + std::to_string(height);
    case Kind::UnsupportedFrame: return "unsupported frame format: " + text;
    case Kind::MalformedFrame: return "malformed frame: " + text;
    case Kind::BufferMap: return "GPU buffer map failed";
    case Kind::Gpu: return "GPU error: " + text;
  }
  // Reached only when kind holds a value outside the listed kinds, which is then reported as a GPU
  // error.
  return "GPU error: " + text;
}

}  // namespace pelorin::compositor
