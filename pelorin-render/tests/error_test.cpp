/*
 * Checks the render error type end to end. It verifies that format_render_error and message() give
 * the same text for every variant. An error converted from a model, decode, compositor or encode
 * error must keep that inner error unchanged inside the matching alternative. kind() must name the
 * variant each error holds.
 */
#include "pelorin/render/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace pelorin::render {
namespace {

using models::MediaId;
using models::ModelError;
using models::RationalTime;

// Each pair is an error and its full text. Wrapped inner errors get their layer's label before
// their own wording, such as "model error: " or "encode error: ", while the render layer's own
// variants each have one fixed wording.
TEST(RenderErrorMessages, EveryVariant) {
  const std::vector<std::pair<RenderError, std::string>> cases = {
      {ModelError{ModelError::UnknownClip{models::ClipId{12}}}, "model error: unknown clip: ClipId#12"},
      {ModelError{ModelError::TimeOverflow{}}, "model error: time arithmetic overflow"},
      {core::decode_error("bad slice"), "decode error: decode failed: bad slice"},
      {core::open_error("x.mp4: not found"), "decode error: failed to open source: x.mp4: not found"},
      {compositor::CompositorError::no_adapter("none"), "compositor error: no GPU adapter available: none"},
      {compositor::CompositorError::invalid_canvas(0, 5), "compositor error: invalid canvas dimensions: 0x5"},
      {encoder::EncodeError{encoder::EncodeErrorKind::Encode, "disk full"}, "encode error: encode failed: disk full"},
      {encoder::EncodeError{encoder::EncodeErrorKind::Init, "no codec"},
       "encode error: failed to start encoder: no codec"},
      {RenderError{RenderError::Io{"No such file or directory"}}, "i/o error: No such file or directory"},
      {RenderError{RenderError::MediaNotInPool{MediaId{7}}}, "media MediaId(7) is not in the project media pool"},
      {RenderError{RenderError::NoFrame{MediaId{7}, RationalTime{5, {30, 1}}}},
       "no frame available for media MediaId(7) at RationalTime { value: 5, rate: Rational { num: 30, den: 1 } }"},
      {RenderError{RenderError::Unsupported{"10-bit output"}}, "unsupported: 10-bit output"},
      {RenderError{RenderError::Cancelled{}}, "export cancelled"},
  };
  // Both ways of getting the text are checked against the same expected string for every case, so
  // they cannot drift apart unnoticed.
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(format_render_error(error), text);
    EXPECT_EQ(error.message(), text);
  }
}

// Implicit conversion from each inner error type must pick the matching kind, and get_if on that
// alternative must return an error equal to the one passed in. For the compositor error only its
// kind is compared.
TEST(RenderErrorConversions, InnerErrorKeptUnchanged) {
  const ModelError inner{ModelError::Overlap{models::TrackId{3}}};
  const RenderError e = inner;
  ASSERT_EQ(e.kind(), RenderError::Kind::Model);
  EXPECT_EQ(e.get_if<RenderError::Model>()->error, inner);

  const RenderError d = core::seek_error("eof");
  ASSERT_TRUE(d.is<RenderError::Decode>());
  EXPECT_EQ(d.get_if<RenderError::Decode>()->error, core::seek_error("eof"));

  const RenderError c = compositor::CompositorError::unsupported_frame("P010");
  ASSERT_EQ(c.kind(), RenderError::Kind::Compositor);
  EXPECT_EQ(c.get_if<RenderError::Compositor>()->error.kind, compositor::CompositorError::Kind::UnsupportedFrame);

  const encoder::EncodeError unsupported{encoder::EncodeErrorKind::Unsupported, "audio"};
  const RenderError en = unsupported;
  ASSERT_EQ(en.kind(), RenderError::Kind::Encode);
  EXPECT_EQ(en.get_if<RenderError::Encode>()->error, unsupported);

  // RenderError::io takes a std::error_code and puts its message() after "i/o error: ", so the
  // expected text follows the platform's own wording rather than a fixed string.
  const RenderError io = RenderError::io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.kind(), RenderError::Kind::Io);
  EXPECT_EQ(io.message(), "i/o error: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// Every kind of failure reports its own kind, which callers branch on.
TEST(RenderErrorKinds, FollowVariantOrder) {
  // Encode and NoFrame are built from default members, showing that kind() depends only on which
  // alternative is held, not on what it contains.
  const std::vector<std::pair<RenderError, RenderError::Kind>> cases = {
      {ModelError{ModelError::TimeOverflow{}}, RenderError::Kind::Model},
      {core::seek_error("eof"), RenderError::Kind::Decode},
      {compositor::CompositorError::no_adapter("none"), RenderError::Kind::Compositor},
      {RenderError{RenderError::Encode{}}, RenderError::Kind::Encode},
      {RenderError::io(std::make_error_code(std::errc::io_error)), RenderError::Kind::Io},
      {RenderError{RenderError::MediaNotInPool{MediaId{7}}}, RenderError::Kind::MediaNotInPool},
      {RenderError{RenderError::NoFrame{}}, RenderError::Kind::NoFrame},
      {RenderError{RenderError::Unsupported{"x"}}, RenderError::Kind::Unsupported},
      {RenderError{RenderError::Cancelled{}}, RenderError::Kind::Cancelled},
  };
  for (const auto& [error, kind] : cases) {
    // The message names the failing case in the test output; the comparison alone would print only
    // two kinds.
    SCOPED_TRACE(error.message());
    EXPECT_EQ(error.kind(), kind);
  }
}

}  // namespace
}  // namespace pelorin::render
