// Stand-in for the received-mail browser until it is built.
#include "mail/mail_browser.h"
#include "shell/modes.h"
#include "ui/platform/sjis.h"

namespace pmk {

void browse_received_mail_file(Context& ctx) { show_not_built(ctx, SJ("保存受信メール検索")); }

}  // namespace pmk
