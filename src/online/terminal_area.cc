#include "online/terminal_area.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ui/platform/sjis.h"

namespace pmk {

namespace {

constexpr int kStatusRow = 19;
// A row of blanks in colour 7 (what a TextCell is by default).
const TextRow kBlankRow{};

bool is_ascii_printable(uint8_t b) { return b >= 0x20 && b < 0x7F; }

void keep_line(TerminalScrollback& sb, const TextRow& row) {
  if (sb.lines.size() < sb.limit) {
    // The whole ring at once, so that it never grows past its bound.
    if (sb.lines.capacity() < sb.limit) sb.lines.reserve(sb.limit);
    sb.lines.push_back(row);
    return;
  }
  if (sb.lines.empty()) return;
  sb.lines[sb.oldest] = row;
  if (++sb.oldest == sb.lines.size()) sb.oldest = 0;
}

TextRow* screen_area(Screen& s) { return &s.text.cells[kTerminalTop - 1]; }

// Row 19 while the view is back: how far, how much is kept, and the keys.
void draw_view_status(Context& ctx) {
  Screen& s = ctx.screen;
  const TerminalScrollback& sb = ctx.scrollback;
  text_write(s, kStatusRow, 1, std::string(kTextCols, ' '), 7);
  text_write(s, kStatusRow, 2, SJ("過去の表示"), 14);
  text_write(s, kStatusRow, 13,
             std::to_string(sb.view_back) + SJ("行前 / ") + std::to_string(sb.lines.size()) + SJ("行"), 7);
  text_write(s, kStatusRow, 34, "Shift+PgUp/PgDn", 14);
  text_write(s, kStatusRow, 50, SJ("前後"), 7);
  text_write(s, kStatusRow, 56, SJ("他のｷｰ"), 14);
  text_write(s, kStatusRow, 63, SJ("現在に戻り送信"), 7);
}

// Rows 4 to 18 from the scrollback and the live area, view_back rows back.
void draw_view(Context& ctx) {
  const TerminalScrollback& sb = ctx.scrollback;
  const size_t kept = sb.lines.size();
  const size_t start = kept - static_cast<size_t>(sb.view_back);
  TextRow* area = screen_area(ctx.screen);
  for (int i = 0; i < kTerminalAreaRows; ++i) {
    const size_t line = start + static_cast<size_t>(i);
    area[i] = line < kept ? scrollback_line(ctx, line) : sb.live[line - kept];
  }
  mark_rows_damaged(ctx.screen, kTerminalTop, kTerminalBottom);
  draw_view_status(ctx);
}

}  // namespace

size_t scrollback_size(const Context& ctx) { return ctx.scrollback.lines.size(); }

const TextRow& scrollback_line(const Context& ctx, size_t i) {
  const TerminalScrollback& sb = ctx.scrollback;
  size_t at = sb.oldest + i;
  if (at >= sb.lines.size()) at -= sb.lines.size();
  return sb.lines[at];
}

void show_on_terminal(Context& ctx, std::string_view bytes) {
  Screen& s = ctx.screen;
  TerminalScrollback& sb = ctx.scrollback;
  const bool live_shown = sb.view_back == 0;
  TextRow* area = live_shown ? screen_area(s) : sb.live.data();
  int row = std::clamp(ctx.terminal_cursor_row, kTerminalTop, kTerminalBottom) - kTerminalTop;  // 0-based
  int col = std::clamp(ctx.terminal_cursor_col, 1, kTextCols);
  // A scroll moves no rows while the bytes are shown: the area is taken as a
  // ring whose top row is area[top], and its rows are put in order once, at
  // the end.  So a line feed costs one row kept and one row blanked.
  int top = 0;
  size_t scrolled = 0;
  int first_written = kTerminalAreaRows, last_written = -1;
  int colour = -1;  // the colour of the last cell written
  auto at = [&](int r) -> TextRow& {
    int i = top + r;
    return area[i >= kTerminalAreaRows ? i - kTerminalAreaRows : i];
  };
  TextRow* cur = &at(row);
  auto written = [&] {
    first_written = std::min(first_written, row);
    last_written = std::max(last_written, row);
  };
  auto line_feed = [&] {
    if (row < kTerminalAreaRows - 1) {
      ++row;
    } else {
      TextRow& leaving = area[top];
      keep_line(sb, leaving);
      std::memcpy(leaving.data(), kBlankRow.data(), sizeof leaving);
      if (++top == kTerminalAreaRows) top = 0;
      ++scrolled;
      colour = 7;
    }
    col = 1;
    cur = &at(row);
  };
  auto advance = [&] {
    if (col < kTextCols) {
      ++col;
    } else {
      line_feed();
    }
  };
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = p[i];
    if (is_ascii_printable(b)) {
      // A run of ASCII up to the row's end, in one go: only its first byte
      // can be the trail byte of a lead byte before it, and none of them is
      // a lead byte.
      size_t end = i + 1;
      const size_t limit = std::min(n, i + static_cast<size_t>(kTextCols - col + 1));
      while (end < limit && is_ascii_printable(p[end])) ++end;
      TextRow& r = *cur;
      if (col > 1 && is_sjis_trail(b) && is_sjis_lead(r[col - 2].byte)) {
        row_put_byte(r, col, b, 7);
        ++col;
        ++i;
      }
      for (; i < end; ++i, ++col) {
        TextCell& cell = r[col - 1];
        if (cell.half == CellHalf::single) {
          cell = {p[i], 7, CellHalf::single};
        } else {
          row_put_single(r, col, p[i], 7);
        }
      }
      colour = 7;
      written();
      if (col > kTextCols) {
        col = kTextCols;
        line_feed();
      }
      continue;
    }
    ++i;
    if (b >= 0x80) {
      if (col == kTextCols && is_sjis_lead(b)) {
        const TextCell& prev = (*cur)[col - 2];
        if (!(prev.half == CellHalf::single && is_sjis_lead(prev.byte) && is_sjis_trail(b))) {
          // A lead byte in the last column would split its character over
          // two rows: the column stays blank and the character starts the
          // next row.
          row_put_single(*cur, col, ' ', 7);
          written();
          line_feed();
        }
      }
      TextCell& cell = (*cur)[col - 1];
      const bool may_join = col > 1 && is_sjis_trail(b) && is_sjis_lead((*cur)[col - 2].byte);
      if (!may_join && col < kTextCols && i < n && is_sjis_lead(b) && is_sjis_trail(p[i]) &&
          cell.half == CellHalf::single && (*cur)[col].half == CellHalf::single) {
        // A whole pair over two single cells, in one go.
        cell = {b, 7, CellHalf::lead};
        (*cur)[col] = {p[i], 7, CellHalf::trail};
        ++i;
        ++col;
        colour = 7;
        written();
        advance();
        continue;
      }
      if (cell.half == CellHalf::single && !may_join) {
        cell = {b, 7, CellHalf::single};  // the common case, without a pair either side
      } else {
        row_put_byte(*cur, col, b, 7);
      }
      colour = 7;
      written();
      advance();
      continue;
    }
    switch (b) {
      case 0:   // NUL
      case 17:  // XON
        break;
      case 8:  // BS: one column left, nothing erased
        if (col > 1) --col;
        break;
      case 13:  // CR: back to column 1, no line feed
        col = 1;
        break;
      case 10:  // LF
        line_feed();
        break;
      default: {
        // Other control bytes never reach the user's terminal: each shows in
        // one column as its caret letter (ESC as "[", BEL as "G", DEL as "?")
        // in reverse video, so that an escape sequence is seen and not
        // obeyed.  The letter is a cell of its own: it never joins a lead
        // byte before it.
        const auto letter = static_cast<uint8_t>(b == 127 ? '?' : '@' + b);
        row_put_single(*cur, col, letter, 15);
        colour = 15;
        written();
        advance();
        break;
      }
    }
  }
  if (top != 0) std::rotate(area, area + top, area + kTerminalAreaRows);
  ctx.terminal_cursor_row = row + kTerminalTop;
  ctx.terminal_cursor_col = col;
  if (colour >= 0) s.text.current_colour = colour;
  if (live_shown) {
    if (scrolled > 0) {
      mark_rows_damaged(s, kTerminalTop, kTerminalBottom);
    } else if (last_written >= 0) {
      mark_rows_damaged(s, first_written + kTerminalTop, last_written + kTerminalTop);
    }
  } else if (scrolled > 0 || last_written >= 0) {
    // The view stays on the rows it shows: it is as many rows further back as
    // scrolled off, as far as they are kept.
    sb.view_back = static_cast<int>(std::min(static_cast<size_t>(sb.view_back) + scrolled, sb.lines.size()));
    draw_view(ctx);
  }
}

