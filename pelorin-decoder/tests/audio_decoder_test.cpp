/*
 * Tests the audio decoder in two layers: first its frame queue driven by a scripted reader, then
 * whole files that ffmpeg generates into a scratch directory. ScriptedReader plays a Script shared
 * with the test, counts reads, records each accepted seek in 100 ns units and swaps in the
 * after_seek steps after it. Because ramp makes each sample value equal its frame index, an output
 * buffer shows which frames were delivered. The file tests cover open errors, channel mapping and
 * mixdown against ffmpeg's own, resampling, seeks, gaps in timestamps and damaged input.
 */
#include "pelorin/decoder/audio_decoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sound/audio_stream.hpp"
#include "pelorin/decoder/video_decoder.hpp"
#include "still_fixtures.hpp"

namespace dec = pelorin::decoder;
namespace core = pelorin::core;

namespace {

// ---- the decoder's queue over a scripted reader

struct Step {
  // Marks the last step; the tests read the decoder's end of stream from a step with this set.
  bool end = false;
  std::optional<std::int64_t> first_frame;  // none: a read without a chunk
  std::vector<float> samples;
};

// Held through a shared_ptr so a test can still set errors and after_seek, and inspect reads and
// seeks, after the reader has gone into the decoder.
struct Script {
  std::deque<Step> steps;
  std::vector<std::int64_t> seeks;  // positions asked, in 100 ns
  // When set, every read fails with it before any step is consumed.
  std::optional<core::DecodeError> read_error;
  std::optional<core::DecodeError> seek_error;
  std::deque<Step> after_seek;  // replaces `steps` after a successful seek
  // Counts every read call, failing ones included, so the budget test can compare it with
  // kAudioReadBudget.
  int reads = 0;
};

class ScriptedReader final : public dec::AudioStreamReader {
 public:
  ScriptedReader(std::shared_ptr<Script> script, std::uint32_t rate, std::size_t channels)
      : script_(std::move(script)), rate_(rate), channels_(channels) {}
  std::uint32_t rate() const override { return rate_; }
  std::size_t channels() const override { return channels_; }
  std::expected<dec::AudioRead, core::DecodeError> read() override {
    ++script_->reads;
    if (script_->read_error) return std::unexpected(*script_->read_error);
    // Neither end nor chunk: the decoder counts such a read against its read budget.
    if (script_->steps.empty()) return dec::AudioRead{false, std::nullopt};  // never any audio
    current_ = std::move(script_->steps.front());
    script_->steps.pop_front();
    dec::AudioRead read{current_.end, std::nullopt};
    // A step without first_frame yields a read with no chunk, like the leading Step{} in the gap
    // test.
    if (current_.first_frame) read.chunk = dec::AudioChunk{*current_.first_frame, current_.samples};
    return read;
  }
  // A seek error returns before anything is recorded, so seeks lists only accepted positions.
  // after_seek is copied, not moved, so later seeks can reuse it.
  std::expected<void, core::DecodeError> seek(std::int64_t position) override {
    if (script_->seek_error) return std::unexpected(*script_->seek_error);
    script_->seeks.push_back(position);
    script_->steps = script_->after_seek;
    return {};
  }

 private:
  std::shared_ptr<Script> script_;
  std::uint32_t rate_;
  std::size_t channels_;
  Step current_;
};

// Builds a step whose chunk starts at source frame first.
Step chunk(std::int64_t first, std::vector<float> samples, bool end = false) { return Step{end, first, std::move(samples)}; }

// total, when given, is the stream length in frames; the end test passes 500 and sees seeks at 500
// go nowhere.
std::unique_ptr<dec::AudioDecoder> scripted(std::shared_ptr<Script> script, std::uint32_t src_rate, std::size_t src_channels,
                                            std::uint32_t out_rate, std::size_t out_channels,
                                            std::optional<std::int64_t> total = std::nullopt) {
  return dec::make_audio_decoder(std::make_unique<ScriptedReader>(std::move(script), src_rate, src_channels), out_rate,
                                 out_channels, total);
}

// Sample values equal their frame number: ramp(5, 2) is {5, 6}.
std::vector<float> ramp(std::int64_t from, std::size_t count) {
  std::vector<float> v;
  for (std::size_t i = 0; i < count; ++i) v.push_back(static_cast<float>(from + static_cast<std::int64_t>(i)));
  return v;
}

TEST(AudioChannelMapping, TableOfSourceAndOutputCounts) {
  struct Case {
    std::vector<float> in;
    std::size_t out;
    std::vector<float> expected;
  };
  // Traced: equal counts copy; mono to three repeats; two to one averages (0.2 + 0.4) / 2 = 0.3;
  // six to two keeps the first two; two to four repeats the last source channel into the extra
  // outputs.
  const std::vector<Case> cases = {
      {{0.25f, -0.5f}, 2, {0.25f, -0.5f}},
      {{0.3f}, 3, {0.3f, 0.3f, 0.3f}},
      {{0.2f, 0.4f}, 1, {0.3f}},
      {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 2, {0.1f, 0.2f}},
      {{0.1f, 0.2f}, 4, {0.1f, 0.2f, 0.2f, 0.2f}},
      {{0.0f, -0.0f}, 1, {-0.0f}},
  };
  for (const auto& c : cases) {
    // Prefilled with 9.0 so any output slot the mapping leaves unwritten fails the comparison.
    std::vector<float> out(c.out, 9.0f);
    dec::map_audio_channels(c.in, out);
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t j = 0; j < out.size(); ++j) EXPECT_FLOAT_EQ(out[j], c.expected[j]) << j;
  }
  // EXPECT_FLOAT_EQ cannot tell -0.0 from 0.0, so the sign is checked here on its own.
  std::vector<float> zero{-0.0f, -0.0f};
  std::vector<float> mono(1);
  dec::map_audio_channels(zero, mono);
  EXPECT_TRUE(std::signbit(mono[0]));  // the sum starts from -0.0
}

