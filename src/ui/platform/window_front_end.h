// The window front end: the screen in a desktop window through SDL2.
//
// It shows the rasterized 640 x 400 screen scaled by a whole number (twice by
// default); the window can be resized and keeps the largest whole scale that
// fits, centred on black.  It redraws only what the damage records say
// changed, and blinking text on a timer that runs only while blinking text is
// on screen.  Keys: see kWindowKeys in window_front_end_sdl.cc; typed text
// (an input method included) arrives as SDL text input, UTF-8 converted to
// Shift-JIS.  F12 writes the screen as posmikan-YYYYMMDD-hhmmss.png in the
// current directory.  Closing the window presses f･5, so the program asks
// its exit question instead of dropping its work.  The bell flashes the
// window.
//
// The SDL side lives in window_front_end_sdl.cc, which the build adds only
// when SDL2 is found; without it open_window_front_end says so.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/platform/clock.h"
#include "ui/platform/front_end.h"
#include "ui/platform/glyph_font.h"

namespace pmk {

struct WindowOptions {
  int scale = 2;                    // the window's first size, in whole multiples of 640 x 400
  const GlyphFont* font = nullptr;  // must outlive the front end
  Clock* clock = nullptr;           // blinking, the bell's flash, screenshot names
  std::string title = "Posmikan";
};

class WindowFrontEnd : public FrontEnd {
 public:
  // The window's pixels as 0xRRGGBB, as it shows them now (scaled and
  // letterboxed), with their size.  For tests.
  virtual bool read_window_pixels(std::vector<uint32_t>& pixels, int& width, int& height) = 0;
};

// The window's first scale: the one asked for, made smaller (never below 1)
// until the window of 640 x 400 times the scale, with the key line's rows
// below it, fits the display's usable area (without its panels and docks).
// A usable area of 0 x 0 (not known) changes nothing.
int window_scale_that_fits(int wanted, int usable_width, int usable_height, int key_line_rows);

// Whether this build has the window front end at all.
bool window_supported();
// Opens the window.  Null with a message when SDL2 is missing from the
// build or the window cannot be opened (no display, for one).
std::unique_ptr<WindowFrontEnd> open_window_front_end(const WindowOptions& options, std::string& error);

#ifdef POSMIKAN_HAVE_SDL2
std::unique_ptr<WindowFrontEnd> open_window_front_end_sdl(const WindowOptions& options, std::string& error);
#endif

}  // namespace pmk
