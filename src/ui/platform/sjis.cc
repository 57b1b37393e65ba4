/*
 * Converts text between Shift-JIS (code page 932), code points and UTF-8, and cuts, trims and
 * narrows Shift-JIS strings by whole characters. Decoding and encoding look codes up in the cp932
 * tables, with 0 standing for no mapping. The string functions walk from the front, because a
 * trail byte can have the value of an ASCII character or a lead byte. The reverse code table and
 * the half-width table are built on first use and then kept.
 */
#include "ui/platform/sjis.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/platform/cp932_tables.h"

namespace pmk {

uint32_t sjis_single_to_codepoint(uint8_t b) {
  if (b < 0x80) return b;
  // The half-width katakana are in the same order in both sets, so 0xB1 becomes 0xFF61 + 0x10 =
  // 0xFF71.
  if (is_halfwidth_katakana(b)) return 0xFF61 + (b - 0xA1);
  return 0;
}

uint32_t sjis_pair_to_codepoint(uint8_t lead, uint8_t trail) {
  // Both bytes are checked before they index the table; a trail below 0x40 would give a negative
  // column.
  if (!is_sjis_lead(lead) || trail < 0x40 || trail > 0xFC) return 0;
  return cp932::kDecode[cp932::lead_index(lead)][trail - 0x40];
}

// Made once from the encoding table (sorted by code point, one code each).
const uint16_t* cp932_two_byte_codes() {
  // Indexed directly by code point, with 0 where there is no code. Each packed entry has the code
  // point in its upper 16 bits and the two-byte code in the lower 16.
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(0x10000, 0);
    for (size_t k = 0; k < cp932::kEncodeCount; ++k)
      t[cp932::kEncode[k] >> 16] = static_cast<uint16_t>(cp932::kEncode[k] & 0xFFFF);
    return t;
  }();
  return table.data();
}

// Appends one or two bytes, or returns false and leaves `out` untouched, so that callers can put
// their own substitute there.
bool codepoint_to_sjis(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return true;
  }
  if (cp >= 0xFF61 && cp <= 0xFF9F) {
    out.push_back(static_cast<char>(0xA1 + (cp - 0xFF61)));
    return true;
  }
  // The reverse table has 0x10000 entries, so anything larger must be turned away before the
  // lookup.
  if (cp > 0xFFFF) return false;
  uint16_t code = cp932_two_byte_codes()[cp];
  if (code == 0) return false;
  const char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  out.append(pair, 2);
  return true;
}

bool cp932_has_code_point(uint32_t cp) {
  std::string bytes;
  return codepoint_to_sjis(cp, bytes);
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Needs i < text.size(). It moves i by at least one byte, so loops over damaged text still end.
uint32_t next_utf8(std::string_view text, size_t& i) {
  uint8_t b = static_cast<uint8_t>(text[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for one, two or three
  // following bytes.
  uint32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks the sequence is not consumed, so 0xE3 followed by 'A' gives U+FFFD and
    // then 'A'.
    if (i >= text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<uint8_t>(text[i++]) & 0x3F);
  }
  return cp;
}

std::string to_sjis(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = next_utf8(utf8, i);
    if (!codepoint_to_sjis(cp, out)) out.push_back('?');
  }
  return out;
}

std::string to_utf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 2);
  for (size_t i = 0; i < sjis.size();) {
    uint8_t b = static_cast<uint8_t>(sjis[i]);
    if (is_sjis_lead(b) && i + 1 < sjis.size()) {
      uint32_t cp = sjis_pair_to_codepoint(b, static_cast<uint8_t>(sjis[i + 1]));
      // A lead byte takes the next byte with it even if the pair has no code, and the two become a
      // single U+FFFD.
      append_utf8(out, cp ? cp : 0xFFFD);
      i += 2;
    } else {
      uint32_t cp = sjis_single_to_codepoint(b);
      // A zero result means "no mapping" except for the byte 0 itself, which is kept.
      append_utf8(out, (cp || b == 0) ? cp : 0xFFFD);
      ++i;
    }
  }
  return out;
}

// Pads or cuts to exactly `width` bytes, so a full-width character across the limit leaves its
// lead byte at the end. cut_width blanks that byte but does not pad.
std::string fit_width(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string cut_width(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  // The test reads the uncut text, where the trail byte still follows. With 'A' and two pairs cut
  // to 4 bytes, byte 3 starts a two-byte character and becomes a blank.
  if (!out.empty() && sjis_char_start(text, out.size() - 1) == out.size() - 1 &&
      sjis_char_len(text, out.size() - 1) == 2)
    out.back() = ' ';
  return out;
}

// Finds the start of the character that covers byte i by walking from the beginning, so the cost
// grows with i. An index past the end comes back unchanged.
size_t sjis_char_start(std::string_view text, size_t i) {
  size_t at = 0;
  while (at < text.size()) {
    size_t n = sjis_char_len(text, at);
    if (i < at + n) return at;
    at += n;
  }
  return i;
}

std::string trim_blanks(std::string_view text) {
  // Walk by characters so that a trail byte 0x40 is never taken for a blank.
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = sjis_char_len(text, i);
    bool blank = (n == 1 && text[i] == ' ') ||
                 (n == 2 && static_cast<uint8_t>(text[i]) == 0x81 && static_cast<uint8_t>(text[i + 1]) == 0x40);
    i += n;
    // Moves only past a character that is not blank, so leading and inner blanks stay and just the
    // trailing ones, single or full-width, are dropped.
    if (!blank) end = i;
  }
  return std::string(text.substr(0, end));
}

