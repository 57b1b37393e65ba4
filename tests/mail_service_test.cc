// The mail service against the host simulator on virtual time (the demo
// directory logged in with set 1, the demo mailbox or one written for the
// test), and against a scripted far side where the service's answer must be
// one the simulator does not give: the count line, the list and its
// scrolling, the download with its blank lines and its time-outs, the
// display lines, the saving, and a line that drops.
#include "online/mail_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cut_line.h"
#include "directory/mail_register.h"
#include "far_side.h"
#include "harness.h"
#include "mail/mail_file.h"
#include "mail/mail_loaders.h"
#include "message_spy.h"
#include "online/connection_menu.h"
#include "online/platform/sim_line.h"
#include "online/serial_io.h"
#include "ordinary_user.h"
#include "paced_keys.h"
#include "shell/files.h"
#include "shell/modes.h"
#include "ui/platform/sjis.h"

namespace pmk::test {
namespace {

const std::filesystem::path kDemo = std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "demo";

// Counts of a byte string.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A line that records what the program writes, in front of another.
class RecordingLine final : public SerialLine {
 public:
  explicit RecordingLine(SerialLine& inner) : inner_(inner) {}
  std::string written;
  size_t bytes_waiting() override { return inner_.bytes_waiting(); }
  size_t read(uint8_t* buffer, size_t n) override { return inner_.read(buffer, n); }
  int write(const uint8_t* bytes, size_t n) override {
    written.append(reinterpret_cast<const char*>(bytes), n);
    return inner_.write(bytes, n);
  }
  WaitSource wait_source() override { return inner_.wait_source(); }
  bool connection_ended() override { return inner_.connection_ended(); }

