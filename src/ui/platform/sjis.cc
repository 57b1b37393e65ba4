#include "ui/platform/sjis.h"

#include <iconv.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace pmk {

namespace {

// Both directions of the CP932 table.  decode holds, per two-byte code, its
// code point; encode holds, per code point of the Basic Multilingual Plane
// (every code point CP932 has is there), its code, 0 for none.
// Where CP932 maps several codes to one code point (the NEC and IBM copies
// of the extension characters), encode keeps the code the C library's own
// encoder chooses, so a character typed always becomes the usual code.
struct Table {
  std::vector<uint32_t> decode;  // index (lead << 8) | trail
  std::vector<uint16_t> encode;  // index: the code point
};

uint32_t iconv_decode_pair(iconv_t cd, uint8_t lead, uint8_t trail) {
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 2, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != 4) return 0;
  uint32_t cp;
  std::copy_n(out, 4, reinterpret_cast<char*>(&cp));
  return cp;
}

bool iconv_encode(iconv_t cd, uint32_t cp, uint16_t& code) {
  char in[4];
  std::copy_n(reinterpret_cast<const char*>(&cp), 4, in);
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 4, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || sizeof out - ol != 2) return false;
  code = static_cast<uint16_t>((static_cast<uint8_t>(out[0]) << 8) | static_cast<uint8_t>(out[1]));
  return true;
}

// Decodes every two-byte code of one lead byte in a single iconv call (a
// call per code made the table the largest part of the start-up): the valid
// pairs each give one code point; an invalid pair stops the call, is
// skipped, and the call goes on after it.
void decode_row(iconv_t cd, uint8_t lead, std::vector<uint32_t>& decode) {
  std::string in;
  for (int trail = 0x40; trail <= 0xFC; ++trail) {
    if (!is_sjis_trail(static_cast<uint8_t>(trail))) continue;
    in.push_back(static_cast<char>(lead));
    in.push_back(static_cast<char>(trail));
  }
  std::vector<uint32_t> out(in.size() / 2 + 1);
  size_t pos = 0;
  while (pos < in.size()) {
    char* ip = in.data() + pos;
    size_t il = in.size() - pos;
    char* op = reinterpret_cast<char*>(out.data());
    size_t ol = out.size() * 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    size_t pairs = static_cast<size_t>(ip - (in.data() + pos)) / 2;
    size_t points = static_cast<size_t>(op - reinterpret_cast<char*>(out.data())) / 4;
    if (pairs == points) {
      for (size_t k = 0; k < pairs; ++k) {
        uint8_t trail = static_cast<uint8_t>(in[pos + 2 * k + 1]);
        decode[(lead << 8) | trail] = out[k];
      }
    } else {
      // Not one code point per pair: decode this stretch code by code.
      for (size_t k = 0; k < pairs; ++k) {
        uint8_t trail = static_cast<uint8_t>(in[pos + 2 * k + 1]);
        decode[(lead << 8) | trail] = iconv_decode_pair(cd, lead, trail);
      }
    }
    pos += pairs * 2;
    if (r == static_cast<size_t>(-1) || il != 0) pos += 2;  // the invalid pair
  }
}

const Table& table() {
  static Table t;
  static std::once_flag once;
  std::call_once(once, [] {
    t.decode.assign(65536, 0);
    t.encode.assign(65536, 0);
    iconv_t dec = iconv_open("UTF-32LE", "CP932");
    iconv_t enc = iconv_open("CP932", "UTF-32LE");
    if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1)) return;
    for (int lead = 0x81; lead <= 0xFC; ++lead)
      if (is_sjis_lead(static_cast<uint8_t>(lead))) decode_row(dec, static_cast<uint8_t>(lead), t.decode);
    // The encoder's choice for every code point, in one call: each gives
    // two bytes; where that does not hold, code point by code point.
    std::vector<uint32_t> points;
    std::vector<uint16_t> codes;
    for (int code = 0; code < 65536; ++code) {
      if (t.decode[code] == 0) continue;
      points.push_back(t.decode[code]);
      codes.push_back(static_cast<uint16_t>(code));
    }
    std::string bytes(points.size() * 2 + 8, '\0');
    char* ip = reinterpret_cast<char*>(points.data());
    size_t il = points.size() * 4;
    char* op = bytes.data();
    size_t ol = bytes.size();
    iconv(enc, nullptr, nullptr, nullptr, nullptr);
    bool batch = iconv(enc, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 &&
                 static_cast<size_t>(op - bytes.data()) == points.size() * 2;
    for (size_t k = 0; k < points.size(); ++k) {
      uint16_t chosen;
      if (batch)
        chosen =
            static_cast<uint16_t>((static_cast<uint8_t>(bytes[2 * k]) << 8) | static_cast<uint8_t>(bytes[2 * k + 1]));
      else if (!iconv_encode(enc, points[k], chosen))
        chosen = codes[k];
      if (t.decode[chosen] != points[k]) chosen = codes[k];
      // Several codes of one code point all get the encoder's choice; where
      // the encoder has none, the lowest of them.
      if (points[k] > 0xFFFF) continue;
      uint16_t& e = t.encode[points[k]];
      if (e == 0 || chosen < e) e = chosen;
    }
    iconv_close(dec);
    iconv_close(enc);
  });
  return t;
}

}  // namespace

uint32_t sjis_single_to_codepoint(uint8_t b) {
  if (b < 0x80) return b;
  if (is_halfwidth_katakana(b)) return 0xFF61 + (b - 0xA1);
  return 0;
}

uint32_t sjis_pair_to_codepoint(uint8_t lead, uint8_t trail) { return table().decode[(lead << 8) | trail]; }

bool codepoint_to_sjis(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return true;
  }
  if (cp >= 0xFF61 && cp <= 0xFF9F) {
    out.push_back(static_cast<char>(0xA1 + (cp - 0xFF61)));
    return true;
  }
  if (cp > 0xFFFF) return false;
  const auto& enc = table().encode;
  if (enc.empty() || enc[cp] == 0) return false;
  out.push_back(static_cast<char>(enc[cp] >> 8));
  out.push_back(static_cast<char>(enc[cp] & 0xFF));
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

uint32_t next_utf8(std::string_view text, size_t& i) {
  uint8_t b = static_cast<uint8_t>(text[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  uint32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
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
      append_utf8(out, cp ? cp : 0xFFFD);
      i += 2;
    } else {
      uint32_t cp = sjis_single_to_codepoint(b);
      append_utf8(out, (cp || b == 0) ? cp : 0xFFFD);
      ++i;
    }
  }
  return out;
}

std::string fit_width(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string cut_width(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  if (!out.empty() && sjis_char_start(text, out.size() - 1) == out.size() - 1 &&
      sjis_char_len(text, out.size() - 1) == 2)
    out.back() = ' ';
  return out;
}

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
    if (!blank) end = i;
  }
  return std::string(text.substr(0, end));
}

bool is_blank(std::string_view text) { return trim_blanks(text).empty(); }

namespace {

// Code point -> the single-byte text that stands for it.
struct HalfwidthForm {
  uint32_t cp;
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
        if (f.cp == base_cp && f.bytes[1] == 0) {
          add(cp, static_cast<uint8_t>(f.bytes[0]), mark);
          break;
        }
      }
    }
  };
  add_marked(voiced, voiced_base, 0xDE);
  add_marked(semi, semi_base, 0xDF);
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
