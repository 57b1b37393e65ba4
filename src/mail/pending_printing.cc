// Stand-ins for printing until it is built.
#include "mail/printing.h"
#include "shell/modes.h"
#include "ui/platform/sjis.h"

namespace pmk {

// Arguments other than ctx stay unnamed in these functions because nothing reads them: whichever
// one is called, the user gets the same notice and no output is produced.
void print_text_file(Context& ctx, std::string_view) { show_not_built(ctx, SJ("印刷")); }
void print_edited_mail(Context& ctx, std::string_view, std::string_view, const DisplayLines&) {
  show_not_built(ctx, SJ("印刷"));
}
void print_display_lines(Context& ctx, const DisplayLines&, int) { show_not_built(ctx, SJ("印刷")); }
void print_mail_list(Context& ctx, std::string_view, const std::vector<MailIndexEntry>&, char) {
  show_not_built(ctx, SJ("印刷"));
}

}  // namespace pmk
