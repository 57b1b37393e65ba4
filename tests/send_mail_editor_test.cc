// The send-mail editor: the file question, the form and its body rows, the
// line editor's moves, the commands, and what a save appends to the file.
#include "mail/send_mail_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "mail/mail_file.h"
#include "message_spy.h"
#include "ui/platform/sjis.h"

namespace pmk::test {
namespace {

const std::string kBlankLine(72, ' ');
const std::string kEndRow = "---------- END OF MAIL ----------";

// The mails of a send-mail file, each as its lines (UTF-8, without CR LF).
std::vector<std::vector<std::string>> mails_of(const std::string& name) {
  std::vector<std::vector<std::string>> mails;
  std::string bytes = read_file(name);
  if (bytes.empty()) return mails;
  mails.emplace_back();
  size_t start = 0;
  while (start < bytes.size()) {
    if (bytes[start] == '\x03') {
      mails.emplace_back();
      ++start;
      continue;
    }
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    mails.back().push_back(to_utf8(bytes.substr(start, end - start)));
    start = end + 2;
  }
  return mails;
}

// The lines after the header of the only (or last) mail.
std::vector<std::string> saved_lines(const std::string& name = "SNDMAIL.FIL") {
  auto mails = mails_of(name);
  if (mails.empty() || mails.back().empty()) return {"(no mail)"};
  std::vector<std::string> lines = mails.back();
  EXPECT_EQ(lines[0].substr(0, 3), "#S ");
  EXPECT_EQ(lines[0].size(), 50u);
  lines.erase(lines.begin());
  return lines;
}

struct EditorRig {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  Context& ctx = h.ctx;
  // The six body rows and the cursor's text row when the key `at` is taken.
  std::vector<std::string> rows_seen;
  int cursor_row_seen = 0;

