/*
 * Opens libavutil and libavcodec at run time and looks up the functions the decoder calls, giving
 * callers a complete table or null. The first load() opens both libraries, has resolve() fill the
 * pointers and silences libav's log; later calls return that same result.
 */
#include "LibavCodecLibrary.h"

#include <dlfcn.h>

#include <string>

namespace {

// The library by the name of the version the program was built against. Never closed: its
// memory and exit handlers stay valid until the process ends, whatever still refers to them.
void* open(const char* name, int major) {
  // With "libavcodec" and a major of 60 this gives "libavcodec.so.60".
  const std::string file = std::string(name) + ".so." + std::to_string(major);
  // RTLD_NOW makes an unresolvable symbol fail here, not at some later call during decoding.
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <typename Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

bool LibavCodecLibrary::resolve(void* codec, void* util) {
  // Stops at the first missing name, leaving later pointers null, so a table that failed here must
  // not be handed out.
  return find(codec, "avcodec_find_decoder", findDecoder) &&
         find(codec, "avcodec_alloc_context3", allocContext) &&
         find(codec, "avcodec_open2", openContext) &&
         find(codec, "avcodec_free_context", freeContext) &&
         find(codec, "avcodec_send_packet", sendPacket) &&
         find(codec, "avcodec_receive_frame", receiveFrame) &&
         find(codec, "av_packet_alloc", packetAlloc) && find(codec, "av_packet_free", packetFree) &&
         find(util, "av_frame_alloc", frameAlloc) && find(util, "av_frame_free", frameFree) &&
         find(util, "av_mallocz", mallocZeroed) && find(util, "av_log_set_level", setLogLevel) &&
         find(util, "av_strerror", errorText) && find(util, "av_get_pix_fmt_name", pixelFormatName);
}

const LibavCodecLibrary* LibavCodecLibrary::load() {
  // The initialiser runs once, with other threads waiting for it; a null result is kept too, so a
  // failed load is not retried.
  static const LibavCodecLibrary* const loaded = []() -> const LibavCodecLibrary* {
    static LibavCodecLibrary library;
    void* util = open("libavutil", LIBAVUTIL_VERSION_MAJOR);
    void* codec = open("libavcodec", LIBAVCODEC_VERSION_MAJOR);
    if (util == nullptr || codec == nullptr || !library.resolve(codec, util)) return nullptr;
    library.setLogLevel(AV_LOG_QUIET);
    return &library;
  }();
  return loaded;
}
