// A front end for tests that notes the number of every system message the
// program shows: when a key is taken while the message box is on screen, the
// box's text is matched against the message table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/platform/front_end.h"
#include "ui/platform/screen.h"

namespace pmk::test {

class MessageSpy final : public FrontEnd {
 public:
  MessageSpy(FrontEnd& inner, const Screen& screen) : inner_(inner), screen_(screen) {}
  void present(Screen& screen) override { inner_.present(screen); }
  bool poll_key(std::string& key) override;
  WaitSource wait_source() override { return inner_.wait_source(); }
  // Numbers of the messages answered so far, in order (0: a box whose text
  // is not in the table).
  std::vector<int> shown;
  // Called with each key before the program gets it: a test's look at the
  // screen as the user sees it then.
  std::function<void(const std::string& key)> on_key;

 private:
  FrontEnd& inner_;
  const Screen& screen_;
};

// The number of the message the box on screen shows, -1 when no box is there.
int message_on_screen(const Screen& screen);

}  // namespace pmk::test
