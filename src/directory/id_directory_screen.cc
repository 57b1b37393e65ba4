// The screen of the User-ID directory, in its pick and manage uses.
//
// The directory is read from ID.FIL into a table of at most 100 entries; a
// row of 27 letter tabs chooses which of them the list shows (the entries
// whose User-ID starts with that letter, "?" for all the others), seven rows
// at a time.  Pick hands the chosen entry back; manage adds, updates and
// deletes entries.  Every change is written at once: an update or deletion
// rewrites ID.FIL as a whole, an addition appends one line; then the table
// is read again from the file, so the screen always shows what is stored.
// The screen works on the first 100 entries; a rewrite keeps the lines after
// them byte for byte, and the fields longer than their widths whole.
#include <cstdio>
#include <string>
#include <vector>

#include "directory/id_directory.h"
#include "shell/files.h"
#include "shell/message_box.h"
#include "ui/command_bar.h"
#include "ui/draw.h"
#include "ui/list_pager.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

constexpr int kTabs = 27;
constexpr int kPageRows = 7;
constexpr const char* kFileName = "ID.FIL";

enum class EditAction { update, insert, remove };

struct Directory {
  IdDirectoryUse use;
  std::vector<UserIdEntry> entries;
  std::vector<IdDirectoryLine> lines;  // each entry's line as the file held it
  std::string beyond;                  // the file after the 100th entry's line
  std::vector<size_t> view;            // positions in `entries` of the entries the tab shows
  int letter = 1;                      // the tab, 1 ("A") to 27 ("?")
  ListPager page{.rows = kPageRows};   // over the view: the list rows and the highlight
};

std::string tab_text(int k) { return k == kTabs ? "?" : std::string(1, static_cast<char>('A' + k - 1)); }

// The "?" tab gathers every entry that no letter tab shows: User-IDs that
// start with a blank, a digit, a small letter or anything else.
bool shown_under(const UserIdEntry& e, int letter) {
  const char first = e.user_id.empty() ? ' ' : e.user_id[0];
  const bool capital = first >= 'A' && first <= 'Z';
  return letter == kTabs ? !capital : first == 'A' + letter - 1;
}

void draw_tab(Context& ctx, int k, bool selected) {
  if (selected) {
    draw_label(ctx, 6, 2 * k + 3, 1, tab_text(k), 7, 1);
  } else {
    draw_label(ctx, 6, 2 * k + 3, 1, tab_text(k), 0, 9);
  }
}

void draw_heading(Context& ctx, const Directory& d) {
  const int b = ctx.body_colour;
  text_write(ctx.screen, 7, 36, SJ("登録ＩＤ数："), b);
  char count[16];
  std::snprintf(count, sizeof count, "%3d ", static_cast<int>(d.entries.size()));
  text_write(ctx.screen, 7, 48, count + SJ("件"), b);
  draw_label(ctx, 8, 8, 8, "User ID ", 3, 8);
  draw_label(ctx, 8, 17, 16, SJ(" 氏名 (ﾍﾟﾝﾈｰﾑ)  "), 3, 8);
  draw_label(ctx, 8, 34, 20, SJ("      補    足　　 "), 3, 8);
  draw_window(ctx, 9, 8, 16, 16, 9);
  draw_window(ctx, 9, 17, 16, 33, 9);
  draw_window(ctx, 9, 34, 16, 54, 9);

  draw_label(ctx, 6, 60, 2, SJ("←"), 2, 8);
  draw_label(ctx, 6, 64, 2, SJ("→"), 2, 8);
  text_write(ctx.screen, 6, 67, SJ("で User-ID "), b);
  text_write(ctx.screen, 7, 60, SJ("の先頭１文字を指定"), b);
  text_write(ctx.screen, 8, 60, SJ("して下さい。"), b);
  draw_label(ctx, 11, 60, 2, SJ("↓"), 2, 8);
  draw_label(ctx, 11, 64, 2, SJ("↑"), 2, 8);
  text_write(ctx.screen, 11, 67, SJ("で User-ID "), b);
  if (d.use == IdDirectoryUse::pick) {
    text_write(ctx.screen, 12, 60, SJ("を選択して     を"), b);
    text_write(ctx.screen, 13, 60, SJ("押して下さい。"), b);
    draw_label(ctx, 12, 71, 3, "RET", 2, 8);
  } else {
    text_write(ctx.screen, 12, 60, SJ("を選択して下さい。"), b);
    draw_label(ctx, 14, 60, 3, "RET", 2, 8);
    text_write(ctx.screen, 14, 64, SJ(":ＩＤ情報更新"), b);
    std::string hot_key, ending_key;
    command_bar(ctx, {SJ("更新(U)"), SJ("登録(I)"), SJ("削除(D)")}, 3, 0, hot_key, ending_key);
  }
}

