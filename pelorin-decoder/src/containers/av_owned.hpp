#pragma once
// The owner of the byte stream the readers open, beside the FFmpeg owners shared with the
// encoder, so each is freed by the one call that frees it.

#include "pelorin/av/owned.hpp"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace pelorin::decoder {

// A byte stream over read callbacks of ours: its buffer, which the library may have replaced,
// is ours to free with it.
struct CallbackIoCloser {
  void operator()(AVIOContext* io) const noexcept {
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

}  // namespace pelorin::decoder
