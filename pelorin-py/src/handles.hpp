#pragma once
// The handle classes: each holds its pelorin.Project object and the id of one model entity,
// and looks the entity up again on every call.
#include <cstdint>
#include <optional>

#include "binding/class.hpp"
#include "pelorin/models/ids.hpp"

namespace pelorin::py {

struct TrackObject {
  static constexpr const char* kName = "Track";
  static constexpr const char* kThreadPath = "pelorin::track::Track";

  Ref project;
  models::TrackId id;
};

struct ClipObject {
  static constexpr const char* kName = "Clip";
  static constexpr const char* kThreadPath = "pelorin::clip::Clip";

  Ref project;
  models::ClipId id;
};

struct MediaObject {
  static constexpr const char* kName = "Media";
  static constexpr const char* kThreadPath = "pelorin::media::Media";

  Ref project;
  models::MediaId id;
};

struct EffectObject {
  static constexpr const char* kName = "Effect";
  static constexpr const char* kThreadPath = "pelorin::effect::Effect";

  Ref project;
  models::ClipId clip;
  std::uint32_t index = 0;  // position in the clip's effect list
};

// A window of seconds in a media entry, resolved against whichever project it is placed in.
struct MediaSliceObject {
  static constexpr const char* kName = "MediaSlice";
  static constexpr const char* kThreadPath = nullptr;

  double start = 0.0;
  std::optional<double> end;
  models::MediaId media;
};

}  // namespace pelorin::py
