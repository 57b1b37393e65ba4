// Every file the program creates holds the user's mail, addresses or
// printouts: it is created readable and writable by its owner alone,
// whatever the umask lets through.  A file that is already there keeps the
// mode the user gave it.
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "directory/id_directory.h"
#include "directory/mail_register.h"
#include "harness.h"
#include "mail/mail_file.h"
#include "mail/platform/printer.h"
#include "mail/printing.h"
#include "mail/send_mail_editor.h"
#include "online/send_mail.h"
#include "shell/files.h"

namespace pmk::test {
namespace {

// The mask keeps the set-id and sticky bits as well as the nine access bits, so a stray one fails
// the comparison too. A file that does not exist gives 0, which equals none of the expected modes,
// so a case that creates nothing fails.
mode_t permission_bits(const char* name) {
  struct stat st {};
  return ::stat(name, &st) == 0 ? st.st_mode & 07777 : 0;
}

DisplayLines one_line_body() {
  DisplayLines body;
  body.fill(std::string(kEndOfBodyMark));
  body[1] = "text";
  return body;
}

// The raw printer's file and TMP.FIL, through a printout.
void print_to_raw_file(Harness& h) {
  // The context gets only a plain pointer while this function owns the printer, so the pointer is
  // cleared before the printer is destroyed on return.
  auto printer = open_raw_printer("PRINT.RAW", kRawPrinterTimeout);
  h.ctx.platform.printer = printer.get();
  DisplayLines lines = one_line_body();
  print_display_lines(h.ctx, lines, 1);
  h.ctx.platform.printer = nullptr;
}

TEST(PrivateFiles, EveryFileTheProgramCreatesIsTheOwnersAlone) {
  struct Case {
    const char* file;
    const char* by;
    std::function<void(Harness&)> create;
  };
  const Case cases[] = {
      {"RECMAIL.FIL", "saving a downloaded mail",
       [](Harness& h) {
         // This is only the input. The mode checked is that of RECMAIL.FIL, which the append has
         // to create.
         write_file("RECWK.FIL", "No.1 mail\r\n");
         append_mail_file(h.ctx, "RECWK.FIL", "RECMAIL.FIL");
       }},
      {"SNDMAIL.FIL", "the send-mail editor's append",
       [](Harness& h) { append_send_mail(h.ctx, "SNDMAIL.FIL", "ABC12345", "s", one_line_body()); }},
      {"OTHER.FIL", "a copy into a new file",
       [](Harness& h) {
         write_file("RECMAIL.FIL", "No.1 mail\r\n");
         copy_mail(h.ctx, "RECMAIL.FIL", 1, "OTHER.FIL");
       }},
      {"RECWK.FIL", "the download's work file (written anew)",
       [](Harness& h) {
         int file = 0;
         if (open_file(h.ctx, kOpenWrite, "RECWK.FIL", file)) close_file(h.ctx, file);
       }},
      {"TMP.FIL", "the mail being sent",
       [](Harness& h) { write_send_file(h.ctx, "ABC12345", "s", one_line_body(), 1); }},
      {"TMP.FIL", "a printout", print_to_raw_file},
      {"PRINT.RAW", "a raw printer's file", print_to_raw_file},
      {"ID.FIL", "the error trap (a missing directory)",
       [](Harness& h) {
         // Nothing here writes ID.FIL; the file whose mode is checked comes out of reading one
         // that is missing.
         std::vector<UserIdEntry> entries;
         read_id_directory(h.ctx, entries);
       }},
      {"MAILDIR.FIL", "the error trap (a missing register)",
       [](Harness& h) {
         // The key is queued before the read, so that it is there when the message box waits for
         // it.
         h.keys({"RET"});  // message 35
         std::vector<MailRegisterEntry> entries;
         read_mail_register(h.ctx, entries);
       }},
      {"NEW.FIL", "a data file saved whole", [](Harness& h) { rewrite_file(h.ctx, "NEW.FIL", "x\r\n"); }},
      {"OUT.PDF", "a PDF printer's file",
       [](Harness& h) {
         // The skip returns from this lambda only; the loop below asks IsSkipped to leave the test
         // itself. As the last case, it takes no other case with it.
         if (!pdf_supported()) GTEST_SKIP() << "this build typesets no PDF";
         std::string error;
         auto printer = open_printer("pdf:OUT.PDF", Paper::a4, h.clock, error);
         ASSERT_NE(printer, nullptr) << error;
         h.ctx.platform.printer = printer.get();
         DisplayLines lines = one_line_body();
         print_display_lines(h.ctx, lines, 1);
         h.ctx.platform.printer = nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ", by " + c.by);
    Harness h;
    // With no umask the mode on disk is the one the program asked for. Under 022, a request for
    // 0644 and one for 0666 would both show as 0644. The umask belongs to the whole process, so
    // the result of the run is stored and the old mask put back before any check can return.
    const mode_t old_mask = ::umask(0);
    const bool ran = h.run([&] { c.create(h); });
    ::umask(old_mask);
    if (::testing::Test::IsSkipped()) return;
    ASSERT_TRUE(ran);
    EXPECT_EQ(permission_bits(c.file), 0600u);
  }
}

// Files that are there keep their mode through every kind of write.
TEST(PrivateFiles, AFileThatIsThereKeepsItsMode) {
  Harness h;
  write_file("RECWK.FIL", "No.1 mail\r\n");
  write_file("RECMAIL.FIL", "No.1 old\r\n");
  write_file("ID.FIL", "");
  // chmod is not subject to the umask, so these modes are exact. None is 0600, the mode of a newly
  // created file, so a write that replaced the file without carrying its mode over would show.
  ASSERT_EQ(::chmod("RECMAIL.FIL", 0644), 0);
  ASSERT_EQ(::chmod("RECWK.FIL", 0664), 0);
  ASSERT_EQ(::chmod("ID.FIL", 0640), 0);
  ASSERT_TRUE(h.run([&] {
    // The append needs the text in RECWK.FIL, so it comes before the open below that writes that
    // file anew. RECMAIL.FIL goes through two kinds of write, an append and a deletion mark,
    // before its mode is checked.
    append_mail_file(h.ctx, "RECWK.FIL", "RECMAIL.FIL");
    mark_mail_deleted(h.ctx, "RECMAIL.FIL", 1);
    int file = 0;
    if (open_file(h.ctx, kOpenWrite, "RECWK.FIL", file)) close_file(h.ctx, file);
    rewrite_file(h.ctx, "ID.FIL", "x\r\n");
  }));
  EXPECT_EQ(permission_bits("RECMAIL.FIL"), 0644u);
  EXPECT_EQ(permission_bits("RECWK.FIL"), 0664u);
  EXPECT_EQ(permission_bits("ID.FIL"), 0640u);
}

}  // namespace
}  // namespace pmk::test
