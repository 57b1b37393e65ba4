// Every reader of mail files opens them for reading only: a mail file the
// user has made read-only is listed, shown and loaded like any other, and a
// missing one is never created by a reader.  Every writer refuses it: a file
// without a write bit is protected for every user, root included.
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "directory/mail_index.h"
#include "harness.h"
#include "mail/mail_file.h"
#include "mail/mail_loaders.h"
#include "message_spy.h"
#include "ordinary_user.h"
#include "shell/files.h"

namespace pmk::test {
namespace {

namespace fs = std::filesystem;

const std::string kReceived = "No.1" + std::string(16, 'N') + "  ABC12345" + std::string(10, ' ') +
                              "96/04/01 10:23 x\r\nSubject : hello\r\ntext\r\n";
const std::string kSend = "#S 1996-04-0110:00:00" + std::string(29, ' ') + "\r\nTO:ABC12345\r\nSUB:s\r\nbody\r\n";

TEST(ReadOnlyMailFiles, AreIndexedShownAndLoadedWithoutAMessage) {
  Harness h;
  MessageSpy spy(h.front, h.ctx.screen);
  h.ctx.platform.front = &spy;
  write_file("RECMAIL.FIL", kReceived + "\x03" + kReceived);
  write_file("SNDMAIL.FIL", kSend);
  write_file("ID.FIL", "");
  ASSERT_EQ(::chmod("RECMAIL.FIL", 0444), 0);
  ASSERT_EQ(::chmod("SNDMAIL.FIL", 0400), 0);
  as_ordinary_user(h.dir(), [&] {
    std::vector<MailIndexEntry> index;
    int code = -1, unsent = -1, count = -1;
    ASSERT_TRUE(h.run([&] { count = index_received_mail_file(h.ctx, "RECMAIL.FIL", index, code); }));
    EXPECT_EQ(code, kIndexDone);
    EXPECT_EQ(count, 2);
    index.clear();
    ASSERT_TRUE(h.run([&] { count = index_send_mail_file(h.ctx, "SNDMAIL.FIL", index, unsent, code); }));
    EXPECT_EQ(code, kIndexDone);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(unsent, 1);
    DisplayLines lines;
    ASSERT_TRUE(h.run([&] { load_received_mail(h.ctx, "RECMAIL.FIL", 1, lines, count); }));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(lines[3], "text\r");
    ASSERT_TRUE(h.run([&] { count = load_mail_text(h.ctx, "RECMAIL.FIL", 1, lines); }));
    EXPECT_EQ(count, 4);
    std::string destination, subject;
    int status = -1;
    ASSERT_TRUE(h.run([&] { status = load_send_mail(h.ctx, "SNDMAIL.FIL", 1, lines, destination, subject, count); }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines[1], "body");
    EXPECT_TRUE(spy.shown.empty()) << spy.shown.front();
  });
}

// The viewer's loader on a missing file: the message its caller chose (here
// none, with "NOP"), an empty text, and no file made.
TEST(ReadOnlyMailFiles, AMissingFileIsNeverCreatedByAReader) {
  Harness h;
  DisplayLines lines;
  int count = -1;
  h.ctx.current_file_name = "NOP";
  ASSERT_TRUE(h.run([&] { load_received_mail(h.ctx, "RECMAIL.FIL", 1, lines, count); }));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(h.ctx.last_error, kErrFileNotFound);
  EXPECT_FALSE(fs::exists("RECMAIL.FIL"));
}

mode_t permission_bits(const char* name) {
  struct stat st {};
  return ::stat(name, &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each write to a mail file (an append, a copy's target, the deletion mark,
// the sending stamp) on a file without a write bit: message 7, error 70, and
// not a byte nor the mode changed, nor a journal left; under root and as an
// ordinary user alike.
TEST(ReadOnlyMailFiles, AreNeverWrittenByAnyUser) {
  const std::string received = kReceived + "\x03" + kReceived, send = kSend + "\x03" + kSend;
  DisplayLines body;
  body.fill(std::string(kEndOfBodyMark));
  body[1] = "text";
  struct Case {
    const char* what;
    const std::string& before;
    std::function<void(Context&)> write;
  };
  const Case cases[] = {
      {"an append", received, [](Context& c) { append_mail_file(c, "SRC.FIL", "M.FIL"); }},
      {"a new send mail", send, [&](Context& c) { append_send_mail(c, "M.FIL", "ABC12345", "s", body); }},
      {"a copy into it", received, [](Context& c) { copy_mail(c, "SRC.FIL", 1, "M.FIL"); }},
      {"the deletion mark", received,
       [](Context& c) { mark_mail_deleted(c, "M.FIL", static_cast<int64_t>(kReceived.size()) + 2); }},
      {"the sending stamp", send, [](Context& c) { mark_mail_sent(c, "M.FIL", 1); }},
  };
  for (bool as_root : {true, false}) {
    for (const Case& c : cases) {
      for (mode_t mode : {0400, 0444, 0500}) {
        SCOPED_TRACE(std::string(c.what) + (as_root ? " as root, mode " : " as a user, mode ") + std::to_string(mode));
        Harness h;
        write_file("M.FIL", c.before);
        write_file("SRC.FIL", kReceived);
        ASSERT_EQ(::chmod("M.FIL", mode), 0);
        auto check = [&] {
          MessageSpy spy(h.front, h.ctx.screen);
          h.ctx.platform.front = &spy;
          h.keys({"RET"});
          ASSERT_TRUE(h.run([&] { c.write(h.ctx); }));
          EXPECT_EQ(spy.shown, std::vector<int>{7});
          EXPECT_EQ(h.ctx.last_error, kErrPermission);
          EXPECT_EQ(read_file("M.FIL"), c.before);
          EXPECT_EQ(permission_bits("M.FIL"), mode);
          EXPECT_FALSE(fs::exists(".M.FIL.journal"));
        };
        if (as_root) {
          check();
        } else {
          as_ordinary_user(h.dir(), check);
        }
      }
    }
  }
}

}  // namespace
}  // namespace pmk::test
