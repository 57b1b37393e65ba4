// Sending one mail of a send-mail file to the service, from the mail-service
// menu while connected.
//
// The user names a send-mail file and picks a mail with the send-mail
// browser; a confirmation screen shows its destination, subject and text and
// asks for a destination or subject the mail lacks.  The mail is then written
// as plain lines into TMP.FIL and sent: "2" at the service's mail menu, the
// wait for its request for the text ("本文"), each line with its CR, and
// "/POST".  Nothing is sent unless all of it can be: TMP.FIL is written and
// read back whole, a body line that the service would take for the end of
// the text ("/POST" alone) stops the send with a message naming it, and the
// mail's file must be ready for the stamp.  The host echoes every line; at
// 2400 bit/s the echo lags behind the sending, so the service's
// confirmation counts only after the echo of "/POST" itself, and its prompt
// ("＞" that ends what the service sends) whenever it comes.  The mail is
// stamped as sent the moment either is seen; a time-out after "/POST" is
// told as delivery unknown, a refusal as a wrong destination or subject.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail/display_lines.h"
#include "shell/context.h"

namespace pmk {

// What the browser hands back for the mail picked.
struct PickedMail {
  DisplayLines body;
  int line_count = 0;
  std::string destination;  // up to 45 characters; 45 blanks when the mail has none
  std::string subject;      // up to 40 characters; 40 blanks when the mail has none
  int64_t position = 0;
};

// Item 2 of the mail-service menu; returns when the mail was sent, the user
// gave up or a step failed (each failure reported where it happened).
void send_one_mail(Context& ctx);

// The steps after the pick: the confirmation screen with the viewer, the
// questions for a missing destination or subject, TMP.FIL, the dialogue
// with the service and the sending stamp.  Returns with the work area
// restored.
void confirm_and_send(Context& ctx, std::string_view file_name, PickedMail& mail);

// The text of TMP.FIL: "ＴＯ：" + destination, "ＳＵＢ：" + subject, then the
// body lines, each line ended by CR LF.
std::string send_file_text(std::string_view destination, std::string_view subject, const DisplayLines& body,
                           int line_count);
// Writes TMP.FIL anew with that text and flushes it to the disk; false,
// after the trap has reported it, when it could not be written whole.
bool write_send_file(Context& ctx, std::string_view destination, std::string_view subject, const DisplayLines& body,
                     int line_count);

// Answers the service's mail menu with "2" and waits for its request for
// the text ("本文"): 0, or 5 on a time-out.
int ask_for_text_entry(Context& ctx);

// What the service made of a mail after "/POST".
enum class SendAnswer {
  confirmed,               // its confirmation line after the echo of "/POST": it holds the mail
  prompted,                // its prompt, with or without a confirmation or an echo the program knows
  refused,                 // it answered, but neither: it did not take the mail
  unknown,                 // nothing after "/POST" within the answer time-out: delivery unknown
  line_ended_before_post,  // the line dropped before "/POST" went: nothing delivered
  line_ended,              // the line dropped after "/POST", before an answer: delivery unknown
};

// Sends the lines (each with its CR; the echo drained after each), then
// "/POST", and waits for the service's answer.  Nothing is shown or
// reported here.
SendAnswer post_send_text(Context& ctx, const std::vector<std::string>& lines);
// The answer after "/POST": the confirmation line once the echo of "/POST"
// has come back (a line that is "/POST" in either case or width), or a
// prompt ("＞" and then a second of quiet) whenever it comes.  The answer
// time-out counts from the last byte heard.  lines_sent bounds how much
// text is read: twice that many lines and a few more.
SendAnswer wait_for_acceptance(Context& ctx, int lines_sent);

}  // namespace pmk
