/*
 * Turns the heard media clips of a project into sample-positioned segments and mixes them block by
 * block into interleaved stereo at 48000 Hz. collect_audio_segments walks the tracks in order and
 * the clips of each by start. It keeps the clips that is_heard accepts and converts their
 * timeline, source, fade and volume-keyframe positions from ticks to samples with
 * ticks_to_samples. mix_audio_block is then called with each block's first timeline sample. It
 * opens, seeks and reads each overlapping segment's source through the mixdown's opener, adds the
 * samples with their gain into the zeroed buffer and clamps the sum. Each segment keeps its own
 * source between calls, and every segment reads through the mixdown's one scratch buffer.
 */
#include "pelorin/render/audio_mix.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "audio_segments.hpp"
#include "pelorin/av/wide_math.hpp"
#include "pelorin/models/evaluate.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/models/timeline.hpp"

namespace pelorin::render {

namespace {

using av::i128;

// Volume keyframes move from clip-local ticks to clip-local samples; values and easings stay.
models::ScalarParam volume_in_samples(const models::ScalarParam& volume, models::Rational rate) {
  // Only keyframe times change; a volume with no keyframes comes back as it went in.
  models::ScalarParam out = volume;
  if (auto* kf = out.keyframes()) {
    for (auto& k : *kf) k.t = ticks_to_samples(k.t, rate);
  }
  return out;
}

// A clip is heard only if no constant volume at or below 0 silences it and it plays at exactly 1:1
// speed, with no keyframed speed curve, no constant curve other than 1, no reversal and no
// denoise. It must also play its own audio under the track's audio links and slice a pool entry
// that has audio.
bool is_heard(const models::Project& project, const models::Clip& clip,
              const std::unordered_set<std::uint64_t>& audio_links) {
  if (const float* v = clip.volume.constant_value(); v != nullptr && *v <= 0.0f) return false;
  if (clip.speed.num != clip.speed.den) return false;
  if (clip.reversed) return false;
  if (clip.speed_curve.is_keyframed()) return false;
  if (const float* c = clip.speed_curve.constant_value(); c != nullptr && *c != 1.0f) return false;
  if (clip.denoise) return false;
  if (!models::clip_plays_own_audio(project.timeline, clip.id, audio_links)) return false;
  const auto* slice = clip.content.media();
  if (slice == nullptr) return false;
  const models::MediaSource* media = models::find_media(project, slice->media);
  return media != nullptr && media->has_audio;
}

// Wraps a decoder error with the step and the path, giving text shaped like "seek audio source
// <path>: <decoder text>".
core::DecodeError mix_failure(const char* what, const std::string& path, const core::DecodeError& error) {
  return core::decode_error(std::string(what) + " " + path + ": " + core::format_decode_error(error));
}

}  // namespace

// Computes ticks * den * 48000 / num in 128 bits. For example, 90 ticks at 30/1 give 90 * 1 *
// 48000 / 30 = 144000 samples.
std::int64_t ticks_to_samples(std::int64_t ticks, models::Rational rate) noexcept {
  if (rate.num <= 0 || rate.den <= 0) return 0;
  // |ticks| < 2^63, den < 2^31, 48000 < 2^16: the product fits in 128 bits.
  return models::saturate_i64(static_cast<i128>(ticks) * rate.den * kMixSampleRate / rate.num);
}

std::optional<AudioMixdown> collect_audio_segments(const models::Project& project, MixSourceOpener open) {
  const models::Rational rate = project.timeline.frame_rate;
  AudioMixdown mix;
  const std::unordered_set<std::uint64_t> audio_links = models::audio_track_links(project.timeline);
  for (const models::TrackId track_id : models::tracks_in_order(project.timeline)) {
    const models::Track* track = models::find_track(project.timeline, track_id);
    // A muted track adds nothing, whatever its clips are.
    if (track->muted) continue;
    for (const models::Clip* clip : models::sorted_clips(*track)) {
      if (!is_heard(project, *clip, audio_links)) continue;
      // The source start is in the media's ticks, so it is converted with its own rate rather than
      // the timeline rate used for the other positions.
      const auto& source = clip->content.media()->source;
      AudioSegment seg;
      seg.path = models::find_media(project, clip->content.media()->media)->path;
      seg.volume = volume_in_samples(clip->volume, rate);
      const std::int64_t start = clip->timeline.start.value;
      seg.start = ticks_to_samples(start, rate);
      // Start and duration are added in ticks with saturation before converting, so a huge stored
      // duration cannot overflow.
      seg.end = ticks_to_samples(models::saturating_add(start, clip->timeline.duration.value), rate);
      seg.source_start = ticks_to_samples(source.start.value, source.start.rate);
      seg.fade_in = ticks_to_samples(clip->fade_in, rate);
      seg.fade_out = ticks_to_samples(clip->fade_out, rate);
      mix.segments.push_back(std::move(seg));
    }
  }
  if (mix.segments.empty()) return std::nullopt;
  // An empty opener falls back to open_mix_source.
  mix.open = open ? std::move(open) : MixSourceOpener(open_mix_source);
  return mix;
}

std::expected<void, core::DecodeError> mix_audio_block(AudioMixdown& mixdown, std::int64_t first,
                                                       std::span<float> buffer) {
  // The buffer starts silent so each segment's samples can be added to it, and a block that no
  // clip overlaps stays zero.
  std::fill(buffer.begin(), buffer.end(), 0.0f);
  // n counts stereo frames. A buffer of 3200 floats covers 1600 samples, the timeline range [J,
  // E).
  const std::int64_t n = static_cast<std::int64_t>(buffer.size() / 2);
  const std::int64_t J = first;
  const std::int64_t E = models::saturating_add(J, n);
  for (AudioSegment& seg : mixdown.segments) {
    // The export moves forward only: a source the mix has passed is closed, so that an edit
    // of thousands of cuts holds the decoders of the clips now heard, not of every clip so far.
    if (seg.source && (seg.end <= J || seg.exhausted)) seg.source.reset();
    // Segments outside [J, E), or already exhausted, are skipped, so an exhausted source is never
    // read again.
    if (!(seg.start < E && seg.end > J) || seg.exhausted) continue;
    if (!seg.source) {
      auto opened = mixdown.open ? mixdown.open(seg.path) : open_mix_source(seg.path);
      if (!opened) return std::unexpected(mix_failure("open audio source", seg.path, opened.error()));
      seg.source = std::move(*opened);
    }
    // t and u bound the overlap of the segment and the block.
    const std::int64_t t = std::max(seg.start, J);
    const std::int64_t u = std::min(E, seg.end);
    if (t >= u) continue;  // a clip whose end lies before its start, from a stored project
    // This is the source sample that plays at timeline sample t. For a segment starting at 48000
    // with source_start 1000, a block at 50000 asks for source sample 3000.
    const std::int64_t requested =
        models::saturating_add(seg.source_start, models::saturating_sub(t, seg.start));
    if (auto sought = seg.source->seek(requested); !sought)
      return std::unexpected(mix_failure("seek audio source", seg.path, sought.error()));
    std::int64_t g = 0;
    // When the source lands past the requested sample, the first g samples of the overlap stay
    // silent so the rest stays aligned. g never exceeds the overlap, and a source that reports no
    // position gets g = 0.
    if (const auto p = seg.source->position())
      g = std::clamp(models::saturating_sub(*p, requested), std::int64_t{0}, u - t);
    if (t + g == u) continue;

    const std::int64_t m = u - t - g;  // at most n: bounded by the caller's buffer
    // The scratch holds m stereo frames and is reused by every segment.
    mixdown.scratch.resize(static_cast<std::size_t>(m) * 2, 0.0f);
    auto got = seg.source->read(std::span<float>(mixdown.scratch.data(), static_cast<std::size_t>(m) * 2));
    if (!got) return std::unexpected(mix_failure("decode audio source", seg.path, got.error()));
    // A source that claims more than it was given room for is held to what fits.
    const std::int64_t k = std::min(static_cast<std::int64_t>(std::min<std::size_t>(*got, static_cast<std::size_t>(m))), m);
    // A short read marks the source exhausted; the next call closes it and skips the segment.
    if (k < m) seg.exhausted = true;

    // Writing starts at block frame t + g - J, two floats per frame.
    float* out = buffer.data() + static_cast<std::size_t>(t + g - J) * 2;
    const float* in = mixdown.scratch.data();
    const float* unity = seg.volume.constant_value();
    // A constant volume of exactly 1 with no fades adds the samples unchanged. Otherwise
    // clip_gain_at gives each frame's gain at its clip-local sample, over the clip's length in
    // samples.
    if (unity != nullptr && *unity == 1.0f && seg.fade_in == 0 && seg.fade_out == 0) {
      for (std::int64_t i = 0; i < 2 * k; ++i) out[i] += in[i];
    } else {
      const std::int64_t length = models::saturating_sub(seg.end, seg.start);
      const std::int64_t q0 = models::saturating_sub(t + g, seg.start);
      for (std::int64_t i = 0; i < k; ++i) {
        const float gain = models::clip_gain_at(models::saturating_add(q0, i), length, seg.volume, seg.fade_in, seg.fade_out);
        out[2 * i] += in[2 * i] * gain;
        out[2 * i + 1] += in[2 * i + 1] * gain;
      }
    }
  }
  // Overlapping clips can sum beyond [-1, 1], so each float is clamped only after every segment
  // has been added.
  for (float& v : buffer) v = std::clamp(v, -1.0f, 1.0f);
  return {};
}

std::expected<std::unique_ptr<MixSource>, core::DecodeError> open_mix_source(const std::string& path) {
  return decoder::open_audio_source(path, kMixSampleRate, kMixChannels);
}

}  // namespace pelorin::render
