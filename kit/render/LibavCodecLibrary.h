#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

// libav's decoding libraries, loaded only when a render decodes with them: linked into the
// program, they and the hundred libraries they bring would weigh on every live run's memory.
// The functions are those of the libraries the program was built against.
class LibavCodecLibrary {
public:
  // The libraries, loaded on first use (from any thread); null when they cannot be loaded.
  static const LibavCodecLibrary* load();

  decltype(&avcodec_find_decoder) findDecoder = nullptr;
  decltype(&avcodec_alloc_context3) allocContext = nullptr;
  decltype(&avcodec_open2) openContext = nullptr;
  decltype(&avcodec_free_context) freeContext = nullptr;
  decltype(&avcodec_send_packet) sendPacket = nullptr;
  decltype(&avcodec_receive_frame) receiveFrame = nullptr;
  decltype(&av_packet_alloc) packetAlloc = nullptr;
  decltype(&av_packet_free) packetFree = nullptr;
  decltype(&av_frame_alloc) frameAlloc = nullptr;
  decltype(&av_frame_free) frameFree = nullptr;
  decltype(&av_mallocz) mallocZeroed = nullptr;
  decltype(&av_log_set_level) setLogLevel = nullptr;
  decltype(&av_strerror) errorText = nullptr;
  decltype(&av_get_pix_fmt_name) pixelFormatName = nullptr;

private:
  LibavCodecLibrary() = default;
  bool resolve(void* codec, void* util);
};
