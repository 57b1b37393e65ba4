// The simulator's faults, each seen from the client's side.
#include <gtest/gtest.h>

#include "hostsim_client.h"

namespace {

using hostsim::Step;
using hostsim_test::J;
using hostsim_test::SimClient;

// The session as the program runs it: what is sent, what is awaited, for how
// long, and which step of the simulator answers it.
struct Row {
  // The step names the simulator's answer, not the input: Step::password is the prompt "Password
  // --->" that follows the user id, and Step::login is the prompt that follows the password. The
  // fault tests pass over rows with Step::none, which are answered by the modem or wait for a
  // later part of an answer already asked for.
  Step step;
  // Each entry goes out with a CR. An empty list sends nothing and just waits on, while {""} sends
  // a bare CR.
  std::vector<std::string> send;
  std::string await;
  double timeout;
};

// The rows stand in dialogue order, and each step other than none has exactly one row, which
// row_of relies on. A new step needs a row here and an entry in kSteps to be put through the
// faults.
std::vector<Row> session_rows() {
  return {
      {Step::none, {"ATZ"}, "OK", 5},
      {Step::none, {"ATDT0354710001"}, "CONNECT", 30},
      {Step::host_name, {" P"}, "HOST NAME", 10},
      {Step::connection_id, {"C NIF"}, "Connection-ID  --->", 10},
      {Step::user_id, {"SVC"}, "User-ID  --->", 10},
      {Step::password, {"PMK00001"}, "Password --->", 5},
      {Step::login, {"SAKURA01"}, J("＞"), 20},
      {Step::command, {""}, J("＞"), 10},
      {Step::go_mail, {"GO MAIL"}, J("＞"), 10},
      {Step::list, {"LIST"}, J("受信数"), 10},
      {Step::none, {}, J("電子メール"), 15},
      {Step::down, {"DOWN PROT:NON M0000001"}, J("開始"), 15},
      {Step::download, {"1"}, J("－ダウンロード開始－"), 15},
      {Step::download_end, {}, J("－ダウンロード終了－"), 15},
      {Step::none, {}, J("削除"), 15},
      {Step::keep_or_delete, {"2"}, J("＞"), 15},
      {Step::write_mail, {"2"}, J("本文"), 15},
      {Step::post, {J("ＴＯ：PMK00002"), J("ＳＵＢ：題"), J("本文です"), "/POST"}, J("＞"), 15},
      {Step::bye, {"BYE"}, "HOST NAME?", 15},
      {Step::none, {}, "*", 15},
      {Step::off, {"OFF"}, "NO CARRIER", 15},
  };
}

// Runs the rows; returns the index of the first wait that timed out (or the
// number of rows), and how long each wait took.
size_t run_rows(SimClient& c, std::vector<double>* took = nullptr) {
  std::vector<Row> rows = session_rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    for (const std::string& line : rows[i].send) c.send_line(line);
    // Taken after the sends, so the pause of 0.01 s before each line is not counted. took gets one
    // entry per wait that passed, so took[i] belongs to rows[i].
    double start = c.now;
    if (!c.await(rows[i].await, rows[i].timeout)) return i;
    if (took) took->push_back(c.now - start);
  }
  return rows.size();
}

// Step::password gives 5: ATZ, the dial, host_name, connection_id and user_id come before it. A
// step without a row gives the row count, which is also what run_rows returns for a full pass, so
// the two could not be told apart.
size_t row_of(Step step) {
  std::vector<Row> rows = session_rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].step == step) return i;
  return rows.size();
}

const Step kSteps[] = {Step::host_name,  Step::connection_id, Step::user_id,      Step::password,
                       Step::login,      Step::command,       Step::go_mail,      Step::list,
                       Step::down,       Step::download,      Step::download_end, Step::keep_or_delete,
                       Step::write_mail, Step::post,          Step::bye,          Step::off};

TEST(HostsimFaults, CleanSessionPassesEveryWait) {
  SimClient c;
  EXPECT_EQ(run_rows(c), session_rows().size());
}

// Equality with the row's index checks two things: the rows before the silent step still pass, and
// the wait for that step is the one that times out.
TEST(HostsimFaults, SilentStepIsNeverAnswered) {
  for (Step step : kSteps) {
    hostsim::Options o;
    o.silent_step = step;
    SimClient c(o);
    EXPECT_EQ(run_rows(c), row_of(step)) << hostsim::step_name(step);
  }
}

TEST(HostsimFaults, LateStepIsAnsweredLate) {
  for (Step step : kSteps) {
    hostsim::Options o;
    o.late_step = step;
    // Below 5 s, the shortest time-out of a row that has a step (the password prompt), so the
    // session still runs to its end.
    o.late_seconds = 4;
    SimClient c(o);
    std::vector<double> took;
    ASSERT_EQ(run_rows(c, &took), session_rows().size()) << hostsim::step_name(step);
    EXPECT_GE(took[row_of(step)], 4.0) << hostsim::step_name(step);

    o.late_seconds = 40;  // later than any time-out
    SimClient too_late(o);
    EXPECT_EQ(run_rows(too_late), row_of(step)) << hostsim::step_name(step);
  }
}

