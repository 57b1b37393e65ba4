// Typesetting a printout as PDF with Pango over cairo.
//
// The bytes are read as a line printer reads them: CR returns to the first
// column, LF starts the next line, TAB moves to the next multiple of eight
// columns, other control bytes print nothing.  A line holds 80 half-width
// columns; a full-width character takes two, and one that does not fit
// starts the next line, as does any text past the 80th column.  A page
// holds a fixed number of lines, and a new page starts only when it is
// full.
//
// Every character is placed on the grid of its columns: the shaped glyphs
// of a cluster are widened or narrowed to its columns' width and centred,
// so a glyph from a fallback font cannot push the following columns out of
// line.  The glyphs are drawn with their text, so a PDF reader can search
// and copy it.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mail/platform/printer.h"
#include "mail/platform/printer_module.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

constexpr int kColumns = 80;
constexpr double kFontSize = 10.5;       // points: a half-width column is 5.25 points
constexpr double kCell = kFontSize / 2;  // the width of one column
constexpr double kLinePitch = 15.0;      // points from one line to the next
constexpr double kTopMargin = 48.0;      // points above the first line and below the last
constexpr double kBaselineRatio = 0.80;  // where the baseline lies in a line's pitch

// One character on a printed line: its UTF-8 text, column and width.
struct PlacedChar {
  int column;
  int width;
  std::string text;
};
using PrintedLine = std::vector<PlacedChar>;
using PrintedPage = std::vector<PrintedLine>;

