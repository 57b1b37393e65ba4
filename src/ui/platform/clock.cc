/*
 * Reads the time of day, formats it, and blocks until there is work. Both waits fold their sources
 * into one earliest deadline and a list of descriptors, and return at once if a source is ready.
 * The real wait then sleeps in poll, while the virtual one moves its own time to the deadline.
 */
#include "ui/platform/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

namespace pmk {

LocalTime RealClock::now() {
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

double RealClock::monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void RealClock::wait(std::span<const WaitSource> sources, double timeout) {
  double now = monotonic();
  double until = now + timeout;
  std::vector<pollfd> fds;
  for (const WaitSource& s : sources) {
    if (s.ready) return;
    until = std::min(until, s.due);
    if (s.fd >= 0) fds.push_back({s.fd, POLLIN, 0});
  }
  int ms = -1;
  // Rounding up keeps a short remainder from becoming a zero wait: 0.0004 s gives 1 ms. An overdue
  // source gives 0, and with no deadline ms stays -1, poll's value for no time-out.
  if (std::isfinite(until)) ms = static_cast<int>(std::clamp(std::ceil((until - now) * 1000.0), 0.0, 2.0e9));
  int r = poll(fds.data(), fds.size(), ms);
  (void)r;  // EINTR (a signal, a resize) simply ends the wait early
}

LocalTime VirtualClock::now() {
  // The start time plus the seconds elapsed, carried through the calendar.
  struct tm tm {};
  tm.tm_year = start_.year - 1900;
  tm.tm_mon = start_.month - 1;
  tm.tm_mday = start_.day;
  tm.tm_hour = start_.hour;
  tm.tm_min = start_.minute;
  tm.tm_sec = start_.second + static_cast<int>(std::floor(now_ - 1000.0));
  // Normalises the overflowing seconds without any time zone: 10:00:00 with now_ at 1075.5 gives
  // second 75, hence 10:01:15.
  timegm(&tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void VirtualClock::wait(std::span<const WaitSource> sources, double timeout) {
  double until = now_ + timeout;
  std::vector<pollfd> fds;
  for (const WaitSource& s : sources) {
    if (s.ready) return;
    until = std::min(until, s.due);
    if (s.fd >= 0) fds.push_back({s.fd, POLLIN, 0});
  }
  if (!fds.empty()) {
    // Real descriptors in a virtual-time run: give them a moment of real time.
    if (poll(fds.data(), fds.size(), std::isfinite(until) ? 0 : 10) > 0) return;
    if (!std::isfinite(until)) return;
  }
  if (!std::isfinite(until)) {
    if (on_stall) on_stall(stall_data);
    return;
  }
  // An overdue source must not turn time back.
  now_ = std::max(now_, until);
}

void format_date(const LocalTime& t, char out[11]) {
  // The remainder bounds each field's width, so the text always fits its buffer; negative values
  // become 0.
  auto u = [](int v, unsigned m) { return static_cast<unsigned>(v < 0 ? 0 : v) % m; };
  std::snprintf(out, 11, "%04u-%02u-%02u", u(t.year, 10000), u(t.month, 100), u(t.day, 100));
}

void format_time(const LocalTime& t, char out[9]) {
  auto u = [](int v) { return static_cast<unsigned>(v < 0 ? 0 : v) % 100u; };
  std::snprintf(out, 9, "%02u:%02u:%02u", u(t.hour), u(t.minute), u(t.second));
}

}  // namespace pmk
