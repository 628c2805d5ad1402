// Metadata chunks that claim more than the file holds are found before a demuxer allocates
// what they state; the chunks that hold the sound or pictures may run to the end.
#include "containers/chunk_sizes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dec = pelorin::decoder;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}
Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// A chunk whose size is its payload's, or `stated` when given.
Bytes chunk(std::string_view tag, const Bytes& payload, std::optional<std::uint32_t> stated = std::nullopt,
            bool big_endian = false) {
  const std::uint32_t size = stated.value_or(static_cast<std::uint32_t>(payload.size()));
  Bytes padded = payload;
  if (padded.size() % 2 == 1) padded.push_back(0);
  return cat({text(tag), big_endian ? be32(size) : le32(size), padded});
}
Bytes list(std::string_view type, std::initializer_list<Bytes> children, std::optional<std::uint32_t> stated = {}) {
  return chunk("LIST", cat({text(type), cat(children)}), stated);
}
Bytes riff(std::string_view form, std::initializer_list<Bytes> chunks, std::uint32_t stated = 0) {
  return cat({text("RIFF"), le32(stated), text(form), cat(chunks)});
}
Bytes id3(std::uint32_t length) {
  return cat({text("ID3"), {4, 0, 0}, {static_cast<std::uint8_t>(length >> 21 & 0x7F),
                                       static_cast<std::uint8_t>(length >> 14 & 0x7F),
                                       static_cast<std::uint8_t>(length >> 7 & 0x7F),
                                       static_cast<std::uint8_t>(length & 0x7F)},
              zeros(std::min<std::uint32_t>(length, 64))});
}

// An RF64 file: its ds64 chunk states the data chunk's size, which states 0xFFFFFFFF itself.
Bytes rf64(std::string_view tag, std::uint64_t data_size, std::initializer_list<Bytes> chunks) {
  const Bytes wide = cat({le32(static_cast<std::uint32_t>(data_size)), le32(static_cast<std::uint32_t>(data_size >> 32))});
  return cat({text(tag), le32(0xFFFFFFFF), text("WAVE"), chunk("ds64", cat({zeros(8), wide, zeros(12)})), cat(chunks)});
}

// An ID3v1 tag as tag editors append it to any file: "TAG" and 125 bytes of text fields.
Bytes id3v1() {
  Bytes tag = cat({text("TAG"), text("A song's title")});
  tag.resize(128, 0);
  return tag;
}

const Bytes kFmt = chunk("fmt ", zeros(16));
const Bytes kInfo = list("INFO", {chunk("ISFT", text("Lavf59.27.100"))});

template <typename Check>
auto fits(const Bytes& bytes, Check check) {
  static int counter = 0;
  const auto path = std::filesystem::temp_directory_path() /
                    ("pelorin-chunks-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  const auto result = check(fd);
  // The walk reads at offsets: the demuxer still starts at the beginning.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  ::close(fd);
  std::filesystem::remove(path);
  return result;
}

struct Case {
  const char* name;
  Bytes bytes;
  bool fit;
};

}  // namespace

namespace {

// One chunk more than a walk reads.
Bytes too_many_chunks() {
  Bytes many;
  for (int i = 0; i <= dec::kMaxRiffChunks; ++i) {
    const Bytes junk = chunk("JUNK", {});
    many.insert(many.end(), junk.begin(), junk.end());
  }
  return many;
}

// An INFO list inside lists nested deeper than a walk goes.
Bytes nested_too_deep() {
  Bytes nested = list("INFO", {chunk("ISFT", text("x"))});
  for (int depth = 0; depth < 9; ++depth) nested = list("LIST", {nested});
  return nested;
}

}  // namespace

