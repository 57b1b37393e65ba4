// The rewrite of a data file against what the user's file system holds: a
// protected old file, a file that could not be read, a symbolic link, and the
// temporary files an earlier run left when it was killed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "condition_set_lines.h"
#include "harness.h"
#include "message_spy.h"
#include "ordinary_user.h"
#include "settings/condition_sets.h"
#include "shell/files.h"
#include "shell/modes.h"

namespace pmk::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t permission_bits(const char* name) {
  struct stat st {};
  return ::lstat(name, &st) == 0 ? st.st_mode & 07777 : 0;
}

const std::string kSets = set_line("東京", 2, "03-5471-0001", 1, "PMK00001", "SAKURA01") +
                          set_line("大阪", 1, "06-1234-5678", 1, "PMK00002", "MOMIJI02");

// The editor with LPARAM.FIL already in place: set 1 is chosen, its name
// typed over, and the set list saved with HOME W.
struct SavingEditor {
  Harness& h;
  MessageSpy spy{h.front, h.ctx.screen};
  explicit SavingEditor(Harness& harness) : h(harness) {
    h.ctx.platform.front = &spy;
    h.ctx.mode_code = 4100;
  }
  bool save(std::initializer_list<std::string_view> answers) {
    h.keys({"RET", "X", "HOME", "W"});
    for (std::string_view k : answers) h.keys({k});
    return h.run([&] { edit_condition_sets(h.ctx); });
  }
};