  EditorRig() {
    ctx.platform.front = &spy;
    ctx.mode_code = 3000;
  }
  // Notes the body rows and the cursor when the n-th key named `name` comes.
  void look_at(std::string_view name, int n = 1) {
    std::string k = key(name);
    spy.on_key = [this, k, n, count = 0](const std::string& got) mutable {
      if (got != k || ++count != n) return;
      rows_seen.clear();
      for (int r = 11; r <= 16; ++r) rows_seen.push_back(trim(h.row(r, 5, 77)));
      cursor_row_seen = ctx.screen.text.cursor_row;
    };
  }
  static std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  void keys(std::initializer_list<std::string_view> names) { h.keys(names); }
  void type(std::string_view text) { h.type(text); }
  bool run() {
    return h.run([&] { run_send_mail_editor(ctx); });
  }
};

// From the file question (RET: SNDMAIL.FIL) to the first body row.
void to_body(EditorRig& r) { r.keys({"RET", "RET", "RET"}); }
void save(EditorRig& r) { r.keys({"HOME", "S"}); }

TEST(SendMailEditor, FileQuestion) {
  struct Case {
    const char* what;
    std::vector<std::string_view> typed;  // before RET
    const char* file;
  };
  const Case cases[] = {
      {"RET on the empty field uses SNDMAIL.FIL", {}, "SNDMAIL.FIL"},
      {"a typed name is used", {"N", "E", "W", ".", "F", "I", "L"}, "NEW.FIL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorRig r;
    for (std::string_view k : c.typed) r.keys({k});
    r.keys({"RET"});
    r.look_at("ESC");
    r.keys({"ESC"});
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.ctx.mode_code, 3100);
    ASSERT_TRUE(std::filesystem::exists(c.file));
    EXPECT_EQ(read_file(c.file), "") << "created empty, and ESC saves nothing";
    // The form of a new mail: one blank line, then the end of the mail.
    EXPECT_EQ(r.rows_seen, (std::vector<std::string>{"", kEndRow, "", "", "", ""}));
    EXPECT_EQ(r.h.row(6, 5, 8), "宛先");
    EXPECT_EQ(r.h.row(4).find("クリア(C)"), 2u);
  }
  // ESC at the question: nothing is created.
  EditorRig r;
  r.keys({"ESC"});
  ASSERT_TRUE(r.run());
  EXPECT_FALSE(std::filesystem::exists("SNDMAIL.FIL"));
}

TEST(SendMailEditor, AFileThatCannotBeOpenedIsAskedForAgain) {
  EditorRig r;
  r.type("NODIR/X.FIL");
  r.keys({"RET", "RET"});  // the trap's message, then the question again
  for (int i = 0; i < 11; ++i) r.keys({"DEL"});
  r.keys({"RET", "ESC"});  // an emptied field: SNDMAIL.FIL
  ASSERT_TRUE(r.run());
  EXPECT_EQ(r.spy.shown, std::vector<int>{36});
  EXPECT_TRUE(std::filesystem::exists("SNDMAIL.FIL"));
}

TEST(SendMailEditor, WhatASaveWrites) {
  struct Case {
    const char* what;
    std::function<void(EditorRig&)> edit;  // from the destination row
    std::vector<std::string> lines;        // after the header
  };
  const Case cases[] = {
      {"nothing entered: no destination, no subject, one line of 72 blanks", [](EditorRig&) {}, {kBlankLine}},
      {"a destination and a subject",
       [](EditorRig& r) {
         r.type("PMK00002");
         r.keys({"RET"});
         r.type("題名です");  // saved from the subject row: the body is never entered
       },
       {"ＴＯ：PMK00002", "ＳＵＢ：題名です", kBlankLine}},
      {"a body line entered and left blank is empty",
       [](EditorRig& r) {
         r.keys({"RET", "RET", "UP"});
       },
       {""}},
      {"typing on the end row makes it a body line",
       [](EditorRig& r) {
         r.keys({"RET", "RET", "DW"});
         r.type("abc");
         r.keys({"UP"});
       },
       {"", "abc"}},
      {"DW on the end row does nothing",
       [](EditorRig& r) {
         r.keys({"RET", "RET", "DW", "DW", "DW"});
         r.type("x");
         r.keys({"UP"});
       },
       {"", "x"}},
      {"RET on the last line opens a line before the end",
       [](EditorRig& r) {
         r.keys({"RET", "RET"});
         r.type("one");
         r.keys({"RET"});
       },
       {"one", ""}},
      {"RET in the middle inserts below the current line",
       [](EditorRig& r) {
         r.keys({"RET", "RET"});
         r.type("one");
         r.keys({"RET"});
         r.type("three");
         r.keys({"UP", "RET"});
         r.type("two");
         r.keys({"UP"});
       },
       {"one", "two", "three"}},
      {"RET on the end row makes it one empty line, no more",
       [](EditorRig& r) {
         r.keys({"RET", "RET", "DW", "RET"});
       },
       {"", ""}},
      {"text typed after RET on the end row goes on the line below",
       [](EditorRig& r) {
         r.keys({"RET", "RET", "DW", "RET"});
         r.type("x");
         r.keys({"UP"});
       },
       {"", "", "x"}},
      {"the cursor column is kept from line to line",
       [](EditorRig& r) {
         r.keys({"RET", "RET"});
         r.type("abcd");
         r.keys({"RET"});
         r.type("1234");
         r.keys({"UP", "DW"});  // back on line 2 at column 5
         r.type("X");
         r.keys({"UP"});
       },
       {"abcd", "1234X"}},
      {"an emptied destination field keeps the destination",
       [](EditorRig& r) {
         r.type("PMK00002");
         r.keys({"RET", "UP"});
         for (int i = 0; i < 8; ++i) r.keys({"DEL"});
         r.keys({"RET"});
       },
       {"ＴＯ：PMK00002", kBlankLine}},
      {"クリア(C) starts again from an empty form",
       [](EditorRig& r) {
         r.type("PMK00002");
         r.keys({"RET"});
         r.type("subject");
         r.keys({"RET"});
         r.type("text");
         r.keys({"HOME", "C"});
       },
       {kBlankLine}},
      {"行削除(D) and 削除(D) remove the current line",
       [](EditorRig& r) {
         r.keys({"RET", "RET"});
         r.type("one");
         r.keys({"RET"});
         r.type("two");
         r.keys({"RET"});
         r.type("three");
         r.keys({"UP", "HOME", "E", "D", "D"});
       },
       {"one", "three"}},
      {"中止(E) deletes nothing",
       [](EditorRig& r) {
         r.keys({"RET", "RET"});
         r.type("one");
         r.keys({"RET"});
         r.type("two");
         r.keys({"UP", "HOME", "E", "D", "E"});
       },
       {"one", "two"}},
      {"the end of the mail cannot be deleted",
       [](EditorRig& r) {
         r.keys({"RET", "RET"});
         r.type("one");
         r.keys({"DW", "HOME", "E", "D"});
       },
       {"one"}},
      {"no line is deleted from the destination row",
       [](EditorRig& r) {
         r.keys({"RET", "RET"});
         r.type("one");
         r.keys({"UP", "UP", "HOME", "E", "D"});
       },
       {"one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorRig r;
    r.keys({"RET"});
    c.edit(r);
    save(r);
    ASSERT_TRUE(r.run());
    EXPECT_EQ(saved_lines(), c.lines);
    EXPECT_EQ(r.h.front.keys_left(), 0u);
    EXPECT_TRUE(r.spy.shown.empty());
  }
}

// A field typed full keeps what was typed: further characters ring the bell
// and are not taken, and nothing moves.
TEST(SendMailEditor, TypingPastTheEndOfAFieldLosesNothing) {
  std::string ninety;
  for (int i = 0; i < 9; ++i) ninety += "0123456789";
  std::string twenty_kanji;
  for (int i = 0; i < 20; ++i) twenty_kanji += "題";
  struct Case {
    const char* what;
    std::function<void(EditorRig&)> edit;  // from the destination row
    std::vector<std::string> lines;
    int bells;
  };
  const Case cases[] = {
      {"90 characters typed into a body line: the first 73 stay",
       [&](EditorRig& r) {
         r.keys({"RET", "RET"});
         r.type(ninety);
         r.keys({"UP"});
       },
       {ninety.substr(0, 73)},
       17},
      {"a subject typed full in full-width characters takes no further word",
       [&](EditorRig& r) {
         r.keys({"RET"});
         r.type(twenty_kanji + "次word");
         r.keys({"RET", "UP"});
       },
       {"ＳＵＢ：" + twenty_kanji, ""},
       5},
      {"after a full line the cursor stands on the last column of the line above",
       [&](EditorRig& r) {
         r.keys({"RET", "RET"});
         r.type("abc");
         r.keys({"RET"});
         r.type(ninety.substr(0, 74));
         r.keys({"UP"});
         r.type("Z");
         r.keys({"DW"});
       },
       {"abc" + std::string(69, ' ') + "Z", ninety.substr(0, 73)},
       1},
      {"a full-width character on the subject's last column is refused",
       [&](EditorRig& r) {
         r.keys({"RET"});
         r.type(std::string(39, 'a') + "あb");
         r.keys({"RET", "UP"});
       },
       {"ＳＵＢ：" + std::string(39, 'a') + "b", ""},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorRig r;
    r.keys({"RET"});
    c.edit(r);
    save(r);
    ASSERT_TRUE(r.run());
    EXPECT_EQ(saved_lines(), c.lines);
    EXPECT_EQ(r.ctx.screen.bell_count, c.bells);
    EXPECT_EQ(r.h.front.keys_left(), 0u);
  }
}

// A body line that the service would take for the end of the text is not
// saved: the message names it, the editor shows it on its first body row.
TEST(SendMailEditor, ALineThatWouldEndTheTextIsNotSaved) {
  EditorRig r;
  r.keys({"RET", "RET", "RET"});
  r.type("one");
  r.keys({"RET"});
  r.type("/POST");
  r.keys({"RET"});
  r.type("BYE");
  save(r);
  std::string detail, first_row;
  int cursor_row = 0;
  r.spy.on_key = [&](const std::string& k) {
    if (detail.empty() && message_on_screen(r.ctx.screen) > 0) detail = r.trim(r.h.row(11, 22, 55));
    if (k == key("ESC")) {
      first_row = r.trim(r.h.row(11, 5, 77));
      cursor_row = r.ctx.screen.text.cursor_row;
    }
  };
  r.keys({"RET"});  // the message
  r.keys({"ESC"});
  ASSERT_TRUE(r.run());
  EXPECT_EQ(r.spy.shown, std::vector<int>{41});
  EXPECT_EQ(detail, "（本文の 2 行目）");
  EXPECT_EQ(read_file("SNDMAIL.FIL"), "");
  EXPECT_EQ(first_row, "/POST");
  EXPECT_EQ(cursor_row, 11);
}

TEST(SendMailEditor, UpFromTheFirstBodyRow) {
  // Ten lines "L1" to "L10": RET after each leaves line 11 current with top 6.
  auto ten_lines = [](EditorRig& r) {
    to_body(r);
    for (int i = 1; i <= 10; ++i) {
      r.type("L" + std::to_string(i));
      r.keys({"RET"});
    }
  };
  {
    SCOPED_TRACE("RET on the last line: a new line, the end one row down");
    EditorRig r;
    to_body(r);
    r.type("one");
    r.keys({"RET"});
    r.look_at("ESC");
    r.keys({"ESC"});
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.rows_seen, (std::vector<std::string>{"one", "", kEndRow, "", "", ""}));
    EXPECT_EQ(r.cursor_row_seen, 12);
  }
  {
    SCOPED_TRACE("top 1: UP goes to the subject");
    EditorRig r;
    to_body(r);
    r.keys({"UP"});
    r.look_at("ESC");
    r.keys({"ESC"});
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.cursor_row_seen, 8);
  }
  {
    SCOPED_TRACE("top 5: UP shows lines 4 to 9 and stays on the first body row");
    EditorRig r;
    ten_lines(r);
    for (int i = 0; i < 5; ++i) r.keys({"UP"});  // up to the first body row: line 6, top 6
    r.keys({"UP"});                              // top 5
    r.keys({"UP"});                              // top 4
    r.look_at("ESC");
    r.keys({"ESC"});
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.rows_seen, (std::vector<std::string>{"L4", "L5", "L6", "L7", "L8", "L9"}));
    EXPECT_EQ(r.cursor_row_seen, 11);
  }
  {
    SCOPED_TRACE("RET and DW below the sixth row scroll the body");
    EditorRig r;
    ten_lines(r);
    r.keys({"DW"});
    r.look_at("ESC");
    r.keys({"ESC"});
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.rows_seen, (std::vector<std::string>{"L7", "L8", "L9", "L10", "", kEndRow}));
    EXPECT_EQ(r.cursor_row_seen, 16);
  }
}

TEST(SendMailEditor, TheBodyNeverGrowsBeyond300Lines) {
  EditorRig r;
  to_body(r);
  for (int i = 1; i < 300; ++i) r.keys({"RET"});  // 300 lines, the last one current
  r.keys({"RET", "RET"});                         // no room: the bell, nothing inserted
  r.keys({"DW"});                                 // no line 301 to go to
  r.type("last");
  r.keys({"UP"});
  save(r);
  int bells = -1;
  r.spy.on_key = [&](const std::string& k) {
    if (k == key("DW")) bells = r.ctx.screen.bell_count;
  };
  ASSERT_TRUE(r.run());
  EXPECT_EQ(bells, 2);
  std::vector<std::string> lines = saved_lines();
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_EQ(lines[298], "");
  EXPECT_EQ(lines[299], "last");
}

// ID.FIL with one entry under the tab "A", which the directory opens on.
void write_directory() { write_file("ID.FIL", "\"ABC00002\",\"" + to_sjis("花子") + "\",\"\"\r\n"); }

TEST(SendMailEditor, TheDestinationFromTheDirectory) {
  {
    SCOPED_TRACE("HELP picks a User-ID, blank-padded to 45");
    EditorRig r;
    write_directory();
    r.keys({"RET", "HELP", "RET"});  // picked: on to the subject, as after RET
    r.type("S");
    save(r);
    ASSERT_TRUE(r.run());
    EXPECT_EQ(saved_lines(),
              (std::vector<std::string>{"ＴＯ：ABC00002" + std::string(37, ' '), "ＳＵＢ：S", kBlankLine}));
  }
  {
    SCOPED_TRACE("ESC in the directory leaves the destination empty");
    EditorRig r;
    write_directory();
    r.keys({"RET"});
    r.type("PMK00002");
    r.keys({"HELP", "ESC"});
    save(r);
    ASSERT_TRUE(r.run());
    EXPECT_EQ(saved_lines(), (std::vector<std::string>{kBlankLine}));
  }
}

TEST(SendMailEditor, EditingALoadedMailAddsASecondMail) {
  EditorRig r;
  DisplayLines body;
  body[1] = to_sjis("一行目");
  body[2] = to_sjis("二行目");
  for (int k = 3; k <= kMaxDisplayLines; ++k) body[k] = kEndOfBodyMark;
  append_send_mail(r.ctx, "SNDMAIL.FIL", "PMK00002", to_sjis("元の題名"), body);
  const std::string before = read_file("SNDMAIL.FIL");
  // The file question, the mail picked in the list, then the form with it.
  r.keys({"RET", "RET"});
  r.look_at("DW", 2);
  r.keys({"DW", "DW"});  // to the first body line
  r.type("1");           // over half of "一": its other half becomes a blank
  r.keys({"DW", "DW"});  // past the second line to the empty last one
  r.type("三行目");
  r.keys({"UP"});
  save(r);
  ASSERT_TRUE(r.run());
  std::string after = read_file("SNDMAIL.FIL");
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.substr(0, before.size()), before) << "the first mail stays byte for byte";
  EXPECT_EQ(after[before.size()], '\x03');
  ASSERT_EQ(mails_of("SNDMAIL.FIL").size(), 2u);
  EXPECT_EQ(saved_lines(),
            (std::vector<std::string>{"ＴＯ：PMK00002", "ＳＵＢ：元の題名", "1 行目", "二行目", "三行目"}));
  EXPECT_EQ(r.rows_seen[0], "一行目") << "the form showed the loaded mail";
}

