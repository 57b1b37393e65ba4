/*
 * Runs command-line programs through the shell and turns what they print into page counts, lines
 * and placed words that tests can compare. The PDF readers all get their input from run_program.
 * pdf_lines chains pdf_text, text_lines and collapse_blanks, so expected lines passed through
 * collapse_blanks compare on equal terms. Nothing is kept between calls: each one starts its
 * program anew and sees the file as it then stands.
 */
#include "printing_tools.h"

#include <cstdio>
#include <cstdlib>

namespace pmk::test {

bool have_program(const std::string& name) {
  return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

std::string run_program(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The exit status is dropped, so a caller learns of a failure only from the output.
  pclose(p);
  return out;
}

std::string pdf_text(const std::string& file, bool layout, int page) {
  std::string command = "pdftotext -enc UTF-8";
  if (layout) command += " -layout";
  // First and last page are the same number, which limits the text to that one page; 0 gives the
  // whole document.
  if (page > 0) command += " -f " + std::to_string(page) + " -l " + std::to_string(page);
  // The "-" sends the text to standard output, and error messages join it, so a failed comparison
  // shows them.
  return run_program(command + " '" + file + "' - 2>&1");
}

int pdf_pages(const std::string& file) {
  std::string info = run_program("pdfinfo '" + file + "' 2>&1");
  size_t at = info.find("Pages:");
  if (at == std::string::npos) return -1;
  // 6 is the length of "Pages:", and atoi skips the blanks after it: "Pages:   3" gives 3.
  return std::atoi(info.c_str() + at + 6);
}

std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    // pdftotext puts a form feed at each page's end, which would otherwise stick to the next
    // page's first line.
    if (c == '\f') continue;
    if (c == '\n') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
      line.clear();
      continue;
    }
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!line.empty()) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<PdfWord> pdf_words(const std::string& file) {
  std::vector<PdfWord> words;
  std::string xml = run_program("pdftotext -bbox '" + file + "' - 2>/dev/null");
  auto number = [](const std::string& tag, const char* name) {
    size_t at = tag.find(std::string(name) + "=\"");
    // The 2 steps over the equals sign and the opening quote: for xMin="72.5" the number starts 4
    // + 2 characters after the match. A missing attribute gives -1.
    return at == std::string::npos ? -1.0 : std::atof(tag.c_str() + at + std::string(name).size() + 2);
  };
  int page = 0;
  for (size_t at = 0; (at = xml.find('<', at)) != std::string::npos;) {
    if (xml.compare(at, 5, "<page") == 0) {
      ++page;
      ++at;
      continue;
    }
    if (xml.compare(at, 6, "<word ") != 0) {
      ++at;
      continue;
    }
    size_t close = xml.find('>', at), end = xml.find("</word>", at);
    if (close == std::string::npos || end == std::string::npos) break;
    std::string tag = xml.substr(at, close - at);
    words.push_back(
        {page, number(tag, "xMin"), number(tag, "xMax"), number(tag, "yMin"), xml.substr(close + 1, end - close - 1)});
    // Leaves the position on the closing tag, which matches neither test above, so the scan steps
    // past it.
    at = end;
  }
  return words;
}

std::vector<std::string> collapse_blanks(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    std::string c;
    for (char ch : l) {
      // Drops blanks at the start and all but the first of a run: "  a   b" becomes "a b". Only
      // the ASCII space counts; a full-width space stays.
      if (ch == ' ' && (c.empty() || c.back() == ' ')) continue;
      c += ch;
    }
    while (!c.empty() && c.back() == ' ') c.pop_back();
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> pdf_lines(const std::string& file, int page) {
  return collapse_blanks(text_lines(pdf_text(file, true, page)));
}

}  // namespace pmk::test

// Fontconfig and Pango keep their configuration and font caches for the
// life of the process (a thread of Pango's fills them); LeakSanitizer
// counts those as leaks at the end.  They are not the program's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\nleak:libpango-1.0.so\nleak:libpangocairo-1.0.so\n";
}
