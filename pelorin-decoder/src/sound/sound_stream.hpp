#pragma once
// The sound a file is heard through: its first audio stream whose decoder opens, opened as the
// reader that plays and exports it opens it. Opening decodes nothing, so an import asks the
// question the export asks later, at the cost of a decoder's set-up. An audio stream whose
// decoder does not open counts as absent.

#include <expected>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pelorin/av/owned.hpp"

namespace pelorin::decoder {

// Source rates below this would make one decoded frame resample into an unbounded output.
inline constexpr int kMinSourceRate = 1000;
inline constexpr int kMaxSourceRate = 1'536'000;
inline constexpr int kMaxSourceChannels = 64;

struct SoundStream {
  int index = -1;
  av::CodecPtr codec;  // open on the stream at `index`; its rate and channels within the bounds above
};

// Why a file has no sound to hear.
struct NoSound {
  bool audio_streams = false;  // the file holds audio streams, none of which opens
  std::string reason;          // why the first of them does not open; empty without audio streams
};

// The file's first audio stream whose decoder opens, with that decoder. Nothing is read from
// the container.
std::expected<SoundStream, NoSound> open_sound_stream(const AVFormatContext& format);

}  // namespace pelorin::decoder