 private:
  SerialLine& inner_;
};

// One mail of a mailbox file of the simulator's world (UTF-8).
std::string world_mail(const std::string& id, const std::string& subject, const std::vector<std::string>& text,
                       bool binary = false) {
  std::string m = "Id: " + id + "\nFrom: PMK00002\nName: 紅葉　花子\nDate: 96/04/02 10:00\nSubject: " + subject +
                  "\nKind: " + (binary ? "binary" : "text") + "\nRead: no\n\n";
  for (const std::string& line : text) m += (!line.empty() && line[0] == '.' ? "." : "") + line + "\n";
  return m + ".\n";
}

std::vector<std::string> numbered_lines(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

struct WorldSpec {
  std::string mailbox;  // mail/PMK00001.txt; empty: the demo world
  bool trimmed = false;
};

// The demo directory on the built-in simulator, logged in with set 1.
struct Service {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  std::unique_ptr<SerialLine> sim;
  std::unique_ptr<RecordingLine> line;
  Context& ctx = h.ctx;
  int result = -1;

  explicit Service(const hostsim::Options& options = {}, const WorldSpec& world = {}) {
    for (const auto& entry : std::filesystem::directory_iterator(kDemo))
      std::filesystem::copy_file(entry.path(), h.dir() / entry.path().filename());
    if (!world.mailbox.empty()) {
      std::filesystem::create_directories(h.dir() / "hostsim" / "mail");
      write_file(h.dir() / "hostsim" / "world.txt", std::string("access 03-5471-0001 connect mnp\n") +
                                                        "user PMK00001 SAKURA01 デモ　太郎\n" +
                                                        (world.trimmed ? "list trimmed\n" : ""));
      write_file(h.dir() / "hostsim" / "mail" / "PMK00001.txt", world.mailbox);
    }
    std::string error;
    sim = open_sim_line((h.dir() / "hostsim").string(), h.clock, options, error);
    EXPECT_TRUE(sim) << error;
    line = std::make_unique<RecordingLine>(*sim);
    ctx.platform.line = line.get();
    ctx.platform.front = &spy;
    ctx.current_file_name = "LOG.FIL";
    EXPECT_TRUE(open_file(ctx, kOpenBytes, "LOG.FIL", ctx.log_file));
    ctx.connection = {"", 2, "03-5471-0001", 1, "PMK00001", "SAKURA01"};
    ctx.mode_code = 2100;
    EXPECT_TRUE(h.run([&] { connect_to_service(ctx); }));
    EXPECT_EQ(ctx.line_state, 2400);
    ctx.mode_code = 2000;
    line->written.clear();
  }
  void keys(const std::vector<std::string>& names) {
    for (const std::string& k : names) h.keys({k});
  }
  bool service() {
    return h.run([&] { run_mail_service(ctx, result); });
  }
  std::string recwk() { return read_file(h.dir() / "RECWK.FIL"); }
  std::string log() {
    close_file(ctx, ctx.log_file);
    ctx.log_file = 0;
    return read_file(h.dir() / "LOG.FIL");
  }
};

std::vector<std::string> repeat(const std::string& key, int n) { return std::vector<std::string>(n, key); }
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Whether the list's bar (colour 10 while a key is read) is on a text row.
bool bar_on_row(const Harness& h, int row) { return h.px(8 * 4 + 4, 20 * (row - 1) + 10) == 10; }

// ------------------------------------------------------------------ the list

TEST(MailCount, TheNumberOfTheCountLine) {
  struct Case {
    const char* line;
    long count;
  };
  const Case cases[] = {
      {"あなた宛メールの受信数は 12 通です。", 12},
      {"受信数：7通", 7},
      {"受信数は 1 2 通", 12},      // blanks are passed over
      {"受信数は１２通です。", 0},  // full-width digits are double-byte characters
      {"受信数は -3 通", -3},
      {"受信数 ﾒｰﾙ 3", 0},  // half-width katakana is no digit and ends the number
      {"受信数", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(announced_mail_count(to_sjis(c.line)), c.count) << c.line;
}

// The service of a scripted far side: "GO MAIL" and "LIST" get the replies given.
struct ScriptedService : Rig {
  explicit ScriptedService(const std::string& list_reply) {
    ctx.line_state = 2400;
    ctx.mode_code = 2000;
    line.responder = [list_reply](ScriptedLine& l, std::string_view w) {
      if (w == "GO MAIL\r") l.deliver("\r\n" + SJ("　＝　電子メール　＝") + "\r\n" + SJ("ＭＡＩＬ ＞"), 0.1);
      if (w == "LIST\r") l.deliver(list_reply, 0.1);
    };
  }
};

std::string list_line(const std::string& number, const std::string& title, const std::string& id) {
  return " " + number + "   " + fit_width(SJ("紅葉　花子"), 16) + "04/02  " + "  " + fit_width(to_sjis(title), 40) + id;
}

TEST(MailList, CountLinesAndEmptyMailboxes) {
  const std::string heading = " NO   " + SJ("発信者氏名      日付   種タイトル") + std::string(32, ' ') + SJ("識別子");
  const std::string menu = "\r\n" + SJ("　＝　電子メール　＝") + "\r\n" + SJ("ＭＡＩＬ ＞");
  struct Case {
    std::string count_line;
    int mail_count;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {SJ("　あなた宛メールの受信数は 2 通です。"), 2, {}},
      {SJ("　あなた宛メールの受信数は２通です。"), 0, {20}},
      {SJ("　あなた宛のメールはありません。"), 0, {20}},
  };
  for (const Case& c : cases) {
    std::string reply = "LIST\r\n\r\n" + c.count_line + "\r\n\r\n";
    if (c.messages.empty()) {
      reply += heading + "\r\n" + list_line(" 1", "一通目", "M0000001") + "\r\n" +
               list_line(" 2", "二通目", "M0000002") + "\r\n";
    }
    reply += menu;
    ScriptedService s(reply);
    std::vector<std::string> rows;
    s.spy.on_key = [&](const std::string&) {
      if (s.ctx.mode_code == 2210) rows = {s.h.row(6, 5, 40), s.h.row(7, 5, 40), s.h.row(8, 5, 40), s.h.row(3, 35, 52)};
    };
    s.h.keys({"RET"});
    if (c.messages.empty()) s.h.keys({"ESC"});
    s.answer_messages(c.messages.size());
    s.h.keys({"ESC"});
    int result = -1;
    ASSERT_TRUE(s.run([&] { run_mail_service(s.ctx, result); })) << to_utf8(c.count_line);
    EXPECT_EQ(s.spy.shown, c.messages);
    EXPECT_EQ(s.ctx.waiting_mail_count, c.mail_count);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s.ctx.mode_code, 2000);
    if (c.messages.empty()) {
      ASSERT_EQ(rows.size(), 4u);
      EXPECT_EQ(rows[0], " 1 紅葉　花子       04/02  一通目   ");
      EXPECT_EQ(rows[1], " 2 紅葉　花子       04/02  二通目   ");
      EXPECT_EQ(rows[2], std::string(36, ' '));
      EXPECT_EQ(rows[3], "受信メール数：2   ");
    }
    EXPECT_EQ(s.h.front.keys_left(), 0u);
  }
}

TEST(MailList, TheDemoMailboxScrollsByOneEntryPastTheNinthRow) {
  Service s;
  struct Seen {
    std::string first, last;
    int bar_row;
  };
  std::vector<Seen> seen;
  std::vector<int> colours;  // of the sender of entries 4, 5 and 6 on the first page
  s.spy.on_key = [&](const std::string&) {
    if (s.ctx.mode_code != 2210 || message_on_screen(s.ctx.screen) >= 0) return;
    if (seen.empty()) colours = {s.h.colour(9, 8), s.h.colour(10, 8), s.h.colour(11, 8)};
    int bar = 0;
    for (int row = 6; row <= 14; ++row)
      if (bar_on_row(s.h, row)) bar = row;
    seen.push_back({s.h.row(6, 5, 6), s.h.row(14, 5, 6), bar});
  };
  s.keys(std::vector<std::string>{"RET"} + repeat("DW", 20) + repeat("UP", 9) + std::vector<std::string>{"ESC", "ESC"});
  ASSERT_TRUE(s.service());
  ASSERT_EQ(seen.size(), 30u);  // the list reads every key but the first RET
  EXPECT_EQ(s.ctx.waiting_mail_count, 12);
  // The first page, the bar on row 1.
  EXPECT_EQ(seen[0].first, " 1");
  EXPECT_EQ(seen[0].last, " 9");
  EXPECT_EQ(seen[0].bar_row, 6);
  // DW from page row 9 scrolls by one while top + 8 < 12: the last page is 4 to 12.
  EXPECT_EQ(seen[9].first, " 2");
  EXPECT_EQ(seen[9].bar_row, 14);
  EXPECT_EQ(seen[20].first, " 4");
  EXPECT_EQ(seen[20].last, "12");
  EXPECT_EQ(seen[20].bar_row, 14);
  // UP from the first page row scrolls back.
  EXPECT_EQ(seen[28].first, " 4");
  EXPECT_EQ(seen[28].bar_row, 6);
  EXPECT_EQ(seen[29].first, " 3");
  EXPECT_EQ(seen[29].bar_row, 6);
  // The binary mail in colour 4, the others in the body colour.
  EXPECT_EQ(colours, (std::vector<int>{0, 4, 0}));
  EXPECT_EQ(s.ctx.mode_code, 2000);
  EXPECT_EQ(s.line->written, "GO MAIL\rLIST\r");
}

TEST(MailList, ThreeMailsKeepTheBarOnTheThirdRow) {
  WorldSpec world;
  for (int i = 1; i <= 3; ++i) world.mailbox += world_mail("M000000" + std::to_string(i), "件名", {"本文"});
  Service s({}, world);
  std::vector<int> bars;
  std::string fourth_row;
  s.spy.on_key = [&](const std::string&) {
    if (s.ctx.mode_code != 2210) return;
    for (int row = 6; row <= 14; ++row)
      if (bar_on_row(s.h, row)) bars.push_back(row);
    fourth_row = s.h.row(9, 5, 77);
  };
  s.keys({"RET", "DW", "DW", "DW", "DW", "ESC", "ESC"});
  ASSERT_TRUE(s.service());
  EXPECT_EQ(bars, (std::vector<int>{6, 7, 8, 8, 8}));
  EXPECT_EQ(fourth_row, std::string(73, ' '));
}

TEST(MailList, MoreThanFiftyMailsAreAllListed) {
  WorldSpec world;
  for (int i = 1; i <= 60; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "M%07d", i);
    world.mailbox += world_mail(id, "件名 " + std::to_string(i), {"本文 " + std::to_string(i)});
  }
  Service s({}, world);
  std::string last_row;
  s.spy.on_key = [&](const std::string& key) {
    if (s.ctx.mode_code == 2210 && key == "\r") last_row = s.h.row(14, 5, 40);
  };
  s.keys(std::vector<std::string>{"RET"} + repeat("DW", 70) + std::vector<std::string>{"RET", "ESC", "ESC", "ESC"});
  ASSERT_TRUE(s.service());
  EXPECT_EQ(s.ctx.waiting_mail_count, 60);
  EXPECT_EQ(last_row.substr(0, 2), "60");
  EXPECT_NE(s.line->written.find("DOWN PROT:NON M0000060\r"), std::string::npos);
  EXPECT_NE(s.recwk().find(SJ("本文 60")), std::string::npos);
}

TEST(MailList, ALineShorterThanItsColumnsStillSendsEightCharacters) {
  WorldSpec world;
  world.trimmed = true;
  world.mailbox = world_mail("M12", "短い", {"短い識別子のメール"});
  Service s({}, world);
  s.keys({"RET", "RET", "ESC", "ESC", "ESC"});
  ASSERT_TRUE(s.service());
  EXPECT_TRUE(s.spy.shown.empty());
  EXPECT_NE(s.line->written.find("DOWN PROT:NON M12     \r"), std::string::npos);
  EXPECT_NE(s.recwk().find(SJ("短い識別子のメール")), std::string::npos);
}

TEST(MailList, ABinaryMailIsRefused) {
  Service s;
  s.keys({"RET", "DW", "DW", "DW", "DW", "RET", "RET", "ESC", "ESC"});
  ASSERT_TRUE(s.service());
  EXPECT_EQ(s.spy.shown, std::vector<int>{19});
  EXPECT_EQ(s.line->written.find("DOWN"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(s.h.dir() / "RECWK.FIL"));
}

// ------------------------------------------------------------------ menus

TEST(MailServiceMenu, KeysOfTheMenuAndOfTheList) {
  struct Case {
    std::vector<std::string> keys;  // after the log-in with set 1 and "電子メール管理　"
    int mode_code;                  // when the connection menu returned
  };
  const Case cases[] = {
      {{"RET", "F1"}, 1000},  // f･1 in the list: terminal mode through both menus
      {{"F1"}, 1000},
      {{"F3"}, 3000},
      {{"F4"}, 4000},
      {{"F5"}, 9000},
      {{"F2", "ESC"}, 0},                // f･2: the connection menu
      {{"ESC", "ESC"}, 0},               // ESC: the connection menu
      {{"RET", "F5", "ESC", "ESC"}, 0},  // f･5 in the list is ESC
  };
  for (const Case& c : cases) {
    Service s;
    s.h.keys({"DW", "RET"});
    s.keys(c.keys);
    ASSERT_TRUE(s.h.run([&] { run_menu_mode(s.ctx); })) << c.keys.size();
    EXPECT_EQ(s.ctx.mode_code, c.mode_code) << c.keys[0];
    EXPECT_TRUE(s.spy.shown.empty());
    EXPECT_EQ(s.ctx.line_state, 2400);
    EXPECT_EQ(s.h.front.keys_left(), 0u);
  }
}

// ------------------------------------------------------------------ the download

TEST(Download, KeepsTheBlankLinesOfTheMailAndLogsNoneOfIt) {
  Service s;
  std::vector<std::string> shown;
  s.spy.on_key = [&](const std::string&) {
    if (shown.empty() && s.h.row(3, 38, 47) == "メール行数")
      for (int row = 5; row <= 15; ++row) shown.push_back(s.h.row(row, 1, 40));
  };
  s.keys(std::vector<std::string>{"RET"} + repeat("DW", 5) + std::vector<std::string>{"RET", "ESC", "ESC", "ESC"});
  ASSERT_TRUE(s.service());
  EXPECT_TRUE(s.spy.shown.empty());
  const std::string expected = SJ("発：山田　一郎      （GHA01234）　日時：96/03/25 23:58") + "\r\n" +
                               SJ("　　件名：空行のある手紙") + "\r\n" +
                               "\r\n" +  // the service's blank line after the header
                               SJ("一行目です。") + "\r\n\r\n\r\n" + SJ("空行を二つはさんだ四行目です。") + "\r\n\r\n" +
                               SJ("最後の行です。") + "\r\n";
  EXPECT_EQ(s.recwk(), expected);
  ASSERT_EQ(shown.size(), 11u);
  EXPECT_EQ(shown[3], "一行目です。" + std::string(28, ' '));
  EXPECT_EQ(shown[4], std::string(40, ' '));
  EXPECT_EQ(shown[6], "空行を二つはさんだ四行目です。" + std::string(10, ' '));
  // "DOWN PROT:NON " with the identifier, "1", and "2" at the delete question.
  EXPECT_NE(s.line->written.find("DOWN PROT:NON M0000006\r1\r2\r"), std::string::npos);
  std::string log = s.log();
  EXPECT_EQ(log.find(SJ("一行目です。")), std::string::npos);
  EXPECT_NE(log.find(SJ("削除")), std::string::npos);
}

TEST(DownloadText, DisplayLinesOfTheWorkFile) {
  struct Case {
    const char* name;
    std::string bytes;
    int count;
    bool message_30;
  };
  std::string lines_300, lines_301;
  for (int i = 1; i <= 300; ++i) lines_300 += "line " + std::to_string(i) + "\r\n";
  lines_301 = lines_300 + "line 301\r\n";
  const Case cases[] = {
      {"a line of 100 bytes wraps after 80", std::string(100, 'A') + "\r\n", 3, false},
      {"a line of exactly 80 bytes leaves its CR to the next", std::string(80, 'B') + "\r\n", 3, false},
      {"SUB is skipped",
       "ab\x1a"
       "c\r\n",
       2, false},
      {"300 lines", lines_300, 300, false},
      {"301 lines", lines_301, 300, true},
      {"an empty file", "", 1, false},
  };
  for (const Case& c : cases) {
    Rig r;
    write_file("RECWK.FIL", c.bytes);
    if (c.message_30) r.answer_messages(1);
    DisplayLines lines;
    int count = -1;
    ASSERT_TRUE(r.run([&] { count = build_download_text(r.ctx, "RECWK.FIL", lines); })) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(r.spy.shown, c.message_30 ? std::vector<int>{30} : std::vector<int>{}) << c.name;
    for (const std::string& l : lines) EXPECT_LE(l.size(), 80u);
  }
  Rig r;
  write_file("RECWK.FIL", std::string(100, 'A') + "\r\n");
  DisplayLines lines;
  ASSERT_TRUE(r.run([&] { build_download_text(r.ctx, "RECWK.FIL", lines); }));
  EXPECT_EQ(lines[1], std::string(80, 'A'));
  EXPECT_EQ(lines[2], std::string(20, 'A') + "\r");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "");
}

// One wrap rule: a line of 79 ASCII bytes and a double-byte character is
// shown the same online and after saving (the character moves to the next
// line whole; it was once cut into 80 + 2 bytes online and 79 + 3 after).
TEST(Download, TheTextWrapsAsTheSavedMailDoes) {
  const std::string line = std::string(79, 'a') + SJ("あ") + "\r\n";
  Rig r;
  write_file("RECWK.FIL", line + "end\r\n");
  DisplayLines online, saved;
  int online_count = 0, saved_count = 0;
  ASSERT_TRUE(r.run([&] {
    online_count = build_download_text(r.ctx, "RECWK.FIL", online);
    append_mail_file(r.ctx, "RECWK.FIL", "RECMAIL.FIL");
    load_received_mail(r.ctx, "RECMAIL.FIL", 1, saved, saved_count);
  }));
  ASSERT_EQ(online_count, 4);
  EXPECT_EQ(online[1], std::string(79, 'a'));
  EXPECT_EQ(online[2], SJ("あ") + "\r");
  EXPECT_EQ(saved_count, online_count);
  for (int k = 1; k <= online_count; ++k) EXPECT_EQ(saved[k], online[k]) << k;
}

TEST(Download, MailsOfThreeHundredDisplayLinesAndMore) {
  // The header line, the title line and the blank line after them make
  // three display lines; the work file's last CR LF leaves an empty line.
  struct Case {
    int text_lines;
    std::vector<int> messages;
    std::string count_shown;
  };
  const Case cases[] = {{296, {}, "300"}, {297, {}, "300"}, {298, {30}, "300"}, {120, {}, "124"}};
  for (const Case& c : cases) {
    WorldSpec world;
    world.mailbox = world_mail("M0000001", "長い手紙", numbered_lines(c.text_lines));
    Service s({}, world);
    std::string count_shown;
    s.spy.on_key = [&](const std::string&) {
      if (s.h.row(3, 38, 47) == "メール行数") count_shown = s.h.row(3, 51, 53);
    };
    s.keys({"RET", "RET"});
    s.keys(std::vector<std::string>(c.messages.size(), "RET"));
    s.keys({"ESC", "ESC", "ESC"});
    ASSERT_TRUE(s.service()) << c.text_lines;
    EXPECT_EQ(s.spy.shown, c.messages) << c.text_lines;
    EXPECT_EQ(count_shown, c.count_shown) << c.text_lines;
    // The work file keeps the whole mail.
    EXPECT_EQ(count_of(s.recwk(), "\r\n"), static_cast<size_t>(c.text_lines + 3));
  }
}

TEST(Download, ALineOfMoreThanEightyBytesShowsOnSeveralRows) {
  Service s;
  std::vector<std::string> rows;
  s.spy.on_key = [&](const std::string&) {
    if (rows.empty() && s.h.row(3, 38, 47) == "メール行数")
      for (int row = 5; row <= 15; ++row) rows.push_back(s.h.row(row));
  };
  s.keys({"RET", "DW", "DW", "DW", "RET", "ESC", "ESC", "ESC"});
  ASSERT_TRUE(s.service());
  ASSERT_EQ(rows.size(), 11u);
  // Line 6 of the mail is 116 bytes: 80 on one row, the rest on the next.
  EXPECT_EQ(rows[6].substr(0, 6), "この");
  EXPECT_EQ(to_sjis(rows[6]).size(), 80u);
  EXPECT_EQ(rows[7].substr(0, 6), "かを");
}

// Every wait of the dialogue that times out: message 90, the connection
// untouched.  Late answers come 20 seconds late, split ones with a line feed
// in the middle of the awaited text.
TEST(Download, EveryTimeOutOfTheDialogue) {
  struct Case {
    const char* option;
    std::vector<std::string> keys;  // after "電子メール管理　"
    std::vector<int> messages;
    bool viewer;  // the work file was shown
  };
  const std::vector<std::string> download = {"RET", "RET"};
  const Case cases[] = {
      {"--silent=go-mail", {"RET"}, {90}, false},
      {"--late=go-mail", {"RET"}, {90}, false},
      {"--silent=list", {"RET", "RET", "ESC"}, {90}, false},
      {"--late=list", {"RET", "RET", "ESC"}, {90}, false},
      {"--split=list", {"RET", "RET", "ESC"}, {90}, false},
      {"--silent=down", download + std::vector<std::string>{"RET", "ESC", "ESC"}, {90}, false},
      {"--late=down", download + std::vector<std::string>{"RET", "ESC", "ESC"}, {90}, false},
      {"--split=down", download + std::vector<std::string>{"RET", "ESC", "ESC"}, {90}, false},
      {"--silent=download", download + std::vector<std::string>{"RET", "ESC", "ESC"}, {90}, false},
      {"--late=download", download + std::vector<std::string>{"RET", "ESC", "ESC"}, {90}, false},
      {"--split=download", download + std::vector<std::string>{"RET", "ESC", "ESC"}, {90}, false},
      // The end line never comes: the capture times out, then the question.
      {"--silent=download-end", download + std::vector<std::string>{"RET", "RET", "ESC", "ESC", "ESC"}, {90, 90}, true},
      // It comes late: the capture times out, the question is still answered.
      {"--late=download-end", download + std::vector<std::string>{"RET", "ESC", "ESC", "ESC"}, {90}, true},
      {"--split=download-end", download + std::vector<std::string>{"RET", "RET", "ESC", "ESC", "ESC"}, {90, 90}, true},
      {"--silent=keep-or-delete", download + std::vector<std::string>{"RET", "ESC", "ESC", "ESC"}, {90}, true},
      {"--late=keep-or-delete", download + std::vector<std::string>{"RET", "ESC", "ESC", "ESC"}, {90}, true},
  };
  for (const Case& c : cases) {
    hostsim::Options options;
    std::string error;
    ASSERT_TRUE(hostsim::parse_option(c.option, options, error)) << error;
    Service s(options);
    write_file(s.h.dir() / "RECWK.FIL", "OLD MAIL\r\n");
    bool viewer = false;
    s.spy.on_key = [&](const std::string&) {
      if (s.h.row(3, 38, 47) == "メール行数") viewer = true;
    };
    s.keys(c.keys);
    ASSERT_TRUE(s.service()) << c.option;
    EXPECT_EQ(s.spy.shown, c.messages) << c.option;
    EXPECT_EQ(viewer, c.viewer) << c.option;
    // A download that failed before the capture leaves the previous mail alone.
    if (!c.viewer) {
      EXPECT_EQ(s.recwk(), "OLD MAIL\r\n") << c.option;
    } else {
      EXPECT_NE(s.recwk().find(SJ("はじめまして、紅葉花子です。")), std::string::npos) << c.option;
    }
    EXPECT_EQ(s.ctx.line_state, 2400) << c.option;
    EXPECT_EQ(s.h.front.keys_left(), 0u) << c.option;
    EXPECT_EQ(s.ctx.mode_code, 2000) << c.option;
  }
}

// ------------------------------------------------------------------ saving

struct Saving : Rig {
  const std::string mail = SJ("発：紅葉　花子      （PMK00002）　日時：96/04/02 10:00") + "\r\n" +
                           SJ("　　件名：保存のテスト") + "\r\n" + SJ("本文です。") + "\r\n";
  Saving() { write_file("RECWK.FIL", mail); }
  std::vector<std::string> questions;  // row 16 of the box at each key
  bool save(const std::string& key) {
    spy.on_key = [this](const std::string&) { questions.push_back(h.row(16, 28, 71)); };
    return run([&] { save_downloaded_mail(ctx, key); });
  }
};

// Whether the register picker is built: with a received-mail file in the
// register, RET picks it.
struct SaveCase {
  const char* name;
  std::vector<std::string> keys;  // keys after RET in the viewer; "type:" types a text
  const char* target;             // the file that receives the mail, or nullptr
};

void check_save_cases(const std::vector<SaveCase>& cases, bool register_picked_file) {
  for (const SaveCase& c : cases) {
    Saving s;
    write_file("MAILDIR.FIL", std::string(register_picked_file ? "\"PICKED.FIL\",\"R\",1,\"\",\"\",\"\"\r\n" : "") +
                                  "\"SNDMAIL.FIL\",\"S\",1,\"\",\"\",\"\"\r\n");
    for (const std::string& k : c.keys) {
      if (k.rfind("type:", 0) == 0) {
        s.h.type(k.substr(5));
      } else {
        s.h.keys({k});
      }
    }
    ASSERT_TRUE(s.save("RET")) << c.name;
    EXPECT_EQ(s.h.front.keys_left(), 0u) << c.name;
    for (const char* file : {"RECMAIL.FIL", "MINE.FIL", "PICKED.FIL", "TYPED.FIL"}) {
      bool target = c.target && std::string(file) == c.target;
      EXPECT_EQ(std::filesystem::exists(file), target) << c.name << ": " << file;
      if (target) {
        EXPECT_EQ(read_file(file), s.mail) << c.name;  // a new file holds just this mail
      }
    }
    ASSERT_FALSE(s.questions.empty());
    EXPECT_EQ(s.questions.front(), "メールを保存するファイル名を指定して下さい。");
    EXPECT_EQ(read_file("RECWK.FIL"), s.mail);
    // The work area is given back in every case.
    EXPECT_EQ(s.h.row(17), std::string(80, ' ')) << c.name;
    EXPECT_EQ(s.h.px(320, 200), 8);
    EXPECT_EQ(s.h.px(0, 200), 15);
    EXPECT_EQ(s.h.px(639, 90), 15);
  }
}

TEST(SaveDownloadedMail, TheFileNameQuestion) {
  check_save_cases(
      {
          {"RET on the empty field saves to RECMAIL.FIL", {"RET", "RET"}, "RECMAIL.FIL"},
          {"a typed name", {"type:MINE.FIL", "RET", "RET"}, "MINE.FIL"},
          {"HELP with no received-mail file registered changes nothing", {"HELP", "RET", "RET"}, "RECMAIL.FIL"},
          {"ESC in the field writes nothing", {"ESC"}, nullptr},
          {"other keys are ignored", {"UP", "F3", "RET", "RET"}, "RECMAIL.FIL"},
      },
      false);
}

TEST(SaveDownloadedMail, AFilePickedFromTheRegister) {
  check_save_cases(
      {
          {"a picked file", {"HELP", "RET", "RET", "RET"}, "PICKED.FIL"},
          {"a name typed after a pick wins", {"HELP", "RET", "type:TYPED.FIL", "RET", "RET"}, "TYPED.FIL"},
      },
      true);
}

TEST(SaveDownloadedMail, AppendsAfterTheMailsOfTheFileAndSaysSo) {
  Saving s;
  write_file("RECMAIL.FIL", "OLD\r\n");
  std::vector<std::string> done;
  s.spy.on_key = [&](const std::string&) { done.push_back(s.h.row(17, 40, 63)); };
  s.h.keys({"RET", "RET"});
  ASSERT_TRUE(s.run([&] { save_downloaded_mail(s.ctx, "RET"); }));
  EXPECT_EQ(read_file("RECMAIL.FIL"), "OLD\r\n\x03" + s.mail);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[1], "保存処理が終了しました。");
}

TEST(SaveDownloadedMail, AViewerEndedOtherwiseNeverAsks) {
  for (const char* key : {"ESC", "HOME", "F1"}) {
    Saving s;
    ASSERT_TRUE(s.save(key));
    EXPECT_TRUE(s.questions.empty()) << key;
    EXPECT_FALSE(std::filesystem::exists("RECMAIL.FIL"));
    EXPECT_EQ(s.h.px(320, 200), 8);
  }
}

TEST(SaveDownloadedMail, AFileThatCannotBeWrittenIsNotReportedAsSaved) {
  Saving s;
  std::vector<std::string> rows;
  s.spy.on_key = [&](const std::string&) { rows.push_back(s.h.row(17, 40, 63)); };
  s.h.type("NO/SUCH/DIR.FIL");
  s.h.keys({"RET"});
  s.answer_messages(1);
  ASSERT_TRUE(s.run([&] { save_downloaded_mail(s.ctx, "RET"); }));
  ASSERT_EQ(s.spy.shown.size(), 1u);
  for (const std::string& row : rows) EXPECT_NE(row, "保存処理が終了しました。");
  EXPECT_EQ(s.h.front.keys_left(), 0u);
}

TEST(Download, SavedToRecmailTheFileHoldsExactlyThatMail) {
  Service s;
  s.keys({"RET", "RET", "RET", "RET", "RET", "ESC", "ESC"});
  ASSERT_TRUE(s.service());
  EXPECT_TRUE(s.spy.shown.empty());
  std::string saved = read_file(s.h.dir() / "RECMAIL.FIL");
  EXPECT_EQ(saved, s.recwk());
  EXPECT_EQ(saved.substr(4, 16), fit_width(SJ("紅葉　花子"), 16));
  EXPECT_EQ(saved.substr(22, 8), "PMK00002");
  EXPECT_EQ(saved.substr(40, 8), "96/03/18");
  EXPECT_EQ(saved.substr(49, 5), "20:15");
  EXPECT_EQ(saved.find('\x03'), std::string::npos);
}

// ------------------------------------------------------------------ what a mail holds

// The bytes RECWK.FIL and the mail file hold for a mail of world_mail(): the
// service's two header lines, its blank line, the text (Shift-JIS).
std::string mail_as_saved(const std::string& subject_sjis, const std::vector<std::string>& text_sjis) {
  std::string m = SJ("発：") + fit_width(SJ("紅葉　花子"), 16) + SJ("（") + "PMK00002" + SJ("）") + SJ("　日時：") +
                  "96/04/02 10:00\r\n" + SJ("　　件名：") + subject_sjis + "\r\n\r\n";
  for (const std::string& line : text_sjis) m += line + "\r\n";
  return m;
}

// A line of `n` bytes that shows where each part of it went.
std::string long_line(size_t n) {
  std::string line;
  for (size_t i = 0; line.size() < n; ++i) line += std::to_string(i % 10);
  return line;
}

// Mails another member may send, each downloaded and saved into RECMAIL.FIL
// in one session on a line of 2400 bit/s, then a log-out: every byte of
// each arrives in the file, and none of them acts on the program.
TEST(Download, WhatAMailHoldsIsSavedWholeAndNeverActsOnTheProgram) {
  struct MailCase {
    const char* name;
    std::string subject;             // UTF-8
    std::vector<std::string> text;   // UTF-8, as the mailbox file holds it
    std::vector<std::string> saved;  // Shift-JIS lines as saved; empty: as sent
    int64_t controls;                // the control bytes left out
  };
  const MailCase cases[] = {
      // 10 003 bytes in one line: 42 seconds at 2400 bit/s, more than the
      // wait's time-out and more than it keeps of a line.
      {"a line of 10 003 bytes", "長い行", {"前の行", long_line(10003), "後の行"}, {}, 0},
      {"TAB is text", "タブ", {"before\ttab", "\tindented", "end\t"}, {}, 0},
      {"a line holding the end text is text",
       "終了の文字",
       {"以上で－ダウンロード終了－です。", " －ダウンロード終了－", "－ダウンロード終了－　", "まだ続きます。"},
       {},
       0},
      {"a modem log in a mail", "モデムの記録", {"ATDT0354710001", "NO CARRIER", "その後の行"}, {}, 0},
      {"a title with a TAB", "題名\tタブ入り", {"本文です。"}, {}, 0},
      {"other control bytes are left out and counted", "制御文字", {"bell\x07here\x1b[0m"}, {"bellhere[0m"}, 2},
  };
  WorldSpec world;
  for (size_t i = 0; i < std::size(cases); ++i)
    world.mailbox += world_mail("M000000" + std::to_string(i + 1), cases[i].subject, cases[i].text);
  hostsim::Options options;
  options.pace = true;
  Service s(options, world);
  const double start = s.h.clock.monotonic();
  struct Seen {
    std::string cut_note, controls_note;
  };
  std::vector<Seen> seen;
  s.spy.on_key = [&](const std::string&) {
    if (s.h.row(3, 38, 47) == "メール行数" && s.h.row(17, 30, 47) == "メールの処理方法を")
      seen.push_back({s.h.row(16, 30, 61), s.h.row(19, 30, 60)});
  };
  s.keys({"RET"});
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The entry, the viewer's RET, the file name's RET (RECMAIL.FIL), any key.
    s.keys(repeat("DW", static_cast<int>(i)) + std::vector<std::string>{"RET", "RET", "RET", "RET"});
  }
  s.keys({"ESC", "ESC"});
  ASSERT_TRUE(s.service());
  EXPECT_TRUE(s.spy.shown.empty()) << ::testing::PrintToString(s.spy.shown);
  EXPECT_EQ(s.h.front.keys_left(), 0u);
  std::string expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const MailCase& c = cases[i];
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = c.saved;
    if (lines.empty())
      for (const std::string& l : c.text) lines.push_back(to_sjis(l));
    if (i > 0) expected += '\x03';
    expected += mail_as_saved(to_sjis(c.subject), lines);
    EXPECT_NE(s.line->written.find("DOWN PROT:NON M000000" + std::to_string(i + 1) + "\r"), std::string::npos);
    ASSERT_GT(seen.size(), i);
    EXPECT_EQ(seen[i].cut_note, std::string(32, ' '));
    EXPECT_EQ(seen[i].controls_note,
              c.controls ? "※制御文字 " + std::to_string(c.controls) + " バイトを除きました" : std::string(31, ' '));
  }
  EXPECT_EQ(seen.size(), std::size(cases));
  EXPECT_GT(s.h.clock.monotonic() - start, 10003 / 240.0);  // at the line's own pace
  std::string saved = read_file(s.h.dir() / "RECMAIL.FIL");
  EXPECT_EQ(saved.size(), expected.size());
  EXPECT_TRUE(saved == expected);  // (not printed: 10 kB)
  // The host's "NO CARRIER" left the connection as it was; the log-out works.
  EXPECT_EQ(s.ctx.line_state, 2400);
  s.line->written.clear();
  ASSERT_TRUE(s.h.run([&] { log_out(s.ctx); }));
  EXPECT_TRUE(s.spy.shown.empty());
  EXPECT_EQ(s.line->written, "BYE\rOFF\r");
  EXPECT_EQ(s.ctx.line_state, 0);
  // The log holds the modem's report, and not the mail's line.
  EXPECT_EQ(count_of(s.log(), "NO CARRIER"), 1u);
}

