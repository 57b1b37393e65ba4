// Mail export: the mails of a received-mail or send-mail file turned into
// standard Internet messages (RFC 5322, MIME, RFC 2047 headers) in UTF-8 or
// ISO-2022-JP, for an mbox (mboxrd) or a Maildir that any modern mail
// client opens; and the traffic log as UTF-8 text.
//
// Everything here is a pure function of the file's bytes and the settings:
// the same file exported twice gives the same messages, Message-IDs and
// Maildir names, so a second export into a Maildir finds its mails there.
// Text is converted from CP932 character by character; a byte that is no
// character (or a control byte a message may not hold) becomes U+FFFD and is
// counted, never dropped silently.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mail/mime_encode.h"

namespace pmk {

struct ExportSettings {
  ExportCharset charset = ExportCharset::utf8;
  std::string domain = "niftyserve.or.jp";  // the address domain of User-IDs
  std::string from;                         // the sender of send mails; empty: no From header
  bool include_deleted = false;
};

// One mail of a mail file as found by the common frame: ETX-separated, the
// 1-based position of its first byte, deleted when it starts with "#D ".
struct FramedMail {
  int64_t position = 1;
  std::string_view bytes;
  bool deleted = false;
};

// The mail whose bytes (up to its ETX) start at position, cut at a SUB.
FramedMail framed_mail(std::string_view bytes, int64_t position);
// A mail of nothing but line ends: not exported.
bool is_blank_mail(const FramedMail& mail);
// Every mail of a file held in memory that is not blank.
std::vector<FramedMail> split_mail_file(std::string_view file);

// 'S' when some mail of the file starts with a send-mail header ("#S ", or
// "#D " and the creation date), otherwise 'R'.
char detect_mail_kind(std::string_view file);

// CP932 to UTF-8.  CR LF and LF become LF; TAB stays; a lone CR, another
// control byte, or a byte that is no character becomes U+FFFD, counted in
// replaced.
std::string cp932_to_utf8(std::string_view sjis, size_t& replaced);
// The same appended to out.
void append_cp932_as_utf8(std::string& out, std::string_view sjis, size_t& replaced);

// A header before it is written: unstructured text in UTF-8, or (From, To)
// the pieces of an address list.
struct MessageHeader {
  std::string name;
  std::string text;
  std::vector<HeaderPiece> pieces;
};

// A message before it is written: header values in UTF-8, not yet encoded.
struct MailMessage {
  std::vector<MessageHeader> headers;
  std::string body;             // UTF-8, LF line ends
  std::string envelope_sender;  // the address of the mbox "From " line
  int64_t unix_time = 0;        // the Date as seconds since 1970 (0: unknown)
  std::string date_text;        // the mail's own date when it could not be read (UTF-8)
  std::string maildir_key;      // a stable name of the mail, unique in the export
  std::string earlier_key;      // the name earlier exports gave it (of all its bytes)
  bool deleted = false, draft = false, seen = true;
  size_t ids_encoded = 0;    // User-IDs with characters a local part cannot hold
  size_t not_addresses = 0;  // destinations that are no address (kept as group names)
};

// The mail at position of a file named file_name (used for the Message-ID),
// mapped from the received-mail or the send-mail layout.
MailMessage received_mail_message(std::string_view file_name, const FramedMail& mail, const ExportSettings& s,
                                  size_t& replaced);
MailMessage send_mail_message(std::string_view file_name, const FramedMail& mail, const ExportSettings& s,
                              size_t& replaced);

// The message as RFC 5322 text with LF line ends, headers with non-ASCII
// text as encoded words.  A body that ISO-2022-JP cannot hold (NEC or IBM
// characters, half-width katakana) is written in UTF-8 instead; fell_back
// counts such messages.
std::string render_message(const MailMessage& m, ExportCharset charset, size_t& fell_back);

// One mboxrd entry: the "From " line, the message with "From " lines quoted
// (">From ", ">>From ", ...), and an empty line.
std::string mbox_entry(const MailMessage& m, std::string_view rendered);
// The same appended to out.
void append_mbox_entry(std::string& out, const MailMessage& m, std::string_view rendered);

// The part of a file's path that the identity of its mails takes: its name
// without the directories (the same mails found under another directory are
// the same messages).
std::string_view identity_file_name(std::string_view path);

// The Maildir file name of a message (without the directory): its stable
// key, then the info part with the flags (D draft, S seen, T trashed).
std::string maildir_name(const MailMessage& m);

// The traffic log as UTF-8 text: CR LF and LF end lines, every other control
// byte shown as its caret letter ("^[" for ESC), a byte that is no
// character as U+FFFD (counted).
std::string log_to_utf8(std::string_view log, size_t& replaced);

// The time a mail's header line gives (0: none can be read), in the
// received-mail ('R') or send-mail ('S') layout.
int64_t mail_time(char kind, const FramedMail& mail);

// A message whose own date could not be read gets the time given (the
// mail's before it, or the file's modification time), and says so in
// X-Posmikan-Date, which holds the mail's own date text.
void supply_date(MailMessage& m, int64_t t);

// The export command: `posmikan export [options] FILE...`.  Returns the
// exit status; reports go to standard error.
int run_export_command(const std::vector<std::string>& args);
// The same with the files written through `write` (unset: write(2)), where
// tests put a full or failing disk.
int run_export_command(const std::vector<std::string>& args,
                       const std::function<ssize_t(int fd, const void* bytes, size_t n)>& write);

}  // namespace pmk
