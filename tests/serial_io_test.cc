// The serial routines on a scripted line and the virtual clock: waiting for
// texts and lines, time-outs, what is shown and logged in each mode, the
// terminal echo, sending, the lamps and LOG.FIL.
#include "online/serial_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "allocation_meter.h"
#include "harness.h"
#include "scripted_line.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;
using test::ScriptedLine;

struct Arrival {
  std::string bytes;
  double delay;
};

// A harness on a scripted line, with LOG.FIL open as at start-up.
struct Online {
  explicit Online(Clock* clock = nullptr) : line(clock ? *clock : h.clock) {
    if (clock) h.ctx.platform.clock = clock;
    h.ctx.platform.line = &line;
    open_file(h.ctx, kOpenBytes, "LOG.FIL", h.ctx.log_file);
  }
  std::string unread() {
    std::string rest(line.bytes_waiting(), '\0');
    line.read(reinterpret_cast<uint8_t*>(rest.data()), rest.size());
    return rest;
  }
  std::string log() { return test::read_file(h.dir() / "LOG.FIL"); }
  Harness h;
  ScriptedLine line;
};

struct WaitCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::string awaited;  // empty: line mode
  int timeout;
  int result;
  std::string text;  // text on return
  std::string unread;
};

TEST(WaitForText, MatchesLinesAndTimeOuts) {
  const WaitCase cases[] = {
      {"OK ends on the K; CR LF left unread", {{"AT\r\r\nO", 0.1}, {"K\r\n", 0.2}}, "OK", 10, 0, "OK", "\r\n"},
      {"match anywhere in the line", {{"\r\nCONNECT 2400\r\n", 0.5}}, "CONNECT", 10, 0, "CONNECT", " 2400\r\n"},
      {"line mode drops the CR", {{"HOST NAME\r\nnext", 0.1}}, "", 10, 0, "HOST NAME", "next"},
      {"line mode drops a TAB", {{"a\tb\r\n", 0.1}}, "", 10, 0, "ab", ""},
      {"line mode: an empty line", {{"\r\nrest\r\n", 0.1}}, "", 10, 0, "", "rest\r\n"},
      {"an awaited text split by a LF times out", {{"CONN\r\nECT\r\n", 0.1}}, "CONNECT", 5, 5, "ECT", ""},
      {"no byte at all", {}, "OK", 10, 5, "", ""},
      {"line mode time-out returns the partial line", {{"User-ID  --->", 1.0}}, "", 3, 5, "User-ID  --->", ""},
      {"time-out keeps the last non-empty text", {{"ERROR\r\n\r\n", 1.0}}, "OK", 3, 5, "ERROR", ""},
      {"control bytes are never stored", {{"\x1b[1mA\x07\bB\r\n", 0.1}}, "", 3, 0, "[1mAB", ""},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Online o;
    o.h.ctx.mode_code = 2000;
    for (const Arrival& a : c.arrivals) o.line.deliver(a.bytes, a.delay);
    std::string text = c.awaited;
    int result = -1;
    double start = o.h.clock.monotonic();
    wait_for_text(o.h.ctx, text, c.timeout, result);
    double elapsed = o.h.clock.monotonic() - start;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(o.unread(), c.unread);
    if (c.result == kStepTimeout) {
      EXPECT_GT(elapsed, c.timeout);
      EXPECT_LT(elapsed, c.timeout + 1);
    } else {
      EXPECT_LE(elapsed, 1.0);  // ended by the bytes, not by the clock
    }
  }
}

