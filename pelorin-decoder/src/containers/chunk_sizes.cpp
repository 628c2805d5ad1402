#include "containers/chunk_sizes.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "containers/read_only_file.hpp"

namespace pelorin::decoder {

namespace {

bool is_tag(const std::uint8_t* at, std::string_view tag) noexcept {
  return std::string_view(reinterpret_cast<const char*>(at), 4) == tag;
}

// The `bytes` bytes at `at` as a big-endian number.
std::uint64_t be_number(const std::uint8_t* at, int bytes) noexcept {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
  return value;
}

// The size of the regular file open as `fd`; none for anything else, which its demuxer judges.
std::optional<std::uint64_t> regular_file_size(int fd) noexcept {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// A chunk's four-letter name as a reader can see it: its padding spaces left off, other
// unprintable bytes in hexadecimal.
std::string tag_name(const std::uint8_t* at) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string name;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t c = at[i];
    if (c >= 0x20 && c < 0x7F) {
      name += static_cast<char>(c);
    } else {
      name += "\\x";
      name += kHex[c >> 4];
      name += kHex[c & 0xFu];
    }
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The refusal of `what` claiming `claimed` bytes where only `room` are left for it.
std::string claim_text(std::string_view what, std::uint64_t claimed, std::uint64_t room, std::string_view where) {
  return "its " + std::string(what) + " claims " + std::to_string(claimed) + " bytes, more than the " +
         std::to_string(room) + " " + std::string(where);
}

// The same, against the file: the whole file when the claim exceeds it, else the `left` bytes
// after the claim's header.
std::string file_claim_text(std::string_view what, std::uint64_t claimed, std::uint64_t left, std::uint64_t file_size) {
  if (claimed > file_size) return claim_text(what, claimed, file_size, "the file holds");
  return claim_text(what, claimed, left, "left in the file after it");
}

std::string unreadable_text(std::uint64_t at) { return "its bytes at " + std::to_string(at) + " cannot be read"; }

// An ID3v2 tag's header as the library reads it, before any demuxer, at the file's start.
struct Id3Tag {
  std::uint8_t version = 0;
  std::uint8_t flags = 0;
  std::uint64_t length = 0;  // after the header, its footer left out
  std::uint64_t footer = 0;
};

// The ID3v2 tag whose header is the 10 bytes at `at`, if they are one to the library.
std::optional<Id3Tag> id3_tag(const std::uint8_t* at) noexcept {
  if (at[0] != 'I' || at[1] != 'D' || at[2] != '3' || at[3] == 0xFF || at[4] == 0xFF) return std::nullopt;
  Id3Tag tag{at[3], at[5], 0, 0};
  for (int i = 6; i < 10; ++i) {
    if ((at[i] & 0x80u) != 0) return std::nullopt;
    tag.length = tag.length << 7 | at[i];
  }
  // Only a version 4 tag is read with a footer; the library stops elsewhere after the length.
  tag.footer = tag.version == 4 && (tag.flags & 0x10u) != 0 ? 10 : 0;
  return tag;
}

// Where the container starts: after the ID3v2 tags the library skips before any demuxer reads.
std::expected<std::uint64_t, std::string> after_id3_tags(int fd, std::uint64_t file_size) {
  std::uint64_t pos = 0;
  for (int count = 0; count < kMaxLeadingId3Tags; ++count) {
    std::array<std::uint8_t, 10> header{};
    if (file_size - pos < header.size() || !files::read_at(fd, pos, header)) return pos;
    const auto tag = id3_tag(header.data());
    if (!tag) return pos;
    const std::uint64_t left = file_size - pos - header.size();
    if (tag->length + tag->footer > left)
      return std::unexpected(file_claim_text("ID3 tag", tag->length + tag->footer, left, file_size));
    pos += header.size() + tag->length + tag->footer;
  }
  return pos;
}

struct Walk {
  int fd = -1;
  std::uint64_t file_size = 0;
  bool big_endian = false;  // RIFX
  bool wave = false;        // the WAV demuxer's chunks, not the AVI demuxer's
  // An RF64 file's data chunk is as long as its ds64 chunk says, whatever its own size field.
  std::optional<std::uint64_t> wide_data_size;
  // The AVI demuxer reads its header, up to the movi list, by its chunks alone: it goes on
  // right after a list's type whatever the list's size, and reads an INFO list's tags as
  // tags up to the list's end (`info_end`).
  bool avi_header = false;
  std::uint64_t info_end = 0;
  // What the AVI demuxer keeps from one header chunk to the next and which decides where it
  // reads the next: it reads some chunks without their pad byte, a stream's format as far as the
  // format says, and only the part of a chunk inside its list.
  struct AviHeader {
    enum class Kind { None, Video, Audio, Other };
    std::uint64_t list_end = 0;
    Kind kind = Kind::None;  // of the last stream header that named one
    int streams = 0;
    bool amv = false;
    bool dv = false;
    bool format_read = false;  // the last stream's format chunk was read
    bool extradata = false;    // the last stream has its codec's setup, or is H.264: strd is skipped
  } avi;
  // Where the RIFF header starts: the WAV demuxer pads each chunk to an even distance from it.
  std::uint64_t origin = 0;
  // The chunk holding the sound or pictures is behind: chunks are skipped by seeking, and only
  // those read into memory whole are held to the file.
  bool after_media = false;
  int chunks = 0;
  std::uint64_t cue_points = 0;  // in the WAV's cue chunks, as far as the demuxer reads them
  std::string refusal;

  std::uint32_t size_of(const std::uint8_t* at) const noexcept {
    return big_endian ? static_cast<std::uint32_t>(be_number(at, 4))
                      : std::uint32_t{at[3]} << 24 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[1]} << 8 | at[0];
  }
};

// Where the chunk after the one at `pos` claiming `size` bytes starts.
std::uint64_t after_chunk(const Walk& walk, std::uint64_t pos, std::uint64_t size) {
  const std::uint64_t end = pos + 8 + size;
  return end + (walk.wave ? (end - walk.origin) & 1u : size & 1u);
}

std::uint32_t le_number(const std::uint8_t* at, int bytes) noexcept {
  std::uint32_t value = 0;
  for (int i = bytes; i-- > 0;) value = value << 8 | at[i];
  return value;
}

// The `N` bytes at `at` as the demuxer reads them, zeros past the file's end; none when they
// cannot be read.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> bytes_at(const Walk& walk, std::uint64_t at) {
  std::array<std::uint8_t, N> bytes{};
  if (at >= walk.file_size) return bytes;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(N, walk.file_size - at));
  if (!files::read_at(walk.fd, at, std::span(bytes).first(n))) return std::nullopt;
  return bytes;
}

