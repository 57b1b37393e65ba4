// Screenshots: the screen model written as a 640 x 400 PNG file.
#pragma once

#include <string>

#include "ui/platform/clock.h"
#include "ui/platform/glyph_font.h"
#include "ui/platform/screen.h"

namespace pmk {

// "posmikan-YYYYMMDD-hhmmss.png": the name of a screenshot taken by key.
std::string screenshot_file_name(const LocalTime& t);
// Rasterizes the screen (blinking text shown) and writes it as PNG.
bool save_screenshot(const Screen& screen, const GlyphFont& font, const std::string& path, std::string& error);
// What F12 does in an interactive front end: the screen written to
// screenshot_file_name(now) in the current directory.  `name` gets the file
// name written; false with a message when the font or the file failed.
bool save_screenshot_by_key(const Screen& screen, const LocalTime& now, std::string& name, std::string& error);
// The font at kDefaultFontPath, read on first use and kept for the run; null
// with a message when it cannot be read.
const GlyphFont* screen_font(std::string& error);

}  // namespace pmk