// A file without a write bit is protected for every user; one that the user
// may not write is protected too.  Either way the save shows message 7 and
// changes nothing: not the bytes, not the mode, no temporary file.
TEST(ProtectedFiles, AReadOnlyLparamFilIsNeverOverwritten) {
  for (mode_t mode : {0400, 0444, 0500}) {
    SCOPED_TRACE(mode);
    Harness h;
    write_file("LPARAM.FIL", kSets);
    ASSERT_EQ(::chmod("LPARAM.FIL", mode), 0);
    as_ordinary_user(h.dir(), [&] {
      SavingEditor e(h);
      ASSERT_TRUE(e.save({"RET"}));
      EXPECT_EQ(e.spy.shown, std::vector<int>{7});
      EXPECT_EQ(h.ctx.last_error, kErrPermission);
      EXPECT_EQ(read_file("LPARAM.FIL"), kSets);
      EXPECT_EQ(permission_bits("LPARAM.FIL"), mode);
      EXPECT_EQ(names_in(h.dir()), std::vector<std::string>{"LPARAM.FIL"});
    });
  }
  // Under root, too, a file without a write bit stays as it is.
  Harness h;
  write_file("LPARAM.FIL", kSets);
  ASSERT_EQ(::chmod("LPARAM.FIL", 0400), 0);
  h.keys({"RET"});
  bool ok = true;
  ASSERT_TRUE(h.run([&] { ok = rewrite_file(h.ctx, "LPARAM.FIL", "blank\r\n"); }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_file("LPARAM.FIL"), kSets);
}

// An unreadable file shows an empty list (after message 7); the save of that
// list is refused with message 7 again, so the user's sets are not replaced
// by blank ones.
TEST(ProtectedFiles, ASaveAfterAFailedReadIsRefused) {
  Harness h;
  write_file("LPARAM.FIL", kSets);
  ASSERT_EQ(::chmod("LPARAM.FIL", 0), 0);
  as_ordinary_user(h.dir(), [&] {
    SavingEditor e(h);
    h.keys({"RET"});  // message 7 of the read
    ASSERT_TRUE(e.save({"RET"}));
    EXPECT_EQ(e.spy.shown, (std::vector<int>{7, 7}));
    EXPECT_EQ(names_in(h.dir()), std::vector<std::string>{"LPARAM.FIL"});
  });
  ASSERT_EQ(::chmod("LPARAM.FIL", 0600), 0);
  EXPECT_EQ(read_file("LPARAM.FIL"), kSets);
}

// A FIFO under the name is no file of data: reported as a bad file name at
// once (nothing waits for a writer), and the save is refused; it stays a FIFO.
TEST(ProtectedFiles, AFifoNamedLparamFilIsABadFileNameAndStaysAFifo) {
  Harness h;
  ASSERT_EQ(::mkfifo("LPARAM.FIL", 0600), 0);
  SavingEditor e(h);
  h.keys({"RET"});  // message 8 of the read
  ASSERT_TRUE(e.save({"RET"}));
  EXPECT_EQ(e.spy.shown, (std::vector<int>{8, 8}));
  struct stat st {};
  ASSERT_EQ(::lstat("LPARAM.FIL", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(names_in(h.dir()), std::vector<std::string>{"LPARAM.FIL"});
}

// A symbolic link stays a link, and the file it names gets the new bytes,
// through a chain of links and a relative target in another directory; the
// temporary file is made beside the target and is gone afterwards.
TEST(ProtectedFiles, ASymbolicLinkIsWrittenThrough) {
  Harness h;
  fs::create_directories("real/settings");
  write_file("real/settings/lparam.txt", kSets);
  ASSERT_EQ(::chmod("real/settings/lparam.txt", 0600), 0);
  fs::create_symlink("settings/lparam.txt", "real/link2");
  fs::create_symlink("real/link2", "LPARAM.FIL");
  SavingEditor e(h);
  ASSERT_TRUE(e.save({}));
  EXPECT_TRUE(e.spy.shown.empty());
  EXPECT_TRUE(fs::is_symlink("LPARAM.FIL"));
  EXPECT_TRUE(fs::is_symlink("real/link2"));
  const std::string saved = read_file("real/settings/lparam.txt");
  EXPECT_EQ(saved.substr(0, 2), "\"X");
  EXPECT_EQ(saved.substr(saved.find("\r\n") + 2, kSets.size() - kSets.find("\r\n") - 2),
            kSets.substr(kSets.find("\r\n") + 2));
  EXPECT_EQ(permission_bits("real/settings/lparam.txt"), 0600u);
  EXPECT_EQ(names_in("real/settings"), std::vector<std::string>{"lparam.txt"});
  EXPECT_EQ(names_in("real"), (std::vector<std::string>{"link2", "settings"}));
  // A link to a file not there yet: the file is made where the link points.
  fs::create_symlink("real/new.fil", "NEW.FIL");
  ASSERT_TRUE(h.run([&] { EXPECT_TRUE(rewrite_file(h.ctx, "NEW.FIL", "new")); }));
  EXPECT_TRUE(fs::is_symlink("NEW.FIL"));
  EXPECT_EQ(read_file("real/new.fil"), "new");
  // A loop of links is a bad file name.
  fs::create_symlink("LOOP2.FIL", "LOOP1.FIL");
  fs::create_symlink("LOOP1.FIL", "LOOP2.FIL");
  h.keys({"RET"});
  ASSERT_TRUE(h.run([&] { EXPECT_FALSE(rewrite_file(h.ctx, "LOOP1.FIL", "x")); }));
  EXPECT_EQ(h.ctx.last_error, kErrBadFileName);
  EXPECT_TRUE(fs::is_symlink("LOOP1.FIL"));
}

// A killed run leaves its temporary file; the next rewrite of the same file
// removes it (and only the temporary files of that file).
TEST(ProtectedFiles, StaleTemporaryFilesOfTheSameFileAreRemoved) {
  Harness h;
  write_file("LPARAM.FIL", kSets);
  const std::vector<std::string> stale = {".LPARAM.FIL.AbC123", ".LPARAM.FIL.zzzzzz"};
  const std::vector<std::string> others = {".ID.FIL.AbC123", ".LPARAM.FIL.AbC12", ".LPARAM.FIL.AbC1234",
                                           ".LPARAM.FIL.AbC-23", "LPARAM.FIL.AbC123"};
  for (const std::string& n : stale) write_file(n, "old passwords");
  for (const std::string& n : others) write_file(n, "not ours");
  fs::create_directory(".LPARAM.FIL.dir123");  // not a regular file: left alone
  ASSERT_TRUE(h.run([&] { EXPECT_TRUE(rewrite_file(h.ctx, "LPARAM.FIL", "new")); }));
  std::vector<std::string> want = others;
  want.push_back("LPARAM.FIL");
  want.push_back(".LPARAM.FIL.dir123");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(h.dir()), want);
  EXPECT_EQ(read_file("LPARAM.FIL"), "new");
}

// The temporary file is never handed to a program started meanwhile.
TEST(ProtectedFiles, TheTemporaryFileIsOpenedCloseOnExec) {
  Harness h;
  int flags = -1;
  h.ctx.platform.write_file = [&](int fd, const void* p, size_t n) -> ssize_t {
    flags = ::fcntl(fd, F_GETFD);
    return ::write(fd, p, n);
  };
  ASSERT_TRUE(h.run([&] { EXPECT_TRUE(rewrite_file(h.ctx, "LPARAM.FIL", kSets)); }));
  ASSERT_NE(flags, -1);
  EXPECT_NE(flags & FD_CLOEXEC, 0);
}

}  // namespace
}  // namespace pmk::test
