// Terminal mode on a scripted line: entry, what is sent for each key, what
// is shown and logged, leaving by the mode keys, and a stream far faster
// than the keys.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "harness.h"
#include "online/serial_io.h"
#include "online/terminal_area.h"
#include "scripted_line.h"
#include "shell/files.h"
#include "shell/modes.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;
using test::ScriptedLine;

// Keys that arrive at moments of the virtual clock, or after a number of
// looks at the keyboard.
class TimedKeys final : public FrontEnd {
 public:
  explicit TimedKeys(Clock& clock) : clock_(clock) {}
  void at(double t, std::string_view name) { keys_.push_back({t, -1, test::key(name)}); }
  void after_polls(int polls, std::string_view name) { keys_.push_back({0, polls, test::key(name)}); }
  void present(Screen& screen) override {
    ++presents;
    if (on_present) on_present();
    clear_damage(screen);
  }
  bool poll_key(std::string& key) override {
    ++polls;
    if (!due()) return false;
    key = keys_[next_++].key;
    return true;
  }
  WaitSource wait_source() override {
    WaitSource s;
    if (next_ < keys_.size()) {
      s.ready = due();
      if (keys_[next_].polls < 0) s.due = keys_[next_].at;
    }
    return s;
  }
  int polls = 0, presents = 0;
  std::function<void()> on_present;

 private:
  struct Key {
    double at;
    int polls;
    std::string key;
  };
  bool due() const {
    if (next_ >= keys_.size()) return false;
    const Key& k = keys_[next_];
    return k.polls >= 0 ? polls > k.polls : clock_.monotonic() >= k.at;
  }
  Clock& clock_;
  std::vector<Key> keys_;
  size_t next_ = 0;
};

struct Terminal {
  Terminal() : line(h.clock), keys(h.clock) {
    h.ctx.platform.line = &line;
    h.ctx.platform.front = &keys;
    open_file(h.ctx, kOpenBytes, "LOG.FIL", h.ctx.log_file);
    t0 = h.clock.monotonic();
  }
  bool run() {
    return h.run([&] { run_terminal_mode(h.ctx); });
  }
  std::string log() { return test::read_file(h.dir() / "LOG.FIL"); }
  Harness h;
  ScriptedLine line;
  TimedKeys keys;
  double t0;
};

TEST(TerminalMode, EntryDrawsTheAreaAndExitGivesTheScreenBack) {
  Terminal t;
  Context& ctx = t.h.ctx;
  text_write(ctx.screen, 4, 1, "old text on row 4", 3);
  struct Seen {
    int top, bottom, row, col;
    bool visible;
    CursorShape shape;
    bool button;
    int mode;
    std::string row4;
    int row4_colour;
  } seen{};
  t.line.responder = [&](ScriptedLine&, std::string_view) {
    const TextPlane& p = ctx.screen.text;
    seen = {p.scroll_top,   p.scroll_bottom,           p.cursor_row,  p.cursor_col,      p.cursor_visible,
            p.cursor_shape, ctx.mode_button_active[1], ctx.mode_code, t.h.row(4, 1, 80), t.h.colour(4, 1)};
  };
  t.keys.at(t.t0 + 1, "a");
  t.keys.at(t.t0 + 2, "F3");
  ASSERT_TRUE(t.run());
  EXPECT_EQ(seen.top, 4);
  EXPECT_EQ(seen.bottom, 18);
  EXPECT_EQ(seen.row, 4);
  EXPECT_EQ(seen.col, 1);
  EXPECT_TRUE(seen.visible);
  EXPECT_EQ(seen.shape, CursorShape::low_bar);
  EXPECT_TRUE(seen.button);
  EXPECT_EQ(seen.mode, 1000);
  EXPECT_EQ(seen.row4, std::string(80, ' '));
  EXPECT_EQ(seen.row4_colour, 7);
  // Left by f･3: local processing next, the screen's text cleared, the
  // whole screen the text region again, the f･1 button no longer lit.
  EXPECT_EQ(ctx.mode_code, 3000);
  EXPECT_EQ(ctx.screen.text.scroll_top, 1);
  EXPECT_EQ(ctx.screen.text.scroll_bottom, 20);
  EXPECT_FALSE(ctx.mode_button_active[1]);
  EXPECT_EQ(t.h.row(4), std::string(80, ' '));
}

