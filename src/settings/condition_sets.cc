#include "settings/condition_sets.h"

#include <sys/prctl.h>

#include <string>
#include <vector>

#include "shell/files.h"
#include "shell/frame.h"
#include "shell/mode_codes.h"
#include "shell/modes.h"
#include "ui/command_bar.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

constexpr const char* kFileName = "LPARAM.FIL";

void forbid_core_dumps() {
#ifdef PR_SET_DUMPABLE
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

// The list of sets, mode 4100.
void draw_set_list(Context& ctx, const ConditionSets& sets, int count) {
  clear_area(ctx, 5, 2, 18, 78, 8, 3);
  draw_window(ctx, 5, 3, 11, 57, 7);
  draw_label(ctx, 5, 3, 20, SJ("ｱｸｾｽﾎﾟｲﾝﾄ名称 "), 3, 8);
  draw_label(ctx, 5, 24, 15, SJ(" ｱｸｾｽﾎﾟｲﾝﾄ番号"), 3, 8);
  draw_label(ctx, 5, 40, 8, SJ(" USER ID"), 3, 8);
  draw_label(ctx, 5, 49, 8, SJ("Password"), 3, 8);
  for (int n = 1; n <= count; ++n) {
    const ConditionSet& set = sets[n - 1];
    int row = n + 5;
    text_write(ctx.screen, row, 3, set.access_point_name, ctx.body_colour);
    text_write(ctx.screen, row, 26, set.telephone_number, ctx.body_colour);
    text_write(ctx.screen, row, 40, set.user_id, ctx.body_colour);
    // The password itself is never shown.
    text_write(ctx.screen, row, 49, is_blank(set.password) ? "        " : "********", ctx.body_colour);
  }
}

// The line type as its box shows it: the number after one blank, empty for 0.
std::string line_type_text(long line_type) {
  if (line_type == 0) return {};
  return line_type > 0 ? " " + std::to_string(line_type) : std::to_string(line_type);
}

struct Field {
  int row, length;
  bool mask;
};
constexpr Field kFields[5] = {{7, 20, false}, {8, 2, false}, {9, 15, false}, {10, 9, false}, {11, 9, true}};

void draw_editor(Context& ctx, const ConnectionParameters& work) {
  clear_area(ctx, 5, 2, 18, 78, 8, 3);
  draw_window(ctx, 5, 3, 18, 78, 7);
  draw_label(ctx, 5, 3, 20, SJ("通信パラメータの設定"), 5, 8);
  draw_label(ctx, 7, 5, 17, SJ("ｱｸｾｽﾎﾟｲﾝﾄ名称"), 3, 8);
  draw_label(ctx, 8, 5, 17, SJ("回線種別"), 3, 8);
  draw_label(ctx, 9, 5, 17, SJ("ｱｸｾｽﾎﾟｲﾝﾄ電話番号"), 3, 8);
  draw_label(ctx, 10, 5, 17, SJ("ユーザＩＤ"), 3, 8);
  draw_label(ctx, 11, 5, 17, SJ("パスワード"), 3, 8);
  draw_label(ctx, 7, 23, 20, work.access_point_name, 0, 9);
  draw_label(ctx, 8, 23, 2, line_type_text(work.line_type), 0, 9);
  draw_label(ctx, 9, 23, 15, work.telephone_number, 0, 9);
  draw_label(ctx, 10, 23, 9, work.user_id, 0, 9);
  draw_label(ctx, 11, 23, 9, is_blank(work.password) ? "" : "********", 0, 9);
  text_write(ctx.screen, 8, 28, SJ("1 : ダイヤル  2 : プッシュ"), 2);
}

// Edits one set (mode 4110); true when the user chose to save.
bool edit_set(Context& ctx, ConditionSet& set) {
  // A working copy of the editor's own, so that edits left with ESC never
  // reach the parameters of a connection in use.
  ConnectionParameters work;
  work.access_point_name = set.access_point_name;
  work.line_type = set.line_type;
  work.telephone_number = set.telephone_number;
  work.speed_flag = 1;
  work.user_id = set.user_id;
  work.password = set.password;
  ctx.mode_code = kModeConditionSetEdit;
  draw_key_guide(ctx);
  draw_editor(ctx, work);
  std::string hot_key, ending_key;
  const std::vector<std::string> items = {SJ("保存(W)")};
  command_bar(ctx, items, 1, 0, hot_key, ending_key);

  int field = 1;
  for (;;) {
    const Field& f = kFields[field - 1];
    int position = 0;
    std::string text, key;
    read_key(ctx, f.row, 23, position, 0, f.length, text, key, f.mask, FieldKind::quoted);
    if (!text.empty()) {
      switch (field) {
        case 1:
          work.access_point_name = fit_columns(text, kAccessPointNameWidth);
          break;
        case 2:
          // Any number is taken as it stands; the connection menu checks it.
          work.line_type = static_cast<int>(decimal_value(text));
          break;
        case 3:
          work.telephone_number = text;
          break;
        case 4:
          work.user_id = text;
          break;
        case 5:
          work.password = text;
          break;
      }
    }
    if (key == "UP") {
      field = field == 1 ? 5 : field - 1;
    } else if (key == "DW" || key == "RET") {
      field = field == 5 ? 1 : field + 1;
    } else if (key == "HOME") {
      command_bar(ctx, items, 1, 1, hot_key, ending_key);
      if (hot_key == "W") break;
    } else if (key == "ESC") {
      return false;
    }
  }
  set.access_point_name = fit_columns(work.access_point_name, kAccessPointNameWidth);
  set.line_type = work.line_type;
  set.telephone_number = fit_columns(work.telephone_number, kTelephoneNumberWidth);
  set.speed_flag = static_cast<int16_t>(work.speed_flag);
  set.user_id = fit_columns(work.user_id, kUserIdWidth);
  set.password = fit_columns(work.password, kPasswordWidth);
  return true;
}

}  // namespace

