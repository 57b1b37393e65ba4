// The libpng side of write_png, through libpng's simplified writing interface
// (no setjmp/longjmp error handling leaks into this program).
#include <png.h>

#include <cstring>
#include <vector>

#include "ui/platform/png_writer.h"

namespace pmk {

bool write_png_libpng(const std::string& path, const RasterImage& image, std::string& error) {
  const size_t count = static_cast<size_t>(kPixelWidth) * kPixelHeight;
  // The copy loop and the writer both assume exactly this many pixels; a shorter vector would be
  // read past its end.
  if (image.pixels.size() != count) {
    error = "the image is not 640 x 400";
    return false;
  }
  std::vector<uint8_t> rgb(count * 3);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = image.pixels[i];
    // Splits 0xRRGGBB into bytes in file order: 0xFF8000 becomes FF, 80, 00.
    rgb[3 * i] = static_cast<uint8_t>(p >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(p);
  }
  png_image png;
  // libpng requires a zeroed structure with its version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = kPixelWidth;
  png.height = kPixelHeight;
  png.format = PNG_FORMAT_RGB;
  // The 0 states that the samples are already 8-bit, the stride is one row of three-byte pixels,
  // and the null is the colour map, which RGB data doesn't have.
  if (!png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), kPixelWidth * 3, nullptr)) {
    // The message is stored inside png, so it is copied out before the cleanup.
    error = "cannot write " + path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  png_image_free(&png);
  return true;
}

}  // namespace pmk
