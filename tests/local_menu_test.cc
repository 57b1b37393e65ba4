// The local processing menu: its items, its answers, message 33 while
// connected, and the hand-over to the companion print program, with a small
// script standing in for the companion.
#include "mail/local_menu.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "mail/platform/exec_program.h"
#include "message_spy.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/modes.h"
#include "ui/platform/sjis.h"

// Runs the local processing menu on scripted keys and checks what it leaves behind: the mode code,
// the messages shown, the companion flag and the values handed to the companion. A menu test
// queues its keys, may hook the spy to read the screen at each key, runs the menu and then looks
// at the shared context. The companion tests replace run_program, either to record a call that
// must not come or to start a real shell script and wait for it. The last test leaves the menu out
// and checks the search along a path list.
extern char** environ;

namespace pmk::test {
namespace {

struct Rig {
  Harness h;
  // The spy is built from members of h, so h has to stay declared above it.
  MessageSpy spy{h.front, h.ctx.screen};
  Context& ctx = h.ctx;
  int shutdowns = 0;
  std::vector<std::string> ran;  // what run_program was asked to start
  Rig() {
    // The context keeps the address of a member here, so a Rig must not be copied or moved.
    ctx.platform.front = &spy;
    ctx.mode_code = 3000;
    draw_frame(ctx);
  }
  void keys(const std::vector<std::string_view>& names) {
    for (std::string_view k : names) h.keys({k});
  }
  bool run() {
    bool ok = h.run([&] { run_local_menu(ctx); });
    // A key left over fails the test, so a script holds exactly the keys the menu takes.
    EXPECT_EQ(h.front.keys_left(), 0u);
    return ok;
  }
  // The menu's item texts on rows 6 to 10, and the item marked as current.
  std::vector<std::string> items() const {
    std::vector<std::string> out;
    for (int row = 6; row <= 10; ++row) {
      // Columns 5 to 22 are 18 cells, just the width of 簡易送信メール作成 at two cells a character.
      std::string t = h.row(row, 5, 22);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      // Blank rows are left out, so the size of the result is the number of items.
      if (!t.empty()) out.push_back(t);
    }
    return out;
  }
  int current_item() const {
    // Item i stands on row 5 + i: colour 2 on row 8 gives 3.
    for (int i = 1; i <= 5; ++i)
      if (h.colour(5 + i, 5) == 2) return i;
    // 0 is no item's number, so a menu with no marked row fails the comparisons.
    return 0;
  }
};

TEST(LocalMenu, AnswersOfTheMenu) {
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;
    int mode_code;
  };
  const Case cases[] = {
      {"ESC", {"ESC"}, 0},
      {"f･1", {"F1"}, 1000},
      {"f･2", {"DW", "F2"}, 2000},
      {"f･3 leaves and comes back from the top", {"F3"}, 3000},
      {"f･4", {"F4"}, 4000},
      {"f･5 leads to the exit question", {"F5"}, 9000},
      {"HELP, then the menu again", {"HELP", "RET", "ESC"}, 0},
      {"the directory, then the menu again", {"DW", "DW", "RET", "ESC", "F5"}, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.keys(c.keys);
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.ctx.mode_code, c.mode_code);
    EXPECT_TRUE(r.spy.shown.empty());
  }
}

TEST(LocalMenu, FourItemsWithoutACompanionFiveWithOne) {
  const std::vector<std::string> four = {"簡易送信メール作成", "保存受信メール検索", "ＩＤ情報管理", "統合メール検索"};
  std::vector<std::string> five = four;
  five.push_back("受信メール印刷");
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    Rig r;
    r.ctx.companion_flag = flag;
    // No such program is needed: the flag alone decides whether the fifth item is shown.
    r.ctx.companion_name = "nothing-here";
    // The cursor wraps from the last item to the first, and back.
    std::vector<std::string_view> keys(flag ? 5 : 4, "DW");
    for (std::string_view k : {"UP", "HELP", "RET", "ESC"}) keys.push_back(k);
    r.keys(keys);
    std::vector<std::pair<int, std::vector<std::string>>> seen;
    std::vector<std::string> status;
    // The hook sees the screen before its key takes effect, so entry k is the screen after k keys.
    // With four items, entry 0 is the fresh menu, 4 follows the last DW, 5 follows UP, 6 is the
    // help and 7 the menu after RET.
    r.spy.on_key = [&](const std::string&) {
      seen.emplace_back(r.current_item(), r.items());
      status.push_back(r.h.row(3, 2, 11));
    };
    ASSERT_TRUE(r.run());
    EXPECT_EQ(seen.front().second, flag ? five : four);
    EXPECT_EQ(seen.front().first, 1);
    const size_t n = flag ? 5 : 4;
    EXPECT_EQ(seen[n].first, 1);                        // after the last DW: back on item 1
    EXPECT_EQ(seen[n + 1].first, static_cast<int>(n));  // UP from item 1: the last
    EXPECT_EQ(seen[n + 3].first, 1);                    // after HELP: item 1
    EXPECT_EQ(status.front(), "ﾒﾆｭｰ 選択 ");
  }
}

