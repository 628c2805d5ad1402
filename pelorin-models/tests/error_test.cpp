/*
 * Tests ModelError: the message text for each error alternative, which must be identical through
 * format_model_error and through message(), plus kind(), the typed accessors, equality and the
 * model_failure helper. It also checks the default ProjectSchema and its debug text. Ids print as
 * Name#number, and rationals and schemas print in a debug style in which strings are quoted and
 * their quotes and backslashes escaped.
 */
#include "pelorin/models/error.hpp"

#include <gtest/gtest.h>

#include <concepts>
#include <string>
#include <variant>

namespace pelorin::models {
namespace {

TEST(ModelErrorMessages, EveryVariant) {
  const ProjectSchema found{3, "pelorin.project", {}};
  // The kind holds a quote and an extension holds a backslash, so the expected text shows both
  // escaped.
  const ProjectSchema other{1, "x\"y", {"a", "b\\c"}};
  const std::pair<ModelError, const char*> cases[] = {
      {{ModelError::InvalidProject{"expected value at line 1 column 1"}},
       "invalid project file: expected value at line 1 column 1"},
      {{ModelError::UnknownTrack{TrackId{3}}}, "unknown track: TrackId#3"},
      {{ModelError::UnknownMedia{MediaId{7}}}, "unknown media: MediaId#7"},
      {{ModelError::UnknownClip{ClipId{12}}}, "unknown clip: ClipId#12"},
      {{ModelError::Overlap{TrackId{3}}}, "clip overlaps an existing clip on TrackId#3"},
      {{ModelError::TrackCannotHold{TrackId{3}, TrackKind::Audio}}, "track TrackId#3 (Audio) cannot hold this clip"},
      {{ModelError::TrackCannotHold{TrackId{4}, TrackKind::Adjustment}},
       "track TrackId#4 (Adjustment) cannot hold this clip"},
      {{ModelError::MediaInUse{MediaId{7}}}, "media MediaId#7 is still referenced by one or more clips"},
      {{ModelError::SourceOutOfBounds{}}, "source range is outside the media bounds"},
      {{ModelError::InvalidTimeRange{}}, "invalid time range (negative or zero duration where positive required)"},
      {{ModelError::InvalidTransform{"scale must be positive"}}, "invalid transform: scale must be positive"},
      {{ModelError::InvalidParameter{"speed must be positive"}}, "invalid parameter: speed must be positive"},
      {{ModelError::RateMismatch{{30, 1}, {25, 1}}},
       "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 25, den: 1 }"},
      {{ModelError::RateMismatch{{30000, 1001}, {60, 2}}},
       "rate mismatch: expected Rational { num: 30000, den: 1001 }, got Rational { num: 60, den: 2 }"},
      {{ModelError::TimeOverflow{}}, "time arithmetic overflow"},
      {{ModelError::UnsupportedSchema{found, default_project_schema()}},
       "unsupported project schema (found ProjectSchema { version: 3, kind: \"pelorin.project\", extensions: [] }, "
       "expected ProjectSchema { version: 2, kind: \"pelorin.project\", extensions: [] })"},
      {{ModelError::UnsupportedSchema{other, default_project_schema()}},
       "unsupported project schema (found ProjectSchema { version: 1, kind: \"x\\\"y\", extensions: [\"a\", "
       "\"b\\\\c\"] }, expected ProjectSchema { version: 2, kind: \"pelorin.project\", extensions: [] })"},
  };
  // Both ways of getting the text must agree for every case.
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(format_model_error(error), text);
    EXPECT_EQ(error.message(), text);
  }
}

TEST(ModelErrorKinds, FollowVariantOrder) {
  // Default-built alternatives carry enough to read their kind.
  EXPECT_EQ(ModelError{ModelError::InvalidProject{}}.kind(), ModelError::Kind::InvalidProject);
  EXPECT_EQ(ModelError{ModelError::UnsupportedSchema{}}.kind(), ModelError::Kind::UnsupportedSchema);
  EXPECT_EQ(ModelError{ModelError::Overlap{}}.kind(), ModelError::Kind::Overlap);
  const ModelError e{ModelError::UnknownClip{ClipId{4}}};
  ASSERT_TRUE(e.is<ModelError::UnknownClip>());
  // get_if yields a pointer to the held alternative, or null when another one is held.
  EXPECT_EQ(e.get_if<ModelError::UnknownClip>()->id, ClipId{4});
  EXPECT_EQ(e.get_if<ModelError::Overlap>(), nullptr);
}

// An error type on the shared template that states no equality of its own has none, rather
// than one that finds every two of its errors equal.
struct PlainError : ErrorAlternatives<PlainError> {
  // Kind and Variant are supplied without any operator==, so the template must add none.
  enum class Kind { A, B };
  using Variant = std::variant<int, std::string>;
  Variant value;
};
// Checked at compile time, so an equality operator added to the template would break the build.
static_assert(!std::equality_comparable<PlainError>);

// Equality compares both the alternative and its contents: the same kind with another id is
// unequal, and a different kind is unequal even with the same number 4.
TEST(ModelErrorEquality, ComparesTheAlternative) {
  const ModelError unknown{ModelError::UnknownClip{ClipId{4}}};
  EXPECT_EQ(unknown, ModelError{ModelError::UnknownClip{ClipId{4}}});
  EXPECT_NE(unknown, ModelError{ModelError::UnknownClip{ClipId{5}}});
  EXPECT_NE(unknown, ModelError{ModelError::Overlap{TrackId{4}}});
}

TEST(ModelErrorResult, FailureHelper) {
  // model_failure puts the alternative on the error side of a ModelResult, so has_value() is
  // false.
  auto f = []() -> ModelResult<int> { return model_failure(ModelError::TimeOverflow{}); };
  ASSERT_FALSE(f().has_value());
  EXPECT_EQ(f().error().kind(), ModelError::Kind::TimeOverflow);
}

TEST(ProjectSchemaForms, DefaultAndDebug) {
  const ProjectSchema s = default_project_schema();
  // The default schema is version 2 of kind "pelorin.project", with no extensions.
  EXPECT_EQ(s.version, 2u);
  EXPECT_EQ(s.kind, "pelorin.project");
  EXPECT_TRUE(s.extensions.empty());
  EXPECT_EQ(debug_project_schema(s), "ProjectSchema { version: 2, kind: \"pelorin.project\", extensions: [] }");
}

}  // namespace
}  // namespace pelorin::models
