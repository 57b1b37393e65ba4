/*
 * Converts text between UTF-8 and CP932 and offers the byte-column helpers that work on CP932
 * text. Both conversions share one iconv loop that opens and closes its own descriptor, so no
 * state passes between calls. The helpers walk forward from the first byte with char_length,
 * because a trail byte cannot be told from a lead byte or an ASCII letter when met on its own.
 */
#include "sim/text.h"

#include <iconv.h>

#include <cerrno>

namespace hostsim {

namespace {

// Converts with iconv, one character at a time past anything the target
// lacks: such a character (or an undecodable byte) becomes "?".
std::string convert(const char* to, const char* from, std::string_view text, bool from_cp932) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  // Without a converter for the pair the text comes back unconverted, and the caller gets no sign
  // of it.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  out.reserve(text.size() * 2);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[256];
  while (in_left > 0) {
    char* op = buffer;
    size_t out_left = sizeof buffer;
    size_t r = iconv(cd, &in, &in_left, &op, &out_left);
    out.append(buffer, sizeof buffer - out_left);
    if (r != static_cast<size_t>(-1)) continue;
    // The 256-byte buffer was full: its bytes are already in out and iconv has moved in forward,
    // so the next round goes on from there.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: skip one source character and put "?" in its place.
    size_t skip = 1;
    if (from_cp932) {
      if (is_lead_byte(static_cast<uint8_t>(*in)) && in_left >= 2) skip = 2;
    } else {
      uint8_t b = static_cast<uint8_t>(*in);
      // The length comes from the UTF-8 first byte: 0xE3 skips 3 bytes, so one kanji gives one "?"
      // and not three. A stray continuation byte skips 1.
      skip = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (skip > in_left) skip = in_left;
    }
    in += skip;
    in_left -= skip;
    out.push_back('?');
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* op = buffer;
  size_t out_left = sizeof buffer;
  // A call without input makes iconv write out anything it still holds back.
  iconv(cd, nullptr, nullptr, &op, &out_left);
  out.append(buffer, sizeof buffer - out_left);
  iconv_close(cd);
  return out;
}

bool is_blank_at(std::string_view text, size_t i, size_t& len) {
  if (text[i] == ' ') {
    len = 1;
    return true;
  }
  if (i + 1 < text.size() && static_cast<uint8_t>(text[i]) == 0x81 && static_cast<uint8_t>(text[i + 1]) == 0x40) {
    len = 2;
    return true;
  }
  return false;
}

}  // namespace

std::string to_cp932(std::string_view utf8) { return convert("CP932", "UTF-8", utf8, false); }
std::string to_utf8(std::string_view cp932) { return convert("UTF-8", "CP932", cp932, true); }

std::string fit_columns(std::string_view text, size_t width) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t len = char_length(text, i);
    // With width 5 and three double-byte characters, two fit (4 bytes), the third would make 6,
    // and one blank pads the rest.
    if (out.size() + len > width) break;
    out.append(text.substr(i, len));
    i += len;
  }
  out.append(width - out.size(), ' ');
  return out;
}

std::string trim_text(std::string_view text) {
  size_t begin = 0, len = 0;
  while (begin < text.size() && is_blank_at(text, begin, len)) begin += len;
  // end moves only past a non-blank character, so inner blanks stay. Looking backwards would
  // misread 0x82 0x81 0x40, a full-width letter and "@", as ending in a full-width blank.
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    size_t n = char_length(text, i);
    if (!is_blank_at(text, i, len)) end = i + n;
    i += n;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string fold_to_ascii_upper(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = char_length(text, i);
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (n == 2) {
      // CP932 row 0x81 holds the full-width symbols, 0x82 the letters and digits.
      unsigned code = b << 8 | static_cast<uint8_t>(text[i + 1]);
      char c = 0;
      // 0x8251 is 2 past 0x824F and gives "2".
      if (code >= 0x824F && code <= 0x8258) c = static_cast<char>('0' + code - 0x824F);
      if (code >= 0x8260 && code <= 0x8279) c = static_cast<char>('A' + code - 0x8260);
      if (code >= 0x8281 && code <= 0x829A) c = static_cast<char>('A' + code - 0x8281);
      static const struct {
        unsigned code;
        char c;
      } symbols[] = {{0x8140, ' '}, {0x8146, ':'}, {0x8143, ','}, {0x8144, '.'}, {0x817C, '-'},
                     {0x815E, '/'}, {0x8151, '_'}, {0x8149, '!'}, {0x8148, '?'}, {0x8147, ';'}};
      for (const auto& s : symbols)
        if (s.code == code) c = s.c;
      if (c) {
        out.push_back(c);
      } else {
        out.append(text.substr(i, 2));
      }
    } else {
      out.push_back((b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b));
    }
    i += n;
  }
  return out;
}

size_t split_position(std::string_view text) {
  size_t best = 0;
  for (size_t i = 0; i < text.size();) {
    // Six bytes of three double-byte characters have boundaries 0, 2 and 4 and the middle 3, so
    // best ends as 2.
    if (i <= text.size() / 2) best = i;
    i += char_length(text, i);
  }
  // No boundary inside the text before its middle: its first character is
  // most of it, and only a break inside that character splits it.
  return best > 0 ? best : text.size() / 2;
}

}  // namespace hostsim
