#include "ui/select_menu.h"

#include "ui/draw.h"
#include "ui/read_key.h"

namespace pmk {

void select_menu(Context& ctx, const std::vector<std::string>& items, int top_row, int column, int width, int& result) {
  int n = 0;
  while (static_cast<size_t>(n) < items.size() && items[n] != "END") ++n;
  auto draw_item = [&](int i, int colour) {
    if (i >= 1 && i <= n) draw_label(ctx, top_row + i - 1, column, width, items[i - 1], colour, 8);
  };
  for (int i = 1; i <= n; ++i) draw_item(i, 0);
  // Every call starts on the first item, whatever was chosen last time.
  int current = 1;
  for (;;) {
    draw_item(current, 2);
    const std::string key = read_key_name(ctx);
    draw_item(current, 0);
    if (key == "UP") {
      current = current <= 1 ? n : current - 1;
    } else if (key == "DW") {
      current = current >= n ? 1 : current + 1;
    } else if (key.size() == 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '5') {
      result = kMenuF1 + (key[1] - '1');
      return;
    } else if (key == "ESC") {
      result = kMenuEscape;
      return;
    } else if (key == "HELP") {
      result = kMenuHelp;
      return;
    } else if (key == "RET" && n > 0) {
      result = current;
      // The chosen item stays marked while the caller works on it.
      draw_item(current, 5);
      return;
    }
  }
}

}  // namespace pmk
