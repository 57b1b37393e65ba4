// A client of the host simulator for tests, on virtual time.
//
// It reads the way the program's wait_for_text does: one byte at a time,
// matching an awaited text only inside the current line (since the last LF),
// keeping only bytes of 32 and above, and on a time-out handing back the
// last non-empty line or partial line.  Time moves only when the client
// waits: straight to the moment the simulator's next output is due.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/hostsim.h"
#include "sim/text.h"

namespace hostsim_test {

// Shift-JIS bytes of a UTF-8 text.
inline std::string J(std::string_view utf8) { return hostsim::to_cp932(utf8); }

inline hostsim::DateTime fixed_time() { return {1996, 4, 2, 21, 30, 0}; }

struct SimClient {
  hostsim::Simulator sim;
  double now = 1000.0;
  std::string pending;   // received, not yet read
  std::string received;  // everything received
  std::string last_text;
  double pre_send_pause = 0.01;

  explicit SimClient(const hostsim::Options& options = {}, hostsim::World world = hostsim::demo_world()) {
    sim.local_time = fixed_time;
    hostsim::sim_start(sim, std::move(world), "", options);
  }

  void pull() {
    uint8_t buf[1024];
    for (;;) {
      size_t n = hostsim::sim_take_output(sim, now, buf, sizeof buf);
      pending.append(reinterpret_cast<const char*>(buf), n);
      received.append(reinterpret_cast<const char*>(buf), n);
      if (n < sizeof buf) break;
    }
  }

  void send(std::string_view bytes) {
    now += pre_send_pause;
    hostsim::sim_receive(sim, now, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  void send_line(std::string_view text) { send(std::string(text) + "\r"); }

  // Lets time pass without reading.
  void idle(double seconds) {
    now += seconds;
    pull();
  }

  // wait_for_text: text empty = read one line (returned in text).  0 or 5.
  int wait_for_text(std::string& text, double timeout) {
    double start = now;
    std::string line;
    last_text.clear();
    for (;;) {
      pull();
      while (!pending.empty()) {
        unsigned char c = static_cast<unsigned char>(pending[0]);
        pending.erase(0, 1);
        if (c == '\n') {
          if (text.empty()) {
            text = line;
            return 0;
          }
          line.clear();
        }
        if (c >= 32) {
          line.push_back(static_cast<char>(c));
          last_text = line;
        }
        if (!text.empty() && line.find(text) != std::string::npos) return 0;
      }
      double due = hostsim::sim_next_due(sim);
      if (due > start + timeout) {
        now = start + timeout + 0.001;
        text = last_text;
        return 5;
      }
      now = std::max(now, due);
    }
  }

  // Waits for a text; true when it came in time.
  bool await(std::string_view text, double timeout) {
    std::string t(text);
    return wait_for_text(t, timeout) == 0;
  }
  // Reads one line; false on a time-out.
  bool read_line(std::string& line, double timeout) {
    line.clear();
    return wait_for_text(line, timeout) == 0;
  }
  // Reads lines until one contains text; the lines read are appended to seen.
  bool read_until(std::string_view text, double timeout, std::vector<std::string>* seen = nullptr) {
    for (;;) {
      std::string line;
      if (!read_line(line, timeout)) return false;
      if (seen) seen->push_back(line);
      if (line.find(text) != std::string::npos) return true;
    }
  }
};

// The client's reading of the count line: the value of the line after its
// double-byte characters are removed, blanks skipped, up to the first
// character that cannot belong to a number.
inline int count_of(std::string_view line) {
  std::string rest;
  for (size_t i = 0; i < line.size();) {
    size_t n = hostsim::char_length(line, i);
    if (n == 1) rest.push_back(line[i]);
    i += n;
  }
  int value = 0;
  for (char c : rest) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The same session steps the program takes, up to the logged-in prompt.
inline bool dial_and_log_in(SimClient& c, const std::string& number = "0354710001",
                            const std::string& user = "PMK00001", const std::string& password = "SAKURA01") {
  c.send_line("ATZ");
  if (!c.await("OK", 5)) return false;
  c.send_line("ATDT" + number);
  if (!c.read_until("CONNECT", 30)) return false;
  c.send_line(" P");
  if (!c.await("HOST NAME", 10)) return false;
  c.send_line("C NIF");
  if (!c.await("Connection-ID  --->", 10)) return false;
  c.send_line("SVC");
  if (!c.await("User-ID  --->", 10)) return false;
  c.send_line(user);
  if (!c.await("Password --->", 5)) return false;
  c.send_line(password);
  return c.await(J("＞"), 20);
}

}  // namespace hostsim_test
