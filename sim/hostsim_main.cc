// hostsim: the host simulator as a program of its own, on a pty or on a TCP
// port, for the client's tty: and tcp:/telnet: lines and for ordinary
// terminal programs; and the commands that look after a world's members.
//
// On a port every call runs in a thread of its own, with its own modem,
// access point and host session, up to --max-calls at once; a caller over
// the limit hears BUSY (on telnet, a line saying the host is full) and is
// let go.  A call's thread blocks in poll(2) on its link and on a pipe that
// signals the end of the program, woken by received bytes, by room to write
// or by the moment the simulator's next output or timed event is due; an
// idle call costs no CPU.  Threads rather than one event loop, because a
// call's slow steps (checking a password hash takes some 30 ms of CPU, a
// mailbox change waits for the disk) then hold up only that call.  The calls
// share nothing in memory but the failure log and the access log, each under
// a mutex; they meet in the world's files, which are changed whole and under
// locks that also hold against another hostsim on the same world.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sim/hostsim.h"

#ifdef POSMIKAN_HAVE_TELNET
#include <libtelnet.h>
#endif

namespace {

// Written by the signal handler; every call's poll watches the read end.
int stop_pipe[2] = {-1, -1};
// Read by every call's thread: an atomic that needs no lock, so the handler may set it.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_signal(int) {
  stop_requested = true;
  if (stop_pipe[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_pipe[1], &b, 1);
  }
}

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Args {
  bool pty = false;
  bool listen = false;
  bool telnet = false;
  bool verbose = false;
  bool idle_given = false;
  int max_calls = 64;
  int pty_mode = -1;
  std::string host = "127.0.0.1";
  std::string port;
  std::string world = "hostsim";
  std::string log_file;
  hostsim::Options options;
};

void print_help() {
  std::printf(
      "Usage: hostsim (--pty | --listen [HOST:]PORT [--telnet]) [--world DIR] [options]\n"
      "       hostsim user add USER-ID NAME... [--password-stdin] [--world DIR]\n"
      "       hostsim user passwd USER-ID [--password-stdin] [--world DIR]\n"
      "       hostsim user del USER-ID [--world DIR]\n"
      "       hostsim world upgrade [--world DIR]\n"
      "       hostsim world new [--world DIR]\n"
      "\n"
      "Plays a Hayes modem (2400 bit/s, MNP), the FENICS access point and the\n"
      "NIFTY-Serve host with its electronic mail, in Shift-JIS.\n"
      "\n"
      "  --pty                 on a new pty; the first line of output is its path (the\n"
      "                        client's tty: line, picocom, socat FILE:...,raw,echo=0)\n"
      "  --pty-mode=MODE       the pty's permissions in octal (it is made 0600: for the\n"
      "                        user who runs hostsim alone); 0660 lets its group in\n"
      "  --listen HOST:PORT    on a TCP port (HOST defaults to 127.0.0.1; 0.0.0.0 for every\n"
      "                        address; PORT 0 picks a free one); the first line of output\n"
      "                        is \"listening on HOST:PORT\".  Calls are served at once.\n"
      "  --telnet              speak telnet on the port (BINARY both ways, SGA, WILL ECHO)\n"
      "  --max-calls=N         calls served at once on the port (default 64); one more\n"
      "                        hears BUSY (telnet: a line saying the host is full)\n"
      "  --log FILE            the access log (time, caller, User-ID, event; never a\n"
      "                        password) appended to FILE; with --listen it goes to\n"
      "                        stderr when no file is named\n"
      "  --world DIR           the world's directory (default hostsim/); created with the\n"
      "                        demo world when it has none\n"
      "  --verbose             report calls, log-ins and mail on stderr (never a password)\n"
      "  --help                this text\n"
      "\n"
      "Members (world.txt is rewritten whole; its other lines are kept):\n"
      "  user add              a new member; the password is asked twice without echo, or\n"
      "                        read as one line from stdin with --password-stdin; stored\n"
      "                        as a yescrypt hash.  A missing world is created empty (the\n"
      "                        demo access points, no members)\n"
      "  user passwd           a member's new password\n"
      "  user del              removes a member (the mailbox file stays)\n"
      "  world upgrade         replaces every password written in the clear by its hash\n"
      "  world new             creates an empty world\n"
      "\n"
      "Faults, pacing and limits:\n"
      "%s"
      "\n"
      "The demo world:\n"
      "  03-5471-0001  access point, connects with error correction: CONNECT 2400/REL\n"
      "                (CONNECT 2400 after AT\\N0)\n"
      "  03-5471-0002  access point, always busy: BUSY\n"
      "  any other number is not answered: NO CARRIER after S7 (50) seconds\n"
      "  PMK00001 / SAKURA01  デモ　太郎, a dozen mails waiting\n"
      "  PMK00002 / MOMIJI02  a second member to write to\n"
      "\n"
      "A session: ATZ, ATDT0354710001, \" P\", C NIF, SVC, PMK00001, SAKURA01, GO MAIL,\n"
      "LIST, DOWN PROT:NON <identifier>, 1, 2, BYE, OFF.  Hang up with +++ then ATH0\n"
      "(the pty has no DTR line).\n",
      hostsim::options_help());
}