TEST(AudioQueue, ReadsThroughChunksAndFillsGapsWithSilence) {
  auto script = std::make_shared<Script>();
  // An empty read, frames 0 to 3, frames 4 and 5, then frames 9 to 11 with the end.
  script->steps = {Step{}, chunk(0, ramp(1, 4)), chunk(4, ramp(5, 2)), chunk(9, ramp(10, 3), true)};
  auto d = scripted(script, 100, 1, 100, 1);
  // No position exists until a chunk has been decoded.
  EXPECT_EQ(d->position(), std::nullopt);
  std::vector<float> out(4);
  ASSERT_EQ(*d->read(out), 4u);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(d->position(), 4);
  // Prefilled with 7.0 so the ninth float, past the eight delivered frames, shows it was left
  // alone.
  std::vector<float> rest(20, 7.0f);
  // Frames 4, 5; then the data jumps to 9 with the queue empty: 6, 7, 8 are silence.
  ASSERT_EQ(*d->read(rest), 8u);
  EXPECT_EQ(std::vector<float>(rest.begin(), rest.begin() + 9), (std::vector<float>{5, 6, 0, 0, 0, 10, 11, 12, 7}));
  EXPECT_EQ(d->position(), 12);
  // At the end a read returns zero frames and leaves the position where the data stopped.
  EXPECT_EQ(*d->read(rest), 0u);
  EXPECT_EQ(d->position(), 12);
}

TEST(AudioQueue, PositionStartsAtTheFirstDecodedFrame) {
  auto script = std::make_shared<Script>();
  // 0.5 s in at 100 Hz, mapped from mono to stereo.
  script->steps = {chunk(50, {0.5f, 0.25f}, true)};
  auto d = scripted(script, 100, 1, 100, 2);
  // With two output channels a one-float buffer holds no whole frame.
  std::vector<float> tiny(1, 3.0f);  // shorter than one frame
  EXPECT_EQ(*d->read(tiny), 0u);
  EXPECT_EQ(tiny[0], 3.0f);
  // The read still decoded the chunk, so the position is known even though nothing was delivered.
  EXPECT_EQ(d->position(), 50);
  std::vector<float> out(5, 9.0f);
  // Five floats hold two stereo frames; the fifth keeps its 9.0.
  EXPECT_EQ(*d->read(out), 2u);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, 0.25f, 0.25f, 9.0f}));
}

TEST(AudioQueue, ShortForwardSeeksDecodeThroughLongOnesReposition) {
  auto script = std::make_shared<Script>();
  // Frames 0 to 299 at 100 Hz, three seconds of ramp.
  script->steps = {chunk(0, ramp(0, 300))};
  auto d = scripted(script, 100, 1, 100, 1);
  std::vector<float> one(1);
  ASSERT_EQ(*d->read(one), 1u);
  EXPECT_EQ(d->position(), 1);
  ASSERT_TRUE(d->seek(1).has_value());  // the current position: nothing
  ASSERT_TRUE(d->seek(101).has_value());  // exactly one second ahead: decoded through
  // Neither seek reached the reader: the decoder read forward through the queue.
  EXPECT_TRUE(script->seeks.empty());
  EXPECT_EQ(d->position(), 101);
  ASSERT_EQ(*d->read(one), 1u);
  EXPECT_EQ(one[0], 101.0f);
  EXPECT_EQ(d->position(), 102);

  script->after_seek = {chunk(203, ramp(203, 5))};
  ASSERT_TRUE(d->seek(203).has_value());  // one second and one frame: repositioned
  ASSERT_EQ(script->seeks.size(), 1u);
  // 203 frames at 100 Hz is 2.03 s, which is 20,300,000 units of 100 ns.
  EXPECT_EQ(script->seeks[0], 20'300'000);
  EXPECT_EQ(d->position(), 203);
  ASSERT_EQ(*d->read(one), 1u);
  EXPECT_EQ(one[0], 203.0f);

  // A backward seek always repositions; landing after the target moves the position on.
  script->after_seek = {chunk(40, ramp(40, 5))};
  ASSERT_TRUE(d->seek(-5).has_value());
  // The negative target reaches the reader as 0.
  EXPECT_EQ(script->seeks.back(), 0);
  EXPECT_EQ(d->position(), 40);
  ASSERT_EQ(*d->read(one), 1u);
  EXPECT_EQ(one[0], 40.0f);

  // Landing before the target drops the frames up to it.
  script->after_seek = {chunk(0, ramp(0, 10))};
  // Repositions to frame 0; the next seek, six frames ahead, is short enough to decode through.
  ASSERT_TRUE(d->seek(0).has_value());
  ASSERT_TRUE(d->seek(6).has_value());
  ASSERT_EQ(*d->read(one), 1u);
  EXPECT_EQ(one[0], 6.0f);
}