bool is_blank(std::string_view text) { return trim_blanks(text).empty(); }

namespace {

// Code point -> the single-byte text that stands for it.
struct HalfwidthForm {
  uint32_t cp;
  // One or two bytes with a closing zero, so it can be appended as a C string; a zero in bytes[1]
  // marks a one-byte form.
  char bytes[3];
};

std::vector<HalfwidthForm> build_halfwidth_table() {
  std::vector<HalfwidthForm> t;
  auto add = [&t](uint32_t cp, uint8_t b1, uint8_t b2) {
    HalfwidthForm f{cp, {static_cast<char>(b1), static_cast<char>(b2), 0}};
    t.push_back(f);
  };
  // Full-width ASCII: ！ (U+FF01) to ～ (U+FF5E), and the full-width blank.
  for (uint32_t cp = 0xFF01; cp <= 0xFF5E; ++cp) add(cp, static_cast<uint8_t>(cp - 0xFEE0), 0);
  add(0x3000, ' ', 0);
  // The JIS forms of the signs that Shift-JIS writes in place of ASCII ones.
  add(0x201D, '"', 0);   // ”
  add(0x2019, '\'', 0);  // ’
  add(0xFFE5, '\\', 0);  // ￥, the yen sign of the single-byte set
  add(0xFFE3, '~', 0);   // ￣
  // Katakana and their signs, in the order of the half-width set (0xA1-0xDF).
  static constexpr std::string_view kana =
      "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリ"
      "ルレロワン゛゜";
  size_t i = 0;
  // The string and the byte codes advance together, so the order of the kana is the mapping: the
  // 17th character, ア, gets 0xB1.
  for (uint8_t b = 0xA1; b <= 0xDF && i < kana.size(); ++b) add(next_utf8(kana, i), b, 0);
  // Voiced and semi-voiced katakana: the base kana and the sound mark.
  static constexpr std::string_view voiced = "ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ";
  static constexpr std::string_view voiced_base = "カキクケコサシスセソタチツテトハヒフヘホウ";
  static constexpr std::string_view semi = "パピプペポ";
  static constexpr std::string_view semi_base = "ハヒフヘホ";
  auto add_marked = [&](std::string_view marked, std::string_view base, uint8_t mark) {
    size_t m = 0, k = 0;
    while (m < marked.size() && k < base.size()) {
      uint32_t cp = next_utf8(marked, m);
      uint32_t base_cp = next_utf8(base, k);
      for (const HalfwidthForm& f : t) {
        // Reuses the byte of the base kana added above, so the plain kana must be in the table
        // first. カ is 0xB6, which makes ガ 0xB6 0xDE.
        if (f.cp == base_cp && f.bytes[1] == 0) {
          add(cp, static_cast<uint8_t>(f.bytes[0]), mark);
          // Needed for more than speed: add may have reallocated the vector that this loop is
          // walking.
          break;
        }
      }
    }
  };
  add_marked(voiced, voiced_base, 0xDE);
  add_marked(semi, semi_base, 0xDF);
  // to_halfwidth finds entries by binary search, which needs this order.
  std::sort(t.begin(), t.end(), [](const HalfwidthForm& a, const HalfwidthForm& b) { return a.cp < b.cp; });
  return t;
}

}  // namespace

std::string to_halfwidth(std::string_view sjis) {
  static const std::vector<HalfwidthForm> forms = build_halfwidth_table();
  std::string out;
  out.reserve(sjis.size());
  for (size_t i = 0; i < sjis.size();) {
    uint8_t b = static_cast<uint8_t>(sjis[i]);
    if (is_sjis_lead(b) && i + 1 < sjis.size()) {
      uint32_t cp = sjis_pair_to_codepoint(b, static_cast<uint8_t>(sjis[i + 1]));
      auto it =
          std::lower_bound(forms.begin(), forms.end(), cp, [](const HalfwidthForm& f, uint32_t v) { return f.cp < v; });
      // A pair that does not decode, or has no half-width form, is copied unchanged. A form is at
      // most two bytes, so the result is never longer than the input.
      if (cp != 0 && it != forms.end() && it->cp == cp) {
        out.append(it->bytes);
      } else {
        out.append(sjis.substr(i, 2));
      }
      i += 2;
    } else {
      out.push_back(sjis[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace pmk