bool parse_number(const std::string& text, int lo, int hi, int base, int& out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, base);
  if (text.empty() || *end != 0 || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_args(int argc, char** argv, Args& args, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string inline_value;
    size_t eq = a.find('=');
    bool has_inline = a.rfind("--", 0) == 0 && eq != std::string::npos;
    std::string name = has_inline ? a.substr(0, eq) : a;
    if (has_inline) inline_value = a.substr(eq + 1);
    auto value = [&](std::string& out) {
      if (has_inline) {
        out = inline_value;
        return true;
      }
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      print_help();
      std::exit(0);
    } else if (a == "--pty") {
      args.pty = true;
    } else if (name == "--pty-mode") {
      std::string v;
      if (!value(v)) return false;
      if (!parse_number(v, 0, 0777, 8, args.pty_mode)) {
        error = "--pty-mode: an octal mode such as 0660";
        return false;
      }
    } else if (name == "--listen") {
      std::string where;
      if (!value(where)) return false;
      size_t colon = where.rfind(':');
      if (colon != std::string::npos) {
        args.host = where.substr(0, colon);
        args.port = where.substr(colon + 1);
      } else {
        args.port = where;
      }
      if (args.host.size() >= 2 && args.host.front() == '[' && args.host.back() == ']')
        args.host = args.host.substr(1, args.host.size() - 2);
      if (args.port.empty()) {
        error = "--listen needs HOST:PORT";
        return false;
      }
      args.listen = true;
    } else if (a == "--telnet") {
      args.telnet = true;
    } else if (a == "--verbose") {
      args.verbose = true;
    } else if (name == "--max-calls") {
      std::string v;
      if (!value(v)) return false;
      if (!parse_number(v, 1, 4096, 10, args.max_calls)) {
        error = "--max-calls: a number from 1 to 4096";
        return false;
      }
    } else if (name == "--log") {
      if (!value(args.log_file)) return false;
    } else if (name == "--world") {
      if (!value(args.world)) return false;
    } else if (!hostsim::parse_option(a, args.options, error)) {
      return false;
    } else if (name == "--idle") {
      args.idle_given = true;
    }
  }
  if (args.pty == args.listen) {
    error = "choose one of --pty and --listen (see --help)";
    return false;
  }
#ifndef POSMIKAN_HAVE_TELNET
  if (args.telnet) {
    error = "--telnet: this hostsim was built without libtelnet";
    return false;
  }
#endif
  // A shared host logs off a forgotten call after ten minutes.
  if (args.listen && !args.idle_given) args.options.idle_seconds = 600;
  return true;
}

// ------------------------------------------------------------------ the access log

struct AccessLog {
  std::mutex mutex;
  FILE* file = nullptr;  // null: no log
};

