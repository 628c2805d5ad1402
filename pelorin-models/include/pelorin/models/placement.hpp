#pragma once
// The commands that create clips and change where and how long they sit on the timeline.
//
// Timeline times are ticks at the timeline's frame rate; source ranges are ticks at the
// media's frame rate. Each command runs every check before it writes: a failure leaves the
// project as it was. A clip whose end would pass the largest 64-bit tick is refused with
// TimeOverflow.

#include "pelorin/models/clip.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::models {

// A clip playing `source` (media ticks) of a pool entry from timeline tick `start`, at speed
// 1; its timeline length is the source length at the timeline rate, at least 1 tick. Stills
// accept a source of any length.
ModelResult<ClipId> add_media_clip(Project& project, TrackId track, MediaId media,
                                   const TimeRange& source, RationalTime start);

// A clip of generated content occupying `range` (timeline ticks). A text style's effect
// preset is applied and the content checked before the clip is built.
ModelResult<ClipId> add_generated_clip(Project& project, TrackId track, Generator content,
                                       const TimeRange& range);

// Splits at a tick strictly inside the clip; the clip keeps the left part and the id of the
// new right part is returned. The right part starts from the defaults and takes speed,
// reverse, volume and fade-out (media only), crop, flips, effects and beats.
ModelResult<ClipId> split_clip(Project& project, ClipId clip, RationalTime at);

// A new timeline range on the clip's own track; a media clip's source range follows its start
// and length (through speed and reverse).
ModelResult<void> trim_clip(Project& project, ClipId clip, const TimeRange& range);

// A new start on the same or another track, length kept. Transitions are not updated.
ModelResult<void> move_clip(Project& project, ClipId clip, TrackId track, RationalTime start);

// Removes the clip and moves every clip of its track that started at or after it earlier by
// its length. Returns the removed clip.
ModelResult<Clip> ripple_delete_clip(Project& project, ClipId clip);

// A media clip's constant speed (both parts at least 1) and direction; its timeline length is
// derived again from the source length.
ModelResult<void> set_speed(Project& project, ClipId clip, Rational speed, bool reversed);

}  // namespace pelorin::models
