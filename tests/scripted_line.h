// A serial line for tests: bytes to deliver at moments of the virtual clock,
// every byte the program writes recorded, and an optional responder that
// answers what the program sends (a small modem or host of a test's own).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "online/platform/serial_line.h"
#include "ui/platform/clock.h"

namespace pmk::test {

class ScriptedLine final : public SerialLine {
 public:
  explicit ScriptedLine(Clock& clock) : clock_(clock) {}

  // Bytes that arrive `delay` seconds from now (after what is already queued
  // to arrive at the same moment).
  void deliver(std::string_view bytes, double delay = 0.0);
  // Called with each write; it may deliver() answers.
  std::function<void(ScriptedLine&, std::string_view written)> responder;
  // Every byte written so far.
  std::string written;
  // Error number the next write returns (0: none).
  int fail_next_write = 0;

  size_t bytes_waiting() override;
  size_t read(uint8_t* buffer, size_t n) override;
  int write(const uint8_t* bytes, size_t n) override;
  WaitSource wait_source() override;

 private:
  struct Arrival {
    double at;
    std::string bytes;
  };
  Clock& clock_;
  std::deque<Arrival> arrivals_;
  std::string received_;  // arrived; the bytes from read_pos_ on are not read yet
  size_t read_pos_ = 0;
  void collect();
};

}  // namespace pmk::test
