// hostsim: the host simulator as a program of its own, on a pty or a
// loopback TCP port, for the client's tty: and tcp:/telnet: lines and for
// ordinary terminal programs.
//
// One loop blocks in poll(2) on the link's descriptor, woken by received
// bytes, by room to write, or by the moment the simulator's next output is
// due.  Output waits in a buffer until the link takes it, so a reader that
// stalls never blocks the loop.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/hostsim.h"

#ifdef POSMIKAN_HAVE_TELNET
#include <libtelnet.h>
#endif

namespace {

volatile sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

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
  std::string host = "127.0.0.1";
  std::string port;
  std::string world = "hostsim";
  hostsim::Options options;
};

void print_help() {
  std::printf(
      "Usage: hostsim (--pty | --listen [HOST:]PORT [--telnet]) [--world DIR] [options]\n"
      "\n"
      "Plays a Hayes modem (2400 bit/s, MNP), the FENICS access point and the\n"
      "NIFTY-Serve host with its electronic mail, in Shift-JIS.\n"
      "\n"
      "  --pty                 on a new pty; the first line of output is its path (the\n"
      "                        client's tty: line, picocom, socat FILE:...,raw,echo=0)\n"
      "  --listen HOST:PORT    on a TCP port (HOST defaults to 127.0.0.1; PORT 0 picks a\n"
      "                        free one); the first line of output is \"listening on HOST:PORT\".\n"
      "                        Connections are served one after another.\n"
      "  --telnet              speak telnet on the port (BINARY both ways, SGA, WILL ECHO)\n"
      "  --world DIR           the world's directory (default hostsim/); created with the\n"
      "                        demo world when it has none\n"
      "  --verbose             report calls, log-ins and mail on stderr (never a password)\n"
      "  --help                this text\n"
      "\n"
      "Faults and pacing:\n"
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
      "LIST, DOWN PROT:NON <identifier>, 1, 2, BYE, OFF.\n",
      hostsim::options_help());
}

bool parse_args(int argc, char** argv, Args& args, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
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
    } else if (a == "--listen") {
      std::string where;
      if (!value(where)) return false;
      size_t colon = where.rfind(':');
      if (colon != std::string::npos) {
        args.host = where.substr(0, colon);
        args.port = where.substr(colon + 1);
      } else {
        args.port = where;
      }
      if (args.port.empty()) {
        error = "--listen needs HOST:PORT";
        return false;
      }
      args.listen = true;
    } else if (a == "--telnet") {
      args.telnet = true;
    } else if (a == "--verbose") {
      args.verbose = true;
    } else if (a == "--world") {
      if (!value(args.world)) return false;
    } else if (!hostsim::parse_option(a, args.options, error)) {
      return false;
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
  return true;
}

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
#endif

// Serves one link until it closes or a signal asks to stop.
void serve(Link& link) {
  hostsim::Simulator& sim = *link.sim;
  while (!link.closed && !stop_requested) {
    double now = monotonic_seconds();
    uint8_t buffer[4096];
    while (link.out.size() < 65536) {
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
    pollfd p{link.fd, POLLIN, 0};
    if (!link.out.empty()) p.events |= POLLOUT;
    int timeout = -1;
    double due = hostsim::sim_next_due(sim);
    if (std::isfinite(due) && link.out.size() < 65536) {
      timeout = static_cast<int>(std::ceil(std::max(0.0, due - monotonic_seconds()) * 1000.0));
    }
    int r = poll(&p, 1, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::perror("hostsim: poll");
      return;
    }
    if (p.revents & POLLIN) {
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
    } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return;
    }
    if ((p.revents & POLLOUT) && !link.out.empty()) {
      ssize_t n = ::write(link.fd, link.out.data(), link.out.size());
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      if (n > 0) link.out.erase(0, static_cast<size_t>(n));
    }
  }
}

bool start_simulator(hostsim::Simulator& sim, const Args& args) {
  if (args.verbose) sim.on_event = [](const std::string& e) { std::fprintf(stderr, "hostsim: %s\n", e.c_str()); };
  std::string error;
  if (!hostsim::sim_open(sim, args.world, args.options, error)) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    return false;
  }
  return true;
}

int run_pty(const Args& args) {
  hostsim::Simulator sim;
  if (!start_simulator(sim, args)) return 1;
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

int run_listen(const Args& args) {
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
  int server = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  int yes = 1;
  if (server >= 0) setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (server < 0 || bind(server, found->ai_addr, found->ai_addrlen) != 0 || ::listen(server, 1) != 0) {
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
  while (!stop_requested) {
    int client = accept(server, nullptr, nullptr);
    if (client < 0) {
      if (errno == EINTR) continue;
      std::perror("hostsim: accept");
      break;
    }
    fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
    // Every call meets a modem just switched on, on the world as saved.
    hostsim::Simulator sim;
    if (start_simulator(sim, args)) {
      Link link;
      link.fd = client;
      link.sim = &sim;
#ifdef POSMIKAN_HAVE_TELNET
      static const telnet_telopt_t telopts[] = {{TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
                                                {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                                {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                                {-1, 0, 0}};
      if (args.telnet) {
        link.telnet = telnet_init(telopts, telnet_event, 0, &link);
        telnet_negotiate(link.telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(link.telnet, TELNET_DO, TELNET_TELOPT_BINARY);
        telnet_negotiate(link.telnet, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(link.telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
      }
#endif
      serve(link);
#ifdef POSMIKAN_HAVE_TELNET
      if (link.telnet) telnet_free(link.telnet);
#endif
    }
    close(client);
  }
  close(server);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  std::string error;
  if (!parse_args(argc, argv, args, error)) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    return 2;
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return args.pty ? run_pty(args) : run_listen(args);
}
