// Terminal mode's receive path in memory: show_received (the watch for the
// modem's report, the log and the terminal area) over 8 MB of the mixed
// ASCII and Shift-JIS CR LF lines of scripts/bench_terminal_receive.py, in
// pieces of 4 KB as a pty hands them over, with the scrollback kept and
// without it.  Best of five runs.  Run by hand: build/bench_terminal_receive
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

double seconds(const std::string& data, size_t limit) {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    VirtualClock clock;
    Context ctx;
    ctx.platform.clock = &clock;
    ctx.mode_code = 1000;
    ctx.scrollback.limit = limit;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at < data.size(); at += 4096)
      show_received(ctx, std::string_view(data).substr(at, 4096), false);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string data = stream(8u << 20);
  const double with = seconds(data, kScrollbackLines), without = seconds(data, 0);
  std::printf("8 MB shown in terminal mode, pieces of 4 KB, best of 5\n");
  std::printf("  with the scrollback (%zu rows, %zu bytes)  %7.1f ms  %7.1f MB/s\n", kScrollbackLines,
              kScrollbackLines * sizeof(TextRow), with * 1000, data.size() / with / 1e6);
  std::printf("  without it                               %7.1f ms  %7.1f MB/s\n", without * 1000,
              data.size() / without / 1e6);
  std::printf("  the scrollback costs %.1f%%\n", (with / without - 1) * 100);
  return 0;
}
