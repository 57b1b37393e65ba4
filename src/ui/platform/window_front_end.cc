/*
 * Picks the window's first scale and hands opening to the SDL2 side, or reports why it cannot.
 */
#include "ui/platform/window_front_end.h"

#include <algorithm>

namespace pmk {

int window_scale_that_fits(int wanted, int usable_width, int usable_height, int key_line_rows) {
  int scale = std::clamp(wanted, 1, 8);
  // Without this, an unknown area of 0 would shrink the scale to 1.
  if (usable_width <= 0 || usable_height <= 0) return scale;
  // 640 x 400 and the key line's 20-pixel rows, in window pixels.
  while (scale > 1 && (640 * scale > usable_width || (400 + 20 * key_line_rows) * scale > usable_height)) --scale;
  // Wanted 2 on 1280 x 800 with one key row: 420 * 2 = 840 exceeds 800, giving 1.
  return scale;
}

bool window_supported() {
#ifdef POSMIKAN_HAVE_SDL2
  return true;
#else
  return false;
#endif
}

std::unique_ptr<WindowFrontEnd> open_window_front_end(const WindowOptions& options, std::string& error) {
  if (!options.font || !options.clock) {
    error = "the window needs a font and a clock";
    return nullptr;
  }
#ifdef POSMIKAN_HAVE_SDL2
  return open_window_front_end_sdl(options, error);
#else
  error = "built without the window front end (SDL2 was missing at build time)";
  return nullptr;
#endif
}

}  // namespace pmk
