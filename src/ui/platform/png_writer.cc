/*
 * Chooses at compile time between the libpng encoder and a fallback that fails with a message, so
 * callers can use the same functions in either build.
 */
#include "ui/platform/png_writer.h"

namespace pmk {

bool png_supported() {
#ifdef POSMIKAN_HAVE_PNG
  return true;
#else
  return false;
#endif
}

bool write_png(const std::string& path, const RasterImage& image, std::string& error) {
#ifdef POSMIKAN_HAVE_PNG
  return write_png_libpng(path, image, error);
#else
  (void)path;
  (void)image;
  error = "built without PNG support (libpng was missing at build time)";
  return false;
#endif
}

}  // namespace pmk
