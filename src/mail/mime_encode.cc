#include "mail/mime_encode.h"

#include <algorithm>
#include <cstdio>

#include "ui/platform/sjis.h"

namespace pmk {

namespace {

// The longest line of a header field that holds encoded words, and the
// longest encoded word (RFC 2047).
constexpr size_t kLineLimit = 76;
constexpr size_t kWordLimit = 75;
// Below this much room at the end of a line an encoded word starts a new line.
constexpr size_t kSmallestRoom = 30;
// A longer word of plain text is encoded, so that it can be folded.
constexpr size_t kLongestPlainWord = 76;

// CP932 lead bytes of JIS X 0208's rows: 1-8 (0x81-0x84), 16-62 (0x88,
// second half, to 0x9F) and 63-84 (0xE0-0xEA).  Row 13 (0x87) holds the NEC
// characters, rows 89-92 (0xED, 0xEE) and 0xFA-0xFC the IBM ones, 0xF0-0xF9
// the user-defined area: none of them is in JIS X 0208.
bool jis_x0208_code(uint8_t lead, uint8_t trail) {
  if (lead >= 0x81 && lead <= 0x84) return true;
  if (lead == 0x88) return trail >= 0x9F;
  return (lead >= 0x89 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA);
}

bool is_atext(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Plain printable ASCII that no reader takes for an encoded word.
bool plain_ascii(std::string_view word) {
  if (word.size() > kLongestPlainWord) return false;
  for (unsigned char c : word)
    if (c < 0x21 || c > 0x7E) return false;
  return word.find("=?") == std::string_view::npos;
}

bool atoms_only(std::string_view word) {
  if (word.empty() || word.size() > kLongestPlainWord || word.find("=?") != std::string_view::npos) return false;
  for (unsigned char c : word)
    if (!is_atext(c)) return false;
  return true;
}

std::string hex_byte(unsigned char c) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "=%02X", c);
  return buf;
}

// The Q form of bytes, with only the characters a phrase allows as they are.
std::string q_text(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("!*+-/").find(static_cast<char>(c)) != std::string_view::npos)
      out.push_back(static_cast<char>(c));
    else if (c == ' ')
      out.push_back('_');
    else
      out += hex_byte(c);
  }
  return out;
}

// A header field being laid out onto lines.
struct FieldWriter {
  std::string out;
  size_t column = 0;
  size_t on_line = 0;  // pieces on the current line: a fold needs one before it
};

void fold(FieldWriter& w) {
  w.out += "\n";
  w.column = 0;
  w.on_line = 0;
}

// Literal text after its whitespace, on a new line when it does not fit.
void put(FieldWriter& w, std::string_view sep, std::string_view text) {
  if (!sep.empty() && w.on_line > 0 && w.column + sep.size() + text.size() > kLineLimit) fold(w);
  w.out.append(sep);
  w.out.append(text);
  w.column += sep.size() + text.size();
  ++w.on_line;
}

// The next encoded word of a run: characters from index i on (off holds the
// byte offset of every character and the run's end), at most room
// characters long.  The rest of the run in one word when it fits; else the
// longest base64 word of whole characters whose length is a multiple of 3
// bytes (no padding, so readers that join the words' base64 decode it
// right); else, when no such cut fits, a Q word.  Empty when not even one
// character fits; next is where the following word starts.
std::string next_word(std::string_view run, const std::vector<size_t>& off, size_t i, size_t room, bool jis,
                      size_t& next) {
  const std::string_view prefix = jis ? "=?ISO-2022-JP?" : "=?UTF-8?";
  auto b_word = [&](const std::string& bytes) {
    std::string word;
    word.reserve(prefix.size() + 4 + (bytes.size() + 2) / 3 * 4);
    word.append(prefix);
    word += "B?";
    word += base64(bytes);
    word += "?=";
    return word;
  };
  const size_t n = off.size() - 1;
  auto bytes_of = [&](size_t a, size_t b) {
    std::string_view text = run.substr(off[a], off[b] - off[a]);
    if (!jis) return std::string(text);
    std::string out;
    utf8_to_iso2022jp(text, out);
    return out;
  };
  auto b_length = [&](size_t len) { return prefix.size() + 2 + (len + 2) / 3 * 4 + 2; };
  // The length of characters a to b in the charset; in UTF-8 without
  // writing them out.
  auto length_of = [&](size_t a, size_t b) { return jis ? bytes_of(a, b).size() : off[b] - off[a]; };
  // (A rest of more than twice the room in UTF-8 cannot fit in any charset.)
  if (off[n] - off[i] <= 2 * room && b_length(length_of(i, n)) <= room) {
    next = n;
    return b_word(bytes_of(i, n));
  }
  size_t best = 0;
  for (size_t j = i + 1; j < n; ++j) {
    size_t length = length_of(i, j);
    if (b_length(length) > room) break;
    if (length % 3 == 0) best = j;
  }
  if (best) {
    next = best;
    return b_word(bytes_of(i, best));
  }
  std::string q;
  for (size_t j = i + 1; j <= n; ++j) {
    std::string word = std::string(prefix) + "Q?" + q_text(bytes_of(i, j)) + "?=";
    if (word.size() > room) break;
    q = std::move(word);
    next = j;
  }
  return q;
}

