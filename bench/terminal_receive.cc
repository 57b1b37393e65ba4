// Terminal mode's receive path in memory: show_received (the watch for the
// modem's report, the log and the terminal area) over 8 MB of the mixed
// ASCII and Shift-JIS CR LF lines of scripts/bench_terminal_receive.py, in
// pieces of 4 KB as a pty hands them over, with the scrollback kept and
// without it.  Best of nine interleaved runs.  Run by hand: build/bench_terminal_receive
#include <chrono>
#include <cstdio>
#include <string>

#include "online/serial_io.h"
#include "online/terminal_area.h"
#include "shell/context.h"
#include "ui/platform/clock.h"
#include "ui/platform/sjis.h"

namespace {

using namespace pmk;

std::string stream(size_t bytes) {
  const std::string kanji = to_sjis("ニフティサーブの電子メールです。日本語と ASCII が混ざった行。");
  const std::string kana = to_sjis("ﾊﾝｶｸ ｶﾀｶﾅ");
  std::string out;
  char number[16];
  for (int line = 1; out.size() < bytes; ++line) {
    std::snprintf(number, sizeof number, "%06d: ", line);
    out += number;
    out += line % 2 ? kanji : std::string("The quick brown fox jumps over the lazy dog. ");
    if (line % 3 == 0) out += kana;
    out += "\r\n";
  }
  out.resize(bytes);
  return out;
}

struct Side {
  VirtualClock clock;
  Context ctx;
  double best = 1e9;
  explicit Side(size_t limit) {
    ctx.platform.clock = &clock;
    ctx.mode_code = 1000;
    ctx.scrollback.limit = limit;
  }
  void run(const std::string& data) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at < data.size(); at += 4096)
      show_received(ctx, std::string_view(data).substr(at, 4096), false);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count());
  }
};

}  // namespace

int main() {
  const std::string data = stream(8u << 20);
  // One run of each first, so that the ring is in memory as in a long run;
  // then the two sides in turn.
  Side with(kScrollbackLines), without(0);
  with.run(data);
  without.run(data);
  with.best = without.best = 1e9;
  for (int run = 0; run < 9; ++run) {
    with.run(data);
    without.run(data);
  }
  std::printf("8 MB shown in terminal mode, pieces of 4 KB, best of 9 interleaved runs\n");
  std::printf("  with the scrollback (%zu rows, %zu bytes)  %7.1f ms  %7.1f MB/s\n", kScrollbackLines,
              kScrollbackLines * sizeof(TextRow), with.best * 1000, data.size() / with.best / 1e6);
  std::printf("  without it                               %7.1f ms  %7.1f MB/s\n", without.best * 1000,
              data.size() / without.best / 1e6);
  std::printf("  the scrollback costs %.1f%%\n", (with.best / without.best - 1) * 100);
  return 0;
}
