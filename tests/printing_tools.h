// Tools for the printing tests: running a program, reading a PDF's text
// back with poppler's pdftotext.
#pragma once

#include <string>
#include <vector>

namespace pmk::test {

// Whether a program is on the PATH.
bool have_program(const std::string& name);
// Runs a shell command; its standard output.
std::string run_program(const std::string& command);
// The text of a PDF (all pages, or page `page`), as pdftotext reads it; in
// layout mode the characters keep their columns.
std::string pdf_text(const std::string& file, bool layout = false, int page = 0);
int pdf_pages(const std::string& file);
// The words of a PDF with their places, as pdftotext -bbox finds them.
struct PdfWord {
  int page;  // from 1
  double x_min, x_max, y_min;
  std::string text;
};
std::vector<PdfWord> pdf_words(const std::string& file);
// The lines of pdftotext's layout mode with the blanks inside each line
// collapsed to one and those around it removed: the text and its lines,
// empty lines included, without the widths of the gaps.
std::vector<std::string> pdf_lines(const std::string& file, int page = 0);
// The same collapsing for the lines a test expects.
std::vector<std::string> collapse_blanks(const std::vector<std::string>& lines);
// A text's lines without form feeds and trailing blanks; empty lines at the
// end dropped.
std::vector<std::string> text_lines(const std::string& text);

}  // namespace pmk::test
