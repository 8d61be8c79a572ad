/*
 * Reads and writes PNG files straight through libpng and builds the test pictures that go with
 * them. Each function that takes a path to open holds the FILE in an owning pointer, so every
 * return closes it, and none shares state with another. libpng reports errors by longjmp, so each
 * function that makes libpng structs sets its own landing point, which destroys them and returns a
 * failure value. flatBlockPixel fits writePng's callback, and stillPictureSource names such a file
 * in a pipeline description.
 */
#include "PngFiles.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

std::pair<long long, long long> pngSize(const std::string& path) {
  // Signature (8 bytes), IHDR length and type (8), then width and height, high byte first.
  unsigned char head[24] = {};
  File f(std::fopen(path.c_str(), "rb"));
  // A file shorter than 24 bytes is refused here, so the size below is never taken from the zeros
  // head starts with.
  if (!f || std::fread(head, 1, sizeof(head), f.get()) != sizeof(head) ||
      png_sig_cmp(head, 0, 8) != 0) {
    return {-1, -1};
  }
  // Joins four bytes, high one first: 00 00 02 80 gives 2 * 256 + 128 = 640.
  const auto at = [&](int i) {
    long long v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | head[i + k];
    return v;
  };
  return {at(16), at(20)};
}

DecodedPng readPng(const std::string& path) {
  DecodedPng result;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return result;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // An error lands here with result partly filled, so a fresh, empty one is returned instead.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodedPng();
  }
  png_init_io(png, f.get());
  png_read_info(png, info);
  result.width = static_cast<int>(png_get_image_width(png, info));
  result.height = static_cast<int>(png_get_image_height(png, info));
  result.bitDepth = png_get_bit_depth(png, info);
  result.colorType = png_get_color_type(png, info);
  result.interlace = png_get_interlace_type(png, info);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
    result.ppmX = x;
    result.ppmY = y;
  }
  // An interlaced picture keeps its header fields but leaves decoded and ok false and pixels
  // empty.
  if (result.interlace == PNG_INTERLACE_NONE) {
    // No conversion is asked for, so this follows the stored format: 10 pixels take 30 bytes as
    // 8-bit RGB, but 2 as 1-bit grey.
    const size_t rowBytes = png_get_rowbytes(png, info);
    result.pixels.resize(rowBytes * static_cast<size_t>(result.height));
    for (int row = 0; row < result.height; ++row)
      png_read_row(png, &result.pixels[static_cast<size_t>(row) * rowBytes], nullptr);
    png_read_end(png, nullptr);
    result.decoded = true;
    if (result.colorType == PNG_COLOR_TYPE_RGB && result.bitDepth == 8) {
      result.rgb = result.pixels;
      result.ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

std::string pngText(const std::string& path, const std::string& keyword) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return "";
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string found;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return "";
  }
  png_init_io(png, f.get());
  png_read_info(png, info);
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  for (int i = 0; i < count; ++i) {
    // The loop runs on after a match, so the last of several equal keywords wins. The text is
    // copied because info owns it and is destroyed below.
    if (keyword == texts[i].key) found.assign(texts[i].text, texts[i].text_length);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return found;
}

bool writePng(const std::string& path, int w, int h,
              const std::function<void(int, int, unsigned char*)>& pixel) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  for (int yy = 0; yy < h; ++yy) {
    // One row buffer serves the whole picture: a byte that pixel leaves unset keeps its value from
    // the row above.
    for (int xx = 0; xx < w; ++xx) pixel(xx, yy, &row[static_cast<size_t>(xx) * 3]);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void flatBlockPixel(int x, int y, unsigned char* rgb) {
  // Pixel (70, 40) lies in block (2, 1) and gets red 58, green 39 and, as 2 + 1 is odd, blue 200.
  // Red wraps round from x = 768 and green from y = 832.
  const int bx = x / 32, by = y / 32;
  rgb[0] = static_cast<unsigned char>(40 + bx * 9);
  rgb[1] = static_cast<unsigned char>(30 + by * 9);
  rgb[2] = static_cast<unsigned char>(((bx + by) & 1) ? 200 : 60);
}

std::string stillPictureSource(const std::string& png, int fps, bool live) {
  return "filesrc location=" + png + " ! pngdec ! imagefreeze" + (live ? " is-live=true" : "") +
         " ! capsfilter caps=video/x-raw,framerate=" + std::to_string(fps) + "/1";
}
