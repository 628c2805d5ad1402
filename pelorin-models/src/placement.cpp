/*
 * Places clips on a project's timeline and edits them: adding media and generated clips,
 * splitting, trimming, moving, ripple-deleting and changing speed. Tick sums and differences are
 * worked in 128-bit integers and checked against the 64-bit tick range. Rates are checked against
 * the timeline's frame rate. Most edits test every refusal, including overlaps through check_free,
 * before touching the clip, so a refused edit leaves the project as it was. A media-backed clip
 * also holds a source window at the media's own rate. Split, trim and speed edits derive it from
 * timeline ticks through rescale_time and the clip's speed, while a generated clip has only its
 * timeline range.
 */
#include "pelorin/models/placement.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "content_checks.hpp"
#include "pelorin/models/evaluate.hpp"
#include "pelorin/models/generated.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/timeline.hpp"
#include "speed_curve.hpp"
#include "text_effects.hpp"
#include "timeline_rules.hpp"

namespace pelorin::models {

namespace {

using i128 = __int128;

// Bounds of a 64-bit tick, used to decide whether a 128-bit intermediate can be stored back.
constexpr std::int64_t kMaxTick = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinTick = std::numeric_limits<std::int64_t>::min();

// True when a 128-bit result lies in the int64 range, so narrowing it loses nothing.
bool fits(i128 v) noexcept { return v >= kMinTick && v <= kMaxTick; }

// Summed in 128 bits so that a start near the int64 maximum plus any duration cannot wrap.
i128 end_of(const TimeRange& r) noexcept {
  return static_cast<i128>(r.start.value) + static_cast<i128>(r.duration.value);
}

// Shared TimeOverflow failure for every tick result that leaves the int64 range.
std::unexpected<ModelError> overflow() { return model_failure(ModelError::TimeOverflow{}); }

// A clip may only occupy ticks whose end is itself a tick.
bool end_fits(std::int64_t start, std::int64_t duration) noexcept {
  // For example, start = kMaxTick - 5 with duration 10 gives a 128-bit end past kMaxTick, so it
  // does not fit.
  return fits(static_cast<i128>(start) + duration);
}

// Timeline ticks scaled by a constant speed into source ticks, truncating toward zero.
// Loaded clips may carry speed parts below 1; they play at 1/1, as the evaluation does.
i128 scale_by_speed(std::int64_t ticks, Rational speed) noexcept {
  // A speed with a part below 1 is replaced here, so the product below never uses it.
  const Rational s = effective_speed(speed);
  // The multiplication is done in 128 bits, so num * ticks cannot overflow before the division.
  // For example, 10 ticks at 3/2 give 30 / 2 = 15 source ticks, and 7 ticks at 1/2 give 7 / 2 = 3.
  return static_cast<i128>(s.num) * ticks / s.den;
}

// Start and duration share one rate; callers pass the timeline rate or a media rate.
TimeRange timeline_range(std::int64_t start, std::int64_t duration, Rational rate) noexcept {
  return {{start, rate}, {duration, rate}};
}

// A failure of the lookup itself is passed through unchanged, and a busy range becomes Overlap on
// this track. `exclude` lets a clip ignore its own current range when it is being resized or moved
// in place.
ModelResult<void> check_free(const Track& track, const TimeRange& range,
                             std::optional<ClipId> exclude) {
  auto busy = check_track_free(track, range, exclude);
  if (!busy) return std::unexpected(std::move(busy.error()));
  if (*busy) return model_failure(ModelError::Overlap{track.id});
  return {};
}

// Both pointers point into the timeline's own containers and are only used until a clip is
// inserted or removed.
struct Located {
  Track* track;
  Clip* clip;
};

// The clip and the track that holds it; any miss is UnknownClip.
ModelResult<Located> locate(Timeline& timeline, ClipId id) {
  // The clip index gives the track's key; the track must exist under that key.
  const auto track_id = track_of_clip(timeline, id);
  Track* track = track_id ? find_track(timeline, *track_id) : nullptr;
  if (track == nullptr) return model_failure(ModelError::UnknownClip{id});
  // The index can name a track that does not hold the clip, so the clip is looked up in that track
  // as well.
  const auto it = track->clips.find(id);
  if (it == track->clips.end()) return model_failure(ModelError::UnknownClip{id});
  return Located{track, &it->second};
}

// The project's media entry for a clip, or UnknownMedia when the id has none.
ModelResult<const MediaSource*> media_of(const Project& project, MediaId id) {
  const MediaSource* media = find_media(project, id);
  if (media == nullptr) return model_failure(ModelError::UnknownMedia{id});
  return media;
}

// Only id, content and timeline range are set; every other field keeps its default. Each call
// draws a new id.
Clip new_clip(ClipSource content, TimeRange timeline) {
  Clip clip;
  clip.id = next_clip_id();
  clip.content = std::move(content);
  clip.timeline = timeline;
  return clip;
}

// The right part of a split: a new clip over `content` and `range` that keeps from `clip` what
// both parts share. Every field of Clip is named here, so a field added to it does not compile
// until it is given its place.
Clip right_part_of(const Clip& clip, ClipSource content, const TimeRange& range) {
  // Taken before `content` is moved into the fresh clip.
  const bool from_media = content.media() != nullptr;
  Clip fresh = new_clip(std::move(content), range);
  // The binding must list exactly as many names as Clip has members. [[maybe_unused]] covers the
  // names that are never read, such as crop and effects, which come from the copy instead.
  [[maybe_unused]] auto& [id, own_content, timeline, link, transform, speed, reversed, speed_curve, preserve_pitch,
                          volume, fade_in, fade_out, denoise, crop, flip_h, flip_v, effects, beats, mask, chroma_key,
                          stabilize, filter, adjust, animation_in, animation_out, animation_combo, audio_role,
                          replaceable, text_editable] = fresh;
  // Starts as a full copy, so whatever is not overwritten below is inherited from the clip being
  // split.
  Clip right = clip;
  // Its own clip over its own part.
  right.id = id;
  right.content = std::move(own_content);
  right.timeline = timeline;
  // Kept from the clip: crop, flip_h, flip_v, effects, beats; for media also how the source
  // plays and how the sound ends.
  if (!from_media) {
    // A generated right part takes speed, reversal, volume and fade-out from the fresh clip's
    // defaults. A media right part keeps the original's values, so it plays the same way and keeps
    // the fade at the clip's end.
    right.speed = speed;
    right.reversed = reversed;
    right.volume = volume;
    right.fade_out = fade_out;
  }
  // What starts afresh, as on a new clip.
  right.link = link;
  right.transform = std::move(transform);
  right.speed_curve = std::move(speed_curve);
  right.preserve_pitch = preserve_pitch;
  right.fade_in = fade_in;
  right.denoise = denoise;
  right.mask = std::move(mask);
  right.chroma_key = chroma_key;
  right.stabilize = stabilize;
  right.filter = std::move(filter);
  right.adjust = adjust;
  right.animation_in = std::move(animation_in);
  right.animation_out = std::move(animation_out);
  right.animation_combo = std::move(animation_combo);
  right.audio_role = audio_role;
  right.replaceable = std::move(replaceable);
  right.text_editable = text_editable;
  return right;
}

}  // namespace

// The clip shows `source` of the media entry at `start`. Its timeline length is the source
// duration rescaled to the timeline rate, and the new clip's id is returned.
ModelResult<ClipId> add_media_clip(Project& project, TrackId track, MediaId media_id,
                                   const TimeRange& source, RationalTime start) {
  auto media = media_of(project, media_id);
  if (!media) return std::unexpected(std::move(media.error()));
  const MediaSource& entry = **media;
  const Rational rate = project.timeline.frame_rate;
  // Only the source start's rate is compared with the media rate; the duration's rate is not
  // checked.
  if (source.start.rate != entry.frame_rate) {
    return model_failure(ModelError::RateMismatch{entry.frame_rate, source.start.rate});
  }
  if (start.rate != rate) return model_failure(ModelError::RateMismatch{rate, start.rate});
  if (source.duration.value < 1) return model_failure(ModelError::InvalidTimeRange{});
  // A still image has no end bound; only its source start must not be negative.
  if (source.start.value < 0 ||
      (!entry.is_image && end_of(source) > static_cast<i128>(entry.duration.value))) {
    return model_failure(ModelError::SourceOutOfBounds{});
  }
  // If rescaling to the timeline rate gives less than one tick, the clip is still given one tick.
  std::int64_t duration = rescale_time(source.duration, rate).value;
  if (duration < 1) duration = 1;
  if (!end_fits(start.value, duration)) return overflow();

  Clip clip = new_clip(ClipSource{ClipSource::Media{media_id, source}},
                       timeline_range(start.value, duration, rate));
  // Overlap and the track's fitness are not tested here and are left to insert_clip.
  return insert_clip(project.timeline, track, std::move(clip));
}

// `range` is used as the clip's timeline range as given.
ModelResult<ClipId> add_generated_clip(Project& project, TrackId track, Generator content,
                                       const TimeRange& range) {
  const Rational rate = project.timeline.frame_rate;
  if (range.start.rate != rate) {
    return model_failure(ModelError::RateMismatch{rate, range.start.rate});
  }
  if (range.duration.value < 1) return model_failure(ModelError::InvalidTimeRange{});
  // The preset may rewrite `content`, so check_generator judges the generator after the preset is
  // applied.
  if (auto ok = apply_text_effect_preset(content); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = check_generator(content); !ok) return std::unexpected(std::move(ok.error()));
  if (!end_fits(range.start.value, range.duration.value)) return overflow();

  Clip clip = new_clip(ClipSource{ClipSource::Generated{std::move(content)}}, range);
  return insert_clip(project.timeline, track, std::move(clip));
}

// The clip keeps its id as the left part, up to `at`. A new clip with a new id, the returned one,
// takes the rest.
ModelResult<ClipId> split_clip(Project& project, ClipId id, RationalTime at) {
  auto found = locate(project.timeline, id);
  if (!found) return std::unexpected(std::move(found.error()));
  Track& track = *found->track;
  Clip& clip = *found->clip;
  const Rational rate = project.timeline.frame_rate;
  if (at.rate != rate) return model_failure(ModelError::RateMismatch{rate, at.rate});
  const std::int64_t start = clip.timeline.start.value;
  const i128 end = end_of(clip.timeline);
  // `at` must fall strictly inside the clip; a cut on either edge would leave an empty part.
  if (!(start < at.value && at.value < end)) return model_failure(ModelError::InvalidTimeRange{});

  std::optional<ClipSource::Media> left_source;
  std::optional<ClipSource::Media> right_source;
  if (const ClipSource::Media* m = clip.content.media()) {
    auto media = media_of(project, m->media);
    if (!media) return std::unexpected(std::move(media.error()));
    const Rational media_rate = (*media)->frame_rate;
    const std::int64_t y = m->source.start.value;
    const std::int64_t s = m->source.duration.value;
    // At least 2 source ticks are needed, so that each part keeps at least one.
    if (s < 2) return model_failure(ModelError::InvalidTimeRange{});
    const auto offset = checked_sub(at.value, start);
    if (!offset) return overflow();
    // The offset into the clip is converted to the media rate, then scaled by speed into source
    // ticks.
    const std::int64_t into_source = rescale_time({*offset, rate}, media_rate).value;
    i128 v = scale_by_speed(into_source, clip.speed);
    // Clamped to 1..s-1. For example, with s = 100, speed 2/1 and a rescaled offset of 60, v = 120
    // becomes 99, so left_len = 99 and right_len = 1.
    if (v < 1) v = 1;
    if (v > s - 1) v = s - 1;
    const std::int64_t left_len = static_cast<std::int64_t>(v);
    const std::int64_t right_len = s - left_len;
    // A reversed clip plays the later part of its source first.
    const i128 left_start = clip.reversed ? static_cast<i128>(y) + right_len : y;
    const i128 right_start = clip.reversed ? y : static_cast<i128>(y) + left_len;
    if (!fits(left_start) || !fits(right_start) || !fits(static_cast<i128>(y) + s)) {
      return overflow();
    }
    left_source = ClipSource::Media{
        m->media, timeline_range(static_cast<std::int64_t>(left_start), left_len, media_rate)};
    right_source = ClipSource::Media{
        m->media, timeline_range(static_cast<std::int64_t>(right_start), right_len, media_rate)};
  }
  // The timeline lengths of the two parts are exact tick differences, with no speed applied.
  const i128 left_ticks = static_cast<i128>(at.value) - start;
  if (!fits(end - at.value) || !fits(left_ticks)) return overflow();
  const std::int64_t right_duration = static_cast<std::int64_t>(end - at.value);
  const std::int64_t left_duration = static_cast<std::int64_t>(left_ticks);
  const TimeRange right_range = timeline_range(at.value, right_duration, rate);

  // Everything the insertion of the right part would refuse is checked before the clip is
  // shortened, so that a refused split changes nothing: the track's kind and the other clips
  // of the track. The clip itself is no obstacle: its left part is rewritten at the timeline
  // rate before the right part goes in.
  if (!track_accepts(track.kind, clip.content)) {
    return model_failure(ModelError::TrackCannotHold{track.id, track.kind});
  }
  if (auto ok = check_free(track, right_range, id); !ok) return std::unexpected(std::move(ok.error()));

  // A generated clip's right part gets a copy of the same generator content.
  Clip right = right_part_of(clip, right_source ? ClipSource{*right_source} : clip.content, right_range);

  // A snapshot of the whole clip, used to restore the left part if the insertion fails.
  const Clip before = clip;
  clip.timeline = timeline_range(start, left_duration, rate);
  // The fade-out belongs to the clip's end, which now lies in the right part.
  clip.fade_out = 0;
  if (left_source) clip.content = ClipSource{*left_source};

  // The key the track is held under: a loaded track's own id may differ from it.
  const TrackId track_id = track_of_clip(project.timeline, id).value_or(track.id);
  auto inserted = insert_clip(project.timeline, track_id, std::move(right));
  // Unreachable after the checks above; kept so that no path leaves a half-made split.
  if (!inserted) {
    // Looked up again by id, since `clip` refers into the track that the insertion changes.
    if (Clip* again = find_clip(project.timeline, id)) *again = before;
  }
  // On success this holds the right part's id.
  return inserted;
}

// `range` becomes the clip's new timeline range. For media, the source window shifts by the same
// distance as the timeline start, converted to the media rate and scaled by speed.
ModelResult<void> trim_clip(Project& project, ClipId id, const TimeRange& range) {
  if (range.duration.value < 1) return model_failure(ModelError::InvalidTimeRange{});
  auto found = locate(project.timeline, id);
  if (!found) return std::unexpected(std::move(found.error()));
  Track& track = *found->track;
  Clip& clip = *found->clip;
  const Rational rate = project.timeline.frame_rate;
  if (range.start.rate != rate) {
    return model_failure(ModelError::RateMismatch{rate, range.start.rate});
  }
  // Both the end and the overlap are checked before anything is read from the source, so a refusal
  // changes nothing.
  if (!end_fits(range.start.value, range.duration.value)) return overflow();
  if (auto ok = check_free(track, range, id); !ok) return std::unexpected(std::move(ok.error()));

  std::optional<TimeRange> new_source;
  if (const ClipSource::Media* m = clip.content.media()) {
    auto media = media_of(project, m->media);
    if (!media) return std::unexpected(std::move(media.error()));
    const MediaSource& entry = **media;
    const std::int64_t y = m->source.start.value;
    const std::int64_t s = m->source.duration.value;
    // The distance the start moves, negative when the clip is extended to the left.
    const auto moved = checked_sub(range.start.value, clip.timeline.start.value);
    if (!moved) return overflow();
    const std::int64_t dm = rescale_time({*moved, rate}, entry.frame_rate).value;
    const std::int64_t lm = rescale_time(range.duration, entry.frame_rate).value;
    const i128 shift = scale_by_speed(dm, clip.speed);
    i128 len = scale_by_speed(lm, clip.speed);
    // A one-tick source window at least, however short the scaled length is.
    if (len < 1) len = 1;
    // A reversed clip's start shows the end of its source, so moving the start moves that end.
    i128 n = clip.reversed ? static_cast<i128>(y) + s - shift - len : static_cast<i128>(y) + shift;
    // An image has no end, so a start that would fall before 0 is pinned to 0 instead of being
    // refused.
    if (entry.is_image) {
      if (n < 0) n = 0;
    } else if (n < 0 || n + len > entry.duration.value) {
      return model_failure(ModelError::SourceOutOfBounds{});
    }
    if (!fits(n) || !fits(len) || !fits(n + len)) return overflow();
    new_source = timeline_range(static_cast<std::int64_t>(n), static_cast<std::int64_t>(len),
                                entry.frame_rate);
  }

  // The clip is written only here, after every check has passed.
  clip.timeline = range;
  if (new_source) clip.content.media()->source = *new_source;
  return {};
}

// The clip keeps its duration and lands at `start` on `track_id`, which may be its own track.
ModelResult<void> move_clip(Project& project, ClipId id, TrackId track_id, RationalTime start) {
  const Rational rate = project.timeline.frame_rate;
  if (start.rate != rate) return model_failure(ModelError::RateMismatch{rate, start.rate});
  // A negative start is refused here, unlike in trim and split, which do not test the sign.
  if (start.value < 0) return model_failure(ModelError::InvalidTimeRange{});
  auto found = locate(project.timeline, id);
  if (!found) return std::unexpected(std::move(found.error()));
  Track* target = find_track(project.timeline, track_id);
  if (target == nullptr) return model_failure(ModelError::UnknownTrack{track_id});
  Clip& clip = *found->clip;
  if (!track_accepts(target->kind, clip.content)) {
    return model_failure(ModelError::TrackCannotHold{track_id, target->kind});
  }
  const std::int64_t duration = clip.timeline.duration.value;
  if (!end_fits(start.value, duration)) return overflow();
  const TimeRange range = timeline_range(start.value, duration, rate);
  // The clip's own id is excluded only when it stays on its track; another track cannot hold it.
  const bool same_track = target == found->track;
  if (auto ok = check_free(*target, range, same_track ? std::optional<ClipId>(id) : std::nullopt);
      !ok) {
    return std::unexpected(std::move(ok.error()));
  }

  if (same_track) {
    clip.timeline = range;
    return {};
  }
  const TrackId from = found->track->id;
  // A move between tracks removes the clip and inserts it again, which keeps the clip index in
  // step.
  std::optional<Clip> taken = remove_clip(project.timeline, id);
  if (!taken) return model_failure(ModelError::UnknownClip{id});
  const Clip before = *taken;
  taken->timeline = range;
  if (auto inserted = insert_clip(project.timeline, track_id, std::move(*taken)); !inserted) {
    // Unreachable after the checks above; the clip goes back where it was.
    Track* home = find_track(project.timeline, from);
    if (home != nullptr) {
      // The index entry is rewritten directly, since the restore goes around insert_clip.
      home->clips.insert_or_assign(id, before);
      project.timeline.clip_index[id] = from;
    }
    return std::unexpected(std::move(inserted.error()));
  }
  return {};
}

// The clip is removed, every clip on the same track that starts at or after its start is pulled
// left by its duration, and the removed clip is returned.
ModelResult<Clip> ripple_delete_clip(Project& project, ClipId id) {
  auto found = locate(project.timeline, id);
  // Any failure of locate is reported as UnknownClip.
  if (!found) return model_failure(ModelError::UnknownClip{id});
  const Track& track = *found->track;
  const TimeRange removed = found->clip->timeline;

  // Every shift is checked before the clip goes, so that a refused ripple changes nothing.
  std::vector<ClipId> later;
  for (const auto& [other_id, other] : track.clips) {
    // Clips starting before the removed one stay put, even if they overlap it.
    if (other_id == id || other.timeline.start.value < removed.start.value) continue;
    // Raw tick values are subtracted, so they must share the removed clip's rate.
    if (other.timeline.start.rate != removed.duration.rate) {
      return model_failure(
          ModelError::RateMismatch{removed.duration.rate, other.timeline.start.rate});
    }
    // Only the check is needed here; the subtraction itself is done after the removal.
    if (!checked_sub(other.timeline.start.value, removed.duration.value)) return overflow();
    later.push_back(other_id);
  }

  // The key the track is held under: a loaded track's own id may differ from it.
  const TrackId track_id = track_of_clip(project.timeline, id).value_or(track.id);
  std::optional<Clip> taken = remove_clip(project.timeline, id);
  if (!taken) return model_failure(ModelError::UnknownClip{id});
  // The track is looked up again by its key after the removal, and the collected ids are shifted
  // in place.
  Track* holder = find_track(project.timeline, track_id);
  for (const ClipId other_id : later) {
    Clip& other = holder->clips.at(other_id);
    other.timeline.start.value -= removed.duration.value;
  }
  return std::move(*taken);
}

// The speed and reversal of a media clip change, and its timeline duration is recomputed from the
// source length. The start stays where it is.
ModelResult<void> set_speed(Project& project, ClipId id, Rational speed, bool reversed) {
  // Both parts must be at least 1, which also refuses zero and negative speeds.
  if (speed.num < 1 || speed.den < 1) {
    return model_failure(ModelError::InvalidParameter{"speed must be positive"});
  }
  auto found = locate(project.timeline, id);
  if (!found) return std::unexpected(std::move(found.error()));
  Clip& clip = *found->clip;
  const ClipSource::Media* media = clip.content.media();
  if (media == nullptr) {
    return model_failure(ModelError::InvalidParameter{"speed requires a media-backed clip"});
  }
  const Rational rate = project.timeline.frame_rate;
  // The source length at the timeline rate, from which the new duration is derived.
  const std::int64_t s = rescale_time(media->source.duration, rate).value;

  std::int64_t d;
  // With a curve, the duration is round(s / g), where g is the speed times the curve's progress at
  // 1.0. For example, s = 100, speed 2/1 and progress 0.5 give g = 1 and d = 100.
  if (has_speed_curve(clip.speed_curve)) {
    const double g = static_cast<double>(speed.num) / static_cast<double>(speed.den) *
                     speed_curve_progress(clip.speed_curve, 1.0);
    // A g that is zero, negative or NaN leaves the duration at the source length.
    if (!(g > 0.0)) {
      d = s;
    } else {
      const double q = std::round(static_cast<double>(s) / g);
      // Compared against 2^63 exactly; anything at or past it saturates.
      if (std::isnan(q)) {
        d = s;
      } else if (q >= 9223372036854775808.0) {
        d = kMaxTick;
      } else if (q < -9223372036854775808.0) {
        d = kMinTick;
      } else {
        d = static_cast<std::int64_t>(q);
      }
    }
  } else {
    // Without a curve, d = s * den / num, truncated. For example, s = 100 at 3/2 gives 200 / 3 =
    // 66.
    d = saturate_i64(static_cast<i128>(s) * speed.den / speed.num);
  }
  // Never shorter than one tick.
  if (d < 1) d = 1;

  const std::int64_t start = clip.timeline.start.value;
  if (!end_fits(start, d)) return overflow();
  const TimeRange range = timeline_range(start, d, rate);
  if (auto ok = check_free(*found->track, range, id); !ok) return std::unexpected(std::move(ok.error()));

  // Speed, reversal and range are written together, only after the overlap check.
  clip.speed = speed;
  clip.reversed = reversed;
  clip.timeline = range;
  return {};
}

}  // namespace pelorin::models