TEST(AudioQueue, SeekAtOrBeyondTheEndDeliversNothing) {
  auto script = std::make_shared<Script>();
  script->steps = {chunk(0, ramp(0, 10))};
  // A stream of 500 frames, of which only the first ten are scripted.
  auto d = scripted(script, 100, 1, 100, 1, 500);
  ASSERT_TRUE(d->seek(500).has_value());
  // A target at the end does not move the reader at all.
  EXPECT_TRUE(script->seeks.empty());
  EXPECT_EQ(d->position(), 500);
  std::vector<float> out(4);
  EXPECT_EQ(*d->read(out), 0u);
  EXPECT_EQ(d->position(), 500);
  // A seek back repositions the reader and clears the end.
  script->after_seek = {chunk(0, ramp(0, 3), true)};
  // The reader is sought back and the after_seek chunk, ending the stream, supplies three frames.
  ASSERT_TRUE(d->seek(0).has_value());
  EXPECT_EQ(*d->read(out), 3u);
}

TEST(AudioQueue, FailuresKeepThePosition) {
  auto script = std::make_shared<Script>();
  script->steps = {chunk(0, ramp(0, 2))};
  auto d = scripted(script, 100, 1, 100, 1);
  std::vector<float> out(2);
  ASSERT_EQ(*d->read(out), 2u);
  // Set only after two frames have been delivered, so the failed read must not disturb position 2.
  script->read_error = core::decode_error("broken");
  auto failed = d->read(out);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), core::decode_error("broken"));
  EXPECT_EQ(d->position(), 2);

  // The read error stays set; the seek fails first, on its own error.
  script->seek_error = core::seek_error("cannot");
  auto refused = d->seek(5000);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), core::seek_error("cannot"));
  EXPECT_EQ(d->position(), 2);
}

TEST(AudioQueue, ReadBudgetEndsAReaderThatNeverDelivers) {
  // No steps at all, so every read returns neither end nor chunk.
  auto script = std::make_shared<Script>();  // every read comes back empty
  auto d = scripted(script, 100, 1, 100, 1);
  std::vector<float> out(4);
  auto got = d->read(out);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), core::decode_error("source reader produced no audio within the read budget"));
  // The decoder stopped after exactly the budget's number of reads.
  EXPECT_EQ(script->reads, dec::kAudioReadBudget);
  EXPECT_EQ(d->position(), std::nullopt);

  // Chunks without a whole frame count as empty reads; the end stops the count.
  auto partial = std::make_shared<Script>();
  // With two channels one float is half a frame; the second step also ends the stream.
  partial->steps = {chunk(0, {1.0f}), chunk(0, {1.0f}, true)};
  auto p = scripted(partial, 100, 2, 100, 2);
  EXPECT_EQ(*p->read(out), 0u);
  EXPECT_EQ(partial->reads, 2);
  // The partial chunk at frame 0 still sets the position.
  EXPECT_EQ(p->position(), 0);
}

TEST(AudioQueue, LinearResamplingBetweenNeighbouringFrames) {
  auto script = std::make_shared<Script>();
  script->steps = {chunk(0, {0, 1}), chunk(2, {2, 3}, true)};
  // 1 Hz to 2 Hz: output frame n sits at source time n / 2, so frame 1 is halfway from 0 to 1
  // (0.5). Past the last source frame, output 7 at 3.5 s repeats 3, giving eight frames and
  // position 8.
  auto d = scripted(script, 1, 1, 2, 1);
  std::vector<float> out(12, 9.0f);
  ASSERT_EQ(*d->read(out), 8u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 9), (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3, 9}));
  EXPECT_EQ(d->position(), 8);

  // Downsampling by three skips frames but keeps the last consumed one for interpolation.
  auto down = std::make_shared<Script>();
  down->steps = {chunk(0, ramp(0, 10), true)};
  // 3 Hz to 1 Hz: output frame n is source frame 3n, so ten frames give 0, 3, 6 and 9.
  auto e = scripted(down, 3, 1, 1, 1);
  std::vector<float> few(5);
  ASSERT_EQ(*e->read(few), 4u);
  EXPECT_EQ(std::vector<float>(few.begin(), few.begin() + 4), (std::vector<float>{0, 3, 6, 9}));
}

