#pragma once
// pelorin.Media, a handle on one media pool entry, and pelorin.MediaSlice, a window of
// seconds in an entry that is resolved by id wherever it is placed.
#include <optional>

#include "binding/class.hpp"
#include "handles.hpp"
#include "pelorin/models/project.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::py {

using MediaInstance = Instance<MediaObject>;
using MediaSliceInstance = Instance<MediaSliceObject>;

// PelorinError "stale media handle".
std::unexpected<Raised> stale_media_handle();

// What placing a pelorin.Media or pelorin.MediaSlice selects: the entry and its source range
// in media ticks at the entry's frame rate.
struct MediaPlacement {
  models::MediaId media;
  models::TimeRange source;
};

// For `content` that is a pelorin.Media or pelorin.MediaSlice, the entry and source range that
// placing it in `model` (owned by the project object `project`) selects, for an optional
// placement length in seconds; none for any other content. A Media of another project object
// is refused; a slice is resolved by its id alone.
Py<std::optional<MediaPlacement>> media_placement(PyObject* project, const models::Project& model,
                                                  PyObject* content, std::optional<double> duration);

// The source range of a slice in `model`, for an optional placement length in seconds.
Py<models::TimeRange> slice_source_range(const models::Project& model, const MediaSliceObject& slice,
                                         std::optional<double> duration);

// The Media class's getters, subclip, slicing and __repr__; MediaSlice's __repr__.
ClassParts media_members();
ClassParts media_slice_members();

}  // namespace pelorin::py
