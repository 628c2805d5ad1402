/*
 * Checks that each error kind formats as its fixed prefix followed by the unchanged message, and
 * that each helper builds the kind it names with the message as given.
 */
#include "pelorin/core/decode_error.hpp"

#include <gtest/gtest.h>

namespace core = pelorin::core;
using core::DecodeErrorKind;

TEST(DecodeError, TextIsPrefixAndMessageVerbatim) {
  struct Case {
    core::DecodeError error;
    const char* text;
  };
  // An empty message leaves just the prefix, and braces and a percent sign come through exactly as
  // written.
  const Case cases[] = {
      {{DecodeErrorKind::Open, "no such file"}, "failed to open source: no such file"},
      {{DecodeErrorKind::Io, ""}, "source i/o error: "},
      {{DecodeErrorKind::Decode, "GPU frame pool exhausted (frames not being released?)"},
       "decode failed: GPU frame pool exhausted (frames not being released?)"},
      {{DecodeErrorKind::Seek, "x"}, "seek failed: x"},
      {{DecodeErrorKind::Unsupported, "{} 100%"}, "unsupported: {} 100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::format_decode_error(c.error), c.text);
  }
}

// Each helper gives the failure its name says, as callers branch on it and users read it.
TEST(DecodeError, HelpersPickTheirKind) {
  struct Case {
    core::DecodeError error;
    DecodeErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {core::open_error("a"), DecodeErrorKind::Open, "failed to open source: a"},
      {core::io_error("a"), DecodeErrorKind::Io, "source i/o error: a"},
      {core::decode_error("a"), DecodeErrorKind::Decode, "decode failed: a"},
      {core::seek_error("a"), DecodeErrorKind::Seek, "seek failed: a"},
      {core::unsupported_error("a"), DecodeErrorKind::Unsupported, "unsupported: a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares the built error against kind and message directly, separately from its formatted
    // text.
    EXPECT_EQ(c.error, (core::DecodeError{c.kind, "a"}));
    EXPECT_EQ(core::format_decode_error(c.error), c.text);
  }
}