// A far side that sends megabytes without a line feed: the wait still finds
// the awaited text at the end, and a time-out hands back the line's last
// 4096 bytes (the host's error words are searched there).
TEST(WaitForText, ALineOfMegabytesWithoutLineFeed) {
  const std::string noise = std::string(4 << 20, 'x') + "ERROR";
  for (bool found : {true, false}) {
    SCOPED_TRACE(found ? "the text at the end" : "a time-out");
    Online o;
    o.h.ctx.mode_code = 2211;  // neither shown nor logged: the test is about the matching
    o.line.deliver(noise + (found ? "OK" : ""), 0.1);
    std::string text = "OK";
    int result = -1;
    wait_for_text(o.h.ctx, text, 3, result);
    EXPECT_EQ(result, found ? kStepOk : kStepTimeout);
    const std::string want = found ? "OK" : noise.substr(noise.size() - 4096);
    EXPECT_EQ(text.size(), want.size());  // (a failure never prints megabytes)
    EXPECT_TRUE(text == want);
  }
  // Line mode: a line longer than that comes back as its last 4096 bytes.
  Online o;
  o.h.ctx.mode_code = 2000;
  o.line.deliver(std::string(100000, 'y') + "END\r\nnext", 0.1);
  std::string text;
  int result = -1;
  wait_for_text(o.h.ctx, text, 3, result);
  EXPECT_EQ(result, kStepOk);
  EXPECT_EQ(text, std::string(4093, 'y') + "END");
  EXPECT_EQ(o.unread(), "next");
}

// A line that sends 100 MB without a line feed, made as it is read.
class FloodLine final : public SerialLine {
 public:
  explicit FloodLine(size_t bytes) : left_(bytes) {}
  size_t bytes_waiting() override { return left_; }
  size_t read(uint8_t* buffer, size_t n) override {
    size_t k = std::min(n, left_);
    std::fill(buffer, buffer + k, static_cast<uint8_t>('z'));
    left_ -= k;
    return k;
  }
  int write(const uint8_t*, size_t) override { return 0; }
  WaitSource wait_source() override { return {}; }

 private:
  size_t left_;
};

// The flood's size in the wait for a text and in line mode (dearer: each
// byte is logged): 100 MB and 12.5 MB; under the sanitizers, which make each
// byte many times dearer, 4 MB and 2 MB, still two to four times the 1 MB
// bound, so a growing line would pass it either way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr size_t kFloodBytes = 4u << 20;
constexpr size_t kLineModeFloodBytes = 2u << 20;
#else
constexpr size_t kFloodBytes = 100u << 20;
constexpr size_t kLineModeFloodBytes = kFloodBytes / 8;
#endif

// A flood during a log-in wait holds a few kilobytes of the line, not the
// flood: the memory in use stays under 1 MB above what it was (it took
// hundreds of megabytes), in the wait for a text and in line mode, logged.
TEST(WaitForText, AFloodWithoutLineFeedsStaysInBoundedMemory) {
  for (const char* awaited : {"User-ID  --->", ""}) {
    SCOPED_TRACE(awaited);
    Harness h;
    open_file(h.ctx, kOpenBytes, "LOG.FIL", h.ctx.log_file);
    FloodLine flood(*awaited ? kFloodBytes : kLineModeFloodBytes);
    h.ctx.platform.line = &flood;
    h.ctx.mode_code = 2000;
    std::string text = awaited;
    int result = -1;
    test::PeakHeap heap;
    wait_for_text(h.ctx, text, 20, result);
    EXPECT_LT(heap.peak_above_start(), size_t{1} << 20);
    EXPECT_EQ(result, kStepTimeout);
    EXPECT_EQ(text.size(), 4096u);
    EXPECT_TRUE(text == std::string(4096, 'z'));
    EXPECT_EQ(flood.bytes_waiting(), 0u);
  }
}

// The mail list's lines: a control byte keeps its column as a blank.
TEST(ReadColumnLine, AControlByteIsABlank) {
  Online o;
  o.h.ctx.mode_code = 2000;
  o.line.deliver(
      " 1\tA\x1b"
      "B\x03\r\nnext",
      0.1);
  std::string text = "stale";
  int result = -1;
  read_column_line(o.h.ctx, text, 10, result);
  EXPECT_EQ(result, kStepOk);
  EXPECT_EQ(text, " 1 A B ");
  EXPECT_EQ(o.unread(), "next");
}

