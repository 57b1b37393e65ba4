// The simple send-mail editor: a mail written offline on a full-screen form
// (destination, subject, up to 300 body lines) and added to a send-mail file.
//
// The body lives in an EditBuffer of 300 slots.  The body is the run of
// slots from slot 1 up to the first slot holding the end mark (the one byte
// ETX, kEndOfBodyMark); every slot after the body holds the mark as well, so
// that the row after the last line always shows the end of the mail.  A body
// of 300 lines leaves no mark at all.  The editor is a line editor: each body
// line is edited in a one-line field, RET opens a new line of 72 blanks
// below the current one, and the HOME CLR command bar clears, deletes a
// line, prints or saves.  Saving always appends a new mail; the mail the edit
// started from stays as it was.
#pragma once

#include <cstddef>

#include "mail/display_lines.h"
#include "shell/context.h"

namespace pmk {

// The editor's buffer: slots 1 to 300, the body ending at the first slot
// that holds kEndOfBodyMark (printing and append_send_mail read it so).
using EditBuffer = DisplayLines;

// A line opened with RET, and slot 1 of a new buffer: 72 blanks.
constexpr size_t kNewLineWidth = 72;
// The field a body line is edited in.
constexpr int kBodyFieldWidth = 73;

// A new or cleared buffer: slot 1 holds 72 blanks, every other slot the end mark.
void clear_edit_buffer(EditBuffer& buffer);
// The number of body lines: the slots before the first end mark (0 to 300).
int body_line_count(const EditBuffer& buffer);
// Inserts a line of 72 blanks right after `line` (the lines below it and the
// first end mark move one slot down).  False, and nothing changed, when the
// body already has 300 lines.
bool insert_blank_line(EditBuffer& buffer, int line);
// Removes body line `line`: the slots after it move up one place and slot
// 300 becomes the end mark.  False, and nothing changed, for the end mark
// itself or a slot outside 1 to 300.
bool delete_body_line(EditBuffer& buffer, int line);

struct ReplyDraft;

// Item 1 of the local menu; returns when the mail was saved or the user gave up.
void run_send_mail_editor(Context& ctx);
// The editor on a reply (the received-mail viewers' "返信(R)"): the file
// question, then the form holding the draft; 保存(S) appends it as a new
// mail, ESC leaves with nothing saved.
void run_send_mail_editor(Context& ctx, const ReplyDraft& reply);

}  // namespace pmk
