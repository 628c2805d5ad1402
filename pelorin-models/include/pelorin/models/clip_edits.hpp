#pragma once
// Validated edits of a clip's transform, crop and flips, volume and fades. Every edit checks
// everything before it writes; a failed edit leaves the clip as it was.

#include <cstdint>
#include <optional>

#include "pelorin/models/clip.hpp"
#include "pelorin/models/edit_values.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::models {

// Without a time all five properties become constants. With a timeline tick (at the
// timeline rate), constants are overwritten and keyframed properties get a linear keyframe
// at that tick, clamped into the clip. Clips on Audio tracks are refused.
ModelResult<void> set_transform_property(Project& project, ClipId clip, const TransformValue& value,
                                         std::optional<RationalTime> at);

// Stores crop and flips together. Clips on Audio tracks are refused.
ModelResult<void> set_crop(Project& project, ClipId clip, const CropRect& crop, bool flip_h,
                           bool flip_v);

// A given volume becomes a constant; both fades (timeline ticks, each within 0..=clip
// duration) are always overwritten. Only media clips carry audio.
ModelResult<void> set_audio_gain(Project& project, ClipId clip, std::optional<float> volume,
                                 RationalTime fade_in, RationalTime fade_out);

}  // namespace pelorin::models