// The download capture's line: TAB kept, CR dropped, other control bytes
// dropped and counted, a long line handed on whole in pieces, and a
// time-out that counts from the last byte.
TEST(ReadCaptureLine, KeepsWhatTheMailHolds) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    int result;
    std::string line;  // the spilled pieces and the text
    bool spilled;
    int64_t controls;
    double at_least, at_most;  // seconds the read took
  };
  const std::string long_line = std::string(10000, 'L') + "END";
  std::vector<Arrival> trickle;
  for (int i = 0; i < 6; ++i) trickle.push_back({"t", 10.0});
  trickle.push_back({"\r\n", 10.0});
  const Case cases[] = {
      {"TAB is kept", {{"a\tb\r\n", 0.1}}, 0, "a\tb", false, 0, 0, 1},
      {"other control bytes are counted", {{"\x1b[1mA\x07\bB\r\n", 0.1}}, 0, "[1mAB", false, 3, 0, 1},
      {"a line of 10 003 bytes", {{long_line + "\r\n", 0.1}}, 0, long_line, true, 0, 0, 1},
      {"a byte every 10 s is no time-out", trickle, 0, "tttttt", false, 0, 70, 71},
      {"15 s of silence after the last byte", {{"part", 5.0}}, 5, "part", false, 0, 20, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Online o;
    o.h.ctx.mode_code = 2211;
    double delay = 0;
    for (const Arrival& a : c.arrivals) o.line.deliver(a.bytes, delay += a.delay);
    o.line.deliver("next", delay + 100);
    CaptureLine line;
    std::string spilled;
    int result = -1;
    const double start = o.h.clock.monotonic();
    read_capture_line(
        o.h.ctx, line, 15, [&](std::string_view piece) { spilled += piece; }, result);
    const double took = o.h.clock.monotonic() - start;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(spilled + line.text, c.line);
    EXPECT_EQ(line.spilled, c.spilled);
    EXPECT_LE(line.text.size(), 4096u);
    EXPECT_EQ(line.control_bytes_dropped, c.controls);
    EXPECT_GE(took, c.at_least);
    EXPECT_LE(took, c.at_most);
    EXPECT_EQ(o.log(), "");  // the capture logs nothing
  }
}

// A flood without a line feed in the capture: every byte goes on to the
// spill, and the memory in use stays under 1 MB above what it was.
TEST(ReadCaptureLine, AFloodStaysInBoundedMemory) {
  Harness h;
  FloodLine flood(kFloodBytes / 4);
  h.ctx.platform.line = &flood;
  h.ctx.mode_code = 2211;
  CaptureLine line;
  size_t spilled = 0;
  int result = -1;
  test::PeakHeap heap;
  read_capture_line(
      h.ctx, line, 15, [&](std::string_view piece) { spilled += piece.size(); }, result);
  EXPECT_LT(heap.peak_above_start(), size_t{1} << 20);
  EXPECT_EQ(result, kStepTimeout);
  EXPECT_EQ(spilled + line.text.size(), kFloodBytes / 4);
}

TEST(WaitForText, TenSecondTimeOutEndsOnTimeWhileBytesKeepComingAndAcrossMidnight) {
  for (bool midnight : {false, true}) {
    SCOPED_TRACE(midnight ? "across midnight" : "by day");
    VirtualClock clock(midnight ? LocalTime{1996, 3, 31, 23, 59, 55} : LocalTime{1996, 4, 1, 10, 0, 0});
    Online o(&clock);
    o.h.ctx.mode_code = 2000;
    for (int i = 1; i <= 30; ++i) o.line.deliver(".", 0.7 * i);  // never the awaited text
    std::string text = "OK";
    int result = -1;
    double start = clock.monotonic();
    wait_for_text(o.h.ctx, text, 10, result);
    double elapsed = clock.monotonic() - start;
    EXPECT_EQ(result, kStepTimeout);
    EXPECT_GT(elapsed, 10.0);
    EXPECT_LT(elapsed, 11.0);
    EXPECT_EQ(text, "..............");  // the 14 dots of 10 seconds
    if (midnight) {
      EXPECT_EQ(clock.now().day, 1);
    }
  }
}

