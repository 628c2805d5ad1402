#pragma once
// pelorin.Track: a handle on one track of a project's timeline.
#include "binding/class.hpp"
#include "handles.hpp"
#include "pelorin/models/project.hpp"
#include "project.hpp"

namespace pelorin::py {

using TrackInstance = Instance<TrackObject>;

// A new pelorin.Track handle on `id` in the project object `project`.
Py<Ref> make_track_handle(const Ref& project, models::TrackId id);

// The project steps of a Track member once its arguments are converted: the project's thread
// and exclusive hold, then the track lookup ("stale track handle" when it is gone).
struct TrackScope {
  Hold hold;
  models::Project* model = nullptr;
  models::Track* track = nullptr;
};
Py<TrackScope> enter_track(TrackInstance& self);

// The members of the Track class: its fields, clip queries, removal and slots, and (in
// track_place.cpp) add and append.
ClassParts track_members();
ClassParts track_placement_members();

}  // namespace pelorin::py