// Where the AVI demuxer reads the next header chunk after the one, no list, at `pos` named
// `tag` claiming `size` bytes; none when its bytes cannot be read.
std::optional<std::uint64_t> avi_header_next(Walk& walk, std::uint64_t pos, const std::uint8_t* tag,
                                             std::uint32_t size) {
  using Kind = Walk::AviHeader::Kind;
  auto& avi = walk.avi;
  const std::uint64_t body = pos + 8;
  // The part of a stream's format or setup inside its list.
  const std::uint64_t listed = body < avi.list_end ? std::min<std::uint64_t>(size, avi.list_end - body) : size;
  if (is_tag(tag, "avih") || is_tag(tag, "amvh") || is_tag(tag, "indx") || is_tag(tag, "vprp")) {
    avi.amv = avi.amv || is_tag(tag, "amvh");
    return body + size;
  }
  if (is_tag(tag, "strh")) {
    const auto head = bytes_at<8>(walk, body);
    if (!head) return std::nullopt;
    if (is_tag(head->data(), "pads")) return body + size;
    ++avi.streams;
    avi.format_read = false;
    avi.extradata = false;
    avi.dv = avi.dv || (!avi.amv && (is_tag(head->data(), "iavs") || is_tag(head->data(), "ivas")));
    const std::string_view type =
        avi.amv ? (avi.streams > 1 ? "auds" : "vids") : std::string_view(reinterpret_cast<const char*>(head->data()), 4);
    if (type == "vids") avi.kind = Kind::Video;
    if (type == "auds") avi.kind = Kind::Audio;
    if (type == "txts" || type == "dats") avi.kind = Kind::Other;
    return body + size;
  }
  if (is_tag(tag, "strf")) {
    if (size == 0 && (avi.kind == Kind::Video || avi.kind == Kind::Audio)) return body;
    if (avi.streams == 0 || avi.dv) return body + size;
    if (avi.format_read) return body + listed;
    avi.format_read = true;
    if (avi.kind == Kind::Video && !avi.amv) {
      // A bitmap header of 40 bytes whatever the size, then the codec's setup.
      const auto bitmap = bytes_at<40>(walk, body);
      if (!bitmap) return std::nullopt;
      const std::uint8_t* codec = bitmap->data() + 16;
      if (is_tag(codec, "DXSB") || is_tag(codec, "DXSA")) return body + 40;
      std::uint64_t setup = 0;
      if (listed > 40 && listed < (1u << 30)) {
        const std::uint32_t stated = le_number(bitmap->data(), 4);
        setup = stated == listed - 1 && (stated & 1u) != 0 ? stated - 40 : listed - 40;
      }
      const bool bottom_up = le_number(codec, 4) == 0 && static_cast<std::int32_t>(le_number(bitmap->data() + 8, 4)) > 0;
      avi.extradata = setup > 0 || bottom_up || is_tag(codec, "H264");
      return body + 40 + setup + (setup & 1u);
    }
    if (avi.kind == Kind::Audio) {
      // A wave format: 14 or 16 bytes, or as many as stated from 18 on, then a pad byte.
      const auto format = bytes_at<18>(walk, body);
      if (!format) return std::nullopt;
      const std::uint32_t id = le_number(format->data(), 2);
      if (id == 0x0165) {
        avi.extradata = listed >= 32;
      } else if (listed >= 18) {
        std::uint64_t setup = std::min<std::uint64_t>(listed - 18, le_number(format->data() + 16, 2));
        if (setup >= 22 && id == 0xFFFE) setup -= 22;
        avi.extradata = setup > 0;
      }
      const std::uint64_t read = listed >= 18 || listed == 14 ? listed : 16;
      return body + read + (listed & 1u);
    }
    return body + listed;
  }
  if (is_tag(tag, "strd")) {
    if (avi.streams == 0 || avi.extradata) return body + size;
    if (listed >= (1u << 30)) return body;
    avi.extradata = listed > 0;
    return body + listed + (listed & 1u);
  }
  return after_chunk(walk, pos, size);
}