TEST(WaitForText, WhatEachModeShowsAndLogs) {
  struct ModeCase {
    int mode;
    bool shown, logged;
  };
  for (ModeCase c : {ModeCase{1000, true, true}, ModeCase{0, true, true}, ModeCase{2000, false, true},
                     ModeCase{2210, false, true}, ModeCase{2211, false, false}, ModeCase{3000, false, true}}) {
    SCOPED_TRACE(c.mode);
    Online o;
    o.h.ctx.mode_code = c.mode;
    o.line.deliver("abc\r\n", 0.1);
    std::string text;
    int result = -1;
    wait_for_text(o.h.ctx, text, 5, result);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(o.h.row(4, 1, 3), c.shown ? "abc" : "   ");
    EXPECT_EQ(o.log(), c.logged ? "abc\r\n" : "");
  }
}

TEST(WaitForText, LightsTheReceiveLampOnlyWhileItWaitsAndOnlyWhereTheStatusRowShowsIt) {
  for (int mode : {2100, 3000}) {
    SCOPED_TRACE(mode);
    Online o;
    o.h.ctx.mode_code = mode;
    draw_status_row(o.h.ctx);
    int lamp_while_waiting = -1;
    // Looks at the lamp from inside the wait: a byte that arrives later
    // makes the wait sleep once, and the line's wait source is asked then.
    struct Peek final : SerialLine {
      Peek(ScriptedLine& l, Harness& h, int& seen) : line(l), harness(h), seen(seen) {}
      size_t bytes_waiting() override { return line.bytes_waiting(); }
      size_t read(uint8_t* b, size_t n) override { return line.read(b, n); }
      int write(const uint8_t* b, size_t n) override { return line.write(b, n); }
      WaitSource wait_source() override {
        seen = harness.px(184, 50);
        return line.wait_source();
      }
      ScriptedLine& line;
      Harness& harness;
      int& seen;
    } peek(o.line, o.h, lamp_while_waiting);
    o.h.ctx.platform.line = &peek;
    o.line.deliver("OK", 1.0);
    std::string text = "OK";
    int result = -1;
    wait_for_text(o.h.ctx, text, 5, result);
    EXPECT_EQ(result, 0);
    if (mode == 2100) {
      EXPECT_EQ(lamp_while_waiting, 4);
      EXPECT_EQ(o.h.px(184, 50), 7);
    } else {
      EXPECT_EQ(lamp_while_waiting, 8);  // no lamp outside terminal and menu mode
      EXPECT_EQ(o.h.px(184, 50), 8);
    }
  }
}

struct EchoCase {
  const char* name;
  int row, col;  // terminal cursor before
  std::string bytes;
  int end_row, end_col;
  int check_row;
  std::string expected;  // UTF-8, the check row's first columns
};

TEST(ShowReceived, MovesTheTerminalCursorAndShowsBytes) {
  const EchoCase cases[] = {
      {"BS at column 1 stays", 4, 1, "\b", 4, 1, 4, " "},
      {"BS moves left without erasing", 4, 1, "ab\b", 4, 2, 4, "ab"},
      {"CR then a byte overwrites column 1", 4, 1, "abc\rX", 4, 2, 4, "Xbc"},
      {"CR LF goes to column 1 of the next row", 6, 5, "\r\nZ", 7, 2, 7, "Z"},
      {"LF alone also starts the next row", 6, 5, "\nZ", 7, 2, 7, "Z"},
      {"NUL and XON show nothing", 4, 1,
       std::string("a\0\x11"
                   "b",
                   4),
       4, 3, 4, "ab"},
      {"an escape sequence shows, one column per byte", 4, 1, "\x1b[2J", 4, 5, 4, "[[2J"},
      {"Shift-JIS bytes join", 4, 1, SJ("漢字"), 4, 5, 4, "漢字"},
      {"the 80th column wraps", 5, 80, "xy", 6, 2, 6, "y"},
      {"a lead byte at column 80 starts the next row", 5, 80, SJ("あ"), 6, 3, 6, "あ"},
      {"a pair in columns 79 and 80 stays on its row", 5, 79, SJ("あ") + "b", 6, 2, 5, ""},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.name);
    Online o;
    o.h.ctx.mode_code = 1000;
    o.h.ctx.terminal_cursor_row = c.row;
    o.h.ctx.terminal_cursor_col = c.col;
    for (char b : c.bytes) show_received(o.h.ctx, std::string_view(&b, 1), false);
    EXPECT_EQ(o.h.ctx.terminal_cursor_row, c.end_row);
    EXPECT_EQ(o.h.ctx.terminal_cursor_col, c.end_col);
    EXPECT_EQ(o.h.ctx.screen.text.cursor_row, c.end_row);
    EXPECT_EQ(o.h.ctx.screen.text.cursor_col, c.end_col);
    std::string want = c.expected;
    EXPECT_EQ(o.h.row(c.check_row, 1, static_cast<int>(to_sjis(want).size())), want);
    flush_log(o.h.ctx);
    EXPECT_EQ(o.log(), c.bytes);  // every byte logged as it came
  }
}

