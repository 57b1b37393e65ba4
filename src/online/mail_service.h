// The mail service: the service's electronic-mail area, reached from the
// connection menu once the user is logged in.
//
// "GO MAIL" opens the area and the mail-service menu offers the list of the
// mail waiting at the service and the sending of a mail.  The list is asked
// for with "LIST" and read into a table of fixed-column entries, one per
// line of the service's list; it lives only while the list is shown.
// Choosing an entry downloads it with "DOWN PROT:NON " and its identifier:
// the text between the service's start and end lines is captured into the
// work file RECWK.FIL, the service's question whether to delete the mail is
// answered "2" (keep), the mail is shown in the viewer and may be saved into
// a mail file.  A small exchange diagram in rows 16 to 20 shows which
// request is with the service and what is coming back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/display_lines.h"
#include "shell/context.h"

namespace pmk {

// The work file of the last download.
inline constexpr std::string_view kDownloadFile = "RECWK.FIL";
// The last line of a mail whose capture was cut short (the line dropped, or
// the service fell silent before its end line): RECWK.FIL, and the mail file
// the mail is saved to, say that the mail is not whole.  The choice box
// after the viewer says it with the note.  UTF-8, as SJ() takes it.
inline constexpr const char* kCutMailMark = "■■ 受信が途中で止まりました：このメールは最後まで受信できていません ■■";
inline constexpr const char* kCutMailNote = "※受信が途中で止まったメールです";

// One line of the service's mail list, by its fixed columns; each text is
// blank-padded to its width (a line shorter than a field gives a shorter
// text, padded).  Half of a full-width character cut by a field's edge is a
// blank.
struct MailListEntry {
  std::string read_mark;   // column 1: "*" already read
  std::string number;      // columns 2-3
  std::string sender;      // columns 7-22
  std::string date;        // columns 23-27
  std::string kind;        // column 30: "B" binary mail
  std::string title;       // columns 32-71
  std::string identifier;  // columns 72-79
};

MailListEntry parse_mail_list_line(std::string_view line);
// The number a count line announces: its value once every double-byte
// character is taken out, read as a decimal number (blanks skipped, reading
// stops at the first character that cannot belong to the number; no digits
// give 0).
long announced_mail_count(std::string_view line);

// Item "電子メール管理　" of the connection menu.  result 9 when the service
// did not answer "GO MAIL", else 0; ctx.mode_code tells the connection menu
// where to go next (2000 stay, 1000, 3000, 4000, 9000 leave).
void run_mail_service(Context& ctx, int& result);
// The mail list with the downloads chosen from it.  result 9 after a failed
// dialogue (reported with message 90), else 0.  Sets ctx.waiting_mail_count.
void list_and_download(Context& ctx, int& result);
// The exchange diagram in the box over rows 16 to 20 (state 0 takes it away).
void show_exchange(Context& ctx, int state);

// Builds the display lines of the viewer from a work file with the saved
// mail's line reader: LF ends a line, SUB is skipped, ETX ends the text,
// every other byte (CR too) is text, a line is wrapped after 80 bytes and
// never between the halves of a double-byte character; more than 300 lines
// show message 30 and the rest is not read.  Returns the line count.
int build_download_text(Context& ctx, std::string_view file_name, DisplayLines& lines);

// Saves the mail of the work file after the viewer: "RET" asks for the mail
// file and appends the work file to it, any other key does not.  The work
// area is restored in every case.
void save_downloaded_mail(Context& ctx, std::string_view key);

}  // namespace pmk
