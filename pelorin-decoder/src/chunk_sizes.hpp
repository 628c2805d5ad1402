#pragma once
// The sizes of a file's metadata chunks checked against the file before its demuxer reads them:
// FFmpeg's readers allocate, and clear, what such a chunk states (a RIFF LIST chunk of INFO
// tags, a FLAC metadata block, an FLV index), so a file of a few hundred bytes could cost
// gigabytes and a minute.

#include <cstdint>

namespace pelorin::decoder {

// The most chunk headers read; a file with more outside its sound and pictures is refused.
inline constexpr int kMaxRiffChunks = 1 << 14;

// False when a chunk of the RIFF file open as `fd` claims more bytes than the file holds after
// its header, or the file has more than kMaxRiffChunks chunks. Lists are walked into, except
// the one holding an AVI's pictures; an AVI's header, before that list, is walked as its
// demuxer reads it, chunk after chunk whatever its lists' sizes. The chunk that holds the sound or pictures (a WAV's data,
// an AVI's movi list and index) may run past the end, as live recorders and cut-off files leave
// it: the demuxer reads such a chunk to the end of the file, and nothing after it is read. An
// RF64 file's data chunk ends where its ds64 chunk says, and the chunks after it are read. True
// for a file that is no RIFF file (its demuxer judges it). Reads at offsets without moving the
// descriptor's position.
bool riff_claims_fit(int fd);

// The most FLAC metadata block headers read; a file with more before its frames is refused.
inline constexpr int kMaxFlacBlocks = 1 << 14;

// False when a metadata block of the FLAC file open as `fd` claims more bytes than the file
// holds after its header, or the file has more than kMaxFlacBlocks blocks. True for a file
// that is no FLAC file. Reads at offsets without moving the descriptor's position.
bool flac_claims_fit(int fd);

// The most FLV tags whose headers are read: the stream's metadata comes first.
inline constexpr int kMaxFlvTags = 4096;

// What the walk of an FLV file's first kMaxFlvTags tags found.
enum class FlvClaims {
  Refused,   // a script tag claims more than the file holds, or an index more than its tag
  Fit,       // every tag was read, and each fits
  FitSoFar,  // the tags read fit, and more follow them unread
};

// Refused when a script tag among the first kMaxFlvTags tags of the FLV file open as `fd`
// claims more bytes than the file holds, or when the index of key pictures in one (its "times"
// and "filepositions" arrays) counts more entries than the tag's bytes can hold. A sound or
// picture tag may run past the end, as in a recording cut off. Fit for a file that is no FLV
// file. Reads at offsets without moving the descriptor's position.
FlvClaims flv_claims(int fd);

inline bool flv_claims_fit(int fd) { return flv_claims(fd) != FlvClaims::Refused; }

}  // namespace pelorin::decoder