void scroll_view(Context& ctx, int lines) {
  TerminalScrollback& sb = ctx.scrollback;
  Screen& s = ctx.screen;
  const long long wanted = static_cast<long long>(sb.view_back) + lines;
  const int back = static_cast<int>(std::clamp<long long>(wanted, 0, static_cast<long long>(sb.lines.size())));
  if (back == sb.view_back) return;
  TextRow* area = screen_area(s);
  if (sb.view_back == 0) {
    std::copy(area, area + kTerminalAreaRows, sb.live.begin());
    sb.row_19 = s.text.cells[kStatusRow - 1];
  }
  sb.view_back = back;
  if (back > 0) {
    draw_view(ctx);
    return;
  }
  std::copy(sb.live.begin(), sb.live.end(), area);
  s.text.cells[kStatusRow - 1] = sb.row_19;
  mark_rows_damaged(s, kTerminalTop, kStatusRow);
}

void show_live_area(Context& ctx) { scroll_view(ctx, -ctx.scrollback.view_back); }

void keep_live_rows(Context& ctx) {
  show_live_area(ctx);
  const TextRow* area = screen_area(ctx.screen);
  auto has_text = [](const TextRow& r) {
    return std::any_of(r.begin(), r.end(), [](const TextCell& c) { return c.byte != ' '; });
  };
  int last = kTerminalAreaRows - 1;
  while (last >= 0 && !has_text(area[last])) --last;
  for (int i = 0; i <= last; ++i) keep_line(ctx.scrollback, area[i]);
}

}  // namespace pmk
