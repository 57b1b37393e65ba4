// The simulated Hayes modem, the output queue and the three timed events.
//
// In command state the modem echoes what it is sent (E1), collects a command
// line after "AT" up to CR (S3), executes it letter by letter and answers with
// a result code: verbose words (V1) or numbers (V0), none at all with Q1.
// ATD starts a call that ends, after a delay, in a connect, a busy report or
// no answer.  Online, every byte goes to the access point; three escape
// characters (S2, "+") between two silences of the guard time (S12, fiftieths
// of a second) bring the online command state, where ATH0 hangs up and ATO
// goes back online.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "sim/internal.h"
#include "sim/text.h"

namespace hostsim {

namespace {

enum class Result { ok, connect, no_carrier, error, busy };

void modem_result(Simulator& sim, Result result) {
  const ModemSettings& st = sim.modem.settings;
  if (st.quiet) return;
  if (result == Result::ok && sim.options.modem_never_ok) return;
  const char* word = "OK";
  int code = 0;
  std::string connect;
  switch (result) {
    case Result::ok:
      break;
    case Result::connect:
      connect = st.result_set == 0 ? "CONNECT" : sim.modem.error_corrected_link ? "CONNECT 2400/REL" : "CONNECT 2400";
      word = connect.c_str();
      code = st.result_set == 0 ? 1 : 10;
      break;
    case Result::no_carrier:
      word = "NO CARRIER";
      code = 3;
      break;
    case Result::error:
      word = "ERROR";
      code = 4;
      break;
    case Result::busy:
      word = "BUSY";
      code = 7;
      break;
  }
  std::string cr(1, static_cast<char>(st.s[3])), lf(1, static_cast<char>(st.s[4]));
  if (st.verbose) {
    queue_output(sim, cr + lf + word + cr + lf, false);
  } else {
    queue_output(sim, std::to_string(code) + cr, false);
  }
}

void modem_text_line(Simulator& sim, const std::string& text) {
  const ModemSettings& st = sim.modem.settings;
  std::string cr(1, static_cast<char>(st.s[3])), lf(1, static_cast<char>(st.s[4]));
  queue_output(sim, cr + lf + text + cr + lf, false);
}

// Network output still to come is lost with the carrier.
void discard_network_output(Simulator& sim, double after) {
  for (Chunk& c : sim.output) {
    if (!c.from_network) continue;
    size_t keep = c.bytes.size();
    if (c.interval > 0) {
      double sent = std::floor((after - c.start) / c.interval + 1e-9);
      keep = sent <= 0 ? 0 : std::min(c.bytes.size(), static_cast<size_t>(sent));
    } else if (c.start > after) {
      keep = 0;
    }
    c.bytes.resize(std::max(keep, c.taken));
  }
  std::erase_if(sim.output, [](const Chunk& c) { return c.taken >= c.bytes.size(); });
}

// The idle limit passed: a logged-in member is logged off, the carrier
// dropped, and the call ended.
void end_idle_call(Simulator& sim) {
  note_event(sim, "idle: call ended");
  sim.end_call = true;
  if (!sim.modem.carrier) return;
  if (sim_logged_in(sim)) note_access(sim, sim.session.user_id, "logoff idle");
  std::string text = HS("\r\n　一定時間入力がありませんでしたので、接続を終わります。\r\n");
  queue_output(sim, text + "\r\nCLR DTE\r\n", true);
  drop_carrier_at(sim, output_end(sim) + 0.2);
}

void hang_up(Simulator& sim) {
  Modem& m = sim.modem;
  if (m.carrier) note_event(sim, "hang up");
  discard_network_output(sim, sim.time);
  m.carrier = false;
  m.error_corrected_link = false;
  m.mode = ModemMode::command;
  m.drop_due = kNever;
  m.escape_due = kNever;
  m.plus_count = 0;
  network_reset(sim);
}

void lose_carrier(Simulator& sim) {
  Modem& m = sim.modem;
  if (!m.carrier) return;
  note_event(sim, "carrier lost");
  hang_up(sim);
  modem_result(sim, Result::no_carrier);
}

void start_dial(Simulator& sim, std::string_view dial) {
  Modem& m = sim.modem;
  std::string digits;
  int pauses = 0;
  bool stay_in_command = false;
  for (char c : dial) {
    if (c >= '0' && c <= '9') digits.push_back(c);
    if (c == ',') ++pauses;
    if (c == ';') stay_in_command = true;
  }
  sim.dialled.push_back(digits);
  note_event(sim, "dial " + digits);
  if (sim.world_deferred) {
    std::string error;
    World world;
    if (!open_world(sim.world_dir, world, error, !sim.mailboxes_on_demand)) {
      note_event(sim, "world: " + error);
      sim.last_save_error = error;
      modem_result(sim, Result::error);
      return;
    }
    sim.world = std::move(world);
    sim.world_deferred = false;
  }
  if (stay_in_command) {
    modem_result(sim, Result::ok);
    return;
  }
  const AccessPoint* found = nullptr;
  for (const AccessPoint& ap : sim.world.access_points)
    if (!digits.empty() && digits_of(ap.number) == digits) found = &ap;
  double delay = sim.options.connect_seconds + pauses * m.settings.s[8];
  m.outcome_error_correction = false;
  if (sim.options.all_busy || (found && found->busy)) {
    m.outcome = DialOutcome::busy;
  } else if (sim.options.no_answer || !found) {
    m.outcome = DialOutcome::no_answer;
    delay = m.settings.s[7];
  } else if (m.settings.error_control == 2 && !found->error_correction) {
    m.outcome = DialOutcome::no_answer;  // a reliable link was demanded and cannot be had
  } else {
    m.outcome = DialOutcome::connect;
    m.outcome_error_correction = found->error_correction && m.settings.error_control >= 2;
  }
  m.mode = ModemMode::dialling;
  m.call_due = sim.time + delay;
}

void end_dial(Simulator& sim) {
  Modem& m = sim.modem;
  m.call_due = kNever;
  switch (m.outcome) {
    case DialOutcome::connect:
      m.mode = ModemMode::online;
      m.carrier = true;
      m.error_corrected_link = m.outcome_error_correction;
      m.last_received = sim.time;
      m.plus_count = 0;
      note_event(sim, m.error_corrected_link ? "connect 2400 error-corrected" : "connect 2400");
      modem_result(sim, Result::connect);
      network_connected(sim);
      break;
    case DialOutcome::busy:
      m.mode = ModemMode::command;
      modem_result(sim, m.settings.result_set >= 3 ? Result::busy : Result::no_carrier);
      break;
    case DialOutcome::no_answer:
      m.mode = ModemMode::command;
      modem_result(sim, Result::no_carrier);
      break;
  }
}

// AT&V: the active settings, as a Hayes-compatible modem lists them: the
// command settings, then the registers a 2400 bit/s modem uses, eight a line.
void list_settings(Simulator& sim) {
  const ModemSettings& st = sim.modem.settings;
  const std::string eol = std::string(1, static_cast<char>(st.s[3])) + static_cast<char>(st.s[4]);
  char text[64];
  std::snprintf(text, sizeof text, "E%d Q%d V%d X%d \\N%d", st.echo ? 1 : 0, st.quiet ? 1 : 0, st.verbose ? 1 : 0,
                st.result_set, st.error_control);
  std::string listing = eol + "ACTIVE PROFILE:" + eol + text + eol;
  for (int r = 0; r <= 27; ++r) {
    std::snprintf(text, sizeof text, "S%02d:%03d", r, st.s[r]);
    listing += text;
    listing += r % 8 == 7 || r == 27 ? eol : " ";
  }
  queue_output(sim, listing, false);
}

// Reads the number after a command letter; `fallback` when there is none.
int read_number(std::string_view cmd, size_t& i, int fallback) {
  if (i >= cmd.size() || cmd[i] < '0' || cmd[i] > '9') return fallback;
  int n = 0;
  while (i < cmd.size() && cmd[i] >= '0' && cmd[i] <= '9') {
    n = std::min(n * 10 + (cmd[i] - '0'), 1000);
    ++i;
  }
  return n;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Executes the text after "AT".  Answers with one result code at the end.
void execute_command(Simulator& sim, std::string_view cmd) {
  Modem& m = sim.modem;
  ModemSettings& st = m.settings;
  bool go_online = false;
  size_t i = 0;
  auto in_range = [](int n, int lo, int hi) { return n >= lo && n <= hi; };
  while (i < cmd.size()) {
    char c = upper(cmd[i++]);
    bool ok = true;
    switch (c) {
      case ' ':
        break;
      case 'E': {
        int n = read_number(cmd, i, 0);
        if ((ok = in_range(n, 0, 1))) st.echo = n == 1;
        break;
      }
      case 'V': {
        int n = read_number(cmd, i, 0);
        if ((ok = in_range(n, 0, 1))) st.verbose = n == 1;
        break;
      }
      case 'Q': {
        int n = read_number(cmd, i, 0);
        if ((ok = in_range(n, 0, 1))) st.quiet = n == 1;
        break;
      }
      case 'X': {
        int n = read_number(cmd, i, 0);
        if ((ok = in_range(n, 0, 4))) st.result_set = n;
        break;
      }
      case 'C':  // carrier always on
      case 'F':  // full duplex
      case 'N':  // automatic speed
      case 'Y':  // long-space disconnect
        ok = in_range(read_number(cmd, i, 0), 0, 1);
        break;
      case 'W':  // the connect report's detail
        ok = in_range(read_number(cmd, i, 0), 0, 2);
        break;
      case 'Z':
        if (!(ok = in_range(read_number(cmd, i, 0), 0, 1))) break;
        if (m.carrier) hang_up(sim);
        st = default_modem_settings();
        break;
      case '&': {
        char what = i < cmd.size() ? upper(cmd[i++]) : 0;
        int n = read_number(cmd, i, 0);
        if (what == 'F') {
          st = default_modem_settings();
        } else if (what == 'V') {
          list_settings(sim);
        } else if (what == 'Z') {
          // A stored number: the rest of the line is the dial string.
          i = cmd.size();
        } else {
          // Profiles (&W, &Y), lines (&C, &D, &S, &R), tests (&T), the
          // others only remembered by a real modem: accepted.
          ok = what != 0 && std::string_view("CDKQSWYGRLPJTX").find(what) != std::string_view::npos && n <= 9;
        }
        break;
      }
      case 'H': {
        int n = read_number(cmd, i, 0);
        if (!(ok = in_range(n, 0, 1))) break;
        if (n == 0 && m.carrier) hang_up(sim);
        break;
      }
      case 'O':
        read_number(cmd, i, 0);
        ok = m.mode == ModemMode::online_command && m.carrier;
        go_online = ok;
        break;
      case 'L':
      case 'M':
        ok = in_range(read_number(cmd, i, 0), 0, 3);
        break;
      case 'B':
        ok = in_range(read_number(cmd, i, 0), 0, 1);
        break;
      case 'P':
      case 'T':
        break;
      case 'I': {
        int n = read_number(cmd, i, 0);
        static const char* const info[] = {"2400", "255", "OK", "HOSTSIM 2400 MNP5", "V.22bis V.42 MNP2-5"};
        if ((ok = in_range(n, 0, 4)) && n != 2) modem_text_line(sim, info[n]);
        break;
      }
      case 'S': {
        int reg = read_number(cmd, i, -1);
        if (!(ok = in_range(reg, 0, static_cast<int>(st.s.size()) - 1))) break;
        if (i < cmd.size() && cmd[i] == '=') {
          ++i;
          int v = read_number(cmd, i, 0);
          if ((ok = in_range(v, 0, 255))) st.s[reg] = v;
        } else if (i < cmd.size() && cmd[i] == '?') {
          ++i;
          char text[8];
          std::snprintf(text, sizeof text, "%03d", st.s[reg]);
          modem_text_line(sim, text);
        }
        break;
      }
      case '\\': {
        char what = i < cmd.size() ? upper(cmd[i++]) : 0;
        int n = read_number(cmd, i, 0);
        if (what == 'N') {
          if ((ok = in_range(n, 0, 5))) st.error_control = n;
        } else {
          ok = what != 0 && std::string_view("QVJXGKCATBE").find(what) != std::string_view::npos && n <= 9;
        }
        break;
      }
      case '%': {
        char what = i < cmd.size() ? upper(cmd[i++]) : 0;
        int n = read_number(cmd, i, 0);
        ok = (what == 'C' || what == 'E') && n <= 3;
        break;
      }
      case 'D':
        if (m.carrier) {
          ok = false;
          break;
        }
        start_dial(sim, cmd.substr(i));
        return;
      default:
        ok = false;
        break;
    }
    if (!ok) {
      modem_result(sim, Result::error);
      return;
    }
  }
  if (go_online) {
    m.mode = ModemMode::online;
    m.last_received = sim.time;
    m.plus_count = 0;
    modem_result(sim, Result::connect);
    return;
  }
  modem_result(sim, Result::ok);
}

// How many echoed bytes may wait unread at the end of the output; more are
// dropped, as a modem's full buffer drops them.
constexpr size_t kEchoBacklog = 64 * 1024;

// The echo of one byte in command state.  It joins the last chunk of the
// output when that is the modem's own and joining changes no byte's moment,
// so that a long command line costs a byte per byte and not a chunk per
// byte (a 10 MB line took hundreds of megabytes); and the unread echo stays
// bounded.
void echo_byte(Simulator& sim, uint8_t b) {
  const double interval = sim.options.pace ? kByteSeconds : 0.0;
  if (!sim.output.empty()) {
    Chunk& c = sim.output.back();
    const bool joins = !c.from_network && c.interval == interval &&
                       (interval == 0 || c.start + static_cast<double>(c.bytes.size()) * interval >= sim.time);
    if (joins) {
      if (c.bytes.size() - c.taken >= kEchoBacklog) return;
      c.bytes.push_back(static_cast<char>(b));
      return;
    }
  }
  queue_output(sim, std::string(1, static_cast<char>(b)), false);
}

void command_byte(Simulator& sim, uint8_t b) {
  Modem& m = sim.modem;
  const ModemSettings& st = m.settings;
  if (st.echo) echo_byte(sim, b);
  if (!m.in_command) {
    if (m.saw_a && (b == 'T' || b == 't')) {
      m.in_command = true;
      m.command.clear();
    } else if (m.saw_a && b == '/') {
      // "A/": the last command line again, at once, without a CR.
      m.saw_a = false;
      execute_command(sim, m.last_command);
      return;
    }
    m.saw_a = b == 'A' || b == 'a';
    return;
  }
  if (b == st.s[3]) {
    m.in_command = false;
    m.saw_a = false;
    if (m.command.size() > 40) {
      modem_result(sim, Result::error);
    } else {
      m.last_command = m.command;
      execute_command(sim, m.command);
    }
    m.command.clear();
  } else if (b == st.s[5]) {
    if (!m.command.empty()) m.command.pop_back();
  } else if (b >= 32 && m.command.size() <= 40) {
    m.command.push_back(static_cast<char>(b));
  }
}

void online_byte(Simulator& sim, uint8_t b) {
  Modem& m = sim.modem;
  const ModemSettings& st = m.settings;
  double guard = st.s[12] / 50.0;
  if (st.s[2] <= 127 && b == st.s[2]) {
    if (m.plus_count == 0) {
      m.plus_count = sim.time - m.last_received >= guard ? 1 : 0;
    } else if (m.plus_count < 3 && sim.time - m.last_plus <= guard) {
      ++m.plus_count;
    } else {
      m.plus_count = 0;
    }
    m.last_plus = sim.time;
    m.escape_due = m.plus_count == 3 ? sim.time + guard : kNever;
  } else {
    m.plus_count = 0;
    m.escape_due = kNever;
  }
  m.last_received = sim.time;
  network_receive(sim, b);
}

}  // namespace

ModemSettings default_modem_settings() {
  ModemSettings st;
  st.s = {};
  st.s[2] = 43;   // escape character "+"
  st.s[3] = 13;   // CR
  st.s[4] = 10;   // LF
  st.s[5] = 8;    // BS
  st.s[6] = 2;    // seconds of waiting for the dial tone
  st.s[7] = 50;   // seconds of waiting for the carrier
  st.s[8] = 2;    // seconds of a comma in the dial string
  st.s[9] = 6;    // carrier detect time, tenths
  st.s[10] = 14;  // carrier loss time, tenths
  st.s[11] = 95;  // tone duration, ms
  st.s[12] = 50;  // guard time, fiftieths of a second
  return st;
}

void note_event(Simulator& sim, const std::string& text) {
  if (sim.on_event) sim.on_event(text);
}

void note_access(Simulator& sim, const std::string& user_id, const std::string& event) {
  if (sim.on_access) sim.on_access(user_id, event);
}

double output_end(const Simulator& sim) {
  if (sim.output.empty()) return sim.time;
  const Chunk& c = sim.output.back();
  return std::max(sim.time, c.start + static_cast<double>(c.bytes.size()) * c.interval);
}

void queue_output(Simulator& sim, std::string_view bytes, bool from_network, double delay) {
  if (bytes.empty()) return;
  Chunk c;
  c.start = std::max(sim.time + delay, output_end(sim));
  c.interval = sim.options.pace ? kByteSeconds : 0.0;
  c.from_network = from_network;
  if (from_network && sim.options.noise_rate > 0) {
    for (char b : bytes) {
      // xorshift64: a fixed sequence per seed, so a noisy run can be repeated.
      uint64_t& x = sim.noise_state;
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      if (static_cast<double>(x % 1000000) / 1e6 < sim.options.noise_rate) {
        char noise = static_cast<char>((x >> 24) & 0xFF);
        if (noise == '\n' || noise == '\r') noise = '\x7F';
        c.bytes.push_back(noise);
      }
      c.bytes.push_back(b);
    }
  } else {
    c.bytes.assign(bytes);
  }
  sim.output.push_back(std::move(c));
}

void drop_carrier_at(Simulator& sim, double when) { sim.modem.drop_due = std::min(sim.modem.drop_due, when); }

void sim_start(Simulator& sim, World world, const std::string& world_dir, const Options& options) {
  sim.options = options;
  sim.world = std::move(world);
  sim.world_dir = world_dir;
  sim.modem = Modem{};
  sim.session = Session{};
  sim.output.clear();
  sim.dialled.clear();
  sim.noise_state = 0x9E3779B97F4A7C15ull ^ options.noise_seed;
  sim.end_call = false;
  if (!sim.local_time) {
    sim.local_time = [] {
      time_t t = ::time(nullptr);
      struct tm tm {};
      localtime_r(&t, &tm);
      return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    };
  }
}

void sim_start_deferred(Simulator& sim, const std::string& world_dir, const Options& options) {
  sim_start(sim, World{}, world_dir, options);
  sim.world_deferred = true;
}

bool sim_open(Simulator& sim, const std::string& world_dir, const Options& options, std::string& error) {
  World world;
  if (!open_world(world_dir, world, error)) return false;
  sim_start(sim, std::move(world), world_dir, options);
  return true;
}

void sim_advance(Simulator& sim, double now) {
  Modem& m = sim.modem;
  // The idle limit runs from the first moment the simulator is driven.
  if (sim.options.idle_seconds > 0 && m.idle_due == kNever && !sim.end_call)
    m.idle_due = std::max(sim.time, now) + sim.options.idle_seconds;
  for (;;) {
    double due = std::min({m.call_due, m.escape_due, m.drop_due, m.idle_due});
    if (due > now) break;
    sim.time = std::max(sim.time, due);
    if (due == m.idle_due) {
      m.idle_due = kNever;
      end_idle_call(sim);
    } else if (due == m.call_due) {
      end_dial(sim);
    } else if (due == m.escape_due) {
      m.escape_due = kNever;
      m.plus_count = 0;
      if (m.mode == ModemMode::online) {
        m.mode = ModemMode::online_command;
        note_event(sim, "escape to command state");
        modem_result(sim, Result::ok);
      }
    } else {
      m.drop_due = kNever;
      lose_carrier(sim);
    }
  }
  sim.time = std::max(sim.time, now);
}

void sim_receive(Simulator& sim, double now, const uint8_t* bytes, size_t n) {
  sim_advance(sim, now);
  if (n > 0 && sim.options.idle_seconds > 0 && !sim.end_call) sim.modem.idle_due = sim.time + sim.options.idle_seconds;
  for (size_t i = 0; i < n; ++i) {
    switch (sim.modem.mode) {
      case ModemMode::dialling:
        // Any character aborts a dial in progress.
        sim.modem.call_due = kNever;
        sim.modem.mode = ModemMode::command;
        modem_result(sim, Result::no_carrier);
        break;
      case ModemMode::online:
        online_byte(sim, bytes[i]);
        break;
      case ModemMode::command:
      case ModemMode::online_command:
        command_byte(sim, bytes[i]);
        break;
    }
  }
}

size_t sim_take_output(Simulator& sim, double now, uint8_t* buf, size_t max) {
  sim_advance(sim, now);
  size_t n = 0;
  while (n < max && !sim.output.empty()) {
    Chunk& c = sim.output.front();
    while (c.taken < c.bytes.size() && n < max) {
      double due = c.start + static_cast<double>(c.taken + 1) * c.interval;
      if (due > now) return n;
      buf[n++] = static_cast<uint8_t>(c.bytes[c.taken++]);
    }
    if (c.taken < c.bytes.size()) break;
    sim.output.pop_front();
  }
  return n;
}

double sim_next_due(const Simulator& sim) {
  const Modem& m = sim.modem;
  double due = std::min({m.call_due, m.escape_due, m.drop_due, m.idle_due});
  if (!sim.output.empty()) {
    const Chunk& c = sim.output.front();
    due = std::min(due, c.start + static_cast<double>(c.taken + 1) * c.interval);
  }
  return due;
}

}  // namespace hostsim