// ReadingEnds: the demuxer reads nothing after this chunk: one holding the sound or pictures
// that reaches the file's end, or one after it that runs past the end, which it seeks over.
enum class Outcome { Fits, Refused, ReadingEnds };

Outcome refuse(Walk& walk, std::string why) {
  walk.refusal = std::move(why);
  return Outcome::Refused;
}

// The chunk whose header is at `header` claims `size` bytes where `held` are left after it.
Outcome refuse_chunk(Walk& walk, const std::uint8_t* header, std::uint32_t size, std::uint64_t held) {
  return refuse(walk, file_claim_text(tag_name(header) + " chunk", size, held, walk.file_size));
}

// Moves `pos` past a Nikon list ending at `end` as the AVI demuxer reads it: its chunks without
// pad bytes, the entries of its tag chunk each by its 16-bit size, cut at the chunk's end.
Outcome walk_nikon_list(Walk& walk, std::uint64_t& pos, std::uint64_t end) {
  const auto counted = [&walk] { return ++walk.chunks <= kMaxRiffChunks; };
  const auto too_many = [&walk] { return refuse(walk, "it has more than " + std::to_string(kMaxRiffChunks) + " chunks"); };
  while (pos < end && pos < walk.file_size) {
    if (!counted()) return too_many();
    const auto head = bytes_at<8>(walk, pos);
    if (!head) return refuse(walk, unreadable_text(pos));
    pos += 8;
    const std::uint64_t tags_end = pos + le_number(head->data() + 4, 4);
    if (!is_tag(head->data(), "nctg")) {
      pos = tags_end;
      continue;
    }
    while (pos < tags_end && pos < walk.file_size) {
      if (!counted()) return too_many();
      const auto entry = bytes_at<4>(walk, pos);
      if (!entry) return refuse(walk, unreadable_text(pos));
      pos += 4;
      // An entry's header crossing the chunk's end leaves the demuxer's count of what is left
      // wrapped: it reads the entry whole.
      pos += std::min<std::uint64_t>(le_number(entry->data() + 2, 2), tags_end - pos);
    }
  }
  return Outcome::Fits;
}

// Walks the chunks from `pos` up to `end` (at most the file's end), the tags of an INFO list
// when `info`.
Outcome walk_chunks(Walk& walk, std::uint64_t pos, std::uint64_t end, int depth, bool info = false);

// What one chunk leaves to the walk: none when it goes on from `pos`, or how the walk ends.
using Step = std::optional<Outcome>;

