// The clock and the one place where the program waits.
//
// The original polls the keyboard and the serial buffer in tight loops.  Here
// every such loop asks "is there something now?" without waiting, and when
// there is not, blocks in Clock::wait until one of the sources it names may
// have something, or until its time-out passes.  The real clock waits in
// poll(2); the virtual clock of the tests jumps straight to the next moment
// anything is due, so a 30-second time-out takes no real time.
#pragma once

#include <limits>
#include <span>

namespace pmk {

constexpr double kForever = std::numeric_limits<double>::infinity();

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Something a wait can be woken by: a descriptor to poll, a moment on the
// monotonic clock when it will have work, or work it has right now.
struct WaitSource {
  int fd = -1;
  double due = kForever;
  bool ready = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
  // Seconds on a clock that never jumps back.
  virtual double monotonic() = 0;
  // Blocks until a source is ready or due, or `timeout` seconds pass
  // (kForever: no time-out).  May return early; callers re-check.
  virtual void wait(std::span<const WaitSource> sources, double timeout) = 0;
};

// The system clock: local time of day, CLOCK_MONOTONIC, poll(2).
class RealClock final : public Clock {
 public:
  LocalTime now() override;
  double monotonic() override;
  void wait(std::span<const WaitSource> sources, double timeout) override;
};

// A clock for tests and scripts.  Time moves only in wait(): to the earliest
// due source or the time-out.  Descriptors are polled without blocking.  A
// wait that nothing could ever end calls on_stall, which a test harness uses
// to fail the test instead of hanging.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(LocalTime start = {1996, 4, 1, 10, 0, 0}) : start_(start) {}
  LocalTime now() override;
  double monotonic() override { return now_; }
  void wait(std::span<const WaitSource> sources, double timeout) override;
  void advance(double seconds) { now_ += seconds; }
  void (*on_stall)(void* data) = nullptr;
  void* stall_data = nullptr;

 private:
  LocalTime start_;
  double now_ = 1000.0;
};

// Formats a date as YYYY-MM-DD and a time as hh:mm:ss.
void format_date(const LocalTime& t, char out[11]);
void format_time(const LocalTime& t, char out[9]);

}  // namespace pmk
