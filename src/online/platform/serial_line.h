// The serial line: the byte channel to the modem.
//
// The original opens the first serial port at 2400 bit/s with a 4096-byte
// receive buffer filled in the background.  Here the kernel's buffers play
// that part, and an implementation per kind of line (a real serial port, a
// TCP or telnet link, the built-in host simulator, a scripted line in tests)
// stands behind this interface.  Nothing here blocks: the program waits for
// received bytes through the clock, with wait_source() among the sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/platform/clock.h"

namespace pmk {

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Bytes received and not yet read.
  virtual size_t bytes_waiting() = 0;
  // Reads up to n received bytes; returns how many were read.
  virtual size_t read(uint8_t* buffer, size_t n) = 0;
  // Writes all bytes.  Returns 0, or the platform error number when the
  // write fails (24: the line would not take the bytes within 10 seconds).
  virtual int write(const uint8_t* bytes, size_t n) = 0;
  virtual WaitSource wait_source() = 0;
  // True once for each end of the connection that the line itself has seen
  // since it was last asked: the far end closed the link, or the carrier was
  // lost.  A line that cannot tell never reports one.
  virtual bool connection_ended() { return false; }
};

// A line that never answers: bytes written vanish, nothing ever arrives.
class SilentLine final : public SerialLine {
 public:
  size_t bytes_waiting() override { return 0; }
  size_t read(uint8_t*, size_t) override { return 0; }
  int write(const uint8_t*, size_t) override { return 0; }
  WaitSource wait_source() override { return {}; }
};

}  // namespace pmk
