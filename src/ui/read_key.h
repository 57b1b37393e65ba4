// The key reader: waits for one key and names it, or edits a one-line field.
//
// Key names: "RET", "ESC", "TAB", "BS", "F1" to "F10", "UP", "DW", "K" (←),
// "M" (→), "HELP", "RUP" (ROLL UP), "RDW" (ROLL DOWN), "HOME" (HOME CLR), or
// empty (a printable key read with no field).  Callers compare names and
// never look at key codes.
//
// A field typed full keeps its text: a further character rings the bell and
// is not taken (so is a full-width character on the last column, and in
// insert mode one that would push text out of the field); the read goes on
// until RET, ESC, a cursor or function key, or → on the last column.
#pragma once

#include <string>

#include "shell/context.h"

namespace pmk {

// Edits a field of `length` columns at row, column (0: no field, wait for one
// key).  cursor_position: the 1-based start inside the field (0 = its first
// column); when not 0 on entry it receives the cursor's position after RET,
// UP and DW (at most the field's last column).  field_text: the text to
// edit, and on return the edited text without trailing blanks.  mask: show
// an asterisk for each non-blank column.
// kind: FieldKind::quoted for a field that a data file stores between double
// quotation marks, which has no way to hold one: a typed '"' rings the bell
// and inserts nothing.
enum class FieldKind { plain, quoted };
void read_key(Context& ctx, int row, int column, int& cursor_position, int colour, int length, std::string& field_text,
              std::string& key_name, bool mask = false, FieldKind kind = FieldKind::plain);
// Waits for one key with no field and returns its name.
std::string read_key_name(Context& ctx);
// The text cursor's current row and column.
void get_cursor(Context& ctx, int& row, int& column);
// The name of a special key's code byte (the second byte after NUL), or empty.
std::string special_key_name(char code);

}  // namespace pmk
