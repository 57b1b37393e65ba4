// The simple send-mail editor: a mail written offline on a full-screen form
// (destination, subject, up to 300 body lines) and added to a send-mail file.
#pragma once

#include "shell/context.h"

namespace pmk {

// Item 1 of the local menu; returns when the mail was saved or the user gave up.
void run_send_mail_editor(Context& ctx);

}  // namespace pmk
