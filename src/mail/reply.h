// A reply to a received mail: the send mail the editor opens when the user
// chooses "返信(R)" in a received mail's viewer.  The destination is the
// sender's User-ID, the subject the title with "Re: " before it, and the
// body an attribution line, the mail's text quoted line by line with "> ",
// and one empty line for the answer.
#pragma once

#include <string>

#include "mail/display_lines.h"

namespace pmk {

// The width of a body line in the editor: a quoted line is broken so that
// "> " and its text fit in it.
constexpr size_t kReplyLineWidth = 72;

struct ReplyDraft {
  std::string destination;  // 45 bytes, blank-padded
  std::string subject;      // 40 bytes, blank-padded
  DisplayLines body;        // the editor's buffer: body lines, then the end mark
  int body_lines = 0;
};

// The reply to the received mail held in `lines` as the loaders give it
// (line 1 the service's header line, line 2 the subject line, then the
// text; CR kept at a line's end).  A reply holds at most 300 body lines:
// when the quote does not fit, it is cut and a last quoted line says so.
ReplyDraft build_reply(const DisplayLines& lines, int line_count);

// "Re: " before a title, unless it already begins with "Re:" in any width
// and case; cut to 40 bytes on a character boundary and blank-padded.
std::string reply_subject(std::string_view title);

}  // namespace pmk
