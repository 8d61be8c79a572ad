#pragma once
#include <FreeImage.h>

#include <cstddef>
#include <vector>

// Owns one FreeImage bitmap; the bitmap is unloaded with the object.
class FreeImageBitmap {
public:
  // Copies top-down pixel rows in (1, 3 or 4 bytes a pixel, red first) into FreeImage's own layout.
  FreeImageBitmap(const unsigned char* pixels, int width, int height, int bytesPerPixel);
  ~FreeImageBitmap();
  FreeImageBitmap(const FreeImageBitmap&) = delete;
  FreeImageBitmap& operator=(const FreeImageBitmap&) = delete;

  // False when FreeImage could not make the bitmap.
  bool isValid() const;
  // Encodes the bitmap in format fif with default flags into bytes; false on failure.
  bool encode(FREE_IMAGE_FORMAT fif, std::vector<unsigned char>& bytes) const;
  // Exchanges the first and third byte of each of count pixels in place.
  static void swapRedAndBlue(unsigned char* pixels, size_t count, int bytesPerPixel);

private:
  void putRedWhereFreeImageWantsIt(int bytesPerPixel);
  FIBITMAP* bitmap = nullptr;
};