// Moves `pos` past the tag of an INFO list ending at `end` whose header, claiming `size`
// bytes, is at `pos` in `header`.
Step walk_info_tag(Walk& walk, std::uint64_t& pos, std::uint64_t end, std::array<std::uint8_t, 12>& header,
                   std::uint32_t size) {
  // Some writers leave out a tag's pad byte: where the header claims more than the list has
  // left, the demuxer reads it again one byte earlier.
  if (size > end - pos || size == 0xFFFFFFFFu) {
    const std::string refusal =
        claim_text("INFO tag " + tag_name(header.data()), size, end - pos - 8, "left in its list");
    if (!files::read_at(walk.fd, pos - 1, std::span(header).first(8)))
      return refuse(walk, unreadable_text(pos - 1));
    size = walk.size_of(header.data() + 4);
    --pos;
    if (size > end - pos || size == 0xFFFFFFFFu) return refuse(walk, refusal);
  }
  const std::uint64_t left = walk.file_size - pos - 8;
  if (size > left)
    return refuse(walk, file_claim_text("INFO tag " + tag_name(header.data()), size, left, walk.file_size));
  pos += 8 + std::uint64_t{size} + (size & 1u);
  return std::nullopt;
}

// Moves `pos` past a tag of an INFO list in the AVI's header, whatever its name: the demuxer
// reads a tag where a whole header fits before the list's end, and gives the list up at one
// claiming more than the list has left, reading on inside it.
Step walk_avi_info_tag(Walk& walk, std::uint64_t& pos, const std::uint8_t* header, std::uint32_t size,
                       std::uint64_t held) {
  if (size > walk.info_end - pos)
    return refuse(walk,
                  claim_text("INFO tag " + tag_name(header), size, walk.info_end - pos - 8, "left in its list"));
  if (size > held) return refuse_chunk(walk, header, size, held);
  pos += 8 + std::uint64_t{size} + (size & 1u);
  return std::nullopt;
}

// Counts the points of a WAV's cue chunk claiming `size` bytes: the demuxer reads the points of
// a chunk whose size holds them, up to the file's end. None while they are within the bound.
Step count_cue_points(Walk& walk, const std::uint8_t* header, std::uint32_t size, std::uint64_t held) {
  const std::uint64_t count = le_number(header + 8, 4);
  if (size >= count * 24 + 4) {
    walk.cue_points += std::min<std::uint64_t>(count, held / 24);
    if (walk.cue_points > kMaxCuePoints)
      return refuse(walk, "it has more than " + std::to_string(kMaxCuePoints) + " cue points");
  }
  return std::nullopt;
}

// Moves `pos` past a top-level chunk of the AVI's header, before its movi list.
Step walk_avi_header_chunk(Walk& walk, std::uint64_t& pos, const std::uint8_t* header, std::uint32_t size,
                           std::uint64_t held, bool with_type) {
  if (is_tag(header, "RIFF") && size > held) return Outcome::ReadingEnds;
  if (size > held) return refuse_chunk(walk, header, size, held);
  if (is_tag(header, "LIST") && with_type) {
    walk.avi.list_end = pos + 8 + size;
    if (is_tag(header + 8, "INFO")) walk.info_end = walk.avi.list_end;
    pos += 12;
    if (is_tag(header + 8, "ncdt")) {
      const Outcome nikon = walk_nikon_list(walk, pos, walk.avi.list_end);
      if (nikon != Outcome::Fits) return nikon;
    }
  } else {
    const auto next = avi_header_next(walk, pos, header, size);
    if (!next) return refuse(walk, unreadable_text(pos + 8));
    pos = *next;
  }
  return std::nullopt;
}

// Moves `pos` past a chunk that holds neither the sound nor the pictures, outside the AVI's
// header, walking into it when it is a list the demuxer reads.
Step walk_other_chunk(Walk& walk, std::uint64_t& pos, const std::uint8_t* header, std::uint32_t size,
                      std::uint64_t held, int depth, bool list, bool with_type) {
  constexpr int kMaxDepth = 8;
  // A RIFF chunk after the first continues the file (an AVI past 1 GB); its size goes
  // unchecked, as the first's does, since the demuxer reads it by its chunks.
  const bool continuation = is_tag(header, "RIFF") && depth == 0;
  const bool info_list =
      (is_tag(header, "LIST") || (walk.wave && is_tag(header, "list"))) && with_type && is_tag(header + 8, "INFO");
  // Past the sound or pictures, the demuxer reads into memory by its stated size only a list
  // of INFO tags, a WAV's ID3 tag and its broadcast extension's coding history.
  const bool held_to_file =
      !walk.after_media || info_list ||
      (walk.wave && (is_tag(header, "id3 ") || is_tag(header, "ID3 ") || is_tag(header, "bext")));
  const bool walked_into = walk.after_media ? continuation || info_list : list;
  if (size > held && !continuation) {
    if (held_to_file) return refuse_chunk(walk, header, size, held);
    // The demuxer seeks past it, lands past the end and stops there.
    return Outcome::ReadingEnds;
  }
  if (walked_into && with_type && size >= 4) {
    if (depth >= kMaxDepth) return refuse(walk, "its lists nest deeper than " + std::to_string(kMaxDepth));
    const Outcome inner = walk_chunks(walk, pos + 12, pos + 8 + std::min<std::uint64_t>(size, held), depth + 1,
                                      is_tag(header + 8, "INFO"));
    if (inner != Outcome::Fits) return inner;
  }
  // Only a continuation gets here running past the end, and its chunks were walked.
  if (size > held) return Outcome::Fits;
  pos = after_chunk(walk, pos, size);
  return std::nullopt;
}

