// Files written by the encoder, read back with FFmpeg's demuxers and decoders.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "encoder_fixture.hpp"
#include "pelorin/av/owned.hpp"
#include "pelorin/encoder/encoder.hpp"

namespace pelorin::encoder {
namespace {

using models::Rational;
using test::make_rgba_frame;
using test::TempDir;

// Components are held as int so that EXPECT_NEAR subtracts signed values, and a sample below the
// expected one does not wrap around as a uint8_t would.
struct Yuv {
  int y, u, v;
};

// What a written file holds, as FFmpeg reads it.
struct ReadBack {
  // The demuxer's short name, which can list several related formats separated by commas, so the
  // tests look for "mp4" as a substring.
  std::string container;
  int video_streams = 0;
  int audio_streams = 0;
  AVCodecID video_codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  // Taken from the stream's average rate, which need not be reduced, so the tests compare it by
  // cross-multiplying: 60/2 passes as 30/1.
  AVRational frame_rate{0, 1};
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  std::vector<double> frame_seconds;  // presentation time of each decoded picture
  std::vector<Yuv> centres;           // centre sample of each decoded picture
  // Counts video packets flagged as key, before they are decoded.
  int key_frames = 0;
  // The longest run of video packets counted from a key packet, that packet included. With keys at
  // packets 0 and 10, packets 0 to 9 count 1 to 10, so the result is 10. Packets before the first
  // key are not counted.
  int max_key_distance = 0;
  AVCodecID audio_codec = AV_CODEC_ID_NONE;
  int sample_rate = 0, channels = 0;
  std::int64_t audio_samples = 0;  // decoded samples per channel
  double audio_rms = 0;            // over the whole decoded track, first channel
  std::vector<float> left;         // the decoded first channel
};

// Sends one packet, or nullptr to drain, then pulls frames until the decoder wants input (EAGAIN)
// or is empty (EOF). Each frame is handed to `each` and then unreferenced, so one AVFrame is
// reused throughout. Returns false on any send or receive error.
bool decode_all(AVCodecContext* dec, AVPacket* pkt, AVFrame* frame,
                const std::function<void(AVFrame*)>& each) {
  if (avcodec_send_packet(dec, pkt) < 0) return false;
  for (;;) {
    const int ret = avcodec_receive_frame(dec, frame);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) return false;
    each(frame);
    av_frame_unref(frame);
  }
}

// Returns nullopt if opening, probing, opening a decoder or decoding fails at any point, so a
// caller sees either a full read or nothing.
std::optional<ReadBack> read_back(const std::string& path) {
  AVFormatContext* raw = nullptr;
  // The "file:" prefix makes FFmpeg treat the whole path as a local file name, even one that
  // contains a colon.
  if (avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr) < 0) return std::nullopt;
  av::InputPtr in(raw);
  if (avformat_find_stream_info(in.get(), nullptr) < 0) return std::nullopt;
  ReadBack r;
  r.container = in->iformat->name;
  // With several streams of one kind, the last index wins for decoding, while the counters still
  // tally every stream.
  int video = -1, audio = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters* p = in->streams[i]->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++r.video_streams;
      video = static_cast<int>(i);
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++r.audio_streams;
      audio = static_cast<int>(i);
    }
  }
  av::CodecPtr vdec, adec;
  auto open_decoder = [&](int index) -> av::CodecPtr {
    const AVCodecParameters* p = in->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    if (codec == nullptr) return nullptr;
    av::CodecPtr c(avcodec_alloc_context3(codec));
    if (!c || avcodec_parameters_to_context(c.get(), p) < 0) return nullptr;
    // Gives the decoder the stream's time base, the same one on_picture uses to turn
    // best_effort_timestamp into seconds.
    c->pkt_timebase = in->streams[index]->time_base;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
    return c;
  };
  // Size, rate and colour tags come from the container's parameters, not from decoded frames.
  if (video >= 0) {
    const AVStream* st = in->streams[video];
    r.video_codec = st->codecpar->codec_id;
    r.width = st->codecpar->width;
    r.height = st->codecpar->height;
    r.frame_rate = st->avg_frame_rate;
    r.primaries = st->codecpar->color_primaries;
    r.transfer = st->codecpar->color_trc;
    r.matrix = st->codecpar->color_space;
    r.range = st->codecpar->color_range;
    vdec = open_decoder(video);
    if (!vdec) return std::nullopt;
  }
  if (audio >= 0) {
    const AVStream* st = in->streams[audio];
    r.audio_codec = st->codecpar->codec_id;
    r.sample_rate = st->codecpar->sample_rate;
    r.channels = st->codecpar->ch_layout.nb_channels;
    adec = open_decoder(audio);
    if (!adec) return std::nullopt;
  }
  av::PacketPtr pkt(av_packet_alloc());
  av::FramePtr frame(av_frame_alloc());
  // Summed across all audio frames; the RMS is taken once decoding ends.
  double square_sum = 0;
  int since_key = 0;
  bool any_key = false;
  // Reads a 4:2:0 planar picture: chroma planes are half size in both axes. For 320x240, luma is
  // sampled at (160, 120) and U and V at (80, 60).
  auto on_picture = [&](AVFrame* f) {
    const AVRational tb = in->streams[video]->time_base;
    r.frame_seconds.push_back(static_cast<double>(f->best_effort_timestamp) * av_q2d(tb));
    const int cx = f->width / 2, cy = f->height / 2;
    r.centres.push_back({f->data[0][cy * f->linesize[0] + cx], f->data[1][(cy / 2) * f->linesize[1] + cx / 2],
                         f->data[2][(cy / 2) * f->linesize[2] + cx / 2]});
  };
  auto on_audio = [&](AVFrame* f) {
    // Only planar float frames are measured; any other sample format is skipped whole, so its
    // samples are missing from audio_samples and left.
    if (f->format != AV_SAMPLE_FMT_FLTP) return;
    const float* left = reinterpret_cast<const float*>(f->extended_data[0]);
    for (int i = 0; i < f->nb_samples; ++i) square_sum += double{left[i]} * left[i];
    r.left.insert(r.left.end(), left, left + f->nb_samples);
    r.audio_samples += f->nb_samples;
  };
  // Packets of streams that are neither the chosen video nor the chosen audio are read and
  // dropped.
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    bool ok = true;
    if (pkt->stream_index == video) {
      if (pkt->flags & AV_PKT_FLAG_KEY) {
        ++r.key_frames;
        any_key = true;
        since_key = 0;
      }
      // since_key is incremented only once a key packet has been seen.
      if (any_key) r.max_key_distance = std::max(r.max_key_distance, ++since_key);
      ok = decode_all(vdec.get(), pkt.get(), frame.get(), on_picture);
    } else if (pkt->stream_index == audio) {
      ok = decode_all(adec.get(), pkt.get(), frame.get(), on_audio);
    }
    av_packet_unref(pkt.get());
    if (!ok) return std::nullopt;
  }
  // Draining with a null packet returns pictures and audio that the decoders still hold back.
  // Without it, the last frames would be missing from the counts.
  if (vdec && !decode_all(vdec.get(), nullptr, frame.get(), on_picture)) return std::nullopt;
  if (adec && !decode_all(adec.get(), nullptr, frame.get(), on_audio)) return std::nullopt;
  // RMS per sample of the first channel: a sine of amplitude 0.5 gives about 0.354.
  if (r.audio_samples > 0) r.audio_rms = std::sqrt(square_sum / static_cast<double>(r.audio_samples));
  return r;
}