// ------------------------------------------------------------------ a dropped line

TEST(DroppedLine, ADownloadCutShortEndsTheConnectionAndANewOneFollows) {
  hostsim::Options options;
  options.drop_in_download = true;
  Service s(options);
  // The mail service, the list, the first mail: the line drops halfway
  // (message 90), the part received is shown; then connect again.
  s.keys({"DW", "RET", "RET", "RET", "RET", "ESC"});
  s.keys({"RET", "RET", "ESC"});
  std::vector<int> line_state_at_viewer;
  std::string note;
  s.spy.on_key = [&](const std::string&) {
    if (s.h.row(3, 38, 47) != "メール行数") return;
    line_state_at_viewer.push_back(s.ctx.line_state);
    note = s.h.row(16, 30, 61);
  };
  ASSERT_TRUE(s.h.run([&] { run_menu_mode(s.ctx); }));
  // The drop is told as one, at once: not as a time-out, and no message 10
  // at the second connection.
  EXPECT_EQ(s.spy.shown, std::vector<int>{15});
  EXPECT_EQ(line_state_at_viewer, std::vector<int>{0});
  EXPECT_EQ(note, kCutMailNote);
  EXPECT_EQ(s.ctx.line_state, 2400);
  EXPECT_EQ(count_of(s.line->written, "ATDT0354710001\r"), 1u);  // the second call
  std::string part = s.recwk();
  EXPECT_NE(part.find(SJ("デモ　太郎様")), std::string::npos);
  EXPECT_EQ(part.find("NO CARRIER"), std::string::npos);  // the modem's report is not the mail's
  // The part received ends with the line that says it is not whole.
  const std::string mark = SJ(kCutMailMark) + "\r\n";
  ASSERT_GE(part.size(), mark.size());
  EXPECT_EQ(part.substr(part.size() - mark.size()), mark);
  EXPECT_EQ(count_of(part, mark), 1u);
  EXPECT_NE(s.log().find("NO CARRIER"), std::string::npos);  // it is the log's
  EXPECT_EQ(s.h.front.keys_left(), 0u);
}