Outcome walk_chunks(Walk& walk, std::uint64_t pos, std::uint64_t end, int depth, bool info) {
  while (end >= 8 && pos <= end - 8) {
    if (++walk.chunks > kMaxRiffChunks)
      return refuse(walk, "it has more than " + std::to_string(kMaxRiffChunks) + " chunks");
    std::array<std::uint8_t, 12> header{};
    const bool with_type = walk.file_size - pos >= 12;
    if (!files::read_at(walk.fd, pos, std::span(header).first(with_type ? 12 : 8)))
      return refuse(walk, unreadable_text(pos));
    const std::uint32_t size = walk.size_of(header.data() + 4);
    if (info) {
      if (const Step ended = walk_info_tag(walk, pos, end, header, size)) return *ended;
      continue;
    }
    const std::uint64_t held = walk.file_size - pos - 8;
    if (walk.avi_header && depth == 0 && walk.info_end >= 8 && pos <= walk.info_end - 8) {
      if (const Step ended = walk_avi_info_tag(walk, pos, header.data(), size, held)) return *ended;
      continue;
    }
    if (walk.wave && depth == 0 && with_type && size >= 4 && is_tag(header.data(), "cue ")) {
      if (const Step ended = count_cue_points(walk, header.data(), size, held)) return *ended;
    }
    const bool list = is_tag(header.data(), "LIST") || is_tag(header.data(), "RIFF");
    // Each demuxer has its own chunk holding the media: the WAV demuxer its top-level data
    // chunk, the AVI demuxer its movi list. Its reading ends there when that chunk runs to the
    // end of the file (as it does at an AVI's index that does); otherwise it goes on past it.
    const bool sound = walk.wave && depth == 0 && is_tag(header.data(), "data");
    const bool pictures = !walk.wave && list && with_type && is_tag(header.data() + 8, "movi");
    if (sound && walk.wide_data_size) {
      const std::uint64_t wide = *walk.wide_data_size;
      if (wide >= held) return Outcome::ReadingEnds;
      walk.after_media = true;
      pos = after_chunk(walk, pos, wide);
      continue;
    }
    // Sizes 0 and 0xFFFFFFFF are how live recorders leave the chunk they write the sound or
    // pictures into.
    if ((sound || pictures) && (size > held || size == 0 || size == 0xFFFFFFFFu)) return Outcome::ReadingEnds;
    if (!walk.wave && is_tag(header.data(), "idx1") && size > held) return Outcome::ReadingEnds;
    if (walk.avi_header && depth == 0 && !pictures) {
      if (const Step ended = walk_avi_header_chunk(walk, pos, header.data(), size, held, with_type)) return *ended;
      continue;
    }
    if (sound || pictures) {
      walk.avi_header = false;
      walk.after_media = true;
      pos = after_chunk(walk, pos, size);
      continue;
    }
    if (const Step ended = walk_other_chunk(walk, pos, header.data(), size, held, depth, list, with_type))
      return *ended;
  }
  return Outcome::Fits;
}

}  // namespace

