#include "directory/mail_index.h"

#include <algorithm>

#include "directory/id_directory.h"
#include "mail/mail_file.h"
#include "mail/mail_loaders.h"
#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

// Columns first..first+width-1 (1-based) of a line, blank-padded.
std::string columns(std::string_view line, size_t first, size_t width) {
  if (line.size() < first) return std::string(width, ' ');
  return fit_width(line.substr(first - 1), width);
}

bool begins_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// The bytes of a destination value kept by the scanner.  A value longer than
// 45 half-width bytes never equals a directory entry, and every full-width
// character turns into at most two bytes, so 128 bytes decide both the
// look-up and the 8 bytes the lists show.
constexpr size_t kDestinationScanBytes = 128;

// Opens a mail file for the scanners: no report of a missing file.
bool open_for_scan(Context& ctx, std::string_view file_name, int& file) {
  ctx.current_file_name = "NOP";
  ctx.last_error = 0;
  return open_file(ctx, kOpenBytes, file_name, file) && ctx.last_error == 0;
}

struct SendScan {
  FileWindow w;
  const std::vector<UserIdEntry>* directory;
  MailIndexEntry* entry = nullptr;
  bool to_found = false;
  bool sub_found = false;
};

// Looks for the destination and the subject in the line [from, to) while
// they have not been found for this mail.  Within the line the first marker
// of each list that occurs wins, at its first occurrence.
void search_send_line(SendScan& s, int64_t from, int64_t to) {
  if (!s.to_found) {
    for (const std::string& marker : destination_markers()) {
      int64_t at = find_text(s.w, from, to, marker);
      if (at >= to) continue;
      std::string raw;
      copy_bytes(s.w, at + static_cast<int64_t>(marker.size()), to, kDestinationScanBytes, raw);
      size_t end = 0;
      while (end < raw.size() && static_cast<uint8_t>(raw[end]) >= 31) ++end;
      raw.resize(end);
      std::string value = to_halfwidth(raw);
      s.entry->user_id = fit_width(value, 8);
      std::string name;
      look_up_user_id(*s.directory, value, name);
      s.entry->name = fit_width(name, 16);
      s.to_found = true;
      break;
    }
  }
  if (!s.sub_found) {
    for (const std::string& marker : subject_markers()) {
      int64_t at = find_text(s.w, from, to, marker);
      if (at >= to) continue;
      std::string value;
      copy_bytes(s.w, at + static_cast<int64_t>(marker.size()), to, kSubjectWidth, value);
      s.entry->title = fit_width(value, kSubjectWidth);
      s.sub_found = true;
      break;
    }
  }
}

}  // namespace

MailIndexEntry blank_mail_index_entry() {
  MailIndexEntry e;
  e.name.assign(16, ' ');
  e.user_id.assign(8, ' ');
  e.date.assign(8, ' ');
  e.time.assign(5, ' ');
  e.sent_date.assign(8, ' ');
  e.title.assign(40, ' ');
  e.kind.assign(1, ' ');
  e.file_name.assign(20, ' ');
  return e;
}

int index_received_mail_file(Context& ctx, std::string_view file_name, std::vector<MailIndexEntry>& index,
                             int& error_code, size_t block) {
  index.clear();
  error_code = kIndexDone;
  int file = 0;
  if (!open_for_scan(ctx, file_name, file)) {
    error_code = kIndexCannotOpen;
    return 0;
  }
  int64_t length = file_length(ctx, file);
  if (length <= 1) {
    close_file(ctx, file);
    error_code = kIndexEmptyFile;
    return 0;
  }
  FileWindow w;
  open_window(w, ctx, file, length, block);
  std::string line1, line2;
  int64_t pos = 1;
  for (;;) {
    // The header: line 1 up to LF (a CR before it stays), line 2 up to CR
    // or LF.  An ETX inside them is header text.
    int64_t start = pos;
    int64_t lf = find_first_of(w, pos, w.end, "\n");
    line1.clear();
    copy_bytes(w, pos, lf, 54, line1);
    int64_t second = lf < w.end ? lf + 1 : lf;
    int64_t second_end = find_first_of(w, second, w.end, "\r\n");
    line2.clear();
    copy_bytes(w, second, second_end, 50, line2);
    if (!begins_with(line1, "#D ")) {
      MailIndexEntry e = blank_mail_index_entry();
      e.name = columns(line1, 5, 16);
      e.user_id = columns(line1, 23, 8);
      e.date = columns(line1, 41, 8);
      e.time = columns(line1, 50, 5);
      e.title = columns(line2, 11, 40);
      e.start_position = start;
      index.push_back(std::move(e));
    }
    pos = second_end < w.end ? second_end + 1 : second_end;
    int64_t etx = find_first_of(w, pos, w.end, "\x03");
    if (etx >= w.end) break;
    pos = etx + 1;
  }
  close_file(ctx, file);
  return static_cast<int>(index.size());
}