TEST(TerminalMode, KeysGoToTheLineAsTheyAreAndTheModeKeysLeave) {
  struct LeaveCase {
    const char* key;
    int mode;
  };
  for (LeaveCase c : {LeaveCase{"F2", 2000}, LeaveCase{"F3", 3000}, LeaveCase{"F4", 4000}, LeaveCase{"F5", 9000}}) {
    SCOPED_TRACE(c.key);
    Terminal t;
    t.h.ctx.line_state = 2100;
    double at = t.t0;
    // Ctrl+J (LF) and Ctrl+@ (NUL, a one-byte key) go out as they are.
    for (std::string_view k :
         {std::string_view("a"), std::string_view("RET"), std::string_view("F1"), std::string_view("ESC"),
          std::string_view("あ"), std::string_view("UP"), std::string_view("F6"), std::string_view("HELP"),
          std::string_view("BS"), std::string_view("\n"), std::string_view("\0", 1)})
      t.keys.at(at += 1, k);
    t.keys.at(at += 1, c.key);
    t.keys.at(at += 1, "z");  // never read: the mode has been left
    ASSERT_TRUE(t.run());
    EXPECT_EQ(t.h.ctx.mode_code, c.mode);
    EXPECT_EQ(t.line.written, "a\r\x1b" + SJ("あ") + std::string("\0H\0@\0O\b\n\0", 9));
    EXPECT_EQ(t.h.ctx.line_state, 2100);  // leaving never hangs up
  }
}

TEST(TerminalMode, WhatTheScreenShowsWhileItRuns) {
  Terminal t;
  Context& ctx = t.h.ctx;
  text_write(ctx.screen, 19, 1, "row19", 7);
  std::string dump;
  std::string row4, row5, row18;
  t.line.responder = [&](ScriptedLine&, std::string_view) {
    row4 = t.h.row(4, 1, 12);
    row5 = t.h.row(5, 1, 12);
    row18 = t.h.row(18, 1, 12);
    dump = t.h.row(3, 2, 11) + "|" + t.h.row(19, 1, 5);
  };
  std::string stream = "Welcome\r\n" + SJ("ようこそ") + "\x1b[2J\r\n";
  for (int i = 1; i <= 20; ++i) stream += "line " + std::to_string(i) + "\r\n";
  stream += "ab\bX";
  t.line.deliver(stream, 0.5);
  t.keys.at(t.t0 + 2, "x");
  t.keys.at(t.t0 + 3, "F2");
  ASSERT_TRUE(t.run());
  // 23 rows of text in an area of 15: the first 8 have scrolled away; the
  // status row and row 19 stay.
  EXPECT_EQ(row4, "line 7      ");
  EXPECT_EQ(row5, "line 8      ");
  EXPECT_EQ(row18, "aX          ");
  EXPECT_EQ(dump, "ﾀｰﾐﾅﾙ ﾓｰﾄﾞ|row19");
  EXPECT_EQ(t.log(), stream);
}

TEST(TerminalMode, EscapeSequencesAndWideCharactersOnScreen) {
  Terminal t;
  std::string row4;
  uint8_t first_colour = 0;
  t.line.responder = [&](ScriptedLine&, std::string_view) {
    row4 = t.h.row(4, 1, 16);
    first_colour = static_cast<uint8_t>(t.h.colour(4, 9));
  };
  t.line.deliver(SJ("ようこそ") + "\x1b[2J", 0.5);
  t.keys.at(t.t0 + 2, "x");
  t.keys.at(t.t0 + 3, "F2");
  ASSERT_TRUE(t.run());
  EXPECT_EQ(row4, "ようこそ[[2J    ");
  EXPECT_EQ(first_colour, 15);
}

TEST(TerminalMode, EntryWhileConnectedLogsWhatWaitedWithoutShowingIt) {
  for (int line_state : {2100, 0}) {
    SCOPED_TRACE(line_state);
    Terminal t;
    t.h.ctx.line_state = line_state;
    t.line.deliver("waiting before entry\r\n");
    t.line.deliver("new", 1.0);
    std::string row4;
    t.line.responder = [&](ScriptedLine&, std::string_view) { row4 = t.h.row(4, 1, 24); };
    t.keys.at(t.t0 + 2, "x");
    t.keys.at(t.t0 + 3, "F2");
    ASSERT_TRUE(t.run());
    EXPECT_EQ(row4, line_state > 2000 ? "new                     " : "waiting before entry    ");
    EXPECT_EQ(t.log(), "waiting before entry\r\nnew");
  }
}

