/*
 * Turns the screen model into a PNG file by rasterizing it with a glyph font and passing the image
 * to the PNG writer. The key path gets the shared font first, then makes a name from the time,
 * then saves.
 */
#include "ui/platform/screenshot.h"

#include <cstdio>
#include <memory>

#include "ui/platform/png_writer.h"
#include "ui/platform/rasterizer.h"

namespace pmk {

std::string screenshot_file_name(const LocalTime& t) {
  char name[40];
  std::snprintf(name, sizeof name, "posmikan-%04d%02d%02d-%02d%02d%02d.png", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return name;
}

bool save_screenshot(const Screen& screen, const GlyphFont& font, const std::string& path, std::string& error) {
  auto image = std::make_unique<RasterImage>();
  rasterize(screen, font, true, *image);
  return write_png(path, *image, error);
}

bool save_screenshot_by_key(const Screen& screen, const LocalTime& now, std::string& name, std::string& error) {
  const GlyphFont* font = screen_font(error);
  if (!font) return false;
  // Set before the write, so after a failed write it holds the name that was tried; without a font
  // it stays unchanged.
  name = screenshot_file_name(now);
  return save_screenshot(screen, *font, name, error);
}

const GlyphFont* screen_font(std::string& error) {
  struct Loaded {
    GlyphFont font;
    bool ok = false;
    std::string error;
  };
  // Runs once, and a failure is kept as well: later calls repeat the stored message and do not
  // read the file again.
  static const Loaded loaded = [] {
    Loaded l;
    l.ok = load_glyph_font(kDefaultFontPath, l.font, l.error);
    // Full-width characters from the JIS font when it is installed.
    if (l.ok) overlay_jis_font_file(kDefaultJisFontPath, l.font);
    return l;
  }();
  if (!loaded.ok) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.font;
}

}  // namespace pmk
