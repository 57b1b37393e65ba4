// The two screens of the mail register: the editor of the 12 slots (f･4,
// item 2) and the pop-up picker behind the HELP key of the file-name
// questions.
//
// The editor works on a copy of the register in memory; the file changes
// only when the user saves, and then as a whole (an atomic rewrite) that
// keeps what the editor did not change or show: the lines after the 12th,
// the texts longer than their fields, the fields after the fourth.  The
// picker is a plain function: it reads the register afresh, draws over
// whatever screen called it and gives that screen back cell for cell and
// pixel for pixel.
#include <cmath>
#include <string>
#include <vector>

#include "directory/mail_register.h"
#include "shell/files.h"
#include "ui/command_bar.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

constexpr int kFieldColumn[5] = {0, 3, 24, 29, 34};
constexpr int kFieldLength[5] = {0, 21, 2, 2, 31};

// A typed text cut to a width without splitting a full-width character, and
// blank-padded.
std::string stored_text(std::string_view text, size_t width) { return fit_width(cut_width(text, width), width); }

// The number a text stands for, rounded to the nearest whole number; a text
// that does not start with a number gives 0.
int rounded_value(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0, scale = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && scale == 0) {
      scale = 1;
    } else if (c >= '0' && c <= '9') {
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        scale /= 10;
        value += (c - '0') * scale;
      }
    } else {
      break;
    }
  }
  return static_cast<int>(std::nearbyint(negative ? -value : value));
}

void draw_kind(Context& ctx, int row, const std::string& kind) {
  if (kind == "R") {
    text_write(ctx.screen, row, 24, SJ("受信"), 9);
  } else if (kind == "S") {
    text_write(ctx.screen, row, 24, SJ("送信"), 13);
  } else {
    text_write(ctx.screen, row, 24, "    ", ctx.body_colour);
  }
}

void draw_flag(Context& ctx, int row, int flag) {
  if (flag == 1) {
    text_write(ctx.screen, row, 29, SJ("検索"), 4);
  } else {
    text_write(ctx.screen, row, 29, "    ", ctx.body_colour);
  }
}

// One slot's row; also wipes what an edit typed into a field's last column.
void draw_slot(Context& ctx, int slot, const MailRegisterEntry& e) {
  const int row = 5 + slot;
  text_write(ctx.screen, row, 3, fit_width(e.file_name, kRegisterNameWidth) + " ", ctx.body_colour);
  draw_kind(ctx, row, e.kind);
  draw_flag(ctx, row, e.search_flag);
  text_write(ctx.screen, row, 34, fit_width(e.remark, kRegisterRemarkWidth), ctx.body_colour);
}

void draw_register_screen(Context& ctx) {
  clear_area(ctx, 5, 3, 18, 78, 8, 3);
  draw_window(ctx, 5, 3, 18, 64, 9);
  draw_label(ctx, 5, 3, 20, SJ("メールファイル名"), 2, 8);
  draw_label(ctx, 5, 24, 4, SJ("送受"), 2, 8);
  draw_label(ctx, 5, 29, 4, SJ("検索"), 2, 8);
  draw_label(ctx, 5, 34, 30, SJ("　　　　備　　　　　考　　　　"), 2, 8);
  for (int x : {180, 220, 260}) draw_line(ctx.screen, x, 101, x, 338, 0);
}

void draw_register_guide(Context& ctx) {
  draw_window(ctx, 5, 66, 18, 78, 9);
  clear_area(ctx, 5, 66, 18, 78, 0, 1);
  draw_label(ctx, 5, 66, 12, SJ("　操作案内  "), 7, 2);
  const int b = ctx.body_colour;
  text_write(ctx.screen, 6, 66, SJ("メールファイ"), b);
  text_write(ctx.screen, 7, 66, SJ("ルは１２件ま"), b);
  text_write(ctx.screen, 8, 66, SJ("で登録可能で"), b);
  text_write(ctx.screen, 9, 66, SJ("す。　　　　"), b);
  draw_label(ctx, 10, 67, 4, SJ("送受"), 2, 8);
  text_write(ctx.screen, 11, 66, SJ("0:送信メール"), b);
  text_write(ctx.screen, 12, 66, SJ("1:受信メール"), b);
  draw_label(ctx, 13, 67, 4, SJ("検索"), 2, 8);
  text_write(ctx.screen, 14, 66, SJ("0:検索しない"), b);
  text_write(ctx.screen, 15, 66, SJ("1:検索する　"), b);
}

// Stores a typed field into its slot; an empty text leaves the slot as it is.
void store_field(MailRegisterEntry& e, int field, const std::string& text) {
  if (text.empty()) return;
  switch (field) {
    case 1:
      e.file_name = stored_text(text, kRegisterNameWidth);
      break;
    case 2:
      e.kind = text == "0" ? "S" : text == "1" ? "R" : " ";
      break;
    case 3:
      e.search_flag = rounded_value(text);
      break;
    case 4:
      e.remark = stored_text(text, kRegisterRemarkWidth);
      break;
  }
}

}  // namespace

