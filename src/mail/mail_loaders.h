// The mail loaders: one mail read from its position in a mail file into
// display lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mail/display_lines.h"
#include "mail/mail_scan.h"
#include "shell/context.h"

namespace pmk {

// Loads the send mail at the position for the editor or for sending.  The
// destination and subject lines are taken out of the text (a later marker
// line overrides an earlier one) and handed back, in half-width form for the
// destination; the "#S " header line is dropped; CR bytes are dropped; a SUB
// byte ends the mail; lines are wrapped at 72 bytes in local processing
// (mode_code 3000 and above) and at 80 otherwise.  Slots after the last one
// filled are not touched.  More than 300 lines: message 30, 300 kept.
// Returns 0 when the mail was read, 1 when the file could not be opened
// (without a message).
int load_send_mail(Context& ctx, std::string_view file_name, int64_t position, DisplayLines& lines,
                   std::string& destination, std::string& subject, int& line_count, size_t block = kMailScanBlock);

// Loads the received mail at the position for the viewer: every byte except
// the line feeds stays in the lines (CR included), lines are wrapped after
// 80 bytes, ETX or SUB ends the mail.  All 300 slots are emptied first.
// More than 300 lines: message 30, 300 kept.
void load_received_mail(Context& ctx, std::string_view file_name, int64_t position, DisplayLines& lines,
                        int& line_count, size_t block = kMailScanBlock);

// How a loader makes lines of a mail's bytes.  LF ends a line; a line is
// wrapped after `width` bytes, one byte early where the last byte would be
// the first half of a double-byte character (that character starts the next
// line whole: a line never ends between the halves, and an edited and saved
// mail never holds CR LF between them).
struct LineRule {
  size_t width = kDisplayLineWidth;
  bool drop_cr = false;       // CR bytes are left out (the send-mail loader)
  bool sub_ends_mail = true;  // SUB ends the mail; otherwise SUB bytes are dropped
};

// The one line reader of the loaders, the viewer's text and the download
// text: from the position until ETX (or SUB, as the rule says) or the end of
// the data; the last line is kept even when empty, except when it finds all
// 300 slots filled.  A line beyond the 300th shows message 30 and stops the
// reading.  Slots after the last one filled are not touched.  Returns the
// number of lines stored from slot 1.
int read_lines(Context& ctx, FileWindow& w, int64_t position, DisplayLines& lines, const LineRule& rule);

// The reading shared by the viewer's loaders: from the position until ETX
// (or SUB when sub_ends_mail; otherwise SUB bytes are dropped) or the end of
// the data; LF ends a line, every other byte is text, a line is wrapped
// after 80 bytes; the last line is kept even when empty, except when it
// finds all 300 slots filled.  A line beyond the 300th shows message 30 and
// stops the reading.  Returns the number of lines stored from slot 1.
int read_wrapped_lines(Context& ctx, FileWindow& w, int64_t position, DisplayLines& lines, bool sub_ends_mail);

}  // namespace pmk