ClaimsCheck riff_claims_fit(int fd) {
  const auto size = regular_file_size(fd);
  if (!size) return {};
  Walk walk;
  walk.fd = fd;
  walk.file_size = *size;
  const auto start = after_id3_tags(fd, walk.file_size);
  if (!start) return std::unexpected(start.error());
  std::array<std::uint8_t, 12> header{};
  if (walk.file_size - *start < header.size() || !files::read_at(fd, *start, header)) return {};
  const std::uint8_t* tag = header.data();
  const bool wide = is_tag(tag, "RF64") || is_tag(tag, "BW64");
  if (!is_tag(tag, "RIFF") && !is_tag(tag, "RIFX") && !wide) return {};
  walk.big_endian = is_tag(tag, "RIFX");
  walk.wave = is_tag(tag + 8, "WAVE");
  walk.avi_header = !walk.wave;
  walk.origin = *start;
  std::uint64_t first = *start + header.size();
  if (wide) {
    // The ds64 chunk comes first: its size, the file's 64-bit size, then the data chunk's. The
    // demuxer reads the chunk after it right at its end, even when its size is odd.
    std::array<std::uint8_t, 24> ds64{};
    if (walk.file_size - first < ds64.size() || !files::read_at(fd, first, ds64)) return {};
    std::uint64_t value = 0;
    for (std::size_t i = 24; i-- > 16;) value = value << 8 | ds64[i];
    walk.wide_data_size = value;
    const std::uint32_t size = walk.size_of(ds64.data() + 4);
    const std::uint64_t held = walk.file_size - first - 8;
    if (size > held) return std::unexpected(file_claim_text(tag_name(ds64.data()) + " chunk", size, held, walk.file_size));
    first += 8 + std::uint64_t{size};
  }
  // The first chunk's own size is not read: recorders leave it 0, or what they meant to write.
  if (walk_chunks(walk, first, walk.file_size, 0) == Outcome::Refused) return std::unexpected(std::move(walk.refusal));
  return {};
}

namespace {

// A FLAC metadata block's kind as a reader can see it.
std::string flac_block_name(std::uint8_t type) {
  constexpr std::array<std::string_view, 7> kNames = {"STREAMINFO", "PADDING",  "APPLICATION", "SEEKTABLE",
                                                      "VORBIS_COMMENT", "CUESHEET", "PICTURE"};
  if (type < kNames.size()) return std::string(kNames[type]) + " block";
  return "metadata block of type " + std::to_string(type);
}

}  // namespace

ClaimsCheck flac_claims_fit(int fd) {
  const auto size = regular_file_size(fd);
  if (!size) return {};
  const std::uint64_t file_size = *size;
  const auto start = after_id3_tags(fd, file_size);
  if (!start) return std::unexpected(start.error());
  std::array<std::uint8_t, 4> header{};
  if (file_size - *start < header.size() || !files::read_at(fd, *start, header) || !is_tag(header.data(), "fLaC"))
    return {};
  // Each block header: the last-block flag and the type, then 24 bits of length. A type may
  // come again (padding, pictures), and the demuxer reads blocks until the last-block flag.
  std::uint64_t pos = *start + header.size();
  for (int block = 0; file_size - pos >= header.size(); ++block) {
    if (block == kMaxFlacBlocks)
      return std::unexpected("it has more than " + std::to_string(kMaxFlacBlocks) + " metadata blocks");
    if (!files::read_at(fd, pos, header)) return std::unexpected(unreadable_text(pos));
    const std::uint64_t length = be_number(header.data() + 1, 3);
    const std::uint64_t left = file_size - pos - header.size();
    if (length > left)
      return std::unexpected(file_claim_text(flac_block_name(header[0] & 0x7Fu), length, left, file_size));
    pos += header.size() + length;
    if ((header[0] & 0x80u) != 0) return {};
  }
  return {};
}

