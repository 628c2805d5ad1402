/*
 * Serves audio from an AudioStreamReader as interleaved float frames at a set output rate and
 * channel count. decode_chunk maps each reader frame to the output channels and appends it to
 * queue_. In queue_, consumed_ counts the used frames at the front and anchor_frame_ is the source
 * index of the first unused one. read keeps position_ in output frames: it copies frames when the
 * rates match and otherwise interpolates between neighbouring source frames. seek moves only
 * position_ for short forward steps, and otherwise repositions the reader and re-anchors.
 */
#include "pelorin/decoder/audio_decoder.hpp"

#include <algorithm>
#include <limits>

#include "sound/audio_stream.hpp"
#include "pelorin/av/wide_math.hpp"
#include "pelorin/models/time.hpp"

namespace pelorin::decoder {

using av::i128;
using av::floor_div;

// Maps by count alone: equal counts copy, one input fills every output, and one output takes the
// mean. Otherwise output j takes input min(j, S-1), so 2 in and 4 out give in0, in1, in1, in1.
void map_audio_channels(std::span<const float> in, std::span<float> out) noexcept {
  const std::size_t s = in.size();
  const std::size_t o = out.size();
  if (s == 0 || o == 0) return;
  if (s == o) {
    std::copy(in.begin(), in.end(), out.begin());
  } else if (s == 1) {
    std::fill(out.begin(), out.end(), in[0]);
  } else if (o == 1) {
    // -0.0 is the exact identity of float addition, so a frame of negative zeros stays negative
    // zero.
    float sum = -0.0f;
    for (float v : in) sum += v;
    out[0] = sum / static_cast<float>(s);
  } else {
    for (std::size_t j = 0; j < o; ++j) out[j] = in[std::min(j, s - 1)];
  }
}

std::unique_ptr<AudioDecoder> make_audio_decoder(std::unique_ptr<AudioStreamReader> reader, std::uint32_t out_rate,
                                                 std::size_t out_channels, std::optional<std::int64_t> total) {
  std::unique_ptr<AudioDecoder> d(new AudioDecoder());
  // Rate and channels are taken before the reader is moved, which empties the local pointer.
  d->src_rate_ = reader->rate();
  d->src_channels_ = reader->channels();
  d->reader_ = std::move(reader);
  d->out_rate_ = out_rate;
  d->out_channels_ = out_channels;
  d->total_ = total;
  return d;
}

AudioDecoder::~AudioDecoder() = default;

std::size_t AudioDecoder::unconsumed() const noexcept { return queue_.size() / out_channels_ - consumed_; }

std::expected<bool, core::DecodeError> AudioDecoder::decode_chunk() {
  if (at_end_) return false;
  if (consumed_ > 0) {
    // Used frames are dropped here in one move rather than one by one as they are read.
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(consumed_ * out_channels_));
    consumed_ = 0;
  }
  // Steps that yield no samples are retried up to kAudioReadBudget times; the first chunk with
  // samples ends the call with true.
  for (int attempt = 0; attempt < kAudioReadBudget; ++attempt) {
    auto got = reader_->read();
    if (!got) return std::unexpected(std::move(got.error()));
    if (got->end_of_stream) at_end_ = true;
    const std::size_t frames = got->chunk ? got->chunk->samples.size() / src_channels_ : 0;
    if (frames == 0) {
      if (at_end_) return false;
      continue;
    }
    // A chunk's stated start is used only when nothing is left queued; otherwise its frames count
    // as following the last queued one.
    if (unconsumed() == 0) anchor_frame_ = got->chunk->first_frame;
    const float* in = got->chunk->samples.data();
    const std::size_t start = queue_.size();
    queue_.resize(start + frames * out_channels_);
    float* out = queue_.data() + start;
    for (std::size_t f = 0; f < frames; ++f, in += src_channels_, out += out_channels_) {
      map_audio_channels(std::span<const float>(in, src_channels_), std::span<float>(out, out_channels_));
    }
    return true;
  }
  return std::unexpected(core::decode_error("source reader produced no audio within the read budget"));
}

