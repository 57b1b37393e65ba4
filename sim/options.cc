// The option words that choose the simulator's faults and pacing, shared by
// the hostsim program and the client's built-in line.
#include <cstdlib>

#include "sim/hostsim.h"

namespace hostsim {

namespace {

// Turns one option word at a time into a change to an Options value. parse_option splits the word
// at its first '=', finds the name in a chain of comparisons, and passes the value to
// parse_seconds or, through step_from_name, to this table of step names. The table serves both
// directions, name to Step and Step to name, so the two lookups cannot disagree. A refused word
// returns false with a message in error.
const struct {
  Step step;
  const char* name;
} kSteps[] = {
    {Step::host_name, "host-name"},
    {Step::connection_id, "connection-id"},
    {Step::user_id, "user-id"},
    {Step::password, "password"},
    {Step::login, "login"},
    {Step::command, "command"},
    {Step::go_mail, "go-mail"},
    {Step::list, "list"},
    {Step::down, "down"},
    {Step::download, "download"},
    {Step::download_end, "download-end"},
    {Step::keep_or_delete, "keep-or-delete"},
    {Step::write_mail, "write-mail"},
    {Step::post, "post"},
    {Step::bye, "bye"},
    {Step::off, "off"},
};

// Also reads the sizes and counts below, not just times. It writes value only on success, so a
// caller's default survives bad text.
bool parse_seconds(std::string_view text, double& value) {
  std::string s(text);
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // strtod stops at the first character it cannot use, so "5s" leaves end on the 's' and is
  // refused. Empty text needs its own test because end then already points at the terminator.
  // Writing !(v >= 0) refuses NaN as well as negatives.
  if (s.empty() || *end != 0 || !(v >= 0) || v > 86400) return false;
  value = v;
  return true;
}

}  // namespace

const char* step_name(Step step) {
  for (const auto& s : kSteps)
    if (s.step == step) return s.name;
  // Step::none has no row in the table, so it ends here.
  return "none";
}

// The match is exact and case-sensitive; step is left untouched when nothing matches.
bool step_from_name(std::string_view name, Step& step) {
  for (const auto& s : kSteps) {
    if (name == s.name) {
      step = s.step;
      return true;
    }
  }
  return false;
}

bool parse_option(std::string_view word, Options& o, std::string& error) {
  std::string_view value;
  size_t eq = word.find('=');
  // Without '=', eq is npos, so substr takes the whole word and value stays empty.
  std::string_view name = word.substr(0, eq);
  if (eq != std::string_view::npos) value = word.substr(eq + 1);
  // Captures value by reference, so it sees whatever value holds at the time of the call.
  auto need_step = [&](Step& step) {
    if (step_from_name(value, step) && step != Step::none) return true;
    error = std::string(name) + ": unknown step \"" + std::string(value) + "\" (see --help)";
    return false;
  };
  if (name == "--pace") {
    o.pace = true;
  } else if (name == "--busy") {
    o.all_busy = true;
  } else if (name == "--no-answer") {
    o.no_answer = true;
  } else if (name == "--no-ok") {
    o.modem_never_ok = true;
  } else if (name == "--drop-download") {
    o.drop_in_download = true;
  } else if (name == "--silent") {
    return need_step(o.silent_step);
  } else if (name == "--split") {
    return need_step(o.split_step);
  } else if (name == "--late") {
    size_t colon = value.find(':');
    std::string_view seconds = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    // "--late=login:5" gives seconds "5" and value "login". The cut must come before need_step,
    // which looks up value as a whole.
    value = value.substr(0, colon);
    if (!need_step(o.late_step)) return false;
    // With no seconds given, late_seconds keeps what it held. The step is already stored by now,
    // so a refusal here leaves that change in o.
    if (!seconds.empty() && !parse_seconds(seconds, o.late_seconds)) {
      error = "--late: bad number of seconds";
      return false;
    }
  } else if (name == "--connect-delay") {
    if (!parse_seconds(value, o.connect_seconds)) {
      error = "--connect-delay: bad number of seconds";
      return false;
    }
  } else if (name == "--idle") {
    // Zero is accepted and means no limit, since sim_advance arms the idle timer only for values
    // above 0.
    if (!parse_seconds(value, o.idle_seconds)) {
      error = "--idle: bad number of seconds";
      return false;
    }
  } else if (name == "--max-mail") {
    double kb = 0;
    if (!parse_seconds(value, kb) || kb < 1 || kb > 65536) {
      error = "--max-mail: kilobytes from 1 to 65536";
      return false;
    }
    // Fractions count here: 1.5 becomes 1536 bytes.
    o.max_mail_bytes = static_cast<size_t>(kb * 1024);
  } else if (name == "--max-line") {
    double bytes = 0;
    if (!parse_seconds(value, bytes) || bytes < 80 || bytes > 65536) {
      error = "--max-line: bytes from 80 to 65536";
      return false;
    }
    o.max_line_bytes = static_cast<size_t>(bytes);
  } else if (name == "--password-tries") {
    double n = 0;
    if (!parse_seconds(value, n) || n < 1 || n > 100) {
      error = "--password-tries: a number from 1 to 100";
      return false;
    }
    // The cast drops any fraction, so 2.9 allows 2.
    o.max_password_failures = static_cast<int>(n);
  } else if (name == "--noise") {
    // Stands for a bare "--noise"; the help text repeats this figure.
    double rate = 0.01;
    if (!value.empty() && (!parse_seconds(value, rate) || rate > 1)) {
      error = "--noise: the rate is a number from 0 to 1";
      return false;
    }
    o.noise_rate = rate;
  } else {
    error = "unknown option " + std::string(word);
    return false;
  }
  return true;
}

// The step list and defaults are written out by hand, so a change to kSteps or to a default must
// be repeated here.
const char* options_help() {
  return "  --pace               send at the real 2400 bit/s (about 240 bytes a second)\n"
         "  --busy               every number dialled is busy (\"BUSY\")\n"
         "  --no-answer          nobody answers: \"NO CARRIER\" after S7 seconds\n"
         "  --no-ok              the modem never says \"OK\"\n"
         "  --silent=STEP        that step of the dialogue is never answered\n"
         "  --late=STEP[:SECS]   that step is answered SECS seconds late (default 20)\n"
         "  --split=STEP         the text the client awaits at that step is split by a line break\n"
         "  --noise[=RATE]       line noise: a stray byte before a byte sent with chance RATE (0.01)\n"
         "  --drop-download      the carrier drops halfway through a download\n"
         "  --connect-delay=SECS seconds from a dial to its connect or busy report (default 2)\n"
         "  --idle=SECS          end a call with no input for SECS seconds (default: 600 with\n"
         "                       --listen, else never)\n"
         "  --max-mail=KB        refuse a mail whose text is longer (default 64)\n"
         "  --max-line=BYTES     refuse an input line that is longer (default 1024)\n"
         "  --password-tries=N   wrong passwords that end a call (default 3)\n"
         "  STEP is one of: host-name connection-id user-id password login command go-mail list\n"
         "  down download download-end keep-or-delete write-mail post bye off\n";
}

}  // namespace hostsim
