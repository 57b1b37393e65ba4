// The connection menu: its answers, the choice of a condition set with the
// questions for what the set lacks, and a whole visit from connecting to
// logging out.
#include "online/connection_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "condition_set_lines.h"
#include "far_side.h"
#include "settings/condition_sets.h"
#include "shell/modes.h"

namespace pmk::test {
namespace {

const std::string kSets = set_line("東京", 2, "03-5471-0001", 1, "PMK00001", "SAKURA01") +
                          set_line("話中", 0, "", 0, "PMK00001", "SAKURA01") +
                          set_line("空白パスワード", 2, "03-5471-0001", 9, "PMK00001", "ABC");

struct Menu : Rig {
  explicit Menu(const std::string& sets = kSets) {
    write_file("LPARAM.FIL", sets);
    ctx.mode_code = 2000;
  }
  void keys(std::initializer_list<std::string_view> names) { h.keys(names); }
  void type(std::string_view text) { h.type(text); }
  bool run_menu() {
    return run([&] { run_menu_mode(ctx); });
  }
};

// Notes the label of each question of the right-hand panel as it is asked,
// and what the password field shows when RET ends it.
void watch_questions(Menu& m, std::vector<std::string>& questions, std::string& password_field) {
  m.spy.on_key = [&m, &questions, &password_field](const std::string& key) {
    if (message_on_screen(m.ctx.screen) >= 0) return;
    std::string label = m.h.row(6, 51, 58);
    if (label.rfind("↓", 0) != 0 && !is_blank(to_sjis(label)) && (questions.empty() || questions.back() != label))
      questions.push_back(label);
    if (key == "\r" && label == "Password") password_field = m.h.row(8, 51, 59);
  };
}

TEST(ConnectionMenu, AnswersOfTheSelector) {
  struct Case {
    std::vector<std::string_view> keys;
    int mode_code;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {{"ESC"}, 0, {}},
      {{"F1"}, 1000, {}},
      {{"DW", "DW", "RET"}, 1000, {}},
      {{"F2"}, 2000, {}},
      {{"F3"}, 3000, {}},
      {{"F4"}, 4000, {}},
      {{"F5"}, 9000, {}},
      {{"HELP", "RET", "ESC"}, 0, {}},
      // The mail service and the log-out need a connection.
      {{"DW", "RET", "RET", "UP", "RET", "RET", "ESC"}, 0, {15, 15}},
      // ESC while choosing a set: back to the menu, nothing sent.
      {{"RET", "DW", "ESC", "F3"}, 3000, {}},
  };
  for (const Case& c : cases) {
    Menu m;
    for (std::string_view k : c.keys) m.keys({k});
    ASSERT_TRUE(m.run_menu());
    EXPECT_EQ(m.ctx.mode_code, c.mode_code) << c.keys.size();
    EXPECT_EQ(m.spy.shown, c.messages);
    EXPECT_TRUE(m.line.written.empty());
    EXPECT_EQ(m.ctx.line_state, 0);
    EXPECT_EQ(m.h.front.keys_left(), 0u);
  }
}

TEST(ConnectionMenu, ConnectsUsesTheLineAndLogsOut) {
  Menu m;
  FarSide far(m.line, m.h.clock, Far{});
  std::vector<std::string> set_rows;
  std::vector<int> mode_at_message;
  m.spy.on_key = [&](const std::string&) {
    if (set_rows.empty() && m.h.row(6, 51, 52) == "↓")
      for (int r = 6; r <= 8; ++r) set_rows.push_back(m.h.row(r, 3, 47));
    if (message_on_screen(m.ctx.screen) >= 0) mode_at_message.push_back(m.ctx.mode_code);
  };
  // Connect with set 1; connect again (message 10); the mail service and
  // back with ESC; log out; log out again (message 15).
  m.keys({"RET", "RET", "RET", "RET", "DW", "RET", "ESC", "UP", "RET", "UP", "RET", "RET", "ESC"});
  ASSERT_TRUE(m.run_menu());
  ASSERT_EQ(set_rows.size(), 3u);
  EXPECT_EQ(set_rows[0], "東京" + std::string(16 + 3, ' ') + "03-5471-0001    2400  ");
  EXPECT_EQ(set_rows[1], "話中" + std::string(16, ' ') + std::string(25, ' '));
  EXPECT_EQ(set_rows[2].substr(set_rows[2].size() - 4), "    ");  // speed flag 9: no speed shown
  EXPECT_EQ(m.spy.shown, (std::vector<int>{10, 15}));
  EXPECT_EQ(mode_at_message, (std::vector<int>{2100, 2000}));
  EXPECT_TRUE(sent(far, "GO MAIL"));
  EXPECT_EQ(far.commands.back(), "OFF");
  EXPECT_EQ(m.ctx.line_state, 0);
  EXPECT_EQ(m.ctx.mode_code, 0);
  EXPECT_EQ(m.h.front.keys_left(), 0u);
}

TEST(ConnectionMenu, AsksForWhatTheSetLacks) {
  Menu m;
  FarSide far(m.line, m.h.clock, Far{});
  std::vector<std::string> questions;
  std::string password_field;
  watch_questions(m, questions, password_field);
  // Set 2: no line type, no number.  "5" is out of range (message 11), an
  // empty number cannot be left out (message 14).
  m.keys({"RET", "DW", "RET", "5", "RET", "RET", "2", "RET", "RET", "RET"});
  m.type("03(5471)0001");
  m.keys({"RET", "ESC"});
  ASSERT_TRUE(m.run_menu());
  EXPECT_EQ(m.spy.shown, (std::vector<int>{11, 14}));
  EXPECT_EQ(questions, (std::vector<std::string>{"回線種別", "電話番号"}));
  EXPECT_TRUE(sent(far, "ATDT0354710001"));
  EXPECT_EQ(m.ctx.connection.line_type, 2);
  EXPECT_EQ(m.ctx.connection.speed_flag, 1);
  EXPECT_EQ(m.ctx.line_state, 2400);
  EXPECT_EQ(read_file("LPARAM.FIL"), kSets);  // typed values are for this connection only

  // An empty slot asks for everything; the password is masked.
  Menu e;
  FarSide far2(e.line, e.h.clock, Far{});
  questions.clear();
  watch_questions(e, questions, password_field);
  e.keys({"RET", "UP", "RET", "1", "RET"});
  e.type("0354710001");
  e.keys({"RET"});
  e.type("PMK00001");
  e.keys({"RET"});
  e.type("SAKURA01");
  e.keys({"RET", "ESC"});
  ASSERT_TRUE(e.run_menu());
  EXPECT_EQ(questions, (std::vector<std::string>{"回線種別", "電話番号", "User-ID ", "Password"}));
  EXPECT_EQ(password_field, "******** ");
  EXPECT_TRUE(sent(far2, "ATDP0354710001"));
  EXPECT_TRUE(sent(far2, "SAKURA01"));
  EXPECT_TRUE(is_blank(e.ctx.connection.access_point_name));
  EXPECT_EQ(e.ctx.line_state, 2400);
  EXPECT_EQ(e.spy.shown, std::vector<int>{});
}

TEST(ConnectionMenu, EscapeAtAQuestionSendsNothing) {
  for (int question = 0; question < 2; ++question) {
    Menu m;
    m.keys({"RET", "DW", "RET"});
    if (question == 1) m.keys({"1", "RET"});
    m.keys({"ESC", "ESC"});
    ASSERT_TRUE(m.run_menu());
    EXPECT_TRUE(m.line.written.empty());
    EXPECT_EQ(m.ctx.mode_code, 0);
    EXPECT_EQ(m.h.front.keys_left(), 0u);
  }
}

TEST(ConnectionMenu, HeldPasswordWithBlanksAsksNothing) {
  Menu m;
  FarSide far(m.line, m.h.clock, Far{});
  m.keys({"RET", "DW", "DW", "RET", "ESC"});
  ASSERT_TRUE(m.run_menu());
  EXPECT_EQ(m.ctx.connection.password, "ABC     ");
  EXPECT_EQ(m.ctx.connection.speed_flag, 1);
  EXPECT_TRUE(sent(far, "ABC"));
  EXPECT_EQ(m.ctx.line_state, 2400);
}

TEST(ConnectionMenu, LineStaysUpAcrossTerminalModeAndAFailedLogInCountsAsDown) {
  Menu m;
  FarSide far(m.line, m.h.clock, Far{});
  m.keys({"RET", "RET", "F1"});
  ASSERT_TRUE(m.run_menu());
  EXPECT_EQ(m.ctx.mode_code, 1000);
  EXPECT_EQ(m.ctx.line_state, 2400);
  size_t sent_before = far.commands.size();
  m.keys({"UP", "RET", "ESC"});
  ASSERT_TRUE(m.run_menu());
  EXPECT_EQ(far.commands.size(), sent_before + 2);  // BYE, OFF
  EXPECT_EQ(m.ctx.line_state, 0);

  Menu w;
  Far wrong;
  wrong.password_reply = "\r\nPassword ERROR\r\n";
  FarSide far2(w.line, w.h.clock, wrong);
  w.keys({"RET", "RET", "RET", "UP", "RET", "RET", "ESC"});
  ASSERT_TRUE(w.run_menu());
  EXPECT_EQ(w.spy.shown, (std::vector<int>{17, 15}));
  EXPECT_EQ(w.ctx.line_state, 2000);
}

TEST(ConnectionMenu, MissingLParamEndsTheProgram) {
  Menu m;
  std::filesystem::remove("LPARAM.FIL");
  m.keys({"RET", "RET"});
  ASSERT_TRUE(m.run_menu());
  EXPECT_TRUE(m.h.ended());
  EXPECT_EQ(m.spy.shown, std::vector<int>{2});
}

}  // namespace
}  // namespace pmk::test