TEST(AudioQueue, ResamplingStartsWhereTheDataDoes) {
  auto script = std::make_shared<Script>();
  // Source frame 3 at 2 Hz is 1.5 s: output frame 6 at 4 Hz.
  script->steps = {chunk(3, {1, 2, 3}, true)};
  // Source frames 3, 4 and 5 hold 1, 2 and 3. Output 6 is source 3 (1), output 7 is source 3.5
  // (1.5), output 8 is source 4 (2); the position ends at 9.
  auto d = scripted(script, 2, 1, 4, 1);
  std::vector<float> out(3);
  ASSERT_EQ(*d->read(out), 3u);
  EXPECT_EQ(d->position(), 9);
  EXPECT_EQ(out, (std::vector<float>{1, 1.5f, 2}));
}

// ---- files

class AudioFiles : public ::testing::Test {
 protected:
  // Generates every fixture once for the suite into one scratch directory, released in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new fixtures::ScratchDir();
    auto make = [](const std::string& name, const std::string& args) {
      ASSERT_TRUE(fixtures::run_ffmpeg(args + " " + dir_->file(name))) << name;
    };
    // Left at 0.5 and right at 0.25 of the same 1 kHz tone, one second at 48 kHz.
    make("stereo48k.wav",
         "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*1000*t)|0.25*sin(2*PI*1000*t):s=48000:d=1\" -c:a pcm_f32le");
    make("mono44k.wav", "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*1000*t):s=44100:d=1\" -c:a pcm_s16le");
    make("six.wav",
         "-f lavfi -i \"aevalsrc=0.1|0.2|0.3|0.4|0.5|0.6:c=5.1:s=48000:d=0.5\" -c:a pcm_f32le");
    make("pair.wav", "-f lavfi -i \"aevalsrc=0.1|0.3:s=48000:d=0.5\" -c:a pcm_f32le");
    make("extremes.wav", "-f lavfi -i \"aevalsrc=-1|1:s=48000:d=0.1\" -c:a pcm_s16le");
    // 0.1 for the first half second, then 0.7.
    make("step.wav", "-f lavfi -i \"aevalsrc=if(lt(t\\,0.5)\\,0.1\\,0.7):s=48000:d=1\" -c:a pcm_f32le");
    make("step44k.wav", "-f lavfi -i \"aevalsrc=if(lt(t\\,0.5)\\,0\\,0.5):s=44100:d=1\" -c:a pcm_s16le");
    make("tone.m4a", "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=2\" -c:a aac -b:a 96k");
    // The step file with its stamps moved on by a second from 0.5 s: a second-long gap.
    make("gap.mkv",
         "-f lavfi -i \"aevalsrc=if(lt(t\\,0.5)\\,0.1\\,0.7):s=48000:d=1\" "
         "-af \"asetpts=PTS+if(gte(T\\,0.5)\\,1/TB\\,0)\" -c:a pcm_f32le");
    make("video.mp4", "-f lavfi -i color=c=red:s=64x64:d=0.2 -c:v mpeg4");
    // Containers whose demuxers index the sound only as they read it.
    make("tone.aac", "-f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=1\" -c:a aac");
    make("tone.avi", "-f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=1\" -c:a pcm_s16le");
    make("tone.flv", "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=1\" -c:a aac");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Full path of a fixture inside the scratch directory.
  static std::string file(const std::string& name) { return dir_->file(name); }

  // Every frame of a source from where it stands, in blocks of 1000.
  static std::vector<float> read_all(dec::AudioSource& source, std::size_t channels) {
    std::vector<float> all;
    std::vector<float> block(1000 * channels);
    for (;;) {
      auto got = source.read(block);
      // A failed read counts as a test failure and ends the loop like a zero read.
      EXPECT_TRUE(got.has_value());
      if (!got || *got == 0) break;
      all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got * channels));
    }
    return all;
  }

  // Largest absolute sample of one channel in interleaved data.
  static double peak(const std::vector<float>& samples, std::size_t channels, std::size_t channel) {
    double p = 0;
    for (std::size_t i = channel; i < samples.size(); i += channels) p = std::max(p, std::abs(double{samples[i]}));
    return p;
  }

  // Shared by every test of the suite; created in SetUpTestSuite and deleted in TearDownTestSuite.
  static inline fixtures::ScratchDir* dir_ = nullptr;
};

