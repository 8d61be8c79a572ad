/*
 * Turns red-first, top-down pixel rows into a FreeImage bitmap and encodes that into a byte vector
 * in memory. The pixels are either copied, with the copy then recoloured, or lent, in which case
 * the caller's own buffer is flipped and recoloured until the destructor reverses both. Check
 * isValid after construction, then call encode.
 */
#include "FreeImageBitmap.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

struct MemoryCloser {
  void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using MemoryHandle = std::unique_ptr<FIMEMORY, MemoryCloser>;

}  // namespace

FreeImageBitmap::FreeImageBitmap(const unsigned char* pixels, int width, int height,
                                 int bytesPerPixel) {
  // FreeImage only reads the bits here; its signature just lacks the const.
  BYTE* bits = const_cast<BYTE*>(pixels);
  bitmap = FreeImage_ConvertFromRawBits(bits, width, height, width * bytesPerPixel,
                                        static_cast<unsigned>(bytesPerPixel * 8), 0, 0, 0, TRUE);
  if (bitmap != nullptr) putRedWhereFreeImageWantsIt(bytesPerPixel);
}

FreeImageBitmap::FreeImageBitmap(Lend, unsigned char* pixels, int width, int height,
                                 int bytesPerPixel)
    : lentWidth(width), lentHeight(height), lentBytesPerPixel(bytesPerPixel) {
  // Leaving lent null tells the destructor that there is nothing to put back; bitmap stays null
  // too, so isValid is false.
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  lent = pixels;
  rearrangeLentPixels();
  // A header around the caller's rows: FreeImage neither copies nor frees them.
  bitmap = FreeImage_ConvertFromRawBitsEx(FALSE, pixels, FIT_BITMAP, width, height,
                                          width * bytesPerPixel,
                                          static_cast<unsigned>(bytesPerPixel * 8), 0, 0, 0, FALSE);
}

FreeImageBitmap::~FreeImageBitmap() {
  // The header goes first, while the rows it points at are still in FreeImage's layout. The rows
  // are put back even when no header could be made, since lent is set before that call.
  if (bitmap != nullptr) FreeImage_Unload(bitmap);
  if (lent != nullptr) rearrangeLentPixels();
}

// Both steps undo themselves, so the same call puts the rows back.
void FreeImageBitmap::rearrangeLentPixels() {
  const size_t rowBytes = static_cast<size_t>(lentWidth) * static_cast<size_t>(lentBytesPerPixel);
  // With 5 rows, 0 swaps with 4 and 1 with 3; the middle row stays.
  for (int top = 0, bottom = lentHeight - 1; top < bottom; ++top, --bottom) {
    unsigned char* upper = lent + static_cast<size_t>(top) * rowBytes;
    std::swap_ranges(upper, upper + rowBytes, lent + static_cast<size_t>(bottom) * rowBytes);
  }
  if (FI_RGBA_RED != 0 && lentBytesPerPixel >= 3) {
    swapRedAndBlue(lent, static_cast<size_t>(lentWidth) * static_cast<size_t>(lentHeight),
                   lentBytesPerPixel);
  }
}

bool FreeImageBitmap::isValid() const { return bitmap != nullptr; }

bool FreeImageBitmap::encode(FREE_IMAGE_FORMAT fif, std::vector<unsigned char>& bytes) const {
  MemoryHandle memory(FreeImage_OpenMemory(nullptr, 0));
  if (!memory || !FreeImage_SaveToMemory(fif, bitmap, memory.get(), 0)) return false;
  BYTE* data = nullptr;
  DWORD size = 0;
  if (!FreeImage_AcquireMemory(memory.get(), &data, &size) || data == nullptr) return false;
  // data belongs to the memory stream, which closes on return, so the bytes are copied out here.
  bytes.assign(data, data + size);
  return true;
}

void FreeImageBitmap::swapRedAndBlue(unsigned char* pixels, size_t count, int bytesPerPixel) {
  for (size_t i = 0; i < count; ++i, pixels += bytesPerPixel) std::swap(pixels[0], pixels[2]);
}

// Our pixels are red first; FreeImage keeps colour pixels blue first on little-endian machines.
void FreeImageBitmap::putRedWhereFreeImageWantsIt(int bytesPerPixel) {
  if (FI_RGBA_RED == 0 || bytesPerPixel < 3) return;
  const unsigned width = FreeImage_GetWidth(bitmap);
  const unsigned height = FreeImage_GetHeight(bitmap);
  // Goes line by line because FreeImage pads lines to a multiple of 4 bytes: 5 RGB pixels take 15
  // bytes, but the next line starts at 16.
  for (unsigned y = 0; y < height; ++y) {
    swapRedAndBlue(FreeImage_GetScanLine(bitmap, static_cast<int>(y)), width, bytesPerPixel);
  }
}
