// The mail register: its editor (the first use without MAILDIR.FIL, the
// field codes, saving and discarding, the slot wrap) and the picker of the
// file-name questions (the choice, its wrap, the empty kind, the screen
// given back exactly).
#include "directory/mail_register.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "message_spy.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"

namespace pmk::test {
namespace {

// A MAILDIR.FIL line as the editor writes it, from UTF-8 texts.
std::string slot_line(std::string_view name, std::string_view kind, int flag, std::string_view remark_utf8) {
  return "\"" + fit_width(name, 20) + "\",\"" + fit_width(kind, 1) + "\"," + std::to_string(flag) + ",\"" +
         fit_width(to_sjis(remark_utf8), 30) + "\",\"\",\"\"\r\n";
}
const std::string kBlankSlot =
    "\"" + std::string(20, ' ') + "\",\" \",0,\"" + std::string(30, ' ') + "\",\"\",\"\"\r\n";

std::string blank_slots(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kBlankSlot;
  return out;
}

// A line as a user or the first start writes it: texts quoted, not filled.
std::string short_line(std::string_view name, std::string_view kind, int flag, std::string_view remark_utf8 = "") {
  return "\"" + std::string(name) + "\",\"" + std::string(kind) + "\"," + std::to_string(flag) + ",\"" +
         to_sjis(remark_utf8) + "\",\"\",\"\"\r\n";
}

struct Rig {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  Context& ctx = h.ctx;
  Rig() { ctx.platform.front = &spy; }
  bool edit() {
    bool ok = h.run([&] { edit_mail_register(ctx); });
    EXPECT_EQ(h.front.keys_left(), 0u);
    return ok;
  }
};

TEST(MailRegisterEditor, FirstUseShowsTheDefaultsAndSavesTwelveLines) {
  std::vector<std::string_view> enter_48(48, "RET");
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;
    bool saved;
  };
  const Case cases[] = {
      {"save from the bar", {"HOME", "W"}, true},
      {"RET through slot 12", enter_48, true},
      {"ESC discards", {"DW", "ESC"}, false},
      {"ESC from the bar, then ESC", {"HOME", "ESC", "ESC"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.h.keys({"RET"});  // message 35
    for (std::string_view k : c.keys) r.h.keys({k});
    std::vector<std::string> seen;
    r.spy.on_key = [&](const std::string&) {
      if (!seen.empty() || message_on_screen(r.ctx.screen) >= 0) return;
      for (int row : {6, 7})
        seen.push_back(r.h.row(row, 3, 22) + "|" + r.h.row(row, 24, 27) + std::to_string(r.h.colour(row, 24)) + "|" +
                       r.h.row(row, 29, 32) + std::to_string(r.h.colour(row, 29)));
    };
    ASSERT_TRUE(r.edit());
    EXPECT_EQ(r.spy.shown, std::vector<int>{35});
    EXPECT_EQ(seen,
              (std::vector<std::string>{"RECMAIL.FIL         |受信9|検索4", "SNDMAIL.FIL         |送信13|検索4"}));
    if (c.saved) {
      EXPECT_EQ(read_file("MAILDIR.FIL"), slot_line("RECMAIL.FIL", "R", 1, "システム受信メールファイル") +
                                              slot_line("SNDMAIL.FIL", "S", 1, "システム送信メールファイル") +
                                              blank_slots(10));
    } else {
      EXPECT_EQ(read_file("MAILDIR.FIL"), default_mail_register());
    }
  }
}

TEST(MailRegisterEditor, KindAndFlagCodes) {
  struct Case {
    const char *kind, *flag;
    const char *shown_kind, *shown_flag;
    int kind_colour, flag_colour;
    const char* stored_kind;
    int stored_flag;
  };
  const Case cases[] = {
      {"0", "1", "送信", "検索", 13, 4, "S", 1},
      {"1", "2", "受信", "    ", 9, 0, "R", 2},
      {"x", "x", "    ", "    ", 0, 0, " ", 0},
      {"10", "0", "    ", "    ", 0, 0, " ", 0},
      // An empty field keeps what the slot holds; a flag is rounded.
      {"", ".6", "受信", "検索", 9, 4, "R", 1},
      {"", "-1", "受信", "    ", 9, 0, "R", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "/" + c.flag);
    Rig r;
    write_file("MAILDIR.FIL", short_line("A.FIL", "R", 0));
    r.h.keys({"RET"});
    r.h.type(c.kind);
    r.h.keys({"RET"});
    r.h.type(c.flag);
    r.h.keys({"RET", "HOME"});
    std::string shown_kind, shown_flag;
    int kind_colour = -1, flag_colour = -1;
    r.spy.on_key = [&](const std::string& k) {
      if (k != key("HOME")) return;
      shown_kind = r.h.row(6, 24, 27), shown_flag = r.h.row(6, 29, 32);
      kind_colour = r.h.colour(6, 24), flag_colour = r.h.colour(6, 29);
    };
    r.h.keys({"W"});
    ASSERT_TRUE(r.edit());
    EXPECT_EQ(shown_kind, c.shown_kind);
    EXPECT_EQ(shown_flag, c.shown_flag);
    EXPECT_EQ(kind_colour, c.kind_colour);
    EXPECT_EQ(flag_colour, c.flag_colour);
    EXPECT_EQ(read_file("MAILDIR.FIL"), slot_line("A.FIL", c.stored_kind, c.stored_flag, "") + blank_slots(11));
  }
}

TEST(MailRegisterEditor, FileNameCanBeReplacedButNotRemoved) {
  struct Case {
    const char* typed;
    std::string stored;
    int bells;
  };
  const Case cases[] = {
      {"NEW.FIL", "NEW.FIL", 0},
      {"", "RECMAIL.FIL", 0},
      {"   ", "RECMAIL.FIL", 0},
      {"　", "RECMAIL.FIL", 0},
      {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRST", 0},
      // Typed past the field's end: the bell, and the start of the name stays.
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRST", 5},
      // A full-width character on the 20th and 21st columns is not split.
      {"ABCDEFGHIJKLMNOPQRS日", "ABCDEFGHIJKLMNOPQRS", 0},
      // A quotation mark would end the quoted field in the file: refused.
      {"A\"B.FIL", "AB.FIL", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Rig r;
    write_file("MAILDIR.FIL", short_line("RECMAIL.FIL", "R", 1, "受信"));
    r.h.type(c.typed);
    r.h.keys({"RET", "HOME", "W"});
    ASSERT_TRUE(r.edit());
    EXPECT_EQ(read_file("MAILDIR.FIL"), slot_line(c.stored, "R", 1, "受信") + blank_slots(11));
    EXPECT_EQ(r.h.row(6, 3, 22), to_utf8(fit_width(c.stored, 20)));
    EXPECT_EQ(r.ctx.screen.bell_count, c.bells);
  }
}

TEST(MailRegisterEditor, SlotsWrapAndOnlyRetStoresAField) {
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;
    std::string typed;
    int slot;  // where the typed name lands, 0 for nowhere
  };
  const Case cases[] = {
      {"UP on slot 1 goes to slot 12", {"UP"}, "Z.FIL", 12},
      {"DW on slot 12 goes to slot 1", {"UP", "DW"}, "Y.FIL", 1},
      {"UP on another field goes back one field", {"RET", "RET", "UP", "UP"}, "X.FIL", 1},
      {"DW goes to the next slot", {"DW", "DW"}, "W.FIL", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    write_file("MAILDIR.FIL", "");
    for (std::string_view k : c.keys) r.h.keys({k});
    r.h.type(c.typed);
    r.h.keys({"RET"});
    // Typed, then left with DW: not stored, and taken off the screen.
    r.h.type("LOST");
    r.h.keys({"DW", "HOME", "W"});
    ASSERT_TRUE(r.edit());
    std::string want;
    for (int s = 1; s <= 12; ++s) want += s == c.slot ? slot_line(c.typed, " ", 0, "") : kBlankSlot;
    // A slot of a name alone has a blank kind and flag 0, as an empty one.
    EXPECT_EQ(read_file("MAILDIR.FIL"), want);
    EXPECT_EQ(r.h.row(5 + c.slot, 3, 22), to_utf8(fit_width(c.typed, 20)));
    EXPECT_EQ(r.h.row(5 + c.slot, 34, 63), std::string(30, ' '));
  }
}

// A save keeps what the editor did not read or change: the lines after the
// 12th byte for byte after the 12 written, a line's fields after the fourth,
// and a text longer than its field while it is not typed over.  The editor
// shows the first 12 slots and the texts cut to their fields, as always.
TEST(MailRegisterEditor, ASaveKeepsWhatTheEditorDidNotChange) {
  std::string fifteen, fifteen_saved;
  for (int i = 1; i <= 15; ++i) {
    const std::string name = "F" + std::to_string(i) + ".FIL", kind = i % 2 ? "R" : "S";
    const int flag = i % 3 == 0 ? 1 : 0;
    const std::string further = ",\"five " + std::to_string(i) + "\",\"six\", 7 ";
    std::string line = short_line(name, kind, flag, "備考");
    fifteen += line.substr(0, line.size() - 8) + further + "\r\n";  // the two empty fields replaced
    if (i <= 12) {
      std::string saved = slot_line(name, kind, flag, "備考");
      fifteen_saved += saved.substr(0, saved.size() - 8) + further + "\r\n";
    } else {
      fifteen_saved += line.substr(0, line.size() - 8) + further + "\r\n";
    }
  }
  const std::string long_name = "A-FILE-NAME-OF-26-BYTES.FIL",
                    long_remark = "備考が三十バイトより長い受信メールファイル";
  const std::string long_line = "\"" + long_name + "\",\"RS\",1,\"" + to_sjis(long_remark) + "\",\"\",\"\"\r\n";
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string_view> keys;
    std::string after;
  };
  const Case cases[] = {
      {"15 lines of 7 fields, saved as they are", fifteen, {"HOME", "W"}, fifteen_saved},
      {"long texts not typed over stay whole",
       long_line + short_line("B.FIL", "S", 0),
       {"DW", "RET", "=1", "RET", "HOME", "W"},
       long_line + slot_line("B.FIL", "R", 0, "") + blank_slots(10)},
      {"a slot edited keeps its long remark",
       long_line,
       {"RET", "=0", "RET", "=0", "RET", "HOME", "W"},
       "\"" + long_name + "\",\"S\",0,\"" + to_sjis(long_remark) + "\",\"\",\"\"\r\n" + blank_slots(11)},
      {"a text typed over is cut to its field",
       long_line,
       {"=X.FIL", "RET", "RET", "RET", "=R", "RET", "HOME", "W"},
       "\"" + fit_width("X.FIL", 20) + "\",\"RS\",1,\"" + fit_width("R", 30) + "\",\"\",\"\"\r\n" + blank_slots(11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    write_file("MAILDIR.FIL", c.before);
    for (std::string_view k : c.keys) {
      if (k[0] == '=')
        r.h.type(k.substr(1));
      else
        r.h.keys({k});
    }
    ASSERT_TRUE(r.edit());
    EXPECT_EQ(read_file("MAILDIR.FIL"), c.after);
    EXPECT_TRUE(r.spy.shown.empty());
  }
}

TEST(MailRegisterFormat, AlwaysTwelveLines) {
  std::vector<MailRegisterEntry> slots(13, {"A.FIL", "R", 1, "x"});
  slots[1].file_name = std::string(20, ' ');  // an empty slot keeps nothing of its values
  std::string want = slot_line("A.FIL", "R", 1, "x") + kBlankSlot;
  for (int i = 3; i <= 12; ++i) want += slot_line("A.FIL", "R", 1, "x");
  EXPECT_EQ(format_mail_register(slots), want);
  EXPECT_EQ(format_mail_register({}), blank_slots(12));
}

// ---- the picker ----------------------------------------------------------

const std::string kRegister = short_line("A.FIL", "R", 1, "一番目") + short_line("SEND.FIL", "S", 1) +
                              short_line("B.FIL", "R", 0, "二番目") + short_line("", "R", 0) +
                              short_line("C.FIL", "R", 1, "三番目") + short_line("ODD.FIL", " ", 1);

// A busy screen to pick over: the frame, text in every colour with
// full-width characters across the pop-up's edges, and pixels of every
// palette colour.
void draw_busy_screen(Context& ctx) {
  ctx.mode_code = 3000;
  draw_frame(ctx);
  draw_mode_buttons(ctx);
  clear_area(ctx, 0, 0, 0, 0, 0, 4);
  for (int row = 4; row <= 19; ++row) {
    std::string text;
    for (int i = 0; i < 27; ++i) text += SJ("漢") + (i % 2 ? "a" : "");
    text_write(ctx.screen, row, row % 2 ? 1 : 2, text, row % 32);
  }
  for (int y = 60; y < 380; ++y)
    for (int x = 80; x < 530; ++x) set_pixel(ctx.screen, x, y, (x * 7 + y * 3) % 16);
  set_cursor(ctx.screen, 9, 44);
  show_cursor(ctx.screen, true, CursorShape::low_bar);
}

TEST(MailRegisterPicker, ChoosesWithWrapAndGivesTheScreenBack) {
  struct Case {
    std::vector<std::string_view> keys;
    std::string name, status;
  };
  const Case cases[] = {
      {{"RET"}, fit_width("A.FIL", 20), "0"},
      {{"DW", "RET"}, fit_width("B.FIL", 20), "0"},
      {{"UP", "RET"}, fit_width("C.FIL", 20), "0"},
      {{"DW", "DW", "DW", "RET"}, fit_width("A.FIL", 20), "0"},
      {{"DW", "UP", "x", "F1", "RET"}, fit_width("A.FIL", 20), "0"},
      {{"DW", "ESC"}, "", "ESC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + c.status);
    Rig r;
    write_file("MAILDIR.FIL", kRegister);
    draw_busy_screen(r.ctx);
    const Screen before = r.ctx.screen;
    std::vector<std::string> list;
    r.spy.on_key = [&](const std::string&) {
      if (!list.empty()) return;
      for (int row = 5; row <= 9; ++row) list.push_back(r.h.row(row, 13, 64));
    };
    for (std::string_view k : c.keys) r.h.keys({k});
    std::string name = "junk", status = "junk";
    ASSERT_TRUE(r.h.run([&] { pick_mail_file(r.ctx, "R", name, status); }));
    EXPECT_EQ(r.h.front.keys_left(), 0u);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(status, c.status);
    // The pop-up listed the received-mail files only, in file order.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1], "A.FIL                一番目" + std::string(25, ' '));
    EXPECT_EQ(list[2], "B.FIL                二番目" + std::string(25, ' '));
    EXPECT_EQ(list[3], "C.FIL                三番目" + std::string(25, ' '));
    EXPECT_EQ(list[4], std::string(52, ' '));
    // And left the screen exactly as it was: every cell with its colour and
    // half, every pixel, the cursor.
    const Screen& after = r.ctx.screen;
    EXPECT_TRUE(after.text.cells == before.text.cells);
    EXPECT_TRUE(after.graphics.pixels == before.graphics.pixels);
    EXPECT_EQ(after.text.cursor_row, before.text.cursor_row);
    EXPECT_EQ(after.text.cursor_col, before.text.cursor_col);
    EXPECT_EQ(after.text.cursor_visible, before.text.cursor_visible);
    EXPECT_EQ(after.text.cursor_shape, before.text.cursor_shape);
  }
}

TEST(MailRegisterPicker, KindWithoutEntryReturnsAtOnceAndTouchesNothing) {
  struct Case {
    const char* name;
    std::string file;
    const char* kind;
  };
  const Case cases[] = {
      {"send files only, kind R", short_line("SNDMAIL.FIL", "S", 1) + short_line("S2.FIL", "S", 0), "R"},
      {"received files only, kind S", short_line("RECMAIL.FIL", "R", 1), "S"},
      {"an R slot without a name", short_line("", "R", 1), "R"},
      {"empty register", "", "S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;  // no keys: anything that waits fails the step
    write_file("MAILDIR.FIL", c.file);
    draw_busy_screen(r.ctx);
    const Screen before = r.ctx.screen;
    std::string name = "KEPT", status = "KEPT";
    ASSERT_TRUE(r.h.run([&] { pick_mail_file(r.ctx, c.kind, name, status); }));
    EXPECT_EQ(name, "KEPT");
    EXPECT_EQ(status, "KEPT");
    EXPECT_TRUE(r.ctx.screen.text.cells == before.text.cells);
    EXPECT_TRUE(r.ctx.screen.graphics.pixels == before.graphics.pixels);
  }
}

TEST(MailRegisterPicker, MissingRegisterIsCreatedAndOffered) {
  Rig r;
  r.h.keys({"RET", "DW", "RET"});  // message 35; the only R file is RECMAIL.FIL
  std::string name, status;
  ASSERT_TRUE(r.h.run([&] { pick_mail_file(r.ctx, "R", name, status); }));
  EXPECT_EQ(r.spy.shown, std::vector<int>{35});
  EXPECT_EQ(name, fit_width("RECMAIL.FIL", 20));
  EXPECT_EQ(status, "0");
}

}  // namespace
}  // namespace pmk::test