TEST_F(AudioFiles, OpenFailures) {
  // A zero rate is refused before the file is looked at; a zero channel count the same way.
  auto zero_rate = dec::open_audio_source(file("stereo48k.wav"), 0, 2);
  ASSERT_FALSE(zero_rate.has_value());
  EXPECT_EQ(zero_rate.error(), core::unsupported_error("zero audio rate or channels"));
  EXPECT_EQ(dec::open_audio_source(file("stereo48k.wav"), 48000, 0).error(),
            core::unsupported_error("zero audio rate or channels"));

  // Files that cannot be opened read as they do for the video decoder.
  auto missing = dec::open_audio_source(file("missing.wav"), 48000, 2);
  // The error text names both open attempts and the reason each gave.
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(core::format_decode_error(missing.error()),
            "failed to open source: byte-stream open failed (No such file or directory (0xFFFFFFFE)); URL open "
            "failed (No such file or directory (0xFFFFFFFE))");
  std::filesystem::create_directories(file("folder"));
  EXPECT_EQ(core::format_decode_error(dec::open_audio_source(file("folder"), 48000, 2).error()),
            "failed to open source: byte-stream open failed (Is a directory (0xFFFFFFEB)); URL open failed (Is a "
            "directory (0xFFFFFFEB))");

  // Two hundred bytes of text are no recognized container.
  fixtures::write_file(file("notes.txt"), fixtures::Bytes(200, 'x'));
  EXPECT_EQ(dec::open_audio_source(file("notes.txt"), 48000, 2).error(),
            core::unsupported_error("Media Foundation does not recognize this container format"));

  // A file holding only video opens as a container but has no audio to decode.
  EXPECT_EQ(dec::open_audio_source(file("video.mp4"), 48000, 2).error(), core::unsupported_error("no audio track found"));

  // Both readers open a container by one rule: data the probe takes for a container whose
  // reader then refuses it (a WAV header without its format chunk) is no container read here,
  // and a path holding a NUL is refused as such.
  fixtures::Bytes header = {'R', 'I', 'F', 'F', 0xE8, 3, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0xD0, 7, 0, 0};
  // Padded with zeros so the file has a plausible length behind the header.
  header.resize(header.size() + 2000, 0);
  fixtures::write_file(file("header.wav"), header);
  // Built with std::string(1, '\0') because a NUL inside a string literal would end it early.
  const std::string nul = file("a") + std::string(1, '\0') + "b.wav";
  for (const auto& [path, error] :
       {std::pair{file("header.wav"), core::unsupported_error("Media Foundation does not recognize this container format")},
        std::pair{nul, core::open_error("path holds a NUL character")}}) {
    EXPECT_EQ(dec::open_audio_source(path, 48000, 2).error(), error) << path;
    // The video decoder must refuse each path with the same error as the audio source.
    EXPECT_EQ(dec::open_video_decoder(path, dec::OutputMode::Cpu).error(), error) << path;
  }

  // A playlist naming a file is not followed.
  fixtures::write_file(file("list.m3u8"), [] {
    // The playlist names a file that exists in the same directory, so a followed playlist would
    // have opened.
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nstereo48k.wav\n#EXT-X-ENDLIST\n";
    return fixtures::Bytes(text.begin(), text.end());
  }());
  EXPECT_EQ(dec::open_audio_source(file("list.m3u8"), 48000, 2).error(),
            core::unsupported_error("Media Foundation does not recognize this container format"));
}

TEST_F(AudioFiles, SameRateAndLayoutPassesThrough) {
  auto d = dec::open_audio_decoder(file("stereo48k.wav"), 48000, 2);
  ASSERT_TRUE(d.has_value()) << core::format_decode_error(d.error());
  // One second at 48 kHz, the output rate, is 48000 frames.
  EXPECT_EQ((*d)->total(), 48000);
  auto all = read_all(**d, 2);
  // 48000 stereo frames interleaved are 96000 floats.
  EXPECT_EQ(all.size(), 96000u);
  EXPECT_NEAR(peak(all, 2, 0), 0.5, 1e-3);
  EXPECT_NEAR(peak(all, 2, 1), 0.25, 1e-3);
  // Frame 12 is a quarter period of 1 kHz in: the crest.
  EXPECT_NEAR(all[24], 0.5f, 1e-6);
  EXPECT_NEAR(all[25], 0.25f, 1e-6);
  EXPECT_EQ((*d)->position(), 48000);
}

TEST_F(AudioFiles, MonoAt44100BecomesStereoAt48000) {
  auto d = dec::open_audio_decoder(file("mono44k.wav"), 48000, 2);
  ASSERT_TRUE(d.has_value()) << core::format_decode_error(d.error());
  // total is counted in output frames: 44100 source frames at 44.1 kHz become 48000 at 48 kHz.
  EXPECT_EQ((*d)->total(), 48000);
  auto all = read_all(**d, 2);
  EXPECT_NEAR(static_cast<double>(all.size() / 2), 48000.0, 2.0);
  // The mono source is duplicated, so both channels of each frame match exactly.
  for (std::size_t i = 0; i + 1 < all.size(); i += 2) ASSERT_EQ(all[i], all[i + 1]) << i;
  EXPECT_NEAR(peak(all, 2, 0), 0.5, 0.01);
  // One period of 1 kHz is 48 output frames: a zero crossing half a period after the start.
  double energy = 0;
  for (std::size_t i = 0; i < 48000 && i * 2 < all.size(); ++i) energy += double{all[2 * i]} * all[2 * i];
  // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, over the first 48000 frames.
  EXPECT_NEAR(std::sqrt(energy / 48000), 0.5 / std::sqrt(2.0), 0.01);
}

