// Start-up, the main loop's dispatch and the exit question.
#include "shell/main_loop.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "shell/files.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {
namespace {

using test::Harness;

// Modes that record that they ran, with the mode code they found, and leave
// the mode code the test gives them.
struct FakeModes {
  std::vector<std::string> calls;
  std::vector<int> leave;  // mode_code each call leaves, in order; 0 when used up
  size_t next = 0;
  std::function<void(Context&)> also;  // extra checks while a mode runs

  // Each entry writes down the code it was started with before replacing it, so a call reads like
  // "menu@2210". All five share one `next`, so `leave` is used up in the order the modes run,
  // whichever they are. The lambdas hold `this`: the FakeModes must stay in place for as long as
  // the loop uses its entries.
  ModeEntries entries() {
    auto make = [this](const char* name) {
      return [this, name](Context& ctx) {
        calls.push_back(std::string(name) + "@" + std::to_string(ctx.mode_code));
        // Runs while the mode code and the lit button are still as the loop set them for this
        // mode.
        if (also) also(ctx);
        // With `leave` used up the mode leaves 0, which takes the loop back to the selection, so a
        // case lists codes only up to the last one it cares about.
        ctx.mode_code = next < leave.size() ? leave[next++] : 0;
      };
    };
    return {make("terminal"), make("menu"), make("local"), make("settings"), make("help")};
  }
};

struct DispatchCase {
  const char* what;
  std::vector<std::string_view> keys;
  std::vector<int> leave;
  std::vector<std::string> calls;
  bool exits;  // the loop returned (the exit was confirmed)
};

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

// A case that does not confirm the exit ends when the loop asks for a key and the script has none
// left: ScriptExhausted then leaves main_loop and `returned` stays false. {"F4"} with {1000, 0}
// runs settings@0, then terminal@1000 without another key, then waits at the selection.
TEST_P(DispatchTest, RunsTheModes) {
  const DispatchCase& c = GetParam();
  Harness h;
  start_up(h.ctx);
  FakeModes modes;
  modes.leave = c.leave;
  for (std::string_view k : c.keys) h.keys({k});
  bool returned = false;
  try {
    main_loop(h.ctx, modes.entries());
    returned = true;
  } catch (const test::ScriptExhausted&) {
  }
  EXPECT_EQ(returned, c.exits);
  EXPECT_EQ(modes.calls, c.calls);
  // Shows that the keys were all taken, so a case cannot pass by ending early.
  EXPECT_EQ(h.front.keys_left(), 0u);
  if (!c.exits) {
    // Back at the selection, waiting for a key.
    EXPECT_EQ(h.ctx.mode_code, 0);
    // Five full-width characters, the last a blank, take the ten columns 2 to 11.
    EXPECT_EQ(h.row(3, 2, 11), "処理選択　");
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(MainLoop, DispatchTest, ::testing::Values(
    DispatchCase{"f5 then RET ends", {"F5", "RET"}, {}, {}, true},
    DispatchCase{"f5 then ESC returns to the selection", {"F5", "ESC"}, {}, {}, false},
    DispatchCase{"f5 then a letter returns to the selection", {"F5", "y"}, {}, {}, false},
    DispatchCase{"f5 ESC f5 RET", {"F5", "ESC", "F5", "RET"}, {}, {}, true},
    DispatchCase{"each function key its mode", {"F1", "F2", "F3", "F4"}, {},
                 {"terminal@0", "menu@0", "local@0", "settings@0"}, false},
    DispatchCase{"a mode returning 9000 leads to the exit question", {"F2", "RET"}, {9000}, {"menu@0"}, true},
    DispatchCase{"ESC at that question returns to the selection", {"F3", "ESC"}, {9000}, {"local@0"}, false},
    DispatchCase{"f1 pressed in the settings menu starts terminal mode at once", {"F4"}, {1000, 0},
                 {"settings@0", "terminal@1000"}, false},
    DispatchCase{"the mode code picks the mode by its thousands", {"F1"}, {2210, 3400, 4200, 1999, 0},
                 {"terminal@0", "menu@2210", "local@3400", "settings@4200", "terminal@1999"}, false},
    DispatchCase{"HELP shows help for the selection", {"HELP"}, {}, {"help@0"}, false},
    DispatchCase{"other keys only redraw", {"a", "F6", "F10", "RET", "ESC", "UP", "あ"}, {}, {}, false},
    DispatchCase{"a mode code outside the modes waits at the selection", {"F2", "F5", "RET"}, {5000}, {"menu@0"}, true}
), [](const ::testing::TestParamInfo<DispatchCase>& info) { return test::case_name(info.param.what); });
// clang-format on

TEST(MainLoop, ExitQuestionIsMessage99) {
  Harness h;
  start_up(h.ctx);
  FakeModes modes;
  h.keys({"F5"});
  // No key answers the question, so the exception comes while the box is still on the screen and
  // its rows can be read.
  EXPECT_THROW(main_loop(h.ctx, modes.entries()), test::ScriptExhausted);
  EXPECT_EQ(h.row(9, 22, 55), "プログラムを終了しますか　？      ");
  // Rows 9 to 11 are padded to the 34 columns from 22 to 55: here 13 for the half-width part, 4
  // for the answer and 17 blanks.
  EXPECT_EQ(h.row(10, 22, 55), "     [RET] : はい" + std::string(17, ' '));
  EXPECT_EQ(h.row(11, 22, 55), "     [ESC] : いいえ" + std::string(15, ' '));
  EXPECT_EQ(h.row(12, 22, 45), "何かキーを押して下さい。");
}

TEST(MainLoop, MenuAndLocalModesLightTheirButtonWhileTheyRun) {
  for (int flag : {2, 3}) {
    Harness h;
    start_up(h.ctx);
    FakeModes modes;
    std::vector<int> seen_colour;
    // Checked from inside the mode, since the button is dark again once the mode has returned. The
    // button's text starts at column 16 * flag - 14: 18 for flag 2 and 34 for flag 3.
    modes.also = [&](Context& ctx) {
      EXPECT_TRUE(ctx.mode_button_active[flag]);
      seen_colour.push_back(text_cell(ctx.screen, 2, 16 * flag - 14).colour);
    };
    h.keys({flag == 2 ? "F2" : "F3", "F5", "RET"});
    ASSERT_TRUE(h.run([&] { main_loop(h.ctx, modes.entries()); }));
    // A single entry also shows that the mode ran just once.
    EXPECT_EQ(seen_colour, std::vector<int>{3});
    EXPECT_FALSE(h.ctx.mode_button_active[flag]);
    EXPECT_EQ(h.colour(2, 16 * flag - 14), 0);
  }
}

TEST(MainLoop, AnyOtherKeyRedrawsTheWorkArea) {
  Harness h;
  start_up(h.ctx);
  FakeModes modes;
  h.keys({"x"});
  text_write(h.ctx.screen, 10, 10, "left over", 0);
  fill_rect(h.ctx.screen, 100, 200, 200, 250, 4);
  EXPECT_THROW(main_loop(h.ctx, modes.entries()), test::ScriptExhausted);
  EXPECT_EQ(h.row(10), std::string(80, ' '));
  // The point lies inside the rectangle filled with 4 above, so 8 means that the graphics were
  // painted over as well as the text.
  EXPECT_EQ(h.px(150, 220), 8);
}

TEST(MainLoop, TheTitleBarStaysAfterTerminalMode) {
  // Leaving terminal mode clears the text screen: the title bar is written
  // again, in the same state as at start-up.
  Harness h;
  start_up(h.ctx);
  const std::string title = h.row(1);
  ASSERT_NE(title.find("Posmikan (1.50)"), std::string::npos);
  h.keys({"F1", "F2"});
  // The program's own modes run here: F1 starts terminal mode, F2 is pressed in it, and the script
  // runs out in menu mode.
  EXPECT_THROW(main_loop(h.ctx, program_modes()), test::ScriptExhausted);
  EXPECT_EQ(h.ctx.mode_code, 2000) << "menu mode waits for its key";
  EXPECT_EQ(h.row(1), title);
  EXPECT_EQ(h.colour(1, 33), h.ctx.accent_colour);
}

TEST(StartUp, FrameLogFileAndState) {
  Harness h;
  // Left-over values are put in first, so the checks below show that start_up resets them and does
  // not just find them at zero.
  h.ctx.mode_code = 77;
  h.ctx.line_state = 2100;
  h.ctx.mode_button_active[4] = true;
  start_up(h.ctx);
  EXPECT_EQ(h.ctx.mode_code, 0);
  EXPECT_EQ(h.ctx.line_state, 0);
  EXPECT_FALSE(h.ctx.mode_button_active[4]);
  EXPECT_EQ(h.row(1, 2, 16), "Posmikan (1.50)");
  EXPECT_EQ(h.row(3, 2, 11), "処理選択　");
  EXPECT_EQ(h.row(20, 30, 42), "HELP 操作案内");
  // Zero stands for no log file; the numbers of open files start at 1.
  ASSERT_GT(h.ctx.log_file, 0);
  EXPECT_TRUE(h.ctx.files[h.ctx.log_file].in_use);
  EXPECT_EQ(h.ctx.files[h.ctx.log_file].mode, kOpenBytes);
  EXPECT_TRUE(std::filesystem::exists(h.dir() / "LOG.FIL"));
}

TEST(StartUp, ALineThatCannotBeOpenedIsReportedAndTheProgramGoesOn) {
  Harness h;
  int opened = 0;
  h.ctx.platform.open_serial_line = [&] {
    ++opened;
    return 24;
  };
  // Queued before start_up runs, because the box waits for its key inside that call.
  h.keys({"RET"});  // answers the message box
  ASSERT_TRUE(h.run([&] { start_up(h.ctx); }));
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(h.ended());
  EXPECT_EQ(h.ctx.last_error, 24);
  EXPECT_EQ(h.front.keys_left(), 0u) << "message 91 waited for its key";
  EXPECT_GT(h.ctx.log_file, 0) << "the log file stays open";
  EXPECT_EQ(h.ctx.mode_code, 0);
}

TEST(RunPosmikan, WithTheProgramsModesAndExit) {
  Harness h;
  // f･4 shows the settings menu, where a stray key changes nothing; f･5
  // and RET end with every file closed.
  h.keys({"F4", "x", "F5", "RET"});
  int status = -1;
  // start_up is not called first, so run_posmikan has to bring the program to the selection by
  // itself.
  ASSERT_TRUE(h.run([&] { status = run_posmikan(h.ctx); }));
  EXPECT_EQ(status, 0);
  for (int n = 1; n <= kMaxFiles; ++n) EXPECT_FALSE(h.ctx.files[n].in_use) << n;
  EXPECT_EQ(h.ctx.log_file, 0);
}

// The match may lie inside a word, as in "abc/bcd", but the "/b" within /dev/bus0 behind --line=
// must not count. A plain search through the arguments would fail that case.
TEST(CommandLine, SlashBAnywhereInEitherCase) {
  struct Case {
    std::vector<std::string> args;
    bool alt;
  } cases[] = {
      {{}, false},
      {{"/B"}, true},
      {{"/b"}, true},
      {{"x", "/B", "y"}, true},
      {{"abc/bcd"}, true},
      {{"/c", "b", "/"}, false},
      {{"--line=tty:/dev/bus0"}, false},
      {{"--headless", "/b"}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(command_line_selects_alt_palette(c.args), c.alt) << ::testing::PrintToString(c.args);
}

TEST(CommandLine, SlashBSelectsTheAlternativeColourSetAtStartUp) {
  Harness h;
  // Set before start_up, which takes its colours from this choice.
  h.ctx.alt_palette = command_line_selects_alt_palette(std::vector<std::string>{"/b"});
  start_up(h.ctx);
  EXPECT_EQ(h.ctx.body_colour, 7);
  EXPECT_EQ(h.ctx.screen.graphics.palette[0], 0xFFF);
}

TEST(MainLoop, ModeKeyByThousands) {
  const struct {
    int code;
    const char* key;
  } cases[] = {{0, ""},      {999, ""},    {1000, "F1"}, {1999, "F1"}, {2000, "F2"},
               {2211, "F2"}, {3999, "F3"}, {4000, "F4"}, {4999, "F4"}, {5000, ""},
               {8999, ""},   {9000, "F5"}, {9999, "F5"}, {10000, ""},  {-1000, ""}};
  // The cases sit on the edges of each thousand: 1999 still gives F1 and 2000 gives F2. The
  // thousands 1 to 4 give F1 to F4 and 9 gives F5; the others tried, with 10000 and -1000, give an
  // empty name.
  for (auto c : cases) EXPECT_EQ(mode_key(c.code), c.key) << c.code;
}

}  // namespace
}  // namespace pmk
