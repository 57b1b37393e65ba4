// The layout of a mail file, decoded in one place: the frame that separates
// mails, and the header lines of received and send mail.  Every reader (the
// index, the loaders, the viewer's text, copy, export) asks this module, so
// that they all see the same mails with the same fields.  Pure functions of
// bytes: no files, no Context.
//
// The frame.  A mail file is mail 1, then for each further mail an ETX (3)
// and that mail.  The first mail starts at position 1, every other one right
// after its ETX.  An ETX that is the file's last byte (a file written by
// another program, or edited by hand) starts no mail: a mail that would start
// at the end of the data is no mail.  A mail whose first three bytes are
// "#D " is deleted.  In a send-mail file a SUB (26) ends the data, as DOS
// editors write it; received-mail readers treat SUB as their own rules say.
//
// Received mail.  Line 1, the service's header line, is the bytes up to the
// first LF (a CR before it stays); line 2, the subject line, the bytes up to
// the next CR or LF.  Both end at the mail's ETX too: a mail of one header
// line then ETX has an empty subject line, and the next mail is its own.
//   line 1: columns 5-20 the sender's name, 23-30 the User-ID, 41-48 the
//           date (YY?MM?DD), 50-54 the time (hh:mm)
//   line 2: columns 11-50 the title
//
// Send mail.  Line 1 is the system's header when it begins "#S ":
//   columns 4-13 creation date YYYY-MM-DD, 14-21 time hh:mm:ss, 22-50
//   blanks while unsent; once sent 23-32 the sending date, 33-40 its time.
// Then the header lines: each begins with a destination marker ("TO:",
// "ＴＯ：", "宛先：") or a subject marker ("SUB:", "ＳＵＢ：", "題名："), at most
// one line of each kind, as append_send_mail writes them and as a user puts
// them first in a file typed by hand.  The first line that is not such a
// line is the first body line; from there on everything is body text, a
// line holding a marker included (a quoted "> ＴＯ：…" never addresses the
// mail).  A mail without "#S " line has its header lines from its first
// line on.  Within a header line the first marker of its list that occurs
// gives the value: the destination is the text after it up to the first
// byte below 31, in half-width form; the subject is the 40 bytes after it.
// A header line is decided and decoded from its first kHeaderLineScan
// bytes, so that a reader never needs more of a long line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pmk {

constexpr uint8_t kEtx = 3;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kSub = 26;

// Widths of the send-mail header and its values.
constexpr size_t kSendHeaderWidth = 50;
constexpr size_t kDestinationWidth = 45;
constexpr size_t kSubjectWidth = 40;
// The bytes of a header line that decide and give its values.
constexpr size_t kHeaderLineScan = 256;

// ---- The frame

// Whether a mail starts at `start` in data that ends before `data_end`
// (positions or offsets alike): a mail holds at least one byte, so an ETX
// at the very end starts none.
inline bool starts_mail(int64_t start, int64_t data_end) { return start < data_end; }

// Deleted: the mail's first three bytes are "#D ".
bool is_deleted_mail(std::string_view mail_start);
// The system's send-mail header: the mail's first line begins "#S ".
bool has_send_header(std::string_view mail_start);

// One mail found in bytes held in memory: offsets into them.
struct MailSpan {
  size_t start = 0;
  size_t end = 0;  // the offset of its ETX (or SUB, or the end of the data)
  bool deleted = false;
};

// The mail that starts at `start` of `bytes`: up to its ETX, or a SUB when
// sub_ends_data, or the end.  False when no mail starts there.
bool mail_at(std::string_view bytes, size_t start, bool sub_ends_data, MailSpan& mail);
// The mail after `mail` (the byte after its ETX); false at the end of the data.
bool next_mail(std::string_view bytes, const MailSpan& mail, bool sub_ends_data, MailSpan& next);

// ---- Received mail