TEST(ChunkSizes, RiffChunksFitTheFileOrHoldTheMedia) {
  const Bytes many = too_many_chunks();
  const Bytes nested = nested_too_deep();
  const std::vector<Case> cases = {
      {"WAV as written", riff("WAVE", {kFmt, kInfo, chunk("data", zeros(100))}), true},
      {"INFO list claiming 2 GiB", riff("WAVE", {kFmt, list("INFO", {chunk("ISFT", text("x"))}, 0x8000001A)}), false},
      {"INFO tag claiming more than the file", riff("WAVE", {kFmt, list("INFO", {chunk("ISFT", text("x"), 0x7FFFFFF0)}),
                                                               chunk("data", zeros(100))}), false},
      {"any chunk claiming more than the file", riff("WAVE", {kFmt, chunk("bext", zeros(8), 700), chunk("data", zeros(8))}),
       false},
      {"data size 0, then sound that looks like a huge chunk", riff("WAVE", {kFmt, chunk("data", {}, 0),
                                                                            chunk("LIST", text("INFO"), 0x7FFFFFF0)}), true},
      {"data size 0xFFFFFFFF", riff("WAVE", {kFmt, chunk("data", zeros(100), 0xFFFFFFFF)}), true},
      {"data cut short", riff("WAVE", {kFmt, chunk("data", zeros(100), 1000)}), true},
      {"INFO after the data", riff("WAVE", {kFmt, chunk("data", zeros(100)), kInfo}), true},
      {"INFO tags without their pad bytes",
       riff("WAVE", {kFmt, chunk("LIST", cat({text("INFO"), text("INAM"), le32(3), text("abcISFT"), le32(4), text("sox"),
                                              zeros(1)})),
                     chunk("data", zeros(100))}),
       true},
      {"INFO after the data claiming 2 GiB", riff("WAVE", {kFmt, chunk("data", zeros(100)),
                                                          list("INFO", {}, 0x8000001A)}), false},
      {"RIFX sizes big-endian", cat({text("RIFX"), be32(0), text("WAVE"), chunk("fmt ", zeros(16), {}, true),
                                     chunk("data", zeros(4), {}, true)}), true},
      {"RIFX chunk claiming more than the file", cat({text("RIFX"), be32(0), text("WAVE"),
                                                      chunk("fmt ", zeros(16), 0x10000, true)}), false},
      {"AVI as written", riff("AVI ", {list("hdrl", {chunk("avih", zeros(56)), list("strl", {chunk("strh", zeros(56)),
                                                                                               chunk("strf", zeros(40))})}),
                                       kInfo, list("movi", {chunk("00dc", zeros(30))}), chunk("idx1", zeros(16))}), true},
      {"AVI stream format claiming more than the file",
       riff("AVI ", {list("hdrl", {list("strl", {chunk("strf", zeros(40), 0x40000000)})})}), false},
      {"AVI movi list and index cut short", riff("AVI ", {list("hdrl", {chunk("avih", zeros(56))}),
                                                          list("movi", {chunk("00dc", zeros(30))}, 50000)}), true},
      {"AVI past 1 GB: a second RIFF cut short", cat({riff("AVI ", {list("hdrl", {}), list("movi", {})}, 24),
                                                     riff("AVIX", {list("movi", {chunk("00dc", zeros(30))}, 9000)}, 9999)}),
       true},
      {"AVI past 1 GB: INFO claiming 2 GiB in the second RIFF",
       cat({riff("AVI ", {list("hdrl", {}), list("movi", {})}, 24), riff("AVIX", {list("INFO", {}, 0x8000001A)}, 9999)}),
       false},
      {"WAV: a chunk named as an AVI's index, size 0, then INFO claiming 2 GiB",
       riff("WAVE", {kFmt, chunk("idx1", {}), list("INFO", {}, 0x8000001A), chunk("data", zeros(4))}), false},
      {"WAV: a data chunk of size 0 inside a list, then INFO claiming 2 GiB",
       riff("WAVE", {kFmt, list("adtl", {chunk("data", {})}), list("INFO", {}, 0x8000001A), chunk("data", zeros(4))}),
       false},
      {"AVI: a data chunk of size 0, then INFO claiming 2 GiB",
       riff("AVI ", {list("hdrl", {chunk("avih", zeros(56))}), chunk("data", {}), list("INFO", {}, 0x8000001A)}), false},
      {"AVI: an index of size 0, then INFO claiming 2 GiB",
       riff("AVI ", {list("hdrl", {}), list("movi", {chunk("00dc", zeros(30))}), chunk("idx1", {}),
                     list("INFO", {}, 0x8000001A)}), false},
      {"AVI: a header list stating less than its chunks, then INFO claiming 2 GiB",
       riff("AVI ", {list("hdrl", {chunk("avih", cat({zeros(48), text("JUNK"), le32(12)}))}, 60),
                     list("INFO", {}, 0x8000001A)}), false},
      {"AVI: an INFO tag running past its list",
       riff("AVI ", {list("hdrl", {}), list("INFO", {chunk("ISFT", zeros(36))}, 16), list("movi", {})}), false},
      {"RF64 as written", rf64("RF64", 100, {kFmt, chunk("data", zeros(100), 0xFFFFFFFF), kInfo}), true},
      {"RF64 whose data runs to the end", rf64("RF64", 1 << 20, {kFmt, chunk("data", zeros(100), 0xFFFFFFFF)}), true},
      {"RF64: INFO after the data claiming 2 GiB",
       rf64("RF64", 100, {kFmt, chunk("data", zeros(100), 0xFFFFFFFF), list("INFO", {}, 0x8000001A)}), false},
      {"RF64: INFO after the data claiming 2 GiB, the data's own size fitting",
       rf64("RF64", 100, {kFmt, chunk("data", zeros(100), 4), list("INFO", {}, 0x8000001A)}), false},
      {"BW64: INFO after the data claiming 2 GiB",
       rf64("BW64", 100, {kFmt, chunk("data", zeros(100), 0xFFFFFFFF), list("INFO", {}, 0x8000001A)}), false},
      {"more chunks than are read", riff("WAVE", {kFmt, many, chunk("data", zeros(4))}), false},
      {"lists nested too deep", riff("WAVE", {kFmt, nested, chunk("data", zeros(4))}), false},
      {"behind an ID3 tag", cat({id3(64), riff("WAVE", {kFmt, kInfo, chunk("data", zeros(100))})}), true},
      {"behind an ID3 tag, INFO claiming 2 GiB", cat({id3(64), riff("WAVE", {kFmt, list("INFO", {}, 0x8000001A)})}), false},
      {"an ID3 tag claiming more than the file", cat({id3(1 << 20), riff("WAVE", {kFmt})}), false},
      {"no RIFF file", text("These are notes, not a film."), true},
      {"empty", {}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(fits(c.bytes, dec::riff_claims_fit).has_value(), c.fit) << c.name;
}

TEST(ChunkSizes, AfterTheMediaOnlyChunksReadWholeAreHeld) {
  const Bytes avi_header = list("hdrl", {chunk("avih", zeros(56))});
  const Bytes movi = list("movi", {chunk("00dc", zeros(30))});
  const std::vector<Case> cases = {
      {"an ID3v1 tag after the data", cat({riff("WAVE", {kFmt, chunk("data", zeros(100))}), id3v1()}), true},
      {"an ID3v1 tag after the data and INFO", cat({riff("WAVE", {kFmt, chunk("data", zeros(100)), kInfo}), id3v1()}),
       true},
      {"data of odd size without its pad byte, then INFO",
       riff("WAVE", {kFmt, cat({text("data"), le32(101), zeros(101)}), kInfo}), true},
      {"a chunk claiming 2 GiB after the data", riff("WAVE", {kFmt, chunk("data", zeros(100)),
                                                           chunk("JUNK", zeros(4), 0x80000000)}), true},
      {"a list holding a chunk claiming more than the file, after the data",
       riff("WAVE", {kFmt, chunk("data", zeros(100)), list("adtl", {chunk("labl", zeros(8), 0x7FFFFFF0)})}), true},
      {"RF64: an ID3v1 tag after the data", cat({rf64("RF64", 100, {kFmt, chunk("data", zeros(100), 0xFFFFFFFF)}),
                                                 id3v1()}), true},
      {"AVI: an ID3v1 tag after the index", cat({riff("AVI ", {avi_header, movi, chunk("idx1", zeros(16))}), id3v1()}),
       true},
      {"AVI: an ID3v1 tag after the movi list", cat({riff("AVI ", {avi_header, movi}), id3v1()}), true},
      {"AVI: a list holding INFO claiming 2 GiB, after the movi list",
       riff("AVI ", {avi_header, movi, list("JUNQ", {list("INFO", {}, 0x8000001A)})}), true},
      // Guards: what the demuxers read whole stays held.
      {"INFO in lower case claiming 2 GiB after the data",
       riff("WAVE", {kFmt, chunk("data", zeros(100)), chunk("list", text("INFO"), 0x8000001A)}), false},
      {"an ID3 chunk claiming 2 GiB after the data",
       riff("WAVE", {kFmt, chunk("data", zeros(100)), chunk("id3 ", id3(10), 0x80000000)}), false},
      {"a broadcast extension claiming 2 GiB after the data",
       riff("WAVE", {kFmt, chunk("data", zeros(100)), chunk("bext", zeros(602), 0x80000000)}), false},
      {"INFO claiming 2 GiB after a chunk that fits, after the data",
       riff("WAVE", {kFmt, chunk("data", zeros(100)), chunk("JUNK", zeros(4)), list("INFO", {}, 0x8000001A)}), false},
      {"AVI: INFO claiming 2 GiB after the movi list", riff("AVI ", {avi_header, movi, list("INFO", {}, 0x8000001A)}),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(fits(c.bytes, dec::riff_claims_fit).has_value(), c.fit) << c.name;
}

namespace {

const Bytes kHugeInfo = list("INFO", {}, 0x8000001A);

// Bytes a demuxer reads from their start, a walk one byte later: the demuxer reads a chunk of 32
// bytes, then INFO claiming 2 GiB `info_at` bytes from the start; the walk reads a chunk of
// size 0, then one of 52 bytes holding that claim, ending 69 bytes from the start.
Bytes slipped(std::size_t info_at) {
  Bytes bytes = cat({text("JUNK"), le32(32), zeros(1), text("JUNK"), le32(52)});
  bytes.resize(info_at, 0);
  bytes = cat({bytes, kHugeInfo});
  bytes.resize(69, 0);
  return bytes;
}

// A chunk without the pad byte after its odd size.
Bytes unpadded(std::string_view tag, std::size_t size) { return cat({text(tag), le32(static_cast<std::uint32_t>(size)), zeros(size)}); }

// An RF64 file whose ds64 chunk, stating 100 bytes of data, is of odd size without its pad byte.
Bytes rf64_odd_ds64(std::initializer_list<Bytes> chunks) {
  return cat({text("RF64"), le32(0xFFFFFFFF), text("WAVE"), text("ds64"), le32(29), zeros(8), le32(100), zeros(17),
              cat(chunks)});
}

Bytes stream_header(std::string_view type) { return chunk("strh", cat({text(type), zeros(52)})); }

}  // namespace

TEST(ChunkSizes, ChunksAreReadWhereTheirDemuxerReadsThem) {
  // The chunks after an odd ds64 chunk where the WAV demuxer reads them: the first right after
  // it, the others at even distances from the RIFF header.
  const Bytes sound = cat({kFmt, zeros(1), chunk("data", zeros(100), 0xFFFFFFFF)});
  const std::vector<Case> cases = {
      {"RF64: a ds64 chunk of odd size, then INFO claiming 2 GiB one byte before where a walk by pad bytes reads",
       rf64_odd_ds64({slipped(41)}), false},
      {"RF64: a ds64 chunk of odd size, as written", rf64_odd_ds64({sound}), true},
      {"RF64: a ds64 chunk of odd size, INFO claiming 2 GiB after the data", rf64_odd_ds64({sound, kHugeInfo}), false},
      {"AVI: a vprp chunk of odd size without its pad byte",
       riff("AVI ", {unpadded("vprp", 1), slipped(40)}), false},
      {"AVI: a stream header of odd size without its pad byte",
       riff("AVI ", {list("hdrl", {list("strl", {unpadded("strh", 57), slipped(40)})})}), false},
      {"AVI: a subtitle stream's format, read as its bitmap header alone",
       riff("AVI ", {list("hdrl", {list("strl", {stream_header("vids"),
                                                 chunk("strf", cat({zeros(16), text("DXSB"), zeros(20), kHugeInfo,
                                                                    zeros(20)}))})})}),
       false},
      {"AVI: a stream format read only as far as its list",
       riff("AVI ", {list("hdrl", {list("strl", {stream_header("vids"),
                                                 chunk("strf", cat({zeros(16), text("FMP4"), zeros(20), kHugeInfo,
                                                                    zeros(20)}))},
                                        4 + 64 + 8 + 40)})}),
       false},
      {"AVI: a Nikon list's chunk of odd size without its pad byte",
       riff("AVI ", {text("LIST"), le32(13), text("ncdt"), unpadded("ncvr", 1), slipped(40)}), false},
      {"AVI: an INFO tag named as a movi list, then a list holding INFO claiming 2 GiB",
       riff("AVI ", {list("INFO", {chunk("LIST", text("movi"))}), list("JUNQ", {kHugeInfo})}), false},
      {"AVI: an INFO tag named as an index claiming more than the file, then INFO claiming 2 GiB",
       riff("AVI ", {list("INFO", {chunk("idx1", zeros(4), 0xFFFFFFF0)}), kHugeInfo}), false},
      // Guards: files as their writers leave them.
      {"AVI: a video format with one byte of setup", riff("AVI ", {list("hdrl", {list("strl", {stream_header("vids"),
                                                                                               chunk("strf", zeros(41))})}),
                                                                   list("movi", {})}),
       true},
      {"AVI: a wave format of 18 bytes and two of setup",
       riff("AVI ", {list("hdrl", {list("strl", {stream_header("auds"), chunk("strf", cat({zeros(16), {2, 0}, zeros(2)}))})}),
                     list("movi", {})}),
       true},
      {"AVI: a Nikon list of tags", riff("AVI ", {list("ncdt", {chunk("nctg", cat({{3, 0, 5, 0}, text("Nikon")})),
                                                                 chunk("ncvr", zeros(4))}),
                                                  list("movi", {})}),
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(fits(c.bytes, dec::riff_claims_fit).has_value(), c.fit) << c.name;
}

namespace {

Bytes flac_block(std::uint8_t type, std::size_t length, bool last, std::optional<std::uint32_t> stated = {}) {
  const std::uint32_t size = stated.value_or(static_cast<std::uint32_t>(length));
  return cat({{static_cast<std::uint8_t>((last ? 0x80 : 0) | type), static_cast<std::uint8_t>(size >> 16),
               static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)},
              zeros(length)});
}

}  // namespace

TEST(ChunkSizes, FlacMetadataBlocksFitTheFile) {
  const Bytes frames = {0xFF, 0xF8, 0x69, 0x08, 0, 0};
  Bytes paddings;
  for (int i = 0; i < 200; ++i) paddings = cat({paddings, flac_block(1, 0, false)});
  Bytes too_many;
  for (int i = 0; i < dec::kMaxFlacBlocks; ++i) too_many = cat({too_many, flac_block(1, 0, false)});
  const std::vector<Case> cases = {
      {"as written", cat({text("fLaC"), flac_block(0, 34, false), flac_block(4, 40, false), flac_block(1, 8192, true),
                          frames}), true},
      {"picture block claiming 16 MiB", cat({text("fLaC"), flac_block(0, 34, false), flac_block(6, 40, true, 0xFFFFFF),
                                            frames}), false},
      {"the last block cut short", cat({text("fLaC"), flac_block(0, 34, false), flac_block(1, 20, true, 8192)}), false},
      {"behind an ID3 tag", cat({id3(64), text("fLaC"), flac_block(0, 34, true), frames}), true},
      {"behind an ID3 tag, claiming 16 MiB", cat({id3(64), text("fLaC"), flac_block(0, 34, true, 0xFFFFFF)}), false},
      {"200 padding blocks", cat({text("fLaC"), flac_block(0, 34, false), paddings, flac_block(1, 10, true), frames}),
       true},
      {"200 padding blocks, then a picture block claiming 16 MiB",
       cat({text("fLaC"), flac_block(0, 34, false), paddings, flac_block(6, 40, true, 0xFFFFFF), frames}), false},
      {"more blocks than are read", cat({text("fLaC"), flac_block(0, 34, false), too_many, flac_block(1, 10, true),
                                         frames}), false},
      {"no FLAC file", text("These are notes, not a film."), true},
  };
  for (const Case& c : cases) EXPECT_EQ(fits(c.bytes, dec::flac_claims_fit).has_value(), c.fit) << c.name;
}

namespace {

Bytes flv_tag(std::uint8_t type, const Bytes& body, std::optional<std::uint32_t> stated = {}) {
  const std::uint32_t size = stated.value_or(static_cast<std::uint32_t>(body.size()));
  return cat({{type, static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
               static_cast<std::uint8_t>(size)},
              zeros(7), body, be32(static_cast<std::uint32_t>(body.size() + 11))});
}
Bytes flv(std::initializer_list<Bytes> tags) {
  return cat({text("FLV"), {1, 1}, be32(9), be32(0), cat(tags)});
}
// A strict array of `count` AMF numbers under `key`, holding `held` of them.
Bytes amf_array(std::string_view key, std::uint32_t count, std::size_t held) {
  Bytes out = cat({{0, static_cast<std::uint8_t>(key.size())}, text(key), {0x0A}, be32(count)});
  for (std::size_t i = 0; i < held; ++i) out = cat({out, {0}, zeros(8)});
  return out;
}
Bytes metadata(std::initializer_list<Bytes> index) {
  return cat({{2, 0, 10}, text("onMetaData"), {3}, text(std::string_view("\x00\x09keyframes", 11)), {3}, cat(index), {0, 0, 9}});
}

}  // namespace

TEST(ChunkSizes, FlvScriptTagsAndIndexesFitTheFile) {
  const Bytes picture = flv_tag(9, zeros(200));
  // The key lands across the boundary of the windows the tag is read in.
  Bytes straddling = zeros(65536 - 6);
  straddling = cat({straddling, amf_array("times", 1 << 20, 2)});
  // A key whose name runs on past the tag's end: the next bytes, read as the rest of it, spell
  // "imes" in the previous-tag size, the array marker in the next tag's type, and a count of
  // 2^28-1 in its size and time stamp.
  Bytes cut_key = flv_tag(18, cat({{2, 0, 10}, text("onMetaData"), {8}, be32(1),
                                   text(std::string_view("\x00\x09keyframes", 11)), {3}, {0, 5}, text("t")}));
  cut_key.resize(cut_key.size() - 4);
  cut_key = cat({cut_key, text("imes"), {0x0A, 0x0F, 0xFF, 0xFF, 0xFF}, zeros(70)});
  const std::vector<Case> cases = {
      {"as written", flv({flv_tag(18, metadata({amf_array("times", 2, 2), amf_array("filepositions", 2, 2)})), picture}),
       true},
      {"times counting 2^28-1", flv({flv_tag(18, metadata({amf_array("times", (1 << 28) - 1, 2)})), picture}), false},
      {"file positions counting more than the tag holds",
       flv({flv_tag(18, metadata({amf_array("times", 2, 2), amf_array("filepositions", 3, 2)})), picture}), false},
      {"a count across the windows' boundary", flv({flv_tag(18, straddling), picture}), false},
      {"a count that lies past the tag's end", flv({flv_tag(18, text(std::string_view("\x00\x05times\x0a", 8))),
                                                    flv_tag(9, zeros(200))}), false},
      {"a key that starts in the tag and runs on past its end", flv({cut_key}), false},
      {"script tag claiming more than the file", flv({flv_tag(18, zeros(20), 0xFFFFFF)}), false},
      {"picture tag cut short", flv({flv_tag(18, metadata({})), flv_tag(9, zeros(20), 5000)}), true},
      {"no FLV file", text("These are notes, not a film."), true},
  };
  for (const Case& c : cases) EXPECT_EQ(fits(c.bytes, dec::flv_claims).has_value(), c.fit) << c.name;
}

TEST(ChunkSizes, FlvTagsPastThoseReadLeaveTheIndexUnchecked) {
  const Bytes tiny = flv_tag(8, zeros(1));
  const auto tags = [&](int count, const Bytes& after) {
    Bytes out = cat({text("FLV"), {1, 4}, be32(9), be32(0)});
    for (int i = 0; i < count; ++i) out.insert(out.end(), tiny.begin(), tiny.end());
    return cat({out, after});
  };
  const Bytes late_index = flv_tag(18, metadata({amf_array("times", (1 << 28) - 1, 2)}));
  struct Walk {
    const char* name;
    Bytes bytes;
    std::optional<dec::FlvReach> reach;  // none: refused
  };
  const std::vector<Walk> walks = {
      {"as many tags as are read", tags(dec::kMaxFlvTags, {}), dec::FlvReach::AllTags},
      {"one tag more", tags(dec::kMaxFlvTags + 1, {}), dec::FlvReach::FirstTags},
      {"an index claiming gigabytes among the tags read", tags(dec::kMaxFlvTags - 1, late_index), std::nullopt},
      {"the same index after them", tags(dec::kMaxFlvTags, late_index), dec::FlvReach::FirstTags},
  };
  for (const Walk& w : walks) {
    const auto reach = fits(w.bytes, dec::flv_claims);
    EXPECT_EQ(reach ? std::optional(*reach) : std::nullopt, w.reach) << w.name;
  }
}

namespace {

constexpr std::uint16_t kDataLength = 0x0001, kEncrypted = 0x0004, kCompressed = 0x0008;

Bytes syncsafe32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 21 & 0x7F), static_cast<std::uint8_t>(v >> 14 & 0x7F),
          static_cast<std::uint8_t>(v >> 7 & 0x7F), static_cast<std::uint8_t>(v & 0x7F)};
}

// An ID3v2 frame of `version` 3 or 4 whose data is `data`, after the length it states inflated
// when it has one.
Bytes id3_frame(std::uint8_t version, std::string_view id, std::uint16_t flags, const Bytes& data,
                std::optional<std::uint32_t> inflated = {}, bool unsynced_size = false) {
  const Bytes body = inflated ? cat({be32(*inflated), data}) : data;
  const auto size = static_cast<std::uint32_t>(body.size());
  return cat({text(id), version == 4 && !unsynced_size ? syncsafe32(size) : be32(size),
              {static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags)}, body});
}

// A compressed text frame stating `inflated` bytes, with enough data for the library to inflate it.
Bytes compressed(std::uint8_t version, std::string_view id, std::uint32_t inflated, std::uint16_t more_flags = 0) {
  return id3_frame(version, id, kDataLength | kCompressed | more_flags, zeros(inflated / 32768 + 16), inflated);
}

Bytes id3_tag(std::uint8_t version, std::initializer_list<Bytes> frames, std::uint8_t flags = 0) {
  const Bytes body = cat(frames);
  return cat({text("ID3"), {version, 0, flags}, syncsafe32(static_cast<std::uint32_t>(body.size())), body});
}

}  // namespace

TEST(ChunkSizes, CompressedId3FramesInflateToWhatTheFileCouldHold) {
  constexpr std::uint32_t kMiB = 1 << 20;
  const Bytes sound = cat({{0xFF, 0xFB, 0x90, 0x64}, zeros(413)});
  const Bytes title = id3_frame(4, "TIT2", 0, cat({{3}, text("A song")}));
  Bytes many_tags;
  for (int i = 0; i <= dec::kMaxLeadingId3Tags; ++i) many_tags = cat({many_tags, id3_tag(4, {title})});
  const std::vector<Case> cases = {
      {"no tag", sound, true},
      {"a tag as written", cat({id3_tag(4, {title, id3_frame(4, "APIC", 0, zeros(3000))}), sound}), true},
      {"a title stating 64 MiB", cat({id3_tag(4, {title, compressed(4, "TIT2", 64 * kMiB)}), sound}), false},
      {"a version 3 title stating 64 MiB", cat({id3_tag(3, {compressed(3, "TIT2", 64 * kMiB)}), sound}), false},
      {"a picture stating 64 MiB", cat({id3_tag(4, {compressed(4, "APIC", 64 * kMiB)}), sound}), false},
      {"private data stating 64 MiB", cat({id3_tag(3, {compressed(3, "PRIV", 64 * kMiB)}), sound}), false},
      {"a title stating 16 MiB", cat({id3_tag(4, {compressed(4, "TIT2", 16 * kMiB)}), sound}), true},
      {"two titles stating 10 MiB each",
       cat({id3_tag(4, {compressed(4, "TIT2", 10 * kMiB), compressed(4, "TPE1", 10 * kMiB)}), sound}), false},
      {"titles stating 10 MiB in two tags",
       cat({id3_tag(4, {compressed(4, "TIT2", 10 * kMiB)}), id3_tag(3, {compressed(3, "TPE1", 10 * kMiB)}), sound}),
       false},
      {"a title stating 64 MiB behind one with its size unsynced",
       cat({id3_tag(4, {id3_frame(4, "TALB", 0, Bytes(200, 'x'), {}, true), compressed(4, "TIT2", 64 * kMiB)}), sound}),
       false},
      {"a title stating 64 MiB behind an extended header",
       cat({id3_tag(4, {syncsafe32(6), {1, 0}, compressed(4, "TIT2", 64 * kMiB)}, 0x40), sound}), false},
      {"a title stating 64 MiB, its tag unsynchronised",
       cat({id3_tag(4, {compressed(4, "TIT2", 64 * kMiB, 0x0002)}, 0x80), sound}), false},
      {"a title stating 64 MiB after empty frames", cat({id3_tag(4, {title, zeros(20), compressed(4, "TIT2", 64 * kMiB)}),
                                                         sound}), false},
      // Guards: frames the library does not inflate.
      {"a frame of no kind read stating 64 MiB", cat({id3_tag(4, {compressed(4, "MCDI", 64 * kMiB)}), sound}), true},
      {"an encrypted title stating 64 MiB",
       cat({id3_tag(4, {compressed(4, "TIT2", 64 * kMiB, kEncrypted)}), sound}), true},
      {"a title stating more than 32768 times its data",
       cat({id3_tag(4, {id3_frame(4, "TIT2", kDataLength | kCompressed, zeros(100), 64 * kMiB)}), sound}), true},
      {"a version 3 title flagged compressed as that version writes it",
       cat({id3_tag(3, {id3_frame(3, "TIT2", 0x0080, zeros(4000), 64 * kMiB)}), sound}), true},
      {"a title stating 64 MiB after the padding",
       cat({id3_tag(4, {title, id3_frame(4, std::string_view("\0\0\0\0", 4), 0, zeros(16)),
                        compressed(4, "TIT2", 64 * kMiB)}),
            sound}),
       true},
      {"more tags than are read", cat({many_tags, sound}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(fits(c.bytes, dec::id3_claims_fit).has_value(), c.fit) << c.name;
  // A file larger than the floor may state its own size.
  const Bytes big = cat({id3_tag(4, {compressed(4, "TIT2", 20 * kMiB)}), zeros(20 * kMiB)});
  EXPECT_TRUE(fits(big, dec::id3_claims_fit).has_value());
  EXPECT_FALSE(fits(cat({id3_tag(4, {compressed(4, "TIT2", 21 * kMiB)}), zeros(20 * kMiB)}), dec::id3_claims_fit));
}

namespace {

// A cue chunk of `count` points, their ids falling, stating `stated` points when given.
Bytes cue_chunk(std::uint32_t count, std::optional<std::uint32_t> stated = {}) {
  Bytes points;
  for (std::uint32_t id = count; id > 0; --id) points = cat({points, le32(id), zeros(4), text("data"), zeros(12)});
  return chunk("cue ", cat({le32(stated.value_or(count)), points}));
}

}  // namespace

TEST(ChunkSizes, WavCuePointsAreBounded) {
  const Bytes data = chunk("data", zeros(64));
  const auto most = static_cast<std::uint32_t>(dec::kMaxCuePoints);
  const std::vector<Case> cases = {
      {"the most cue points", riff("WAVE", {kFmt, cue_chunk(most), data}), true},
      {"one more", riff("WAVE", {kFmt, cue_chunk(most + 1), data}), false},
      {"two chunks of more together", riff("WAVE", {kFmt, cue_chunk(most / 2 + 1), data, cue_chunk(most / 2)}), false},
      // Guards: points the demuxer does not read.
      {"a count the chunk cannot hold", riff("WAVE", {kFmt, cue_chunk(4, most + 1), data}), true},
      {"in a list", riff("WAVE", {kFmt, list("adtl", {cue_chunk(most / 2 + 1), cue_chunk(most / 2)}), data}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(fits(c.bytes, dec::riff_claims_fit).has_value(), c.fit) << c.name;
}

TEST(ChunkSizes, RefusalsSayWhichClaimDoesNotFit) {
  const auto said = [](auto check) {
    return [check](int fd) -> std::string {
      const auto result = check(fd);
      return result ? "fits" : result.error();
    };
  };
  const std::function<std::string(int)> riff_walk = said(dec::riff_claims_fit);
  const std::function<std::string(int)> flac_walk = said(dec::flac_claims_fit);
  const std::function<std::string(int)> flv_walk = said(dec::flv_claims);
  const std::function<std::string(int)> id3_walk = said(dec::id3_claims_fit);
  const Bytes bomb = id3_tag(4, {compressed(4, "TIT2", 1 << 26)});
  const Bytes bombs = id3_tag(3, {compressed(3, "TIT2", 10 << 20), compressed(3, "TPE1", 10 << 20)});
  const Bytes many = too_many_chunks();
  const Bytes nested = nested_too_deep();
  const Bytes info = riff("WAVE", {kFmt, list("INFO", {chunk("ISFT", text("x"))}, 0x8000001A)});
  const Bytes picture = cat({text("fLaC"), flac_block(0, 34, false), flac_block(6, 40, true, 0xFFFFFF)});
  const Bytes script = flv({flv_tag(18, zeros(20), 0xFFFFFF)});
  struct Refusal {
    const char* name;
    Bytes bytes;
    const std::function<std::string(int)>& walk;
    std::string said;
  };
  const std::vector<Refusal> refusals = {
      {"a list claiming more than the file", info, riff_walk,
       "its LIST chunk claims 2147483674 bytes, more than the " + std::to_string(info.size()) + " the file holds"},
      {"a chunk claiming less than the file, more than is left after it",
       riff("WAVE", {kFmt, chunk("bext", zeros(8), 40)}), riff_walk,
       "its bext chunk claims 40 bytes, more than the 8 left in the file after it"},
      {"an INFO tag claiming more than its list",
       riff("WAVE", {kFmt, list("INFO", {chunk("ISFT", text("x"), 1000)}), chunk("data", zeros(2000))}), riff_walk,
       "its INFO tag ISFT claims 1000 bytes, more than the 2 left in its list"},
      {"an unprintable name", riff("WAVE", {kFmt, chunk(std::string_view("\x01id3", 4), {}, 999)}), riff_walk,
       "its \\x01id3 chunk claims 999 bytes, more than the 44 the file holds"},
      {"more chunks than are read", riff("WAVE", {kFmt, many}), riff_walk, "it has more than 16384 chunks"},
      {"more cue points than are read",
       riff("WAVE", {kFmt, cue_chunk(static_cast<std::uint32_t>(dec::kMaxCuePoints) + 1)}), riff_walk,
       "it has more than 16384 cue points"},
      {"lists nested too deep", riff("WAVE", {kFmt, nested}), riff_walk, "its lists nest deeper than 8"},
      {"an ID3 tag before the file claiming more than it", cat({id3(1 << 20), riff("WAVE", {kFmt})}), riff_walk,
       "its ID3 tag claims 1048576 bytes, more than the 110 the file holds"},
      {"a FLAC picture block claiming 16 MiB", picture, flac_walk,
       "its PICTURE block claims 16777215 bytes, more than the " + std::to_string(picture.size()) + " the file holds"},
      {"an FLV script tag claiming more than the file", script, flv_walk,
       "its script tag claims 16777215 bytes, more than the " + std::to_string(script.size()) + " the file holds"},
      {"an FLV index counting more entries than its tag holds",
       flv({flv_tag(18, metadata({amf_array("times", (1 << 28) - 1, 2)}))}), flv_walk,
       "its index of key pictures' times counts 268435455 entries, more than the 2 its script tag holds"},
      {"a compressed ID3 frame stating 64 MiB", bomb, id3_walk,
       "its compressed ID3 frame TIT2 claims 67108864 bytes, more than the " + std::to_string(bomb.size()) +
           " the file holds"},
      {"compressed ID3 frames stating 20 MiB together", bombs, id3_walk,
       "its compressed ID3 frames claim 20971520 bytes, more than the " + std::to_string(bombs.size()) +
           " the file holds"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(fits(r.bytes, r.walk), r.said) << r.name;
}