TEST(LocalMenu, TheDirectoryRunsInItsManageUse) {
  Rig r;
  // Written after the Rig is made, because the harness sets up the working directory this relative
  // name falls in.
  write_file("ID.FIL", "\"PMK00001\",\"" + SJ("山田") + "\",\"\"\r\n");
  r.keys({"DW", "DW", "RET", "HOME", "ESC", "ESC", "ESC"});
  std::vector<std::string> status, bar;
  r.spy.on_key = [&](const std::string&) {
    status.push_back(r.h.row(3, 2, 11));
    bar.push_back(r.h.row(4, 1, 30));
  };
  ASSERT_TRUE(r.run());
  // Entry 3 follows DW, DW and RET, with HOME still to be taken. Entry 6 follows HOME and two ESC,
  // so the last ESC is the menu's own.
  EXPECT_EQ(status[3], "ID情報管理");
  // The length is in UTF-8 bytes: two blanks, six for 更新 and three for (U) make 11.
  EXPECT_EQ(bar[3].substr(0, 11), "  更新(U)");  // the manage use's command bar
  EXPECT_EQ(status[6], "ﾒﾆｭｰ 選択 ");
  EXPECT_EQ(r.ctx.mode_code, 0);
}

TEST(LocalMenu, CompanionWhileConnectedShowsMessage33) {
  for (int state : {2100, 2400}) {
    Rig r;
    r.ctx.line_state = state;
    r.ctx.companion_flag = 1;
    r.ctx.companion_name = "/bin/true";
    r.ctx.platform.run_program = [&](const std::string& p, const std::vector<std::string>&) {
      r.ran.push_back(p);
      return 0;
    };
    // UP wraps from item 1 to the fifth, RET chooses it, the second RET answers the message and
    // ESC leaves the menu.
    r.keys({"UP", "RET", "RET", "ESC"});
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.spy.shown, std::vector<int>{33});
    EXPECT_TRUE(r.ran.empty());
    EXPECT_FALSE(r.h.ended());
    // Being refused while connected is not the same as a missing companion, which clears the flag.
    EXPECT_EQ(r.ctx.companion_flag, 1);
  }
}

TEST(LocalMenu, MissingCompanionClearsTheFlagWithoutAMessage) {
  Rig r;
  r.ctx.companion_flag = 1;
  r.ctx.companion_name = "posmikan-no-such-companion";
  r.ctx.platform.run_program = [&](const std::string& p, const std::vector<std::string>&) {
    r.ran.push_back(p);
    return 0;
  };
  std::vector<std::vector<std::string>> seen;
  r.spy.on_key = [&](const std::string&) { seen.push_back(r.items()); };
  r.keys({"UP", "RET", "ESC"});
  ASSERT_TRUE(r.run());
  EXPECT_TRUE(r.spy.shown.empty());
  EXPECT_TRUE(r.ran.empty());
  EXPECT_EQ(r.ctx.companion_flag, 0);
  EXPECT_FALSE(r.h.ended());
  // The fifth item stays until local processing is entered again.
  EXPECT_EQ(seen.back().size(), 5u);
  // The same Rig runs again, so the cleared flag carries over. Emptying seen makes its last entry
  // one from this run.
  r.keys({"ESC"});
  seen.clear();
  ASSERT_TRUE(r.run());
  EXPECT_EQ(seen.back().size(), 4u);
}

// A companion that writes what it received into received.txt.
void write_companion(const std::string& path) {
  // The last command counts the script's own descriptors on LOG.FIL, so a log file inherited from
  // the test would show as a count above 0.
  write_file(path,
             "#!/bin/sh\n"
             "{ echo \"args=$#\"; env | grep '^POSMIKAN_' | sort; ls -l /proc/$$/fd | grep -c LOG.FIL; } "
             "> received.txt\n");
  chmod(path.c_str(), 0755);
}

