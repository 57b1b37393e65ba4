// The 16-dot bitmap font of the window and the screenshots.
//
// Glyphs come from GNU Unifont's Japanese file (Debian package `unifont`),
// a text file of lines "XXXX:bitmap" with the code point in hexadecimal and
// 16 rows of 8 dots (32 hex digits) or of 16 dots (64 hex digits).  The file
// is parsed once into a table indexed by code point; nothing else of it is
// kept.  A font that failed to load is empty, and every character then shows
// as the placeholder box of the rasterizer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pmk {

constexpr const char* kDefaultFontPath = "/usr/share/unifont/unifont_jp.hex";
constexpr int kGlyphHeight = 16;

struct GlyphFont {
  // Per code point of the Basic Multilingual Plane: the glyph's index, or -1.
  std::vector<int32_t> slot;
  // 16 rows per glyph, the leftmost dot in the highest bit; an 8-dot glyph
  // uses the high byte only.
  std::vector<std::array<uint16_t, kGlyphHeight>> rows;
  std::vector<uint8_t> wide;  // per glyph: 1 for a 16-dot glyph
  bool empty() const { return rows.empty(); }
};

struct Glyph {
  const uint16_t* rows = nullptr;  // kGlyphHeight rows
  bool wide = false;
};

// Parses font text in the format above.  Lines that do not fit the format are
// skipped, and so are glyphs `wanted` (when given) says no to; returns the
// number of glyphs read.
int parse_glyph_font(std::string_view text, GlyphFont& font, bool (*wanted)(uint32_t) = nullptr);
// Reads and parses a font file, keeping the glyphs of CP932's characters.  False with a message for the user when the
// file cannot be read or holds no glyph.
bool load_glyph_font(const std::string& path, GlyphFont& font, std::string& error);
// The 16-dot JIS X 0208 font laid over the font's glyphs: every JIS
// character it holds replaces the glyph of its code point (Unifont draws
// signs such as "■" and "→" with 8 dots).  A gzip-compressed or plain X11
// PCF font of 16 x 16 glyphs in the jisx0208 encoding.  Returns the number
// of glyphs laid over; 0 when the data is no such font.
constexpr const char* kDefaultJisFontPath = "/usr/share/fonts/X11/misc/shnmk16.pcf.gz";
int overlay_jis_font_pcf(std::string_view pcf, GlyphFont& font);
// The same from a file; false when it cannot be read or holds no glyph.
bool overlay_jis_font_file(const std::string& path, GlyphFont& font);

// The glyph of a code point; false when the font has none.
bool find_glyph(const GlyphFont& font, uint32_t codepoint, Glyph& glyph);

}  // namespace pmk
