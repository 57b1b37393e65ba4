#include "online/platform/fd_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pmk {

namespace {

// How much the line takes from the kernel ahead of the reader.  The rest
// waits in the kernel (and, on a network line, holds the sender back).
constexpr size_t kReadAhead = 64 * 1024;
constexpr int kErrDeviceTimeout = 24;

double now_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int remaining_ms(double until) {
  double left = until - now_seconds();
  if (left <= 0) return 0;
  return static_cast<int>(std::min(std::ceil(left * 1000.0), 2.0e9));
}

// The settings the serial ports had before this process changed them, kept
// where a signal handler and an exit handler can find them: each is given
// back when its line closes, at exit() (the error trap's way out, which
// never unwinds to the line's owner) and on a fatal signal.
struct SavedTty {
  volatile sig_atomic_t in_use = 0;
  int fd = -1;
  termios settings{};
};
constexpr int kMaxSavedTtys = 4;
SavedTty g_saved_ttys[kMaxSavedTtys];

extern "C" void restore_tty_lines_at_exit() { restore_tty_lines_now(); }

int save_tty(int fd, const termios& settings) {
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_tty_lines_at_exit);
    at_exit_registered = true;
  }
  for (int k = 0; k < kMaxSavedTtys; ++k) {
    SavedTty& t = g_saved_ttys[k];
    if (t.in_use) continue;
    t.fd = fd;
    t.settings = settings;
    t.in_use = 1;  // set last: a handler sees the slot only when it is whole
    return k;
  }
  return -1;
}

}  // namespace

void restore_tty_lines_now() {
  for (SavedTty& t : g_saved_ttys)
    if (t.in_use) ::tcsetattr(t.fd, TCSANOW, &t.settings);
}

FdLine::FdLine(int fd, bool socket, double write_timeout) : fd_(fd), socket_(socket), write_timeout_(write_timeout) {}

FdLine::~FdLine() { close_fd(); }

void FdLine::keep_settings_for_close(const termios& settings) {
  if (fd_ >= 0 && saved_slot_ < 0) saved_slot_ = save_tty(fd_, settings);
}

void FdLine::close_fd() {
  if (fd_ < 0) return;
  if (saved_slot_ >= 0) {
    SavedTty& t = g_saved_ttys[saved_slot_];
    ::tcsetattr(fd_, TCSANOW, &t.settings);
    t.in_use = 0;  // before the close: the number may soon name another file
    saved_slot_ = -1;
  }
  ::close(fd_);
  fd_ = -1;
}

void FdLine::hang_up() {
  if (fd_ >= 0) {
    close_fd();
    ended_ = true;
  }
}

bool FdLine::connection_ended() { return std::exchange(ended_, false); }

void FdLine::look_at_carrier() {
  if (!watch_carrier_ || fd_ < 0) return;
  int lines = 0;
  if (::ioctl(fd_, TIOCMGET, &lines) != 0) {
    watch_carrier_ = false;  // a pty and other devices without modem lines
    return;
  }
  bool carrier = (lines & TIOCM_CAR) != 0;
  if (carrier_ && !carrier) ended_ = true;
  carrier_ = carrier;
}

bool FdLine::reopen() {
  if (fd_ >= 0) return true;
  if (!reconnect_) return false;
  fd_ = reconnect_();
  if (fd_ < 0) return false;
  reconnected();
  return true;
}

void FdLine::deliver(const uint8_t* bytes, size_t n) {
  if (read_pos_ > 0 && read_pos_ == received_.size()) {
    received_.clear();
    read_pos_ = 0;
  }
  received_.append(reinterpret_cast<const char*>(bytes), n);
}

