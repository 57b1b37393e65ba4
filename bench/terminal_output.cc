// Bytes the terminal front end writes for a whole redraw of the mode
// selection and for small changes (one label, one typed character), in each
// colour mode and both settings for ambiguous-width characters, and the time
// a present takes.  Run by hand: build/bench_terminal_output
#include <chrono>
#include <cstdio>
#include <string>

#include "shell/context.h"
#include "shell/frame.h"
#include "ui/draw.h"
#include "ui/platform/clock.h"
#include "ui/platform/sjis.h"
#include "ui/platform/terminal_front_end.h"

namespace {

using namespace pmk;

struct Row {
  const char* name;
  ColourMode colours;
  AmbiguousWidth ambiguous;
};

}  // namespace

int main() {
  const Row rows[] = {
      {"256 colours, narrow", ColourMode::c256, AmbiguousWidth::narrow},
      {"256 colours, wide", ColourMode::c256, AmbiguousWidth::wide},
      {"direct colour, narrow", ColourMode::direct, AmbiguousWidth::narrow},
      {"16 colours, narrow", ColourMode::c16, AmbiguousWidth::narrow},
      {"8 colours, narrow", ColourMode::c8, AmbiguousWidth::narrow},
      {"mono, narrow", ColourMode::mono, AmbiguousWidth::narrow},
  };
  std::printf("%-24s %8s %8s %8s %8s %8s %10s\n", "terminal", "whole", "label", "same", "char", "box", "us/whole");
  for (const Row& r : rows) {
    VirtualClock clock;
    Context ctx;
    ctx.platform.clock = &clock;
    TerminalOptions o;
    o.interactive = false;
    o.out_fd = -1;
    o.in_fd = -1;
    o.term = "xterm-256color";
    o.charset = "UTF-8";
    o.colours = r.colours;
    o.ambiguous = r.ambiguous;
    TerminalFrontEnd front(clock, o);
    std::string error;
    if (!front.start(error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    auto bytes_of = [&](auto change) {
      change();
      size_t before = front.bytes_written();
      front.present(ctx.screen);
      return front.bytes_written() - before;
    };
    // The mode selection as the program first shows it.
    size_t whole = bytes_of([&] {
      draw_frame(ctx);
      draw_mode_buttons(ctx);
      draw_status_row(ctx);
      text_write(ctx.screen, 6, 10, SJ("■ → ○ ※ ── box-drawing and arrows"), 0);
    });
    // One mode button lit, as a mode starting does.
    size_t label = bytes_of([&] {
      ctx.mode_button_active[2] = true;
      draw_mode_buttons(ctx);
    });
    // The same labels drawn again: nothing changes on the terminal.
    size_t same = bytes_of([&] { draw_mode_buttons(ctx); });
    // One character typed into a field.
    size_t typed = bytes_of([&] { text_write(ctx.screen, 10, 20, "a", 0); });
    // A box over the work area and its text, as a message box shows.
    size_t box = bytes_of([&] {
      draw_window(ctx, 7, 26, 8, 52, 4);
      text_write(ctx.screen, 7, 26, SJ("    システムメッセージ    "), 7);
      text_write(ctx.screen, 9, 22, SJ("プログラムを終了しますか　？"), 0);
    });
    // The time of a whole redraw.
    const int n = 200;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      front.set_size(24, 80);  // forces the whole screen out again
      front.present(ctx.screen);
      front.clear_kept_output();
    }
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
    std::printf("%-24s %8zu %8zu %8zu %8zu %8zu %10.1f\n", r.name, whole, label, same, typed, box, us);
    front.shutdown();
  }
  return 0;
}
