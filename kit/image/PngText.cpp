#include "PngText.h"

#include <cstdint>
#include <cstring>

namespace {

// The signature (8 bytes) and the header chunk: length, "IHDR", 13 bytes, CRC.
const size_t kSignatureBytes = 8;
const size_t kHeaderChunkBytes = 4 + 4 + 13 + 4;

// The CRC-32 PNG chunks carry (ISO 3309), over type and data.
uint32_t chunkCrc(const unsigned char* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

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
  putBigEndian(chunk, chunkCrc(chunk.data() + 4, chunk.size() - 4));
  png.insert(png.begin() + static_cast<long>(at), chunk.begin(), chunk.end());
}
