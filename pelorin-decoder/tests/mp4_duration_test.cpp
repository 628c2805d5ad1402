/*
 * Tests `read_mp4_duration` and the walkers behind it by building ISO base media files byte by
 * byte, writing each to a temporary file and comparing the returned time with the expected value
 * or `nullopt`. The writer functions nest: `box` wraps a payload in a size-and-type header,
 * `full_box` adds the version and flags word, and helpers such as `mvhd0`, `trak` and
 * `trun_samples` lay out each box's fields in order. Every duration found is checked to come at
 * 10,000,000 ticks per second. The cases cover header versions, the all-ones unknown duration,
 * fragments, files of other kinds, a fifo, malformed or hostile boxes and the size bound on
 * metadata boxes.
 */
#include "containers/mp4_duration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace dec = pelorin::decoder;
using Bytes = std::vector<std::uint8_t>;

namespace {

// ---- a small writer of ISO base media boxes

Bytes u32(std::uint32_t v) {
  // Most significant byte first, as box fields are stored: 0x12345678 becomes 12 34 56 78.
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}
// The high 32 bits are written first, then the low 32.
Bytes u64(std::uint64_t v) {
  Bytes out = u32(static_cast<std::uint32_t>(v >> 32));
  auto low = u32(static_cast<std::uint32_t>(v));
  out.insert(out.end(), low.begin(), low.end());
  return out;
}
// Joins the parts in the order given, so a box's fields are listed in file order.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes zeros(std::size_t n) { return Bytes(n, 0); }
Bytes type(const char* t) { return Bytes(t, t + 4); }

Bytes box(const char* t, std::initializer_list<Bytes> payload) {
  Bytes body = cat(payload);
  // The size field counts the 8-byte header: a 4-byte payload gives a size of 12.
  return cat({u32(static_cast<std::uint32_t>(body.size() + 8)), type(t), body});
}
// A box with the 64-bit size form.
Bytes large_box(const char* t, std::initializer_list<Bytes> payload) {
  Bytes body = cat(payload);
  // A size field of 1 says a 64-bit size follows the type, and that size counts all 16 header
  // bytes.
  return cat({u32(1), type(t), u64(body.size() + 16), body});
}
Bytes full_box(const char* t, std::uint8_t version, std::uint32_t flags, std::initializer_list<Bytes> payload) {
  // The version takes the top byte and the flags the low 24 bits; the mask keeps a wide flags
  // value out of the version.
  Bytes head = u32((std::uint32_t{version} << 24) | (flags & 0xFFFFFF));
  Bytes body = cat(payload);
  return box(t, {head, body});
}

// Major brand, minor version 0, then one compatible brand.
Bytes ftyp() { return box("ftyp", {type("isom"), u32(0), type("isom")}); }

Bytes mvhd0(std::uint32_t timescale, std::uint32_t duration) {
  // Version 0: 32-bit creation and modification times, then the timescale and a 32-bit duration;
  // the 80 zero bytes fill the remaining fields.
  return full_box("mvhd", 0, 0, {u32(0), u32(0), u32(timescale), u32(duration), zeros(80)});
}
Bytes mvhd1(std::uint32_t timescale, std::uint64_t duration) {
  // Version 1 widens the times and the duration to 64 bits; the timescale stays 32 bits.
  return full_box("mvhd", 1, 0, {u64(0), u64(0), u32(timescale), u64(duration), zeros(80)});
}
Bytes tkhd(std::uint8_t version, std::uint32_t track) {
  // The track ID follows the two times, whose width depends on the version; flags 3 are written in
  // both forms.
  if (version == 1) return full_box("tkhd", 1, 3, {u64(0), u64(0), u32(track), zeros(68)});
  return full_box("tkhd", 0, 3, {u32(0), u32(0), u32(track), zeros(64)});
}
Bytes mdhd(std::uint8_t version, std::uint32_t timescale) {
  // The timescale follows the times; the duration is written as 0, so a track's length can only
  // come from its fragments.
  if (version == 1) return full_box("mdhd", 1, 0, {u64(0), u64(0), u32(timescale), u64(0), zeros(4)});
  return full_box("mdhd", 0, 0, {u32(0), u32(0), u32(timescale), u32(0), zeros(4)});
}
Bytes trak(std::uint32_t track, std::uint32_t timescale, std::uint8_t version = 0) {
  // The walker keys the `mdhd` timescale by the `tkhd` track ID, as the direct walker test shows
  // with track 3.
  return box("trak", {tkhd(version, track), box("mdia", {mdhd(version, timescale), box("hdlr", {zeros(24)})})});
}
Bytes trex(std::uint32_t track, std::uint32_t default_duration) {
  // Track ID, description index 1, default sample duration, then a zero default size and zero
  // default flags.
  return full_box("trex", 0, 0, {u32(track), u32(1), u32(default_duration), u32(0), u32(0)});
}
Bytes tfhd(std::uint32_t track, std::optional<std::uint32_t> default_duration = std::nullopt,
           bool base_offset = false, bool description = false) {
  // Flag 0x01 adds a 64-bit base offset, 0x02 a description index and 0x08 a default duration,
  // written in that order, so the default duration sits after whichever optional fields are
  // present.
  std::uint32_t flags = (default_duration ? 0x08 : 0) | (base_offset ? 0x01 : 0) | (description ? 0x02 : 0);
  Bytes fields = u32(track);
  if (base_offset) fields = cat({fields, u64(0x1234)});
  if (description) fields = cat({fields, u32(1)});
  if (default_duration) fields = cat({fields, u32(*default_duration)});
  return full_box("tfhd", 0, flags, {fields});
}
// Base decode time of a track fragment, 32 bits in version 0 and 64 bits in version 1.
Bytes tfdt0(std::uint32_t time) { return full_box("tfdt", 0, 0, {u32(time)}); }
Bytes tfdt1(std::uint64_t time) { return full_box("tfdt", 1, 0, {u64(time)}); }
// Per-sample durations with sizes and flags besides, after a data offset and first flags.
Bytes trun_samples(std::initializer_list<std::uint32_t> durations) {
  Bytes samples;
  // Each sample holds 12 bytes: its duration, a size of 100 and zero flags.
  for (auto d : durations) samples = cat({samples, u32(d), u32(100), u32(0)});
  // Flags 0x705 select the data offset (0x1), first-sample flags (0x4) and per-sample duration,
  // size and flags (0x100, 0x200, 0x400); the count is followed by a zero offset and zero first
  // flags.
  return full_box("trun", 0, 0x000705, {u32(static_cast<std::uint32_t>(durations.size())), u32(0), u32(0), samples});
}
// No per-sample durations: the default applies to `count` samples.
Bytes trun_count(std::uint32_t count) { return full_box("trun", 0, 0x000200, {u32(count), zeros(4 * count)}); }

Bytes moof(std::initializer_list<Bytes> trafs) {
  // A movie fragment opens with `mfhd`, sequence number 1, before its track fragments.
  return box("moof", {full_box("mfhd", 0, 0, {u32(1)}), cat(trafs)});
}
Bytes traf(std::initializer_list<Bytes> children) { return box("traf", children); }

struct TempFile {
  explicit TempFile(const Bytes& bytes) {
    // The counter and the process ID keep paths of one run and of concurrent runs apart; the
    // destructor removes the file.
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           ("pelorin-mp4-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".mp4");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

std::optional<std::int64_t> duration_of(const Bytes& bytes) {
  TempFile file(bytes);
  // The temporary file lives until this function returns, so the reader sees it for the whole
  // call.
  auto d = dec::read_mp4_duration(file.path);
  if (!d) return std::nullopt;
  // Every duration found must come in 100 ns ticks, whatever the timescale of the file.
  EXPECT_EQ(d->rate, (pelorin::models::Rational{10'000'000, 1}));
  return d->value;
}

// One second in 100 ns ticks.
constexpr std::int64_t kSecond = 10'000'000;

// A fragmented video track 1 at 90 kHz ending at 900000 (10 s).
Bytes fragmented_video(std::initializer_list<Bytes> more = {}) {
  // The movie header says 0, so fragments decide: the first fragment starts at `tfdt` 0 and runs
  // 600000 ticks, and the second has no `tfdt`, so it continues from 600000 to 900000, which is 10
  // s at 90 kHz. The `trex` default of 3000 is not used, because each sample carries its own
  // duration.
  return cat({ftyp(), box("moov", {mvhd0(1000, 0), trak(1, 90000), box("mvex", {trex(1, 3000)})}),
              moof({traf({tfhd(1), tfdt1(0), trun_samples({300000, 300000})})}),
              box("mdat", {zeros(16)}),
              moof({traf({tfhd(1), trun_samples({150000, 150000})})}), cat(more)});
}

struct Case {
  const char* name;
  Bytes file;
  std::optional<std::int64_t> expected;
};

void run(const std::vector<Case>& cases) {
  // The case name is printed with any mismatch, so a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(duration_of(c.file), c.expected) << c.name;
}

}  // namespace

// Truncation: 1 tick at timescale 3 gives 10,000,000 / 3 = 3333333.33, cut to 3333333. The 2^60
// case fails because 2^60 seconds times 10^7 passes 2^63. At timescale 10^7 the value passes
// through unchanged.
TEST(Mp4Duration, MovieHeaderVersions) {
  run({
      {"v0 10 s", cat({ftyp(), box("moov", {mvhd0(1000, 10000)}), box("mdat", {zeros(8)})}), 10 * kSecond},
      {"v1 10 s", cat({ftyp(), box("moov", {mvhd1(1000, 10000)})}), 10 * kSecond},
      {"v1 64-bit duration", cat({ftyp(), box("moov", {mvhd1(48000, 48000ull * 100000)})}), 100000 * kSecond},
      {"truncating division", cat({ftyp(), box("moov", {mvhd0(3, 1)})}), 3333333},
      {"later mvhd wins", cat({ftyp(), box("moov", {mvhd0(1000, 10000), mvhd0(1000, 2000)})}), 2 * kSecond},
      {"no mvhd", cat({ftyp(), box("moov", {box("udta", {zeros(4)})})}), std::nullopt},
      {"zero timescale", cat({ftyp(), box("moov", {mvhd0(0, 10000)})}), std::nullopt},
      {"zero duration", cat({ftyp(), box("moov", {mvhd0(1000, 0)})}), std::nullopt},
      {"moov first", box("moov", {mvhd0(1, 2)}), 2 * kSecond},
      {"64-bit box size", cat({ftyp(), large_box("moov", {mvhd0(1000, 500)})}), kSecond / 2},
      {"size 0 runs to the end", cat({ftyp(), u32(0), type("moov"), mvhd0(1000, 4000)}), 4 * kSecond},
      {"2^63 ticks refused", cat({ftyp(), box("moov", {mvhd1(1, std::uint64_t{1} << 60)})}), std::nullopt},
      {"just below 2^63", cat({ftyp(), box("moov", {mvhd1(10'000'000, (std::uint64_t{1} << 63) - 1)})}),
       std::int64_t{0x7FFFFFFFFFFFFFFF}},
  });
}

// An all-ones duration counts as unknown, so fragments decide: 30 × 3000 / 90000 = 1 s and 60 ×
// 3000 / 90000 = 2 s.
TEST(Mp4Duration, AllOnesMovieDurationIsUnknown) {
  run({
      {"v0 all ones alone", cat({ftyp(), box("moov", {mvhd0(1000, 0xFFFFFFFF)})}), std::nullopt},
      {"v1 all ones alone", cat({ftyp(), box("moov", {mvhd1(1000, ~std::uint64_t{0})})}), std::nullopt},
      {"v0 all ones, fragments decide",
       cat({ftyp(), box("moov", {mvhd0(1000, 0xFFFFFFFF), trak(1, 90000)}),
            moof({traf({tfhd(1, 3000), trun_count(30)})})}),
       kSecond},
      {"v1 all ones, fragments decide",
       cat({ftyp(), box("moov", {mvhd1(1, ~std::uint64_t{0}), trak(1, 90000)}),
            moof({traf({tfhd(1, 3000), trun_count(60)})})}),
       2 * kSecond},
      // One below all ones is a real (long) duration.
      {"v0 one less", cat({ftyp(), box("moov", {mvhd0(1000, 0xFFFFFFFE)})}), std::int64_t{0xFFFFFFFE} * 10000},
  });
}

// The results are the largest of the movie header's duration and each track's end. Track 2's 516 ×
// 1024 / 48000 = 11.008 s passes track 1's 10 s, while 10 × 1024 samples end early and change
// nothing. A fragment with no default duration anywhere makes the whole read give none, even with
// a header duration. Fragments of tracks with no usable timescale are skipped.
TEST(Mp4Duration, Fragments) {
  run({
      {"per-sample durations across fragments", fragmented_video(), 10 * kSecond},
      {"a later track decides",
       fragmented_video({box("moov", {trak(2, 48000, 1)}), moof({traf({tfhd(2, 1024), tfdt0(0), trun_count(516)})})}),
       // 516 * 1024 / 48000 = 11.008 s
       110080000},
      {"an earlier second track does not",
       fragmented_video({box("moov", {trak(2, 48000)}), moof({traf({tfhd(2, 1024), trun_count(10)})})}),
       10 * kSecond},
      {"tfhd default after base offset and description index",
       cat({ftyp(), box("moov", {mvhd0(1000, 0), trak(1, 1000)}),
            moof({traf({tfhd(1, 250, true, true), trun_count(8)})})}),
       2 * kSecond},
      {"trex default when tfhd has none",
       cat({ftyp(), box("moov", {mvhd0(1000, 0), trak(1, 1000), box("mvex", {trex(1, 500)})}),
            moof({traf({tfhd(1), trun_count(6)})})}),
       3 * kSecond},
      {"no default anywhere",
       cat({ftyp(), box("moov", {mvhd0(1000, 1000), trak(1, 1000)}), moof({traf({tfhd(1), trun_count(6)})})}),
       std::nullopt},
      {"tfdt moves the running time",
       cat({ftyp(), box("moov", {mvhd0(1000, 0), trak(1, 1000)}),
            moof({traf({tfhd(1, 100), tfdt0(9000), trun_count(10)})})}),
       10 * kSecond},
      {"movie header longer than fragments",
       cat({ftyp(), box("moov", {mvhd0(1000, 20000), trak(1, 1000)}), moof({traf({tfhd(1, 100), trun_count(1)})})}),
       20 * kSecond},
      {"track without timescale is ignored",
       cat({ftyp(), box("moov", {mvhd0(1000, 1000)}), moof({traf({tfhd(7, 100000), trun_count(100)})})}),
       kSecond},
      {"track with timescale 0 is ignored",
       cat({ftyp(), box("moov", {mvhd0(1000, 1000), trak(1, 0)}), moof({traf({tfhd(1, 1000), trun_count(5)})})}),
       kSecond},
      {"trak without mdhd gives no timescale",
       cat({ftyp(), box("moov", {mvhd0(1000, 1000), box("trak", {tkhd(0, 1)})}),
            moof({traf({tfhd(1, 1000), trun_count(5)})})}),
       kSecond},
      {"fragment end past 2^63 ticks",
       cat({ftyp(), box("moov", {trak(1, 1)}), moof({traf({tfhd(1), tfdt1(std::uint64_t{1} << 62), trun_samples({1})})})}),
       std::nullopt},
  });
}

// The first box must be one the reader knows, while unknown boxes after it are skipped.
TEST(Mp4Duration, NotThisFamilyOrUnreadable) {
  run({
      {"WAV", cat({type("RIFF"), u32(36), type("WAVE"), zeros(32)}), std::nullopt},
      {"Matroska", Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x86, 0x81, 0x01}, std::nullopt},
      {"shorter than a header", Bytes{0, 0, 0, 8, 'f', 't', 'y'}, std::nullopt},
      {"empty", Bytes{}, std::nullopt},
      {"first box known, later unknown types skipped",
       cat({ftyp(), box("junk", {zeros(3)}), box("moov", {mvhd0(1000, 1000)})}), kSecond},
  });
  // A missing path, a directory and a path with an embedded NUL byte each give none.
  EXPECT_EQ(dec::read_mp4_duration("/nonexistent/pelorin/none.mp4"), std::nullopt);
  EXPECT_EQ(dec::read_mp4_duration(std::filesystem::temp_directory_path()), std::nullopt);  // a directory
  EXPECT_EQ(dec::read_mp4_duration(std::string("/tmp\0/x", 7)), std::nullopt);
}

TEST(Mp4Duration, FifoGivesNoneWithoutWaitingForAWriter) {
  const auto path = std::filesystem::temp_directory_path() / ("pelorin-mp4-fifo-" + std::to_string(::getpid()));
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Opening a fifo for reading blocks until a writer opens it, so the read runs on another thread
  // and is given 10 s.
  auto read = std::async(std::launch::async, [&] { return dec::read_mp4_duration(path); });
  const bool returned = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) {
    // Let a reader stuck in open() go, so the test fails instead of hanging.
    int writer = ::open(path.c_str(), O_WRONLY);
    if (writer >= 0) ::close(writer);
  }
  EXPECT_TRUE(returned);
  EXPECT_EQ(read.get(), std::nullopt);
  std::filesystem::remove(path);
}

// Faults in top-level boxes give none. A child box inside `moov` that claims too much or too
// little only ends the walk of that container, so the earlier `mvhd` value stands. An `mvhd` too
// short to hold a duration leaves the earlier 3 s in place. A `trun` or `tfdt` before its `tfhd`
// fails, as does a count of 0xFFFFFFFF samples with only two entries present. A `tfdt` near 2^64
// plus two 3-tick samples overflows and gives none.
TEST(Mp4Duration, TruncatedAndHostileBoxes) {
  Bytes plain = cat({ftyp(), box("moov", {mvhd0(1000, 10000)})});
  std::vector<Case> cases = {
      {"truncated inside moov", Bytes(plain.begin(), plain.end() - 10), std::nullopt},
      {"box claims past the end", cat({ftyp(), u32(1000), type("moov"), mvhd0(1000, 10000)}), std::nullopt},
      {"size below header", cat({ftyp(), u32(7), type("free"), box("moov", {mvhd0(1000, 1)})}), std::nullopt},
      {"64-bit size below 16", cat({ftyp(), u32(1), type("free"), u64(15), box("moov", {mvhd0(1000, 1)})}),
       std::nullopt},
      {"64-bit size that would wrap", cat({ftyp(), u32(1), type("free"), u64(~std::uint64_t{0} - 8), zeros(8)}),
       std::nullopt},
      {"64-bit size cut off", cat({ftyp(), u32(1), type("moov"), u32(0)}), std::nullopt},
      {"empty mvhd", cat({ftyp(), box("moov", {box("mvhd", {})})}), std::nullopt},
      {"short mvhd reads what it has", cat({ftyp(), box("moov", {mvhd0(1000, 3000), full_box("mvhd", 0, 0, {u32(0)})})}),
       3 * kSecond},
      {"empty tkhd", cat({ftyp(), box("moov", {mvhd0(1000, 1000), box("trak", {box("tkhd", {}), zeros(4)})})}),
       std::nullopt},
      {"empty mdhd", cat({ftyp(), box("moov", {mvhd0(1000, 1000), box("trak", {tkhd(0, 1), box("mdia", {box("mdhd", {})})})})}),
       std::nullopt},
      {"short trex", cat({ftyp(), box("moov", {mvhd0(1000, 1000), box("mvex", {box("trex", {zeros(15)})})})}),
       std::nullopt},
      {"short tfhd", cat({ftyp(), box("moov", {mvhd0(1000, 1000)}), moof({traf({box("tfhd", {zeros(7)})})})}),
       std::nullopt},
      {"tfhd default beyond its payload",
       cat({ftyp(), box("moov", {mvhd0(1000, 1000)}), moof({traf({full_box("tfhd", 0, 0x09, {u32(1), u32(0)})})})}),
       std::nullopt},
      {"trun before tfhd",
       cat({ftyp(), box("moov", {mvhd0(1000, 1000), trak(1, 1000)}), moof({traf({trun_count(1), tfhd(1, 10)})})}),
       std::nullopt},
      {"tfdt before tfhd",
       cat({ftyp(), box("moov", {mvhd0(1000, 1000), trak(1, 1000)}), moof({traf({tfdt0(0), tfhd(1, 10)})})}),
       std::nullopt},
      {"empty tfdt", cat({ftyp(), box("moov", {mvhd0(1000, 1000)}), moof({traf({tfhd(1, 10), box("tfdt", {})})})}),
       std::nullopt},
      {"short trun", cat({ftyp(), box("moov", {mvhd0(1000, 1000)}), moof({traf({tfhd(1, 10), box("trun", {zeros(7)})})})}),
       std::nullopt},
      {"hostile sample count",
       cat({ftyp(), box("moov", {mvhd0(1000, 1000), trak(1, 1000)}),
            moof({traf({tfhd(1), full_box("trun", 0, 0x000100, {u32(0xFFFFFFFF), u32(5), u32(5)})})})}),
       std::nullopt},
      {"sample durations overflow",
       cat({ftyp(), box("moov", {trak(1, 1000)}),
            moof({traf({tfhd(1), tfdt1(~std::uint64_t{0} - 5), trun_samples({3, 3})})})}),
       std::nullopt},
      {"child claiming too much ends its container quietly",
       cat({ftyp(), box("moov", {mvhd0(1000, 5000), u32(4096), type("trak"), zeros(8)})}), 5 * kSecond},
      {"child smaller than its header ends its container quietly",
       cat({ftyp(), box("moov", {mvhd0(1000, 5000), u32(3), type("trak"), zeros(8)})}), 5 * kSecond},
      {"a short traf is skipped", cat({ftyp(), box("moov", {mvhd0(1000, 1000)}), moof({box("traf", {zeros(7)})})}),
       kSecond},
  };
  run(cases);
}

TEST(Mp4Duration, OversizedMetadataBoxGivesNoneEvenBeforeAGoodOne) {
  // A sparse file: a moov one byte over the bound, then a valid moov.
  TempFile file(Bytes{});
  // The payload is one byte over the bound; the size field below adds the 8 header bytes.
  const std::uint64_t payload = dec::kMaxMp4MetadataBox + 1;
  {
    Bytes head = cat({ftyp(), u32(static_cast<std::uint32_t>(payload + 8)), type("moov")});
    Bytes good = box("moov", {mvhd0(1000, 1000)});
    std::FILE* f = std::fopen(file.path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(head.data(), 1, head.size(), f);
    // Seeking past the end leaves a hole, so the file is sparse and the test writes only a few
    // bytes; the oversized box stops the read before the valid `moov` after it is reached.
    std::fseek(f, static_cast<long>(head.size() + payload), SEEK_SET);
    std::fwrite(good.data(), 1, good.size(), f);
    std::fclose(f);
  }
  EXPECT_EQ(dec::read_mp4_duration(file.path), std::nullopt);

  // At the bound exactly, the box is read (and its zero bytes end the walk of it quietly).
  TempFile bounded(Bytes{});
  {
    Bytes head = cat({ftyp(), u32(static_cast<std::uint32_t>(dec::kMaxMp4MetadataBox + 8)), type("free")});
    Bytes good = box("moov", {mvhd0(1000, 1000)});
    Bytes big_moov = cat({u32(static_cast<std::uint32_t>(dec::kMaxMp4MetadataBox + 8)), type("moov")});
    std::FILE* f = std::fopen(bounded.path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(ftyp().data(), 1, ftyp().size(), f);
    std::fwrite(good.data(), 1, good.size(), f);
    std::fwrite(big_moov.data(), 1, big_moov.size(), f);
    // This places the last byte of the big box's payload, so the file holds all of it and the box
    // is not cut short.
    std::fseek(f, static_cast<long>(ftyp().size() + good.size() + big_moov.size() + dec::kMaxMp4MetadataBox - 1),
               SEEK_SET);
    std::fputc(0, f);
    std::fclose(f);
  }
  // The 1 s comes from the good `moov` written before the big one.
  EXPECT_EQ(dec::read_mp4_duration(bounded.path), std::optional<pelorin::models::RationalTime>(
                                                        pelorin::models::RationalTime{kSecond, {10'000'000, 1}}));
}

TEST(Mp4Duration, WalkersReportMalformedPayloadsDirectly) {
  // The walkers are fed raw payloads and share this state: `moov` fills the timescales and
  // defaults that fragments then use.
  dec::Mp4DurationWalk walk;
  Bytes moov_payload = cat({mvhd0(600, 1200), trak(3, 600), box("mvex", {trex(3, 20)})});
  ASSERT_TRUE(dec::read_moov_durations(walk, moov_payload));
  EXPECT_EQ(walk.movie_timescale, 600u);
  EXPECT_EQ(walk.movie_duration, 1200u);
  // Timescales and `trex` defaults are keyed by track ID, here 3.
  EXPECT_EQ(walk.track_timescales.at(3), 600u);
  EXPECT_EQ(walk.trex_defaults.at(3), 20u);
  Bytes moof_payload = cat({traf({tfhd(3), tfdt0(100), trun_count(5)})});
  ASSERT_TRUE(dec::sum_fragment_durations(walk, moof_payload));
  // `tfdt` 100 plus 5 samples of the `trex` default 20 gives 200.
  EXPECT_EQ(walk.running_time.at(3), 200u);
  EXPECT_EQ(walk.track_end.at(3), 200u);
  // The larger of 1200/600 = 2 s from the header and 200/600 s for track 3, in 100 ns ticks.
  EXPECT_EQ(dec::mp4_duration_ticks(walk), 2 * kSecond);
  // A `trun` with no `tfhd` before it has no track, so the fragment is refused.
  EXPECT_FALSE(dec::sum_fragment_durations(walk, cat({traf({trun_count(1), zeros(4)})})));
}
