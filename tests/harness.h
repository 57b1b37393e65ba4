// Test harness: the program's procedures driven by a script of keys on a
// virtual clock, with assertions on the screen model.
//
// A step that waits for a key when the script has none does not hang: the
// virtual clock reports the stall, the harness unwinds and the test fails
// with the screen printed.  The end of the program (f･5, or the error trap)
// unwinds the same way and is recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "shell/context.h"
#include "ui/platform/clock.h"
#include "ui/platform/front_end.h"
#include "ui/platform/screen.h"

namespace pmk::test {

// The platform form of a key named as the program names it ("RET", "F5",
// "UP", "INS", "DEL", ...), or a text of one character (UTF-8).
std::string key(std::string_view name);

struct ProgramEnded {
  int status;
  std::string reason;
};
struct ScriptExhausted {};

class Harness {
 public:
  Harness();
  ~Harness();
  Context ctx;
  VirtualClock clock;
  HeadlessFrontEnd front;
  SilentLine silent_line;

  // Queues keys: names as for key(), one per element.
  void keys(std::initializer_list<std::string_view> names);
  // Queues each character of a UTF-8 text as one key.
  void type(std::string_view utf8);
  // Runs a step.  Returns false (and fails the test, printing the screen)
  // when the step waited for a key the script did not have.
  bool run(const std::function<void()>& step);
  // True when the step ended the program; status and reason are kept.
  bool ended() const { return ended_; }
  int end_status() const { return end_status_; }

  // The screen, read back.  Rows and columns are 1-based, as on screen.
  std::string row(int r, int first = 1, int last = kTextCols) const;  // UTF-8
  int colour(int r, int c) const { return text_cell(ctx.screen, r, c).colour; }
  CellHalf half(int r, int c) const { return text_cell(ctx.screen, r, c).half; }
  int px(int x, int y) const { return pixel(ctx.screen, x, y); }
  std::string dump() const;

  // A fresh working directory for the test, removed afterwards.
  const std::filesystem::path& dir() const { return dir_; }

 private:
  bool ended_ = false;
  int end_status_ = 0;
  std::filesystem::path dir_, old_dir_;
};

// A test-case name made of the letters and digits of a description.
std::string case_name(std::string_view description);

// Reads a whole file's bytes; writes bytes to a file.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes);

}  // namespace pmk::test
