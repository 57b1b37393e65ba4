/*
 * Turns a text font into a table for looking up glyph bitmaps by code point. Loading reads the
 * whole file into memory, then parses it line by line, testing each line's code point against a
 * filter before its bitmap is decoded. Accepted glyphs are appended to two parallel arrays, and a
 * slot per code point holds their common index. Lookup follows that slot and hands out a pointer
 * into the font's own storage.
 */
#include "ui/platform/glyph_font.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ui/platform/sjis.h"

namespace pmk {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code point a line is for, without reading its bitmap; 0x110000 when
// the line does not start with one.
uint32_t line_code_point(std::string_view line) {
  uint32_t cp = 0;
  size_t i = 0;
  for (; i < line.size() && i < 7; ++i) {
    int d = hex_digit(line[i]);
    if (d < 0) break;
    cp = cp * 16 + static_cast<uint32_t>(d);
  }
  // The value for a bad line lies one past the last Unicode code point, so it cannot be mistaken
  // for a character.
  return i > 0 && i < line.size() && line[i] == ':' ? cp : 0x110000;
}

// Parses one line "XXXX:bitmap"; false when it is not a glyph of the plane.
bool parse_line(std::string_view line, uint32_t& cp, std::array<uint16_t, kGlyphHeight>& rows, bool& wide) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 6) return false;
  cp = 0;
  for (size_t i = 0; i < colon; ++i) {
    int d = hex_digit(line[i]);
    if (d < 0) return false;
    cp = cp * 16 + static_cast<uint32_t>(d);
  }
  if (cp > 0xFFFF) return false;
  std::string_view bits = line.substr(colon + 1);
  while (!bits.empty() && (bits.back() == '\r' || bits.back() == ' ')) bits.remove_suffix(1);
  if (bits.size() != 32 && bits.size() != 64) return false;
  wide = bits.size() == 64;
  const size_t per_row = wide ? 4 : 2;
  for (int r = 0; r < kGlyphHeight; ++r) {
    uint32_t v = 0;
    for (size_t k = 0; k < per_row; ++k) {
      int d = hex_digit(bits[r * per_row + k]);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    // An 8-dot row moves to the high byte so that the leftmost dot is bit 15 in both widths: "18"
    // becomes 0x1800, while a wide "0180" stays 0x0180.
    rows[r] = static_cast<uint16_t>(wide ? v : v << 8);
  }
  return true;
}

}  // namespace

int parse_glyph_font(std::string_view text, GlyphFont& font, bool (*wanted)(uint32_t)) {
  font.slot.assign(0x10000, -1);
  font.rows.clear();
  font.wide.clear();
  int count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    uint32_t cp;
    std::array<uint16_t, kGlyphHeight> rows;
    bool wide;
    std::string_view line = text.substr(pos, end - pos);
    if (wanted && !wanted(line_code_point(line))) {
      pos = end + 1;
      continue;
    }
    if (parse_line(line, cp, rows, wide)) {
      // The first glyph for a code point wins; later duplicates are neither stored nor counted.
      if (font.slot[cp] < 0) {
        // The index is taken before the push, and rows and wide must grow together for it to fit
        // both.
        font.slot[cp] = static_cast<int32_t>(font.rows.size());
        font.rows.push_back(rows);
        font.wide.push_back(wide ? 1 : 0);
        ++count;
      }
    }
    pos = end + 1;
  }
  return count;
}

bool load_glyph_font(const std::string& path, GlyphFont& font, std::string& error) {
  font = GlyphFont{};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot read the font file " + path + ": " + std::strerror(errno) +
            " (it comes with the Debian package unifont)";
    return false;
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // fread returns 0 at the end of the file and on an error alike, so the stream's error flag has
  // to be read before it is closed.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = "cannot read the font file " + path;
    return false;
  }
  // Only what the screen can hold: the characters of CP932, about a seventh
  // of the file's glyphs.
  if (parse_glyph_font(text, font, cp932_has_code_point) == 0) {
    // Parsing has already filled slot with -1, so this returns the font to its unloaded state.
    font = GlyphFont{};
    error = "the font file " + path + " holds no glyph in the Unifont hex format";
    return false;
  }
  return true;
}

bool find_glyph(const GlyphFont& font, uint32_t codepoint, Glyph& glyph) {
  // An unloaded font has no slots to index.
  if (codepoint > 0xFFFF || font.slot.empty()) return false;
  int32_t i = font.slot[codepoint];
  if (i < 0) return false;
  // The pointer stays valid only while font.rows is neither changed nor destroyed.
  glyph.rows = font.rows[static_cast<size_t>(i)].data();
  glyph.wide = font.wide[static_cast<size_t>(i)] != 0;
  return true;
}

}  // namespace pmk
