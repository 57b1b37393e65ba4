#include "ui/platform/front_end.h"

namespace pmk {

void HeadlessFrontEnd::present(Screen& screen) {
  ++presents;
  clear_damage(screen);
}

bool HeadlessFrontEnd::poll_key(std::string& key) {
  if (next_ >= keys_.size()) return false;
  key = keys_[next_++];
  return true;
}

WaitSource HeadlessFrontEnd::wait_source() {
  WaitSource s;
  s.ready = next_ < keys_.size();
  return s;
}

}  // namespace pmk
