// Display lines: the form in which a mail is shown, edited and printed.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace pmk {

constexpr int kMaxDisplayLines = 300;
// Bytes of one display line: the width of the screen.
constexpr size_t kDisplayLineWidth = 80;

// Slots 1 to 300 (slot 0 is not used); each holds at most 80 bytes of
// Shift-JIS text.  The number of lines in use travels beside the slots.
using DisplayLines = std::array<std::string, kMaxDisplayLines + 1>;

}  // namespace pmk