TEST(TerminalMode, AFastStreamNeverKeepsTheKeyboardWaitingAndLosesNothing) {
  Terminal t;
  std::string stream;
  for (int i = 0; stream.size() < 1024 * 1024; ++i) stream += "record " + std::to_string(i) + SJ(" 漢字\r\n");
  t.line.deliver(stream);
  size_t unread_when_key_sent = 0;
  t.line.responder = [&](ScriptedLine& line, std::string_view) { unread_when_key_sent = line.bytes_waiting(); };
  t.keys.after_polls(3, "q");
  t.keys.at(t.t0 + 1, "F2");
  ASSERT_TRUE(t.run());
  EXPECT_EQ(t.line.written, "q");
  EXPECT_GT(unread_when_key_sent, stream.size() / 2);  // the key did not wait for the stream
  EXPECT_EQ(t.log(), stream);
}

TEST(TerminalMode, SleepsWhenNothingHappens) {
  Terminal t;
  t.keys.at(t.t0 + 100, "F2");
  ASSERT_TRUE(t.run());
  EXPECT_LT(t.keys.polls, 10);  // one look per wake, not a spin
  EXPECT_GE(t.h.clock.monotonic() - t.t0, 100);
}

TEST(TerminalMode, AKeyTheLineNeverTakesShowsTheDeviceTimeOutAndTheModeGoesOn) {
  Terminal t;
  t.line.fail_next_write = kErrDeviceTimeout;
  t.keys.at(t.t0 + 1, "a");
  t.keys.at(t.t0 + 2, "RET");  // answers message 91
  t.keys.at(t.t0 + 3, "b");
  t.keys.at(t.t0 + 4, "F2");
  ASSERT_TRUE(t.run());
  EXPECT_EQ(t.h.ctx.last_error, kErrDeviceTimeout);
  EXPECT_EQ(t.line.written, "b");
  EXPECT_EQ(t.h.ctx.mode_code, 2000);
}

}  // namespace
}  // namespace pmk

namespace pmk {
namespace {

TEST(TerminalMode, TheLampsShowTraffic) {
  Terminal t;
  std::vector<std::pair<int, int>> lamps;  // (SD, RD) at each key sent
  t.line.responder = [&](ScriptedLine&, std::string_view) { lamps.push_back({t.h.px(128, 50), t.h.px(184, 50)}); };
  t.keys.at(t.t0 + 0.2, "a");   // nothing received yet
  t.line.deliver("abc", 0.5);   // lights the receive lamp ...
  t.keys.at(t.t0 + 0.55, "b");  // ... still lit a moment later
  t.keys.at(t.t0 + 1.0, "c");   // out again once the line is quiet
  t.keys.at(t.t0 + 1.5, "F2");
  ASSERT_TRUE(t.run());
  EXPECT_EQ(lamps, (std::vector<std::pair<int, int>>{{4, 7}, {4, 4}, {4, 7}}));
  EXPECT_EQ(t.h.px(128, 50), 7);
  EXPECT_EQ(t.h.px(184, 50), 7);
}

}  // namespace
}  // namespace pmk

