#pragma once
#include <FreeImage.h>

#include <cstddef>
#include <vector>

// Owns one FreeImage bitmap; the bitmap is unloaded with the object.
class FreeImageBitmap {
public:
  // Marks the constructor that borrows the caller's pixels instead of copying them.
  struct Lend {};

  // Copies top-down pixel rows in (1, 3 or 4 bytes a pixel, red first) into FreeImage's own layout.
  FreeImageBitmap(const unsigned char* pixels, int width, int height, int bytesPerPixel);
  // Borrows the rows instead: they are put into FreeImage's layout in place and put back
  // when the object goes, so a picture is encoded without a second one in memory. Nothing
  // else may read or write them meanwhile.
  FreeImageBitmap(Lend, unsigned char* pixels, int width, int height, int bytesPerPixel);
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
  // Flips the lent rows between top-down and FreeImage's bottom-up order, red and blue too.
  void rearrangeLentPixels();
  FIBITMAP* bitmap = nullptr;
  unsigned char* lent = nullptr;
  int lentWidth = 0;
  int lentHeight = 0;
  int lentBytesPerPixel = 0;
};