// A run of text that must be encoded, as encoded words after sep, folded
// where a line fills up.
void put_encoded(FieldWriter& w, std::string_view sep, std::string_view run, ExportCharset charset) {
  std::string jis_form;
  bool jis = charset == ExportCharset::iso2022jp && utf8_to_iso2022jp(run, jis_form);
  std::vector<size_t> off;
  off.reserve(run.size() + 1);
  for (size_t k = 0; k < run.size();) {
    off.push_back(k);
    next_utf8(run, k);
  }
  off.push_back(run.size());
  std::string s(sep);
  // A run that one word can hold goes whole onto the next line rather than
  // cut at the end of this one (some readers show a blank between the words
  // of a name).
  size_t whole_length = (jis ? 18 : 12) + ((jis ? jis_form.size() : run.size()) + 2) / 3 * 4;
  if (whole_length <= kWordLimit && w.on_line > 0 && w.column + s.size() + whole_length > kLineLimit) {
    fold(w);
    if (s.empty()) s = " ";
  }
  for (size_t i = 0; i + 1 < off.size();) {
    size_t used = w.column + s.size();
    size_t room = used >= kLineLimit ? 0 : std::min(kWordLimit, kLineLimit - used);
    if (room < kSmallestRoom && w.on_line > 0) {
      fold(w);
      if (s.empty()) s = " ";
      continue;
    }
    size_t next = i;
    std::string word = next_word(run, off, i, room, jis, next);
    if (word.empty()) {
      if (w.on_line > 0) {
        fold(w);
        if (s.empty()) s = " ";
        continue;
      }
      word = next_word(run, off, i, kWordLimit, jis, next);
    }
    w.out += s;
    w.out += word;
    w.column += s.size() + word.size();
    ++w.on_line;
    s = " ";
    i = next;
  }
}

// Words of a text and the whitespace before each.
struct Word {
  std::string_view sep, text;
};
std::vector<Word> words_of(std::string_view s) {
  std::vector<Word> words;
  words.reserve(8);
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size() && is_blank(s[i])) ++i;
    size_t word = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    if (i > word) words.push_back({s.substr(start, word - start), s.substr(word, i - word)});
  }
  return words;
}

// Words laid out: those that pass keep() as they are, runs of the others
// (with the whitespace between them) as encoded words.
template <typename Keep>
void put_words(FieldWriter& w, std::string_view first_sep, std::string_view text, ExportCharset charset, Keep keep) {
  std::vector<Word> words = words_of(text);
  for (size_t k = 0; k < words.size();) {
    std::string_view sep = k == 0 ? first_sep : words[k].sep;
    if (keep(words[k].text)) {
      put(w, sep, words[k].text);
      ++k;
      continue;
    }
    size_t end = k + 1;
    while (end < words.size() && !keep(words[end].text)) ++end;
    const char* from = words[k].text.data();
    const char* to = words[end - 1].text.data() + words[end - 1].text.size();
    put_encoded(w, sep, std::string_view(from, static_cast<size_t>(to - from)), charset);
    k = end;
  }
}

void put_phrase(FieldWriter& w, std::string_view sep, std::string_view name, ExportCharset charset) {
  bool ascii = true;
  for (unsigned char c : name) ascii = ascii && c >= 0x20 && c < 0x7F;
  if (ascii && name.find("=?") == std::string_view::npos) {
    std::vector<Word> words = words_of(name);
    bool atoms = true;
    for (const Word& word : words) atoms = atoms && atoms_only(word.text);
    if (atoms) {
      for (size_t k = 0; k < words.size(); ++k) put(w, k == 0 ? sep : std::string_view(" "), words[k].text);
      return;
    }
    std::string quoted = "\"";
    if (name.size() > kLongestPlainWord) return put_words(w, sep, name, charset, atoms_only);
    for (char c : name) {
      if (c == '"' || c == '\\') quoted.push_back('\\');
      quoted.push_back(c);
    }
    put(w, sep, quoted + "\"");
    return;
  }
  put_words(w, sep, name, charset, atoms_only);
}

