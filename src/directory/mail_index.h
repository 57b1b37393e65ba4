// The mail file index: one entry per undeleted mail of a mail file, built by
// scanning the file, and the text of one indexed mail for the viewer.
//
// Every undeleted mail of a file is indexed, however many the file holds:
// files grow at their end and lists show the newest mail first, so a limit
// counted in file order would hide the newest mail.  Callers that need a
// bound (the integrated search keeps 300 results) apply it themselves.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "directory/id_directory.h"
#include "mail/display_lines.h"
#include "mail/mail_scan.h"
#include "shell/context.h"

namespace pmk {

// A text field of a fixed width: its bytes, blank-padded on the right and
// cut when longer, held in the record itself (an index of many thousand
// mails is then one block of memory, filled without allocating).
template <size_t N>
struct FixedText {
  std::array<char, N> bytes;

  FixedText() { bytes.fill(' '); }
  explicit FixedText(std::string_view text) { assign(text); }
  FixedText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  void assign(std::string_view text) {
    size_t n = std::min(text.size(), N);
    if (n) std::memcpy(bytes.data(), text.data(), n);  // an empty view may have no data
    std::memset(bytes.data() + n, ' ', N - n);
  }
  static constexpr size_t size() { return N; }
  std::string_view view() const { return std::string_view(bytes.data(), N); }
  operator std::string_view() const { return view(); }
  friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const FixedText& a, const FixedText& b) = default;
  friend std::ostream& operator<<(std::ostream& out, const FixedText& t) { return out << t.view(); }
};

// One mail of a mail file; a plain record (copied as bytes).
struct MailIndexEntry {
  FixedText<16> name;          // the sender (received) or the addressee's directory name (send)
  FixedText<8> user_id;        // the sender (received) or the addressee (send)
  FixedText<8> date;           // YY?MM?DD
  FixedText<5> time;           // hh:mm
  FixedText<8> sent_date;      // send mail only; blanks while unsent, "00000000" for a short header
  FixedText<40> title;         //
  FixedText<1> kind;           // set by the integrated search (blank from the scanners)
  FixedText<20> file_name;     // set by the integrated search (blank from the scanners)
  int64_t start_position = 0;  // the mail's first byte, 1-based
  int64_t end_position = 0;    // the mail's last byte (send mail only)
};

static_assert(std::is_trivially_copyable_v<MailIndexEntry>);

// An entry with every text field blank.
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

// The same over a byte source (a file of the file table, or a plain
// descriptor for the subcommands).  Returns the number of entries.
int index_received_mails(FileWindow& w, std::vector<MailIndexEntry>& index);

// Scans a send-mail file: the "#S " header (date, time, sending date) and
// the header lines (the destination: the User-ID and the addressee's name
// from the User-ID directory; the subject) of every mail not marked "#D ".
// A marker in the body never counts.  A SUB byte ends the data.  index is
// replaced.  Returns the number of entries; unsent_count the unsent ones;
// error_code 0 or 9.
int index_send_mail_file(Context& ctx, std::string_view file_name, std::vector<MailIndexEntry>& index,
                         int& unsent_count, int& error_code, size_t block = kMailScanBlock);

// The same over a byte source, with the User-ID directory's entries given.
int index_send_mails(FileWindow& w, const std::vector<UserIdEntry>& directory, std::vector<MailIndexEntry>& index,
                     int& unsent_count);

// The text of the mail at the start position for the viewer: lines wrapped
// after 80 bytes, CR kept, SUB dropped, ETX ends the mail; at most 300 lines
// (message 30 beyond).  All 300 slots are emptied first.  Returns the number
// of lines; 0 when the file cannot be opened (reported by the trap).
int load_mail_text(Context& ctx, std::string_view file_name, int64_t start_position, DisplayLines& lines,
                   size_t block = kMailScanBlock);

}  // namespace pmk
