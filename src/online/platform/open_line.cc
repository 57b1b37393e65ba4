/*
 * Turns a line description into an open line by matching its prefix and handing the remainder to
 * the opener for that kind. The simulator is tried first, because its options may themselves
 * contain colons; the other kinds are told apart by the text before the first colon. A malformed
 * description ends in null with a usage text in error, before any device or network is touched,
 * while failures of the opening itself are reported by the openers.
 */
#include "online/platform/open_line.h"

#include "online/platform/fd_line.h"
#include "online/platform/sim_line.h"

namespace pmk {

namespace {

// Splits "HOST:PORT" (the host may be an IPv6 address in brackets).
bool split_host_port(const std::string& text, std::string& host, std::string& port) {
  // The last colon separates the port, so an IPv6 host keeps its own: "[::1]:23" gives host "::1"
  // and port "23". The port is not checked to be a number.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Brackets with nothing between them, as in "[]:23", leave an empty host and are refused here.
  return !host.empty();
}

// "sim[:DIR][,OPTION...]": the simulator's world in DIR ("hostsim/" when none
// is named), and hostsim's fault and pacing options without their "--"
// ("sim,pace", "sim:world,busy", "sim,late=login:30").
bool parse_sim_spec(const std::string& spec, std::string& dir, hostsim::Options& options, std::string& error) {
  // An empty spec means plain "sim"; the size test keeps substr(3) from throwing on it.
  std::string rest = spec.size() > 3 ? spec.substr(3) : std::string();
  size_t comma = rest.find(',');
  // For "sim:world,busy" rest is ":world,busy" and comma is 6, so five characters from index 1
  // give "world". Without a colon dir stays empty, and open_sim_line puts in its default.
  if (!rest.empty() && rest[0] == ':') dir = rest.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
  while (comma != std::string::npos) {
    size_t next = rest.find(',', comma + 1);
    std::string word = rest.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    // Empty words, as in "sim,,pace", are skipped; the first option refused ends the parse.
    if (!word.empty() && !hostsim::parse_option("--" + word, options, error)) {
      error = "--line=" + spec + ": " + error;
      return false;
    }
    comma = next;
  }
  return true;
}

}  // namespace

std::unique_ptr<SerialLine> open_line(const std::string& spec, Clock& clock, std::string& error) {
  error.clear();
  size_t colon = spec.find(':');
  // Without a colon, npos makes the whole spec the kind.
  std::string kind = spec.substr(0, colon);
  std::string rest = colon == std::string::npos ? std::string() : spec.substr(colon + 1);

  // The character after "sim" is tested so that a word such as "simple" falls through to the
  // unknown-line error.
  if (spec.empty() || spec == "sim" || spec.rfind("sim:", 0) == 0 || spec.rfind("sim,", 0) == 0) {
    // The built-in host simulator, answering on the program's own clock.
    std::string dir;
    hostsim::Options options;
    if (!parse_sim_spec(spec, dir, options, error)) return nullptr;
    return open_sim_line(dir, clock, options, error);
  }
  if (kind == "tty") {
    if (rest.empty()) {
      error = "--line=tty:DEVICE needs a device, for example tty:/dev/ttyUSB0";
      return nullptr;
    }
    return open_tty_line(rest, error);
  }
  if (kind == "tcp" || kind == "telnet") {
    std::string host, port;
    if (!split_host_port(rest, host, port)) {
      error = "--line=" + kind + ":HOST:PORT needs a host and a port, for example " + kind + ":localhost:2323";
      return nullptr;
    }
    if (kind == "tcp") return open_tcp_line(host, port, error);
#ifdef POSMIKAN_HAVE_TELNET
    return open_telnet_line(host, port, error);
#else
    error = "telnet lines are not built in (libtelnet was not found at build time)";
    return nullptr;
#endif
  }
  error = "unknown line \"" + spec + "\" (use sim[:DIR][,OPTION...], tty:DEVICE, tcp:HOST:PORT or telnet:HOST:PORT)";
  return nullptr;
}

}  // namespace pmk