// One line: UTC time, the caller, the User-ID (or "-"), the event.
void write_access(AccessLog& log, const std::string& peer, const std::string& user, const std::string& event) {
  if (!log.file) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  gmtime_r(&ts.tv_sec, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  // The User-ID as typed is the caller's text: only letters and digits go in.
  std::string id;
  for (char c : user)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) id.push_back(c);
  std::lock_guard<std::mutex> hold(log.mutex);
  std::fprintf(log.file, "%s %s %s %s\n", when, peer.c_str(), id.empty() ? "-" : id.c_str(), event.c_str());
  std::fflush(log.file);
}

// ------------------------------------------------------------------ one call

// How much output may wait for a caller who does not read before the call
// stops reading from it: what a flood can make the host hold is bounded.
constexpr size_t kOutputBacklog = 64 * 1024;

// One link to a client: a descriptor, the bytes waiting to be written, and
// the telnet state when the link speaks telnet.
struct Link {
  int fd = -1;
  std::string out;
  hostsim::Simulator* sim = nullptr;
  bool closed = false;
  bool after_cr = false;
#ifdef POSMIKAN_HAVE_TELNET
  telnet_t* telnet = nullptr;
#endif
};

size_t queued_output(const hostsim::Simulator& sim) {
  size_t n = 0;
  for (const hostsim::Chunk& c : sim.output) n += c.bytes.size() - c.taken;
  return n;
}

void deliver(Link& link, const uint8_t* bytes, size_t n) {
  hostsim::sim_receive(*link.sim, monotonic_seconds(), bytes, n);
}

