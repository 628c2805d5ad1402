#include "pelorin/decoder/platform_error.hpp"

#include <array>
#include <cstdio>
#include <string_view>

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
  return {};
}
}  // namespace

std::string platform_error_text(PlatformError error) {
  std::array<char, 16> hex{};
  std::snprintf(hex.data(), hex.size(), "0x%08X", static_cast<unsigned>(error.code));
  auto message = message_of(error.code);
  if (message.empty()) return std::string(hex.data());
  std::string text(message);
  text += " (";
  text += hex.data();
  text += ')';
  return text;
}

}  // namespace pelorin::decoder
