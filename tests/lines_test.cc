// The real lines on real descriptors: a pty for tty:, loopback TCP for tcp:
// and telnet:.  The far end is held by the test.  Waits are bounded in real
// time and short; nothing here sleeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "online/platform/fd_line.h"
#include "online/platform/open_line.h"

namespace pmk {
namespace {

// Reads from the line until `n` bytes have come or two seconds pass.
std::string read_line_bytes(SerialLine& line, size_t n) {
  std::string got;
  for (int round = 0; round < 200 && got.size() < n; ++round) {
    while (line.bytes_waiting() > 0 && got.size() < n) {
      uint8_t b[4096];
      size_t k = line.read(b, std::min(sizeof b, n - got.size()));
      got.append(reinterpret_cast<char*>(b), k);
    }
    if (got.size() >= n) break;
    WaitSource s = line.wait_source();
    if (s.fd < 0 && !s.ready) break;
    pollfd p{s.fd, POLLIN, 0};
    ::poll(&p, 1, 10);
  }
  return got;
}

// Reads from a descriptor until `n` bytes have come or two seconds pass.
std::string read_fd(int fd, size_t n) {
  std::string got;
  for (int round = 0; round < 200 && got.size() < n; ++round) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char b[4096];
    ssize_t r = ::read(fd, b, std::min(sizeof b, n - got.size()));
    if (r <= 0) break;
    got.append(b, static_cast<size_t>(r));
  }
  return got;
}

void write_fd(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(w, 0);
    done += static_cast<size_t>(w);
  }
}

std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

struct Pty {
  Pty() {
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    EXPECT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
    path = name;
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  int master = -1, slave = -1;
  std::string path;
};

TEST(TtyLine, RawEightBitAndFlowControlOnAPty) {
  Pty pty;
  VirtualClock clock;
  std::string error;
  auto line = open_line("tty:" + pty.path, clock, error);
  ASSERT_TRUE(line) << error;
  termios t{};
  ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON));
  EXPECT_FALSE(t.c_oflag & OPOST);

  // Every byte value passes unchanged both ways.
  std::string bytes = all_bytes();
  write_fd(pty.master, bytes);
  EXPECT_EQ(read_line_bytes(*line, bytes.size()), bytes);
  ASSERT_EQ(line->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  EXPECT_EQ(read_fd(pty.master, bytes.size()), bytes);
  ASSERT_EQ(line->write(reinterpret_cast<const uint8_t*>("ATH0\r"), 5), 0);
  EXPECT_EQ(read_fd(pty.master, 5), "ATH0\r");
}

TEST(TtyLine, AWriteNobodyTakesTimesOutAndAHangUpStopsTheWatch) {
  Pty pty;
  std::string error;
  auto line = open_tty_line(pty.path, error, 0.05);
  ASSERT_TRUE(line) << error;
  std::string lots(1 << 20, 'x');  // far more than the pty holds; the master never reads
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>(lots.data()), lots.size()), 24);

  write_fd(pty.master, "last words");
  EXPECT_EQ(read_line_bytes(*line, 10), "last words");
  ::close(pty.master);
  pty.master = -1;
  ::close(pty.slave);  // the test's own slave descriptor, so the line's is the last
  pty.slave = -1;
  EXPECT_EQ(line->bytes_waiting(), 0u);
  WaitSource s = line->wait_source();
  EXPECT_LT(s.fd, 0);  // a wait no longer watches it, so it cannot spin
  EXPECT_FALSE(s.ready);
  EXPECT_TRUE(line->connection_ended());  // reported once
  EXPECT_FALSE(line->connection_ended());
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>("a"), 1), 24);
}

struct Listener {
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    ::close(fd);
    if (peer >= 0) ::close(peer);
  }
  int accept_peer() { return peer = ::accept(fd, nullptr, nullptr); }
  std::string spec(const char* kind) const { return std::string(kind) + ":127.0.0.1:" + std::to_string(port); }
  int fd = -1, peer = -1;
  int port = 0;
};

TEST(TcpLine, ARawByteStreamBothWays) {
  Listener server;
  VirtualClock clock;
  std::string error;
  auto line = open_line(server.spec("tcp"), clock, error);
  ASSERT_TRUE(line) << error;
  ASSERT_GE(server.accept_peer(), 0);
  std::string bytes = all_bytes();
  write_fd(server.peer, bytes);
  EXPECT_EQ(read_line_bytes(*line, bytes.size()), bytes);
  ASSERT_EQ(line->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  EXPECT_EQ(read_fd(server.peer, bytes.size()), bytes);
  EXPECT_FALSE(line->connection_ended());
  // The far end closes: nothing more to read, nothing watched, and the end
  // of the connection is reported once.
  ::close(server.peer);
  server.peer = -1;
  EXPECT_EQ(read_line_bytes(*line, 1), "");
  EXPECT_LT(line->wait_source().fd, 0);
  EXPECT_TRUE(line->connection_ended());
  EXPECT_FALSE(line->connection_ended());
  // The next write makes a new connection, as a modem takes a new call.
  ASSERT_EQ(line->write(reinterpret_cast<const uint8_t*>("a"), 1), 0);
  ASSERT_GE(server.accept_peer(), 0);
  EXPECT_EQ(read_fd(server.peer, 1), "a");
  // With nobody listening any more, a write fails.
  ::close(server.peer);
  server.peer = -1;
  EXPECT_EQ(read_line_bytes(*line, 1), "");
  ::close(server.fd);
  server.fd = -1;
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>("a"), 1), 24);
}

