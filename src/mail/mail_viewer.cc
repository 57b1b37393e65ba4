/*
 * Draws the frame and captions once, then loops: each pass rewrites the start number and the text
 * rows from top, the only scroll state, and waits for a key that moves top or ends the loop.
 */
#include "mail/mail_viewer.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

constexpr int kFirstTextRow = 5;
constexpr int kShownLines = 11;

// Padded so that a shorter number wipes out the longer one before it, as 9 after 10.
std::string three_places(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", n);
  return text;
}

}  // namespace

void view_mail_text(Context& ctx, const DisplayLines& lines, int line_count, std::string& key) {
  Screen& s = ctx.screen;
  // Keeps the index into lines within kMaxDisplayLines.
  line_count = std::clamp(line_count, 0, kMaxDisplayLines);
  fill_rect(s, 1, 81, 638, 297, 7);
  outline_rect(s, 0, 80, 639, 298, 0);
  text_write(s, 3, 13, std::string(63, ' '), 0);
  text_write(s, 3, 38, SJ("メール行数 :     行  表示開始行 :     行"), 3);
  text_write(s, 3, 51, three_places(line_count), 7);
  int top = 1;
  for (;;) {
    text_write(s, 3, 72, three_places(top), 7);
    for (int k = 1; k <= kShownLines; ++k) {
      int row = k + kFirstTextRow - 1;
      text_write(s, row, 1, std::string(kTextCols, ' '), ctx.body_colour);
      int n = top + k - 1;
      // A received mail's lines keep the CR of their line end; a text cell
      // shows it (and any other control byte) as a blank.
      if (n <= line_count) text_write(s, row, 1, lines[n], ctx.body_colour);
    }
    key = read_key_name(ctx);
    if (key == "DW") {
      if (top + 10 < line_count) top += 1;
    } else if (key == "UP") {
      top = std::max(top - 1, 1);
    } else if (key == "RUP") {
      // The last page may be partly blank: with 25 lines top goes 1, 12, 23 and stays, as 33 is
      // not below 25.
      if (top + 10 < line_count) top += 11;
    } else if (key == "RDW") {
      top = std::max(top - 11, 1);
    } else {
      return;
    }
  }
}

}  // namespace pmk