// The line drops under each wait of the mail service: message 15 at once,
// never the time-out's 90, and the service's menu is left for the
// connection menu.  A mail cut in its text is offered marked; one whose
// end line came is offered whole.
TEST(DroppedLine, UnderEveryWaitOfTheMailService) {
  struct Case {
    const char* name;
    std::string cut_after;
    std::vector<std::string> keys;  // after "電子メール管理　"
    int viewer;                     // 0 not shown, 1 the mail whole, 2 the mail marked as cut
  };
  const std::vector<std::string> download = {"RET", "RET", "RET"};  // list, first mail, message 15
  const Case cases[] = {
      {"the service's menu", "GO MAIL\r", {"RET"}, 0},
      {"the count line", SJ("受信数"), {"RET", "RET"}, 0},
      {"the list", SJ("紅葉　花子"), {"RET", "RET"}, 0},
      {"the download question", "DOWN PROT:NON", {"RET", "RET", "RET"}, 0},
      {"the mail's text", SJ("紅葉花子です"), download + std::vector<std::string>{"ESC"}, 2},
      {"the end line without its line feed", SJ("－ダウンロード終了－"), download + std::vector<std::string>{"ESC"}, 1},
      {"the delete question", SJ("－ダウンロード終了－") + "\r\n", download + std::vector<std::string>{"ESC"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service s;
    CutLine cut(*s.line, c.cut_after);
    s.ctx.platform.line = &cut;
    write_file(s.h.dir() / "RECWK.FIL", "OLD MAIL\r\n");
    std::string note = "(no viewer)";
    s.spy.on_key = [&](const std::string&) {
      if (s.h.row(3, 38, 47) == "メール行数") note = s.h.row(16, 30, 61);
    };
    s.keys(c.keys);
    const double start = s.h.clock.monotonic();
    ASSERT_TRUE(s.service());
    EXPECT_LT(s.h.clock.monotonic() - start, 10.0);  // no time-out was waited out
    EXPECT_EQ(s.spy.shown, std::vector<int>{15});
    EXPECT_EQ(s.ctx.line_state, 0);
    EXPECT_EQ(s.ctx.mode_code, 2000);
    EXPECT_EQ(s.h.front.keys_left(), 0u);
    const std::string mark = SJ(kCutMailMark) + "\r\n";
    std::string work = s.recwk();
    if (c.viewer == 0) {
      EXPECT_EQ(note, "(no viewer)");
      EXPECT_EQ(work, "OLD MAIL\r\n");
    } else {
      EXPECT_EQ(note, c.viewer == 2 ? std::string(kCutMailNote) : std::string(32, ' '));
      EXPECT_EQ(work.find("OLD MAIL"), std::string::npos);
      EXPECT_EQ(work.size() >= mark.size() && work.substr(work.size() - mark.size()) == mark, c.viewer == 2);
      if (c.viewer == 1) {
        EXPECT_NE(work.find(SJ("紅葉花子")), std::string::npos);
      }
    }
  }
}

// RECWK.FIL cannot be written (no write bit, an ordinary user): the error
// trap's message at once, the service's question still answered, and
// nothing offered for saving: never the old mail of the work file.
TEST(Download, AWorkFileThatCannotBeWrittenOffersNothing) {
  Service s;
  write_file(s.h.dir() / "RECWK.FIL", "OLD MAIL\r\n");
  ASSERT_EQ(::chmod((s.h.dir() / "RECWK.FIL").c_str(), 0444), 0);
  as_ordinary_user(s.h.dir(), [&] {
    bool viewer = false;
    s.spy.on_key = [&](const std::string&) {
      if (s.h.row(3, 38, 47) == "メール行数") viewer = true;
    };
    // The list, the first mail, message 7; the list again: ESC, ESC.
    s.keys({"RET", "RET", "RET", "ESC", "ESC"});
    ASSERT_TRUE(s.service());
    EXPECT_EQ(s.spy.shown, std::vector<int>{7});
    EXPECT_FALSE(viewer);
    EXPECT_EQ(s.h.front.keys_left(), 0u);
    EXPECT_NE(s.line->written.find("DOWN PROT:NON M0000001\r1\r2\r"), std::string::npos);
    EXPECT_EQ(s.recwk(), "OLD MAIL\r\n");
    EXPECT_FALSE(std::filesystem::exists(s.h.dir() / "RECMAIL.FIL"));
    EXPECT_EQ(s.ctx.line_state, 2400);
  });
  // The disk fills up in the middle of the mail: message 4 once, the rest
  // of the mail is read (and the question answered), nothing is offered.
  Service full;
  size_t written = 0;
  full.ctx.platform.write_file = [&](int fd, const void* p, size_t n) -> ssize_t {
    std::error_code error;
    auto name = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).filename();
    if (name != "RECWK.FIL") return ::write(fd, p, n);
    if (written >= 100) {
      errno = ENOSPC;
      return -1;
    }
    ssize_t w = ::write(fd, p, std::min<size_t>(n, 100 - written));
    if (w > 0) written += static_cast<size_t>(w);
    return w;
  };
  bool viewer = false;
  full.spy.on_key = [&](const std::string&) {
    if (full.h.row(3, 38, 47) == "メール行数") viewer = true;
  };
  full.keys({"RET", "RET", "RET", "ESC", "ESC"});
  ASSERT_TRUE(full.service());
  EXPECT_EQ(full.spy.shown, std::vector<int>{4});
  EXPECT_FALSE(viewer);
  EXPECT_EQ(full.h.front.keys_left(), 0u);
  EXPECT_NE(full.line->written.find("DOWN PROT:NON M0000001\r1\r2\r"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(full.h.dir() / "RECMAIL.FIL"));
}

TEST(DroppedLine, HangingUpByHandInTerminalModeEndsTheConnection) {
  Service s;
  PacedKeys keys(s.h.clock);
  s.ctx.platform.front = &keys;
  // The modem's escape between two guard times, then "ATH0", then f･2.
  keys.add("+", 1.5);
  keys.add("+");
  keys.add("+");
  for (char c : std::string("ATH0\r")) keys.add(std::string(1, c), c == 'A' ? 1.5 : 0);
  keys.add(key("F2"), 1.0);
  ASSERT_TRUE(s.h.run([&] { run_terminal_mode(s.ctx); }));
  EXPECT_EQ(keys.keys_left(), 0u);
  EXPECT_EQ(s.ctx.line_state, 0);
  // The connection menu connects again at once.
  s.ctx.platform.front = &s.spy;
  s.keys({"RET", "RET", "ESC"});
  ASSERT_TRUE(s.h.run([&] { run_menu_mode(s.ctx); }));
  EXPECT_TRUE(s.spy.shown.empty());
  EXPECT_EQ(s.ctx.line_state, 2400);
}

TEST(DroppedLine, TheModemsReportOnALineOfItsOwn) {
  struct Case {
    const char* bytes;
    int line_state;
  };
  const Case cases[] = {
      {"\r\nNO CARRIER\r\n", 0},
      {"NO CARRIER\n", 0},
      {"\r\nNO CARRIER", 2400},  // not ended yet
      {"\r\nTHE NO CARRIER LINE\r\n", 2400},
      {"\r\nNO CARRIERS\r\n", 2400},
      // After a long line, in the same piece, ended by CR alone or LF alone.
      {"\r\nA LINE LONGER THAN THE WORD\rNO CARRIER\r\n", 0},
      {"A LINE LONGER THAN THE WORD\nNO CARRIER\r", 0},
      {"\r\nCONNECT 2400/REL\r\n", 2400},
  };
  for (const Case& c : cases) {
    Rig r;
    r.ctx.line_state = 2400;
    r.ctx.mode_code = 2000;
    r.line.deliver(c.bytes);
    ASSERT_TRUE(r.run([&] { drain_receive_buffer(r.ctx); }));
    EXPECT_EQ(r.ctx.line_state, c.line_state) << c.bytes;
  }
  // Where the host speaks the same line is text: logged in, in terminal
  // mode, in the download capture.
  struct Speaker {
    const char* name;
    bool logged_in;
    int mode_code;
  };
  for (const Speaker& c : {Speaker{"logged in", true, 2210}, Speaker{"terminal mode", false, 1000},
                           Speaker{"terminal mode, logged in", true, 1000}, Speaker{"the capture", false, 2211}}) {
    Rig r;
    r.ctx.line_state = 2400;
    r.ctx.logged_in_to_host = c.logged_in;
    r.ctx.mode_code = c.mode_code;
    ASSERT_TRUE(r.run([&] { show_received(r.ctx, "\r\nNO CARRIER\r\n", c.mode_code != 1000); }));
    EXPECT_EQ(r.ctx.line_state, 2400) << c.name;
  }
  // A failed log-in's state is left as it is.
  Rig r;
  r.ctx.line_state = 2000;
  r.line.deliver("\r\nNO CARRIER\r\n");
  ASSERT_TRUE(r.run([&] { drain_receive_buffer(r.ctx); }));
  EXPECT_EQ(r.ctx.line_state, 2000);
}

}  // namespace
}  // namespace pmk::test

namespace pmk::test {
namespace {

TEST(SimulatorWorld, ListLinesTrimmedIsASettingOfWorldTxt) {
  Harness h;
  std::filesystem::create_directories(h.dir() / "w");
  write_file(h.dir() / "w" / "world.txt", "user PMK00001 SAKURA01 デモ\nlist trimmed\n");
  hostsim::World world;
  std::string error;
  ASSERT_TRUE(hostsim::load_world((h.dir() / "w").string(), world, error)) << error;
  EXPECT_TRUE(world.list_lines_trimmed);
  ASSERT_TRUE(hostsim::save_world((h.dir() / "saved").string(), world, error)) << error;
  EXPECT_NE(read_file(h.dir() / "saved" / "world.txt").find("\nlist trimmed\n"), std::string::npos);
  write_file(h.dir() / "w" / "world.txt", "list sometimes\n");
  EXPECT_FALSE(hostsim::load_world((h.dir() / "w").string(), world, error));
  EXPECT_NE(error.find("list trimmed|full"), std::string::npos);
}

}  // namespace
}  // namespace pmk::test
