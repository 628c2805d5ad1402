#pragma once
// The error of every decoding operation: a kind and a message, shown as a fixed prefix
// followed by the message.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace pelorin::core {

enum class DecodeErrorKind : std::uint8_t {
  Open = 0,         // "failed to open source: {}"
  Io = 1,           // "source i/o error: {}"
  Decode = 2,       // "decode failed: {}"
  Seek = 3,         // "seek failed: {}"
  Unsupported = 4,  // "unsupported: {}"
};

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::Decode;
  std::string message;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

inline DecodeError open_error(std::string message) { return {DecodeErrorKind::Open, std::move(message)}; }
inline DecodeError io_error(std::string message) { return {DecodeErrorKind::Io, std::move(message)}; }
inline DecodeError decode_error(std::string message) { return {DecodeErrorKind::Decode, std::move(message)}; }
inline DecodeError seek_error(std::string message) { return {DecodeErrorKind::Seek, std::move(message)}; }
inline DecodeError unsupported_error(std::string message) {
  return {DecodeErrorKind::Unsupported, std::move(message)};
}

// The prefix of the kind followed by the message verbatim.
std::string format_decode_error(const DecodeError& error);

void PrintTo(const DecodeError& error, std::ostream* os);

}  // namespace pelorin::core
