#include "ui/read_key.h"

#include <algorithm>

#include "shell/events.h"
#include "ui/platform/key_codes.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

constexpr int kBufferWidth = 80;

// Redraws the first `length` columns of the buffer at the field's start.
void redraw_field(Context& ctx, int row, int column, int length, const std::string& buffer, int colour, bool mask) {
  std::string shown = cut_width(buffer, static_cast<size_t>(length));
  if (mask) {
    for (char& c : shown) c = c == ' ' ? ' ' : '*';
  }
  text_write(ctx.screen, row, column, shown, colour);
}

}  // namespace

std::string special_key_name(char code) {
  switch (code) {
    case keys::kF1:
      return "F1";
    case keys::kF2:
      return "F2";
    case keys::kF3:
      return "F3";
    case keys::kF4:
      return "F4";
    case keys::kF5:
      return "F5";
    case keys::kF6:
      return "F6";
    case keys::kF7:
      return "F7";
    case keys::kF8:
      return "F8";
    case keys::kF9:
      return "F9";
    case keys::kF10:
      return "F10";
    case keys::kUp:
      return "UP";
    case keys::kDown:
      return "DW";
    case keys::kLeft:
      return "K";
    case keys::kRight:
      return "M";
    case keys::kHelp:
      return "HELP";
    case keys::kRollUp:
      return "RUP";
    case keys::kRollDown:
      return "RDW";
    case keys::kHomeClr:
      return "HOME";
    default:
      return {};
  }
}

