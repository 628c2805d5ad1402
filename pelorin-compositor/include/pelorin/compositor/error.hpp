#pragma once
// The compositor's error: what the GPU start-up, the composite pass and the video import
// can refuse. The message is the error's display text.

#include <cstdint>
#include <string>

namespace pelorin::compositor {

struct CompositorError {
  enum class Kind : std::uint8_t {
    NoAdapter,         // "no GPU adapter available: {}"
    RequestDevice,     // "failed to request GPU device: {}"
    InvalidCanvas,     // "invalid canvas dimensions: {}x{}"
    UnsupportedFrame,  // "unsupported frame format: {}"
    MalformedFrame,    // "malformed frame: {}"
    BufferMap,         // "GPU buffer map failed"
    Gpu,               // "GPU error: {}": the device rejected a set-up step or a frame's work
  };

  Kind kind;
  std::string text;  // the carried text (empty for InvalidCanvas and BufferMap)
  std::uint32_t width = 0, height = 0;  // InvalidCanvas only

  static CompositorError no_adapter(std::string text) { return {Kind::NoAdapter, std::move(text)}; }
  static CompositorError request_device(std::string text) { return {Kind::RequestDevice, std::move(text)}; }
  static CompositorError invalid_canvas(std::uint32_t w, std::uint32_t h) {
    return {Kind::InvalidCanvas, {}, w, h};
  }
  static CompositorError unsupported_frame(std::string text) { return {Kind::UnsupportedFrame, std::move(text)}; }
  static CompositorError malformed_frame(std::string text) { return {Kind::MalformedFrame, std::move(text)}; }
  static CompositorError buffer_map() { return {Kind::BufferMap, {}}; }
  static CompositorError gpu(std::string text) { return {Kind::Gpu, std::move(text)}; }

  std::string message() const;
};

}  // namespace pelorin::compositor
