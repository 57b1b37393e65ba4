// A front end whose keys come at moments of the virtual clock: for screens
// that poll the line and the keyboard together (terminal mode), where what
// a key does depends on what the line brought before it.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "ui/platform/clock.h"
#include "ui/platform/front_end.h"

namespace pmk::test {

// A front end whose keys come at moments of the virtual clock.
class PacedKeys final : public FrontEnd {
 public:
  explicit PacedKeys(Clock& clock) : clock_(clock) {}
  // A key that can be taken `pause` seconds after the one before it was.
  void add(const std::string& key, double pause = 0) { keys_.push_back({key, pause}); }
  void present(Screen&) override {}
  bool poll_key(std::string& key) override {
    if (next_ >= keys_.size()) return false;
    if (!std::isfinite(due_)) due_ = clock_.monotonic() + keys_[next_].pause;
    if (clock_.monotonic() < due_) return false;
    key = keys_[next_++].key;
    due_ = kForever;
    return true;
  }
  WaitSource wait_source() override {
    WaitSource s;
    if (next_ < keys_.size()) s.due = std::isfinite(due_) ? due_ : clock_.monotonic() + keys_[next_].pause;
    return s;
  }
  size_t keys_left() const { return keys_.size() - next_; }

 private:
  struct Key {
    std::string key;
    double pause;
  };
  Clock& clock_;
  std::vector<Key> keys_;
  size_t next_ = 0;
  double due_ = kForever;
};

}  // namespace pmk::test