TEST_F(AudioFiles, ChannelMappingOfFiles) {
  struct Case {
    const char* file;
    std::uint16_t channels;
    std::vector<float> frame;
  };
  // Each case names the values every one of the first 100 frames must hold. Pair to mono averages
  // (0.1 + 0.3) / 2 = 0.2; pair to three repeats the right channel. In extremes, 16-bit -1 reads
  // as -1.0 and +1 as 32767 / 32768 = 0.999969482421875.
  const std::vector<Case> cases = {
      // 5.1 mixed down: centre and surrounds at -3 dB, LFE out, scaled to stay within full scale.
      {"six.wav", 2, {0.2757359f, 0.3464466f}},
      {"pair.wav", 1, {0.2f}},
      {"pair.wav", 3, {0.1f, 0.3f, 0.3f}},
      {"extremes.wav", 2, {-1.0f, 0.999969482421875f}},
  };
  for (const auto& c : cases) {
    auto d = dec::open_audio_source(file(c.file), 48000, c.channels);
    ASSERT_TRUE(d.has_value()) << c.file << ": " << core::format_decode_error(d.error());
    std::vector<float> block(100 * c.channels);
    // Each file is longer than 100 frames, so a full block comes back.
    ASSERT_EQ(*(*d)->read(block), 100u) << c.file;
    for (std::size_t f = 0; f < 100; ++f) {
      for (std::size_t j = 0; j < c.channels; ++j) {
        ASSERT_NEAR(block[f * c.channels + j], c.frame[j], 1e-6) << c.file << " frame " << f << " channel " << j;
      }
    }
  }
}

TEST_F(AudioFiles, SurroundMixesDownToStereoAsFfmpegDoes) {
  // A tone in one channel at a time, each side against `ffmpeg -ac 2`: within 1 dB where that
  // sounds, and digital silence where it is silent.
  struct Layout {
    // Layout name as ffmpeg's channel-layout option accepts it.
    const char* name;
    int channels;
    const char* codec;
    bool unnamed = false;  // the WAV states no layout: mixed as the usual one for its count
  };
  const std::vector<Layout> layouts = {
      {"2.1", 3, "-c:a pcm_f32le"},       {"3.0", 3, "-c:a pcm_f32le"},       {"quad", 4, "-c:a pcm_f32le"},
      {"5.0", 5, "-c:a pcm_f32le"},       {"5.1", 6, "-c:a pcm_f32le"},       {"5.1(side)", 6, "-c:a pcm_f32le"},
      {"6.1", 7, "-c:a pcm_f32le"},       {"7.1", 8, "-c:a pcm_f32le"},       {"7.1(wide)", 8, "-c:a pcm_f32le"},
      {"hexagonal", 6, "-c:a pcm_f32le"}, {"octagonal", 8, "-c:a pcm_f32le"}, {"5.1", 6, "-c:a aac -b:a 384k"},
      {"5.1", 6, "-c:a pcm_f32le", true},
  };
  // RMS of one side of interleaved stereo, divided by the frame count.
  auto rms = [](const std::vector<float>& all, std::size_t channel) {
    double sum = 0;
    for (std::size_t i = channel; i < all.size(); i += 2) sum += double{all[i]} * all[i];
    return std::sqrt(sum / static_cast<double>(all.size() / 2));
  };
  for (std::size_t l = 0; l < layouts.size(); ++l) {
    const Layout& layout = layouts[l];
    const bool aac = std::string(layout.codec).find("aac") != std::string::npos;
    for (int k = 0; k < layout.channels; ++k) {
      std::string tones;
      // Channel k carries a 1 kHz tone at 0.5 and every other channel is zero.
      for (int c = 0; c < layout.channels; ++c) tones += std::string(c ? "|" : "") + (c == k ? "0.5*sin(2*PI*1000*t)" : "0");
      // Names carry the layout index and channel so every generated file is distinct.
      const std::string name = "layout" + std::to_string(l) + "-" + std::to_string(k) + (aac ? ".mp4" : ".wav");
      const std::string where = std::string(layout.name) + (layout.unnamed ? " unnamed" : "") + " channel " +
                                std::to_string(k) + " (" + layout.codec + ")";
      ASSERT_TRUE(fixtures::run_ffmpeg("-f lavfi -i \"aevalsrc=" + tones + ":c=" + layout.name + ":s=48000:d=0.1\" " +
                                       layout.codec + " " + file(name)))
          << where;
      if (layout.unnamed) {
        // A plain float format tag in place of the extensible one, which carries the layout.
        auto bytes = fixtures::read_file(file(name));
        ASSERT_GT(bytes.size(), 22u) << where;
        // Checks the tag the patch expects before overwriting those two bytes.
        ASSERT_EQ(bytes[20], 0xFE) << where;
        bytes[20] = 3;
        bytes[21] = 0;
        fixtures::write_file(file(name), bytes);
      }
      // The reference is ffmpeg's own stereo downmix of the same file.
      ASSERT_TRUE(fixtures::run_ffmpeg("-i " + file(name) + " -ac 2 " + file("ref-" + name + ".wav"))) << where;
      auto ours = dec::open_audio_source(file(name), 48000, 2);
      auto theirs = dec::open_audio_source(file("ref-" + name + ".wav"), 48000, 2);
      ASSERT_TRUE(ours.has_value() && theirs.has_value()) << where;
      const auto got = read_all(**ours, 2);
      const auto want = read_all(**theirs, 2);
      // 0.1 s at 48 kHz is 4800 stereo frames, 9600 floats; the bound allows for codec trimming.
      ASSERT_GT(got.size(), 8000u) << where;
      for (std::size_t side = 0; side < 2; ++side) {
        // Where the reference side is silent the decoder's must be exactly zero; elsewhere the RMS
        // ratio must stay within 1 dB.
        if (rms(want, side) < 1e-4) {
          EXPECT_EQ(peak(got, 2, side), 0.0) << where << " side " << side;
        } else {
          EXPECT_NEAR(20 * std::log10(rms(got, side) / rms(want, side)), 0.0, 1.0) << where << " side " << side;
        }
      }
      if (aac) break;  // the centre alone through the codec
    }
  }
}

