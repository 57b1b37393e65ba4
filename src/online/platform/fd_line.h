// Lines over a file descriptor: a serial port or pty (termios), a TCP socket,
// and the telnet protocol over TCP.
//
// Received bytes are taken from the kernel without blocking into a buffer of
// the line's own, so that a caller may read them one at a time; the kernel's
// buffer plays the part of the serial driver's receive buffer and nothing is
// lost between reads.  A write waits for room in poll(2); when the line takes
// no byte for write_timeout seconds (the serial port's wait for Clear To
// Send) the write fails with error 24, the device time-out.  A line whose far
// end has hung up stops being watched, so that a wait never spins on it, and
// reports the end of its connection once.  On a serial port the carrier
// detect line is watched too: a carrier that was up and is gone ends the
// connection (the port itself stays open for the modem's next call).  A
// network line whose link was closed connects again on the next write, as a
// modem takes a new call.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "online/platform/serial_line.h"

namespace pmk {

// How long a write may wait for the line to take a byte.
constexpr double kLineWriteTimeout = 10.0;
// How long opening a network line may wait for the connection.
constexpr double kLineConnectTimeout = 3.0;

class FdLine : public SerialLine {
 public:
  // Takes ownership of fd, which must be non-blocking.  `socket`: writes use
  // send(2) so that a closed connection never raises SIGPIPE.
  FdLine(int fd, bool socket, double write_timeout);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  size_t bytes_waiting() override;
  size_t read(uint8_t* buffer, size_t n) override;
  int write(const uint8_t* bytes, size_t n) override;
  WaitSource wait_source() override;
  // True once the far end has hung up (what was received can still be read).
  bool hung_up() const { return fd_ < 0; }
  // The device's settings from before the line changed them: given back when
  // the line closes, at exit() and through restore_tty_lines_now.
  void keep_settings_for_close(const termios& settings);
  bool connection_ended() override;
  // How a network line opens its link again: a new descriptor, or -1.
  void set_reconnect(std::function<int()> reconnect) { reconnect_ = std::move(reconnect); }
  // Watch the carrier detect line of a serial port.
  void watch_carrier() { watch_carrier_ = true; }

 protected:
  // Bytes as they come from the descriptor; a protocol layer overrides this
  // to take out its own bytes and pass the data on with deliver().
  virtual void ingest(const uint8_t* bytes, size_t n) { deliver(bytes, n); }
  void deliver(const uint8_t* bytes, size_t n);
  // Writes bytes to the descriptor as they are: 0, or 24 on time-out or hang-up.
  int write_raw(const uint8_t* bytes, size_t n);
  // A line that has hung up opens its link again, when it knows how; true
  // when it is open.  reconnected() is called on a new link.
  bool reopen();
  virtual void reconnected() {}

 private:
  void collect();
  void hang_up();
  void close_fd();
  void look_at_carrier();
  int fd_;
  int saved_slot_ = -1;  // the device's old settings, kept for the close (-1: none)
  bool socket_;
  double write_timeout_;
  std::string received_;  // taken from the kernel, not yet read
  size_t read_pos_ = 0;
  bool ended_ = false;
  std::function<int()> reconnect_;
  bool watch_carrier_ = false;
  bool carrier_ = false;  // the carrier was seen up
};

// A serial port or pty, raw and byte-transparent.  Its settings from before
// are given back when the line closes and on every way the process ends.
std::unique_ptr<SerialLine> open_tty_line(const std::string& device, std::string& error,
                                          double write_timeout = kLineWriteTimeout);
// Gives every open serial port its settings from before; async-signal-safe
// (the fatal-signal path calls it).
void restore_tty_lines_now();
// A connected, non-blocking TCP socket to host:port, or -1 with error set.
int connect_tcp(const std::string& host, const std::string& port, double connect_timeout, std::string& error);
std::unique_ptr<SerialLine> open_tcp_line(const std::string& host, const std::string& port, std::string& error);

#ifdef POSMIKAN_HAVE_TELNET
// The telnet protocol over a connected non-blocking socket (taken over).
std::unique_ptr<SerialLine> make_telnet_line(int fd, double write_timeout = kLineWriteTimeout);
std::unique_ptr<SerialLine> open_telnet_line(const std::string& host, const std::string& port, std::string& error);
#endif

}  // namespace pmk