// Checks each component separately, labelling the message with `what` and the plane name.
void expect_near(const Yuv& got, const Yuv& want, int tolerance, const std::string& what) {
  EXPECT_NEAR(got.y, want.y, tolerance) << what << " Y";
  EXPECT_NEAR(got.u, want.u, tolerance) << what << " U";
  EXPECT_NEAR(got.v, want.v, tolerance) << what << " V";
}

// The set-up each round trip shares: these settings, an encoder on a fresh file, the
// frames and samples `write` gives it, then the file as FFmpeg reads it back.
struct Setup {
  const char* file;
  std::uint32_t width, height;
  Rational frame_rate;
  // nullopt writes a file with no audio track.
  std::optional<AudioConfig> audio = std::nullopt;
  std::optional<std::uint32_t> max_keyframe_spacing = std::nullopt;
  core::ColorMatrix matrix = core::ColorMatrix::Bt709;
};

// Runs in order: create, write, finish, drop the encoder, read back. Any failure before the read
// is reported as a test failure and returns nullopt.
std::optional<ReadBack> write_and_read_back(const TempDir& dir, const Setup& setup,
                                            const std::function<void(VideoEncoder&)>& write) {
  EncoderSettings s;
  s.width = setup.width;
  s.height = setup.height;
  s.frame_rate = setup.frame_rate;
  s.audio = setup.audio;
  s.max_keyframe_spacing = setup.max_keyframe_spacing;
  s.color.matrix = setup.matrix;
  const std::string path = dir.file(setup.file);
  auto enc = create_encoder(path, s);
  if (!enc) {
    ADD_FAILURE() << format_encode_error(enc.error());
    return std::nullopt;
  }
  write(**enc);
  // An ASSERT inside `write` returns only from the lambda. This check stops the test from
  // finishing a half-written file.
  if (::testing::Test::HasFatalFailure()) return std::nullopt;
  const auto finished = (*enc)->finish();
  if (!finished) {
    ADD_FAILURE() << format_encode_error(finished.error());
    return std::nullopt;
  }
  // Destroys the encoder before the file is opened for reading.
  enc->reset();
  return read_back(path);
}

