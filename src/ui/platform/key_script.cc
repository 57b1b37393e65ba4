/*
 * Turns a written key sequence into the byte strings the program takes as keys. The parser walks
 * the text once: unquoted words go through the name table, and quoted text is converted from UTF-8
 * to Shift-JIS one character at a time. Keys found before an error stay in the output list, so the
 * result counts only when the parser returns true.
 */
#include "ui/platform/key_script.h"

#include <cctype>

#include "ui/platform/key_codes.h"
#include "ui/platform/sjis.h"

namespace pmk {

std::string key_for_script_name(std::string_view name) {
  struct Named {
    std::string_view name;
    char code;  // special key code, or 0 for a control character below
    char control;
  };
  static constexpr Named table[] = {
      {"RET", 0, '\r'},
      {"ESC", 0, '\x1b'},
      {"TAB", 0, '\t'},
      {"BS", 0, '\b'},
      {"F1", keys::kF1, 0},
      {"F2", keys::kF2, 0},
      {"F3", keys::kF3, 0},
      {"F4", keys::kF4, 0},
      {"F5", keys::kF5, 0},
      {"F6", keys::kF6, 0},
      {"F7", keys::kF7, 0},
      {"F8", keys::kF8, 0},
      {"F9", keys::kF9, 0},
      {"F10", keys::kF10, 0},
      {"UP", keys::kUp, 0},
      {"DW", keys::kDown, 0},
      {"K", keys::kLeft, 0},
      {"M", keys::kRight, 0},
      {"HELP", keys::kHelp, 0},
      {"RUP", keys::kRollUp, 0},
      {"RDW", keys::kRollDown, 0},
      {"HOME", keys::kHomeClr, 0},
      {"INS", keys::kIns, 0},
      {"DEL", keys::kDel, 0},
      // Terminal mode's scrollback: back and forward a page.
      {"SHIFT+PGUP", keys::kViewBack, 0},
      {"SHIFT+PGDN", keys::kViewForward, 0},
  };
  // The table names are in upper case, so "f4" finds "F4" once it is converted.
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Named& n : table) {
    if (n.name != upper) continue;
    if (n.code != 0) return keys::special(n.code);
    return std::string(1, n.control);
  }
  // An empty string can't be a real key, since each entry yields at least one byte; the parser
  // relies on this to detect unknown names.
  return {};
}

bool parse_key_script(std::string_view script, std::vector<std::string>& keys, std::string& error) {
  keys.clear();
  size_t i = 0;
  while (i < script.size()) {
    const char c = script[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      // Only the same quote character closes a text, so "it's" in double quotes keeps its
      // apostrophe. There is no escape character.
      const size_t close = script.find(c, i + 1);
      if (close == std::string_view::npos) {
        error = "a text in the key script has no closing quote: " + std::string(script.substr(i));
        return false;
      }
      std::string_view text = script.substr(i + 1, close - i - 1);
      for (size_t k = 0; k < text.size();) {
        // next_utf8 moves k past the character, so the old position is kept to quote the character
        // in the error message.
        const size_t start = k;
        const uint32_t cp = next_utf8(text, k);
        std::string sjis;
        if (cp == 0xFFFD || !codepoint_to_sjis(cp, sjis)) {
          error =
              "the key script types a character that Shift-JIS lacks: " + std::string(text.substr(start, k - start));
          return false;
        }
        keys.push_back(sjis);
      }
      // Empty quotes add no key and are not an error.
      i = close + 1;
      continue;
    }
    size_t end = i;
    // A quote ends a word as a blank does, so F4"AB" gives three keys: F4, A and B.
    while (end < script.size() && script[end] != ' ' && script[end] != '\t' && script[end] != '\n' &&
           script[end] != '\r' && script[end] != '"' && script[end] != '\'')
      ++end;
    const std::string_view word = script.substr(i, end - i);
    std::string key = key_for_script_name(word);
    if (key.empty()) {
      error = "unknown key name in the key script: " + std::string(word);
      return false;
    }
    keys.push_back(std::move(key));
    i = end;
  }
  return true;
}

}  // namespace pmk