std::expected<void, core::DecodeError> AudioDecoder::anchor(bool exact, std::int64_t target) {
  if (unconsumed() == 0 && !at_end_) {
    auto got = decode_chunk();
    if (!got) return std::unexpected(std::move(got.error()));
  }
  if (unconsumed() == 0) {
    // With no audio left, an exact seek still lands on its target.
    position_ = exact ? target : 0;
    return {};
  }
  // Converts the source frame index to output frames, rounded to nearest: anchor 44100 at source
  // 44100 and output 48000 gives (48000·44100 + 22050) / 44100 = 48000.
  const i128 first = (i128{out_rate_} * anchor_frame_ + src_rate_ / 2) / src_rate_;
  const std::int64_t first_frame = models::saturate_i64(first);
  // Frames before 0 (the end of an encoder's priming that a seek decodes again) are dropped.
  position_ = exact ? std::max(first_frame, target) : std::max<std::int64_t>(first_frame, 0);
  return {};
}

std::expected<std::size_t, core::DecodeError> AudioDecoder::read(std::span<float> out) {
  const std::size_t frames = out.size() / out_channels_;
  if (!position_) {
    auto anchored = anchor(false, 0);
    if (!anchored) return std::unexpected(std::move(anchored.error()));
  }
  std::int64_t pos = *position_;
  auto written = src_rate_ == out_rate_ ? read_equal_rates(out, frames, pos) : read_resampling(out, frames, pos);
  if (written) position_ = pos;
  return written;
}

std::expected<std::size_t, core::DecodeError> AudioDecoder::read_equal_rates(std::span<float> out,
                                                                             std::size_t frames, std::int64_t& pos) {
  const std::size_t o = out_channels_;
  std::size_t written = 0;
  while (written < frames) {
    if (unconsumed() == 0) {
      if (at_end_) break;
      auto got = decode_chunk();
      if (!got) return std::unexpected(std::move(got.error()));
      if (!*got) break;
      continue;
    }
    const std::size_t available = unconsumed();
    // Equal rates make source and output indices the same. Example: pos 100 and anchor 90 with 50
    // queued drops 10 frames, and the next pass copies from 100.
    if (anchor_frame_ < pos) {
      const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(
          static_cast<std::uint64_t>(pos - anchor_frame_), available));
      consumed_ += drop;
      anchor_frame_ += static_cast<std::int64_t>(drop);
    } else if (anchor_frame_ == pos) {
      const std::size_t take = std::min(available, frames - written);
      const float* from = queue_.data() + consumed_ * o;
      std::copy(from, from + take * o, out.begin() + static_cast<std::ptrdiff_t>(written * o));
      consumed_ += take;
      anchor_frame_ += static_cast<std::int64_t>(take);
      pos += static_cast<std::int64_t>(take);
      written += take;
    } else {
      // The decoded data starts later: the gap is silence.
      const auto zeros = static_cast<std::size_t>(std::min<std::uint64_t>(
          static_cast<std::uint64_t>(anchor_frame_ - pos), frames - written));
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(written * o), zeros * o, 0.0f);
      pos += static_cast<std::int64_t>(zeros);
      written += zeros;
    }
  }
  return written;
}