// The highlight stays on the current row between keys; it covers the three
// fields of list row r (text row 8 + r).
constexpr PagerCell kHighlightCells[] = {{8, 8}, {17, 16}, {34, 20}};
constexpr PagerBar kHighlight = {9, kHighlightCells, 7};

void highlight(Context& ctx, int row, bool on) {
  paint_pager_bar(ctx, kHighlight, row, on ? kPagerBarColour : kHighlight.unlit_colour);
}

// The rows of the list from the page's first entry of the view.
void draw_page(Context& ctx, const Directory& d) {
  clear_area(ctx, 9, 8, 16, 59, 0, 1);
  fill_rect(ctx.screen, 54, 162, 122, 298, 7);
  fill_rect(ctx.screen, 126, 162, 258, 298, 7);
  fill_rect(ctx.screen, 262, 162, 426, 298, 7);
  draw_pager_page(d.page, [&](int row, int item) {
    if (item == 0) return;
    const UserIdEntry& e = d.entries[d.view[static_cast<size_t>(item - 1)]];
    text_write(ctx.screen, 8 + row, 8,
               fit_width(cut_width(e.user_id, 8), 8) + " " + fit_width(cut_width(e.name, kUserNameWidth), 16) + " " +
                   fit_width(cut_width(e.remark, kUserRemarkWidth), 20),
               ctx.body_colour);
  });
}

// The list of the current tab from its first entry.
void show_list(Context& ctx, Directory& d) {
  d.view.clear();
  for (size_t i = 0; i < d.entries.size(); ++i)
    if (shown_under(d.entries[i], d.letter)) d.view.push_back(i);
  d.page.count = static_cast<int>(d.view.size());
  pager_home(d.page);
  draw_page(ctx, d);
  if (!d.view.empty()) highlight(ctx, d.page.cursor, true);
}

void draw_directory(Context& ctx) {
  clear_area(ctx, 5, 2, 17, 78, 0, 1);
  draw_window(ctx, 5, 3, 18, 78, 7);
  for (int k = 1; k <= kTabs; ++k) draw_tab(ctx, k, false);
  draw_window(ctx, 7, 5, 17, 58, 9);
}

void reload(Context& ctx, Directory& d) {
  IdDirectoryFile file;
  read_id_directory(ctx, file);
  d.entries = std::move(file.entries);
  d.lines = std::move(file.lines);
  d.beyond = std::move(file.beyond);
  draw_heading(ctx, d);
  show_list(ctx, d);
}

// A field of ID.FIL.  A double quote, which a quoted field cannot hold (the
// editor refuses it, but a file written by hand may hold one in an unquoted
// field), is written as a blank.
std::string quoted(std::string_view text) {
  std::string field(text);
  for (char& c : field)
    if (c == '"') c = ' ';
  return '"' + field + '"';
}

