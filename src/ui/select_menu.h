// The vertical menu selector.
#pragma once

#include <string>
#include <vector>

#include "shell/context.h"

namespace pmk {

// Items are Shift-JIS texts; the first item "END" ends the list.  result:
// 1 to n the item chosen with RET, 80 ESC, 81 HELP, 91 to 95 f･1 to f･5.
void select_menu(Context& ctx, const std::vector<std::string>& items, int top_row, int column, int width, int& result);

}  // namespace pmk
