// A small modem, FENICS network and NIFTY-Serve host of the tests' own, as
// the responder of a scripted line, with a knob for every way they can fail;
// and a program context on such a line.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "message_spy.h"
#include "scripted_line.h"
#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk::test {

// How the far side behaves.  Each reply is what arrives after the command
// ends with CR; an empty reply is silence.
struct Far {
  std::string at_reply = "\r\nOK\r\n";                                 // to each modem command
  std::vector<std::string> dial_lines = {"\r\nCONNECT 2400/REL\r\n"};  // after the dial command
  std::string wake_reply = "\r\nHOST NAME? ";                          // to " P"
  std::string host_reply = "\r\nConnection-ID  --->";                  // to "C NIF"
  std::string service_reply = "\r\nUser-ID  --->";                     // to "SVC"
  std::string user_reply = "\r\nPassword --->";                        // to the User-ID
  std::string password_reply;                                          // to the password
  std::string command_reply;                                           // to each HOSTSET.SGL line
  int commands_answered = 1000;                                        // how many get command_reply
  std::string bye_reply = "\r\nHOST NAME? ";
  std::string star_reply = "*";  // right after bye_reply
  std::string off_reply = "\r\nNO CARRIER\r\n";
  bool confirm_escape = true;                // "OK" to a proper "+++"
  std::string hang_up_reply = "\r\nOK\r\n";  // to "ATH0"
};

// The far side as a responder: a Hayes modem in command mode until it
// connects, then the network and the host; "+++" after and before a second
// of silence goes back to command mode.
class FarSide {
 public:
  FarSide(ScriptedLine& line, Clock& clock, const Far& far) : line_(line), clock_(clock), far_(far) {
    line.responder = [this](ScriptedLine&, std::string_view w) { on_write(w); };
  }
  std::vector<std::string> commands;  // every CR-ended command, in order, and "+++"
  std::vector<double> write_times;
  bool escape_taken = false;
  std::string password_reply() const {
    return far_.password_reply.empty() ? "\r\n" + SJ("ようこそ　ＮＩＦＴＹ－Ｓｅｒｖｅへ") + "\r\n" + SJ("＞")
                                       : far_.password_reply;
  }

 private:
  ScriptedLine& line_;
  Clock& clock_;
  Far far_;
  std::string pending_;
  bool online_ = false;
  int step_ = 0;  // 0 wake, 1 C NIF, 2 SVC, 3 User-ID, 4 password, 5 commands; 10 after BYE
  int answered_ = 0;
  double last_write_ = -100;

  void say(const std::string& s, double delay = 0.1) {
    if (!s.empty()) line_.deliver(s, delay);
  }
  void on_write(std::string_view w) {
    double now = clock_.monotonic();
    write_times.push_back(now);
    if (online_ && w == "+++") {
      commands.push_back("+++");
      bool guarded_before = now - last_write_ >= 1.0;
      last_write_ = now;
      // The modem answers only after the guard time has passed in silence.
      if (guarded_before && far_.confirm_escape) {
        escape_taken = true;
        escape_at_ = now;
        online_ = false;
        say("\r\nOK\r\n", 1.05);
      }
      return;
    }
    if (!online_ && escape_taken && now - escape_at_ < 1.0) {
      // Data within the guard time after "+++" cancels the escape.
      escape_taken = false;
      online_ = true;
    }
    last_write_ = now;
    pending_.append(w);
    size_t cr;
    while ((cr = pending_.find('\r')) != std::string::npos) {
      std::string command = pending_.substr(0, cr);
      pending_.erase(0, cr + 1);
      commands.push_back(command);
      online_ ? online(command) : modem(command);
    }
  }
  double escape_at_ = -100;
  void modem(const std::string& command) {
    if (command.rfind("ATD", 0) == 0) {
      say(command + "\r");  // the echo
      double delay = 2;
      for (const std::string& l : far_.dial_lines) {
        say(l, delay);
        delay += 2;
        if (l.find("CONNECT") != std::string::npos) online_ = true;
      }
      return;
    }
    if (command == "ATH0") {
      say(command + "\r" + far_.hang_up_reply);
      return;
    }
    say(command + "\r" + far_.at_reply);
  }
  void online(const std::string& command) {
    switch (step_) {
      case 0:
        if (command == " P") say(far_.wake_reply), step_ = 1;
        return;
      case 1:
        if (command == "C NIF") say(far_.host_reply), step_ = 2;
        return;
      case 2:
        if (command == "SVC") say(far_.service_reply), step_ = 3;
        return;
      case 3:
        say(far_.user_reply);
        step_ = 4;
        return;
      case 4:
        say(password_reply(), 1);
        step_ = 5;
        return;
      case 5:
        if (command == "BYE") {
          say(far_.bye_reply);
          say(far_.star_reply, 0.2);
          step_ = 10;
        } else if (answered_++ < far_.commands_answered) {
          say(far_.command_reply.empty() ? "\r\n" + command + " done\r\n" + SJ("＞") : far_.command_reply);
        }
        return;
      case 10:
        if (command == "OFF") say(far_.off_reply);
        return;
    }
  }
};

// A program context on a scripted line, in a fresh directory with a modem
// list, a host command list, LOG.FIL open and a chosen condition set.
struct Rig {
  Harness h;
  ScriptedLine line{h.clock};
  MessageSpy spy{h.front, h.ctx.screen};
  Context& ctx = h.ctx;

  Rig() {
    ctx.platform.line = &line;
    ctx.platform.front = &spy;
    ctx.current_file_name = "LOG.FIL";
    EXPECT_TRUE(open_file(ctx, kOpenBytes, "LOG.FIL", ctx.log_file));
    write_file("MODEMSET.SGL", "ATZ\r\nATE1V1X4\r\n");
    write_file("HOSTSET.SGL", "OPT\r\n");
    ctx.connection.access_point_name = SJ("東京");
    ctx.connection.line_type = 2;
    ctx.connection.telephone_number = "03-5471-0001   ";
    ctx.connection.speed_flag = 1;
    ctx.connection.user_id = "PMK00001";
    ctx.connection.password = "SAKURA01";
    ctx.mode_code = 2100;
  }
  // Answers the next n message boxes with RET.
  void answer_messages(size_t n) {
    for (size_t i = 0; i < n; ++i) h.keys({"RET"});
  }
  bool run(const std::function<void()>& step) { return h.run(step); }
  std::string log() {
    close_file(ctx, ctx.log_file);
    ctx.log_file = 0;
    return read_file("LOG.FIL");
  }
};

inline bool sent(const FarSide& far, const std::string& command) {
  for (const std::string& c : far.commands)
    if (c == command) return true;
  return false;
}

}  // namespace pmk::test
