// Mail files: the byte layout of received and send mail and the operations
// that change mail files.
//
// A mail file is mail 1, then for each further mail one ETX (byte 3) and
// that mail; there is no ETX before the first mail or after the last.  Every
// line of a mail ends in CR LF, so the two bytes before every ETX are CR LF.
// A mail whose first three bytes are "#D " is deleted: it stays in the file
// and every reader skips it.  Files only grow at their end; the deletion
// mark and the sending stamp overwrite a few bytes in place.
//
// Received mail is kept as the service delivered it: its header line (the
// sender's name in columns 5-20, User-ID 23-30, date 41-48, time 50-54), its
// subject line (title in columns 11-50), then the text.
//
// Send mail is written by append_send_mail: a 50-byte header line
//   columns 1-3 "#S ", 4-13 creation date YYYY-MM-DD, 14-21 time hh:mm:ss,
//   22-50 blanks; once sent, 22-40 hold a blank, the sending date and time,
// then "ＴＯ：" and the destination, "ＳＵＢ：" and the subject (each line only
// when there is a value), then the body lines.
//
// Positions are 1-based byte positions of a mail's first byte.  The
// layout is decoded by mail_layout.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "mail/display_lines.h"
#include "mail/mail_layout.h"
#include "shell/context.h"
#include "shell/files.h"

namespace pmk {

// The editor's end-of-body mark: a slot holding the single byte ETX.
inline constexpr std::string_view kEndOfBodyMark = "\x03";

// Appends the whole content of the source file to the target file as one
// new mail.  A missing or empty source appends nothing.
void append_mail_file(Context& ctx, std::string_view source_name, std::string_view target_name);
// Bytes gathered before they are written, so that a large mail goes out in
// a few large writes.
inline constexpr size_t kAppendFlushSize = size_t{1} << 20;

// New mails being added at the end of a target file, as one change of it.
struct MailAppend {
  Context* ctx = nullptr;
  int file = 0;
  int64_t next = 0;     // where the pending bytes go
  std::string pending;  // the separator, then the mails' bytes
  bool ok = false;
  int error = 0;        // the system error of a failed write, not yet reported
  size_t mails = 0;     // mails put by put_mail
  RestorePoint before;  // the target as it was, for a failed append
};

// Many mails appended as one change, for a caller that makes them one by
// one (the import): begin_mail_append opens the target, notes its state (on
// the disk too, in its journal) and places the first mail after its last
// one; put_mail adds a mail (the ETX between mails is put here), written in
// blocks of kAppendFlushSize; finish_mail_append makes the change whole on
// the disk and closes the target.  Until it has, a failure, a kill, or
// cancel_mail_append puts the target back as it was before
// begin_mail_append: every mail of the change goes at once.  A failed write
// makes a.ok false (put_mail then writes nothing more) and is reported by
// finish_mail_append through the error trap, after the target is back.
// False from begin_mail_append after the trap when the target cannot be
// opened or its state noted; nothing is then to be finished or cancelled.
// A change without any mail writes nothing.
bool begin_mail_append(Context& ctx, std::string_view target_name, MailAppend& a);
void put_mail(MailAppend& a, std::string_view mail);
void finish_mail_append(MailAppend& a);
// Puts the target back as it was and closes it, without a report: 0, or the
// system's errno when even that failed (the journal then stays, and the
// next open of the target puts it back).
int cancel_mail_append(MailAppend& a);

// Appends one new send mail stamped with the current date and time.  The
// body is slots 1 to 300 of body_lines, up to the first end-of-body mark.
void append_send_mail(Context& ctx, std::string_view target_name, std::string_view destination,
                      std::string_view subject, const DisplayLines& body_lines);
// Appends a copy of the mail at the position in the source file (up to its
// ETX or the end of the file) to the target file.
void copy_mail(Context& ctx, std::string_view source_name, int64_t position, std::string_view target_name);
// The messages of a mark that finds the file changed since its list was
// made: the position no longer starts a mail, or not the mail listed.
constexpr int kMessageChangedBeforeDelete = 37;  // "... 一覧を作り直します。"
constexpr int kMessageChangedBeforeStamp = 38;   // "... 送信済みの印は付けません。"

// Marks the mail at the position deleted ("#D " over its first 3 bytes).
// The position must still start a mail (position 1, or right after an ETX);
// otherwise nothing is written and message 37 says that the file changed.
// The caller checks beforehand that the mail there is the one its list
// showed.  A mail shorter than the mark is left as it is.  True when the
// mark was written.
bool mark_mail_deleted(Context& ctx, std::string_view file_name, int64_t position);
// Stamps the sending date and time into columns 22-40 of the send-mail
// header at the position; a mail that is not an unsent or sent "#S " header
// of at least 50 bytes is left unchanged.  The position must still start a
// mail and, when `creation_stamp` is given (the header's first 21 bytes, "#S
// " and the creation date and time, as they were when the mail was picked),
// the header must still begin with it; otherwise nothing is written and
// message 38 says that the file changed.  True when the stamp was written.
bool mark_mail_sent(Context& ctx, std::string_view file_name, int64_t position, std::string_view creation_stamp = {});
// The first 21 bytes of the mail at the position ("#S ", the creation date
// and time of a send mail), to hand to mark_mail_sent later; empty when the
// file cannot be read there.
std::string send_mail_creation_stamp(Context& ctx, std::string_view file_name, int64_t position);

}  // namespace pmk
