#pragma once
#include <png.h>

#include <string>
#include <vector>

// Encodes an 8-bit RGB PNG into an open file row by row with libpng, so that a picture of
// any height needs only the rows in hand. Order: begin, writeRows as often as needed, finish.
class StreamingPngWriter {
public:
  // Writes to fd, which stays open and owned by the caller.
  explicit StreamingPngWriter(int fd);
  ~StreamingPngWriter();
  StreamingPngWriter(const StreamingPngWriter&) = delete;
  StreamingPngWriter& operator=(const StreamingPngWriter&) = delete;

  // A text chunk (tEXt, Latin-1) that begin writes before the pixels; none unless set.
  void setText(const std::string& keyword, const std::string& text);
  // Writes the header of a width x height picture; false with reason.
  bool begin(int width, int height, std::string& reason);
  // Encodes count rows of width x 3 bytes; false with reason.
  bool writeRows(const unsigned char* rows, int count, std::string& reason);
  // Ends the picture and writes out what is buffered; false with reason (errno kept).
  bool finish(std::string& reason);

private:
  // Sets reason (and errno) from the error after a longjmp; false.
  bool failed(bool writing, std::string& reason) const;
  static void onWrite(png_structp png, png_bytep data, png_size_t length);
  static void onFlush(png_structp png);
  static void onError(png_structp png, png_const_charp message);
  static void onWarning(png_structp png, png_const_charp message);
  bool flushBuffer();

  int fd;
  int rowBytes = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<unsigned char> buffer;
  std::string textKeyword;
  std::string textBody;
  // Set by the callbacks, which must not throw through libpng.
  std::string error;
  int writeErrno = 0;
};
