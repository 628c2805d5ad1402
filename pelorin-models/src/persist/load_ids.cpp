/*
 * Raises the id counters past every id a loaded project holds, by handing each id found in it to
 * the matching advance_*_ids_past call. Ids are visited both as map keys and as the records' own
 * id fields, and also where other records refer to them (clip index, media of clip sources,
 * transition sides), so a key that differs from its record's field is covered as well.
 */
#include "id_counters.hpp"
#include "pelorin/models/ids.hpp"
#include "persist/document.hpp"

namespace pelorin::models {

void advance_id_counters_past(const Project& project) {
  advance_project_ids_past(project.id);
  for (const auto& [id, media] : project.media) {
    advance_media_ids_past(id);
    advance_media_ids_past(media.id);
  }
  const Timeline& timeline = project.timeline;
  for (TrackId id : timeline.order) advance_track_ids_past(id);
  for (const auto& [clip, track] : timeline.clip_index) {
    advance_clip_ids_past(clip);
    advance_track_ids_past(track);
  }
  for (const auto& [id, track] : timeline.tracks) {
    advance_track_ids_past(id);
    advance_track_ids_past(track.id);
    for (const auto& [clip_id, clip] : track.clips) {
      advance_clip_ids_past(clip_id);
      advance_clip_ids_past(clip.id);
      // Only clips whose source is media carry a media id; other sources add nothing here.
      if (const ClipSource::Media* m = clip.content.media()) advance_media_ids_past(m->media);
    }
    for (const Transition& t : track.transitions) {
      advance_clip_ids_past(t.left);
      advance_clip_ids_past(t.right);
    }
  }
}

}  // namespace pelorin::models
