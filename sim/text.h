// Shift-JIS text for the host simulator.
//
// The simulated modem, network and host speak Shift-JIS (CP932) on the line,
// as the real ones did; the world's files are UTF-8 so that people can edit
// them.  The two meet here, through the C library's iconv.  The simulator's
// own texts live in the source as UTF-8 and are converted once, through HS().
// Widths are byte columns: a full-width character takes two.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hostsim {

// Whole-text conversions.  Characters the target lacks become "?".
std::string to_cp932(std::string_view utf8);
std::string to_utf8(std::string_view cp932);

inline bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Length of the character at text[i]: 2 for a lead byte with a byte after it, else 1.
inline size_t char_length(std::string_view text, size_t i) {
  return (is_lead_byte(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) ? 2 : 1;
}

// Cut on the right to at most width bytes without splitting a double-byte
// character, then padded with blanks to exactly width bytes.
std::string fit_columns(std::string_view text, size_t width);
// Leading and trailing half-width and full-width blanks removed.
std::string trim_text(std::string_view text);
// Full-width letters, digits and symbols turned into their half-width forms,
// the full-width blank into a blank, ASCII letters upper-cased.
std::string fold_to_ascii_upper(std::string_view cp932);
// Where a line break splits a text so that neither part holds it: the
// character boundary nearest its middle, or, for a text of one double-byte
// character such as the prompt "＞", the point between its two bytes.  A
// text of one byte cannot be split (0).
size_t split_position(std::string_view text);

namespace detail {
template <typename F>
const std::string& convert_once(F make) {
  static const std::string converted = make();
  return converted;
}
}  // namespace detail

}  // namespace hostsim

// A text of the simulator's own, UTF-8 in the source, as Shift-JIS bytes.
#define HS(utf8_literal) (::hostsim::detail::convert_once([] { return ::hostsim::to_cp932(utf8_literal); }))