void edit_mail_register(Context& ctx) {
  draw_register_screen(ctx);
  MailRegisterFile as_read;
  read_mail_register(ctx, as_read);
  std::vector<MailRegisterEntry> slots = as_read.entries;
  // read_mail_register may have shown message 35 over the screen; the box
  // gives back what was under it.
  for (size_t i = 0; i < slots.size(); ++i) draw_slot(ctx, static_cast<int>(i) + 1, slots[i]);
  const MailRegisterEntry empty{std::string(kRegisterNameWidth, ' '), " ", 0, std::string(kRegisterRemarkWidth, ' ')};
  slots.resize(kMailRegisterSlots, empty);
  draw_register_guide(ctx);
  const std::vector<std::string> items = {SJ("保存(W)")};
  std::string hot_key, ending_key;
  command_bar(ctx, items, 1, 0, hot_key, ending_key);

  int slot = 1, field = 1;
  for (;;) {
    MailRegisterEntry& e = slots[static_cast<size_t>(slot - 1)];
    const int row = 5 + slot;
    int position = 0;
    std::string text, key;
    // The file keeps names and remarks between double quotes: a typed one is
    // refused there.
    const FieldKind kind = field == 1 || field == 4 ? FieldKind::quoted : FieldKind::plain;
    read_key(ctx, row, kFieldColumn[field], position, ctx.body_colour, kFieldLength[field], text, key, false, kind);
    if (key == "RET") {
      store_field(e, field, text);
      draw_slot(ctx, slot, e);
      if (++field > 4) {
        field = 1;
        if (++slot > kMailRegisterSlots) break;
      }
      continue;
    }
    // Only RET stores a field: what was typed before any other key is
    // taken back off the screen, which shows the slot as it is kept.
    draw_slot(ctx, slot, e);
    if (key == "DW") {
      slot = slot == kMailRegisterSlots ? 1 : slot + 1;
      field = 1;
    } else if (key == "UP") {
      if (field == 1) {
        slot = slot == 1 ? kMailRegisterSlots : slot - 1;
      } else {
        --field;
      }
    } else if (key == "HOME") {
      command_bar(ctx, items, 1, 1, hot_key, ending_key);
      if (hot_key == "W") break;
    } else if (key == "ESC") {
      return;
    }
  }
  ctx.current_file_name = "MAILDIR.FIL";
  rewrite_file(ctx, "MAILDIR.FIL", format_mail_register(slots, &as_read));
}

void pick_mail_file(Context& ctx, std::string_view kind, std::string& file_name, std::string& status) {
  std::vector<MailRegisterEntry> all, kept;
  read_mail_register(ctx, all);
  for (const MailRegisterEntry& e : all)
    if (e.kind == kind && !is_blank(e.file_name)) kept.push_back(e);
  if (kept.empty()) return;

  // What the pop-up covers: the text rows whole (a full-width character
  // across the pop-up's edge loses its outer half when the edge is written)
  // with the cursor, and the pixels under the window.
  Screen& s = ctx.screen;
  std::vector<TextCell> saved_cells;
  for (int r = 5; r <= 18; ++r)
    for (int c = 1; c <= kTextCols; ++c) saved_cells.push_back(text_cell(s, r, c));
  const TextPlane saved_text = s.text;
  const PixelBlock under = save_pixels(s, 92, 80, 512, 340);

  draw_window(ctx, 5, 13, 18, 64, 9);
  draw_label(ctx, 5, 13, 20, SJ("  メールファイル名  "), 2, 8);
  draw_label(ctx, 5, 34, 30, SJ("　　　　備　　　　　考　　　　"), 2, 8);
  draw_line(s, 260, 101, 260, 338, 0);
  clear_area(ctx, 6, 13, 17, 64, 0, 1);
  for (size_t i = 0; i < kept.size(); ++i) {
    const int row = 6 + static_cast<int>(i);
    text_write(s, row, 13, kept[i].file_name, ctx.body_colour);
    text_write(s, row, 34, kept[i].remark, ctx.body_colour);
  }

  const int last = static_cast<int>(kept.size());
  int k = 1;
  for (;;) {
    paint_bar(ctx, 5 + k, 13, 20, 11, 0);
    paint_bar(ctx, 5 + k, 34, 30, 11, 0);
    const std::string key = read_key_name(ctx);
    paint_bar(ctx, 5 + k, 13, 20, 7, 0);
    paint_bar(ctx, 5 + k, 34, 30, 7, 0);
    if (key == "UP") {
      k = k == 1 ? last : k - 1;
    } else if (key == "DW") {
      k = k == last ? 1 : k + 1;
    } else if (key == "RET") {
      file_name = kept[static_cast<size_t>(k - 1)].file_name;
      status = "0";
      break;
    } else if (key == "ESC") {
      file_name.clear();
      status = "ESC";
      break;
    }
  }

  restore_pixels(s, under, 92, 80);
  size_t i = 0;
  for (int r = 5; r <= 18; ++r)
    for (int c = 1; c <= kTextCols; ++c) set_text_cell(s, r, c, saved_cells[i++]);
  set_cursor(s, saved_text.cursor_row, saved_text.cursor_col);
  show_cursor(s, saved_text.cursor_visible, saved_text.cursor_shape);
  s.text.current_colour = saved_text.current_colour;
}

}  // namespace pmk