TEST_F(AudioFiles, SurroundAtFullScaleStaysWithinIt) {
  // All eight channels at full scale for 0.1 s, the case where a plain sum of the mix would exceed
  // 1.
  ASSERT_TRUE(fixtures::run_ffmpeg("-f lavfi -i \"aevalsrc=1|1|1|1|1|1|1|1:c=7.1:s=48000:d=0.1\" -c:a pcm_f32le " +
                                   file("loud71.wav")));
  auto d = dec::open_audio_source(file("loud71.wav"), 48000, 2);
  ASSERT_TRUE(d.has_value()) << core::format_decode_error(d.error());
  const auto all = read_all(**d, 2);
  // 4800 frames at 48 kHz, two floats each.
  ASSERT_EQ(all.size(), 9600u);
  EXPECT_LE(peak(all, 2, 0), 1.0);
  EXPECT_LE(peak(all, 2, 1), 1.0);
  // The mix must still reach nearly full scale, not just stay below it.
  EXPECT_GT(peak(all, 2, 0), 0.99);
  EXPECT_GT(peak(all, 2, 1), 0.99);
}

TEST_F(AudioFiles, SeeksLandOnTheAskedFrame) {
  auto d = dec::open_audio_source(file("step.wav"), 48000, 1);
  ASSERT_TRUE(d.has_value()) << core::format_decode_error(d.error());
  std::vector<float> block(20);
  // Far forward (repositions), then exactly at the step and just before it.
  for (std::int64_t target : {std::int64_t{40000}, std::int64_t{24000}, std::int64_t{23990}, std::int64_t{100}}) {
    ASSERT_TRUE((*d)->seek(target).has_value()) << target;
    EXPECT_EQ((*d)->position(), target);
    ASSERT_EQ(*(*d)->read(block), 20u);
    for (std::int64_t i = 0; i < 20; ++i) {
      // Each sample is judged by its absolute frame, target + i, against the step.
      const float expected = target + i < 24000 ? 0.1f : 0.7f;
      ASSERT_NEAR(block[static_cast<std::size_t>(i)], expected, 1e-6) << target << " + " << i;
    }
  }
  // At and past the end nothing is delivered; position reports the target.
  ASSERT_TRUE((*d)->seek(48000).has_value());
  EXPECT_EQ(*(*d)->read(block), 0u);
  EXPECT_EQ((*d)->position(), 48000);
  // A negative target clamps to frame 0.
  ASSERT_TRUE((*d)->seek(-5).has_value());
  EXPECT_EQ((*d)->position(), 0);
  ASSERT_EQ(*(*d)->read(block), 20u);
  EXPECT_NEAR(block[0], 0.1f, 1e-6);
}

TEST_F(AudioFiles, ResampledDataKeepsItsPlaceInTime) {
  // The step at 0.5 s must stay at output frame 24000, read from the start or after a seek.
  auto first_loud = [](const std::vector<float>& mono) {
    for (std::size_t i = 0; i < mono.size(); ++i) {
      if (mono[i] > 0.25f) return static_cast<std::int64_t>(i);
    }
    return std::int64_t{-1};
  };
  // The step from 0 to 0.5 sits at 0.5 s, which is 22050 source frames and 24000 output frames;
  // the 0.25 threshold finds its first frame.
  auto d = dec::open_audio_source(file("step44k.wav"), 48000, 1);
  ASSERT_TRUE(d.has_value()) << core::format_decode_error(d.error());
  EXPECT_NEAR(static_cast<double>(first_loud(read_all(**d, 1))), 24000.0, 2.0);
  ASSERT_TRUE((*d)->seek(20000).has_value());
  // After a seek, first_loud counts from the landing position, so the two are added to give an
  // absolute frame.
  auto from = (*d)->position();
  ASSERT_TRUE(from.has_value());
  EXPECT_NEAR(static_cast<double>(*from + first_loud(read_all(**d, 1))), 24000.0, 2.0);
}

