#include "directory/mail_register.h"

#include <algorithm>

#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk {

void read_mail_register(Context& ctx, std::vector<MailRegisterEntry>& entries) {
  entries.clear();
  int file = 0;
  if (!open_data_file(ctx, kOpenRead, "MAILDIR.FIL", file)) return;
  std::string line;
  while (static_cast<int>(entries.size()) < kMailRegisterSlots && read_line(ctx, file, line)) {
    entries.push_back(parse_mail_register_line(line));
  }
  close_file(ctx, file);
}

MailRegisterEntry parse_mail_register_line(std::string_view line) {
  std::vector<std::string> fields = split_fields(line);
  fields.resize(4);
  return {fit_width(fields[0], kRegisterNameWidth), fit_width(fields[1], 1), static_cast<int>(decimal_value(fields[2])),
          fit_width(fields[3], kRegisterRemarkWidth)};
}

char registered_kind_of(std::string_view register_bytes, std::string_view file_name) {
  auto upper = [](std::string_view text) {
    std::string s(text);
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  };
  const std::string wanted = upper(file_name);
  size_t start = 0;
  while (start < register_bytes.size()) {
    size_t lf = std::min(register_bytes.find('\n', start), register_bytes.size());
    std::string_view line = register_bytes.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = lf + 1;
    MailRegisterEntry e = parse_mail_register_line(line);
    if (upper(trim_blanks(e.file_name)) != wanted) continue;
    if (e.kind == "R" || e.kind == "S") return e.kind[0];
  }
  return 0;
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