const Setup kColoursAndTone{"round.mp4", 320, 240, {30, 1}, AudioConfig{48000, 2}};
// NTSC rate, no audio, a key frame at most every 10 frames, and BT.601 coefficients.
const Setup kNtscMov{"ntsc.mov", 128, 96, {30000, 1001}, std::nullopt, 10, core::ColorMatrix::Bt601};
const Setup kUnevenAudio{"uneven.m4v", 64, 64, {30000, 1001}, AudioConfig{48000, 2}};
const Setup kAudioGaps{"gaps.mp4", 64, 64, {30, 1}, AudioConfig{48000, 2}};

// Three seconds at 30 fps, one second each of red, green and blue, with a 440 Hz tone of
// amplitude 0.5 in 1600-sample blocks after each frame, as the export writes them.
TEST(RoundTrip, ColoursAndToneAtThirtyFps) {
  TempDir dir;
  const auto r = write_and_read_back(dir, kColoursAndTone, [](VideoEncoder& enc) {
    // Index i / 30 picks red for frames 0 to 29, green for 30 to 59 and blue for 60 to 89.
    const std::array<std::array<std::uint8_t, 3>, 3> colours{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
    // 1600 stereo frames interleaved L, R; 1600 is 48000 / 30, one video frame's worth.
    std::vector<float> block(3200);
    for (std::int64_t i = 0; i < 90; ++i) {
      ASSERT_TRUE(enc.write_video(make_rgba_frame(320, 240, {i, {30, 1}}, colours[i / 30])).has_value());
      for (int k = 0; k < 1600; ++k) {
        // The phase comes from the absolute sample index, so the sine runs unbroken across blocks.
        const double t = static_cast<double>(i * 1600 + k) / 48000.0;
        block[2 * k] = block[2 * k + 1] =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t));
      }
      // The block's start is given in samples at 48000 per second.
      ASSERT_TRUE(enc.write_audio(block, {i * 1600, {48000, 1}}).has_value());
    }
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_NE(r->container.find("mp4"), std::string::npos);
  EXPECT_EQ(r->video_streams, 1);
  EXPECT_EQ(r->audio_streams, 1);
  EXPECT_EQ(r->video_codec, AV_CODEC_ID_H264);
  EXPECT_EQ(r->width, 320);
  EXPECT_EQ(r->height, 240);
  // Cross-multiplied, so any equivalent form of 30/1 passes.
  EXPECT_EQ(r->frame_rate.num * 1, 30 * r->frame_rate.den) << r->frame_rate.num << "/" << r->frame_rate.den;
  EXPECT_EQ(r->primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(r->transfer, AVCOL_TRC_BT709);
  EXPECT_EQ(r->matrix, AVCOL_SPC_BT709);
  EXPECT_EQ(r->range, AVCOL_RANGE_MPEG);
  ASSERT_EQ(r->centres.size(), 90u);
  for (std::size_t i = 0; i < 90; ++i)
    EXPECT_NEAR(r->frame_seconds[i], static_cast<double>(i) / 30.0, 1e-6) << i;
  // BT.709 limited range, as the conversion gives them.
  const Yuv expected[3] = {{63, 102, 240}, {172, 41, 26}, {32, 241, 118}};
  for (std::size_t i = 0; i < 90; ++i)
    expect_near(r->centres[i], expected[i / 30], 4, "frame " + std::to_string(i));
  EXPECT_EQ(r->audio_codec, AV_CODEC_ID_AAC);
  EXPECT_EQ(r->sample_rate, 48000);
  EXPECT_EQ(r->channels, 2);
  // All 144000 samples come back (AAC adds at most a frame of padding around them).
  EXPECT_GE(r->audio_samples, 144000);
  // Upper bound of two 1024-sample AAC frames of padding.
  EXPECT_LE(r->audio_samples, 144000 + 2 * 1024);
  EXPECT_NEAR(r->audio_rms, 0.5 / std::sqrt(2.0), 0.02);
}

// BT.601 signalling and coefficients, a key frame at least every 10 frames, NTSC timing,
// no audio track, the QuickTime container.
TEST(RoundTrip, Bt601KeyFramesAndNtscRateInMov) {
  TempDir dir;
  const auto r = write_and_read_back(dir, kNtscMov, [](VideoEncoder& enc) {
    for (std::int64_t i = 0; i < 45; ++i) {
      // Odd frames are full red, even frames black.
      const std::uint8_t shade = static_cast<std::uint8_t>(i % 2 ? 255 : 0);
      ASSERT_TRUE(enc.write_video(make_rgba_frame(128, 96, {i, {30000, 1001}}, {shade, 0, 0})).has_value());
    }
  });

  // Reads the first box: a 4-byte size, then the type "ftyp" and the major brand "qt  ".
  std::ifstream file(dir.file(kNtscMov.file), std::ios::binary);
  std::string head(12, '\0');
  file.read(head.data(), 12);
  EXPECT_EQ(head.substr(4, 8), "ftypqt  ");

  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->audio_streams, 0);
  EXPECT_EQ(r->video_streams, 1);
  EXPECT_EQ(static_cast<std::int64_t>(r->frame_rate.num) * 1001,
            static_cast<std::int64_t>(r->frame_rate.den) * 30000);
  EXPECT_EQ(r->primaries, AVCOL_PRI_SMPTE170M);
  EXPECT_EQ(r->matrix, AVCOL_SPC_SMPTE170M);
  EXPECT_EQ(r->transfer, AVCOL_TRC_BT709);
  ASSERT_EQ(r->centres.size(), 45u);
  // 45 frames with a key at least every 10 need at least keys at 0, 10, 20, 30 and 40.
  EXPECT_GE(r->key_frames, 5);
  EXPECT_LE(r->max_key_distance, 10);
  for (std::size_t i = 0; i < 45; ++i) {
    // Frame i is shown at i × 1001 / 30000 s; frame 30, for example, at 1.001 s. The looser
    // tolerance allows for the rounding of the stream time base.
    EXPECT_NEAR(r->frame_seconds[i], static_cast<double>(i) * 1001.0 / 30000.0, 1e-4) << i;
    // Black, then BT.601 red.
    expect_near(r->centres[i], i % 2 ? Yuv{82, 90, 240} : Yuv{16, 128, 128}, 6, "frame " + std::to_string(i));
  }
}

// Audio blocks of any length are re-chunked; the export's 30000/1001 spans (1601 and 1602
// samples) come back whole, and the last partial encoder frame is not lost.
TEST(RoundTrip, UnevenAudioBlocksKeepEverySample) {
  TempDir dir;
  std::int64_t total = 0;
  const auto r = write_and_read_back(dir, kUnevenAudio, [&](VideoEncoder& enc) {
    for (std::int64_t i = 0; i < 20; ++i) {
      ASSERT_TRUE(enc.write_video(make_rgba_frame(64, 64, {i, {30000, 1001}}, {40, 80, 120})).has_value());
      // The first sample is floor(i × 1601.6): 0, 1601, 3203 and so on. Blocks therefore alternate
      // between 1601 and 1602 samples, and each one starts where the last ended.
      const std::int64_t first = i * 1001 * 48000 / 30000;
      const std::int64_t next = (i + 1) * 1001 * 48000 / 30000;
      std::vector<float> block(static_cast<std::size_t>(2 * (next - first)), 0.25f);
      ASSERT_TRUE(enc.write_audio(block, {first, {48000, 1}}).has_value());
      // After frame 19 this is floor(20 × 1601.6) = 32032 samples.
      total = next;
    }
  });
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->centres.size(), 20u);
  EXPECT_GE(r->audio_samples, total);
  EXPECT_LE(r->audio_samples, total + 2 * 1024);
}