namespace {

// Whether every array of key pictures in the script tag body at [`at`, `end`) holds no more
// entries than its bytes can: each is an AMF number of 9 bytes. The demuxer allocates and clears
// the stated count before reading one. The keys are found as their AMF encoding (a 16-bit
// length, the name, the strict-array marker, a 32-bit count), wherever they start in the body:
// one that starts near its end is read on into the bytes after it, up to `file_size`.
ClaimsCheck key_picture_arrays_fit(int fd, std::uint64_t at, std::uint64_t end, std::uint64_t file_size) {
  struct Key {
    std::string_view encoded;
    std::string_view name;
  };
  constexpr std::array<Key, 2> kKeys = {Key{std::string_view("\x00\x05times\x0a", 8), "times"},
                                        Key{std::string_view("\x00\x0d" "filepositions\x0a", 16), "filepositions"}};
  constexpr std::size_t kOverlap = 16 + 4;
  constexpr std::size_t kWindow = std::size_t{1} << 16;
  const std::uint64_t stop = std::min<std::uint64_t>(file_size, end + kOverlap);
  std::array<std::uint8_t, kWindow> window{};
  for (std::uint64_t from = at; from < end;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, stop - from));
    if (!files::read_at(fd, from, std::span(window).first(length))) return std::unexpected(unreadable_text(from));
    const std::string_view text(reinterpret_cast<const char*>(window.data()), length);
    for (const Key& key : kKeys) {
      const std::string array = "index of key pictures' " + std::string(key.name);
      for (std::size_t hit = text.find(key.encoded); hit != std::string_view::npos;
           hit = text.find(key.encoded, hit + 1)) {
        if (from + hit >= end) break;
        const std::size_t count_at = hit + key.encoded.size();
        // A count cut off by the next window is read whole there; one cut off by the file's
        // end is not known.
        if (length - count_at < 4) {
          if (from + length >= stop) return std::unexpected("its " + array + " is cut off by the file's end");
          continue;
        }
        const std::uint64_t count = be_number(window.data() + count_at, 4);
        // A count past the tag's end is read from the tag after it: its entries are not there.
        const std::uint64_t entries_at = from + count_at + 4;
        if (entries_at > end) return std::unexpected("its " + array + " runs past its script tag");
        if (count * 9 > end - entries_at)
          return std::unexpected("its " + array + " counts " + std::to_string(count) + " entries, more than the " +
                                 std::to_string((end - entries_at) / 9) + " its script tag holds");
      }
    }
    if (from + length >= stop) break;
    from += kWindow - kOverlap;
  }
  return {};
}

}  // namespace

std::expected<FlvReach, std::string> flv_claims(int fd) {
  const auto size = regular_file_size(fd);
  if (!size) return FlvReach::AllTags;
  const std::uint64_t file_size = *size;
  std::array<std::uint8_t, 11> header{};
  if (file_size < 9 || !files::read_at(fd, 0, std::span(header).first(9)) || header[0] != 'F' || header[1] != 'L' ||
      header[2] != 'V')
    return FlvReach::AllTags;
  constexpr int kScript = 18;
  // The body starts where the header says, after the first previous-tag size.
  std::uint64_t pos = be_number(header.data() + 5, 4) + 4;
  for (int tag = 0; pos <= file_size && file_size - pos >= header.size(); ++tag) {
    if (tag == kMaxFlvTags) return FlvReach::FirstTags;
    if (!files::read_at(fd, pos, header)) return std::unexpected(unreadable_text(pos));
    const std::uint64_t size = be_number(header.data() + 1, 3);
    const std::uint64_t body = pos + header.size();
    const bool script = (header[0] & 0x1Fu) == kScript;
    if (size > file_size - body) {
      if (script) return std::unexpected(file_claim_text("script tag", size, file_size - body, file_size));
      return FlvReach::AllTags;
    }
    if (script) {
      auto fits = key_picture_arrays_fit(fd, body, body + size, file_size);
      if (!fits) return std::unexpected(std::move(fits.error()));
    }
    pos = body + size + 4;
  }
  return FlvReach::AllTags;
}

namespace {

// Bytes of a file read through a window, so that a walk of many small headers reads few times.
struct Window {
  int fd = -1;
  std::uint64_t file_size = 0;
  std::uint64_t start = 0;
  std::size_t length = 0;
  std::array<std::uint8_t, std::size_t{1} << 16> bytes{};

  // The `n` bytes at `pos`; none past the file's end or when they cannot be read.
  const std::uint8_t* at(std::uint64_t pos, std::size_t n) {
    if (pos > file_size || file_size - pos < n) return nullptr;
    if (pos < start || pos - start > length || length - (pos - start) < n) {
      length = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), file_size - pos));
      start = pos;
      if (!files::read_at(fd, pos, std::span(bytes).first(length))) {
        length = 0;
        return nullptr;
      }
    }
    return bytes.data() + (pos - start);
  }
};

