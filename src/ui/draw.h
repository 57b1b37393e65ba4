// Labels, windows, cleared areas and selection bars.
//
// Every screen is built from these four drawing operations.  Their pixel
// geometry follows from text rows and columns (row r covers y 20(r-1) to
// 20r-1, column c covers x 8(c-1) to 8c-1), so that text written at a row
// and column sits inside the box drawn for it.  Styles: 1-7 border in the
// style's colour with a fill of style + 8; 8 grey button (border 15, fill 8);
// 9 light input field (border 15, fill 7); 10 (windows only) the coloured
// mode-name box (border 1, fill 9); anything else a black edge alone.
#pragma once

#include <string_view>

#include "shell/context.h"

namespace pmk {

void draw_label(Context& ctx, int row, int column, int width, std::string_view text, int colour, int style);
void draw_window(Context& ctx, int top_row, int left_column, int bottom_row, int right_column, int style);
// Mode 1 blank text, 2 paint, 3 both, 4 reset the work area.
void clear_area(Context& ctx, int top_row, int left_column, int bottom_row, int right_column, int colour, int mode);
// Layout 25 uses the 16-pixel row pitch; any other value the 20-pixel one.
void paint_bar(Context& ctx, int row, int column, int width, int colour, int layout);

}  // namespace pmk
