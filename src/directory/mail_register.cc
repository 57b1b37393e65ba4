#include "directory/mail_register.h"

#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk {

void read_mail_register(Context& ctx, std::vector<MailRegisterEntry>& entries) {
  entries.clear();
  int file = 0;
  if (!open_data_file(ctx, kOpenRead, "MAILDIR.FIL", file)) return;
  std::string line;
  while (static_cast<int>(entries.size()) < kMailRegisterSlots && read_line(ctx, file, line)) {
    std::vector<std::string> fields = split_fields(line);
    fields.resize(4);
    entries.push_back({fit_width(fields[0], kRegisterNameWidth), fit_width(fields[1], 1),
                       static_cast<int>(decimal_value(fields[2])), fit_width(fields[3], kRegisterRemarkWidth)});
  }
  close_file(ctx, file);
}

}  // namespace pmk