bool dot_atom_text(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string_view::npos) return false;
  for (unsigned char c : s)
    if (c != '.' && !is_atext(c)) return false;
  return true;
}

// The code point at text[i] when it separates destinations.
bool separator_at(std::string_view s, size_t i, size_t& next, bool& comma) {
  size_t k = i;
  uint32_t cp = next_utf8(s, k);
  next = k;
  comma = cp == ',' || cp == 0x3001 || cp == 0xFF0C || cp == 0xFF64;  // , 、 ， ､
  return comma || cp == ' ' || cp == '\t' || cp == 0x3000;
}

}  // namespace

bool utf8_to_iso2022jp(std::string_view utf8, std::string& out) {
  out.clear();
  bool kanji = false;
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      if (kanji) out += "\x1b(B";
      kanji = false;
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    uint32_t cp = next_utf8(utf8, i);
    std::string sj;
    if (cp == 0xFFFD || !codepoint_to_sjis(cp, sj) || sj.size() != 2) return false;
    uint8_t lead = static_cast<uint8_t>(sj[0]), trail = static_cast<uint8_t>(sj[1]);
    if (!jis_x0208_code(lead, trail)) return false;
    // Shift-JIS to JIS: two rows per lead byte, the trail byte picking the
    // row and the cell.
    unsigned row_pair = (lead >= 0xE0 ? lead - 0x40 : lead) - 0x81;
    unsigned j1 = row_pair * 2 + 0x21, j2;
    if (trail >= 0x9F) {
      ++j1;
      j2 = trail - 0x9F + 0x21;
    } else {
      j2 = trail - (trail > 0x7F ? 0x41 : 0x40) + 0x21;
    }
    if (!kanji) out += "\x1b$B";
    kanji = true;
    out.push_back(static_cast<char>(j1));
    out.push_back(static_cast<char>(j2));
  }
  if (kanji) out += "\x1b(B";
  return true;
}

std::string base64(std::string_view bytes) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out.push_back(kAlphabet[(v >> k) & 63]);
  }
  if (i < bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string quoted_printable(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 2);
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    size_t column = 0;
    for (size_t k = 0; k < line.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(line[k]);
      bool last = k + 1 == line.size();
      std::string piece;
      if ((c == ' ' || c == '\t') && !last)
        piece.push_back(static_cast<char>(c));
      else if (c >= 33 && c <= 126 && c != '=' && !(k == 0 && c == 'F' && line.substr(0, 5) == "From "))
        piece.push_back(static_cast<char>(c));
      else
        piece = hex_byte(c);
      // A soft break ("=") keeps every line within 76 characters; the last
      // piece of a line may use the place the "=" would take.
      size_t limit = last ? 76 : 75;
      if (column + piece.size() > limit) {
        out += "=\n";
        column = 0;
      }
      out += piece;
      column += piece.size();
    }
    if (lf == std::string_view::npos) break;
    out += "\n";
    start = lf + 1;
  }
  return out;
}

size_t longest_line(std::string_view text) {
  size_t longest = 0, start = 0;
  while (start <= text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    longest = std::max(longest, end - start);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return longest;
}

std::string text_field(std::string_view name, std::string_view utf8, ExportCharset charset) {
  // Printable ASCII that fits on the field's line (a Date, a Message-ID)
  // is written as it is, its blanks at either end left out.
  size_t first = utf8.find_first_not_of(" \t"), last = utf8.find_last_not_of(" \t");
  if (first != std::string_view::npos && name.size() + 2 + (last + 1 - first) <= kLineLimit &&
      utf8.find("=?") == std::string_view::npos &&
      std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; })) {
    std::string out;
    out.reserve(name.size() + 3 + (last + 1 - first));
    out.append(name);
    out += ": ";
    out.append(utf8.substr(first, last + 1 - first));
    out += '\n';
    return out;
  }
  FieldWriter w;
  w.out = std::string(name) + ":";
  w.column = w.out.size();
  put_words(w, " ", utf8, charset, plain_ascii);
  w.out += '\n';
  return std::move(w.out);
}

std::string structured_field(std::string_view name, const std::vector<HeaderPiece>& pieces, ExportCharset charset) {
  FieldWriter w;
  w.out = std::string(name) + ":";
  w.column = w.out.size();
  for (size_t k = 0; k < pieces.size(); ++k) {
    std::string_view sep = k == 0 ? std::string_view(" ") : std::string_view(pieces[k].sep);
    if (pieces[k].phrase)
      put_phrase(w, sep, pieces[k].text, charset);
    else
      put(w, sep, pieces[k].text);
  }
  w.out += '\n';
  return std::move(w.out);
}

