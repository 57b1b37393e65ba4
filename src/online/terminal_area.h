// Terminal mode's area: what received bytes do in rows 4 to 18, and the
// scrollback of the rows that scroll off its top.
//
// While the user looks at the live area, it is the screen's rows 4 to 18
// themselves.  A row that scrolls off the top goes to the scrollback, a ring
// of the last kScrollbackLines rows kept for the whole run, with its cells
// and colours as they were shown.  The user may move the view back through
// them: rows 4 to 18 then show older rows, row 19 says how far back, and the
// live area goes on receiving in a copy of its own until the view comes back
// to it.  The memory is bounded: kScrollbackLines rows of 80 cells of 3
// bytes, 2.4 MB, taken when the first row scrolls off.
#pragma once

#include <cstddef>
#include <string_view>

#include "shell/context.h"

namespace pmk {

constexpr int kTerminalTop = 4, kTerminalBottom = 18;

// Shows received bytes at the terminal cursor and moves it: CR returns to
// column 1, LF starts the next row (scrolling at row 18), BS moves left
// without erasing, NUL and XON show nothing, every other control byte shows
// as its caret letter in reverse video; Shift-JIS pairs join, and a lead
// byte that would fall in column 80 starts its character on the next row.
// The bytes always go to the live area, whether it is on the screen or not.
void show_on_terminal(Context& ctx, std::string_view bytes);

// The rows kept, oldest first.
size_t scrollback_size(const Context& ctx);
const TextRow& scrollback_line(const Context& ctx, size_t i);

// Moves the view `lines` further back (negative: forward), as far as rows
// are kept; at 0 the live area is on the screen again.  While the view is
// back, row 19 says how far and names the keys; the view stays on the rows
// it shows while more rows scroll off the live area.
void scroll_view(Context& ctx, int lines);
// The live area on the screen again (nothing when it is there already).
void show_live_area(Context& ctx);
// On leaving terminal mode: the live area is shown again, and its rows down
// to the last one with text go to the scrollback, so that the next visit can
// look back at them.
void keep_live_rows(Context& ctx);

}  // namespace pmk
