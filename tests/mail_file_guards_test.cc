// The checks at the file questions: the work files TMP.FIL and RECWK.FIL are
// never taken as a user's mail file, the editor and the sender work on
// send-mail files only and the received-mail browser on received-mail files
// only; and which lines the service would take for the end of a text.
#include "mail/mail_file_guards.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "mail/mail_browser.h"
#include "mail/send_mail_editor.h"
#include "mail_browser_fixtures.h"
#include "message_spy.h"
#include "online/mail_service.h"
#include "online/send_mail.h"

namespace pmk::test {
namespace {

// The header line is 50 bytes before its CR LF: 3 for the mark, 18 for the creation stamp and 29
// blanks where a sent mail would carry its second stamp.
const std::string kSendMail = "#S 1996-04-0110:00:00" + std::string(29, ' ') + "\r\n" + SJ("ＴＯ：PMK00002") + "\r\n" +
                              SJ("ＳＵＢ：題") + "\r\nbody\r\n";
const std::string kReceived = received_mail(SJ("山田太郎"), "ABC00001", "93/08/01", SJ("会議の件"), {"text"});

// One file question of a screen, answered with a name, then ESC.
struct Screen {
  const char* name;
  // Put into the context before the screen runs. The editor and the received-mail browser share
  // 3000, so the code alone does not tell the screens apart.
  int mode_code;
  std::function<void(Context&)> run;
};

const Screen kEditor{"the editor", 3000, [](Context& ctx) { run_send_mail_editor(ctx); }};
const Screen kSender{"the sender", 2220, [](Context& ctx) { send_one_mail(ctx); }};
const Screen kReceivedBrowser{"the received-mail browser", 3000, [](Context& ctx) { browse_received_mail_file(ctx); }};
const Screen kSaveDownload{"saving a download", 2210, [](Context& ctx) { save_downloaded_mail(ctx, "RET"); }};

// Types the name at the screen's question, answers the message (if one
// comes) and leaves with ESC; returns the messages shown.
std::vector<int> answer_question(Harness& h, const Screen& screen, const std::string& typed) {
  // The context goes on pointing at this local spy after the return, so a harness serves for one
  // call; both callers make a new one per case.
  MessageSpy spy(h.front, h.ctx.screen);
  h.ctx.platform.front = &spy;
  h.ctx.mode_code = screen.mode_code;
  h.type(typed);
  h.keys({"RET"});
  // Whatever the screen shows next (a message, or the list) is left with ESC.
  spy.on_key = [&](const std::string&) {
    // ESC is added only when the queue is empty, so it cannot overtake the name and its RET, and
    // it is added again for as long as the screen asks for keys.
    if (h.front.keys_left() == 0) h.keys({"ESC"});
  };
  EXPECT_TRUE(h.run([&] { screen.run(h.ctx); }));
  return spy.shown;
}

TEST(WorkFiles, AreNeverTakenAsAMailFile) {
  for (const Screen* screen : {&kEditor, &kSender, &kReceivedBrowser, &kSaveDownload}) {
    for (const char* name : {"TMP.FIL", "RECWK.FIL", "./TMP.FIL"}) {
      SCOPED_TRACE(std::string(screen->name) + ", " + name);
      Harness h;
      // Two proper received mails make the received-mail browser's refusal depend on the name
      // alone. For the editor and the sender the kind would be wrong as well, so message 8 rather
      // than 45 shows that the work-file check comes first.
      const std::string before = mail_file({kReceived, kReceived});
      write_file("TMP.FIL", before);
      write_file("RECWK.FIL", before);
      std::vector<int> shown = answer_question(h, *screen, name);
      // Stops here when nothing was shown, since the next line reads the first element.
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown[0], 8);
      EXPECT_EQ(read_file("TMP.FIL"), before);
      EXPECT_EQ(read_file("RECWK.FIL"), before);
    }
  }
}

TEST(WorkFiles, WhatCountsAsOne) {
  Harness h;
  write_file("TMP.FIL", "x");
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("TMP.FIL", "LINK.FIL");
  struct Case {
    const char* name;
    bool work;
  };
  // The file meant counts, not the spelling: a path through sub and back, a symbolic link and
  // trailing blanks all lead to TMP.FIL, while the same name inside sub is another file. RECWK.FIL
  // counts although this test does not create it.
  const Case cases[] = {
      {"TMP.FIL", true},   {"RECWK.FIL", true},    {"./TMP.FIL", true},    {"sub/../TMP.FIL", true}, {"LINK.FIL", true},
      {"TMP.FIL  ", true}, {"sub/TMP.FIL", false}, {"TMP.FIL.BAK", false}, {"SNDMAIL.FIL", false},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_work_file(c.name), c.work) << c.name;
}

TEST(MailFileKinds, TheFirstMailThatIsNotDeletedDecides) {
  Harness h;
  struct Case {
    const char* what;
    std::string bytes;
    MailFileKind kind;
  };
  // The mark replaces the first three bytes and the length stays. With "#S " gone, a deleted send
  // mail no longer shows its kind, so it cannot decide for the file.
  const std::string deleted_send = "#D " + kSendMail.substr(3), deleted_received = "#D " + kReceived.substr(3);
  // Two bytes are too short for any mark and still make a received mail; unknown is left for files
  // without a live mail.
  const Case cases[] = {
      {"a send mail", kSendMail, MailFileKind::send},
      {"a received mail", kReceived, MailFileKind::received},
      {"a deleted received mail, then a send mail", mail_file({deleted_received, kSendMail}), MailFileKind::send},
      {"a deleted send mail, then a received mail", mail_file({deleted_send, kReceived}), MailFileKind::received},
      {"deleted mails only", mail_file({deleted_send, deleted_received}), MailFileKind::unknown},
      {"empty", "", MailFileKind::unknown},
      {"a mail of two bytes", "ab", MailFileKind::received},
  };
  for (const Case& c : cases) {
    write_file("K.FIL", c.bytes);
    EXPECT_EQ(kind_of_mail_file(h.ctx, "K.FIL"), c.kind) << c.what;
  }
  EXPECT_EQ(kind_of_mail_file(h.ctx, "MISSING.FIL"), MailFileKind::unknown);
}

TEST(MailFileKinds, EachScreenRefusesTheOtherKind) {
  struct Case {
    const char* what;
    const Screen* screen;
    std::string bytes;
    const char* kind_registered;  // in MAILDIR.FIL, or nullptr for no register
    int message;                  // 0: taken
  };
  // Where register and contents disagree the register decides: a send mail registered as "R" gets
  // 45 in the editor. An empty, unregistered file has no known kind and is taken.
  const Case cases[] = {
      {"the editor on a received-mail file", &kEditor, kReceived, nullptr, 45},
      {"the editor on a file registered as received mail", &kEditor, kSendMail, "R", 45},
      {"the editor on a send-mail file", &kEditor, kSendMail, "S", 0},
      {"the editor on a new file", &kEditor, "", nullptr, 0},
      {"the sender on a received-mail file", &kSender, kReceived, nullptr, 45},
      {"the sender on a file registered as received mail", &kSender, kSendMail, "R", 45},
      {"the received browser on a send-mail file", &kReceivedBrowser, kSendMail, nullptr, 46},
      {"the received browser on a file registered as send mail", &kReceivedBrowser, kReceived, "S", 46},
      {"the received browser on a received-mail file", &kReceivedBrowser, kReceived, "R", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    write_file("MINE.FIL", c.bytes);
    if (c.kind_registered)
      write_file("MAILDIR.FIL", std::string("\"MINE.FIL\",\"") + c.kind_registered + "\",1,\"\",\"\",\"\"\r\n");
    std::vector<int> shown = answer_question(h, *c.screen, "MINE.FIL");
    if (c.message != 0) {
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown[0], c.message);
    } else {
      // A file that is taken may still lead to other messages; just the two refusals by kind are
      // ruled out.
      EXPECT_TRUE(shown.empty() || (shown[0] != 45 && shown[0] != 46));
    }
    EXPECT_EQ(read_file("MINE.FIL"), c.bytes) << "the file is as it was";
  }
}

TEST(EndOfText, TheLinesTheServiceWouldEndTheTextAt) {
  struct Case {
    std::string line;
    bool ends;
  };
  // Case, width and surrounding blanks make no difference, but a blank inside or any further
  // character does. The explicit length 6 keeps the bytes after the NUL in the string.
  const Case cases[] = {
      {"/POST", true},
      {"/post", true},
      {"  /POST  ", true},
      {SJ("／ＰＯＳＴ"), true},
      {SJ("　/POST　"), true},
      {std::string("/PO\0ST", 6), true},  // the NUL is dropped on the way
      {"/POST.", false},
      {"/POSTS", false},
      {"> /POST", false},
      {"/ POST", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ends_text_at_service(c.line), c.ends) << to_utf8(c.line);
  DisplayLines lines;
  lines[1] = "a";
  lines[2] = "/post";
  lines[3] = "/POST";
  EXPECT_EQ(first_end_of_text_line(lines, 3), 2);
  EXPECT_EQ(first_end_of_text_line(lines, 1), 0);
}

}  // namespace
}  // namespace pmk::test
