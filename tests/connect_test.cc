// The connection sequence against a small modem, network and host of the
// test's own on a scripted line: every failure of the modem set-up, the
// dialling and the log-in, and the log-out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "far_side.h"
#include "online/connection_menu.h"
#include "online/host_login.h"
#include "online/modem.h"
#include "online/serial_io.h"

namespace pmk::test {
namespace {

// Runs the connection code against a FarSide, which answers on the scripted line as modem and host
// and records the commands it receives. A test adjusts a Far, builds the FarSide before the run,
// queues one answer for each message expected, and then checks messages, commands sent,
// line_state, mode_code and progress_stages. The Failure table covers the sequence step by step,
// and the tests after it cover single rules. In this first one the two AT commands before the
// dialling come from MODEMSET.SGL and "OPT" from HOSTSET.SGL; log_out needs the connection that
// connect_to_service left in the same rig.
TEST(Connect, LogsInAndOut) {
  Rig r;
  FarSide far(r.line, r.h.clock, Far{});
  ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
  EXPECT_TRUE(r.spy.shown.empty());
  EXPECT_EQ(r.ctx.line_state, 2400);
  EXPECT_EQ(r.ctx.mode_code, 2100);
  EXPECT_EQ(r.ctx.progress_stages[1], 2);
  EXPECT_EQ(r.ctx.progress_stages[2], 2);
  EXPECT_EQ(r.ctx.progress_stages[3], 2);
  EXPECT_EQ(r.ctx.progress_stages[4], 4);
  std::vector<std::string> expected = {"ATZ", "ATE1V1X4", "ATDT0354710001", " P", "C NIF",
                                       "SVC", "PMK00001", "SAKURA01",       "OPT"};
  EXPECT_EQ(far.commands, expected);
  ASSERT_TRUE(r.run([&] { log_out(r.ctx); }));
  EXPECT_TRUE(r.spy.shown.empty());
  EXPECT_EQ(r.ctx.line_state, 0);
  EXPECT_EQ(r.ctx.mode_code, 2000);
  EXPECT_EQ(far.commands.back(), "OFF");
  // What came back is logged; what we sent, the password above all, is not.
  std::string logged = r.log();
  EXPECT_NE(logged.find("Password --->"), std::string::npos);
  EXPECT_NE(logged.find("NO CARRIER"), std::string::npos);
  EXPECT_EQ(logged.find("SAKURA01"), std::string::npos);
}

// One failure of the connection sequence and what it must leave behind.
struct Failure {
  // Becomes part of the test's name, so it may hold letters and digits but no blanks or
  // punctuation.
  const char* name;
  // Changes the one or two answers that cause the failure; the rest of the Far keeps its defaults.
  // A lambda fits this pointer as long as it captures nothing.
  void (*far)(Far&);
  std::vector<int> messages;
  int line_state;
  std::vector<std::string> sent;      // commands that must have been sent
  std::vector<std::string> not_sent;  // commands that must not have been
  // Limits for the whole run, in seconds of the harness clock. The defaults amount to no limit.
  double min_seconds = 0, max_seconds = 1e9;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Failure. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class ConnectFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(ConnectFailure, IsReportedAndLeavesTheLineAsSpecified) {
  const Failure& c = GetParam();
  Rig r;
  Far config;
  c.far(config);
  FarSide far(r.line, r.h.clock, config);
  // The answers must be queued before the run, one for each message, because the procedure waits
  // for a key at a message.
  r.answer_messages(c.messages.size());
  double start = r.h.clock.monotonic();
  ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
  double elapsed = r.h.clock.monotonic() - start;
  EXPECT_EQ(r.spy.shown, c.messages);
  EXPECT_EQ(r.ctx.line_state, c.line_state);
  // Holds for each failure in the table, whatever the line state; a successful log-in ends with
  // 2100 instead.
  EXPECT_EQ(r.ctx.mode_code, 2000);
  for (const std::string& s : c.sent) EXPECT_TRUE(sent(far, s)) << s;
  for (const std::string& s : c.not_sent) EXPECT_FALSE(sent(far, s)) << s;
  EXPECT_GE(elapsed, c.min_seconds);
  EXPECT_LE(elapsed, c.max_seconds);
}

// Marks the dividing line in the table. A time-out up to the User-ID prompt sends no escape and
// leaves the state at 2400. Once the User-ID has been sent, any failure hangs up and leaves 2000,
// even where the modem does not confirm the hang-up.
const std::string kHangUp = "+++";

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectFailure,
    ::testing::Values(
        Failure{"NoOkToAModemCommand",
                [](Far& f) { f.at_reply = "\r\nERROR\r\n"; },
                {92},
                0,
                {"ATZ"},
                {"ATE1V1X4", "ATDT0354710001"},
                5,
                6.5},
        Failure{"Busy", [](Far& f) { f.dial_lines = {"\r\nBUSY\r\n"}; }, {93}, 0, {"ATDT0354710001"}, {" P"}, 0, 10},
        Failure{"BusyWithATrailingBlankIsNotBusy",
                [](Far& f) { f.dial_lines = {"\r\nBUSY \r\n"}; },
                {92},
                0,
                {},
                {" P"},
                30,
                36},
        Failure{"OtherResultWordsDoNotEndTheWait",
                [](Far& f) {
                  // Neither word counts as a final answer, so the call runs into the time-out's
                  // message 92 after 34 seconds or more, where BUSY gives 93 within 10.
                  f.dial_lines = {"\r\nRING\r\n", "\r\nNO CARRIER\r\n"};
                },
                {92},
                0,
                {},
                {" P"},
                34,
                40},
        Failure{"NoLineForThirtySeconds", [](Far& f) { f.dial_lines = {}; }, {92}, 0, {}, {" P"}, 30, 32},
        Failure{"NoHostName", [](Far& f) { f.wake_reply = "\r\nWHAT?\r\n"; }, {90}, 2400, {" P"}, {"C NIF"}, 10, 16},
        Failure{"NoConnectionPrompt", [](Far& f) { f.host_reply = ""; }, {90}, 2400, {"C NIF"}, {"SVC", kHangUp}},
        Failure{"NoUserIdPrompt",
                [](Far& f) { f.service_reply = "\r\nSORRY"; },
                {90},
                2400,
                {"SVC"},
                {"PMK00001", kHangUp}},
        Failure{"UserIdError",
                [](Far& f) { f.user_reply = "\r\nUser-ID Error\r\n"; },
                {16},
                2000,
                {kHangUp, "ATH0"},
                {"SAKURA01"}},
        Failure{"NoPasswordPromptOtherText",
                [](Far& f) { f.user_reply = "\r\nPlease wait"; },
                {90},
                2000,
                {kHangUp, "ATH0"},
                {"SAKURA01"}},
        Failure{"PasswordError",
                [](Far& f) { f.password_reply = "\r\nPassword ERROR\r\n"; },
                {17},
                2000,
                {kHangUp, "ATH0"},
                {"OPT"}},
        Failure{"NoPromptAfterThePassword",
                [](Far& f) { f.password_reply = "\r\nWelcome"; },
                {90},
                2000,
                {kHangUp, "ATH0"},
                {"OPT"}},
        Failure{"NoPromptAfterAHostCommand",
                [](Far& f) { f.commands_answered = 0; },
                {90},
                2000,
                {"OPT", kHangUp, "ATH0"},
                {}},
        Failure{"HangUpNotConfirmed",
                [](Far& f) {
                  // The wrong password is there to start a hang-up. With the escape unconfirmed
                  // the modem may still be on line and would pass "ATH0" to the host as data, so
                  // it must not be sent; message 92 follows 17.
                  f.password_reply = "\r\nPassword ERROR\r\n";
                  f.confirm_escape = false;
                },
                {17, 92},
                2000,
                {kHangUp},
                {"ATH0"}},
        Failure{"HangUpWithoutOkToATH0",
                [](Far& f) {
                  // Here the escape is confirmed, so "ATH0" does go out, and it is the missing
                  // reply to it that brings message 92.
                  f.password_reply = "\r\nPassword ERROR\r\n";
                  f.hang_up_reply = "";
                },
                {17, 92},
                2000,
                {kHangUp, "ATH0"},
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Connect, LaterHostCommandsAreNotSentAfterOneGoesUnanswered) {
  Rig r;
  write_file("HOSTSET.SGL", "FIRST\r\nSECOND\r\nTHIRD\r\n");
  Far config;
  // FIRST is answered, SECOND is sent and gets no prompt, so THIRD must stay unsent and the line
  // is hung up.
  config.commands_answered = 1;
  FarSide far(r.line, r.h.clock, config);
  r.answer_messages(1);
  ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
  EXPECT_EQ(r.spy.shown, std::vector<int>{90});
  EXPECT_TRUE(sent(far, "SECOND"));
  EXPECT_FALSE(sent(far, "THIRD"));
  EXPECT_EQ(r.ctx.line_state, 2000);
}

TEST(Connect, ConnectReportGivesTheLineState) {
  struct Case {
    const char* report;
    int line_state;
  };
  // The "/REL" at the end decides, not the speed: "CONNECT 2400" gives 2100, while "CONNECT
  // 9600/V42/REL" gives 2400.
  for (const Case& c : {Case{"CONNECT 2400/REL", 2400}, Case{"CONNECT", 2100}, Case{"CONNECT 2400", 2100},
                        Case{"CONNECT 9600/V42/REL", 2400}}) {
    Rig r;
    Far config;
    // RING comes first to show that the wait reads past lines that are not a result.
    config.dial_lines = {std::string("\r\nRING\r\n"), std::string("\r\n") + c.report + "\r\n"};
    FarSide far(r.line, r.h.clock, config);
    int result = -1;
    ASSERT_TRUE(r.run([&] { dial_access_point(r.ctx, result); }));
    EXPECT_EQ(result, 0) << c.report;
    EXPECT_EQ(r.ctx.line_state, c.line_state) << c.report;
    EXPECT_EQ(r.ctx.progress_stages[2], 2);
    EXPECT_EQ(r.ctx.progress_stages[3], 2);
  }
}

TEST(Connect, DialStringHoldsTheDigitsAlone) {
  struct Case {
    int line_type;
    const char* number;
    const char* dialled;
  };
  // Line type 1 dials by pulse (ATDP); 2, 0 and the unknown 7 all dial by tone (ATDT). Brackets,
  // hyphens, blanks and commas are dropped, so "0,3-5471" becomes 035471 without the pause a comma
  // would mean to the modem. A blank number still sends a bare "ATDT".
  for (const Case& c : {Case{2, "03-5471-0001", "ATDT0354710001\r"}, Case{1, "(03) 5471 0001", "ATDP0354710001\r"},
                        Case{0, "0,3-5471", "ATDT035471\r"}, Case{7, "  ", "ATDT\r"}}) {
    Rig r;
    r.ctx.connection.line_type = c.line_type;
    r.ctx.connection.telephone_number = c.number;
    r.answer_messages(1);  // message 92: nothing answers
    int result = -1;
    ASSERT_TRUE(r.run([&] { dial_access_point(r.ctx, result); }));
    EXPECT_EQ(r.line.written, c.dialled);
    EXPECT_EQ(result, 9);
    EXPECT_EQ(r.spy.shown, std::vector<int>{92});
    EXPECT_EQ(r.ctx.progress_stages[2], 1);  // still calling
  }
  // Full-width digits are dropped, not converted: the area code in full-width brackets is lost and
  // the eight ASCII digits remain. The second byte of a Shift-JIS pair is 40h or higher, so it
  // cannot pass for an ASCII digit.
  EXPECT_EQ(phone_digits(SJ("（０３）5471-0001，内線")), "54710001");
}

TEST(Connect, PasswordIsSentWithoutTrailingBlanksAndUserIdAsHeld) {
  Rig r;
  r.ctx.connection.user_id = "PMK001  ";
  // Ends in one full-width and two ordinary blanks. All three must go, since the search below
  // wants the CR directly after "ABC"; the User-ID's two blanks must still stand before its CR.
  r.ctx.connection.password = "ABC" + SJ("　") + "  ";
  FarSide far(r.line, r.h.clock, Far{});
  ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
  EXPECT_NE(r.line.written.find("PMK001  \r"), std::string::npos);
  EXPECT_NE(r.line.written.find("ABC\r"), std::string::npos);
  EXPECT_TRUE(sent(far, "ABC"));
}

TEST(Connect, ModemListWithOnlyEmptyLinesSendsNothing) {
  Rig r;
  // Empty lines in this list are skipped, unlike those in HOSTSET.SGL, which are sent. The first
  // command the modem sees is therefore the dialling.
  write_file("MODEMSET.SGL", "\r\n\r\n");
  FarSide far(r.line, r.h.clock, Far{});
  ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
  EXPECT_EQ(far.commands.front(), "ATDT0354710001");
  EXPECT_EQ(r.ctx.line_state, 2400);
}

TEST(Connect, MissingModemListStopsBeforeAnythingIsSent) {
  Rig r;
  std::filesystem::remove("MODEMSET.SGL");
  FarSide far(r.line, r.h.clock, Far{});
  r.answer_messages(1);
  ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
  EXPECT_EQ(r.spy.shown, std::vector<int>{3});
  EXPECT_TRUE(r.line.written.empty());
  // Stage 1 is marked 9 for failed, where a completed set-up leaves 2.
  EXPECT_EQ(r.ctx.progress_stages[1], 9);
  EXPECT_EQ(r.ctx.mode_code, 2000);
  EXPECT_EQ(r.ctx.line_state, 0);
}

TEST(Connect, HostCommandListIsOptionalAndEmptyLinesAreSent) {
  {
    // The inner block ends this rig before the next one is built, as both reach their files by
    // names relative to the current directory.
    Rig r;
    std::filesystem::remove("HOSTSET.SGL");
    FarSide far(r.line, r.h.clock, Far{});
    ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
    EXPECT_TRUE(r.spy.shown.empty());
    EXPECT_EQ(far.commands.back(), "SAKURA01");
    EXPECT_EQ(r.ctx.line_state, 2400);
    EXPECT_EQ(r.ctx.progress_stages[4], 4);
  }
  Rig r;
  // The empty line must reach the host as a command of its own, so "" stands between the password
  // and "OPT".
  write_file("HOSTSET.SGL", "\r\nOPT\r\n");
  FarSide far(r.line, r.h.clock, Far{});
  ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
  std::vector<std::string> tail(far.commands.end() - 3, far.commands.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"SAKURA01", "", "OPT"}));
  EXPECT_EQ(r.ctx.line_state, 2400);
}

TEST(Connect, UserIdErrorJustBeforeTheTimeOutIsStillFound) {
  Rig r;
  Far config;
  config.user_reply = "";
  FarSide far(r.line, r.h.clock, config);
  // Taken after the FarSide is built, as its responder is the one to wrap. The copy is needed
  // because the assignment below replaces the original, and a reference to it would make the new
  // responder call itself.
  auto inner = r.line.responder;
  r.line.responder = [&, inner](ScriptedLine& l, std::string_view w) {
    inner(l, w);
    // The text comes 4.9 seconds after the User-ID and has no line end. It must still be
    // recognised as the error, message 16, and not end as the plain time-out, 90. The comparison
    // relies on the User-ID and its CR going out in one write.
    if (w == "PMK00001\r") l.deliver("\r\nUser-ID Error", 4.9);
  };
  r.answer_messages(1);
  ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
  EXPECT_EQ(r.spy.shown, std::vector<int>{16});
  EXPECT_EQ(r.ctx.line_state, 2000);
}

TEST(Connect, PromptInTheMiddleOfALineIsFound) {
  Rig r;
  Far config;
  // The prompt mark follows other text on its line and has a blank after it, so a search at the
  // start or end of a line would miss it.
  config.password_reply = SJ("\r\nようこそ") + SJ("＞") + " ";
  FarSide far(r.line, r.h.clock, config);
  ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
  EXPECT_TRUE(r.spy.shown.empty());
  EXPECT_EQ(r.ctx.progress_stages[4], 4);
}

TEST(Connect, HangUpKeepsTheGuardTimeAroundTheEscape) {
  Rig r;
  Far config;
  config.password_reply = "\r\nPassword ERROR\r\n";
  FarSide far(r.line, r.h.clock, config);
  r.answer_messages(1);
  ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
  EXPECT_EQ(r.spy.shown, std::vector<int>{17});
  EXPECT_TRUE(far.escape_taken);
  // Keeps size() - 2 below from wrapping round when too few commands were recorded.
  ASSERT_GE(far.commands.size(), 2u);
  EXPECT_EQ(far.commands[far.commands.size() - 2], "+++");
  EXPECT_EQ(far.commands.back(), "ATH0");
  // Right after a command too: the pause before "+++" is a full guard time,
  // and so is the one before "ATH0".
  int result = -1, status = 0;
  // Cleared so that the check at the end speaks for the second hang-up and not the first.
  far.escape_taken = false;
  ASSERT_TRUE(r.run([&] { send_text(r.ctx, "ATDT1\r", status); }));
  size_t writes = far.write_times.size();
  ASSERT_TRUE(r.run([&] { hang_up_modem(r.ctx, result); }));
  // The hang-up makes exactly two writes, "+++" and "ATH0". The indexes below depend on it: writes
  // - 1 is the "ATDT1" just sent, writes the escape and writes + 1 the "ATH0". A modem takes "+++"
  // for an escape only with silence around it, hence the full second on either side.
  ASSERT_EQ(far.write_times.size(), writes + 2);
  EXPECT_GE(far.write_times[writes] - far.write_times[writes - 1], 1.0);
  EXPECT_GE(far.write_times[writes + 1] - far.write_times[writes], 1.0);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(far.escape_taken);
  EXPECT_TRUE(r.spy.shown.size() == 1);
}

TEST(Connect, LogOutTimeOutsLeaveTheLineUp) {
  struct Case {
    void (*far)(Far&);
    const char* last_sent;
  };
  // The first two cases stall after "BYE", so "OFF" must not follow; the third stalls after "OFF"
  // itself.
  for (const Case& c :
       {Case{[](Far& f) { f.bye_reply = "\r\nBYE\r\n", f.star_reply = ""; }, "BYE"},
        Case{[](Far& f) { f.star_reply = ""; }, "BYE"}, Case{[](Far& f) { f.off_reply = "\r\nOFF\r\n"; }, "OFF"}}) {
    Rig r;
    Far config;
    c.far(config);
    FarSide far(r.line, r.h.clock, config);
    ASSERT_TRUE(r.run([&] { connect_to_service(r.ctx); }));
    ASSERT_EQ(r.ctx.line_state, 2400);
    r.answer_messages(1);
    double start = r.h.clock.monotonic();
    ASSERT_TRUE(r.run([&] { log_out(r.ctx); }));
    EXPECT_EQ(r.spy.shown, std::vector<int>{90});
    // Unlike a failed log-in, a log-out that times out does not hang up: the state stays 2400 and
    // the last command is still the log-out's own.
    EXPECT_EQ(r.ctx.line_state, 2400);
    EXPECT_EQ(far.commands.back(), c.last_sent);
    // One wait of about 15 seconds and no second one after it.
    EXPECT_GE(r.h.clock.monotonic() - start, 15);
    EXPECT_LT(r.h.clock.monotonic() - start, 17);
  }
}

}  // namespace
}  // namespace pmk::test
