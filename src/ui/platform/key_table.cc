/*
 * Holds one ordered table of key bindings and uses it both to translate keys and to write the help
 * line. The order of the rows matters for the help: neighbours with the same non-zero group are
 * shown by their first and last names only, so moving a row can change or split a range. The text
 * helpers first shorten each run, then join runs that stand for the same keys, and finally break
 * the entries into lines.
 */
#include "ui/platform/key_table.h"

#include "ui/platform/key_codes.h"

namespace pmk {

namespace {

// clang-format off
const std::vector<KeyBinding> kBindings = {
    {ModernKey::F1, "F1", "f･1", keys::kF1, 0, 1},
    {ModernKey::F2, "F2", "f･2", keys::kF2, 0, 1},
    {ModernKey::F3, "F3", "f･3", keys::kF3, 0, 1},
    {ModernKey::F4, "F4", "f･4", keys::kF4, 0, 1},
    {ModernKey::F5, "F5", "f･5", keys::kF5, 0, 1},
    {ModernKey::F6, "F6", "f･6", keys::kF6, 0, 1},
    {ModernKey::F7, "F7", "f･7", keys::kF7, 0, 1},
    {ModernKey::F8, "F8", "f･8", keys::kF8, 0, 1},
    {ModernKey::F9, "F9", "f･9", keys::kF9, 0, 1},
    {ModernKey::F10, "F10", "f･10", keys::kF10, 0, 1},
    {ModernKey::Alt1, "Alt+1", "f･1", keys::kF1, 0, 2},
    {ModernKey::Alt2, "Alt+2", "f･2", keys::kF2, 0, 2},
    {ModernKey::Alt3, "Alt+3", "f･3", keys::kF3, 0, 2},
    {ModernKey::Alt4, "Alt+4", "f･4", keys::kF4, 0, 2},
    {ModernKey::Alt5, "Alt+5", "f･5", keys::kF5, 0, 2},
    {ModernKey::Alt6, "Alt+6", "f･6", keys::kF6, 0, 2},
    {ModernKey::Alt7, "Alt+7", "f･7", keys::kF7, 0, 2},
    {ModernKey::Alt8, "Alt+8", "f･8", keys::kF8, 0, 2},
    {ModernKey::Alt9, "Alt+9", "f･9", keys::kF9, 0, 2},
    {ModernKey::Alt0, "Alt+0", "f･10", keys::kF10, 0, 2},
    {ModernKey::End, "End", "HELP", keys::kHelp, 0, 3},
    {ModernKey::AltH, "Alt+H", "HELP", keys::kHelp, 0, 4},
    {ModernKey::Home, "Home", "HOME CLR", keys::kHomeClr, 0, 5},
    {ModernKey::PageDown, "PgDn", "ROLL UP", keys::kRollUp, 0, 6},
    {ModernKey::PageUp, "PgUp", "ROLL DOWN", keys::kRollDown, 0, 7},
    {ModernKey::ShiftPageUp, "Shift+PgUp", "scrollback", keys::kViewBack, 0, 8},
    {ModernKey::ShiftPageDown, "Shift+PgDn", "scrollback", keys::kViewForward, 0, 8},
    {ModernKey::AltPageUp, "Alt+PgUp", "scrollback", keys::kViewBack, 0, 9},
    {ModernKey::AltPageDown, "Alt+PgDn", "scrollback", keys::kViewForward, 0, 9},
    {ModernKey::Insert, "Insert", "INS", keys::kIns, 0, 0},
    {ModernKey::Delete, "Delete", "DEL", keys::kDel, 0, 0},
    {ModernKey::Up, "Up", "↑", keys::kUp, 0, 0},
    {ModernKey::Down, "Down", "↓", keys::kDown, 0, 0},
    {ModernKey::Left, "Left", "←", keys::kLeft, 0, 0},
    {ModernKey::Right, "Right", "→", keys::kRight, 0, 0},
    {ModernKey::Enter, "Enter", "RET", 0, '\r', 0},
    {ModernKey::Backspace, "Backspace", "BS", 0, '\b', 0},
    {ModernKey::Tab, "Tab", "TAB", 0, '\t', 0},
    {ModernKey::Escape, "Esc", "ESC", 0, '\x1b', 0},
    {ModernKey::F12, "F12", "screenshot", keys::kScreenshot, 0, 0},
};
// clang-format on

}  // namespace

// The table is a vector filled during static initialization, so initializers of globals in other
// source files must not depend on it.
const std::vector<KeyBinding>& key_bindings() { return kBindings; }

// The first matching row wins, so a second row for the same key would have no effect here. The
// pointer refers into the constant table and needs no freeing; it is null for a key without a row.
const KeyBinding* find_binding(ModernKey key) {
  for (const KeyBinding& b : kBindings)
    if (b.key == key) return &b;
  return nullptr;
}

std::string platform_key(ModernKey key) {
  const KeyBinding* b = find_binding(key);
  if (!b) return {};
  // A non-zero code takes precedence and byte is then ignored; Enter has code 0 and so gives the
  // single byte '\r'.
  if (b->code != 0) return keys::special(b->code);
  return std::string(1, b->byte);
}

namespace {

// "F1" and "F10" give "F1-10": the common non-digit prefix is written once.
// Two keys with one modifier give "Shift+PgUp/PgDn".
std::string range_text(const std::string& first, const std::string& last) {
  // Covers runs of one row, and also runs whose rows share a name, such as the two "scrollback"
  // rows.
  if (first == last) return first;
  // Each index is where the trailing digits start. For "Alt+1" and "Alt+0" both are 4 and the
  // prefixes agree, giving "Alt+1-0". A name made only of digits gives 0, because npos + 1 wraps
  // around.
  size_t a = first.find_last_not_of("0123456789") + 1, b = last.find_last_not_of("0123456789") + 1;
  // The test against first.size() demands at least one trailing digit; "Shift+PgUp" has none and
  // goes on to the modifier case.
  if (a == b && a < first.size() && first.compare(0, a, last, 0, b) == 0) return first + "-" + last.substr(b);
  size_t plus = first.find('+');
  // The comparison includes the plus sign, so the whole modifier has to match and not just its
  // beginning.
  if (plus != std::string::npos && last.compare(0, plus + 1, first, 0, plus + 1) == 0)
    return first + "/" + last.substr(plus + 1);
  return first + "-" + last;
}

// Two ranges for the same keys: "End" and "Alt+H" give "End/Alt+H", and
// "Shift+PgUp/PgDn" and "Alt+PgUp/PgDn" give "Shift/Alt+PgUp/PgDn".
std::string joined_text(const std::string& a, const std::string& b) {
  size_t pa = a.find('+'), pb = b.find('+');
  // Compares from the first plus to the end, so only the modifiers may differ. "F1-10" has no
  // plus, so it joins "Alt+1-0" as "F1-10/Alt+1-0".
  if (pa != std::string::npos && pb != std::string::npos && a.compare(pa, std::string::npos, b, pb) == 0)
    return a.substr(0, pa) + "/" + b;
  return a + "/" + b;
}

// Width in columns: every character of the help texts is one column.
int columns(const std::string& s) {
  int n = 0;
  // UTF-8 continuation bytes (binary 10xxxxxx) are not counted, so "f･1" takes five bytes but
  // counts as three columns.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Fills lines greedily and never splits an entry. The gap goes only between entries on the same
// line, so no line starts or ends with it.
std::vector<std::string> wrap(const std::vector<std::string>& entries, const std::string& gap, int width) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& e : entries) {
    std::string candidate = line.empty() ? e : line + gap + e;
    // The check for an empty line lets an entry wider than the limit start a line without pushing
    // a blank one before it.
    if (!line.empty() && columns(candidate) > width) {
      lines.push_back(line);
      line = e;
    } else {
      line = candidate;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> key_help_lines(int width, int max_lines) {
  // Runs of one group become a range; ranges that stand for the same
  // PC-9801 keys are joined: "F1-10/Alt+1-0=f･1-10", "End/Alt+H=HELP".
  std::vector<std::pair<std::string, std::string>> ranges;  // modern, pc98
  for (size_t i = 0; i < kBindings.size();) {
    size_t j = i + 1;
    // Rows of group 0 are stepped over one at a time; without this test, neighbouring hidden rows
    // would merge into a range.
    if (kBindings[i].group == 0) {
      i = j;
      continue;
    }
    while (j < kBindings.size() && kBindings[j].group == kBindings[i].group) ++j;
    std::string modern = range_text(kBindings[i].modern, kBindings[j - 1].modern);
    std::string pc98 = range_text(kBindings[i].pc98, kBindings[j - 1].pc98);
    bool joined = false;
    for (auto& r : ranges) {
      // Ranges are matched by their PC-9801 text, not by key codes, so both names must be spelled
      // alike in the table for two groups to join. The joined entry keeps the place of the first
      // one.
      if (r.second == pc98) {
        r.first = joined_text(r.first, modern);
        joined = true;
      }
    }
    if (!joined) ranges.emplace_back(modern, pc98);
    i = j;
  }
  std::vector<std::string> entries;
  for (const auto& r : ranges) entries.push_back(r.first + "=" + r.second);
  std::vector<std::string> lines = wrap(entries, "  ", width);
  // The second attempt narrows the gap from two spaces to one. Its result is returned without
  // another check, so there can still be more than max_lines lines.
  if (static_cast<int>(lines.size()) > max_lines) lines = wrap(entries, " ", width);
  return lines;
}

}  // namespace pmk
