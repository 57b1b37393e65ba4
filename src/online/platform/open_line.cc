#include "online/platform/open_line.h"

#include "online/platform/fd_line.h"
#include "online/platform/sim_line.h"

namespace pmk {

namespace {

// Splits "HOST:PORT" (the host may be an IPv6 address in brackets).
bool split_host_port(const std::string& text, std::string& host, std::string& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return !host.empty();
}

}  // namespace

std::unique_ptr<SerialLine> open_line(const std::string& spec, Clock& clock, std::string& error) {
  error.clear();
  size_t colon = spec.find(':');
  std::string kind = spec.substr(0, colon);
  std::string rest = colon == std::string::npos ? std::string() : spec.substr(colon + 1);

  if (kind.empty() || kind == "sim") {
    // The built-in host simulator, its world in `rest` ("hostsim/" when none
    // is named), answering on the program's own clock.
    return open_sim_line(rest, clock, hostsim::Options{}, error);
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
  error = "unknown line \"" + spec + "\" (use sim, sim:DIR, tty:DEVICE, tcp:HOST:PORT or telnet:HOST:PORT)";
  return nullptr;
}

}  // namespace pmk
