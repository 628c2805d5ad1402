#pragma once
// Hooks the decoder's tests reach through; the component's users see none of them.

#include <cstdint>
#include <optional>

#include "pelorin/decoder/decode_device.hpp"
#include "pelorin/decoder/video_decoder.hpp"

namespace pelorin::decoder::test_hooks {

// Failure injection: each call of the chosen kind fails with `error` until the fault is
// cleared with std::nullopt. CreateDevice takes effect only before the process-wide device is
// first made.
enum class Fault : std::uint8_t { CreateDevice, CreateTexture, CreateFence, CreateSharedHandle, Signal };
void set_fault(Fault fault, std::optional<PlatformError> error) noexcept;

struct VideoDecoderAccess {
  static void set_costs_ms(VideoDecoder& decoder, double seek_cost, double frame_cost) noexcept {
    decoder.seek_cost_ms_ = seek_cost;
    decoder.frame_cost_ms_ = frame_cost;
  }
  static std::uint64_t pictures_decoded(const VideoDecoder& decoder) noexcept { return decoder.pictures_decoded_; }
};

// Resets the decoder's running cost estimates, so that a test knows which road frame_at takes.
inline void set_costs_ms(VideoDecoder& decoder, double seek_cost, double frame_cost) noexcept {
  VideoDecoderAccess::set_costs_ms(decoder, seek_cost, frame_cost);
}

// Pictures the decoder has taken from the codec since it opened, so that a test can tell a
// picture decoded once from one decoded again.
inline std::uint64_t pictures_decoded(const VideoDecoder& decoder) noexcept {
  return VideoDecoderAccess::pictures_decoded(decoder);
}

// Files read through to find where their clock jumps, since the process started.
std::uint64_t join_scans() noexcept;

}  // namespace pelorin::decoder::test_hooks