#ifdef POSMIKAN_HAVE_TELNET
void telnet_event(telnet_t*, telnet_event_t* ev, void* data) {
  Link& link = *static_cast<Link*>(data);
  switch (ev->type) {
    case TELNET_EV_DATA: {
      // A telnet client in NVT mode ends a line with CR NUL; the NUL is not data.
      std::string bytes;
      for (size_t i = 0; i < ev->data.size; ++i) {
        char c = ev->data.buffer[i];
        if (!(c == 0 && link.after_cr)) bytes.push_back(c);
        link.after_cr = c == '\r';
      }
      deliver(link, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      break;
    }
    case TELNET_EV_SEND:
      link.out.append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_ERROR:
      link.closed = true;
      break;
    default:
      break;
  }
}

const telnet_telopt_t kTelnetOptions[] = {{TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
                                          {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                          {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                          {-1, 0, 0}};

void start_telnet(Link& link) {
  link.telnet = telnet_init(kTelnetOptions, telnet_event, 0, &link);
  telnet_negotiate(link.telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(link.telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(link.telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(link.telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
}
#endif

// Serves one link until it closes, the host ends the call, or a signal asks
// to stop.
void serve(Link& link) {
  hostsim::Simulator& sim = *link.sim;
  while (!link.closed && !stop_requested) {
    double now = monotonic_seconds();
    uint8_t buffer[4096];
    while (link.out.size() < kOutputBacklog) {
      size_t n = hostsim::sim_take_output(sim, now, buffer, sizeof buffer);
      if (n == 0) break;
#ifdef POSMIKAN_HAVE_TELNET
      if (link.telnet) {
        telnet_send(link.telnet, reinterpret_cast<const char*>(buffer), n);
        continue;
      }
#endif
      link.out.append(reinterpret_cast<const char*>(buffer), n);
    }
    // The host ended the call (too many wrong passwords, idle): once its
    // last words are out, the link is closed.
    if (sim.end_call && !hostsim::sim_carrier(sim) && sim.output.empty() && link.out.empty()) return;
    // A caller who does not read is not read from either.
    bool reading = link.out.size() + queued_output(sim) < kOutputBacklog;
    pollfd p[2] = {{link.fd, static_cast<short>(reading ? POLLIN : 0), 0}, {stop_pipe[0], POLLIN, 0}};
    if (!link.out.empty()) p[0].events |= POLLOUT;
    int timeout = -1;
    double due = hostsim::sim_next_due(sim);
    if (std::isfinite(due) && link.out.size() < kOutputBacklog) {
      timeout = static_cast<int>(std::ceil(std::max(0.0, due - monotonic_seconds()) * 1000.0));
    }
    int r = poll(p, stop_pipe[0] >= 0 ? 2 : 1, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::perror("hostsim: poll");
      return;
    }
    if (p[0].revents & POLLIN) {
      ssize_t n = ::read(link.fd, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return;
      }
#ifdef POSMIKAN_HAVE_TELNET
      if (link.telnet) {
        telnet_recv(link.telnet, reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
        continue;
      }
#endif
      deliver(link, buffer, static_cast<size_t>(n));
    } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return;
    }
    if ((p[0].revents & POLLOUT) && !link.out.empty()) {
      ssize_t n = ::write(link.fd, link.out.data(), link.out.size());
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      if (n > 0) link.out.erase(0, static_cast<size_t>(n));
    }
  }
}

void report_events(hostsim::Simulator& sim, const Args& args, const std::string& who) {
  if (args.verbose)
    sim.on_event = [who](const std::string& e) { std::fprintf(stderr, "hostsim: %s%s\n", who.c_str(), e.c_str()); };
}

// ------------------------------------------------------------------ --pty

int run_pty(const Args& args, AccessLog& log) {
  hostsim::Simulator sim;
  report_events(sim, args, "");
  sim.peer = "pty";
  sim.on_access = [&log](const std::string& user, const std::string& event) { write_access(log, "pty", user, event); };
  std::string error;
  if (!hostsim::sim_open(sim, args.world, args.options, error)) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    return 1;
  }
  hostsim::remove_stale_temporaries(args.world);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("hostsim: pty");
    return 1;
  }
  const char* name = ptsname(master);
  // Holding the slave open keeps the master readable while no client has it
  // open, and sets the line raw for programs that take it as they find it.
  int slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
  if (slave < 0) {
    std::perror("hostsim: pty slave");
    return 1;
  }
  if (args.pty_mode >= 0 && fchmod(slave, static_cast<mode_t>(args.pty_mode)) != 0) {
    std::perror("hostsim: --pty-mode");
    return 1;
  }
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetispeed(&tio, B2400);
    cfsetospeed(&tio, B2400);
    tcsetattr(slave, TCSANOW, &tio);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::printf("%s\n", name);
  std::fflush(stdout);
  Link link;
  link.fd = master;
  link.sim = &sim;
  serve(link);
  close(slave);
  close(master);
  return 0;
}

// ------------------------------------------------------------------ --listen

struct Calls {
  std::mutex mutex;
  std::condition_variable ended;
  int active = 0;
};

std::string peer_name(const sockaddr_storage& addr, socklen_t length) {
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return host;
}

// One call on its own thread: a modem just switched on, on the world as it is.
void run_call(int client, std::string peer, std::string who, const Args& args, hostsim::FailureLog& failures,
              AccessLog& log, Calls& calls) {
  {
    hostsim::Simulator sim;
    report_events(sim, args, who);
    sim.peer = peer;
    sim.failures = &failures;
    sim.on_access = [&log, who](const std::string& user, const std::string& event) {
      write_access(log, who, user, event);
    };
    // The world is opened at the dial and mailboxes are read when used, so
    // that a call holds its own mailbox and no other in memory.
    sim.mailboxes_on_demand = true;
    sim.time = monotonic_seconds();
    hostsim::sim_start_deferred(sim, args.world, args.options);
    write_access(log, who, "", "call");
    Link link;
    link.fd = client;
    link.sim = &sim;
#ifdef POSMIKAN_HAVE_TELNET
    if (args.telnet) start_telnet(link);
#endif
    serve(link);
    // Last words (NO CARRIER) that did not fit in one write.
    if (!link.out.empty()) [[maybe_unused]]
      ssize_t n = ::write(client, link.out.data(), link.out.size());
#ifdef POSMIKAN_HAVE_TELNET
    if (link.telnet) telnet_free(link.telnet);
#endif
    write_access(log, who, hostsim::sim_logged_in(sim) ? sim.session.user_id : "", "hang-up");
  }
  close(client);
  std::lock_guard<std::mutex> hold(calls.mutex);
  --calls.active;
  calls.ended.notify_all();
}

// Tells a caller over the limit that the line is busy, and lets it go.
void turn_away(int client, const Args& args) {
  std::string text = "\r\nBUSY\r\n";
#ifdef POSMIKAN_HAVE_TELNET
  if (args.telnet)
    text = "\r\nThe host is full (" + std::to_string(args.max_calls) + " calls); please call again later.\r\n";
#endif
  [[maybe_unused]] ssize_t n = ::send(client, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  close(client);
}

int run_listen(const Args& args, AccessLog& log) {
  // The world is checked (or created with the demo world) before the first call.
  {
    hostsim::World world;
    std::string error;
    if (!hostsim::open_world(args.world, world, error, false)) {
      std::fprintf(stderr, "hostsim: %s\n", error.c_str());
      return 1;
    }
    hostsim::remove_stale_temporaries(args.world);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(args.host.c_str(), args.port.c_str(), &hints, &found);
  if (rc != 0) {
    std::fprintf(stderr, "hostsim: %s:%s: %s\n", args.host.c_str(), args.port.c_str(), gai_strerror(rc));
    return 1;
  }
  int server = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int yes = 1;
  if (server >= 0) setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (server < 0 || bind(server, found->ai_addr, found->ai_addrlen) != 0 || ::listen(server, 128) != 0) {
    std::perror("hostsim: listen");
    freeaddrinfo(found);
    return 1;
  }
  freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(server, reinterpret_cast<sockaddr*>(&bound), &length);
  char host[NI_MAXHOST], port[NI_MAXSERV];
  getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, port, sizeof port,
              NI_NUMERICHOST | NI_NUMERICSERV);
  std::printf("listening on %s:%s\n", host, port);
  std::fflush(stdout);

  hostsim::FailureLog failures;
  Calls calls;
  unsigned long serial = 0;
  while (!stop_requested) {
    pollfd p[2] = {{server, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("hostsim: poll");
      break;
    }
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_storage addr{};
    socklen_t addr_length = sizeof addr;
    int client = accept4(server, reinterpret_cast<sockaddr*>(&addr), &addr_length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      std::perror("hostsim: accept");
      if (errno == EMFILE || errno == ENFILE) {
        poll(nullptr, 0, 100);  // out of descriptors: let calls end first
        continue;
      }
      break;
    }
    std::string peer = peer_name(addr, addr_length);
    std::string who = peer + "#" + std::to_string(++serial);
    {
      std::lock_guard<std::mutex> hold(calls.mutex);
      if (calls.active >= args.max_calls) {
        write_access(log, who, "", "busy: the host is full");
        turn_away(client, args);
        continue;
      }
      ++calls.active;
    }
    try {
      std::thread(run_call, client, peer, who, std::cref(args), std::ref(failures), std::ref(log), std::ref(calls))
          .detach();
    } catch (const std::system_error&) {
      write_access(log, who, "", "busy: no thread for the call");
      turn_away(client, args);
      std::lock_guard<std::mutex> hold(calls.mutex);
      --calls.active;
    }
  }
  close(server);
  // The calls see the stop pipe too; wait for them to end.
  std::unique_lock<std::mutex> hold(calls.mutex);
  calls.ended.wait_for(hold, std::chrono::seconds(5), [&] { return calls.active == 0; });
  return 0;
}

// ------------------------------------------------------------------ members

// Reads a password: one line from stdin, or asked twice at the terminal
// without echo.
bool read_password(bool from_stdin, std::string& password, std::string& error) {
  auto read_line = [](std::string& out) {
    out.clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') out.push_back(static_cast<char>(c));
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return c != EOF || !out.empty();
  };
  if (from_stdin) {
    if (!read_line(password)) {
      error = "no password on stdin";
      return false;
    }
    return true;
  }
  termios old{};
  if (tcgetattr(STDIN_FILENO, &old) != 0) {
    error = "stdin is not a terminal: use --password-stdin";
    return false;
  }
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  std::string again;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::fprintf(stderr, "Password: ");
  bool ok = read_line(password);
  std::fprintf(stderr, "\nAgain: ");
  ok = read_line(again) && ok;
  std::fprintf(stderr, "\n");
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  if (!ok || password != again) {
    error = "the two passwords differ";
    return false;
  }
  return true;
}

int run_admin(int argc, char** argv) {
  std::string what = argv[1], verb = argc > 2 ? argv[2] : "";
  std::string world = "hostsim";
  bool from_stdin = false;
  std::vector<std::string> words;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--world" && i + 1 < argc) {
      world = argv[++i];
    } else if (a.rfind("--world=", 0) == 0) {
      world = a.substr(8);
    } else if (a == "--password-stdin") {
      from_stdin = true;
    } else if (a == "--help" || a == "-h") {
      print_help();
      return 0;
    } else {
      words.push_back(a);
    }
  }
  while (world.size() > 1 && world.back() == '/') world.pop_back();
  std::string error, password;
  bool ok = false;
  struct stat st {};
  bool have_world = stat((world + "/world.txt").c_str(), &st) == 0;
  if (what == "user" && verb == "add" && words.size() >= 2) {
    std::string name;
    for (size_t i = 1; i < words.size(); ++i) name += (i > 1 ? " " : "") + words[i];
    ok = read_password(from_stdin, password, error) && (have_world || hostsim::create_empty_world(world, error)) &&
         hostsim::add_member(world, words[0], password, name, error);
    if (ok) std::printf("hostsim: %s added to %s/world.txt\n", words[0].c_str(), world.c_str());
  } else if (what == "user" && verb == "passwd" && words.size() == 1) {
    ok =
        read_password(from_stdin, password, error) && hostsim::change_member_password(world, words[0], password, error);
    if (ok) std::printf("hostsim: the password of %s is changed\n", words[0].c_str());
  } else if (what == "user" && verb == "del" && words.size() == 1) {
    ok = hostsim::delete_member(world, words[0], error);
    if (ok)
      std::printf("hostsim: %s removed (the mailbox file %s/mail/%s.txt stays)\n", words[0].c_str(), world.c_str(),
                  words[0].c_str());
  } else if (what == "world" && verb == "upgrade" && words.empty()) {
    int upgraded = 0;
    ok = hostsim::upgrade_world_passwords(world, upgraded, error);
    if (ok) std::printf("hostsim: %d password%s hashed\n", upgraded, upgraded == 1 ? "" : "s");
  } else if (what == "world" && verb == "new" && words.empty()) {
    if (have_world) {
      error = world + "/world.txt exists already";
    } else {
      ok = hostsim::create_empty_world(world, error);
    }
    if (ok) std::printf("hostsim: an empty world in %s\n", world.c_str());
  } else {
    std::fprintf(stderr,
                 "hostsim: usage: hostsim user add USER-ID NAME | user passwd USER-ID | user del USER-ID | "
                 "world upgrade | world new  [--world DIR] [--password-stdin]\n");
    return 2;
  }
  if (!ok) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "user") == 0 || std::strcmp(argv[1], "world") == 0))
    return run_admin(argc, argv);
  Args args;
  std::string error;
  if (!parse_args(argc, argv, args, error)) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    return 2;
  }
  while (args.world.size() > 1 && args.world.back() == '/') args.world.pop_back();
  AccessLog log;
  if (!args.log_file.empty()) {
    int fd = open(args.log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    log.file = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!log.file) {
      std::fprintf(stderr, "hostsim: %s: %s\n", args.log_file.c_str(), std::strerror(errno));
      return 1;
    }
  } else if (args.listen) {
    log.file = stderr;
  }
  if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("hostsim: pipe");
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return args.pty ? run_pty(args, log) : run_listen(args, log);
}
