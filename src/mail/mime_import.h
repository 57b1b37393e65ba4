// Mail import: Internet messages (RFC 5322 and MIME, as mbox, Maildir or
// single .eml files) turned into received mails laid out as the service
// delivers them, so that every reader of a mail file sees them as it sees a
// downloaded mail.
//
// The mapping mirrors the export's:
//   header line  "発：" name(16) "（" User-ID(8) "）" "　日時：" YY/MM/DD " " hh:mm
//   subject line "　　件名：" title (at most 40 bytes, trailing blanks cut)
//   text         the first text/plain part (or text/html made plain), in
//                lines of CR LF, CP932; attachments listed at its end.
// The User-ID is the address's local part when the address is on the
// export's domain (niftyserve.or.jp or --domain); otherwise its first 8
// characters, and the whole address goes on a first text line "From: ...".
// A subject longer than the title's 40 bytes is kept whole on a text line
// "Subject: ...".  Dates are shown in Japan time (+0900).
//
// MIME is read by GMime; this header does not expose it, so that only the
// import links it.  Text is converted to CP932: a character CP932 cannot
// hold becomes "〓" and is counted; a control byte other than TAB is dropped
// and counted (ETX and SUB never reach the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/files.h"

namespace pmk {

struct ImportSettings {
  std::string domain = "niftyserve.or.jp";  // the domain whose local parts are User-IDs
};

// What the conversion of one message changed, for the report.
struct ImportCounts {
  size_t replaced = 0;  // characters CP932 cannot hold, or bytes no character, written as "〓"
  size_t dropped = 0;   // control bytes left out
};

// UTF-8 text as CP932.  LF (and CR LF) end lines and become CR LF; TAB
// stays; other control bytes are dropped (counted); JIS X 0208 forms of the
// wave dash and its kin are written as CP932 writes them; anything else
// CP932 lacks, and every byte that is no UTF-8, becomes "〓" (counted).
std::string utf8_to_cp932_text(std::string_view utf8, ImportCounts& c);
// Text in a charset the label names (as MIME names it) to CP932 with the
// same rules.  Japanese charsets (ISO-2022-JP, Shift_JIS/CP932, EUC-JP) are
// mapped code by code; others go through iconv.  False when the charset is
// not known: the text is then read as UTF-8 where it is valid.
bool charset_to_cp932_text(std::string_view bytes, std::string_view charset, std::string& out, ImportCounts& c);

// An HTML text as plain text: script and style left out, tags removed,
// block ends (br, p, div, li, tr, h1-h6) start lines, runs of white space
// one blank (outside pre), the common entities and numeric references
// decoded, at most one empty line in a row.
std::string html_to_plain_text(std::string_view html);

// One message, decoded: every value in UTF-8.
struct ImportedMessage {
  std::string name;     // the sender's display name
  std::string address;  // the sender's address
  bool has_date = false;
  int64_t unix_time = 0;  // the Date, seconds since 1970
  std::string subject;
  std::string text;        // the chosen text part as UTF-8 (LF line ends)
  std::string text_cp932;  // or, when the part was in a Japanese charset, already CP932 (CR LF)
  bool text_is_cp932 = false;
  std::vector<std::string> attachments;  // "name (type, N bytes)"
  std::vector<std::string> problems;     // what was odd, for the report
};

// Parses one message with GMime.  False (with why) when the bytes hold no
// message; a message with odd parts is read as far as it goes and the
// oddities are noted in problems.
bool read_message(std::string_view bytes, ImportedMessage& m, std::string& why);

// The received mail for a message: header line, subject line and text, each
// line ending CR LF.
std::string received_mail_bytes(const ImportedMessage& m, const ImportSettings& s, ImportCounts& c);

// A stream of messages from an mbox (mboxo or mboxrd): each message starts
// at a line "From " at the start of the file or after an empty line; lines
// ">From ", ">>From ", ... lose one ">".  A message longer than max_message
// is not held: its bytes are passed over and it is reported as too large.
struct MboxReader {
  int fd = -1;
  size_t max_message = size_t{32} << 20;
  size_t read_block = size_t{1} << 20;  // bytes asked of each read
  std::string buffer;                   // bytes read and not yet taken
  size_t at = 0;                        // the first byte of buffer not yet taken
  bool eof = false;
  bool started = false;  // the first "From " line has been seen
  int error = 0;         // errno of a failed read
};
enum class MboxNext { message, too_large, end, failed };
// The next message (without its "From " line) in message.
MboxNext next_mbox_message(MboxReader& r, std::string& message);

// The import command: `posmikan import [options] SOURCE... -o FILE`.
// Returns the exit status; the report goes to standard error.
int run_import_command(const std::vector<std::string>& args);
// The same with the writes into FILE made through `write` (tests put a
// failing disk, or a stop at a chosen write, here).
int run_import_command(const std::vector<std::string>& args, const WriteFunction& write);

}  // namespace pmk
