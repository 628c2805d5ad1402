#pragma once
// Making pelorin.Media handles, for the members that hand them out.
#include "binding/class.hpp"
#include "handles.hpp"

namespace pelorin::py {

// A new pelorin.Media handle on `id` in the project object `project`.
inline Py<Ref> make_media_handle(const Ref& project, models::MediaId id) {
  MediaObject media;
  media.project = project;
  media.id = id;
  return make_instance(std::move(media));
}

}  // namespace pelorin::py