bool is_dot_atom(std::string_view s) { return dot_atom_text(s) && s.find("=?") == std::string_view::npos; }

bool is_addr_spec(std::string_view s) {
  // At most 64 octets of local part and 254 in all, as mail servers take them.
  size_t at = s.rfind('@');
  return at != std::string_view::npos && at <= 64 && s.size() <= 254 && is_dot_atom(s.substr(0, at)) &&
         is_dot_atom(s.substr(at + 1));
}

std::string local_part_of(std::string_view id, bool& changed) {
  changed = false;
  if (dot_atom_text(id) && id.find('=') == std::string_view::npos) return std::string(id);
  std::string out;
  for (size_t k = 0; k < id.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(id[k]);
    bool dot_fits = c == '.' && k > 0 && k + 1 < id.size() && id[k - 1] != '.';
    if ((is_atext(c) && c != '=') || dot_fits) {
      out.push_back(static_cast<char>(c));
    } else {
      out += hex_byte(c);
      changed = true;
    }
  }
  return out;
}

bool split_mailbox(std::string_view text, std::string& name, std::string& addr) {
  name.clear();
  addr.assign(text);
  size_t open = text.rfind('<');
  if (open != std::string_view::npos && !text.empty() && text.back() == '>') {
    addr.assign(text.substr(open + 1, text.size() - open - 2));
    std::string_view n = text.substr(0, open);
    while (!n.empty() && is_blank(n.back())) n.remove_suffix(1);
    while (!n.empty() && is_blank(n.front())) n.remove_prefix(1);
    if (n.size() >= 2 && n.front() == '"' && n.back() == '"') n = n.substr(1, n.size() - 2);
    name.assign(n);
  }
  return is_addr_spec(addr);
}

std::vector<HeaderPiece> mailbox_pieces(std::string_view name_utf8, std::string_view addr) {
  if (name_utf8.empty()) return {{"", std::string(addr), false}};
  return {{"", std::string(name_utf8), true}, {" ", "<" + std::string(addr) + ">", false}};
}

std::vector<HeaderPiece> destination_pieces(std::string_view destination_utf8, std::string_view domain,
                                            size_t& not_addresses) {
  // Items at the commas, tokens at the blanks.
  std::vector<std::vector<std::string>> items(1);
  std::string token;
  for (size_t i = 0; i < destination_utf8.size();) {
    size_t next = i;
    bool comma = false;
    if (separator_at(destination_utf8, i, next, comma)) {
      if (!token.empty()) items.back().push_back(token);
      token.clear();
      if (comma) items.emplace_back();
    } else {
      token.append(destination_utf8.substr(i, next - i));
    }
    i = next;
  }
  if (!token.empty()) items.back().push_back(token);

  std::vector<HeaderPiece> pieces;
  auto add = [&pieces](std::vector<HeaderPiece> p) {
    if (!pieces.empty()) pieces.push_back({"", ",", false});
    p.front().sep = pieces.empty() ? "" : " ";
    pieces.insert(pieces.end(), p.begin(), p.end());
  };
  auto join = [](const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
  };
  for (const std::vector<std::string>& item : items) {
    // Words before a "<addr>" are its name; the others are each an address,
    // a User-ID or text, runs of text kept together as one group's name.
    std::vector<std::string> before;
    auto settle = [&]() {
      std::vector<std::string> text;
      auto flush = [&]() {
        if (text.empty()) return;
        add({{"", join(text), true}, {" ", ":;", false}});
        ++not_addresses;
        text.clear();
      };
      for (const std::string& t : before) {
        if (t.find('@') != std::string::npos ? is_addr_spec(t) : t.size() <= 64 && is_dot_atom(t)) {
          flush();
          add({{"", t.find('@') != std::string::npos ? t : t + "@" + std::string(domain), false}});
        } else {
          text.push_back(t);
        }
      }
      flush();
      before.clear();
    };
    for (const std::string& t : item) {
      size_t open = t.find('<');
      std::string inner = open == std::string::npos || t.back() != '>' ? "" : t.substr(open + 1, t.size() - open - 2);
      if (!inner.empty() && is_addr_spec(inner)) {
        if (open > 0) before.push_back(t.substr(0, open));
        add(mailbox_pieces(join(before), inner));
        before.clear();
      } else {
        before.push_back(t);
      }
    }
    settle();
  }
  if (pieces.empty()) pieces.push_back({"", "undisclosed-recipients:;", false});
  return pieces;
}

}  // namespace pmk
