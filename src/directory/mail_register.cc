/*
 * Turns the text of MAILDIR.FIL into register entries and back, so that an edit loses nothing it
 * did not touch. Reading splits a line into four fixed-width values and keeps beside them the raw
 * texts, any further fields and the bytes after the twelfth line. Formatting takes those leftovers
 * again by slot index, so slots must stay in the order read. The kind lookup works on the raw
 * bytes alone, without a context.
 */
#include "directory/mail_register.h"

#include <algorithm>

#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk {

void read_mail_register(Context& ctx, MailRegisterFile& file) {
  // Emptied before the open, so a failed open or read leaves no entries from an earlier call.
  file = MailRegisterFile{};
  int n = 0;
  if (!open_data_file(ctx, kOpenRead, "MAILDIR.FIL", n)) return;
  std::string bytes, line;
  const bool read = read_whole_file(ctx, n, bytes);
  close_file(ctx, n);
  if (!read) return;
  size_t next = 0;
  while (static_cast<int>(file.entries.size()) < kMailRegisterSlots && next_text_line(bytes, next, line)) {
    std::vector<size_t> starts;
    std::vector<std::string> fields = split_fields(line, &starts);
    MailRegisterLine& kept = file.lines.emplace_back();
    if (fields.size() > 4) {
      kept.further = line.substr(starts[4]);
      kept.has_further = true;
    }
    // Pads a short line as well as cutting a long one, so indexes 0 to 3 exist even for an empty
    // line.
    fields.resize(4);
    file.entries.push_back(parse_mail_register_line(line));
    kept.file_name = fields[0];
    kept.kind = fields[1];
    kept.remark = fields[3];
  }
  // With fewer than 12 entries the loop has used up the lines, and nothing is left to keep.
  if (static_cast<int>(file.entries.size()) == kMailRegisterSlots) file.beyond = bytes.substr(next);
}

void read_mail_register(Context& ctx, std::vector<MailRegisterEntry>& entries) {
  MailRegisterFile file;
  read_mail_register(ctx, file);
  entries = std::move(file.entries);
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
    // A last line without LF ends at the size: for 2 bytes lf is 2 and start becomes 3, which ends
    // the loop.
    size_t lf = std::min(register_bytes.find('\n', start), register_bytes.size());
    std::string_view line = register_bytes.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = lf + 1;
    MailRegisterEntry e = parse_mail_register_line(line);
    if (upper(trim_blanks(e.file_name)) != wanted) continue;
    // A matching name with another kind does not end the search; a later duplicate may still
    // supply R or S.
    if (e.kind == "R" || e.kind == "S") return e.kind[0];
  }
  return 0;
}

std::string format_mail_register(const std::vector<MailRegisterEntry>& slots, const MailRegisterFile* as_read) {
  auto quoted = [](std::string_view text, std::string_view as_written, size_t width) {
    std::string field = field_as_kept(text, as_written, width);
    for (char& c : field)
      if (c == '"') c = ' ';
    return '"' + field + '"';
  };
  std::string out;
  for (int s = 0; s < kMailRegisterSlots; ++s) {
    const size_t i = static_cast<size_t>(s);
    const MailRegisterEntry* e = i < slots.size() ? &slots[i] : nullptr;
    // A cleared slot also drops the further fields its line had.
    if (!e || is_blank(e->file_name)) {
      out += quoted("", "", kRegisterNameWidth) + "," + quoted("", "", 1) + ",0," +
             quoted("", "", kRegisterRemarkWidth) + ",\"\",\"\"\r\n";
      continue;
    }
    static const MailRegisterLine none;
    const MailRegisterLine& line = as_read && i < as_read->lines.size() ? as_read->lines[i] : none;
    out += quoted(e->file_name, line.file_name, kRegisterNameWidth) + "," + quoted(e->kind, line.kind, 1) + "," +
           std::to_string(e->search_flag) + "," + quoted(e->remark, line.remark, kRegisterRemarkWidth) + "," +
           (line.has_further ? line.further : "\"\",\"\"") + "\r\n";
  }
  if (as_read) out += as_read->beyond;
  return out;
}

}  // namespace pmk
