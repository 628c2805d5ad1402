#include "handles.hpp"

#include "classes.hpp"
#include "clip.hpp"
#include "clip_members.hpp"
#include "media.hpp"
#include "members.hpp"
#include "track.hpp"

namespace pelorin::py {

// Members are listed in each class's parts: methods with method<...>, properties with
// getter/property, slots with repr_slot and the like (binding/class.hpp).

const ClassDef kMediaClass = define_class<MediaObject>(join_members({
    .doc = "A probed source file in the project's media pool.",
}, {media_members()}));

const ClassDef kMediaSliceClass = define_class<MediaSliceObject>(join_members({
    .doc = "A trimmed window into a [`Media`] asset (content descriptor, not a copy).",
}, {media_slice_members()}));

const ClassDef kTrackClass = define_class<TrackObject>(join_members({
    .doc = "A single timeline lane holding non-overlapping clips.",
}, {track_placement_members(), track_members()}));

// One member table per area of the clip, each in its own file.
const ClassDef kClipClass = define_class<ClipObject>(join_members({
    .doc = "A clip placement on a track.",
}, {clip_handle_members(), clip_edit_members(), clip_transform_members(), clip_effect_members(),
    clip_animation_members(), clip_text_members()}));

}  // namespace pelorin::py
