#include "pelorin/render/export.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "pelorin/av/wide_math.hpp"
#include "pelorin/core/frame.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/time.hpp"
#include "pelorin/models/timeline.hpp"
#include "pelorin/render/audio_mix.hpp"
#include "pelorin/render/scene.hpp"
#include "audio_segments.hpp"
#include "export_steps.hpp"
#include "frame_pass.hpp"
#include "renderer_state.hpp"
#include "scene_steps.hpp"

namespace pelorin::render {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A frame's audio is mixed and written in blocks of at most this many samples, so that a
// very slow frame rate cannot ask for one unbounded buffer.
constexpr std::int64_t kMaxAudioBlock = kMixSampleRate;

// rate is positive; index * den * 48000 stays below 2^111, so the product cannot overflow.
std::int64_t floor_samples(std::uint64_t index, models::Rational rate) noexcept {
  return models::saturate_i64(av::i128{index} * rate.den * kMixSampleRate / rate.num);
}

// Mixes and writes frame audio; drops the mixdown for good when the encoder has no audio track.
std::expected<void, RenderError> write_frame_audio(std::optional<AudioMixdown>& mix, encoder::VideoEncoder& encoder,
                                                   SampleSpan span, std::vector<float>& buffer) {
  for (std::int64_t done = 0; mix && done < span.count; ) {
    const std::int64_t n = std::min(kMaxAudioBlock, span.count - done);
    const std::int64_t first = span.first + done;  // first + count never passes 2^63 - 1
    buffer.resize(static_cast<std::size_t>(n) * 2, 0.0f);
    if (auto mixed = mix_audio_block(*mix, first, buffer); !mixed) return std::unexpected(RenderError{mixed.error()});
    auto written = encoder.write_audio(buffer, models::RationalTime{first, {static_cast<std::int32_t>(kMixSampleRate), 1}});
    if (!written) {
      if (written.error().kind != encoder::EncodeErrorKind::Unsupported)
        return std::unexpected(RenderError{std::move(written.error())});
      mix.reset();
    }
    done += n;
  }
  return {};
}

// The picture of a pass, whose rows are mapped when it has a compositor's pass. An untouched
// frame goes to the encoder with what keeps its rows, so that it need not copy them; layers
// over it are written into its own rows when nothing else holds them.
encoder::EncodeResult write_picture(Renderer& renderer, encoder::VideoEncoder& encoder, ExportPass& pass,
                                    const std::optional<core::RgbaRows>& rows, models::RationalTime time) {
  if (auto* over = std::get_if<OverlaidFrame>(&pass)) {
    if (const auto base = take_untouched_rows(renderer, over->base)) {
      auto held = std::make_shared<const UntouchedFrame>(std::move(over->base));
      return encoder.write_video_overlaid_held(*base, *rows, over->rects, held, time);
    }
    return encoder.write_video_overlaid(over->base.rows, *rows, over->rects, time);
  }
  if (auto* alone = std::get_if<UntouchedFrame>(&pass)) {
    auto held = std::make_shared<const UntouchedFrame>(std::move(*alone));
    return encoder.write_video_nv12_held(held->rows, held, time);
  }
  return encoder.write_video_rows(*rows, time);
}

}  // namespace

std::uint32_t export_side(std::uint32_t side) noexcept {
  const std::uint32_t even = side & ~std::uint32_t{1};
  return even < 4 ? 2 : even;
}

std::uint64_t export_frame_count(models::RationalTime duration, models::Rational frame_rate) noexcept {
  const std::int64_t frames = models::rescale_time(duration, frame_rate).value;
  return frames < 0 ? 0 : static_cast<std::uint64_t>(frames);
}

SampleSpan frame_sample_span(std::uint64_t index, models::Rational rate) noexcept {
  if (rate.num <= 0 || rate.den <= 0) return {};
  const std::int64_t first = floor_samples(index, rate);
  const std::int64_t next = index == std::numeric_limits<std::uint64_t>::max() ? kMax : floor_samples(index + 1, rate);
  const std::int64_t count = next - first;
  return {first, count < 1 ? 0 : count};
}