std::expected<std::size_t, core::DecodeError> AudioDecoder::read_resampling(std::span<float> out, std::size_t frames,
                                                                            std::int64_t& pos) {
  const std::size_t o = out_channels_;
  std::size_t written = 0;
  while (written < frames) {
    // Output frame pos sits at source position pos·src/out, split into whole frame q and fraction
    // f. Example: src 44100, out 48000 and pos 3 give 132300/48000, so q = 2 and f ≈ 0.756.
    const i128 scaled = i128{pos} * src_rate_;
    const i128 q128 = floor_div(scaled, out_rate_);
    const i128 r = scaled - q128 * out_rate_;
    const float f = static_cast<float>(static_cast<double>(r) / static_cast<double>(out_rate_));
    const std::int64_t q = models::saturate_i64(q128);
    // Decode until source frame q + 1 is queued.
    while (!at_end_ && static_cast<i128>(anchor_frame_) + static_cast<i128>(unconsumed()) - 1 < i128{q} + 1) {
      auto got = decode_chunk();
      if (!got) return std::unexpected(std::move(got.error()));
      if (!*got) break;
    }
    while (anchor_frame_ < q && unconsumed() > 0) {
      const float* frame = queue_.data() + consumed_ * o;
      previous_.assign(frame, frame + o);
      previous_index_ = anchor_frame_;
      ++consumed_;
      ++anchor_frame_;
    }
    if (unconsumed() == 0) break;
    const float* first = queue_.data() + consumed_ * o;
    const float* a = nullptr;
    const float* b = nullptr;
    // Blends frames q and q+1, using q for both when it is the last one queued. A queue starting
    // at q+1 takes frame q from previous_ if it was the last frame dropped. A queue starting
    // further on leaves both null, which gives silence.
    if (anchor_frame_ == q) {
      a = first;
      b = unconsumed() >= 2 ? first + o : first;
    } else if (anchor_frame_ == q + 1) {
      b = first;
      a = previous_index_ == q && previous_.size() == o ? previous_.data() : first;
    }
    float* dst = out.data() + written * o;
    for (std::size_t c = 0; c < o; ++c) {
      const float av = a != nullptr ? a[c] : 0.0f;
      const float bv = b != nullptr ? b[c] : 0.0f;
      dst[c] = (bv - av) * f + av;
    }
    ++pos;
    ++written;
  }
  return written;
}

std::expected<void, core::DecodeError> AudioDecoder::seek(std::int64_t frame) {
  const std::int64_t t = std::max<std::int64_t>(frame, 0);
  if (position_ && *position_ == t) return {};
  // A forward step of at most out_rate_ frames (1000 to 40000 at 48000 Hz) only sets position_;
  // the next read drops the skipped frames.
  if (position_ && t > *position_ && i128{t} - *position_ <= out_rate_) {
    // A short move forward: the next read decodes through the gap and drops what it skips.
    position_ = t;
    return {};
  }
  // At or past the known total, reads return no frames and the reader is not moved.
  if (total_ && t >= *total_) {
    queue_.clear();
    consumed_ = 0;
    at_end_ = true;
    position_ = t;
    return {};
  }
  // The reader takes 100 ns ticks, rounded down, and lands at or before them.
  const std::int64_t target = models::saturate_i64(av::ticks_to_100ns(t, 1, out_rate_, av::Rounding::Down));
  auto moved = reader_->seek(target);
  if (!moved) return std::unexpected(std::move(moved.error()));
  queue_.clear();
  previous_.clear();
  previous_index_.reset();
  position_.reset();
  consumed_ = 0;
  anchor_frame_ = 0;
  at_end_ = false;
  // Decodes the first chunk after the landing point; position_ becomes t, or that chunk's first
  // frame if it starts later.
  return anchor(true, t);
}

std::expected<std::unique_ptr<AudioDecoder>, core::DecodeError> open_audio_decoder(const std::string& path,
                                                                                   std::uint32_t sample_rate,
                                                                                   std::uint16_t channels) {
  // unconsumed() divides by the channel count and resampling divides by the rate, so zero is
  // refused here.
  if (sample_rate == 0 || channels == 0) return std::unexpected(core::unsupported_error("zero audio rate or channels"));
  std::optional<std::int64_t> duration;
  auto reader = open_audio_stream_reader(path, sample_rate, channels, duration);
  if (!reader) return std::unexpected(std::move(reader.error()));
  std::optional<std::int64_t> total;
  // The duration in 100 ns ticks becomes a frame total at the output rate, rounded down, which
  // seek uses to short-cut targets past the end.
  if (duration) total = models::saturate_i64(av::ticks_from_100ns(*duration, 1, sample_rate, av::Rounding::Down));
  return make_audio_decoder(std::move(*reader), sample_rate, channels, total);
}

std::expected<std::unique_ptr<AudioSource>, core::DecodeError> open_audio_source(const std::string& path,
                                                                                 std::uint32_t sample_rate,
                                                                                 std::uint16_t channels) {
  auto decoder = open_audio_decoder(path, sample_rate, channels);
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  return std::unique_ptr<AudioSource>(std::move(*decoder));
}

}  // namespace pelorin::decoder