void read_key(Context& ctx, int row, int column, int& cursor_position, int colour, int length, std::string& field_text,
              std::string& key_name, bool mask, FieldKind kind) {
  Screen& s = ctx.screen;
  const int entry_position = cursor_position;
  int cursor = cursor_position != 0 ? column + cursor_position - 1 : column;
  // A kept cursor column beyond this field's end stands just behind it.
  if (length > 0) cursor = std::min(cursor, column + length);
  key_name.clear();
  std::string buffer = fit_width(field_text, kBufferWidth);
  if (length > 0 && text_cell(s, row, cursor).half == CellHalf::trail) cursor = std::max(1, cursor - 1);

  // A cursor behind a full field reports the field's last column: the
  // column kept for the next line is one that can be typed on.
  auto report_position = [&] {
    if (entry_position != 0) cursor_position = std::min(cursor - column + 1, std::max(length, 1));
  };
  // Index into the buffer of the screen column `c`.
  auto at = [&](int c) { return static_cast<size_t>(std::clamp(c - column, 0, kBufferWidth - 1)); };

  bool done = false;
  while (!done) {
    if (length > 0) {
      s.text.current_colour = colour;
      set_cursor(s, row, std::min(cursor, kTextCols));
      show_cursor(s, true, ctx.insert_mode ? CursorShape::low_bar : CursorShape::block);
    } else {
      set_cursor(s, s.text.cursor_row, 1);
      show_cursor(s, false);
    }
    std::string key = next_key(ctx);
    bool moved_right = false;
    const uint8_t first = static_cast<uint8_t>(key[0]);
    if (key.size() == 2 && first == 0) {
      char code = key[1];
      switch (code) {
        case keys::kLeft:
          key_name = "K";
          if (cursor > column + 1) {
            cursor -= text_cell(s, row, cursor - 1).half != CellHalf::single ? 2 : 1;
          } else {
            cursor = column;
          }
          break;
        case keys::kRight:
          key_name = "M";
          moved_right = true;
          if (cursor <= column + length) cursor += text_cell(s, row, cursor).half == CellHalf::lead ? 2 : 1;
          break;
        case keys::kIns:
          ctx.insert_mode = !ctx.insert_mode;
          break;
        case keys::kDel:
          if (length > 0) {
            size_t i = at(cursor);
            size_t w = text_cell(s, row, cursor).half == CellHalf::lead ? 2 : 1;
            // The text behind the character moves left; the last columns keep what they held.
            for (size_t j = i; j + w < buffer.size(); ++j) buffer[j] = buffer[j + w];
            show_cursor(s, false);
            redraw_field(ctx, row, column, length, buffer, colour, mask);
          }
          break;
        case keys::kUp:
        case keys::kDown:
          key_name = special_key_name(code);
          report_position();
          done = true;
          break;
        default: {
          std::string name = special_key_name(code);
          if (!name.empty()) {
            key_name = name;
            done = true;
          }
          break;
        }
      }
    } else if (key.size() == 1 && first == 13) {
      key_name = "RET";
      report_position();
      done = true;
    } else if (key.size() == 1 && first == 27) {
      key_name = "ESC";
      done = true;
    } else if (key.size() == 1 && first == 9) {
      key_name = "TAB";
      done = true;
    } else if (key.size() == 1 && first == 8) {
      key_name = "BS";
      if (cursor > column) {
        std::string blank = " ";
        if (cursor - column >= 2 && text_cell(s, row, cursor - 1).half != CellHalf::single) {
          cursor -= 2;
          blank = SJ("　");
        } else {
          cursor -= 1;
        }
        size_t i = at(cursor);
        for (size_t j = 0; j < blank.size() && i + j < buffer.size(); ++j) buffer[i + j] = blank[j];
        text_write(s, row, cursor, mask ? std::string(blank.size(), ' ') : blank, colour);
      }
    } else if (length > 0 && kind == FieldKind::quoted && key == "\"") {
      // Stored, the mark would end the quoted field early; the writer would
      // have to drop it without a word.  Refused here, where the user sees it.
      ring_bell(s);
    } else if ((key.size() == 1 && ((first >= 32 && first <= 126) || (first >= 161 && first <= 223))) ||
               (key.size() == 2 && is_sjis_lead(first))) {
      // A character that does not fit is refused with the bell, and nothing
      // typed moves or is lost: one behind the field's end, a full-width one
      // on its last column (half of it would be outside), and in insert mode
      // one that would push text out at the field's end.
      const int width = static_cast<int>(key.size());
      bool fits = cursor - column + width <= length;
      if (fits && ctx.insert_mode)
        fits = buffer.compare(static_cast<size_t>(length - width), static_cast<size_t>(width),
                              std::string(static_cast<size_t>(width), ' ')) == 0;
      if (length > 0 && !fits) ring_bell(s);
      if (length > 0 && fits) {
        show_cursor(s, false);
        size_t i = at(cursor);
        if (ctx.insert_mode) {
          buffer.insert(i, key);
          buffer.resize(kBufferWidth);
        } else {
          // Typing over one half of a full-width character blanks its other half.
          size_t end = std::min(i + key.size(), buffer.size());
          if (i > 0 && sjis_char_start(buffer, i) == i - 1) buffer[i - 1] = ' ';
          if (end < buffer.size() && sjis_char_start(buffer, end) == end - 1) buffer[end] = ' ';
          buffer.replace(i, end - i, key.substr(0, end - i));
        }
        if (buffer.size() == kBufferWidth && sjis_char_start(buffer, kBufferWidth - 1) == kBufferWidth - 1 &&
            sjis_char_len(buffer, kBufferWidth - 1) == 1 && is_sjis_lead(static_cast<uint8_t>(buffer.back())))
          buffer.back() = ' ';  // a character pushed half out of the buffer
        cursor += width;
        redraw_field(ctx, row, column, length, buffer, colour, mask);
      }
    }
    // → on the field's last column hands over to the next field; a field
    // typed full waits for RET or a cursor key, so that a further
    // character rings the bell instead of starting the field again.
    if (!done && (length <= 0 || (moved_right && cursor - column >= length))) done = true;
  }
  std::string text = cut_width(buffer, static_cast<size_t>(std::max(length, 0)));
  field_text = length > 0 ? trim_blanks(text) : std::string();
  show_cursor(s, false);
}

std::string read_key_name(Context& ctx) {
  int position = 0;
  std::string text, name;
  read_key(ctx, ctx.screen.text.cursor_row, 1, position, ctx.screen.text.current_colour, 0, text, name);
  return name;
}

void get_cursor(Context& ctx, int& row, int& column) {
  row = ctx.screen.text.cursor_row;
  column = ctx.screen.text.cursor_col;
}

}  // namespace pmk
