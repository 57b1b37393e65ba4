// The JIS X 0208 16-dot font over Unifont: the window and the screenshots
// draw a full-width character with the glyph of a bitmap font made for the
// JIS set (Debian's xfonts-shinonome, 16 x 16 dots in X11's PCF format), as
// the PC-9801 drew every double-byte character with 16 dots.  Unifont keeps
// the characters the JIS font lacks (the NEC and IBM extensions).
//
// PCF: a table of contents, then tables that each begin with their own
// format word.  Only three are read: the metrics (each glyph's height), the
// bitmaps (rows padded to the format's glyph pad, bits and bytes in the
// format's orders) and the encodings (glyph index per JIS row and cell).
#include <zlib.h>

#include <cstring>

#include "ui/platform/glyph_font.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

constexpr uint32_t kPcfMetrics = 1u << 2, kPcfBitmaps = 1u << 3, kPcfEncodings = 1u << 5;
constexpr uint32_t kCompressedMetrics = 0x100;

struct Reader {
  std::string_view data;
  size_t at = 0;
  bool msb = false;  // the current table's byte order
  bool ok = true;
  uint32_t u(int n, bool big) {
    if (at + n > data.size()) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) {
      uint32_t b = static_cast<uint8_t>(data[at + (big ? k : n - 1 - k)]);
      v = v << 8 | b;
    }
    at += n;
    return v;
  }
  uint32_t lsb32() { return u(4, false); }
  uint32_t u32() { return u(4, msb); }
  uint32_t u16() { return u(2, msb); }
  // Starts a table: its format word (always little-endian) sets the order.
  uint32_t start(size_t offset) {
    at = offset;
    uint32_t format = lsb32();
    msb = (format & 4) != 0;
    return format;
  }
};

bool gunzip_file(const std::string& path, std::string& out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

// The Shift-JIS pair of a JIS X 0208 code (row and cell 0x21 to 0x7E).
void jis_to_sjis(int j1, int j2, uint8_t& lead, uint8_t& trail) {
  lead = static_cast<uint8_t>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
  int t = j2 + ((j1 & 1) ? 0x1F : 0x7E);
  if (t >= 0x7F && (j1 & 1)) ++t;  // an odd row's trail bytes skip 0x7F
  trail = static_cast<uint8_t>(t);
}

}  // namespace

