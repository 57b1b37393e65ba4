// Stand-ins for the browsers until they are built.
#include "mail/mail_browser.h"
#include "shell/modes.h"
#include "ui/platform/sjis.h"

namespace pmk {

void browse_send_mail_file(Context&, std::string_view, DisplayLines&, std::string& destination, std::string& subject,
                           int& line_count, int64_t&, int& status) {
  destination.assign(45, ' ');
  subject.assign(40, ' ');
  line_count = 0;
  status = kBrowseNewMail;
}

void browse_received_mail_file(Context& ctx) { show_not_built(ctx, SJ("保存受信メール検索")); }

void show_prompt(Context&, int) {}

}  // namespace pmk
