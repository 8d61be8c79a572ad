#include "PngText.h"

#include <FreeImage.h>

#include <cstdint>
#include <cstring>

namespace {

// The signature (8 bytes) and the header chunk: length, "IHDR", 13 bytes, CRC.
const size_t kSignatureBytes = 8;
const size_t kHeaderChunkBytes = 4 + 4 + 13 + 4;

void putBigEndian(std::vector<unsigned char>& to, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    to.push_back(static_cast<unsigned char>(value >> shift));
}

}  // namespace

void addPngText(std::vector<unsigned char>& png, const std::string& keyword,
                const std::string& text) {
  const size_t at = kSignatureBytes + kHeaderChunkBytes;
  if (png.size() < at || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return;
  std::vector<unsigned char> chunk;
  putBigEndian(chunk, static_cast<uint32_t>(keyword.size() + 1 + text.size()));
  chunk.insert(chunk.end(), {'t', 'E', 'X', 't'});
  chunk.insert(chunk.end(), keyword.begin(), keyword.end());
  chunk.push_back(0);
  chunk.insert(chunk.end(), text.begin(), text.end());
  // The chunk's CRC is zlib's CRC-32 over its type and data.
  putBigEndian(chunk,
               FreeImage_ZLibCRC32(0, chunk.data() + 4, static_cast<DWORD>(chunk.size() - 4)));
  png.insert(png.begin() + static_cast<long>(at), chunk.begin(), chunk.end());
}
