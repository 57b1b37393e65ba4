// Sending one mail of a send-mail file to the service, from the mail-service
// menu while connected.
//
// The user names a send-mail file and picks a mail with the send-mail
// browser; a confirmation screen shows its destination, subject and text and
// asks for a destination or subject the mail lacks.  The mail is then written
// as plain lines into TMP.FIL and sent: "2" at the service's mail menu, the
// wait for its request for the text ("本文"), each line with its CR, and
// "/POST".  The host echoes every line; at 2400 bit/s the echo lags behind
// the sending, so the service's answer is looked for only after the echo of
// "/POST" itself has come back, and only a prompt ("＞" that ends what the
// service sends, not one inside a line) counts.  On the prompt the mail is
// stamped as sent in its file; on a time-out it is left unsent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Writes TMP.FIL anew: "ＴＯ：" + destination, "ＳＵＢ：" + subject, then the
// body lines, each line ended by CR LF.
void write_send_file(Context& ctx, std::string_view destination, std::string_view subject, const DisplayLines& body,
                     int line_count);

// Answers the service's mail menu with "2" and waits for its request for
// the text ("本文"): 0, or 5 on a time-out.
int ask_for_text_entry(Context& ctx);

// Sends the lines of TMP.FIL (NUL, LF and the end-of-file mark dropped, each
// line with its CR, the echo drained after it), then "/POST"; true when the
// service answered with its prompt after the echo of "/POST".  Nothing is
// shown or reported here.
bool post_send_file(Context& ctx);

}  // namespace pmk