// A split puts a line feed inside the prompt. wait_for_text empties its line at each LF, so
// neither half holds the awaited text and the wait runs out.
TEST(HostsimFaults, SplitPromptIsNeverFound) {
  for (Step step : kSteps) {
    hostsim::Options o;
    o.split_step = step;
    SimClient c(o);
    // The prompt "＞" too is split (between its two bytes); "off" awaits the
    // modem's words, which no host step sends.
    bool splittable = step != Step::off;
    EXPECT_EQ(run_rows(c), splittable ? row_of(step) : session_rows().size()) << hostsim::step_name(step);
  }
}

// "Password --->" has 13 bytes and is cut after the sixth: "Passwo" is dropped at the LF, and "rd
// --->" is what last_text holds when the 5 s are over.
TEST(HostsimFaults, SplitPromptLeavesItsSecondHalfAsTheLastText) {
  hostsim::Options o;
  o.split_step = Step::password;
  SimClient c(o);
  c.send_line("ATZ");
  ASSERT_TRUE(c.await("OK", 5));
  c.send_line("ATDT0354710001");
  ASSERT_TRUE(c.read_until("CONNECT", 30));
  for (auto [send, await] :
       {std::pair{" P", "HOST NAME"}, {"C NIF", "Connection-ID  --->"}, {"SVC", "User-ID  --->"}}) {
    c.send_line(send);
    ASSERT_TRUE(c.await(await, 10));
  }
  c.send_line("PMK00001");
  std::string text = "Password --->";
  EXPECT_EQ(c.wait_for_text(text, 5), 5);
  EXPECT_EQ(text, "rd --->");
}

struct DialCase {
  const char* name;
  std::vector<std::string> setup;
  std::string number;
  hostsim::Options options;
  std::string line;  // the result line; empty: none within 30 s
};

TEST(HostsimFaults, DialOutcomes) {
  hostsim::Options busy, no_answer;
  busy.all_busy = true;
  no_answer.no_answer = true;
  const DialCase cases[] = {
      {"busy number", {}, "03-5471-0002", {}, "BUSY"},
      {"every number busy", {}, "0354710001", busy, "BUSY"},
      {"nobody answers", {}, "0354710001", no_answer, ""},
      {"unknown number", {}, "0312345678", {}, ""},
      {"no error correction", {"AT\\N0"}, "0354710001", {}, "CONNECT 2400"},
      {"X0: no speed", {"ATX0"}, "0354710001", {}, "CONNECT"},
      {"X0: busy not told", {"ATX0"}, "0354710002", {}, "NO CARRIER"},
      {"pulse dial", {}, "0354710001", {}, "CONNECT 2400/REL"},
  };
  for (const DialCase& k : cases) {
    SimClient c(k.options);
    for (const std::string& s : k.setup) {
      c.send_line(s);
      ASSERT_TRUE(c.await("OK", 5)) << k.name;
    }
    // The case name picks the dial command, so renaming "pulse dial" would turn it into a tone
    // dial. The loop below passes over both echoes, as ATDP and ATDT begin alike.
    c.send_line(std::string(k.name) == "pulse dial" ? "ATDP" + k.number : "ATDT" + k.number);
    // As the program reads it: lines of 30 s each, the echo and empty lines passed over.
    std::string line;
    // Empty lines come up because await stops at the K of OK, leaving its CR LF to be read as a
    // line of its own.
    do {
      if (!c.read_line(line, 30)) {
        line = "(none)";
        break;
      }
    } while (line.empty() || line.rfind("ATD", 0) == 0);
    EXPECT_EQ(line, k.line.empty() ? "(none)" : k.line) << k.name;
    EXPECT_EQ(c.sim.dialled.back(), hostsim::digits_of(k.number)) << k.name;
    // The wait above ran out after 30 s, so the modem's own message has to fall between 30 and 60
    // s after the last line read.
    if (k.line.empty()) {
      // The modem gives up after S7 seconds and says so.
      EXPECT_TRUE(c.await("NO CARRIER", 30)) << k.name;
      EXPECT_FALSE(hostsim::sim_carrier(c.sim));
    }
  }
}

TEST(HostsimFaults, ModemNeverSaysOk) {
  hostsim::Options o;
  o.modem_never_ok = true;
  SimClient c(o);
  c.send_line("ATZ");
  std::string text = "OK";
  EXPECT_EQ(c.wait_for_text(text, 5), 5);
  EXPECT_EQ(text, "ATZ");
  c.send_line("ATFOO");
  EXPECT_TRUE(c.await("ERROR", 5)) << "only OK is missing";
}

