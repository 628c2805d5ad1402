#pragma once
// The editing model's one error type.

#include <cstddef>
#include <expected>
#include <iosfwd>
#include <string>
#include <utility>
#include <variant>

#include "pelorin/models/error_alternatives.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/schema.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/models/track_kind.hpp"

namespace pelorin::models {

struct ModelError : ErrorAlternatives<ModelError> {
  // "invalid project file: {}"
  struct InvalidProject {
    std::string text;
    friend bool operator==(const InvalidProject&, const InvalidProject&) = default;
  };
  // "unknown track: TrackId#3"
  struct UnknownTrack {
    TrackId id;
    friend bool operator==(const UnknownTrack&, const UnknownTrack&) = default;
  };
  // "unknown media: MediaId#7"
  struct UnknownMedia {
    MediaId id;
    friend bool operator==(const UnknownMedia&, const UnknownMedia&) = default;
  };
  // "unknown clip: ClipId#12"
  struct UnknownClip {
    ClipId id;
    friend bool operator==(const UnknownClip&, const UnknownClip&) = default;
  };
  // "clip overlaps an existing clip on TrackId#3"
  struct Overlap {
    TrackId track;
    friend bool operator==(const Overlap&, const Overlap&) = default;
  };
  // "track TrackId#3 (Audio) cannot hold this clip"
  struct TrackCannotHold {
    TrackId track;
    TrackKind kind = TrackKind::Video;
    friend bool operator==(const TrackCannotHold&, const TrackCannotHold&) = default;
  };
  // "media MediaId#7 is still referenced by one or more clips"
  struct MediaInUse {
    MediaId id;
    friend bool operator==(const MediaInUse&, const MediaInUse&) = default;
  };
  // "source range is outside the media bounds"
  struct SourceOutOfBounds {
    friend bool operator==(const SourceOutOfBounds&, const SourceOutOfBounds&) = default;
  };
  // "invalid time range (negative or zero duration where positive required)"
  struct InvalidTimeRange {
    friend bool operator==(const InvalidTimeRange&, const InvalidTimeRange&) = default;
  };
  // "invalid transform: {}"
  struct InvalidTransform {
    std::string text;
    friend bool operator==(const InvalidTransform&, const InvalidTransform&) = default;
  };
  // "invalid parameter: {}"
  struct InvalidParameter {
    std::string text;
    friend bool operator==(const InvalidParameter&, const InvalidParameter&) = default;
  };
  // "rate mismatch: expected Rational { num: 30, den: 1 }, got Rational { num: 25, den: 1 }"
  struct RateMismatch {
    Rational expected;
    Rational found;
    friend bool operator==(const RateMismatch&, const RateMismatch&) = default;
  };
  // "time arithmetic overflow"
  struct TimeOverflow {
    friend bool operator==(const TimeOverflow&, const TimeOverflow&) = default;
  };
  // "unsupported project schema (found {}, expected {})", both in debug form
  struct UnsupportedSchema {
    ProjectSchema found;
    ProjectSchema expected;
    friend bool operator==(const UnsupportedSchema&, const UnsupportedSchema&) = default;
  };

  // Same order as the alternatives of Variant.
  enum class Kind {
    InvalidProject,
    UnknownTrack,
    UnknownMedia,
    UnknownClip,
    Overlap,
    TrackCannotHold,
    MediaInUse,
    SourceOutOfBounds,
    InvalidTimeRange,
    InvalidTransform,
    InvalidParameter,
    RateMismatch,
    TimeOverflow,
    UnsupportedSchema,
  };

  using Variant = std::variant<InvalidProject, UnknownTrack, UnknownMedia, UnknownClip, Overlap,
                               TrackCannotHold, MediaInUse, SourceOutOfBounds, InvalidTimeRange,
                               InvalidTransform, InvalidParameter, RateMismatch, TimeOverflow,
                               UnsupportedSchema>;

  Variant value;

  ModelError() = default;
  ModelError(Variant v) : value(std::move(v)) {}

  // The message, as format_model_error gives it.
  std::string message() const;

  friend bool operator==(const ModelError& a, const ModelError& b) { return a.value == b.value; }
};

template <class T>
using ModelResult = std::expected<T, ModelError>;

// For `return model_failure(ModelError::UnknownClip{id});`.
template <class Payload>
std::unexpected<ModelError> model_failure(Payload payload) {
  return std::unexpected<ModelError>(ModelError{std::move(payload)});
}

// For `return invalid_parameter("...");`.
inline std::unexpected<ModelError> invalid_parameter(std::string text) {
  return model_failure(ModelError::InvalidParameter{std::move(text)});
}

// The fixed message of the error, with its payload filled in.
std::string format_model_error(const ModelError& error);

void PrintTo(const ModelError& error, std::ostream* os);

}  // namespace pelorin::models
