#include "handles.hpp"

#include "classes.hpp"

namespace pelorin::py {

// Members are listed in each class's parts: methods with method<...>, properties with
// getter/property, slots with repr_slot and the like (binding/class.hpp).

const ClassDef kMediaClass = define_class<MediaObject>({
    .doc = "A probed source file in the project's media pool.",
});

const ClassDef kMediaSliceClass = define_class<MediaSliceObject>({
    .doc = "A trimmed window into a [`Media`] asset (content descriptor, not a copy).",
});

const ClassDef kTrackClass = define_class<TrackObject>({
    .doc = "A single timeline lane holding non-overlapping clips.",
});

const ClassDef kClipClass = define_class<ClipObject>({
    .doc = "A clip placement on a track.",
});

}  // namespace pelorin::py
