// Shift-JIS (CP932) text helpers.
//
// All text inside the program is Shift-JIS bytes: screen cells, files, the
// line.  Texts the program itself shows live in the source as UTF-8 and are
// converted once, through the SJ() macro.  One conversion table serves both
// directions: constant arrays written at build time from the C library's
// CP932 converter (cp932_tables.h).
// Widths are counted in bytes: a full-width character takes two columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pmk {

inline bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool is_sjis_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
inline bool is_halfwidth_katakana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// The code point of a single byte (ASCII, half-width katakana), or 0 when the
// byte stands for nothing on its own.
uint32_t sjis_single_to_codepoint(uint8_t b);
// The code point of a two-byte code, or 0 when CP932 has none.
uint32_t sjis_pair_to_codepoint(uint8_t lead, uint8_t trail);
// Appends the CP932 bytes for a code point; false (nothing appended) when CP932 lacks it.
bool codepoint_to_sjis(uint32_t cp, std::string& out);
// The two-byte CP932 code (lead << 8 | trail) of each code point below
// 0x10000, 0 where there is none (ASCII and half-width katakana, which take
// one byte, have none here): for a converter of long texts that looks up
// every character.  Where CP932 has two codes for a character (the NEC and
// IBM copies), the lower, as codepoint_to_sjis gives.
const uint16_t* cp932_two_byte_codes();

// True when CP932 has a code for the code point (one byte or two).
bool cp932_has_code_point(uint32_t cp);

// Whole-text conversions.  Characters the target lacks become "?".
std::string to_sjis(std::string_view utf8);
std::string to_utf8(std::string_view sjis);
// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, uint32_t cp);
// Decodes one UTF-8 character at text[i]; advances i.  Returns 0xFFFD for bad input.
uint32_t next_utf8(std::string_view text, size_t& i);

// Width of the character starting at text[i] (1 or 2 bytes).
inline size_t sjis_char_len(std::string_view text, size_t i) {
  return (is_sjis_lead(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) ? 2 : 1;
}
// Blank-padded on the right to width bytes and cut on the right when longer.
std::string fit_width(std::string_view text, size_t width);
// The first `width` bytes of a text; a full-width character that the cut
// would split becomes a blank, so no half of a character is left.
std::string cut_width(std::string_view text, size_t width);
// Where the character that covers byte i starts (i, or i - 1 for the second
// byte of a two-byte character), reading the text from its start.
size_t sjis_char_start(std::string_view text, size_t i);
// Trailing half-width blanks and full-width blanks ("　") removed.
std::string trim_blanks(std::string_view text);
// True when the text holds nothing but half-width and full-width blanks.
bool is_blank(std::string_view text);
// Full-width characters that have a single-byte counterpart replaced by it:
// letters, digits, signs and the full-width blank become ASCII, katakana
// become half-width katakana (a voiced or semi-voiced one becomes two bytes,
// the base kana and the sound mark).  Every other byte is kept as it is,
// a lone lead byte included.
std::string to_halfwidth(std::string_view sjis);

namespace detail {
template <typename F>
const std::string& sjis_once(F make) {
  static const std::string converted = make();
  return converted;
}
}  // namespace detail

}  // namespace pmk

// A text of the program's own, written in UTF-8 in the source, as Shift-JIS
// bytes.  Each use converts once and keeps the result.
#define SJ(utf8_literal) (::pmk::detail::sjis_once([] { return ::pmk::to_sjis(utf8_literal); }))
