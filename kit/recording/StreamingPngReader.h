#pragma once
#include <png.h>

#include <string>
#include <vector>

// Decodes a PNG from an open file row by row with libpng, as stored (no conversions), so
// that a picture of any height can be compared with rows on disk without holding it whole.
// Order: begin, readRows as often as needed, finish.
class StreamingPngReader {
public:
  // Reads from fd, which stays open and owned by the caller.
  explicit StreamingPngReader(int fd);
  ~StreamingPngReader();
  StreamingPngReader(const StreamingPngReader&) = delete;
  StreamingPngReader& operator=(const StreamingPngReader&) = delete;

  // Reads the header; false with reason when it is no PNG libpng takes.
  bool begin(std::string& reason);
  int width() const { return pixelsWide; }
  int height() const { return rowsHigh; }
  // An 8-bit RGB picture without interlacing: rows of width x 3 bytes, top first.
  bool isPlainRgb() const { return plainRgb; }
  // Decodes the next count rows into rows; false with reason.
  bool readRows(unsigned char* rows, int count, std::string& reason);
  // Reads what follows the rows up to the picture's end; false with reason (cut short, damaged).
  bool finish(std::string& reason);

private:
  // Sets reason from libpng's error after a longjmp; false.
  bool failed(std::string& reason) const;
  static void onRead(png_structp png, png_bytep data, png_size_t length);
  static void onError(png_structp png, png_const_charp message);
  static void onWarning(png_structp png, png_const_charp message);

  int fd;
  png_structp png = nullptr;
  png_infop info = nullptr;
  int pixelsWide = 0;
  int rowsHigh = 0;
  bool plainRgb = false;
  size_t rowBytes = 0;
  std::vector<unsigned char> buffer;
  size_t bufferAt = 0;
  // Set by the callbacks, which must not throw through libpng.
  std::string error;
};