int overlay_jis_font_pcf(std::string_view pcf, GlyphFont& font) {
  Reader r{pcf};
  if (r.lsb32() != 0x70636601) return 0;  // "\1fcp"
  uint32_t tables = r.lsb32();
  size_t metrics = 0, bitmaps = 0, encodings = 0;
  for (uint32_t k = 0; k < tables && k < 64 && r.ok; ++k) {
    uint32_t type = r.lsb32();
    r.lsb32();  // format, repeated in the table
    r.lsb32();  // size
    uint32_t offset = r.lsb32();
    if (type == kPcfMetrics) metrics = offset;
    if (type == kPcfBitmaps) bitmaps = offset;
    if (type == kPcfEncodings) encodings = offset;
  }
  if (!r.ok || !metrics || !bitmaps || !encodings) return 0;

  // Heights per glyph (ascent + descent) and widths.
  std::vector<int> height, width;
  uint32_t format = r.start(metrics);
  uint32_t count = (format & kCompressedMetrics) ? r.u16() : r.u32();
  if (count > 100000) return 0;
  for (uint32_t k = 0; k < count && r.ok; ++k) {
    int w, asc, desc;
    if (format & kCompressedMetrics) {
      r.u(1, true), r.u(1, true);
      w = static_cast<int>(r.u(1, true)) - 0x80;
      asc = static_cast<int>(r.u(1, true)) - 0x80;
      desc = static_cast<int>(r.u(1, true)) - 0x80;
    } else {
      r.u16(), r.u16();
      w = static_cast<int16_t>(r.u16());
      asc = static_cast<int16_t>(r.u16());
      desc = static_cast<int16_t>(r.u16());
      r.u16();
    }
    width.push_back(w);
    height.push_back(asc + desc);
  }

  format = r.start(bitmaps);
  const bool bits_msb = (format & 8) != 0;
  const size_t pad = size_t{1} << (format & 3);
  const size_t unit = size_t{1} << ((format >> 4) & 3);
  uint32_t glyphs = r.u32();
  if (glyphs != count) return 0;
  std::vector<uint32_t> offsets(glyphs);
  for (uint32_t& o : offsets) o = r.u32();
  uint32_t sizes[4];
  for (uint32_t& s : sizes) s = r.u32();
  const size_t data_start = r.at;
  const size_t data_size = sizes[format & 3];
  if (!r.ok || data_start + data_size > pcf.size()) return 0;
  std::string bits(pcf.substr(data_start, data_size));
  // To the order the font table keeps: leftmost dot in the highest bit of
  // the first byte.
  if (!bits_msb)
    for (char& c : bits) {
      auto b = static_cast<uint8_t>(c);
      b = static_cast<uint8_t>((b * 0x0202020202ULL & 0x010884422010ULL) % 1023);
      c = static_cast<char>(b);
    }
  if (r.msb != bits_msb && unit > 1)
    for (size_t at = 0; at + unit <= bits.size(); at += unit)
      for (size_t k = 0; k < unit / 2; ++k) std::swap(bits[at + k], bits[at + unit - 1 - k]);

  r.start(encodings);
  const int min2 = static_cast<int>(r.u16()), max2 = static_cast<int>(r.u16());
  const int min1 = static_cast<int>(r.u16()), max1 = static_cast<int>(r.u16());
  r.u16();  // the default character
  if (!r.ok || max2 < min2 || max1 < min1) return 0;
  const size_t row_bytes = (16 + pad * 8 - 1) / (pad * 8) * pad;
  int overlaid = 0;
  for (int j1 = std::max(min1, 0x21); j1 <= std::min(max1, 0x7E); ++j1) {
    for (int j2 = std::max(min2, 0x21); j2 <= std::min(max2, 0x7E); ++j2) {
      size_t at = r.at + 2 * static_cast<size_t>((j1 - min1) * (max2 - min2 + 1) + (j2 - min2));
      Reader e = r;
      e.at = at;
      uint32_t g = e.u16();
      if (!e.ok || g == 0xFFFF || g >= glyphs || width[g] != 16 || height[g] != kGlyphHeight) continue;
      if (offsets[g] + row_bytes * kGlyphHeight > bits.size()) continue;
      uint8_t lead, trail;
      jis_to_sjis(j1, j2, lead, trail);
      uint32_t cp = sjis_pair_to_codepoint(lead, trail);
      if (cp == 0 || cp > 0xFFFF) continue;
      std::array<uint16_t, kGlyphHeight> rows{};
      for (int y = 0; y < kGlyphHeight; ++y) {
        const auto* p = reinterpret_cast<const uint8_t*>(bits.data() + offsets[g] + row_bytes * y);
        rows[y] = static_cast<uint16_t>(p[0] << 8 | p[1]);
      }
      if (font.slot.empty()) font.slot.assign(0x10000, -1);
      if (font.slot[cp] >= 0) {
        font.rows[static_cast<size_t>(font.slot[cp])] = rows;
        font.wide[static_cast<size_t>(font.slot[cp])] = 1;
      } else {
        font.slot[cp] = static_cast<int32_t>(font.rows.size());
        font.rows.push_back(rows);
        font.wide.push_back(1);
      }
      ++overlaid;
    }
  }
  return overlaid;
}

bool overlay_jis_font_file(const std::string& path, GlyphFont& font) {
  std::string pcf;
  if (!gunzip_file(path, pcf)) return false;
  return overlay_jis_font_pcf(pcf, font) > 0;
}

}  // namespace pmk
