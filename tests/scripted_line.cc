/*
 * Plays a serial line on the test clock. deliver() queues bytes by arrival time, and each call
 * that reads or asks about input first runs collect(), which moves what is due into received_.
 * Writes are recorded and passed to the responder, which may queue answers.
 */
#include "scripted_line.h"

#include <algorithm>

namespace pmk::test {

void ScriptedLine::deliver(std::string_view bytes, double delay) {
  double at = clock_.monotonic() + delay;
  // Keep arrivals in time order; equal times keep the order given.
  auto it =
      std::upper_bound(arrivals_.begin(), arrivals_.end(), at, [](double t, const Arrival& a) { return t < a.at; });
  arrivals_.insert(it, Arrival{at, std::string(bytes)});
}

void ScriptedLine::collect() {
  double now = clock_.monotonic();
  while (!arrivals_.empty() && arrivals_.front().at <= now) {
    received_ += arrivals_.front().bytes;
    arrivals_.pop_front();
  }
}

size_t ScriptedLine::bytes_waiting() {
  collect();
  return received_.size() - read_pos_;
}

size_t ScriptedLine::read(uint8_t* buffer, size_t n) {
  collect();
  size_t k = std::min(n, received_.size() - read_pos_);
  std::copy_n(received_.begin() + static_cast<std::ptrdiff_t>(read_pos_), k, buffer);
  read_pos_ += k;
  // Read one byte at a time, a long arrival must not be copied per byte.
  if (read_pos_ == received_.size()) {
    received_.clear();
    read_pos_ = 0;
  }
  return k;
}

int ScriptedLine::write(const uint8_t* bytes, size_t n) {
  // The error is used up by one write, whose bytes are neither recorded nor shown to the
  // responder.
  if (fail_next_write) {
    int e = fail_next_write;
    fail_next_write = 0;
    return e;
  }
  std::string_view w(reinterpret_cast<const char*>(bytes), n);
  written.append(w);
  if (responder) responder(*this, w);
  return 0;
}

WaitSource ScriptedLine::wait_source() {
  collect();
  WaitSource s;
  s.ready = received_.size() > read_pos_;
  // collect() took all that was due, so the front arrival is still to come.
  if (!arrivals_.empty()) s.due = arrivals_.front().at;
  return s;
}

}  // namespace pmk::test
