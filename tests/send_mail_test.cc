// Sending one mail: what goes on the line, what TMP.FIL holds, the questions
// for a missing destination or subject, and when the mail is stamped as
// sent.  A mail service of the test's own echoes every line, as the host
// does, optionally at the pace of 2400 bit/s so that its echo falls behind;
// the host simulator is used at its real pace and with its faults.
#include "online/send_mail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cut_line.h"
#include "faulty_disk.h"
#include "harness.h"
#include "mail/mail_file.h"
#include "message_spy.h"
#include "online/connection_menu.h"
#include "online/platform/sim_line.h"
#include "online/serial_io.h"
#include "scripted_line.h"
#include "shell/files.h"
#include "shell/modes.h"
#include "ui/platform/sjis.h"

namespace pmk::test {
namespace {

// The service's mail dialogue as a responder: every line sent is echoed
// (its CR as CR LF); "2" is answered with the request for the text, "/POST"
// with the prompt or a refusal.  With `pace`, the service's output is one
// stream of 240 bytes a second, so the echo lags behind a fast sender.
struct Service {
  bool asks_for_text = true;
  bool prompts = true;
  std::string refusal = "\r\n" + SJ("　宛先の NOBODY01 は登録されていません。") + "\r\n";
  bool pace = false;
  // How "/POST" is echoed (empty: not at all), whether the confirmation line
  // comes before the prompt, and how late the answer to "/POST" comes
  // (a negative delay: never).
  std::string post_echo = "/POST\r\n";
  bool confirms = true;
  double answer_delay = 0;
  std::vector<std::string> lines;  // every line received, CR included
  // When "/POST" arrived (the service holds the mail from then on) and when
  // the last byte of its answer is out.
  double accepted_at = -1, answer_end = -1;
  // Seconds until everything the service has said so far has arrived.
  double backlog() const { return free_at_ - clock_.monotonic(); }

  Service(ScriptedLine& line, Clock& clock) : line_(line), clock_(clock) {
    line.responder = [this](ScriptedLine&, std::string_view w) { on_write(w); };
  }

 private:
  ScriptedLine& line_;
  Clock& clock_;
  std::string pending_;
  bool composing_ = false;
  double free_at_ = 0;  // when the output stream has sent everything queued

  void say(const std::string& bytes, double delay = 0) {
    double now = clock_.monotonic();
    double start = std::max(now, free_at_) + delay;
    free_at_ = start + (pace ? static_cast<double>(bytes.size()) / 240.0 : 0.0);
    line_.deliver(bytes, free_at_ - now + (pace ? 0 : 0.01));
  }
  void on_write(std::string_view w) {
    pending_.append(w);
    size_t cr;
    while ((cr = pending_.find('\r')) != std::string::npos) {
      std::string l = pending_.substr(0, cr + 1);
      pending_.erase(0, cr + 1);
      lines.push_back(l);
      const bool post = composing_ && l == "/POST\r";
      if (!post) {
        say(l.substr(0, cr) + "\r\n");
      } else if (!post_echo.empty()) {
        say(post_echo);
      }
      if (!composing_ && l == "2\r") {
        composing_ = true;
        if (asks_for_text) say(SJ("　宛先、題名、本文の順に入力してください。") + "\r\n");
      } else if (post) {
        composing_ = false;
        accepted_at = clock_.monotonic();
        if (answer_delay < 0) continue;
        if (!prompts) {
          say(refusal, answer_delay);
        } else {
          // The confirmation line, then the prompt: the two arrive apart.
          say(confirms ? "\r\n" + SJ("　メールを送信しました。") + "\r\n" : "\r\n", answer_delay);
          say(SJ("ＭＡＩＬ ＞"));
        }
        answer_end = free_at_;
      }
    }
  }
};

struct SendRig {
  Harness h;
  ScriptedLine line{h.clock};
  MessageSpy spy{h.front, h.ctx.screen};
  Service service{line, h.clock};
  Context& ctx = h.ctx;