// The two header lines of a received mail held in `mail` (its bytes up to
// its ETX): line 1 up to LF (CR kept), line 2 up to CR or LF.  `body` is
// the offset after the LF that ends line 2 (the mail's length when none).
struct ReceivedLines {
  std::string_view line1, line2;
  size_t body = 0;
};
ReceivedLines received_header_lines(std::string_view mail);

// The fields of the header lines, as raw column bytes (shorter at a line's
// end, empty past it); callers pad or trim them.
struct ReceivedHeader {
  std::string_view name;     // line 1, columns 5-20
  std::string_view user_id;  // line 1, columns 23-30
  std::string_view date;     // line 1, columns 41-48
  std::string_view time;     // line 1, columns 50-54
  std::string_view title;    // line 2, columns 11-50
};
ReceivedHeader decode_received_header(std::string_view line1, std::string_view line2);

// ---- Send mail

// The markers readers accept, in the order they are tried: the half-width
// form, the full-width form the writer uses, and the Japanese form.
const std::array<std::string, 3>& destination_markers();  // "TO:", "ＴＯ：", "宛先："
const std::array<std::string, 3>& subject_markers();      // "SUB:", "ＳＵＢ：", "題名："

// The text of the line after the first occurrence of the marker, up to the
// end of the line or the first byte below 31 (a CR ends it), whichever
// comes first.  Empty when the marker does not occur.
std::string value_after_marker(std::string_view line, std::string_view marker);
// The first marker of the list that occurs anywhere in the line, or -1.
int marker_in_line(std::string_view line, const std::array<std::string, 3>& markers);
// The destination of a line holding a destination marker: the value after
// the marker in half-width form.  False when the line holds none.
bool destination_of_line(std::string_view line, std::string& destination);
// The subject of a line holding a subject marker: the 40 bytes after the
// marker, fewer at the end of the line.  False when the line holds none.
bool subject_of_line(std::string_view line, std::string& subject);

// The fields of the "#S " line (`line` holds at least its first 50 bytes
// when it has them; `length` is the whole line's length without the LF).
struct SendHeaderLine {
  bool system = false;         // begins "#S "
  bool deleted = false;        // begins "#D "
  std::string_view list_date;  // columns 6-13, YY-MM-DD
  std::string_view list_time;  // columns 14-18, hh:mm
  std::string_view sent_date;  // columns 25-32; "00000000" for a line shorter than 50 bytes
  bool unsent = false;         // a full header whose sending date is blank
};
SendHeaderLine decode_send_header_line(std::string_view line, int64_t length);

// The header of a send mail, decoded line by line: feed the mail's lines in
// order (each without its LF, CR kept, at least its first kHeaderLineScan
// bytes) until take_send_header_line says the line is body.
struct SendHeader {
  int lines = 0;                 // lines taken so far (the "#S " line included)
  bool system = false;           // the first line was the "#S " line
  bool deleted = false;          // the first line begins "#D "
  bool body_reached = false;     // a line was refused: it is the first body line
  bool has_destination = false;  //
  bool has_subject = false;      //
  std::string destination;       // the value in half-width form
  std::string subject;           // at most 40 bytes
  // Set by a reader that wants the destination alone and stops at the line
  // that gives it: the lines' subject markers are then not searched, so the
  // subject is not decoded and, from that line on, has_subject is not told.
  // Up to it every field is as without.  Kept by reset_send_header.
  bool destination_only = false;
};

// True when the line is part of the header (taken), false when it is the
// first body line (and every later one is body too).
bool take_send_header_line(SendHeader& h, std::string_view line);
// Whether a line that begins with these bytes (its first 8 at least, or all
// of it) may be taken: false means it is the first body line, and a reader
// need not look for its end.
bool send_header_line_may_start(const SendHeader& h, std::string_view line_start);
// Empties the header for the next mail (keeping its buffers).
void reset_send_header(SendHeader& h);

// The header of a send mail held in `mail` (its bytes up to its ETX or
// SUB), and in `body` the offset of its first body line (the mail's length
// when every line is header).
SendHeader decode_send_header(std::string_view mail, size_t& body);

}  // namespace pmk
