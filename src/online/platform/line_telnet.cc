// The telnet protocol over TCP, through libtelnet.
//
// The line asks for BINARY in both directions (so that Shift-JIS and every
// other 8-bit byte pass unchanged), for SUPPRESS-GO-AHEAD both ways, and for
// the server's ECHO, as a terminal to a modem or BBS expects.  Data bytes are
// escaped (IAC doubled) on the way out and unescaped on the way in; commands
// and negotiation are taken out here and never reach the reader, so they
// never show on screen or in LOG.FIL.  While a direction is not binary, CR
// travels as CR NUL, as the protocol's network virtual terminal requires.
// clang-format off
#include <cstddef>  // before libtelnet.h, which uses size_t without declaring it
#include <libtelnet.h>
// clang-format on

#include "online/platform/fd_line.h"

namespace pmk {

namespace {

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

class TelnetLine final : public FdLine {
 public:
  TelnetLine(int fd, double write_timeout) : FdLine(fd, true, write_timeout) { start(); }
  ~TelnetLine() override {
    if (telnet_) telnet_free(telnet_);
  }

 protected:
  // A new link starts the protocol afresh.
  void reconnected() override {
    if (telnet_) telnet_free(telnet_);
    telnet_ = nullptr;
    binary_in_ = binary_out_ = after_cr_ = false;
    start();
  }

 public:
  void start() {
    telnet_ = telnet_init(kOptions, &TelnetLine::event, 0, this);
    if (!telnet_) return;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_ECHO);
  }

  int write(const uint8_t* bytes, size_t n) override {
    reopen();
    if (!telnet_) return write_raw(bytes, n);
    send_error_ = 0;
    size_t start = 0;
    for (size_t i = 0; i < n && send_error_ == 0; ++i) {
      if (bytes[i] == '\r' && !binary_out_) {
        telnet_send(telnet_, reinterpret_cast<const char*>(bytes + start), i + 1 - start);
        static const char nul = '\0';
        telnet_send(telnet_, &nul, 1);
        start = i + 1;
      }
    }
    if (send_error_ == 0 && start < n) telnet_send(telnet_, reinterpret_cast<const char*>(bytes + start), n - start);
    return send_error_;
  }

 protected:
  void ingest(const uint8_t* bytes, size_t n) override {
    if (!telnet_) {
      deliver(bytes, n);
      return;
    }
    telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), n);
  }

 private:
  static void event(telnet_t*, telnet_event_t* ev, void* data) {
    auto* self = static_cast<TelnetLine*>(data);
    switch (ev->type) {
      case TELNET_EV_DATA:
        self->data(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
        break;
      case TELNET_EV_SEND: {
        int e = self->write_raw(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
        if (e != 0 && self->send_error_ == 0) self->send_error_ = e;
        break;
      }
      case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_out_ = true;
        break;
      case TELNET_EV_DONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_out_ = false;
        break;
      case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_in_ = true;
        break;
      case TELNET_EV_WONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_in_ = false;
        break;
      default:
        break;  // other commands, sub-negotiation, warnings: nothing for the reader
    }
  }

  // Received data: passed on as it is, except the NUL that follows a CR
  // while the server's direction is not binary.
  void data(const uint8_t* bytes, size_t n) {
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!binary_in_ && after_cr_ && bytes[i] == 0) {
        if (i > start) deliver(bytes + start, i - start);
        start = i + 1;
      }
      after_cr_ = bytes[i] == '\r';
    }
    if (start < n) deliver(bytes + start, n - start);
  }

  telnet_t* telnet_ = nullptr;
  bool binary_in_ = false, binary_out_ = false, after_cr_ = false;
  int send_error_ = 0;
};

}  // namespace

std::unique_ptr<SerialLine> make_telnet_line(int fd, double write_timeout) {
  return std::make_unique<TelnetLine>(fd, write_timeout);
}

std::unique_ptr<SerialLine> open_telnet_line(const std::string& host, const std::string& port, std::string& error) {
  int fd = connect_tcp(host, port, kLineConnectTimeout, error);
  if (fd < 0) return nullptr;
  auto line = std::make_unique<TelnetLine>(fd, kLineWriteTimeout);
  line->set_reconnect([host, port] {
    std::string ignored;
    return connect_tcp(host, port, kLineConnectTimeout, ignored);
  });
  return line;
}

}  // namespace pmk