  SendRig() {
    ctx.platform.line = &line;
    ctx.platform.front = &spy;
    ctx.mode_code = 2220;
    ctx.line_state = 2400;
    DisplayLines body;
    body[1] = "first";
    append_send_mail(ctx, "SNDMAIL.FIL", "PMK00002", SJ("題"), end_marked(body, 1));
  }
  static DisplayLines end_marked(DisplayLines lines, int count) {
    for (int k = count + 1; k <= kMaxDisplayLines; ++k) lines[k] = kEndOfBodyMark;
    return lines;
  }
  void keys(std::initializer_list<std::string_view> names) { h.keys(names); }
  bool send(PickedMail& mail) {
    return h.run([&] { confirm_and_send(ctx, "SNDMAIL.FIL", mail); });
  }
};

PickedMail mail_of(const std::string& destination, const std::string& subject, std::vector<std::string> body) {
  PickedMail m;
  m.destination = destination;
  m.subject = subject;
  for (size_t i = 0; i < body.size(); ++i) m.body[i + 1] = body[i];
  m.line_count = static_cast<int>(body.size());
  m.position = 1;
  return m;
}

// Whether the first mail of SNDMAIL.FIL carries the sending stamp.
bool marked_sent() {
  std::string header = read_file("SNDMAIL.FIL").substr(0, 50);
  return header.substr(24, 8) != std::string(8, ' ');
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l;
  return s;
}

TEST(SendOneMail, WhatIsSent) {
  struct Case {
    const char* what;
    PickedMail mail;
    std::vector<std::string_view> keys;  // after the viewer's RET
    std::string sent;                    // every line after "2"
    std::string tmp;                     // TMP.FIL
  };
  const std::string blanks45(45, ' '), blanks40(40, ' ');
  const Case cases[] = {
      {"three body lines: five lines and /POST, CR without LF",
       mail_of("PMK00002", SJ("題"), {"a", "", "c"}),
       {},
       SJ("ＴＯ：PMK00002\r") + SJ("ＳＵＢ：題\r") + "a\r\rc\r/POST\r",
       SJ("ＴＯ：PMK00002\r\n") + SJ("ＳＵＢ：題\r\n") + "a\r\n\r\nc\r\n"},
      {"a NUL in a body line is not sent",
       mail_of("PMK00002", "S", {std::string("a\0b", 3)}),
       {},
       SJ("ＴＯ：PMK00002\r") + SJ("ＳＵＢ：S\r") + "ab\r/POST\r",
       SJ("ＴＯ：PMK00002\r\n") + SJ("ＳＵＢ：S\r\n") + std::string("a\0b\r\n", 5)},
      {"a missing subject is asked for; empty is sent as it is",
       mail_of("PMK00002", blanks40, {"x"}),
       {"RET"},
       SJ("ＴＯ：PMK00002\r") + SJ("ＳＵＢ：\r") + "x\r/POST\r",
       SJ("ＴＯ：PMK00002\r\n") + SJ("ＳＵＢ：\r\n") + "x\r\n"},
      {"a destination of 45 blanks is asked for",
       mail_of(blanks45, "S", {"x"}),
       {"P", "0", "0", "2", "RET"},
       SJ("ＴＯ：P002\r") + SJ("ＳＵＢ：S\r") + "x\r/POST\r",
       SJ("ＴＯ：P002\r\n") + SJ("ＳＵＢ：S\r\n") + "x\r\n"},
      {"an empty destination asks, then the subject",
       mail_of("", "", {"x"}),
       {"D", "RET", "T", "RET"},
       SJ("ＴＯ：D\r") + SJ("ＳＵＢ：T\r") + "x\r/POST\r",
       SJ("ＴＯ：D\r\n") + SJ("ＳＵＢ：T\r\n") + "x\r\n"},
      {"a destination kept with its blanks",
       mail_of("PMK00002   ", "S", {"x"}),
       {},
       SJ("ＴＯ：PMK00002   \r") + SJ("ＳＵＢ：S\r") + "x\r/POST\r",
       SJ("ＴＯ：PMK00002   \r\n") + SJ("ＳＵＢ：S\r\n") + "x\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r;
    PickedMail mail = c.mail;
    r.keys({"RET"});
    for (std::string_view k : c.keys) r.keys({k});
    r.keys({"RET"});  // "何かキーを押して下さい。"
    ASSERT_TRUE(r.send(mail));
    ASSERT_FALSE(r.service.lines.empty());
    EXPECT_EQ(r.service.lines[0], "2\r");
    std::vector<std::string> after(r.service.lines.begin() + 1, r.service.lines.end());
    EXPECT_EQ(joined(after), c.sent);
    EXPECT_EQ(r.line.written.find('\n'), std::string::npos);
    EXPECT_EQ(read_file("TMP.FIL"), c.tmp);
    EXPECT_TRUE(r.spy.shown.empty());
    EXPECT_TRUE(marked_sent());
    EXPECT_EQ(r.h.front.keys_left(), 0u);
  }
}

TEST(SendOneMail, GivingUpSendsNothing) {
  struct Case {
    const char* what;
    PickedMail mail;
    std::vector<std::string_view> keys;
  };
  const Case cases[] = {
      {"ESC in the viewer", mail_of("PMK00002", "S", {"x"}), {"ESC"}},
      {"ESC at the destination", mail_of("", "S", {"x"}), {"RET", "A", "ESC"}},
      {"ESC at the subject", mail_of("PMK00002", "", {"x"}), {"RET", "ESC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r;
    PickedMail mail = c.mail;
    for (std::string_view k : c.keys) r.keys({k});
    ASSERT_TRUE(r.send(mail));
    EXPECT_EQ(r.line.written, "");
    EXPECT_FALSE(std::filesystem::exists("TMP.FIL"));
    EXPECT_FALSE(marked_sent());
    // The work area is given back: no text left in rows 4 to 20 past the frame.
    for (int row = 4; row <= 18; ++row) EXPECT_EQ(r.h.row(row), std::string(80, ' ')) << row;
  }
}

TEST(SendOneMail, FailuresOfTheService) {
  struct Case {
    const char* what;
    bool asks_for_text;
    bool prompts;
    std::string refusal;
    int message;
    bool body_sent;
  };
  const std::string inline_mark = "\r\n" + SJ("　＞の後ろに題名がありません。") + "\r\n";
  const std::string mark_then_text = "\r\n" + SJ("　宛先＞") + "\r\n";
  const Case cases[] = {
      {"no request for the text: message 90, nothing of the mail sent", false, true, "", 90, false},
      {"no prompt after /POST: message 32", true, false, "\r\n" + SJ("　題名がありません。") + "\r\n", 32, true},
      {"a mark inside a line of the refusal is no prompt", true, false, inline_mark, 32, true},
      {"a mark that ends a line of the refusal is no prompt", true, false, mark_then_text, 32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r;
    r.service.asks_for_text = c.asks_for_text;
    r.service.prompts = c.prompts;
    r.service.refusal = c.refusal;
    PickedMail mail = mail_of("PMK00002", "S", {"x"});
    r.keys({"RET", "RET"});
    double start = r.h.clock.monotonic();
    ASSERT_TRUE(r.send(mail));
    EXPECT_EQ(r.spy.shown, std::vector<int>{c.message});
    EXPECT_EQ(r.service.lines.size(), c.body_sent ? 5u : 1u);
    EXPECT_FALSE(marked_sent());
    EXPECT_GE(r.h.clock.monotonic() - start, 15.0);
    EXPECT_LT(r.h.clock.monotonic() - start, 20.0);
  }
}

// The line drops while the mail is being sent: "not connected" at once,
// never the time-out's message or the refusal's, and the mail is not
// stamped as sent unless the service's acceptance came first: its
// confirmation line, or a prompt (a prompt followed by the drop is a prompt
// followed by silence).  A drop after "/POST" went adds "delivery unknown".
TEST(SendOneMail, ADroppedLineIsToldAsOne) {
  struct Case {
    const char* what;
    std::string cut_after;
    bool marked;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {"before the request for the text", "2\r\n", false, {15}},
      {"before the echo of /POST: /POST never went", SJ("入力してください。") + "\r\n", false, {15}},
      // "/POST" went out: the service may hold the mail (message 42 says so).
      {"before the service's answer", "/POST\r\n", false, {15, 42}},
      {"right after the confirmation line", SJ("メールを送信しました。") + "\r\n", true, {}},
      {"right after the prompt", SJ("ＭＡＩＬ ＞"), true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r;
    CutLine cut(r.line, c.cut_after);
    r.ctx.platform.line = &cut;
    PickedMail mail = mail_of("PMK00002", "S", {"x"});
    r.keys({"RET"});  // the viewer
    for (size_t i = 0; i < std::max<size_t>(c.messages.size(), 1); ++i) r.keys({"RET"});
    double start = r.h.clock.monotonic();
    ASSERT_TRUE(r.send(mail));
    EXPECT_EQ(r.spy.shown, c.messages);
    EXPECT_EQ(marked_sent(), c.marked);
    EXPECT_EQ(r.ctx.line_state, 0);
    EXPECT_EQ(r.h.front.keys_left(), 0u);
    EXPECT_LT(r.h.clock.monotonic() - start, 5.0);
  }
}

// A reply quoting the mail it answers, "＞" at the start of its lines.
std::vector<std::string> quoted_reply() {
  std::vector<std::string> body;
  for (int i = 0; i < 20; ++i) body.push_back(SJ("＞はじめまして。先日はありがとうございました。") + std::to_string(i));
  body.push_back(SJ("こちらこそ、よろしくお願いします。"));
  return body;
}

TEST(SendOneMail, AQuotedReplyIsNeverTakenForThePromptWhileItsEchoLags) {
  for (bool prompts : {false, true}) {
    SCOPED_TRACE(prompts ? "the service takes it" : "the service refuses it");
    SendRig r;
    r.service.pace = true;
    r.service.prompts = prompts;
    PickedMail mail = mail_of(prompts ? "PMK00002" : "NOBODY01", "Re:", quoted_reply());
    r.keys({"RET", "RET"});
    // The echo of the quoted lines is still coming when "/POST" goes.
    double backlog_at_post = -1;
    r.line.responder = [&, inner = r.line.responder](ScriptedLine& l, std::string_view w) {
      if (w == "/POST\r") backlog_at_post = r.service.backlog();
      inner(l, w);
    };
    ASSERT_TRUE(r.send(mail));
    EXPECT_GT(backlog_at_post, 1.0) << "the echo lagged behind the sending";
    EXPECT_EQ(marked_sent(), prompts);
    EXPECT_EQ(r.spy.shown, prompts ? std::vector<int>{} : std::vector<int>{32});
  }
}

// The demo directory on the built-in simulator, logged in as PMK00001 and at
// the mail menu.
const std::filesystem::path kDemo = std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "demo";

struct SimRig {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  std::unique_ptr<SerialLine> line;
  Context& ctx = h.ctx;

  explicit SimRig(const hostsim::Options& options) {
    for (const auto& entry : std::filesystem::directory_iterator(kDemo))
      std::filesystem::copy_file(entry.path(), h.dir() / entry.path().filename());
    std::string error;
    line = open_sim_line((h.dir() / "hostsim").string(), h.clock, options, error);
    EXPECT_TRUE(line) << error;
    ctx.platform.line = line.get();
    ctx.platform.front = &spy;
    h.keys({"RET", "RET", "F1"});
    EXPECT_TRUE(h.run([&] { run_menu_mode(ctx); }));
    EXPECT_EQ(ctx.line_state, 2400);
    ctx.mode_code = 2220;
    int status = 0, result = 0;
    std::string prompt = SJ("＞");
    EXPECT_TRUE(h.run([&] {
      send_text(ctx, "GO MAIL\r", status);
      wait_for_text(ctx, prompt, 15, result);
    }));
    EXPECT_EQ(result, 0);
    DisplayLines body;
    body[1] = "x";
    body[2] = kEndOfBodyMark;
    append_send_mail(ctx, "SNDMAIL.FIL", "PMK00002", "S", body);
  }
  bool send(PickedMail& mail) {
    h.keys({"RET", "RET"});
    return h.run([&] { confirm_and_send(ctx, "SNDMAIL.FIL", mail); });
  }
  std::string mailbox(const std::string& user) { return read_file(h.dir() / "hostsim" / "mail" / (user + ".txt")); }
};

TEST(SendOneMail, WithTheSimulator) {
  struct Case {
    const char* what;
    const char* option;
    const char* destination;
    bool marked;     // stamped as sent in SNDMAIL.FIL
    bool delivered;  // in PMK00002's mailbox
    std::vector<int> messages;
  };
  const Case cases[] = {
      {"at 2400 bit/s a quoted reply to a member arrives", "--pace", "PMK00002", true, true, {}},
      {"at 2400 bit/s a quoted reply to an unknown User-ID is refused", "--pace", "NOBODY01", false, false, {32}},
      {"a split prompt after /POST: the confirmation line is enough", "--split=post", "PMK00002", true, true, {}},
      {"no answer after /POST: delivery unknown", "--silent=post", "PMK00002", false, true, {42}},
      {"an answer 20 s late: delivery unknown, not a wrong destination", "--late=post", "PMK00002", false, true, {42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hostsim::Options options;
    std::string error;
    ASSERT_TRUE(hostsim::parse_option(c.option, options, error)) << error;
    SimRig r(options);
    PickedMail mail = mail_of(c.destination, "Re:", quoted_reply());
    ASSERT_TRUE(r.send(mail));
    EXPECT_EQ(marked_sent(), c.marked);
    EXPECT_EQ(r.spy.shown, c.messages);
    EXPECT_EQ(r.mailbox("PMK00002").find("こちらこそ") != std::string::npos, c.delivered);
  }
}

// A forwarded mail: its header sends it to PMK00002, its body quotes a mail
// to PMK00001.  It reaches PMK00002 whole, quoted lines included, and
// PMK00001 gets nothing (the loader once took the body's last marker line
// as the destination and dropped it from the text).
TEST(SendOneMail, AMarkerInTheBodyNeverAddressesTheMail) {
  hostsim::Options options;
  SimRig r(options);
  DisplayLines body;
  body[1] = SJ("> ＴＯ：PMK00001");
  body[2] = SJ("…宛先：PMK00001 に送ってください");
  body[3] = "confidential";
  body[4] = kEndOfBodyMark;
  std::filesystem::remove("SNDMAIL.FIL");
  append_send_mail(r.ctx, "SNDMAIL.FIL", "PMK00002", "Fwd", body);
  r.h.keys({"RET", "RET", "RET", "RET"});  // file, list, viewer, "何かキーを押して下さい。"
  ASSERT_TRUE(r.h.run([&] { send_one_mail(r.ctx); }));
  EXPECT_TRUE(marked_sent());
  const std::string box = r.mailbox("PMK00002");
  EXPECT_NE(box.find("confidential"), std::string::npos);
  EXPECT_NE(box.find("> ＴＯ：PMK00001"), std::string::npos);
  EXPECT_NE(box.find("…宛先：PMK00001 に送ってください"), std::string::npos);
  EXPECT_EQ(r.mailbox("PMK00001").find("confidential"), std::string::npos);
}

void write_directory() { write_file("ID.FIL", "\"ABC00002\",\"" + SJ("花子") + "\",\"\"\r\n"); }

TEST(SendOneMail, TheDestinationFromTheDirectory) {
  struct Case {
    const char* what;
    std::vector<std::string_view> keys;  // after the viewer's RET
    std::string destination_line;
  };
  const Case cases[] = {
      {"HELP picks a User-ID and fills the field", {"HELP", "RET", "RET"}, SJ("ＴＯ：ABC00002\r")},
      {"ESC in the directory leaves the field to type in", {"HELP", "ESC", "P", "2", "RET"}, SJ("ＴＯ：P2\r")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r;
    write_directory();
    PickedMail mail = mail_of(std::string(45, ' '), "S", {"x"});
    r.keys({"RET"});
    for (std::string_view k : c.keys) r.keys({k});
    r.keys({"RET"});
    ASSERT_TRUE(r.send(mail));
    ASSERT_GE(r.service.lines.size(), 2u);
    EXPECT_EQ(r.service.lines[1], c.destination_line);
    EXPECT_TRUE(marked_sent());
  }
}

TEST(SendOneMail, PickedFromTheFile) {
  {
    SCOPED_TRACE("RET on the empty question: SNDMAIL.FIL, its mail picked and sent");
    SendRig r;
    r.keys({"RET", "RET", "RET", "RET"});  // file, list, viewer, "何かキーを押して下さい。"
    ASSERT_TRUE(r.h.run([&] { send_one_mail(r.ctx); }));
    EXPECT_EQ(joined(r.service.lines), "2\r" + SJ("ＴＯ：PMK00002\r") + SJ("ＳＵＢ：題\r") + "first\r\r/POST\r");
    EXPECT_TRUE(marked_sent());
    EXPECT_TRUE(r.spy.shown.empty());
  }
  {
    SCOPED_TRACE("the second mail of two: it is sent and stamped, every other byte of the file unchanged");
    SendRig r;
    DisplayLines body;
    body[1] = "second";
    append_send_mail(r.ctx, "SNDMAIL.FIL", "PMK00003", SJ("二通目"), SendRig::end_marked(body, 1));
    const std::string before = read_file("SNDMAIL.FIL");
    const size_t second = before.find('\x03') + 1;  // the second mail's first byte, 0-based
    ASSERT_EQ(before.compare(second, 3, "#S "), 0);
    r.keys({"RET", "DW", "RET", "RET", "RET"});  // file, ↓ and RET in the list, viewer, "何かキーを押して下さい。"
    ASSERT_TRUE(r.h.run([&] { send_one_mail(r.ctx); }));
    EXPECT_EQ(joined(r.service.lines), "2\r" + SJ("ＴＯ：PMK00003\r") + SJ("ＳＵＢ：二通目\r") + "second\r\r/POST\r");
    // The stamp is the moment the service took the mail, at most the end
    // of the send: today's date and a time of the run.
    const std::string after = read_file("SNDMAIL.FIL");
    ASSERT_EQ(after.size(), before.size());
    const std::string stamp = after.substr(second + 21, 19);
    char date[11];
    format_date(r.h.clock.now(), date);
    EXPECT_EQ(stamp.substr(0, 11), " " + std::string(date));
    EXPECT_TRUE(std::regex_match(stamp.substr(11), std::regex("\\d\\d:\\d\\d:\\d\\d"))) << stamp;
    std::string expected = before;
    expected.replace(second + 21, 19, stamp);
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(r.spy.shown.empty());
  }
  {
    SCOPED_TRACE("ESC in the list: nothing sent");
    SendRig r;
    r.keys({"RET", "ESC"});
    ASSERT_TRUE(r.h.run([&] { send_one_mail(r.ctx); }));
    EXPECT_EQ(r.line.written, "");
    EXPECT_FALSE(marked_sent());
  }
  {
    SCOPED_TRACE("a file without a mail: message 18 and the question again");
    SendRig r;
    write_file("EMPTY.FIL", "");
    r.h.type("EMPTY.FIL");
    r.keys({"RET", "RET", "ESC"});
    ASSERT_TRUE(r.h.run([&] { send_one_mail(r.ctx); }));
    EXPECT_EQ(r.spy.shown, std::vector<int>{18});
    EXPECT_EQ(r.line.written, "");
  }
}

TEST(SendOneMail, TheFileQuestion) {
  // A missing file is reported (message 3) and asked for again.
  SendRig r;
  std::filesystem::remove("SNDMAIL.FIL");
  r.keys({"RET", "RET", "ESC"});
  ASSERT_TRUE(r.h.run([&] { send_one_mail(r.ctx); }));
  EXPECT_EQ(r.spy.shown, std::vector<int>{3});
  EXPECT_EQ(r.ctx.mode_code, 2220);
  EXPECT_EQ(r.line.written, "");
}

// A disk that takes `room` more bytes of the files the program writes (its
// log and the traffic excepted), then is full.
struct FullDisk {
  size_t room;
  std::function<ssize_t(int, const void*, size_t)> hook() {
    return [this](int fd, const void* p, size_t n) -> ssize_t {
      if (room == 0) {
        errno = ENOSPC;
        return -1;
      }
      ssize_t w = ::write(fd, p, std::min(n, room));
      if (w > 0) room -= static_cast<size_t>(w);
      return w;
    };
  }
};

TEST(SendOneMail, NothingIsSentUnlessAllOfItCanBe) {
  struct Case {
    const char* what;
    std::vector<std::string> body;
    std::function<void(SendRig&)> before;
    std::vector<int> messages;
    std::string detail;  // the third line of the first message
  };
  FullDisk disk{10};
  const Case cases[] = {
      {"a body line that is /POST, which would end the text early",
       {"a", "/POST", "BYE"},
       [](SendRig&) {},
       {41},
       "（本文の 2 行目）"},
      {"the same in small letters and blanks", {" /post "}, [](SendRig&) {}, {41}, "（本文の 1 行目）"},
      {"TMP.FIL cannot be written whole (a full disk)",
       {"a", "b"},
       [&](SendRig& r) { r.ctx.platform.write_file = disk.hook(); },
       {4, 43},
       ""},
      {"the send-mail file cannot take the stamp (no write bit)",
       {"a"},
       [](SendRig&) { std::filesystem::permissions("SNDMAIL.FIL", std::filesystem::perms::owner_read); },
       {7, 43},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r;
    c.before(r);
    const std::string file_before = read_file("SNDMAIL.FIL");
    PickedMail mail = mail_of("PMK00002", "S", c.body);
    std::string detail;
    r.spy.on_key = [&](const std::string&) {
      if (detail.empty() && message_on_screen(r.ctx.screen) > 0) detail = r.h.row(11, 22, 55);
    };
    r.keys({"RET"});
    for (size_t i = 0; i < c.messages.size(); ++i) r.keys({"RET"});
    ASSERT_TRUE(r.send(mail));
    EXPECT_EQ(r.spy.shown, c.messages);
    if (!c.detail.empty()) {
      EXPECT_EQ(detail.substr(0, detail.find_last_not_of(' ') + 1), c.detail);
    }
    EXPECT_EQ(r.line.written, "") << "nothing went on the line";
    r.ctx.platform.write_file = nullptr;
    std::filesystem::permissions("SNDMAIL.FIL", std::filesystem::perms::owner_all);
    EXPECT_EQ(read_file("SNDMAIL.FIL"), file_before);
  }
  {
    SCOPED_TRACE("the position holds no send-mail header");
    SendRig r;
    PickedMail mail = mail_of("PMK00002", "S", {"a"});
    mail.position = 3;
    r.keys({"RET", "RET"});
    ASSERT_TRUE(r.send(mail));
    EXPECT_EQ(r.spy.shown, std::vector<int>{43});
    EXPECT_EQ(r.line.written, "");
  }
}

// LOG.FIL fills up while the echo comes in: the send goes on to its end
// with TMP.FIL's text whole, the mail is stamped, and the user is told at
// the end that the log stopped.
TEST(SendOneMail, ALogThatFailsDuringTheSendNeverStopsIt) {
  SendRig r;
  r.service.pace = true;
  int log = 0;
  ASSERT_TRUE(open_file(r.ctx, kOpenBytes, "LOG.FIL", log));
  r.ctx.log_file = log;
  const int log_fd = r.ctx.files[log].fd;
  size_t log_room = 300;
  r.ctx.platform.write_file = [&](int fd, const void* p, size_t n) -> ssize_t {
    if (fd == log_fd && r.ctx.log_file == log) {  // the number is free again once the log is dropped
      if (log_room == 0) {
        errno = ENOSPC;
        return -1;
      }
      n = std::min(n, log_room);
      log_room -= n;
    }
    return ::write(fd, p, n);
  };
  std::vector<std::string> body = quoted_reply();
  PickedMail mail = mail_of("PMK00002", "Re:", body);
  r.keys({"RET", "RET", "RET"});  // the viewer, message 44, "何かキーを押して下さい。"
  ASSERT_TRUE(r.send(mail));
  EXPECT_EQ(r.spy.shown, std::vector<int>{44});
  EXPECT_EQ(r.ctx.log_file, 0) << "the log is dropped for the rest of the run";
  EXPECT_FALSE(r.ctx.log_failure.empty());
  EXPECT_EQ(r.service.lines.size(), body.size() + 4) << "2, TO, SUB, the body, /POST";
  EXPECT_EQ(r.service.lines.back(), "/POST\r");
  EXPECT_TRUE(marked_sent());
}

// The stamp is on disk as soon as the service's confirmation has come, not
// after its prompt; a service that echoes "/POST" in a form of its own, or
// not at all, or says no confirmation line, still gets its mail stamped;
// silence after "/POST" is delivery unknown (message 42), never message 32.
TEST(SendOneMail, StampedTheMomentTheServiceTakesIt) {
  struct Case {
    const char* what;
    std::string post_echo;
    bool confirms;
    double answer_delay;  // negative: no answer
    bool marked;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {"the echo of /POST, the confirmation, the prompt", "/POST\r\n", true, 0, true, {}},
      {"/POST echoed in small letters", "/post\r\n", true, 0, true, {}},
      {"/POST echoed in full-width letters", SJ("／ＰＯＳＴ") + "\r\n", true, 0, true, {}},
      {"/POST not echoed", "", true, 0, true, {}},
      {"no confirmation line, only the prompt", "/POST\r\n", false, 0, true, {}},
      {"no echo and no confirmation, only the prompt", "", false, 0, true, {}},
      {"no answer after /POST: delivery unknown", "/POST\r\n", true, -1, false, {42}},
      {"an answer 20 s late: delivery unknown", "/POST\r\n", true, 20, false, {42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r;
    r.service.pace = true;
    r.service.post_echo = c.post_echo;
    r.service.confirms = c.confirms;
    r.service.answer_delay = c.answer_delay;
    double stamped_at = -1;
    r.ctx.platform.write_file = [&](int fd, const void* p, size_t n) -> ssize_t {
      if (n == 19 && static_cast<const char*>(p)[0] == ' ') stamped_at = r.h.clock.monotonic();
      return ::write(fd, p, n);
    };
    PickedMail mail = mail_of("PMK00002", "Re:", quoted_reply());
    r.keys({"RET", "RET"});
    ASSERT_TRUE(r.send(mail));
    EXPECT_EQ(marked_sent(), c.marked);
    EXPECT_EQ(r.spy.shown, c.messages);
    if (c.marked && c.confirms && !c.post_echo.empty()) {
      // The window in which a killed program leaves a delivered mail
      // unstamped ends before the service's prompt is out.
      ASSERT_GE(stamped_at, 0);
      const double window = stamped_at - r.service.accepted_at, prompt = r.service.answer_end - r.service.accepted_at;
      std::printf("    %s: stamped %.3f s after the service took the mail; its prompt was out after %.3f s\n", c.what,
                  window, prompt);
      EXPECT_LT(window, prompt);
    }
  }
}

// A full disk on a real file system (a tmpfs of 64 KB in a mount namespace
// of a child process, where the machine allows it): TMP.FIL cannot be
// written whole, so nothing of the mail goes on the line and it stays
// unsent; with room again the whole mail goes and is stamped.
TEST(SendOneMail, AFullTmpfsSendsNothing) {
  SendRig r;
  std::vector<std::string> body;
  for (int i = 0; i < 250; ++i) body.push_back("line " + std::to_string(i) + " " + std::string(60, 'x'));
  test::SmallDisk result = test::on_small_tmpfs("size=64k", [&] {
    std::filesystem::copy_file("SNDMAIL.FIL", "disk/SNDMAIL.FIL");
    std::filesystem::current_path("disk");
    write_file("FILLER", std::string(52 * 1024, 'f'));  // about 8 KB stay free: less than the mail
    PickedMail mail = mail_of("PMK00002", "S", body);
    r.keys({"RET", "RET", "RET"});  // the viewer, message 4, message 43
    bool ok = r.send(mail) && r.spy.shown == std::vector<int>{4, 43} && r.line.written.empty() && !marked_sent();
    std::filesystem::remove("FILLER");
    r.spy.shown.clear();
    r.keys({"RET", "RET"});
    mail = mail_of("PMK00002", "S", body);
    ok = ok && r.send(mail) && r.spy.shown.empty() && marked_sent() && r.service.lines.size() == body.size() + 4;
    return ok;
  });
  if (result == test::SmallDisk::kNoDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(result, test::SmallDisk::kPassed) << "something was sent, or the mail was stamped, on the full disk";
}

}  // namespace
}  // namespace pmk::test
