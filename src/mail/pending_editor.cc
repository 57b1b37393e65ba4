// Stand-ins for the send-mail editor and sending until they are built.
#include "mail/send_mail_editor.h"
#include "online/send_mail.h"
#include "shell/modes.h"
#include "ui/platform/sjis.h"

namespace pmk {

void run_send_mail_editor(Context& ctx) { show_not_built(ctx, SJ("簡易送信メール作成")); }

void send_one_mail(Context& ctx) { show_not_built(ctx, SJ("電子メールを送信する")); }

}  // namespace pmk
