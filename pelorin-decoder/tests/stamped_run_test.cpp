// Runs of millisecond stamps placing PCM frames after a seek, without a file: for every frame a
// seek may land on, the distance found to the stream's first frame is the true one, or none
// when the frames' lengths or stamps leave more than one.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

#include "timing/audio_timing.hpp"

namespace dec = pelorin::decoder;

namespace {

constexpr AVRational kMilliseconds{1, 1000};

// A Matroska audio stream of `codec`, stamped in milliseconds.
class Stream {
 public:
  explicit Stream(AVCodecID codec) {
    stream_.codecpar = par_;
    stream_.time_base = kMilliseconds;
    if (par_ != nullptr) par_->codec_id = codec;
  }
  ~Stream() { avcodec_parameters_free(&par_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  const AVStream& get() const { return stream_; }

 private:
  AVCodecParameters* par_ = avcodec_parameters_alloc();
  AVStream stream_{};
};

// Frames of the given lengths from sample `first` on, stamped as a muxer stamps them: the
// start in milliseconds, rounded to the nearest, halves away from zero.
struct Frames {
  std::vector<int> lengths;
  std::vector<std::int64_t> starts;
  std::vector<std::int64_t> stamps;
};

Frames frames_of(const std::vector<int>& lengths, std::int64_t first, int rate) {
  Frames f{lengths, {}, {}};
  std::int64_t at = first;
  for (int length : lengths) {
    f.starts.push_back(at);
    f.stamps.push_back(av_rescale_rnd(at, kMilliseconds.den, rate, AV_ROUND_NEAR_INF));
    at += length;
  }
  return f;
}

std::vector<int> repeated(std::vector<int> lengths, int length, int count) {
  lengths.insert(lengths.end(), static_cast<std::size_t>(count), length);
  return lengths;
}

// The run the audio reader decodes from frame `from` on: the stream's first run, or after a
// seek a run set against `first`, taking frames until it is broken, full, settled or placed.
dec::StampedRun run_from(const AVStream& stream, const Frames& f, std::size_t from, int rate,
                         const dec::StampedRun* first) {
  dec::StampedRun run = first != nullptr ? dec::empty_run_like(*first)
                                         : dec::stamped_run(stream, static_cast<std::uint32_t>(rate), f.lengths[0]);
  for (std::size_t i = from; i < f.lengths.size(); ++i) {
    if (run.broken || dec::run_full(run) || dec::run_settled(run) || (first != nullptr && dec::run_distance(*first, run)))
      break;
    dec::add_to_run(run, f.stamps[i], f.lengths[i], rate);
  }
  return run;
}

struct Case {
  std::string name;
  AVCodecID codec;
  int rate;
  std::vector<int> lengths;
  std::int64_t first = 0;       // the first frame's sample on the container's clock
  bool first_run_holds = true;  // the frames opening the stream keep to one length
  bool all_placed = true;       // every seek finds its distance
};

std::vector<Case> cases() {
  return {
      {"s16 at 48 kHz, 1024 a frame", AV_CODEC_ID_PCM_S16LE, 48000, repeated({}, 1024, 180)},
      {"f32 at 44.1 kHz, 1024 a frame, the last cut short", AV_CODEC_ID_PCM_F32LE, 44100,
       repeated(repeated({}, 1024, 170), 700, 1)},
      {"s24 at 96 kHz, 1024 a frame", AV_CODEC_ID_PCM_S24LE, 96000, repeated({}, 1024, 360)},
      {"s16 at 48 kHz, 4800 a frame, 100 ms", AV_CODEC_ID_PCM_S16LE, 48000, repeated({}, 4800, 40)},
      {"s16 at 48 kHz, starting before 0", AV_CODEC_ID_PCM_S16LE, 48000, repeated({}, 1024, 180), -312},
      {"s16 at 48 kHz, starting far out", AV_CODEC_ID_PCM_S16LE, 48000, repeated({}, 1024, 60),
       std::int64_t{1} << 40},
      // Lengths that do not keep to the first: runs over them are not placed, so their frames
      // keep their stamps.
      {"resampled: 925, then 940 and 941 in turn", AV_CODEC_ID_PCM_S16LE, 44100,
       [] {
         std::vector<int> l{925};
         for (int i = 0; i < 90; ++i) l.push_back(i % 2 == 0 ? 940 : 941);
         return l;
       }(),
       0, false, false},
      // The first frames agree and later ones do not: seeks among the later ones find no
      // distance rather than a wrong one (the 44th frame of 1000 lies 8 samples off a multiple
      // of 1024, within a stamp's rounding).
      {"1024, then 1000", AV_CODEC_ID_PCM_S16LE, 48000, repeated(repeated({}, 1024, 94), 1000, 96), 0, true, false},
      // A step shorter than a stamp's rounding either way: the stamps rarely leave one distance.
      {"16 a frame", AV_CODEC_ID_PCM_S16LE, 48000, repeated({}, 16, 3000), 0, true, false},
      {"one sample first", AV_CODEC_ID_PCM_S16LE, 48000, repeated({1}, 1024, 90), 0, true, false},
  };
}

TEST(PcmStampedRuns, AfterASeekTheDistanceIsTheTrueOneOrNone) {
  for (const Case& c : cases()) {
    const Stream stream(c.codec);
    const Frames f = frames_of(c.lengths, c.first, c.rate);
    const dec::StampedRun first = run_from(stream.get(), f, 0, c.rate, nullptr);
    ASSERT_EQ(first.granule, c.lengths[0]) << c.name;
    EXPECT_EQ(!first.broken, c.first_run_holds) << c.name;
    for (std::size_t from = 1; from < f.lengths.size(); ++from) {
      const dec::StampedRun run = run_from(stream.get(), f, from, c.rate, &first);
      const auto distance = dec::run_distance(first, run);
      if (distance) {
        EXPECT_EQ(*distance, f.starts[from] - f.starts[0]) << c.name << ", seek to frame " << from;
      } else {
        // A run of the last frame alone does not show that the frame keeps to the length.
        EXPECT_TRUE(!c.all_placed || from + 1 == f.lengths.size()) << c.name << ", seek to frame " << from;
      }
    }
  }
}

TEST(PcmStampedRuns, RunsOnlyWhereStampsAreCoarserThanSamples) {
  // Stamps in samples are exact, so no run is needed; other codecs keep their own granules, and
  // a first frame without samples gives no granule.
  const Stream pcm(AV_CODEC_ID_PCM_S16LE);
  AVStream exact = pcm.get();
  exact.time_base = AVRational{1, 48000};
  EXPECT_EQ(dec::stamped_run(exact, 48000, 1024).granule, 0);
  EXPECT_EQ(dec::stamped_run(pcm.get(), 48000, 0).granule, 0);
  EXPECT_EQ(dec::stamped_run(pcm.get(), 48000, -5).granule, 0);
  EXPECT_EQ(dec::stamped_run(pcm.get(), 48000, INT_MAX).granule, INT_MAX);
  const Stream opus(AV_CODEC_ID_OPUS);
  EXPECT_EQ(dec::stamped_run(opus.get(), 48000, 960).granule, 0);
  const Stream vorbis(AV_CODEC_ID_VORBIS);
  EXPECT_FALSE(dec::stamped_run(vorbis.get(), 48000, 1024).granule_seen);
}

TEST(PcmStampedRuns, HostileFramesBreakTheRun) {
  const Stream stream(AV_CODEC_ID_PCM_S16LE);
  dec::StampedRun run = dec::stamped_run(stream.get(), 48000, 1024);
  dec::add_to_run(run, 0, 1024, 48000);
  dec::add_to_run(run, 21, 1024, 48000);
  EXPECT_FALSE(run.broken);
  dec::StampedRun empty = run;
  dec::add_to_run(empty, 43, 0, 48000);
  EXPECT_TRUE(empty.broken);
  dec::StampedRun wrong_rate = run;
  dec::add_to_run(wrong_rate, 43, 1024, 44100);
  EXPECT_TRUE(wrong_rate.broken);
  dec::StampedRun unstamped = run;
  dec::add_to_run(unstamped, AV_NOPTS_VALUE, 1024, 48000);
  EXPECT_TRUE(unstamped.broken);
  dec::StampedRun far = run;
  dec::add_to_run(far, INT64_MAX / 2, 1024, 48000);
  EXPECT_TRUE(far.broken);
  // Huge frames and stamps at the ends of the clock neither overflow nor place anything.
  dec::StampedRun huge = dec::stamped_run(stream.get(), 48000, INT_MAX);
  dec::add_to_run(huge, INT64_MIN + 1, INT_MAX, 48000);
  dec::add_to_run(huge, INT64_MAX, INT_MAX, 48000);
  EXPECT_TRUE(dec::run_full(huge));
  EXPECT_FALSE(dec::run_distance(run, huge));
}

}  // namespace
