#pragma once

#include <string_view>

namespace pelorin::models {

// Decides which clip content a track accepts; Audio tracks come first in the track order.
enum class TrackKind { Video, Audio, Text, Sticker, Effect, Filter, Adjustment };

// "Video", "Audio", "Text", "Sticker", "Effect", "Filter", "Adjustment".
std::string_view track_kind_name(TrackKind kind) noexcept;

}  // namespace pelorin::models
