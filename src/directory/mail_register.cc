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

std::string format_mail_register(const std::vector<MailRegisterEntry>& slots) {
  auto quoted = [](std::string_view text, size_t width) {
    std::string field = fit_width(text, width);
    for (char& c : field)
      if (c == '"') c = ' ';
    return '"' + field + '"';
  };
  std::string out;
  for (int s = 0; s < kMailRegisterSlots; ++s) {
    const MailRegisterEntry* e = static_cast<size_t>(s) < slots.size() ? &slots[s] : nullptr;
    if (!e || is_blank(e->file_name)) {
      out += quoted("", kRegisterNameWidth) + "," + quoted("", 1) + ",0," + quoted("", kRegisterRemarkWidth) +
             ",\"\",\"\"\r\n";
    } else {
      out += quoted(e->file_name, kRegisterNameWidth) + "," + quoted(e->kind, 1) + "," +
             std::to_string(e->search_flag) + "," + quoted(e->remark, kRegisterRemarkWidth) + ",\"\",\"\"\r\n";
    }
  }
  return out;
}

}  // namespace pmk
