// PNG files of the rasterized screen.
//
// The encoder is libpng's, in png_writer_png.cc, which the build adds only
// when libpng is found; without it write_png reports that the program was
// built without PNG support and writes nothing.
#pragma once

#include <string>

#include "ui/platform/rasterizer.h"

namespace pmk {

// Writes the image as a 640 x 400 8-bit RGB PNG.  False with a message when
// the file cannot be written (or PNG support is missing).
bool write_png(const std::string& path, const RasterImage& image, std::string& error);
// Whether this build can write PNG files at all.
bool png_supported();

#ifdef POSMIKAN_HAVE_PNG
// The libpng encoder behind write_png.
bool write_png_libpng(const std::string& path, const RasterImage& image, std::string& error);
#endif

}  // namespace pmk
