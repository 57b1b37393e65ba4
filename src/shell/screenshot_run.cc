/*
 * Runs the program without a display, feeding it scripted keys, and writes the screen to a PNG
 * when it ends. A stalled clock ends the program through on_stall, and the replaced end_program
 * hook takes the picture before passing control to the earlier hook. Both ways out therefore share
 * one path.
 */
#include "shell/screenshot_run.h"

#include <cstdio>
#include <cstdlib>

#include "shell/files.h"
#include "ui/platform/key_script.h"
#include "ui/platform/screenshot.h"

namespace pmk {

namespace {

// The program waits and nothing can wake it: the script is played out.
void on_stall(void* data) {
  ScreenshotRun& run = *static_cast<ScreenshotRun*>(data);
  end_program(*run.ctx, 0, "");
}

}  // namespace

// Once the picture is written, later calls succeed without writing again; after a failure, the
// next call tries afresh.
bool take_run_screenshot(ScreenshotRun& run) {
  if (run.written) return true;
  if (!run.font) {
    run.error = "no font for the screenshot";
    return false;
  }
  if (!save_screenshot(run.ctx->screen, *run.font, run.path, run.error)) return false;
  run.written = true;
  return true;
}

// ctx keeps pointers into run, and the hook refers to it, so run must outlive the program's use of
// ctx.
void arm_screenshot(Context& ctx, ScreenshotRun& run, const std::vector<std::string>& keys, LocalTime start) {
  run.ctx = &ctx;
  run.clock = VirtualClock(start);
  for (const std::string& k : keys) run.front.push_key(k);
  run.clock.on_stall = on_stall;
  run.clock.stall_data = &run;
  ctx.platform.front = &run.front;
  ctx.platform.clock = &run.clock;
  run.previous_end = ctx.platform.end_program;
  ctx.platform.end_program = [&run](int status, const std::string& reason) {
    const bool ok = take_run_screenshot(run);
    if (!ok) std::fprintf(stderr, "posmikan: %s\n", run.error.c_str());
    // A failed picture turns the exit status into 1, even if the program itself ended with 0.
    if (run.previous_end) run.previous_end(ok ? status : 1, reason);
    if (!ok) std::exit(1);
  };
}

bool start_screenshot_run(Context& ctx, ScreenshotRun& run, const std::string& path, const std::string& key_script,
                          LocalTime start, std::string& error) {
  // The script and font are checked before ctx is touched, so a false return leaves the platform
  // as it was.
  std::vector<std::string> keys;
  if (!parse_key_script(key_script, keys, error)) return false;
  const GlyphFont* font = screen_font(error);
  if (!font) return false;
  run.path = path;
  run.font = font;
  arm_screenshot(ctx, run, keys, start);
  return true;
}

}  // namespace pmk
