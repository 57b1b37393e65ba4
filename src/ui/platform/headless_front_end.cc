/*
 * Stands in for a display when none is wanted: presenting a screen only counts it and clears its
 * damage. Keys come from a prepared queue first and, once that is used up, from a file descriptor
 * whose bytes pass through a key decoder. set_input creates that decoder, so it has to run before
 * the descriptor can supply keys.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "ui/platform/front_end.h"
#include "ui/platform/terminal_keys.h"

namespace pmk {

HeadlessFrontEnd::HeadlessFrontEnd() = default;
HeadlessFrontEnd::~HeadlessFrontEnd() = default;

void HeadlessFrontEnd::present(Screen& screen) {
  ++presents;
  clear_damage(screen);
}

void HeadlessFrontEnd::set_input(int fd, Clock* clock, std::function<void()> on_input_end) {
  input_fd_ = fd;
  input_ended_ = fd < 0;
  clock_ = clock;
  decoder_ = std::make_unique<KeyDecoder>("UTF-8");
  on_input_end_ = std::move(on_input_end);
}

void HeadlessFrontEnd::read_input() {
  if (input_fd_ < 0 || input_ended_) return;
  pollfd p{input_fd_, POLLIN, 0};
  // The zero timeout keeps a key poll from blocking. No data and a failed poll both leave the
  // input open.
  if (poll(&p, 1, 0) <= 0) return;
  char buf[4096];
  ssize_t n = ::read(input_fd_, buf, sizeof buf);
  if (n > 0) {
    decoder_->feed(std::string_view(buf, static_cast<size_t>(n)), clock_->monotonic());
  } else if (n == 0 || errno != EINTR) {
    // Zero bytes means end of file. EINTR alone is not an end, so the next poll tries again.
    input_ended_ = true;
  }
}

bool HeadlessFrontEnd::poll_key(std::string& key) {
  if (next_ < keys_.size()) {
    key = keys_[next_++];
    return true;
  }
  if (!decoder_) return false;
  read_input();
  return decoder_->take(clock_->monotonic(), key, input_ended_);
}

WaitSource HeadlessFrontEnd::wait_source() {
  WaitSource s;
  s.ready = next_ < keys_.size();
  if (s.ready || !decoder_) return s;
  if (!decoder_->empty()) {
    s.due = decoder_->due();
    // Held bytes without a deadline, or with the input at its end, have nothing to wait for, so
    // the caller is told to poll at once.
    s.ready = s.due == kForever || input_ended_;
    return s;
  }
  if (input_ended_) {
    // Runs on each call that finds the input ended and the decoder empty, not just the first.
    if (on_input_end_) on_input_end_();
    return s;
  }
  s.fd = input_fd_;
  return s;
}

}  // namespace pmk