// Runs the program as the real hand-over would, but as a child, and waits.
int spawn_and_wait(const std::string& path, const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), settings.begin(), settings.end());
  std::vector<char*> envp;
  // Pointers are taken only once env is complete, since growing it could move the strings they
  // point into.
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The path is the only argument, hence args=0 in the script's report.
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return errno;
  int status = 0;
  // Without the wait, received.txt could be read before the script has finished it.
  waitpid(pid, &status, 0);
  return 0;
}

TEST(LocalMenu, HandOverPassesTheSharedValuesToTheCompanion) {
  struct Case {
    const char* name;
    std::string companion;  // as given with --companion
    bool on_path;
  };
  const Case cases[] = {
      {"a path", "./print-companion", false},
      {"a name on the PATH", "print-companion", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    write_companion("print-companion");
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path ? old_path : "";
    // The script lies in the working directory in both cases, and a bare name is found there only
    // because that directory is put first on the PATH.
    if (c.on_path) setenv("PATH", (r.h.dir().string() + ":" + saved_path).c_str(), 1);
    r.ctx.current_file_name = "LOG.FIL";
    ASSERT_TRUE(open_file(r.ctx, kOpenBytes, "LOG.FIL", r.ctx.log_file));
    // These bytes are not yet in the file; the hand-over has to write them out before it closes
    // the log.
    r.ctx.log_pending = "received bytes";
    r.ctx.alt_palette = true;
    r.ctx.insert_mode = true;
    r.ctx.waiting_mail_count = 3;
    r.ctx.companion_flag = 1;
    r.ctx.companion_name = c.companion;
    std::string started;
    r.ctx.platform.run_program = [&](const std::string& p, const std::vector<std::string>& settings) {
      started = p;
      // Every file is closed before the companion starts.
      for (int n = 1; n <= kMaxFiles; ++n) EXPECT_FALSE(r.ctx.files[n].in_use) << n;
      return spawn_and_wait(p, settings);
    };
    // No ESC follows, because a hand-over that works ends the program instead of returning to the
    // menu.
    r.keys({"UP", "RET"});
    ASSERT_TRUE(r.run());
    if (c.on_path) setenv("PATH", saved_path.c_str(), 1);
    EXPECT_TRUE(r.h.ended());
    EXPECT_EQ(r.h.end_status(), 0);
    EXPECT_EQ(started, c.on_path ? r.h.dir().string() + "/print-companion" : "./print-companion");
    // POSMIKAN_COMPANION carries the name as it was given, not the path it was found at. The
    // script sorts the settings, so the order they are passed in does not matter.
    EXPECT_EQ(read_file("received.txt"),
              "args=0\n"
              "POSMIKAN_ALT_PALETTE=1\n"
              "POSMIKAN_COMPANION=" +
                  c.companion +
                  "\n"
                  "POSMIKAN_COMPANION_FLAG=1\n"
                  "POSMIKAN_INSERT_MODE=1\n"
                  "POSMIKAN_LINE_STATE=0\n"
                  "POSMIKAN_MODE_CODE=3000\n"
                  "POSMIKAN_TEXT_COLOURS=0,1,5\n"
                  "POSMIKAN_WAITING_MAILS=3\n"
                  "0\n");
    EXPECT_EQ(read_file("LOG.FIL"), "received bytes");
  }
}

TEST(FindProgram, AsAShellWould) {
  Harness h;
  std::filesystem::create_directories("bin1");
  // A directory normally has execute permission too, so that test alone would wrongly accept
  // tool.d.
  std::filesystem::create_directories("bin2/tool.d");
  write_file("bin2/tool", "#!/bin/sh\n");
  chmod("bin2/tool", 0755);
  write_file("bin1/tool", "not executable");
  write_file("here", "#!/bin/sh\n");
  chmod("here", 0755);
  struct Case {
    const char* name;
    const char* path_list;
    std::string found;
  };
  // A name with a slash is taken as it stands: ./here is found though the list holds only bin1. A
  // bare name is looked up entry by entry, and one that does not fit is passed over, as bin1/tool
  // is in favour of bin2/tool.
  const Case cases[] = {
      {"tool", "bin1:bin2", "bin2/tool"},  // bin1's is not executable
      {"tool", "bin1", ""},
      {"tool.d", "bin2", ""},  // a directory
      {"bin2/tool", "", "bin2/tool"},
      {"./here", "bin1", "./here"},
      {"here", "bin1:", "./here"},  // an empty entry is the current directory
      {"here", "bin1", ""},
      {"missing", "bin1:bin2", ""},
      {"", "bin2", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(find_program(c.name, c.path_list), c.found) << c.name << " " << c.path_list;
}

}  // namespace
}  // namespace pmk::test
