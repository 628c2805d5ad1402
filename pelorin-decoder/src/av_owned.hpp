#pragma once
// Owners for the library objects both readers hold, so each is freed by the one call that
// frees it.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace pelorin::decoder {

struct FormatCloser {
  void operator()(AVFormatContext* f) const noexcept { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
// A byte stream the library opened on a URL: closing it also closes what it reads.
struct OpenedIoCloser {
  void operator()(AVIOContext* io) const noexcept { avio_closep(&io); }
};
// A byte stream over read callbacks of ours: its buffer, which the library may have replaced,
// is ours to free with it.
struct CallbackIoCloser {
  void operator()(AVIOContext* io) const noexcept {
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

// An options dictionary owned for the length of one call.
class Options {
 public:
  Options() = default;
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  ~Options() { av_dict_free(&dict_); }
  int set(const char* key, const char* value) { return av_dict_set(&dict_, key, value, 0); }
  AVDictionary** get() { return &dict_; }

 private:
  AVDictionary* dict_ = nullptr;
};

}  // namespace pelorin::decoder