std::string fit_columns(std::string_view text, size_t width) {
  size_t end = 0;
  while (end < text.size()) {
    size_t n = sjis_char_len(text, end);
    if (end + n > width) break;
    end += n;
  }
  std::string out(text.substr(0, end));
  out.resize(width, ' ');
  return out;
}

ConditionSet parse_condition_set(std::string_view line) {
  std::vector<std::string> fields = split_fields(line);
  fields.resize(6);
  ConditionSet set;
  set.access_point_name = fit_columns(fields[0], kAccessPointNameWidth);
  set.line_type = static_cast<int32_t>(decimal_value(fields[1]));
  set.telephone_number = fit_columns(fields[2], kTelephoneNumberWidth);
  set.speed_flag = static_cast<int16_t>(decimal_value(fields[3]));
  set.user_id = fit_columns(fields[4], kUserIdWidth);
  set.password = fit_columns(fields[5], kPasswordWidth);
  return set;
}

std::string format_condition_set(const ConditionSet& set) {
  // A quoted field has no way to hold a quotation mark: written as it is, it
  // would end the field early and shift the rest of the line on reading.  It
  // is written as a blank instead.
  auto quoted = [](std::string_view text, size_t width) {
    std::string field = fit_columns(text, width);
    for (char& c : field)
      if (c == '"') c = ' ';
    return '"' + field + '"';
  };
  std::string line;
  line += quoted(set.access_point_name, kAccessPointNameWidth) + ",";
  line += std::to_string(set.line_type) + ",";
  line += quoted(set.telephone_number, kTelephoneNumberWidth) + ",";
  line += std::to_string(set.speed_flag) + ",";
  line += quoted(set.user_id, kUserIdWidth) + ",";
  line += quoted(set.password, kPasswordWidth) + "\r\n";
  return line;
}

int read_condition_sets(Context& ctx, ConditionSets& sets) {
  ctx.current_file_name = kFileName;
  int file = 0;
  if (!open_file(ctx, kOpenRead, kFileName, file)) return 0;
  // The file holds the passwords, and they are in memory from here on: a
  // core dump of the process would show them, so there is none.
  forbid_core_dumps();
  int count = 0;
  std::string line;
  while (count < kConditionSetCount && read_line(ctx, file, line)) {
    if (line.empty()) continue;
    sets[count++] = parse_condition_set(line);
  }
  close_file(ctx, file);
  return count;
}

bool write_condition_sets(Context& ctx, const ConditionSets& sets) {
  std::string bytes;
  for (const ConditionSet& set : sets) bytes += format_condition_set(set);
  ctx.current_file_name = kFileName;
  // The passwords make the file owner-only, also when an older copy was
  // readable by others: the new content keeps only the owner's bits.
  return rewrite_file(ctx, kFileName, bytes, 0600, 07700);
}

void edit_condition_sets(Context& ctx) {
  // Every visit starts from the file: slots beyond the end of a short file
  // are empty, never left over from an earlier visit.
  ConditionSets sets{};
  ctx.last_error = 0;
  int count = read_condition_sets(ctx, sets);
  // A file that could not be read (unreadable, not a regular file, a disk
  // error) shows as an empty or short list; saving that list would replace
  // the user's sets with blank ones, so a save then reports the read's error
  // again and writes nothing.
  const int read_error = ctx.last_error;
  draw_set_list(ctx, sets, count);
  int current = 1;
  for (;;) {
    int row = current + 5;
    paint_bar(ctx, row, 3, 54, 10, 20);
    std::string key = read_key_name(ctx);
    paint_bar(ctx, row, 3, 54, 15, 20);
    if (key == "UP") {
      current = current == 1 ? (count > 0 ? count : 1) : current - 1;
    } else if (key == "DW") {
      current = current == kConditionSetCount ? 1 : current + 1;
    } else if (key == "HELP") {
      show_help(ctx);
      draw_set_list(ctx, sets, count);
    } else if (key == "RET") {
      if (edit_set(ctx, sets[current - 1])) {
        if (read_error == 0) {
          write_condition_sets(ctx, sets);
        } else {
          ctx.current_file_name = kFileName;
          trap_error(ctx, read_error);
        }
      }
      return;
    } else if (key == "ESC" || key == "F1" || key == "F2" || key == "F3" || key == "F4" || key == "F5") {
      return;
    }
  }
}

}  // namespace pmk