TEST(ShowReceived, EdgeOfTheRowAndControlBytesInDetail) {
  Online o;
  Context& ctx = o.h.ctx;
  ctx.terminal_cursor_row = 5;
  ctx.terminal_cursor_col = 79;
  show_received(ctx, SJ("あ"), false);  // columns 79-80
  EXPECT_EQ(o.h.half(5, 79), CellHalf::lead);
  EXPECT_EQ(o.h.half(5, 80), CellHalf::trail);
  ctx.terminal_cursor_row = 7;
  ctx.terminal_cursor_col = 80;
  show_received(ctx, SJ("い"), false);
  EXPECT_EQ(o.h.row(7, 80, 80), " ");
  EXPECT_EQ(o.h.half(8, 1), CellHalf::lead);
  EXPECT_EQ(o.h.row(8, 1, 2), "い");
  // A control byte shows as its caret letter in reverse video.
  ctx.terminal_cursor_row = 10;
  ctx.terminal_cursor_col = 1;
  show_received(ctx,
                "\x1b"
                "\x07"
                "\x7f",
                false);
  EXPECT_EQ(o.h.row(10, 1, 3), "[G?");
  for (int col = 1; col <= 3; ++col) EXPECT_EQ(o.h.colour(10, col), 15);
  for (int col = 1; col <= 3; ++col) {
    uint8_t b = text_cell(ctx.screen, 10, col).byte;
    EXPECT_GE(b, 32);  // nothing below 32 ever reaches a screen cell
  }
  // A lead byte followed by ESC: the ESC's letter is a valid trail byte
  // but stays a cell of its own.
  ctx.terminal_cursor_row = 11;
  ctx.terminal_cursor_col = 1;
  show_received(ctx, "\x82\x1b", false);
  EXPECT_EQ(o.h.half(11, 1), CellHalf::single);
  EXPECT_EQ(o.h.half(11, 2), CellHalf::single);
  EXPECT_EQ(text_cell(ctx.screen, 11, 2).byte, '[');
  EXPECT_EQ(o.h.colour(11, 2), 15);
}

TEST(ShowReceived, LineFeedOnRow18ScrollsOnlyTheTerminalArea) {
  Online o;
  Context& ctx = o.h.ctx;
  text_write(ctx.screen, 3, 1, "status", 7);
  text_write(ctx.screen, 19, 1, "row19", 7);
  text_write(ctx.screen, 4, 1, "first", 7);
  text_write(ctx.screen, 18, 1, "last", 7);
  ctx.terminal_cursor_row = 18;
  ctx.terminal_cursor_col = 5;
  show_received(ctx, "!\r\nnew", false);
  EXPECT_EQ(o.h.row(3, 1, 6), "status");
  EXPECT_EQ(o.h.row(19, 1, 5), "row19");
  EXPECT_EQ(o.h.row(17, 1, 5), "last!");
  EXPECT_EQ(o.h.row(18, 1, 4), "new ");
  EXPECT_EQ(o.h.row(4, 1, 5), "     ");
  EXPECT_EQ(ctx.terminal_cursor_row, 18);
  EXPECT_EQ(ctx.screen.text.scroll_top, 1);  // the caller's region is left as it was
  EXPECT_EQ(ctx.screen.text.scroll_bottom, 20);
}