namespace pmk {
namespace {

std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "host line " + std::to_string(i) + "\r\n";
  return s;
}

TEST(TerminalMode, TheViewKeysLookBackAndAKeySentBringsTheLiveAreaBackFirst) {
  Terminal t;
  Context& ctx = t.h.ctx;
  t.h.ctx.line_state = 2100;
  t.line.deliver(numbered(1, 40), 0.5);
  t.line.deliver("arrived while looking back\r\n", 1.5);
  // What the screen shows at each present after a view key.
  std::vector<std::string> row4_seen;
  std::vector<int> back_seen;
  std::vector<bool> cursor_seen;
  t.keys.on_present = [&] {
    row4_seen.push_back(t.h.row(4, 1, 14));
    back_seen.push_back(ctx.scrollback.view_back);
    cursor_seen.push_back(ctx.screen.text.cursor_visible);
  };
  struct Sent {
    int back;
    std::string row17;
  };
  std::vector<Sent> at_send;
  t.line.responder = [&](ScriptedLine&, std::string_view) {
    at_send.push_back({ctx.scrollback.view_back, t.h.row(17, 1, 26)});
  };
  t.keys.at(t.t0 + 1, "SHIFT+PGUP");
  t.keys.at(t.t0 + 2, "a");  // back to the live area, then sent
  t.keys.at(t.t0 + 3, "SHIFT+PGUP");
  t.keys.at(t.t0 + 3.1, "SHIFT+PGUP");
  t.keys.at(t.t0 + 3.2, "SHIFT+PGDN");
  t.keys.at(t.t0 + 3.3, "F1");   // the current mode: nothing, the view stays
  t.keys.at(t.t0 + 3.4, "ESC");  // sent to the host as always
  t.keys.at(t.t0 + 4, "SHIFT+PGUP");
  t.keys.at(t.t0 + 4.1, "SHIFT+PGUP");
  t.keys.at(t.t0 + 4.2, "SHIFT+PGDN");
  t.keys.at(t.t0 + 4.3, "SHIFT+PGDN");  // forward at the end: the live area
  t.keys.at(t.t0 + 4.4, "SHIFT+PGDN");  // already live: nothing
  t.keys.at(t.t0 + 5, "SHIFT+PGUP");
  t.keys.at(t.t0 + 6, "F2");  // leaves from the view that is back
  ASSERT_TRUE(t.run());
  // The view keys go nowhere; every other key went once, in order.
  EXPECT_EQ(t.line.written, "a\x1b");
  ASSERT_EQ(at_send.size(), 2u);
  for (const Sent& s : at_send) {
    EXPECT_EQ(s.back, 0);
    EXPECT_EQ(s.row17, "arrived while looking back");
  }
  // Row 4 the last time the view was so far back.
  auto seen = [&](int back) {
    std::string row = "never";
    for (size_t i = 0; i < back_seen.size(); ++i)
      if (back_seen[i] == back) row = row4_seen[i];
    return row;
  };
  EXPECT_EQ(seen(16), "host line 12  ");  // 15 back, a line arrived: the view stayed on its rows
  EXPECT_EQ(seen(15), "host line 13  ");
  EXPECT_EQ(seen(27), "host line 1   ");  // no further back than what is kept
  EXPECT_EQ(seen(12), "host line 16  ");
  EXPECT_EQ(seen(0), "host line 28  ");
  for (size_t i = 0; i < back_seen.size(); ++i) EXPECT_EQ(cursor_seen[i], back_seen[i] == 0) << i;
  // Leaving from the view that is back: the mode keys rule as ever.
  EXPECT_EQ(ctx.mode_code, 2000);
  EXPECT_EQ(ctx.scrollback.view_back, 0);
  EXPECT_EQ(t.log(), numbered(1, 40) + "arrived while looking back\r\n");
}

TEST(TerminalMode, TheScrollbackOfOneVisitIsThereAtTheNext) {
  Terminal t;
  Context& ctx = t.h.ctx;
  t.line.deliver(numbered(1, 20), 0.5);
  t.keys.at(t.t0 + 1, "F3");
  ASSERT_TRUE(t.run());
  // Entering again shows the live area, cleared; a page back shows the rows
  // the last visit ended with.
  std::vector<std::string> row4, row18;
  t.keys.on_present = [&] {
    row4.push_back(t.h.row(4, 1, 14));
    row18.push_back(t.h.row(18, 1, 14));
  };
  t.keys.at(t.t0 + 2, "SHIFT+PGUP");
  t.keys.at(t.t0 + 3, "F2");
  ASSERT_TRUE(t.run());
  ASSERT_GE(row4.size(), 2u);
  EXPECT_EQ(row4.front(), std::string(14, ' '));
  EXPECT_EQ(row4.back(), "host line 6   ");
  EXPECT_EQ(row18.back(), "host line 20  ");
  EXPECT_EQ(ctx.mode_code, 2000);
}

}  // namespace
}  // namespace pmk
