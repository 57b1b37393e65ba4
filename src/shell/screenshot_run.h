// A headless run that photographs a screen: --screenshot FILE.png, with
// --keys SCRIPT to reach the screen first.
//
// The run replaces the front end with a headless one holding the script's
// keys and the clock with a virtual one that starts at the present moment,
// so time-outs on the way pass at once.  When the program next waits with
// nothing left that could wake it (the script's keys used up), the screen as
// it stands is written as a 640 x 400 PNG and the program ends.  A program
// that ends on its own on the way (f･5, RET) is photographed as it ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/context.h"
#include "ui/platform/clock.h"
#include "ui/platform/front_end.h"
#include "ui/platform/glyph_font.h"

namespace pmk {

struct ScreenshotRun {
  std::string path;
  const GlyphFont* font = nullptr;
  HeadlessFrontEnd front;
  VirtualClock clock;
  bool written = false;
  std::string error;  // why the PNG was not written
  Context* ctx = nullptr;
  std::function<void(int, const std::string&)> previous_end;
};

// Sets the run up in ctx (after the rest of the platform is in place).
// Keys are in the platform's form (see parse_key_script).
void arm_screenshot(Context& ctx, ScreenshotRun& run, const std::vector<std::string>& keys, LocalTime start);
// All that --screenshot PATH [--keys SCRIPT] needs: reads the font, parses
// the script and arms the run, starting the clock at `start`.  False with a
// message for the user when the font or the script is wrong.
bool start_screenshot_run(Context& ctx, ScreenshotRun& run, const std::string& path, const std::string& key_script,
                          LocalTime start, std::string& error);
// Writes the PNG now, once; false with run.error set when it cannot.
bool take_run_screenshot(ScreenshotRun& run);

}  // namespace pmk