TEST(SendText, SendsTheBytesUnchangedAfterTheSamePauseEveryTime) {
  Online o;
  Context& ctx = o.h.ctx;
  ctx.mode_code = 2100;
  draw_status_row(ctx);
  std::vector<double> sent_at;
  std::vector<int> lamp;
  o.line.responder = [&](ScriptedLine&, std::string_view) {
    sent_at.push_back(o.h.clock.monotonic());
    lamp.push_back(o.h.px(128, 50));
  };
  double start = o.h.clock.monotonic();
  int status = -1;
  send_text(ctx, "ATH0\r", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(o.line.written, "ATH0\r");
  send_text(ctx, std::string("\0H", 2), status);
  send_text(ctx, SJ("漢") + "\xff", status);
  EXPECT_EQ(o.line.written, "ATH0\r" + std::string("\0H", 2) + SJ("漢") + "\xff");
  ASSERT_EQ(sent_at.size(), 3u);
  double pause = sent_at[0] - start;
  EXPECT_GT(pause, 0.0);
  EXPECT_DOUBLE_EQ(sent_at[1] - sent_at[0], pause);
  EXPECT_DOUBLE_EQ(sent_at[2] - sent_at[1], pause);
  EXPECT_EQ(lamp, (std::vector<int>{4, 4, 4}));  // lit while sending
  EXPECT_EQ(o.h.px(128, 50), 7);                 // out afterwards
  EXPECT_EQ(o.log(), "");                        // what is sent is never logged
}

TEST(SendText, ALineThatTakesNothingIsTheDeviceTimeOut) {
  Online o;
  Context& ctx = o.h.ctx;
  ctx.mode_code = 1000;
  draw_status_row(ctx);
  o.line.fail_next_write = kErrDeviceTimeout;
  o.h.keys({"RET"});
  int status = -1;
  ASSERT_TRUE(o.h.run([&] { send_text(ctx, "a", status); }));
  EXPECT_FALSE(o.h.ended());
  EXPECT_EQ(ctx.last_error, kErrDeviceTimeout);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(o.h.px(128, 50), 7);
  // The line still works afterwards.
  send_text(ctx, "b", status);
  EXPECT_EQ(o.line.written, "b");
}

TEST(Log, AppendsToTheEndOfAnOlderLongerLog) {
  Online o;  // LOG.FIL is opened before the old log is put there: the open must not cut it either
  test::write_file(o.h.dir() / "LOG.FIL", "an older, longer log of an earlier run\r\n");
  o.h.ctx.mode_code = 2000;
  o.line.deliver("OK\r\n", 0.1);
  std::string text;
  int result = -1;
  wait_for_text(o.h.ctx, text, 5, result);
  EXPECT_EQ(o.log(), "an older, longer log of an earlier run\r\nOK\r\n");
}

TEST(Log, KeepsEveryByteInOrderThroughDrainsAndWaits) {
  Online o;
  Context& ctx = o.h.ctx;
  ctx.mode_code = 2000;
  std::string big;
  for (int i = 0; big.size() < 300 * 1024; ++i) big += std::to_string(i) + (i % 7 ? " " : "\r\n");
  o.line.deliver(big);
  double before = o.h.clock.monotonic();
  drain_receive_buffer(ctx);
  EXPECT_EQ(o.h.clock.monotonic(), before);  // never waits
  EXPECT_EQ(o.line.bytes_waiting(), 0u);
  EXPECT_EQ(o.h.row(4), std::string(80, ' '));  // logged, not shown
  o.line.deliver("tail\r\n", 0.5);
  std::string text;
  int result = -1;
  wait_for_text(ctx, text, 5, result);
  EXPECT_EQ(o.log(), big + "tail\r\n");
  drain_receive_buffer(ctx);  // nothing waiting: nothing happens
  EXPECT_EQ(o.log(), big + "tail\r\n");
}

}  // namespace
}  // namespace pmk