// ID.FIL anew: every entry with a User-ID in directory order, each field at
// its full width (a longer one whole while it is not changed) and any fields
// the line held after the third as they were; then `added` (a new entry's
// line), then every byte the file held after the 100th entry, as it was.
// Nothing the screen did not read is dropped.
void rewrite_directory(Context& ctx, const Directory& d, const std::string& added = "") {
  std::string bytes;
  const size_t widths[3] = {kUserIdWidth, kUserNameWidth, kUserRemarkWidth};
  for (size_t i = 0; i < d.entries.size(); ++i) {
    const UserIdEntry& e = d.entries[i];
    if (is_blank(e.user_id)) continue;
    const std::string* values[3] = {&e.user_id, &e.name, &e.remark};
    const IdDirectoryLine* line = i < d.lines.size() ? &d.lines[i] : nullptr;
    for (size_t k = 0; k < 3; ++k) {
      if (k > 0) bytes += ",";
      bytes += quoted(field_as_kept(*values[k], line ? line->fields[k] : std::string(), widths[k]));
    }
    if (line && line->has_further) bytes += "," + line->further;
    bytes += "\r\n";
  }
  ctx.current_file_name = kFileName;
  rewrite_file(ctx, kFileName, bytes + added + d.beyond);
}

// One line added at the end of ID.FIL, on the disk before the file is
// closed.  A last line without its CR LF is ended first, so that the new
// entry never runs into it.
void append_entry(Context& ctx, const UserIdEntry& e, const Directory& d) {
  std::string line = quoted(e.user_id) + "," + quoted(e.name) + "," + quoted(e.remark) + "\r\n";
  int file = 0;
  ctx.current_file_name = kFileName;
  if (open_file(ctx, kOpenRead, kFileName, file)) {
    std::string bytes;
    const int64_t length = file_length(ctx, file);
    if (length > 0) read_at(ctx, file, 1, static_cast<size_t>(length), bytes);
    close_file(ctx, file);
    // The reader stops at a DOS end mark (^Z), so a line appended after one
    // would never be seen: the file is written anew with the entries the
    // reader sees, then the new line as it would have been appended.
    if (bytes.find(kDosEndOfFile) != std::string::npos) {
      rewrite_directory(ctx, d, line);
      return;
    }
    if (!bytes.empty() && bytes.back() != '\n') line = "\r\n" + line;
  }
  ctx.current_file_name = kFileName;
  if (!open_file(ctx, kOpenAppend, kFileName, file)) return;
  if (write_bytes(ctx, file, line)) sync_file(ctx, file);
  close_file(ctx, file);
}

// The entry editor over the list.  `position` is the entry's place in the
// directory (update and delete).
void edit_entry(Context& ctx, Directory& d, EditAction action, size_t position) {
  UserIdEntry value;
  if (action == EditAction::insert) {
    value = {std::string(8, ' '), std::string(kUserNameWidth, ' '), std::string(kUserRemarkWidth, ' ')};
  } else {
    value = d.entries[position];
  }
  const int b = ctx.body_colour;
  clear_area(ctx, 7, 5, 17, 58, 0, 1);
  draw_window(ctx, 7, 5, 17, 58, 9);
  draw_label(ctx, 8, 8, 8, " User ID", 3, 8);
  draw_label(ctx, 11, 8, 8, SJ(" 氏  名 "), 3, 8);
  draw_label(ctx, 14, 8, 8, SJ(" 補  足 "), 3, 8);
  draw_window(ctx, 9, 8, 10, 53, 9);
  draw_window(ctx, 12, 8, 13, 24, 9);
  draw_window(ctx, 15, 8, 16, 28, 9);
  text_write(ctx.screen, 9, 8, value.user_id, b);
  text_write(ctx.screen, 12, 8, value.name, b);
  text_write(ctx.screen, 15, 8, value.remark, b);

  bool save = false;
  if (action == EditAction::remove) {
    text_write(ctx.screen, 12, 33, SJ("User-ID を削除しますか？"), 4);
    draw_label(ctx, 14, 33, 3, "RET", 2, 8);
    text_write(ctx.screen, 14, 37, SJ(":はい"), b);
    draw_label(ctx, 15, 33, 3, "ESC", 2, 8);
    text_write(ctx.screen, 15, 37, SJ(":いいえ"), b);
    if (read_key_name(ctx) == "RET") {
      value.user_id = std::string(kUserIdWidth, ' ');
      save = true;
    }
  } else {
    struct Field {
      int row, length;
      size_t width;
      std::string* value;
    };
    const Field fields[3] = {{9, 46, kUserIdWidth, &value.user_id},
                             {12, 17, kUserNameWidth, &value.name},
                             {15, 21, kUserRemarkWidth, &value.remark}};
    int f = 1;
    for (;;) {
      const Field& field = fields[f - 1];
      int position_in_field = 0;
      std::string text = *field.value, key;
      // Every field is kept between double quotes in ID.FIL: a typed one is refused.
      read_key(ctx, field.row, 8, position_in_field, b, field.length, text, key, false, FieldKind::quoted);
      if (!text.empty()) *field.value = cut_width(text, field.width);
      // The field shows the value kept, over whatever the edit left.
      text_write(ctx.screen, field.row, 8, fit_width(*field.value, static_cast<size_t>(field.length)), b);
      if (key == "RET" || key == "DW") {
        ++f;
      } else if (key == "UP") {
        --f;
      } else if (key == "ESC") {
        break;
      }
      if (f == 0 || f == 4) {
        save = true;
        break;
      }
    }
  }

  if (save) {
    if (action == EditAction::insert) {
      append_entry(ctx, value, d);
    } else {
      d.entries[position] = {fit_width(value.user_id, kUserIdWidth), fit_width(value.name, kUserNameWidth),
                             fit_width(value.remark, kUserRemarkWidth)};
      rewrite_directory(ctx, d);
    }
  }
  reload(ctx, d);
}

}  // namespace

