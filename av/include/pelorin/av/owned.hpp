#pragma once
// Owners for the FFmpeg objects the decoder and the encoder hold, each freed by the one call
// that frees it. Components link this privately, so no public header shows FFmpeg.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace pelorin::av {

// A demuxer context opened by avformat_open_input; closing it also frees its streams.
struct InputCloser {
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
struct ScalerCloser {
  void operator()(SwsContext* s) const noexcept { sws_freeContext(s); }
};
struct ResamplerCloser {
  void operator()(SwrContext* s) const noexcept { swr_free(&s); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerCloser>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerCloser>;

// An options dictionary owned for the length of one call; the call may replace it.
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

}  // namespace pelorin::av