TEST(HostsimFaults, NoiseGoesBetweenTheBytesSentOnline) {
  SimClient clean;
  hostsim::Options o;
  o.noise_rate = 1.0;  // a noise byte before every byte
  SimClient noisy(o);
  for (SimClient* c : {&clean, &noisy}) {
    c->send_line("ATZ");
    ASSERT_TRUE(c->await("OK", 5));
    c->send_line("ATDT0354710001");
    ASSERT_TRUE(c->read_until("CONNECT", 30));
    c->pending.clear();
    c->send_line(" P");
  }
  EXPECT_TRUE(clean.await("HOST NAME", 10));
  EXPECT_FALSE(noisy.await("HOST NAME", 10));
  std::string clean_part = clean.received.substr(clean.received.find("CONNECT"));
  std::string noisy_part = noisy.received.substr(noisy.received.find("CONNECT"));
  // The connect line comes from the modem without noise, so one offset cuts both streams: "CONNECT
  // 2400/REL" has 16 bytes, and with its CR LF start is 18.
  size_t start = clean_part.find("\r\n", 5) + 2;  // after the modem's connect line
  std::string online = noisy_part.substr(start);
  std::string every_second;
  // From here noise and data alternate, noise first: index 0 is noise, 1 data, 2 noise, 3 data.
  // The odd places must give back the clean stream.
  for (size_t i = 1; i < online.size(); i += 2) every_second.push_back(online[i]);
  EXPECT_EQ(every_second, clean_part.substr(start));
  EXPECT_EQ(online.find('\n') % 2, 1u) << "noise never breaks a line";
}

TEST(HostsimFaults, CarrierDropsInTheMiddleOfADownload) {
  hostsim::Options o;
  o.drop_in_download = true;
  SimClient c(o);
  ASSERT_TRUE(hostsim_test::dial_and_log_in(c));
  c.send_line("GO MAIL");
  ASSERT_TRUE(c.await(J("＞"), 10));
  c.send_line("DOWN PROT:NON M0000004");
  ASSERT_TRUE(c.await(J("開始"), 15));
  c.send_line("1");
  ASSERT_TRUE(c.await(J("－ダウンロード開始－"), 15));
  std::vector<std::string> captured;
  EXPECT_FALSE(c.read_until(J("－ダウンロード終了－"), 15, &captured));
  ASSERT_GE(captured.size(), 3u);
  // await stopped at the last byte of the start message, so captured[0] is the empty rest of that
  // line and the mail's header comes second.
  EXPECT_NE(captured[1].find("PMK00002"), std::string::npos) << "part of the mail came";
  EXPECT_NE(std::find(captured.begin(), captured.end(), "NO CARRIER"), captured.end());
  EXPECT_FALSE(hostsim::sim_carrier(c.sim));
  // The program's hang-up then meets a modem in command state.
  c.send("+++");
  // The +++ carries no CR, so nothing ends it before ATH0 follows, and the modem must still answer
  // OK.
  c.idle(1.5);
  c.send_line("ATH0");
  EXPECT_TRUE(c.await("OK", 10));
}

TEST(HostsimFaults, EscapeNeedsItsGuardTimes) {
  SimClient c;
  ASSERT_TRUE(hostsim_test::dial_and_log_in(c));
  // Right after other data: no escape.
  c.send("X+++");
  EXPECT_FALSE(c.await("OK", 10));
  // Data within the guard time after it: no escape.
  c.send_line("");
  // The bare CR above is data too, so silence has to follow it before +++ has its leading guard
  // time. That leaves the A, 0.5 s afterwards, as the one thing that spoils the escape.
  c.idle(2);
  c.send("+++");
  c.idle(0.5);
  c.send("A");
  EXPECT_FALSE(c.await("OK", 10));
  EXPECT_EQ(c.sim.modem.mode, hostsim::ModemMode::online);
  // Silence on both sides: the modem answers in command state, carrier up.
  c.send_line("");
  c.idle(2);
  c.send("+++");
  ASSERT_TRUE(c.await("OK", 10));
  EXPECT_EQ(c.sim.modem.mode, hostsim::ModemMode::online_command);
  EXPECT_TRUE(hostsim::sim_carrier(c.sim));
  // ATO goes back online to the host still at its prompt.
  c.send_line("ATO");
  ASSERT_TRUE(c.await("CONNECT 2400/REL", 5));
  c.send_line("");
  EXPECT_TRUE(c.await(J("＞"), 10));
  c.idle(2);
  c.send("+++");
  ASSERT_TRUE(c.await("OK", 10));
  c.send_line("ATH0");
  ASSERT_TRUE(c.await("OK", 10));
  EXPECT_FALSE(hostsim::sim_carrier(c.sim));
  EXPECT_FALSE(hostsim::sim_logged_in(c.sim));
}

