/*
 * Turns a ModelError into a one-line English message. The Message visitor has an operator() for
 * each alternative held in ModelError::value, and format_model_error dispatches to it with
 * std::visit. message() and PrintTo both go through format_model_error, so all three give the same
 * text.
 */
#include "pelorin/models/error.hpp"

#include <ostream>

namespace pelorin::models {

namespace {

// std::visit needs an overload here for every alternative, so an alternative added to ModelError
// without one stops this file from compiling.
struct Message {
  std::string operator()(const ModelError::InvalidProject& e) const { return "invalid project file: " + e.text; }
  std::string operator()(const ModelError::UnknownTrack& e) const { return "unknown track: " + to_string(e.id); }
  std::string operator()(const ModelError::UnknownMedia& e) const { return "unknown media: " + to_string(e.id); }
  std::string operator()(const ModelError::UnknownClip& e) const { return "unknown clip: " + to_string(e.id); }
  std::string operator()(const ModelError::Overlap& e) const {
    return "clip overlaps an existing clip on " + to_string(e.track);
  }
  std::string operator()(const ModelError::TrackCannotHold& e) const {
    // The kind is printed by name through track_kind_name, in parentheses after the track.
    return "track " + to_string(e.track) + " (" + std::string(track_kind_name(e.kind)) + ") cannot hold this clip";
  }
  std::string operator()(const ModelError::MediaInUse& e) const {
    return "media " + to_string(e.id) + " is still referenced by one or more clips";
  }
  std::string operator()(const ModelError::SourceOutOfBounds&) const {
    return "source range is outside the media bounds";
  }
  std::string operator()(const ModelError::InvalidTimeRange&) const {
    return "invalid time range (negative or zero duration where positive required)";
  }
  std::string operator()(const ModelError::InvalidTransform& e) const { return "invalid transform: " + e.text; }
  std::string operator()(const ModelError::InvalidParameter& e) const { return "invalid parameter: " + e.text; }
  std::string operator()(const ModelError::RateMismatch& e) const {
    // Prints the expected rate before the found one, both through debug_string.
    return "rate mismatch: expected " + debug_string(e.expected) + ", got " + debug_string(e.found);
  }
  std::string operator()(const ModelError::TimeOverflow&) const { return "time arithmetic overflow"; }
  std::string operator()(const ModelError::UnsupportedSchema& e) const {
    return "unsupported project schema (found " + debug_project_schema(e.found) + ", expected " +
           debug_project_schema(e.expected) + ")";
  }
};

}  // namespace

std::string format_model_error(const ModelError& error) { return std::visit(Message{}, error.value); }

std::string ModelError::message() const { return format_model_error(*this); }

// Writes the same text as message() to the stream, with no newline added.
void PrintTo(const ModelError& error, std::ostream* os) { *os << format_model_error(error); }

}  // namespace pelorin::models