int index_send_mail_file(Context& ctx, std::string_view file_name, std::vector<MailIndexEntry>& index,
                         int& unsent_count, int& error_code, size_t block) {
  index.clear();
  unsent_count = 0;
  error_code = kIndexDone;
  // The directory is read once for the whole scan, before the mail file is
  // opened: the trap that creates a missing ID.FIL closes every open file.
  std::vector<UserIdEntry> directory;
  read_id_directory(ctx, directory);
  int file = 0;
  if (!open_for_scan(ctx, file_name, file)) {
    error_code = kIndexCannotOpen;
    return 0;
  }
  SendScan s;
  s.directory = &directory;
  open_window(s.w, ctx, file, file_length(ctx, file), block);
  FileWindow& w = s.w;
  std::string header;
  int64_t pos = 1;
  for (;;) {
    // One mail from pos.  It gets an entry once its first line is complete
    // and is not marked deleted; a mail whose first line never ends (no LF
    // before its ETX or the end of the data) gets none.
    int64_t start = pos;
    s.entry = nullptr;
    s.to_found = s.sub_found = false;
    int64_t stop = find_first_of(w, pos, w.end, "\n\x03\x1a");
    int ended_by = byte_at(w, stop);
    if (ended_by == kLf) {
      header.clear();
      copy_bytes(w, pos, stop, kSendHeaderWidth, header);
      if (!begins_with(header, "#D ")) {
        MailIndexEntry e = blank_mail_index_entry();
        e.user_id = SJ("宛先なし");
        e.title = fit_width(SJ("題名なし"), 40);
        e.start_position = start;
        if (begins_with(header, "#S ")) {
          e.date = columns(header, 6, 8);
          e.time = columns(header, 14, 5);
          e.sent_date = stop - pos >= static_cast<int64_t>(kSendHeaderWidth) ? columns(header, 25, 8) : "00000000";
          if (e.sent_date == "        ") ++unsent_count;
        }
        index.push_back(std::move(e));
        s.entry = &index.back();
        search_send_line(s, pos, stop);
      }
      pos = stop + 1;
      // The body, line by line, while a value is still missing.
      while (s.entry && !(s.to_found && s.sub_found)) {
        stop = find_first_of(w, pos, w.end, "\n\x03\x1a");
        search_send_line(s, pos, stop);
        ended_by = byte_at(w, stop);
        if (ended_by != kLf) break;
        pos = stop + 1;
      }
      if (ended_by == kLf) {
        stop = find_first_of(w, pos, w.end, "\x03\x1a");
        ended_by = byte_at(w, stop);
      }
    }
    // stop holds the ETX, the SUB, or the end of the data.
    if (s.entry) s.entry->end_position = stop - 1;
    if (ended_by != kEtx) break;
    pos = stop + 1;
  }
  close_file(ctx, file);
  return static_cast<int>(index.size());
}

int load_mail_text(Context& ctx, std::string_view file_name, int64_t start_position, DisplayLines& lines,
                   size_t block) {
  for (std::string& line : lines) line.clear();
  int file = 0;
  ctx.current_file_name = std::string(file_name);
  if (!open_file(ctx, kOpenRead, file_name, file)) return 0;
  FileWindow w;
  open_window(w, ctx, file, file_length(ctx, file), block);
  int count = read_wrapped_lines(ctx, w, start_position, lines, false);
  close_file(ctx, file);
  return count;
}

}  // namespace pmk
