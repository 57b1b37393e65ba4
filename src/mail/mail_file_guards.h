// Checks made before a mail file named by the user is used: that it is not
// one of the program's own work files, that it is of the kind the screen
// works on, and that a text to be sent holds no line the service would take
// for the end of the text.
//
// The work files TMP.FIL and RECWK.FIL are emptied and rewritten by every
// print, copy, send and download; a user's mail file of that name would be
// wiped by the next one.  So neither name is taken as a mail file to write
// into, to send from or to browse (message 8, the question again).
#pragma once

#include <string_view>

#include "mail/display_lines.h"
#include "shell/context.h"

namespace pmk {

// True when the name names TMP.FIL or RECWK.FIL of the current directory
// (also through another spelling of the path or a link to it).
bool is_work_file(std::string_view name);
// The same, with message 8 shown when it is one.
bool refuse_work_file(Context& ctx, std::string_view name);

enum class MailFileKind { unknown, received, send };
// What a mail file holds, judged by its first mail that is not marked
// deleted: "#S " at its start makes it a send-mail file, anything else a
// received-mail file.  A missing or empty file, or one holding deleted mails
// only, is unknown.
MailFileKind kind_of_mail_file(Context& ctx, std::string_view name);
// The kind the mail register gives the name ("R" or "S"), blank when it is
// not registered (or MAILDIR.FIL does not exist; it is not created here).
char registered_kind(Context& ctx, std::string_view name);

// For the editor and the sender: false, after a message, when the file is a
// received-mail file by the register or by its content.
bool check_send_mail_file(Context& ctx, std::string_view name);
// For the received-mail browser: false, after a message, when the file is a
// send-mail file by the register or by its content.
bool check_received_mail_file(Context& ctx, std::string_view name);

// True for a line the service takes as the end of the text: "/POST" alone,
// in either case or width, blanks around it allowed.
bool ends_text_at_service(std::string_view line);
// The first of lines 1..count that ends_text_at_service, or 0.
int first_end_of_text_line(const DisplayLines& lines, int count);
// Message 41, naming the body line.
void report_end_of_text_line(Context& ctx, int line);

}  // namespace pmk
