#include "LibavCodecLibrary.h"

#include <dlfcn.h>

#include <memory>
#include <string>

namespace {

struct LibraryClose {
  void operator()(void* handle) const { dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, LibraryClose>;

// The library by the name of the version the program was built against.
LibraryHandle open(const char* name, int major) {
  const std::string file = std::string(name) + ".so." + std::to_string(major);
  return LibraryHandle(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
}

template <typename Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

bool LibavCodecLibrary::resolve(void* codec, void* util) {
  return find(codec, "avcodec_find_decoder", findDecoder) &&
         find(codec, "avcodec_alloc_context3", allocContext) &&
         find(codec, "avcodec_open2", openContext) &&
         find(codec, "avcodec_free_context", freeContext) &&
         find(codec, "avcodec_send_packet", sendPacket) &&
         find(codec, "avcodec_receive_frame", receiveFrame) &&
         find(codec, "av_packet_alloc", packetAlloc) && find(codec, "av_packet_free", packetFree) &&
         find(util, "av_frame_alloc", frameAlloc) && find(util, "av_frame_free", frameFree) &&
         find(util, "av_mallocz", mallocZeroed) && find(util, "av_log_set_level", setLogLevel) &&
         find(util, "av_strerror", errorText) &&
         find(util, "av_get_pix_fmt_name", pixelFormatName);
}

const LibavCodecLibrary* LibavCodecLibrary::load() {
  // Kept for the process's life: decoders made from them may live until its end.
  static const LibraryHandle util = open("libavutil", LIBAVUTIL_VERSION_MAJOR);
  static const LibraryHandle codec = open("libavcodec", LIBAVCODEC_VERSION_MAJOR);
  static const LibavCodecLibrary* const loaded = [] {
    static LibavCodecLibrary library;
    if (!util || !codec || !library.resolve(codec.get(), util.get())) return (LibavCodecLibrary*)nullptr;
    library.setLogLevel(AV_LOG_QUIET);
    return &library;
  }();
  return loaded;
}
