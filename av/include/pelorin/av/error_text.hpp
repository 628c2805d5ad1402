#pragma once
// How a failed call shows as text: its message, a space and its code in parentheses as 0x and
// eight upper-case hexadecimal digits (two's complement), or the code alone in that form when
// there is no message for it: "Invalid argument (0xFFFFFFEA)", "0x12345678".

extern "C" {
#include <libavutil/error.h>
}

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pelorin::av {

inline std::string failure_text(std::string_view message, std::uint32_t code) {
  std::array<char, 16> hex{};
  std::snprintf(hex.data(), hex.size(), "0x%08X", static_cast<unsigned>(code));
  if (message.empty()) return std::string(hex.data());
  std::string text(message);
  text += " (";
  text += hex.data();
  text += ')';
  return text;
}

// An FFmpeg result code with FFmpeg's message for it.
inline std::string error_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> message{};
  if (av_strerror(code, message.data(), message.size()) < 0) message[0] = '\0';
  return failure_text(message.data(), static_cast<std::uint32_t>(code));
}

}  // namespace pelorin::av
