// The connection menu against the host simulator on virtual time, with the
// demo directory's LPARAM.FIL, MODEMSET.SGL and HOSTSET.SGL: the demo sets
// behave as the README says, and the simulator's faults end as they must.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cut_line.h"
#include "harness.h"
#include "message_spy.h"
#include "online/connection_menu.h"
#include "online/platform/sim_line.h"
#include "online/serial_io.h"
#include "paced_keys.h"
#include "shell/files.h"
#include "shell/modes.h"

namespace pmk::test {
namespace {

const std::filesystem::path kDemo = std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "demo";

struct SimRig {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  std::unique_ptr<SerialLine> line;
  Context& ctx = h.ctx;

  explicit SimRig(const hostsim::Options& options = {}) {
    for (const auto& entry : std::filesystem::directory_iterator(kDemo))
      std::filesystem::copy_file(entry.path(), h.dir() / entry.path().filename());
    std::string error;
    line = open_sim_line((h.dir() / "hostsim").string(), h.clock, options, error);
    EXPECT_TRUE(line) << error;
    ctx.platform.line = line.get();
    ctx.platform.front = &spy;
    ctx.current_file_name = "LOG.FIL";
    EXPECT_TRUE(open_file(ctx, kOpenBytes, "LOG.FIL", ctx.log_file));
  }
  void keys(std::initializer_list<std::string_view> names) { h.keys(names); }
  bool menu() {
    return h.run([&] { run_menu_mode(ctx); });
  }
  // Whether the modem is in its command state: it answers "AT" with "OK".
  bool modem_in_command_state() {
    int status = 0, result = 0;
    std::string ok = "OK";
    h.run([&] {
      drain_receive_buffer(ctx);
      send_text(ctx, "AT\r", status);
      wait_for_text(ctx, ok, 3, result);
    });
    return result == 0;
  }
  std::string log() {
    close_file(ctx, ctx.log_file);
    ctx.log_file = 0;
    return read_file(h.dir() / "LOG.FIL");
  }
};

TEST(ConnectWithTheSimulator, DemoSetOneLogsInAndOut) {
  SimRig r;
  int line_state_in_terminal = -1;
  r.keys({"RET", "RET", "F1"});
  ASSERT_TRUE(r.menu());
  EXPECT_TRUE(r.spy.shown.empty());
  EXPECT_EQ(r.ctx.mode_code, 1000);
  line_state_in_terminal = r.ctx.line_state;
  EXPECT_EQ(line_state_in_terminal, 2400);
  EXPECT_EQ(r.ctx.progress_stages[4], 4);
  EXPECT_EQ(r.ctx.connection.speed_flag, 1);
  // Back in the menu: log out, then the menu knows the line is down.
  r.keys({"UP", "RET", "UP", "RET", "RET", "ESC"});
  ASSERT_TRUE(r.menu());
  EXPECT_EQ(r.spy.shown, std::vector<int>{15});
  EXPECT_EQ(r.ctx.line_state, 0);
  EXPECT_TRUE(r.modem_in_command_state());
  std::string log = r.log();
  EXPECT_NE(log.find("NO CARRIER"), std::string::npos);
  EXPECT_EQ(log.find("SAKURA01"), std::string::npos);
}

TEST(ConnectWithTheSimulator, DemoSetTwoIsBusyAndSetThreeHasAWrongPassword) {
  {
    SimRig r;
    r.keys({"RET", "DW", "RET", "RET", "ESC"});
    ASSERT_TRUE(r.menu());
    EXPECT_EQ(r.spy.shown, std::vector<int>{93});
    EXPECT_EQ(r.ctx.line_state, 0);
  }
  SimRig r;
  // Set 3, then set 1: the wrong password hung the line up, so the modem
  // takes its set-up commands again and the next log-in works.
  r.keys({"RET", "DW", "DW", "RET", "RET", "RET", "RET", "ESC"});
  std::vector<int> line_state_at_message;
  r.spy.on_key = [&](const std::string&) {
    if (message_on_screen(r.ctx.screen) >= 0) line_state_at_message.push_back(r.ctx.line_state);
  };
  ASSERT_TRUE(r.menu());
  EXPECT_EQ(r.spy.shown, std::vector<int>{17});
  EXPECT_EQ(line_state_at_message, std::vector<int>{2400});  // the hang-up comes after the message
  EXPECT_EQ(r.ctx.line_state, 2400);
  EXPECT_EQ(r.ctx.progress_stages[4], 4);
}

// A call dialled by hand in terminal mode ("ATDT…", "CONNECT"): the modem is
// on line and takes the connect procedure's commands for data.  The menu
// says so and names the way out instead of blaming MODEMSET.SGL, and so does
// ログアウト; once hung up by hand (+++, ATH0) the menu connects as usual.
TEST(ConnectWithTheSimulator, ACallDialledByHandIsUnderstood) {
  SimRig r;
  PacedKeys keys(r.h.clock);
  r.ctx.platform.front = &keys;
  for (char c : std::string("ATDT0354710001\r")) keys.add(std::string(1, c));
  keys.add(key("F2"), 5.0);  // after the modem's CONNECT
  ASSERT_TRUE(r.h.run([&] { run_terminal_mode(r.ctx); }));
  EXPECT_NE(r.log().find("CONNECT"), std::string::npos);
  EXPECT_TRUE(r.ctx.modem_online_by_hand);
  EXPECT_TRUE(open_file(r.ctx, kOpenBytes, "LOG.FIL", r.ctx.log_file));
  r.ctx.platform.front = &r.spy;
  // NIFTY-Serve接続 with set 1, then ログアウト.
  r.keys({"RET", "RET", "RET", "DW", "DW", "DW", "RET", "RET", "ESC"});
  ASSERT_TRUE(r.menu());
  EXPECT_EQ(r.spy.shown, (std::vector<int>{94, 94}));
  EXPECT_EQ(r.ctx.line_state, 0);

  // Hung up by hand: the modem's NO CARRIER ends the call, and the menu
  // connects again.
  PacedKeys hang_up(r.h.clock);
  r.ctx.platform.front = &hang_up;
  r.ctx.mode_code = 1000;
  hang_up.add("+", 1.5);
  hang_up.add("+");
  hang_up.add("+");
  for (char c : std::string("ATH0\r")) hang_up.add(std::string(1, c), c == 'A' ? 1.5 : 0);
  hang_up.add(key("F2"), 1.0);
  ASSERT_TRUE(r.h.run([&] { run_terminal_mode(r.ctx); }));
  EXPECT_FALSE(r.ctx.modem_online_by_hand);
  r.ctx.platform.front = &r.spy;
  r.spy.shown.clear();
  r.keys({"RET", "RET", "ESC"});
  ASSERT_TRUE(r.menu());
  EXPECT_TRUE(r.spy.shown.empty());
  EXPECT_EQ(r.ctx.line_state, 2400);
}

// The line drops under the log-in: "not connected" at once, never the
// time-out's message, and no hang-up is tried on a line that is gone.
TEST(ConnectWithTheSimulator, ALineThatDropsUnderTheLogInIsToldAsOne) {
  for (const char* cut_after : {"HOST NAME", "Connection-ID  --->", "User-ID  --->", "Password --->"}) {
    SCOPED_TRACE(cut_after);
    SimRig r;
    CutLine cut(*r.line, cut_after);
    r.ctx.platform.line = &cut;
    r.keys({"RET", "RET", "RET", "ESC"});
    const double start = r.h.clock.monotonic();
    ASSERT_TRUE(r.menu());
    EXPECT_EQ(r.spy.shown, std::vector<int>{15});
    EXPECT_LT(r.h.clock.monotonic() - start, 8.0);  // the call takes 2 s, the waits none
    EXPECT_LE(r.ctx.line_state, 2000);
    EXPECT_FALSE(r.ctx.logged_in_to_host);
    EXPECT_EQ(r.h.front.keys_left(), 0u);
  }
}

TEST(ConnectWithTheSimulator, AnOldModemSetUpFileLogsIn) {
  // A set-up file of a 2400 bit/s modem of the time: the settings listed,
  // stored, registers above the first few, the connect report's detail.
  SimRig r;
  write_file(r.h.dir() / "MODEMSET.SGL", "AT&F\r\nATE1V1Q0X4&C1&D2W2\r\nATS0=0S7=60S95=44S38=20\r\nAT&V\r\nAT&W0\r\n");
  r.keys({"RET", "RET", "F1"});
  ASSERT_TRUE(r.menu());
  EXPECT_TRUE(r.spy.shown.empty()) << "messages " << ::testing::PrintToString(r.spy.shown);
  EXPECT_EQ(r.ctx.line_state, 2400);
  EXPECT_EQ(r.ctx.progress_stages[4], 4);
}

struct SimFault {
  const char* name;
  const char* option;
  std::vector<int> messages;
  int line_state;
  int command_state;  // 1: the modem is in its command state afterwards, 0: online, -1: not asked
};

void PrintTo(const SimFault& f, std::ostream* os) { *os << f.name; }

class ConnectSimFault : public ::testing::TestWithParam<SimFault> {};

TEST_P(ConnectSimFault, EndsAsItMust) {
  const SimFault& c = GetParam();
  hostsim::Options options;
  std::string error;
  ASSERT_TRUE(hostsim::parse_option(c.option, options, error)) << error;
  SimRig r(options);
  r.keys({"RET", "RET"});
  for (size_t i = 0; i < c.messages.size(); ++i) r.keys({"RET"});
  r.keys({"ESC"});
  ASSERT_TRUE(r.menu());
  EXPECT_EQ(r.spy.shown, c.messages);
  EXPECT_EQ(r.ctx.line_state, c.line_state);
  if (c.command_state >= 0) {
    EXPECT_EQ(r.modem_in_command_state(), c.command_state == 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectSimFault,
                         ::testing::Values(SimFault{"ModemNeverOk", "--no-ok", {92}, 0, -1},
                                           SimFault{"AllBusy", "--busy", {93}, 0, 1},
                                           SimFault{"NoAnswer", "--no-answer", {92}, 0, -1},
                                           SimFault{"NoHostName", "--silent=host-name", {90}, 2400, 0},
                                           SimFault{"NoConnectionPrompt", "--silent=connection-id", {90}, 2400, 0},
                                           SimFault{"NoUserIdPrompt", "--silent=user-id", {90}, 2400, 0},
                                           SimFault{"SplitUserIdPrompt", "--split=user-id", {90}, 2400, 0},
                                           SimFault{"NoPasswordPrompt", "--silent=password", {90}, 2000, 1},
                                           SimFault{"NoPromptAfterLogIn", "--silent=login", {90}, 2000, 1},
                                           SimFault{"LatePromptAfterLogIn", "--late=login:25", {90}, 2000, 1},
                                           SimFault{"NoPromptAfterHostCommand", "--silent=command", {90}, 2000, 1},
                                           SimFault{"PromptWithinTheTimeOut", "--late=login:15", {}, 2400, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectWithTheSimulator, LogOutTimeOutsLeaveTheLineUp) {
  for (const char* option : {"--silent=bye", "--silent=off"}) {
    hostsim::Options options;
    std::string error;
    ASSERT_TRUE(hostsim::parse_option(option, options, error)) << error;
    SimRig r(options);
    r.keys({"RET", "RET", "UP", "RET", "RET", "ESC"});
    ASSERT_TRUE(r.menu());
    EXPECT_EQ(r.spy.shown, std::vector<int>{90}) << option;
    EXPECT_EQ(r.ctx.line_state, 2400) << option;
  }
}

}  // namespace
}  // namespace pmk::test