TEST(HostsimFaults, WrongUserIdAndPasswordLeaveTheErrorAsLastText) {
  struct Case {
    const char* user;
    const char* password;
    const char* await;
    double timeout;
    const char* error;
  } cases[] = {{"XYZ99999", nullptr, "Password --->", 5, "User-ID Error"},
               {"PMK00001", "WRONG123", "＞", 20, "Password ERROR"}};
  for (const Case& k : cases) {
    // Declared before the client, so it outlives the on_event callback that holds a reference to
    // it.
    std::vector<std::string> events;
    SimClient c;
    c.sim.on_event = [&](const std::string& e) { events.push_back(e); };
    c.send_line("ATZ");
    ASSERT_TRUE(c.await("OK", 5));
    c.send_line("ATDT0354710001");
    ASSERT_TRUE(c.read_until("CONNECT", 30));
    for (auto [send, await] :
         {std::pair{" P", "HOST NAME"}, {"C NIF", "Connection-ID  --->"}, {"SVC", "User-ID  --->"}}) {
      c.send_line(send);
      ASSERT_TRUE(c.await(await, 10));
    }
    c.send_line(k.user);
    if (k.password) {
      ASSERT_TRUE(c.await("Password --->", 5));
      c.send_line(k.password);
    }
    std::string text = J(k.await);
    // 5 is the time-out code. The 5 or 20 s spent waiting also serve as the silence that the +++
    // below needs before it.
    EXPECT_EQ(c.wait_for_text(text, k.timeout), 5) << k.error;
    EXPECT_NE(text.find(k.error), std::string::npos) << text;
    // The program's hang-up.
    c.send("+++");
    ASSERT_TRUE(c.await("OK", 10));
    c.send_line("ATH0");
    ASSERT_TRUE(c.await("OK", 10));
    EXPECT_FALSE(hostsim::sim_carrier(c.sim));
    for (const std::string& e : events) {
      EXPECT_EQ(e.find("WRONG123"), std::string::npos);
      EXPECT_EQ(e.find("SAKURA01"), std::string::npos);
    }
    if (k.password) {
      EXPECT_EQ(c.received.find(k.password), std::string::npos) << "a password is never echoed";
    }
  }
}

TEST(HostsimFaults, RefusedMailGetsNoPrompt) {
  const std::vector<std::string> mails[] = {
      {J("ＴＯ：NOBODY01"), J("ＳＵＢ：題"), "text"},
      {J("ＴＯ：PMK00002"), J("ＳＵＢ："), "text"},
      {J("ＴＯ："), J("ＳＵＢ：題"), "text"},
      {"text only"},
  };
  for (const auto& mail : mails) {
    SimClient c;
    ASSERT_TRUE(hostsim_test::dial_and_log_in(c));
    c.send_line("GO MAIL");
    ASSERT_TRUE(c.await(J("＞"), 10));
    c.send_line("2");
    ASSERT_TRUE(c.await(J("本文"), 15));
    for (const std::string& line : mail) c.send_line(line);
    c.send_line("/POST");
    EXPECT_FALSE(c.await(J("＞"), 15)) << mail[0];
    EXPECT_TRUE(hostsim::mailbox_of(c.sim.world, "PMK00002").mails.empty());
    // The service still takes the next command.
    c.send_line("LIST");
    EXPECT_TRUE(c.await(J("受信数"), 10));
  }
}

TEST(HostsimFaults, PacingSendsAbout240BytesASecond) {
  hostsim::Options o;
  o.pace = true;
  SimClient c(o);
  ASSERT_TRUE(hostsim_test::dial_and_log_in(c));
  c.send_line("GO MAIL");
  ASSERT_TRUE(c.await(J("＞"), 10));
  size_t before = c.received.size();
  double start = c.now;
  c.send_line("LIST");
  ASSERT_TRUE(c.await(J("ＭＡＩＬ ＞"), 30));
  double bytes = static_cast<double>(c.received.size() - before);
  EXPECT_GT(bytes, 1000);
  // The rate is 2400 bit/s at ten bits a byte. More than 1000 bytes take over 4 s at that rate, so
  // a tolerance of 0.5 s still tells a paced line from an unpaced one.
  EXPECT_NEAR(c.now - start, bytes / 240.0, 0.5);
}

TEST(HostsimFaults, AKeyAbortsTheDial) {
  SimClient c;
  c.send_line("ATDT0354710001");
  c.idle(0.5);
  c.send("A");
  EXPECT_TRUE(c.await("NO CARRIER", 5));
  // Time moves only when the client waits, so without this a connect still due later would not
  // show up in received.
  c.idle(5);
  EXPECT_EQ(c.received.find("CONNECT"), std::string::npos);
}

}  // namespace
