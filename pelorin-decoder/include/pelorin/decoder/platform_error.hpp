#pragma once
// Result codes of the decode-device layer and their texts. A failed call is shown as its
// message, a space and the code in parentheses ("message (0xA0D30002)"), or as the code
// alone ("0x12345678") when the layer has no message for it.

#include <cstdint>
#include <string>

namespace pelorin::decoder {

// Codes of our own; the high bit marks a failure, as platform result codes do.
enum class PlatformCode : std::uint32_t {
  NoDevice = 0xA0D30001,         // no hardware decode device on this machine
  InvalidArgument = 0xA0D30002,  // a size, subresource or value out of range
  OutOfMemory = 0xA0D30003,
  InvalidHandle = 0xA0D30004,    // the handle names no shared object
  WrongObjectType = 0xA0D30005,  // the handle names an object of another type
  Failed = 0xA0D30006,           // unspecified failure
};

struct PlatformError {
  std::uint32_t code = static_cast<std::uint32_t>(PlatformCode::Failed);

  PlatformError() = default;
  explicit PlatformError(std::uint32_t code) : code(code) {}
  PlatformError(PlatformCode code) : code(static_cast<std::uint32_t>(code)) {}  // NOLINT: implicit by design

  friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

// "message (0xXXXXXXXX)", or "0xXXXXXXXX" for a code without a message.
std::string platform_error_text(PlatformError error);

}  // namespace pelorin::decoder
