#include "StreamingPngWriter.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "AtomicFileWriter.h"

namespace {

// Bytes gathered before one write(): few system calls for a long picture.
const size_t kBufferBytes = 256 * 1024;
// A long strip is mostly encoding time: a fast zlib level costs little in size here.
const int kCompressionLevel = 3;

}  // namespace

StreamingPngWriter::StreamingPngWriter(int fileDescriptor) : fd(fileDescriptor) {
  // onWrite never fills past this capacity, so its inserts don't reallocate inside a libpng
  // callback.
  buffer.reserve(kBufferBytes);
}

StreamingPngWriter::~StreamingPngWriter() {
  if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
}

void StreamingPngWriter::onWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* self = static_cast<StreamingPngWriter*>(png_get_io_ptr(png));
  while (length > 0) {
    const size_t room = kBufferBytes - self->buffer.size();
    // With 262000 bytes held and 500 arriving, 144 fit; the full block is flushed and the other
    // 356 start the next one.
    const size_t take = length < room ? length : room;
    self->buffer.insert(self->buffer.end(), data, data + take);
    data += take;
    length -= take;
    // flushBuffer has already stored the system's words, so onError keeps those and drops this
    // text.
    if (self->buffer.size() == kBufferBytes && !self->flushBuffer()) png_error(png, "write failed");
  }
}

void StreamingPngWriter::onFlush(png_structp png) {
  auto* self = static_cast<StreamingPngWriter*>(png_get_io_ptr(png));
  if (!self->flushBuffer()) png_error(png, "write failed");
}

void StreamingPngWriter::onError(png_structp png, png_const_charp message) {
  auto* self = static_cast<StreamingPngWriter*>(png_get_error_ptr(png));
  if (self->error.empty()) self->error = message;
  png_longjmp(png, 1);
}

void StreamingPngWriter::onWarning(png_structp, png_const_charp) {}

bool StreamingPngWriter::flushBuffer() {
  if (buffer.empty()) return true;
  if (!AtomicFileWriter::writeAll(fd, buffer.data(), buffer.size())) {
    // Saved because later calls on the way out may change errno; writeRows and finish put it back
    // for their caller.
    writeErrno = errno;
    error = std::strerror(errno);
    return false;
  }
  buffer.clear();
  return true;
}

// Out of line: a function that calls setjmp keeps no string of its own, which the longjmp
// back into it could leave half-changed. writing: a write of ours may have failed, and its
// errno and words are the reason.
__attribute__((noinline)) bool StreamingPngWriter::failed(bool writing, std::string& reason) const {
  if (writing && writeErrno != 0) {
    errno = writeErrno;
    reason = error;
  } else {
    reason = "libpng: " + error;
  }
  return false;
}

void StreamingPngWriter::setText(const std::string& keyword, const std::string& text) {
  textKeyword = keyword;
  textBody = text;
}

bool StreamingPngWriter::begin(int width, int height, std::string& reason) {
  png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
  if (png != nullptr) info = png_create_info_struct(png);
  if (png == nullptr || info == nullptr) {
    reason = "libpng: out of memory";
    return false;
  }
  rowBytes = width * 3;
  if (setjmp(png_jmpbuf(png))) {
    return failed(false, reason);
  }
  png_set_write_fn(png, this, onWrite, onFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kCompressionLevel);
  // Rows of a strip are moments apart, so the row above predicts little; the pixel to the
  // left predicts well and is cheap to try.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  if (!textKeyword.empty()) {
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<png_charp>(textKeyword.c_str());
    chunk.text = const_cast<png_charp>(textBody.c_str());
    chunk.text_length = textBody.size();
    png_set_text(png, info, &chunk, 1);
  }
  png_write_info(png, info);
  return true;
}

bool StreamingPngWriter::writeRows(const unsigned char* rows, int count, std::string& reason) {
  if (setjmp(png_jmpbuf(png))) {
    return failed(true, reason);
  }
  for (int i = 0; i < count; ++i) {
    png_write_row(png, const_cast<png_bytep>(rows + static_cast<size_t>(i) * rowBytes));
  }
  return true;
}

bool StreamingPngWriter::finish(std::string& reason) {
  if (setjmp(png_jmpbuf(png))) {
    return failed(true, reason);
  }
  png_write_end(png, info);
  if (!flushBuffer()) {
    errno = writeErrno;
    reason = error;
    return false;
  }
  return true;
}
