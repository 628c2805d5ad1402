#include "pelorin/core/decode_error.hpp"

#include <gtest/gtest.h>

namespace core = pelorin::core;
using core::DecodeErrorKind;

TEST(DecodeError, TextIsPrefixAndMessageVerbatim) {
  struct Case {
    core::DecodeError error;
    const char* text;
  };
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

TEST(DecodeError, HelpersPickTheirKind) {
  EXPECT_EQ(core::open_error("a"), (core::DecodeError{DecodeErrorKind::Open, "a"}));
  EXPECT_EQ(core::io_error("a").kind, DecodeErrorKind::Io);
  EXPECT_EQ(core::decode_error("a").kind, DecodeErrorKind::Decode);
  EXPECT_EQ(core::seek_error("a").kind, DecodeErrorKind::Seek);
  EXPECT_EQ(core::unsupported_error("a").kind, DecodeErrorKind::Unsupported);
  EXPECT_EQ(static_cast<int>(DecodeErrorKind::Unsupported), 4);
}
