// Sending one mail of a send-mail file to the service, from the mail-service
// menu while connected.
#pragma once

#include "shell/context.h"

namespace pmk {

// Item 2 of the mail-service menu; returns when the mail was sent, the user
// gave up or a step failed (each failure reported where it happened).
void send_one_mail(Context& ctx);

}  // namespace pmk
