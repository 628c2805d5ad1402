#pragma once
// The sizes of a file's metadata chunks checked against the file before its demuxer reads them:
// FFmpeg's readers allocate, and clear, what such a chunk states (a RIFF LIST chunk of INFO
// tags, a FLAC metadata block, an FLV index), so a file of a few hundred bytes could cost
// gigabytes and a minute.

#include <cstdint>
#include <expected>
#include <string>

namespace pelorin::decoder {

// Nothing, or why the file is refused: the claim that does not fit, said of the file ("its LIST
// chunk claims 2147483674 bytes, more than the 206 the file holds").
using ClaimsCheck = std::expected<void, std::string>;

// The most ID3v2 tags read one after another at a file's start, where the library reads them
// before any demuxer; a file with more is refused.
inline constexpr int kMaxLeadingId3Tags = 16;

// What the compressed ID3v2 frames of a file smaller than this may state they inflate to, all
// together; a larger file's may state its size. Deflate inflates up to about 1000 times, so a
// text compressed well into a small file is still read, while none costs more than a few times this.
inline constexpr std::uint64_t kMinInflatedId3Bytes = std::uint64_t{16} << 20;

// Refuses the file open as `fd` when the compressed frames of the ID3v2 tags at its start
// state, together, more bytes once inflated than the file holds and kMinInflatedId3Bytes: the
// library allocates what each states and inflates into it, keeping the text, whatever the
// container behind the tags. A file with more than kMaxLeadingId3Tags such tags is refused too.
// A file without them passes after one read of 10 bytes. Reads at offsets without moving the
// descriptor's position.
ClaimsCheck id3_claims_fit(int fd);

// The most chunk headers read; a file with more outside its sound and pictures is refused.
inline constexpr int kMaxRiffChunks = 1 << 14;

// The most cue points a WAV's cue chunks may hold together: the demuxer makes a chapter of each,
// searching those it has for one of the same id unless the ids grow, so its time grows with the
// square of their number (16384 falling ids cost a quarter of a second more than growing ones).
inline constexpr std::uint64_t kMaxCuePoints = 1 << 14;

// Refuses the RIFF file open as `fd` when a chunk claims more bytes than the file holds after
// its header, or the file has more than kMaxRiffChunks chunks. Up to the chunk that holds the
// sound or pictures (a WAV's top-level data chunk, an AVI's movi list) every chunk is held so,
// and lists are walked into; an AVI's header is walked as its demuxer reads it, chunk after
// chunk whatever its lists' sizes, each where the demuxer reads it (some without their pad byte,
// a stream's format as far as the format says). That chunk may run past the end, as live recorders and
// cut-off files leave it: the demuxer reads it to the end of the file, and nothing after it.
// After it the demuxer skips chunks by seeking and stops at one that runs past the end (an
// ID3v1 tag read as a chunk header, a data chunk without its pad byte), so only the chunks it
// reads into memory by their stated size are held there: a list of INFO tags, a WAV's ID3 and
// bext chunks. An RF64 file's data chunk ends where its ds64 chunk says. A file that is no
// RIFF file passes (its demuxer judges it). A WAV with more than kMaxCuePoints cue points is
// refused. Reads at offsets without moving the descriptor's
// position.
ClaimsCheck riff_claims_fit(int fd);

// The most FLAC metadata block headers read; a file with more before its frames is refused.
inline constexpr int kMaxFlacBlocks = 1 << 14;

// Refuses the FLAC file open as `fd` when a metadata block claims more bytes than the file
// holds after its header, or the file has more than kMaxFlacBlocks blocks. A file that is no
// FLAC file passes. Reads at offsets without moving the descriptor's position.
ClaimsCheck flac_claims_fit(int fd);

// The most FLV tags whose headers are read: the stream's metadata comes first.
inline constexpr int kMaxFlvTags = 4096;

// How far the walk of an FLV file's tags reached, when nothing it read was refused.
enum class FlvReach {
  AllTags,    // every tag was read
  FirstTags,  // the first kMaxFlvTags tags were read, and more follow them unread
};

// Refuses the FLV file open as `fd` when a script tag among its first kMaxFlvTags tags claims
// more bytes than the file holds, or when the index of key pictures in one (its "times" and
// "filepositions" arrays) counts more entries than the tag's bytes can hold. A sound or picture
// tag may run past the end, as in a recording cut off. AllTags for a file that is no FLV file.
// Reads at offsets without moving the descriptor's position.
std::expected<FlvReach, std::string> flv_claims(int fd);

}  // namespace pelorin::decoder