TEST(SendMailEditor, BufferOperationsAtTheLimits) {
  auto numbered = [](int count) {
    EditBuffer b;
    clear_edit_buffer(b);
    for (int k = 1; k <= count; ++k) b[k] = "line " + std::to_string(k);
    return b;
  };
  struct Case {
    const char* what;
    int lines;
    bool insert;  // else delete
    int at;
    bool done;
    int count_after;
    int slot;  // a slot to look at afterwards
    std::string holds;
  };
  const std::string mark(kEndOfBodyMark);
  const Case cases[] = {
      {"insert after the last of 3 lines", 3, true, 3, true, 4, 4, kBlankLine},
      {"insert into 299 lines pushes the mark out", 299, true, 10, true, 300, 300, "line 299"},
      {"insert into 300 lines is refused", 300, true, 150, false, 300, 300, "line 300"},
      {"delete from 300 lines leaves the mark in slot 300", 300, false, 1, true, 299, 299, "line 300"},
      {"delete from 300 lines: no line twice", 300, false, 1, true, 299, 300, mark},
      {"delete the last of 300 lines", 300, false, 300, true, 299, 300, mark},
      {"delete the mark itself is refused", 3, false, 4, false, 3, 4, mark},
      {"delete in the middle", 3, false, 2, true, 2, 2, "line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditBuffer b = numbered(c.lines);
    bool done = c.insert ? insert_blank_line(b, c.at) : delete_body_line(b, c.at);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(body_line_count(b), c.count_after);
    EXPECT_EQ(b[c.slot], c.holds);
  }
  EditBuffer b;
  clear_edit_buffer(b);
  EXPECT_EQ(body_line_count(b), 1);
  EXPECT_EQ(b[1], kBlankLine);
  EXPECT_EQ(b[2], kEndOfBodyMark);
  EXPECT_EQ(b[300], kEndOfBodyMark);
}

}  // namespace
}  // namespace pmk::test
