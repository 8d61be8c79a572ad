/*
 * Decodes a PNG from a file descriptor through libpng, pulling the file through a read-ahead
 * buffer, so the descriptor's offset can run ahead of what has been decoded. libpng calls back
 * into onRead for bytes and onError for failures. An error jumps out of libpng to the setjmp of
 * the method that was called, which then returns false with the message.
 */
#include "StreamingPngReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace {

// Bytes read at a time: few system calls for a long picture.
const size_t kBufferBytes = 256 * 1024;

}  // namespace

StreamingPngReader::StreamingPngReader(int fileDescriptor) : fd(fileDescriptor) {}

StreamingPngReader::~StreamingPngReader() {
  if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
}

void StreamingPngReader::onRead(png_structp png, png_bytep data, png_size_t length) {
  auto* self = static_cast<StreamingPngReader*>(png_get_io_ptr(png));
  while (length > 0) {
    // An empty buffer with bufferAt 0 also counts as used up, so the first call reads at once.
    if (self->bufferAt == self->buffer.size()) {
      self->buffer.resize(kBufferBytes);
      ssize_t n = -1;
      do {
        n = ::read(self->fd, self->buffer.data(), kBufferBytes);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        self->buffer.clear();
        self->bufferAt = 0;
        png_error(png, n == 0 ? "the file ends early" : std::strerror(errno));
      }
      // A read may return less than asked; the size marks where the valid bytes end.
      self->buffer.resize(static_cast<size_t>(n));
      self->bufferAt = 0;
    }
    // With 100 bytes left and 300 wanted, this pass copies 100 and the next refills and copies
    // 200.
    const size_t take = std::min(length, self->buffer.size() - self->bufferAt);
    std::memcpy(data, self->buffer.data() + self->bufferAt, take);
    self->bufferAt += take;
    data += take;
    length -= take;
  }
}

void StreamingPngReader::onError(png_structp png, png_const_charp message) {
  auto* self = static_cast<StreamingPngReader*>(png_get_error_ptr(png));
  // The first message stays, even if a later call fails too.
  if (self->error.empty()) self->error = message;
  // libpng requires that an error handler not return.
  png_longjmp(png, 1);
}

void StreamingPngReader::onWarning(png_structp, png_const_charp) {}

bool StreamingPngReader::begin(std::string& reason) {
  png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
  if (png != nullptr) info = png_create_info_struct(png);
  if (png == nullptr || info == nullptr) {
    reason = "libpng: out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    return failed(reason);
  }
  png_set_read_fn(png, this, onRead);
  png_read_info(png, info);
  pixelsWide = static_cast<int>(png_get_image_width(png, info));
  rowsHigh = static_cast<int>(png_get_image_height(png, info));
  plainRgb = png_get_bit_depth(png, info) == 8 &&
             png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB &&
             png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
  rowBytes = png_get_rowbytes(png, info);
  return true;
}

// Out of line: a function that calls setjmp keeps no string of its own, which the longjmp
// back into it could leave half-changed.
__attribute__((noinline)) bool StreamingPngReader::failed(std::string& reason) const {
  reason = "libpng: " + error;
  return false;
}

bool StreamingPngReader::readRows(unsigned char* rows, int count, std::string& reason) {
  // Set anew in each method: the jump point from begin died when begin returned. Needs begin
  // first, as png is null until then.
  if (setjmp(png_jmpbuf(png))) {
    return failed(reason);
  }
  for (int i = 0; i < count; ++i) {
    png_read_row(png, rows + static_cast<size_t>(i) * rowBytes, nullptr);
  }
  return true;
}

bool StreamingPngReader::finish(std::string& reason) {
  if (setjmp(png_jmpbuf(png))) {
    return failed(reason);
  }
  // The null info discards any chunks after the pixels.
  png_read_end(png, nullptr);
  return true;
}
