// The communication parameters: the five condition sets of LPARAM.FIL and
// their editor.
//
// One set per line of LPARAM.FIL: the access-point name, the line type, the
// telephone number, the speed flag, the User-ID and the password, comma
// separated, texts in double quotation marks at their full widths, numbers
// bare, lines ended by CR LF.  The file holds the passwords, so a save leaves
// it readable by its owner alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace pmk {

constexpr int kConditionSetCount = 5;
constexpr size_t kAccessPointNameWidth = 20, kTelephoneNumberWidth = 15, kUserIdWidth = 8, kPasswordWidth = 8;

// One line of LPARAM.FIL.  Texts are held at their full widths, blank-padded.
struct ConditionSet {
  std::string access_point_name = std::string(kAccessPointNameWidth, ' ');
  int32_t line_type = 0;  // 1 dial (pulse), 2 push (tone), 0 not set
  std::string telephone_number = std::string(kTelephoneNumberWidth, ' ');
  int16_t speed_flag = 0;  // 1 = 2400 bit/s
  std::string user_id = std::string(kUserIdWidth, ' ');
  std::string password = std::string(kPasswordWidth, ' ');
};

using ConditionSets = std::array<ConditionSet, kConditionSetCount>;

// A text blank-padded or cut to `width` columns; a full-width character that
// would be cut in half is dropped whole and its column padded.
std::string fit_columns(std::string_view text, size_t width);

// One line of the file, as read: missing fields are empty, extra ones ignored,
// a field without quotes taken as it stands.
ConditionSet parse_condition_set(std::string_view line);
// One line of the file as written, CR LF included.
std::string format_condition_set(const ConditionSet& set);

// Reads LPARAM.FIL (a missing file ends the program through the error trap)
// into sets, in file order, until five are read or the file ends; empty lines
// are skipped.  Sets beyond the end of a short file keep what they held.
// Returns the number of sets read.
int read_condition_sets(Context& ctx, ConditionSets& sets);
// Writes all five sets to LPARAM.FIL anew, owner-only; false on failure (the
// error trap has reported it).
bool write_condition_sets(Context& ctx, const ConditionSets& sets);

// edit_condition_sets (the editor of the settings menu) is declared in shell/modes.h.

}  // namespace pmk