TEST_F(AudioFiles, SoundAfterAGapInTheStampsKeepsItsTime) {
  auto d = dec::open_audio_source(file("gap.mkv"), 48000, 1);
  ASSERT_TRUE(d.has_value()) << core::format_decode_error(d.error());
  auto all = read_all(**d, 1);
  // 0.5 s of 0.1, then the loud half shifted to 1.5 s to 2.0 s: two seconds, 96000 frames, in all.
  ASSERT_NEAR(static_cast<double>(all.size()), 96000.0, 1100.0);
  // Before the gap, in it (silence), and after it where the stamps put it.
  EXPECT_NEAR(all[9600], 0.1f, 1e-6);
  EXPECT_NEAR(all[48000], 0.0f, 1e-6);
  EXPECT_NEAR(all[81600], 0.7f, 1e-6);
  // Reading from a seek past the gap gives the same.
  ASSERT_TRUE((*d)->seek(81600).has_value());
  std::vector<float> one(1);
  ASSERT_EQ(*(*d)->read(one), 1u);
  EXPECT_NEAR(one[0], 0.7f, 1e-6);
}

TEST_F(AudioFiles, PathsThatAreNotUtf8AreRefused) {
  // The two bytes 0xFF and 0xFE never occur in valid UTF-8.
  auto opened = dec::open_audio_source(file("\xff\xfe.wav"), 48000, 2);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), core::open_error("path is not valid UTF-8"));
}

TEST_F(AudioFiles, CompressedAudioDecodesAndSeeks) {
  auto d = dec::open_audio_decoder(file("tone.m4a"), 48000, 2);
  ASSERT_TRUE(d.has_value()) << core::format_decode_error(d.error());
  ASSERT_TRUE((*d)->total().has_value());
  // Two seconds of source at 48 kHz is 96000 frames; the tolerance covers codec padding.
  EXPECT_NEAR(static_cast<double>(*(*d)->total()), 96000.0, 1200.0);
  ASSERT_TRUE((*d)->seek(60000).has_value());
  auto reached = (*d)->position();
  ASSERT_TRUE(reached.has_value());
  // The position after the seek is exactly the target, not the start of the codec frame it lies
  // in.
  EXPECT_EQ(*reached, 60000);
  auto rest = read_all(**d, 2);
  EXPECT_NEAR(static_cast<double>(rest.size() / 2), 36000.0, 1200.0);
  // The default sine source has an amplitude of 1/8.
  EXPECT_NEAR(peak(rest, 2, 0), 0.125, 0.01);
  EXPECT_NEAR(peak(rest, 2, 1), 0.125, 0.01);
}

TEST_F(AudioFiles, FilesIndexedWhileReadingSeekToTheirStart) {
  for (const char* name : {"tone.aac", "tone.avi", "tone.flv"}) {
    auto d = dec::open_audio_decoder(file(name), 48000, 2);
    ASSERT_TRUE(d.has_value()) << name << ": " << core::format_decode_error(d.error());
    // Seeks to the start, to the middle, then back to the start after reading to the end each
    // time.
    for (std::int64_t target : {std::int64_t{0}, std::int64_t{24000}, std::int64_t{0}}) {
      auto moved = (*d)->seek(target);
      ASSERT_TRUE(moved.has_value()) << name << " at " << target << ": " << core::format_decode_error(moved.error());
      auto rest = read_all(**d, 2);
      // Whatever remains after the seek should be one second at 48 kHz less the target, within the
      // tolerance.
      EXPECT_NEAR(static_cast<double>(rest.size() / 2), 48000.0 - static_cast<double>(target), 2200.0) << name << " at " << target;
      // AAC overshoots a little where its first frames ring in.
      EXPECT_NEAR(peak(rest, 2, 0), 0.125, 0.04) << name << " at " << target;
    }
  }
}

TEST_F(AudioFiles, DamagedFilesFailOrEndCleanly) {
  for (const char* name : {"mono44k.wav", "tone.m4a"}) {
    auto whole = fixtures::read_file(file(name));
    ASSERT_FALSE(whole.empty());
    // A fixed seed makes every run damage the same bytes.
    std::mt19937 rng(5);
    for (int round = 0; round < 24; ++round) {
      fixtures::Bytes bytes(whole.begin(),
                            whole.begin() + static_cast<std::ptrdiff_t>(round < 12 ? whole.size() * round / 12 : whole.size()));
      // The first twelve rounds cut the file to round / 12 of its length, round 0 leaving it
      // empty; only full-length copies are overwritten, so the modulo never divides by zero.
      if (round >= 12) {
        for (int k = 0; k < 20; ++k) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
      }
      auto path = file("damaged");
      fixtures::write_file(path, bytes);
      auto d = dec::open_audio_source(path, 48000, 2);
      // A damaged file may fail to open; only those that open are read.
      if (!d) continue;
      std::vector<float> block(4096);
      // At most 200 blocks of 4096 floats; the loop ends on an error or an empty read, and the
      // results of the seek and read after it are ignored, so the test only requires that decoding
      // returns.
      for (int reads = 0; reads < 200; ++reads) {
        auto got = (*d)->read(block);
        if (!got || *got == 0) break;
      }
      (void)(*d)->seek(12345);
      (void)(*d)->read(block);
    }
  }
}

}  // namespace