void run_id_directory_screen(Context& ctx, IdDirectoryUse use, std::string& user_id, std::string& name,
                             std::string& result) {
  Directory d;
  d.use = use;
  draw_directory(ctx);
  reload(ctx, d);
  for (;;) {
    draw_tab(ctx, d.letter, true);
    const std::string key = read_key_name(ctx);
    draw_tab(ctx, d.letter, false);
    const bool any = !d.view.empty();
    const size_t selected = any ? d.view[static_cast<size_t>(pager_current(d.page) - 1)] : 0;
    if ((key == "UP" || key == "DW") && any) {
      highlight(ctx, d.page.cursor, false);
      if (key == "UP" ? pager_up(d.page) : pager_down(d.page)) draw_page(ctx, d);
      highlight(ctx, d.page.cursor, true);
    } else if (key == "K") {
      d.letter = d.letter == 1 ? kTabs : d.letter - 1;
      show_list(ctx, d);
    } else if (key == "M") {
      d.letter = d.letter == kTabs ? 1 : d.letter + 1;
      show_list(ctx, d);
    } else if (key == "ESC") {
      user_id.clear();
      name.clear();
      result = "ESC";
      return;
    } else if (key == "RET" && any) {
      if (use == IdDirectoryUse::pick) {
        user_id = d.entries[selected].user_id;
        name = d.entries[selected].name;
        result = "RET";
        return;
      }
      edit_entry(ctx, d, EditAction::update, selected);
    } else if (key == "HOME" && use == IdDirectoryUse::manage) {
      std::string hot_key, ending_key;
      command_bar(ctx, {SJ("更新(U)"), SJ("登録(I)"), SJ("削除(D)")}, 3, 1, hot_key, ending_key);
      if (ending_key == "RET" && hot_key == "U" && any) {
        edit_entry(ctx, d, EditAction::update, selected);
      } else if (ending_key == "RET" && hot_key == "I") {
        if (static_cast<int>(d.entries.size()) >= kMaxUserIds) {
          message_box(ctx, 31);
        } else {
          edit_entry(ctx, d, EditAction::insert, 0);
        }
      } else if (ending_key == "RET" && hot_key == "D" && any) {
        edit_entry(ctx, d, EditAction::remove, selected);
      }
      // The bar is offered again, whatever was chosen.
      if (ending_key == "RET") {
        std::string k2, e2;
        command_bar(ctx, {SJ("更新(U)"), SJ("登録(I)"), SJ("削除(D)")}, 3, 0, k2, e2);
      }
    }
  }
}

}  // namespace pmk