// Whether the 4 bytes at `pos` can start a frame to the library: none or capitals and digits.
bool frame_id_at(Window& window, std::uint64_t pos) {
  const std::uint8_t* id = window.at(pos, 4);
  if (id == nullptr) return false;
  if (be_number(id, 4) == 0) return true;
  return std::all_of(id, id + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::uint64_t syncsafe(std::uint64_t size) noexcept {
  return (size & 0x7Fu) | (size >> 1 & (0x7Fu << 7)) | (size >> 2 & (0x7Fu << 14)) | (size >> 3 & (0x7Fu << 21));
}

// Adds to `inflated` the lengths the compressed frames of the version 3 or 4 tag whose body is
// [`body`, `body` + `length`) state, for the frames the library inflates: those it reads
// (texts, lyrics, comments, pictures, objects, chapters, private data) unless encrypted. It
// reads the frames' headers as written and both versions' flags as version 4's. Refuses as
// soon as the sum passes `bound`.
ClaimsCheck add_inflated_frames(Window& window, const Id3Tag& tag, std::uint64_t body, std::uint64_t& inflated,
                                std::uint64_t bound) {
  constexpr std::uint16_t kDataLength = 0x0001, kEncrypted = 0x0004, kCompressed = 0x0008;
  constexpr std::array<std::string_view, 6> kRead = {"USLT", "COMM", "GEOB", "APIC", "CHAP", "PRIV"};
  std::int64_t len = static_cast<std::int64_t>(tag.length);
  std::uint64_t pos = body;
  if ((tag.flags & 0x40u) != 0) {
    // An extended header, skipped by its syncsafe size, which in version 4 counts itself.
    const std::uint8_t* size = window.at(pos, 4);
    if (size == nullptr) return {};
    std::int64_t extended = static_cast<std::int64_t>(syncsafe(be_number(size, 4) & 0x7F7F7F7Fu));
    if (tag.version == 4) extended -= 4;
    if (extended < 0) return {};
    pos += 4 + static_cast<std::uint64_t>(extended);
    len -= extended + 4;
  }
  while (len >= 10) {
    const std::uint8_t* header = window.at(pos, 10);
    if (header == nullptr) return {};
    const std::uint8_t first = header[0];
    std::uint64_t size = be_number(header + 4, 4);
    const auto flags = static_cast<std::uint16_t>(be_number(header + 8, 2));
    if (tag.version == 4 && size > 0x7F) {
      // Sizes some writers leave unsynced: the library takes the reading after which a frame
      // follows.
      if (size < static_cast<std::uint64_t>(len)) {
        if (frame_id_at(window, pos + 10 + syncsafe(size))) size = syncsafe(size);
        else if (!frame_id_at(window, pos + 10 + size)) return {};
      } else {
        size = syncsafe(size);
      }
    }
    if (size > std::uint64_t{1} << 28) return {};
    len -= 10 + static_cast<std::int64_t>(size);
    if (len < 0) return {};
    const std::uint64_t next = pos + 10 + size;
    if (size == 0) {
      pos = next;
      continue;
    }
    std::uint64_t stated = size;
    std::uint64_t data = size;
    if ((flags & kDataLength) != 0) {
      if (size < 4) return {};
      const std::uint8_t* length = window.at(pos + 10, 4);
      if (length == nullptr) return {};
      stated = be_number(length, 4);
      data -= 4;
    }
    const bool read = first == 'T' || std::find(kRead.begin(), kRead.end(), std::string_view(
                                                    reinterpret_cast<const char*>(header), 4)) != kRead.end();
    if ((flags & kEncrypted) == 0 && read) {
      // The library leaves a frame stating more than 32768 times its data.
      if ((flags & kCompressed) != 0 && stated / 32768 <= data) {
        inflated += stated;
        if (inflated > bound) {
          if (inflated == stated)
            return std::unexpected(claim_text("compressed ID3 frame " + tag_name(header), stated, window.file_size, "the file holds"));
          return std::unexpected("its compressed ID3 frames claim " + std::to_string(inflated) + " bytes, more than the " +
                                 std::to_string(window.file_size) + " the file holds");
        }
      }
    } else if ((flags & kEncrypted) == 0 && first == 0) {
      return {};  // padding
    }
    pos = next;
  }
  return {};
}

}  // namespace

ClaimsCheck id3_claims_fit(int fd) {
  const auto size = regular_file_size(fd);
  if (!size) return {};
  Window window;
  window.fd = fd;
  window.file_size = *size;
  const std::uint64_t bound = std::max(*size, kMinInflatedId3Bytes);
  std::uint64_t inflated = 0;
  std::uint64_t pos = 0;
  for (int count = 0;; ++count) {
    std::array<std::uint8_t, 10> header{};
    if (pos > *size || *size - pos < header.size() || !files::read_at(fd, pos, header)) return {};
    const auto tag = id3_tag(header.data());
    if (!tag) return {};
    if (count == kMaxLeadingId3Tags)
      return std::unexpected("it starts with more than " + std::to_string(kMaxLeadingId3Tags) + " ID3 tags");
    if (tag->version == 3 || tag->version == 4) {
      auto fits = add_inflated_frames(window, *tag, pos + header.size(), inflated, bound);
      if (!fits) return fits;
    }
    pos += header.size() + tag->length + tag->footer;
  }
}

}  // namespace pelorin::decoder
