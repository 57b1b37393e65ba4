// Printing: the mail being edited, a received mail shown in the viewer, and
// the list of either browser.  Every printout is first written into TMP.FIL
// (emptied first), then copied to the printer by print_text_file.
#pragma once

#include <string_view>
#include <vector>

#include "directory/mail_index.h"
#include "mail/display_lines.h"
#include "shell/context.h"

namespace pmk {

// Sends a text file to the printer, line by line.
void print_text_file(Context& ctx, std::string_view file_name);

// The editor's "印刷(P)": destination, subject, then the non-empty body lines
// up to the buffer's end mark (a slot holding the one byte ETX).
void print_edited_mail(Context& ctx, std::string_view destination, std::string_view subject, const DisplayLines& body);

// The received-mail viewer's "印刷(P)": display lines 1 to line_count.
void print_display_lines(Context& ctx, const DisplayLines& lines, int line_count);

// The browsers' "印刷(P)": the list in its current order; kind 'S' for a
// send-mail list, 'R' for a received-mail list.
void print_mail_list(Context& ctx, std::string_view file_name, const std::vector<MailIndexEntry>& list, char kind);

}  // namespace pmk