TEST(OpenLine, DescriptionsAndTheirErrors) {
  test::Harness h;  // a working directory of the test's own, for the simulator's worlds
  VirtualClock clock;
  struct Case {
    std::string spec;
    bool opens;
    std::string error_part;
  };
  Listener closed_port;  // bound and listening, then closed: a port that refuses
  std::string refused = closed_port.spec("tcp");
  ::close(closed_port.fd);
  closed_port.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const Case cases[] = {
      {"sim", true, ""},
      {"sim:world", true, ""},
      {"", true, ""},
      {"tty:/nonexistent/serial", false, "No such file"},
      {"tty:", false, "needs a device"},
      {"tty:/dev/null", false, "/dev/null"},  // not a terminal
      {"tcp:localhost", false, "needs a host and a port"},
      {"tcp::23", false, "needs a host and a port"},
      {refused, false, "refused"},
      {"modem:COM1", false, "unknown line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::string error;
    auto line = open_line(c.spec, clock, error);
    EXPECT_EQ(line != nullptr, c.opens);
    if (!c.opens) {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
  }
}

#ifdef POSMIKAN_HAVE_TELNET

constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa', SE = '\xf0',
               NOP = '\xf1';
constexpr char BINARY = 0, ECHO_ = 1, SGA = 3;

std::string cmd(char verb, char option) { return {IAC, verb, option}; }

TEST(TelnetLine, NegotiatesBinaryAndPassesEveryByteButTheProtocol) {
  Listener server;
  VirtualClock clock;
  std::string error;
  auto line = open_line(server.spec("telnet"), clock, error);
  ASSERT_TRUE(line) << error;
  ASSERT_GE(server.accept_peer(), 0);
  // The client asks for binary both ways, SGA both ways and the server's echo.
  std::string asked = cmd(WILL, BINARY) + cmd(DO, BINARY) + cmd(WILL, SGA) + cmd(DO, SGA) + cmd(DO, ECHO_);
  EXPECT_EQ(read_fd(server.peer, asked.size()), asked);

  // Before the server agrees, the client's direction is not binary: a CR
  // goes out as CR NUL, and an IAC data byte doubled.
  ASSERT_EQ(line->write(reinterpret_cast<const uint8_t*>("a\r\xff"), 3), 0);
  EXPECT_EQ(read_fd(server.peer, 5), std::string("a\r\0\xff\xff", 5));

  // The server agrees to everything and sends data with commands mixed in.
  write_fd(server.peer, cmd(DO, BINARY) + cmd(WILL, BINARY) + cmd(DO, SGA) + cmd(WILL, SGA) + cmd(WILL, ECHO_));
  std::string data = "Shift-JIS \x8a\xbf\x8e\x9a, an IAC byte ";
  std::string wire = data + IAC + IAC + std::string{IAC, NOP} + "\r\n" + std::string{IAC, SB, 24, 1, IAC, SE} +
                     std::string("CR NUL stays in binary: \r\0", 27) + cmd(DONT, 99) + cmd(WONT, 98) + "end";
  write_fd(server.peer, wire);
  std::string expected = data + IAC + "\r\n" + std::string("CR NUL stays in binary: \r\0", 27) + "end";
  EXPECT_EQ(read_line_bytes(*line, expected.size()), expected);

  // Now binary: CR alone, and every byte value through (IAC doubled).
  std::string bytes = all_bytes();
  ASSERT_EQ(line->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  EXPECT_EQ(read_fd(server.peer, bytes.size() + 1), bytes + IAC);

  // The server closes: the end is reported once, and the next write makes a
  // new connection that negotiates afresh (and is not binary until agreed).
  ::close(server.peer);
  server.peer = -1;
  EXPECT_EQ(read_line_bytes(*line, 1), "");
  EXPECT_TRUE(line->connection_ended());
  EXPECT_FALSE(line->connection_ended());
  ASSERT_EQ(line->write(reinterpret_cast<const uint8_t*>("x\r"), 2), 0);
  ASSERT_GE(server.accept_peer(), 0);
  EXPECT_EQ(read_fd(server.peer, asked.size() + 3), asked + std::string("x\r\0", 3));
}

#endif

}  // namespace
}  // namespace pmk