void FdLine::collect() {
  // The carrier is looked at whenever the kernel is asked for bytes: at
  // most once per byte of a slow line, and not while bytes are buffered.
  look_at_carrier();
  uint8_t chunk[16 * 1024];
  while (fd_ >= 0 && received_.size() - read_pos_ < kReadAhead) {
    ssize_t r = ::read(fd_, chunk, sizeof chunk);
    if (r > 0) {
      ingest(chunk, static_cast<size_t>(r));
      if (static_cast<size_t>(r) < sizeof chunk) break;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    hang_up();  // end of stream, or the device is gone (EIO when a pty's master closes)
  }
}

size_t FdLine::bytes_waiting() {
  // Only an empty buffer asks the kernel: a reader taking one byte at a
  // time then costs no system call per byte.
  if (read_pos_ == received_.size()) collect();
  return received_.size() - read_pos_;
}

size_t FdLine::read(uint8_t* buffer, size_t n) {
  if (read_pos_ == received_.size()) collect();
  size_t k = std::min(n, received_.size() - read_pos_);
  std::memcpy(buffer, received_.data() + read_pos_, k);
  read_pos_ += k;
  if (read_pos_ == received_.size()) {
    received_.clear();
    read_pos_ = 0;
  } else if (read_pos_ > kReadAhead) {
    received_.erase(0, read_pos_);
    read_pos_ = 0;
  }
  return k;
}

int FdLine::write(const uint8_t* bytes, size_t n) {
  reopen();
  return write_raw(bytes, n);
}

int FdLine::write_raw(const uint8_t* bytes, size_t n) {
  size_t done = 0;
  double until = now_seconds() + write_timeout_;
  while (done < n) {
    if (fd_ < 0) return kErrDeviceTimeout;
    ssize_t w = socket_ ? ::send(fd_, bytes + done, n - done, MSG_NOSIGNAL) : ::write(fd_, bytes + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      until = now_seconds() + write_timeout_;  // the time-out counts from the last byte taken
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ms = remaining_ms(until);
      if (ms == 0) return kErrDeviceTimeout;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, ms);
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        if (!(p.revents & POLLOUT)) hang_up();
      }
      continue;
    }
    hang_up();  // EPIPE, ECONNRESET, EIO: nobody is there to take the bytes
  }
  return 0;
}

WaitSource FdLine::wait_source() {
  WaitSource s;
  if (read_pos_ < received_.size()) {
    s.ready = true;
  } else {
    s.fd = fd_;
  }
  return s;
}

std::unique_ptr<SerialLine> open_tty_line(const std::string& device, std::string& error, double write_timeout) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = device + ": " + std::strerror(errno);
    return nullptr;
  }
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    error = device + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  const termios before = t;
  // Raw and byte-transparent: no echo, no line editing, no CR/LF or
  // 8th-bit translation, no XON/XOFF; 8 data bits, no parity, 1 stop bit;
  // RTS/CTS flow control; carrier and DSR ignored.
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;
  // VMIN 1 with O_NONBLOCK: an empty port reads as EAGAIN, so that a read
  // of 0 bytes means the end (a hang-up), never "nothing yet".
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B2400);
  cfsetospeed(&t, B2400);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    error = device + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  auto line = std::make_unique<FdLine>(fd, false, write_timeout);
  line->keep_settings_for_close(before);
  line->watch_carrier();
  return line;
}

int connect_tcp(const std::string& host, const std::string& port, double connect_timeout, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int g = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (g != 0) {
    error = host + ":" + port + ": " + gai_strerror(g);
    return -1;
  }
  double until = now_seconds() + connect_timeout;
  int fd = -1;
  std::string why = "no address";
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      why = std::strerror(errno);
      continue;
    }
    int err = 0;
    if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        pollfd p{s, POLLOUT, 0};
        int r;
        do {
          r = ::poll(&p, 1, remaining_ms(until));
        } while (r < 0 && errno == EINTR);
        if (r <= 0) {
          err = ETIMEDOUT;
        } else {
          socklen_t len = sizeof err;
          if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
      }
    }
    if (err != 0) {
      why = std::strerror(err);
      ::close(s);
      continue;
    }
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // keys go out as typed
    fd = s;
  }
  ::freeaddrinfo(found);
  if (fd < 0) error = host + ":" + port + ": " + why;
  return fd;
}

std::unique_ptr<SerialLine> open_tcp_line(const std::string& host, const std::string& port, std::string& error) {
  int fd = connect_tcp(host, port, kLineConnectTimeout, error);
  if (fd < 0) return nullptr;
  auto line = std::make_unique<FdLine>(fd, true, kLineWriteTimeout);
  line->set_reconnect([host, port] {
    std::string ignored;
    return connect_tcp(host, port, kLineConnectTimeout, ignored);
  });
  return line;
}

}  // namespace pmk
