// A front end for tests that keeps a copy of the screen each time the program
// takes a key, so that a test can look at a modal box or panel after it has
// been taken down again.  Keys and waits are those of the harness's headless
// front end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "ui/platform/sjis.h"

namespace pmk::test {

class RecordingFrontEnd final : public FrontEnd {
 public:
  explicit RecordingFrontEnd(Harness& h) : inner_(h.front), screen_(h.ctx.screen) { h.ctx.platform.front = this; }
  void present(Screen& screen) override { inner_.present(screen); }
  bool poll_key(std::string& key) override {
    if (!inner_.poll_key(key)) return false;
    shots.push_back(std::make_unique<Screen>(screen_));
    return true;
  }
  WaitSource wait_source() override { return inner_.wait_source(); }
  void shutdown() override { ++shutdowns; }

  // The screen as it stood when the n-th key was taken (0-based); the last
  // one when n is -1.
  const Screen& shot(int n = -1) const { return *shots.at(n < 0 ? shots.size() - 1 : static_cast<size_t>(n)); }

  std::vector<std::unique_ptr<Screen>> shots;
  int shutdowns = 0;

 private:
  HeadlessFrontEnd& inner_;
  const Screen& screen_;
};

// A row of a screen, columns [first, last], as UTF-8.
inline std::string screen_row(const Screen& s, int r, int first = 1, int last = kTextCols) {
  return to_utf8(text_row_bytes(s, r, first, last));
}

// The same with blanks on the right removed.
inline std::string screen_text(const Screen& s, int r, int first = 1, int last = kTextCols) {
  std::string t = screen_row(s, r, first, last);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

}  // namespace pmk::test
