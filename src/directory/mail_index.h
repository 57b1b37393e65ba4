// The mail file index: one entry per undeleted mail of a mail file, built by
// scanning the file, and the text of one indexed mail for the viewer.
//
// Every undeleted mail of a file is indexed, however many the file holds:
// files grow at their end and lists show the newest mail first, so a limit
// counted in file order would hide the newest mail.  Callers that need a
// bound (the integrated search keeps 300 results) apply it themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail/display_lines.h"
#include "mail/mail_scan.h"
#include "shell/context.h"

namespace pmk {

// One mail of a mail file; text fields blank-padded to their widths and cut
// when longer.
struct MailIndexEntry {
  std::string name;            // 16: the sender (received) or the addressee's directory name (send)
  std::string user_id;         // 8: the sender (received) or the addressee (send)
  std::string date;            // 8: YY?MM?DD
  std::string time;            // 5: hh:mm
  std::string sent_date;       // 8: send mail only; blanks while unsent, "00000000" for a short header
  std::string title;           // 40
  std::string kind;            // 1: set by the integrated search (empty from the scanners)
  std::string file_name;       // 20: set by the integrated search (empty from the scanners)
  int64_t start_position = 0;  // the mail's first byte, 1-based
  int64_t end_position = 0;    // the mail's last byte (send mail only)
};

// An entry with every text field the scanners fill blank (kind and file
// name stay empty).
MailIndexEntry blank_mail_index_entry();

// Error codes of the scanners.
constexpr int kIndexDone = 0;
constexpr int kIndexEmptyFile = 8;  // received mail: the file holds at most one byte
constexpr int kIndexCannotOpen = 9;

// Scans a received-mail file: the header line (sender's name in columns
// 5-20, User-ID 23-30, date 41-48, time 50-54) and the subject line (title
// in columns 11-50) of every mail not marked "#D ".  index is replaced.
// Returns the number of entries; error_code 0, 8 or 9.
int index_received_mail_file(Context& ctx, std::string_view file_name, std::vector<MailIndexEntry>& index,
                             int& error_code, size_t block = kMailScanBlock);

// Scans a send-mail file: the "#S " header (date, time, sending date), the
// first destination line (the User-ID and the addressee's name from the
// User-ID directory) and the first subject line of every mail not marked
// "#D ".  A SUB byte ends the data.  index is replaced.  Returns the number
// of entries; unsent_count the unsent ones; error_code 0 or 9.
int index_send_mail_file(Context& ctx, std::string_view file_name, std::vector<MailIndexEntry>& index,
                         int& unsent_count, int& error_code, size_t block = kMailScanBlock);

// The text of the mail at the start position for the viewer: lines wrapped
// after 80 bytes, CR kept, SUB dropped, ETX ends the mail; at most 300 lines
// (message 30 beyond).  All 300 slots are emptied first.  Returns the number
// of lines; 0 when the file cannot be opened (reported by the trap).
int load_mail_text(Context& ctx, std::string_view file_name, int64_t start_position, DisplayLines& lines,
                   size_t block = kMailScanBlock);

}  // namespace pmk
