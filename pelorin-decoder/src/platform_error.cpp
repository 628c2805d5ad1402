/*
 * Turns a PlatformError into text: message_of picks a fixed sentence for each known PlatformCode,
 * and platform_error_text hands it with the raw code to av::failure_text.
 */
#include "pelorin/decoder/platform_error.hpp"

#include <string_view>

#include "pelorin/av/error_text.hpp"

namespace pelorin::decoder {

namespace {
std::string_view message_of(std::uint32_t code) {
  switch (static_cast<PlatformCode>(code)) {
    case PlatformCode::NoDevice: return "No hardware video decode device is available.";
    case PlatformCode::InvalidArgument: return "An argument is out of range.";
    case PlatformCode::OutOfMemory: return "Not enough memory for the resource.";
    case PlatformCode::InvalidHandle: return "The handle does not name a shared object.";
    case PlatformCode::WrongObjectType: return "The handle names an object of another type.";
    case PlatformCode::Failed: return "The operation failed.";
  }
  // A code that no case matches gets an empty message, though its number still goes to
  // av::failure_text.
  return {};
}
}  // namespace

std::string platform_error_text(PlatformError error) { return av::failure_text(message_of(error.code), error.code); }

}  // namespace pelorin::decoder
