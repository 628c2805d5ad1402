/*
 * Gives each TrackKind its display name; a value outside the seven enumerators falls through the
 * switch to "Unknown".
 */
#include "pelorin/models/track_kind.hpp"

namespace pelorin::models {

std::string_view track_kind_name(TrackKind kind) noexcept {
  switch (kind) {
    case TrackKind::Video: return "Video";
    case TrackKind::Audio: return "Audio";
    case TrackKind::Text: return "Text";
    case TrackKind::Sticker: return "Sticker";
    case TrackKind::Effect: return "Effect";
    case TrackKind::Filter: return "Filter";
    case TrackKind::Adjustment: return "Adjustment";
  }
  return "Unknown";
}

}  // namespace pelorin::models
