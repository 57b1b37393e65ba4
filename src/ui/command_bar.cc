/*
 * Lays out a row of commands as one string, remembering the column of each item and its hot key,
 * then lets the user pick one. Each pass highlights the current item, waits for a key, and removes
 * the highlight before acting on it. The key guide is redrawn on every way out.
 */
#include "ui/command_bar.h"

#include <algorithm>

#include "shell/events.h"
#include "shell/frame.h"

namespace pmk {

namespace {

constexpr int kMaxItems = 10;
constexpr int kBarRow = 4;

struct BarItem {
  std::string text;
  int start_column = 0;  // the blank just before the item
  int hot_column = 0;    // 0 when the item has no hot key
  std::string hot_key;   // the character after the first "("
};

}  // namespace

void command_bar(Context& ctx, const std::vector<std::string>& items, int count, int interactive, std::string& hot_key,
                 std::string& ending_key) {
  Screen& s = ctx.screen;
  hot_key.clear();
  ending_key.clear();
  // A count that is negative, above 10 or beyond the items supplied is brought into range; n may
  // be 0, which the key handling below allows for.
  const int n = std::clamp(count, 0, std::min(kMaxItems, static_cast<int>(items.size())));
  std::vector<BarItem> bar_items(static_cast<size_t>(n));
  std::string bar;
  for (int i = 0; i < n; ++i) {
    BarItem& item = bar_items[i];
    item.text = items[i];
    bar += "  ";
    // Two blanks separate the items, so each highlight can cover one blank on either side without
    // touching its neighbour.
    item.start_column = static_cast<int>(bar.size());
    size_t paren = item.text.find('(');
    if (paren != std::string::npos && paren + 1 < item.text.size()) {
      item.hot_key = item.text.substr(paren + 1, 1);
      // For "保存(W)" as the first item, start_column is 2 and the parenthesis is at byte 4, so W is
      // in column 8.
      item.hot_column = item.start_column + static_cast<int>(paren) + 2;
    }
    bar += item.text;
  }
  bar += "  ";
  if (bar.size() < kTextCols) bar.append(kTextCols - bar.size(), ' ');
  text_write(s, kBarRow, 1, bar, 15);

  if (interactive == 0) {
    draw_key_guide(ctx);
    s.text.current_colour = 0;
    return;
  }

  auto write_hot_key = [&](const BarItem& item) {
    if (item.hot_column > 0) text_write(s, kBarRow, item.hot_column, item.hot_key, 13);
  };
  for (const BarItem& item : bar_items) write_hot_key(item);
  int current = 0;
  for (;;) {
    if (n > 0) text_write(s, kBarRow, bar_items[current].start_column, " " + bar_items[current].text + " ", 5);
    const std::string key = next_key(ctx);
    if (n > 0) {
      text_write(s, kBarRow, bar_items[current].start_column, " " + bar_items[current].text + " ", 15);
      // Rewriting the item in colour 15 also covers its hot key, which needs its own colour again.
      write_hot_key(bar_items[current]);
    }
    if (key.empty()) continue;
    int code = static_cast<uint8_t>(key[0]);
    // A key of two bytes led by a zero byte becomes 100 plus its second byte, so 75 gives 175 for
    // the left arrow.
    if (code == 0 && key.size() > 1) code = 100 + static_cast<uint8_t>(key[1]);
    if (code == 175) {  // ←
      if (n > 0) current = current == 0 ? n - 1 : current - 1;
    } else if (code == 177) {  // →
      if (n > 0) current = current == n - 1 ? 0 : current + 1;
    } else if (code == 13) {
      // An item without a hot key leaves hot_key empty although the bar ends with "RET".
      if (n > 0) hot_key = bar_items[current].hot_key;
      ending_key = "RET";
      break;
    } else if (code == 27) {
      ending_key = "ESC";
      // The match is exact, so a lower-case w does not choose W. If two items share a hot key, the
      // leftmost wins.
      break;
    } else if (code >= 64 && code <= 96 && key.size() == 1) {
      auto chosen =
          std::find_if(bar_items.begin(), bar_items.end(), [&](const BarItem& item) { return item.hot_key == key; });
      if (chosen != bar_items.end()) {
        hot_key = chosen->hot_key;
        ending_key = "RET";
        break;
      }
    }
  }
  if (ending_key == "ESC") {
    // The bar stays on offer, without the colours of its hot keys.
    text_write(s, kBarRow, 1, bar, 15);
    s.text.current_colour = 0;
  } else {
    text_write(s, kBarRow, 1, std::string(kTextCols, ' '), 0);
  }
  draw_key_guide(ctx);
}

}  // namespace pmk
