// The front end: what shows the screen model to a person and takes their keys.
//
// Three implementations share this narrow interface: the terminal (ncursesw),
// the window (SDL2) and headless (tests and scripts).  Keys come out in the
// platform's form: one byte for a character or control key, two Shift-JIS
// bytes for a full-width character, or NUL plus a code byte for a special key
// (see key_codes.h).  poll_key never waits; the program waits through the
// clock with wait_source() among the sources.
#pragma once

#include <string>
#include <vector>

#include "ui/platform/clock.h"
#include "ui/platform/screen.h"

namespace pmk {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Shows what changed in the model since the last call, then clears the damage.
  virtual void present(Screen& screen) = 0;
  // Takes one key if one is there; false when none is waiting.
  virtual bool poll_key(std::string& key) = 0;
  // What a wait for a key should watch.
  virtual WaitSource wait_source() = 0;
  // Gives the user's terminal or window back (every way out calls this).
  virtual void shutdown() {}
};

// No output at all; keys come from a queue that a script or test fills.
class HeadlessFrontEnd final : public FrontEnd {
 public:
  void present(Screen& screen) override;
  bool poll_key(std::string& key) override;
  WaitSource wait_source() override;
  void push_key(std::string key) { keys_.push_back(std::move(key)); }
  size_t keys_left() const { return keys_.size() - next_; }
  int presents = 0;

 private:
  std::vector<std::string> keys_;
  size_t next_ = 0;
};

}  // namespace pmk