// Plain RMS over the half-open range [from, to), which must be non-empty.
double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double{v[i]} * v[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// A block that starts later than the previous one ended leaves silence in between; one that
// starts earlier loses its overlapping head; a jump of more than a minute is refused.
TEST(RoundTrip, AudioGapsAreSilentAndOverlapsDropped) {
  TempDir dir;
  // The phase comes from the absolute sample index, so a block given at any offset continues the
  // same 1000 Hz sine.
  auto tone = [](std::int64_t first, std::int64_t count) {
    std::vector<float> b(static_cast<std::size_t>(2 * count));
    for (std::int64_t k = 0; k < count; ++k) {
      b[2 * k] = b[2 * k + 1] = static_cast<float>(
          0.5 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(first + k) / 48000.0));
    }
    return b;
  };
  const auto r = write_and_read_back(dir, kAudioGaps, [&](VideoEncoder& e) {
    for (std::int64_t i = 0; i < 8; ++i) {
      ASSERT_TRUE(e.write_video(make_rgba_frame(64, 64, {i, {30, 1}}, {1, 2, 3})).has_value());
    }
    ASSERT_TRUE(e.write_audio(tone(0, 4800), {0, {48000, 1}}).has_value());
    ASSERT_TRUE(e.write_audio(tone(9600, 1600), {9600, {48000, 1}}).has_value());    // gap [4800, 9600)
    ASSERT_TRUE(e.write_audio(tone(10400, 2400), {10400, {48000, 1}}).has_value());  // overlaps 800
    // 61 seconds past the end of the written audio at 12800, which is more than the one-minute
    // limit.
    const auto jump = e.write_audio(tone(0, 1600), {12800 + 61 * 48000, {48000, 1}});
    ASSERT_FALSE(jump.has_value());
    EXPECT_EQ(jump.error().kind, EncodeErrorKind::Encode);
  });
  ASSERT_TRUE(r.has_value());
  // Written audio ends at 12800: 4800 of tone, 4800 of gap, 1600 of tone, then the 1600 samples of
  // the third block left after its overlap is dropped.
  ASSERT_GE(r->left.size(), 12800u);
  EXPECT_LE(r->left.size(), 12800u + 2048u);
  // Each window keeps 500 samples clear of the edges of its segment. Tone covers [0, 4800),
  // silence [4800, 9600), and tone again [9600, 12800), which is continuous because the phase is
  // absolute.
  EXPECT_NEAR(rms(r->left, 500, 4300), 0.5 / std::sqrt(2.0), 0.03);
  EXPECT_LT(rms(r->left, 5300, 9100), 0.02);
  EXPECT_NEAR(rms(r->left, 10100, 12300), 0.5 / std::sqrt(2.0), 0.03);
}

// Timestamps at the ends of the 64-bit range fail cleanly or encode; nothing crashes.
TEST(RoundTrip, ExtremeFrameTimesDoNotCrash) {
  TempDir dir;
  EncoderSettings s;
  s.width = 64;
  s.height = 64;
  s.frame_rate = {30, 1};
  for (std::int64_t t : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                         std::int64_t{-5}}) {
    // The same path is reused each pass; each pass's encoder is destroyed at the end of that pass.
    auto enc = create_encoder(dir.file("extreme.mp4"), s);
    ASSERT_TRUE(enc.has_value());
    const auto first = (*enc)->write_video(make_rgba_frame(64, 64, {t, {30, 1}}, {1, 2, 3}));
    // A second, different time is tried only when the first frame is accepted; for -5 it is -5 / 2
    // + 1 = -1. The results are ignored: the test passes as long as nothing crashes.
    if (first) (void)(*enc)->write_video(make_rgba_frame(64, 64, {t / 2 + 1, {30, 1}}, {1, 2, 3}));
    (void)(*enc)->finish();
  }
}

}  // namespace
}  // namespace pelorin::encoder
