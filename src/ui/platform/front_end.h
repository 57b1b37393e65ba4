// The front end: what shows the screen model to a person and takes their keys.
//
// Three implementations share this narrow interface: the terminal (ncursesw),
// the window (SDL2) and headless (tests and scripts).  Keys come out in the
// platform's form: one byte for a character or control key, two Shift-JIS
// bytes for a full-width character, or NUL plus a code byte for a special key
// (see key_codes.h).  poll_key never waits; the program waits through the
// clock with wait_source() among the sources.
#pragma once

#include <functional>
#include <memory>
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

class KeyDecoder;

// No output at all; keys come from a queue that a script or test fills, and
// then, when an input is set, from its bytes decoded as a terminal's keys
// (so a script can pipe "\x1b[15~\r" for f･5 and RET).
class HeadlessFrontEnd final : public FrontEnd {
 public:
  HeadlessFrontEnd();
  ~HeadlessFrontEnd() override;
  void present(Screen& screen) override;
  bool poll_key(std::string& key) override;
  WaitSource wait_source() override;
  void push_key(std::string key) { keys_.push_back(std::move(key)); }
  size_t keys_left() const { return keys_.size() - next_; }
  // Reads keys from fd (UTF-8 text and terminal sequences) after the queue.
  // When the input has ended and the program waits for a key, on_input_end
  // runs (it is expected to end the program).
  void set_input(int fd, Clock* clock, std::function<void()> on_input_end);
  int presents = 0;

 private:
  void read_input();
  std::vector<std::string> keys_;
  size_t next_ = 0;
  int input_fd_ = -1;
  bool input_ended_ = false;
  Clock* clock_ = nullptr;
  std::unique_ptr<KeyDecoder> decoder_;
  std::function<void()> on_input_end_;
};

// No output, and every key wait answered with RET at once: for the file
// layer's error routine in commands that run without a screen (the failure
// itself is told from last_error), and for the fuzz targets.
class AnsweringFrontEnd final : public FrontEnd {
 public:
  void present(Screen&) override {}
  bool poll_key(std::string& key) override {
    key = "\r";
    return true;
  }
  WaitSource wait_source() override {
    WaitSource w;
    w.ready = true;
    return w;
  }
};

}  // namespace pmk
