// The vertical menu selector.
#pragma once

#include <string>
#include <vector>

#include "shell/context.h"

namespace pmk {

// The answers of select_menu for the keys that leave a menu without a
// choice; an item chosen with RET is its number, 1 to n.
constexpr int kMenuEscape = 80;
constexpr int kMenuHelp = 81;
constexpr int kMenuF1 = 91, kMenuF2 = 92, kMenuF3 = 93, kMenuF4 = 94, kMenuF5 = 95;

// Items are Shift-JIS texts; the first item "END" ends the list.  result:
// the item chosen with RET, or one of the answers above.
void select_menu(Context& ctx, const std::vector<std::string>& items, int top_row, int column, int width, int& result);

}  // namespace pmk