// The font: a monospaced family with Japanese, as fontconfig matches
// "monospace" for the Japanese language; when the match lacks Japanese,
// the first dual- or single-width family that has it.
std::string japanese_monospace_family() {
  std::string family = "monospace";
  if (!FcInit()) return family;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace:lang=ja"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  bool japanese = false;
  if (match) {
    FcLangSet* langs = nullptr;
    FcChar8* name = nullptr;
    if (FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
        FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual &&
        FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
      family = reinterpret_cast<const char*>(name);
      japanese = true;
    }
    FcPatternDestroy(match);
  }
  if (!japanese) {
    FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, want, objects);
    if (fonts) {
      for (int i = 0; i < fonts->nfont; ++i) {
        int spacing = 0;
        FcChar8* name = nullptr;
        if (FcPatternGetInteger(fonts->fonts[i], FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_DUAL &&
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch) {
          family = reinterpret_cast<const char*>(name);
          break;
        }
      }
      FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(want);
  }
  return family;
}

// The printer's reading of the bytes: pages of lines of placed characters.
std::vector<PrintedPage> lay_out(std::string_view printed, int lines_per_page) {
  std::vector<PrintedPage> pages(1);
  PrintedPage* page = &pages.back();
  page->emplace_back();
  int column = 0;
  auto new_line = [&] {
    column = 0;
    if (static_cast<int>(page->size()) == lines_per_page) {
      pages.emplace_back();
      page = &pages.back();
    }
    page->emplace_back();
  };
  for (size_t i = 0; i < printed.size();) {
    uint8_t b = static_cast<uint8_t>(printed[i]);
    if (b == '\r') {
      column = 0;
      ++i;
      continue;
    }
    if (b == '\n') {
      new_line();
      ++i;
      continue;
    }
    if (b == '\t') {
      column = std::min(kColumns, (column / 8 + 1) * 8);
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      ++i;
      continue;
    }
    uint32_t cp = 0;
    int width = 1;
    if (is_sjis_lead(b) && i + 1 < printed.size() && is_sjis_trail(static_cast<uint8_t>(printed[i + 1]))) {
      cp = sjis_pair_to_codepoint(b, static_cast<uint8_t>(printed[i + 1]));
      width = 2;
      i += 2;
    } else {
      cp = sjis_single_to_codepoint(b);
      ++i;
    }
    if (cp == 0) cp = '?';  // a byte or pair that is no character
    if (column + width > kColumns) new_line();
    PlacedChar c{column, width, {}};
    append_utf8(c.text, cp);
    page->back().push_back(std::move(c));
    column += width;
  }
  // Empty lines at the end print nothing and make no page of their own.
  while (!pages.back().empty() && pages.back().back().empty()) {
    pages.back().pop_back();
    if (pages.back().empty() && pages.size() > 1) pages.pop_back();
  }
  return pages;
}

// Draws a run of characters that follow each other column by column,
// starting at x, on the baseline y.
void draw_run(cairo_t* cr, PangoContext* pango, const PrintedLine& line, size_t first, size_t last, double x,
              double y) {
  std::string text;
  std::vector<int> columns_at;  // per byte of text: the width of the character starting there, else 0
  for (size_t k = first; k < last; ++k) {
    columns_at.push_back(line[k].width);
    columns_at.resize(columns_at.size() + line[k].text.size() - 1, 0);
    text += line[k].text;
  }
  GList* items = pango_itemize(pango, text.c_str(), 0, static_cast<int>(text.size()), nullptr, nullptr);
  for (GList* l = items; l; l = l->next) {
    PangoItem* item = static_cast<PangoItem*>(l->data);
    PangoGlyphString* glyphs = pango_glyph_string_new();
    pango_shape_full(text.c_str() + item->offset, item->length, text.c_str(), static_cast<int>(text.size()),
                     &item->analysis, glyphs);
    // Fit each cluster to the width of its columns.
    int total = 0;
    for (int g = 0; g < glyphs->num_glyphs;) {
      int cluster = glyphs->log_clusters[g];
      int end = g;
      int shaped = 0;
      while (end < glyphs->num_glyphs && glyphs->log_clusters[end] == cluster)
        shaped += glyphs->glyphs[end++].geometry.width;
      int next_byte = end < glyphs->num_glyphs ? glyphs->log_clusters[end] : item->length;
      int columns = 0;
      for (int b = item->offset + cluster; b < item->offset + next_byte; ++b)
        columns += columns_at[static_cast<size_t>(b)];
      int target = static_cast<int>(columns * kCell * PANGO_SCALE + 0.5);
      int shift = (target - shaped) / 2;
      for (int k = g; k < end; ++k) glyphs->glyphs[k].geometry.x_offset += shift;
      glyphs->glyphs[end - 1].geometry.width += target - shaped;
      total += target;
      g = end;
    }
    PangoGlyphItem glyph_item{item, glyphs, 0, 0, 0};
    cairo_move_to(cr, x, y);
    pango_cairo_show_glyph_item(cr, text.c_str(), &glyph_item);
    x += static_cast<double>(total) / PANGO_SCALE;
    pango_glyph_string_free(glyphs);
    pango_item_free(item);
  }
  g_list_free(items);
}

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool typeset_pdf_with_pango(std::string_view printed, Paper paper, std::string& pdf, std::string& error) {
  pdf.clear();
  PageSize size = page_size(paper);
  int lines_per_page = static_cast<int>((size.height - 2 * kTopMargin) / kLinePitch);
  double left = (size.width - kColumns * kCell) / 2;
  std::vector<PrintedPage> pages = lay_out(printed, lines_per_page);

  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to_string, &pdf, size.width, size.height);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Posmikan");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Posmikan");
  cairo_t* cr = cairo_create(surface);
  PangoContext* pango = pango_cairo_create_context(cr);
  PangoFontDescription* font = pango_font_description_new();
  std::string family = japanese_monospace_family();
  pango_font_description_set_family(font, family.c_str());
  pango_font_description_set_absolute_size(font, kFontSize * PANGO_SCALE);
  pango_context_set_font_description(pango, font);
  pango_context_set_language(pango, pango_language_from_string("ja"));
  // Glyph positions exactly as the font gives them: the grid, not the
  // device's pixels, decides where characters go.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(pango, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(pango, FALSE);

  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const PrintedPage& page : pages) {
    for (size_t row = 0; row < page.size(); ++row) {
      const PrintedLine& line = page[row];
      double baseline = kTopMargin + static_cast<double>(row) * kLinePitch + kBaselineRatio * kLinePitch;
      // Runs of characters that follow each other without a gap or an
      // overprint are shaped together.
      for (size_t first = 0; first < line.size();) {
        size_t last = first + 1;
        while (last < line.size() && line[last].column == line[last - 1].column + line[last - 1].width) ++last;
        draw_run(cr, pango, line, first, last, left + line[first].column * kCell, baseline);
        first = last;
      }
    }
    cairo_show_page(cr);
  }
  pango_font_description_free(font);
  g_object_unref(pango);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(status);
    pdf.clear();
    return false;
  }
  return true;
}

}  // namespace pmk

extern "C" __attribute__((visibility("default"))) bool pmk_print_typeset_pdf(const char* printed, size_t size,
                                                                             int paper, std::string* pdf,
                                                                             std::string* error) {
  return pmk::typeset_pdf_with_pango(std::string_view(printed, size), paper == 1 ? pmk::Paper::letter : pmk::Paper::a4,
                                     *pdf, *error);
}
