/*
 * Turns a DecodeError into text. format_decode_error puts a fixed prefix for its kind in front of
 * the message. PrintTo, which GoogleTest finds by argument-dependent lookup, shows the kind's
 * variant name with the message in quotes.
 */
#include "pelorin/core/decode_error.hpp"

#include <ostream>

namespace pelorin::core {

namespace {
std::string_view prefix(DecodeErrorKind kind) noexcept {
  switch (kind) {
    case DecodeErrorKind::Open: return "failed to open source: ";
    case DecodeErrorKind::Io: return "source i/o error: ";
    case DecodeErrorKind::Decode: return "decode failed: ";
    case DecodeErrorKind::Seek: return "seek failed: ";
    case DecodeErrorKind::Unsupported: return "unsupported: ";
  }
  // Reached only by a value outside the five enumerators, which reads as a decode failure.
  return "decode failed: ";
}

// The variant name ("Open", "Io", "Decode", "Seek", "Unsupported").
std::string_view decode_error_kind_name(DecodeErrorKind kind) noexcept {
  switch (kind) {
    case DecodeErrorKind::Open: return "Open";
    case DecodeErrorKind::Io: return "Io";
    case DecodeErrorKind::Decode: return "Decode";
    case DecodeErrorKind::Seek: return "Seek";
    case DecodeErrorKind::Unsupported: return "Unsupported";
  }
  return "Decode";
}
}  // namespace

std::string format_decode_error(const DecodeError& error) {
  std::string text(prefix(error.kind));
  // The message is appended verbatim, so braces or percent signs in it are never read as format
  // codes.
  text += error.message;
  return text;
}

void PrintTo(const DecodeError& error, std::ostream* os) {
  *os << decode_error_kind_name(error.kind) << "(\"" << error.message << "\")";
}

}  // namespace pelorin::core
