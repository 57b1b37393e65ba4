// Printing: the mail being edited, a received mail shown in the viewer, and
// the list of either browser.  Every printout is first written into TMP.FIL
// (emptied first), then the "printing" box (show_prompt 13) is shown and
// print_text_file copies TMP.FIL to the platform's printer.  A printer that
// cannot be reached and a file error go to the error trap (the message box),
// and the caller goes on; what the screen shows afterwards is the caller's
// (the browsers show their prompt 1 again, the viewer its mail).
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "directory/mail_index.h"
#include "mail/display_lines.h"
#include "shell/context.h"

namespace pmk {

// Sends a text file to the printer, line by line: a line is the bytes up
// to a CR (an LF right after it is part of the line end, a lone LF part of
// the line); the printer receives each line followed by CR LF.
void print_text_file(Context& ctx, std::string_view file_name);

// The editor's "印刷(P)": destination, subject, then the body lines that are not blank,
// up to the buffer's end mark (a slot holding the one byte ETX).
void print_edited_mail(Context& ctx, std::string_view destination, std::string_view subject, const DisplayLines& body);

// The received-mail viewer's "印刷(P)": display lines 1 to line_count that
// are not empty, unchanged: the CR they keep ends a printed line, so the
// pieces of a wrapped line print as the one line they were.
void print_display_lines(Context& ctx, const DisplayLines& lines, int line_count);

// The browsers' "印刷(P)": the list in its current order; kind 'S' for a
// send-mail list, 'R' for a received-mail list.
void print_mail_list(Context& ctx, std::string_view file_name, const std::vector<MailIndexEntry>& list, char kind);
// The same for a list of `count` rows handed out a block at a time by
// rows(first, n, out) (first from 0), so that a list of any length is
// printed without holding all its rows or its whole printout.
void print_mail_list(Context& ctx, std::string_view file_name, int count,
                     const std::function<void(int, int, std::vector<MailIndexEntry>&)>& rows, char kind);

}  // namespace pmk