std::expected<std::uint64_t, RenderError> export_frames(Renderer& renderer, const models::Project& project,
                                                        encoder::VideoEncoder& encoder, std::uint32_t width,
                                                        std::uint32_t height, models::Rational frame_rate,
                                                        const ExportProgress& progress) {
  const std::uint64_t total = export_frame_count(models::timeline_duration(project.timeline), frame_rate);
  const bool same_size = models::OutputSize{width, height} == output_size(project);
  std::optional<AudioMixdown> mix = collect_audio_segments(project);
  std::vector<float> samples;

  // total is at most 2^63 - 1, so every index is a valid tick.
  const auto time_of = [&](std::uint64_t i) { return models::RationalTime{static_cast<std::int64_t>(i), frame_rate}; };
  const auto submit = [&](std::uint64_t i) -> std::expected<ExportPass, RenderError> {
    auto scene = build_scene(project, time_of(i));
    if (!scene) return std::unexpected(RenderError{std::move(scene.error())});
    if (!same_size) rescale_scene(*scene, width, height);
    auto pass = submit_export_scene(renderer, project, *scene);
    // The export goes only forward, so a decoder this frame did not use shows a clip that has
    // ended (or lies hidden): it is closed, and opened again should a later frame show it.
    if (pass) close_unused_decoders(state_of(renderer));
    return pass;
  };
  // Frame i + 1 is submitted before frame i is converted and encoded, so that the GPU's
  // threads render it meanwhile; its failure is reported where its own turn comes. Frame i
  // is converted from its mapped read-back buffer, which it holds until the end of its turn;
  // an untouched frame holds its decoded picture.
  std::optional<std::expected<ExportPass, RenderError>> next;
  if (total > 0) next.emplace(submit(0));
  for (std::uint64_t i = 0; i < total; ++i) {
    if (progress && !progress(i, total)) return std::unexpected(RenderError{RenderError::Cancelled{}});
    std::expected<ExportPass, RenderError> pass = std::move(*next);
    next.reset();
    if (!pass) return std::unexpected(std::move(pass.error()));
    PendingFrame* pending = std::get_if<PendingFrame>(&*pass);
    if (auto* over = std::get_if<OverlaidFrame>(&*pass)) pending = &over->pass;
    std::optional<core::RgbaRows> rows;
    if (pending != nullptr) {
      auto mapped = map_frame(renderer, *pending);
      if (!mapped) return std::unexpected(std::move(mapped.error()));
      rows = *mapped;
    }
    if (i + 1 < total) next.emplace(submit(i + 1));
    auto written = write_picture(renderer, encoder, *pass, rows, time_of(i));
    if (!written) return std::unexpected(RenderError{std::move(written.error())});
    if (mix) {
      if (auto audio = write_frame_audio(mix, encoder, frame_sample_span(i, frame_rate), samples); !audio)
        return std::unexpected(std::move(audio.error()));
    }
  }
  if (auto done = encoder.finalize(); !done) return std::unexpected(RenderError{std::move(done.error())});
  // The last chance to stop: until the file is in place, stopping leaves the old one.
  if (progress && !progress(total, total)) return std::unexpected(RenderError{RenderError::Cancelled{}});
  if (auto finished = encoder.finish(); !finished) return std::unexpected(RenderError{std::move(finished.error())});
  return total;
}

std::expected<std::uint64_t, RenderError> export_with_progress(Renderer& renderer, const models::Project& project,
                                                               const std::string& path, std::uint32_t width,
                                                               std::uint32_t height, models::Rational frame_rate,
                                                               const ExportProgress& progress) {
  // The export must never write over its own source, whatever the spelling of the path.
  if (const models::MediaSource* media = models::media_file_at(project, path)) {
    return std::unexpected(RenderError{
        encoder::EncodeError{encoder::EncodeErrorKind::Init, models::media_overwrite_refusal(path, *media)}});
  }
  encoder::EncoderSettings settings;
  settings.width = export_side(width);
  settings.height = export_side(height);
  settings.frame_rate = frame_rate;
  settings.color.matrix = core::ColorMatrix::Bt709;
  if (collect_audio_segments(project))
    settings.audio = encoder::AudioConfig{kMixSampleRate, kMixChannels};
  auto encoder = encoder::create_encoder(path, settings);
  if (!encoder) return std::unexpected(RenderError{std::move(encoder.error())});
  return export_frames(renderer, project, **encoder, settings.width, settings.height, frame_rate, progress);
}

std::expected<std::uint64_t, RenderError> export_project(Renderer& renderer, const models::Project& project,
                                                         const std::string& path) {
  const models::OutputSize size = output_size(project);
  return export_with_progress(renderer, project, path, size.width, size.height, project.timeline.frame_rate,
                              [](std::uint64_t, std::uint64_t) { return true; });
}

}  // namespace pelorin::render
