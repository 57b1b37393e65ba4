// Mail import: Internet messages read with GMime, turned into received
// mails in CP932 (see mime_import.h for the mapping).
#include "mail/mime_import.h"

#include <gmime/gmime.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "ui/platform/sjis.h"

namespace pmk {

namespace {

// "〓", the mark of a character that has no place in CP932.
constexpr std::string_view kGeta = "\x81\xac";

// CP932 text being written: line ends and control bytes handled alike for
// every charset.  In one_line mode (header values) a line end is a control
// byte like any other.
struct Cp932Out {
  std::string s;
  ImportCounts* c;
  bool one_line = false;
  bool pending_cr = false;
  const uint16_t* codes = cp932_two_byte_codes();

  void settle_cr() {
    if (pending_cr) ++c->dropped;
    pending_cr = false;
  }
  void ascii(uint8_t b) {
    if (!one_line && b == '\n') {
      pending_cr = false;  // CR LF and LF alike
      s += "\r\n";
      return;
    }
    if (!one_line && b == '\r') {
      settle_cr();
      pending_cr = true;
      return;
    }
    settle_cr();
    if (b == '\t' || (b >= 0x20 && b != 0x7f))
      s.push_back(static_cast<char>(b));
    else
      ++c->dropped;
  }
  void bytes(std::string_view sjis) {
    settle_cr();
    s.append(sjis);
  }
  void bad() {
    settle_cr();
    s.append(kGeta);
    ++c->replaced;
  }
  void unicode(uint32_t cp) {
    if (cp < 0x80) return ascii(static_cast<uint8_t>(cp));
    settle_cr();
    if (cp < 0x3040) {
      remap(cp);
      if (cp == 0) return;
      if (cp < 0x80) {  // NO-BREAK SPACE made a blank
        s.push_back(static_cast<char>(cp));
        return;
      }
    }
    if (cp >= 0xFF61 && cp <= 0xFF9F) {  // half-width katakana: one byte
      s.push_back(static_cast<char>(0xA1 + (cp - 0xFF61)));
      return;
    }
    const uint16_t code = cp < 0x10000 ? codes[cp] : 0;
    if (code == 0) return bad();
    s.push_back(static_cast<char>(code >> 8));
    s.push_back(static_cast<char>(code & 0xFF));
  }
  // Below the kana: C1 controls dropped (cp becomes 0), and the JIS X 0208
  // forms that CP932 writes at the same codes under its own (full-width)
  // code points taken as those, as the export maps them back.
  void remap(uint32_t& cp) {
    if (cp < 0xA0) {  // C1 controls
      ++c->dropped;
      cp = 0;
      return;
    }
    switch (cp) {
      case 0x301C:
        cp = 0xFF5E;
        break;  // WAVE DASH
      case 0x2212:
        cp = 0xFF0D;
        break;  // MINUS SIGN
      case 0x2016:
        cp = 0x2225;
        break;  // DOUBLE VERTICAL LINE
      case 0x00AC:
        cp = 0xFFE2;
        break;  // NOT SIGN
      case 0x2014:
        cp = 0x2015;
        break;  // EM DASH
      case 0x00A2:
        cp = 0xFFE0;
        break;  // CENT SIGN
      case 0x00A3:
        cp = 0xFFE1;
        break;  // POUND SIGN
      case 0x00A0:
        cp = 0x20;
        break;  // NO-BREAK SPACE
      default:
        break;
    }
  }
  std::string finish() {
    settle_cr();
    return std::move(s);
  }
};

// One code point of UTF-8 at text[i], strictly: a byte that starts no valid
// sequence is returned as 0xFFFD and passed over alone.
uint32_t strict_utf8(std::string_view t, size_t& i) {
  uint8_t b = static_cast<uint8_t>(t[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || i + static_cast<size_t>(extra) >= t.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (i + static_cast<size_t>(k) >= t.size() || (static_cast<uint8_t>(t[i + k]) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (static_cast<uint8_t>(t[i + k]) & 0x3F);
  }
  static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

bool valid_utf8(std::string_view t) {
  for (size_t i = 0; i < t.size();) {
    size_t at = i;
    if (strict_utf8(t, i) == 0xFFFD && !(t.substr(at, 3) == "\xef\xbf\xbd")) return false;
  }
  return true;
}

std::string utf8_to_cp932(std::string_view utf8, ImportCounts& c, bool one_line) {
  Cp932Out o{{}, &c, one_line};
  o.s.reserve(utf8.size() + utf8.size() / 16 + 16);
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    uint8_t b = p[i];
    // Printable ASCII, and the three-byte sequences of kana and kanji, go
    // the short way; the rest through the strict reader.
    if (b >= 0x20 && b < 0x7f && !o.pending_cr) {
      size_t j = i + 1;
      while (j < n && p[j] >= 0x20 && p[j] < 0x7f) ++j;
      o.s.append(utf8.data() + i, j - i);
      i = j;
    } else if (b < 0x80) {
      o.ascii(b);
      ++i;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80 &&
               (b != 0xE0 || p[i + 1] >= 0xA0) && b != 0xED) {
      // Neither overlong (E0 80-9F) nor a surrogate (ED A0-BF); ED 80-9F
      // is valid but rare, and left to the strict reader.
      o.unicode(static_cast<uint32_t>(b & 0x0F) << 12 | static_cast<uint32_t>(p[i + 1] & 0x3F) << 6 |
                static_cast<uint32_t>(p[i + 2] & 0x3F));
      i += 3;
    } else {
      o.unicode(strict_utf8(utf8, i));
    }
  }
  return o.finish();
}

// A JIS X 0208 code (both bytes 0x21-0x7E) as its Shift-JIS bytes, when
// CP932 has a character there.
bool jis_to_sjis(uint8_t j1, uint8_t j2, Cp932Out& o) {
  if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return false;
  uint8_t s1 = static_cast<uint8_t>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
  uint8_t s2 = static_cast<uint8_t>((j1 & 1) ? j2 + (j2 < 0x60 ? 0x1F : 0x20) : j2 + 0x7E);
  if (sjis_pair_to_codepoint(s1, s2) == 0) return false;
  char pair[2] = {static_cast<char>(s1), static_cast<char>(s2)};
  o.bytes(std::string_view(pair, 2));
  return true;
}

// ISO-2022-JP as mailers wrote it: ASCII and JIS-Roman, JIS X 0208 (both
// designations, NEC's row 13 included as CP932 holds it), half-width
// katakana by ESC ( I or SO/SI; JIS X 0212 has no place in CP932.
void iso2022jp_to_cp932(std::string_view t, Cp932Out& o) {
  enum { ascii, jis0208, kana, jis0212 } mode = ascii;
  bool shifted = false;  // SO: half-width katakana
  for (size_t i = 0; i < t.size();) {
    uint8_t b = static_cast<uint8_t>(t[i]);
    if (b == 0x1B) {
      std::string_view e = t.substr(i + 1, 3);
      size_t n = 0;
      if (e.substr(0, 2) == "(B" || e.substr(0, 2) == "(J")
        mode = ascii, n = 2;
      else if (e.substr(0, 2) == "$B" || e.substr(0, 2) == "$@")
        mode = jis0208, n = 2;
      else if (e.substr(0, 2) == "(I")
        mode = kana, n = 2;
      else if (e == "$(D")
        mode = jis0212, n = 3;
      else if (e == "$(B" || e == "$(Q" || e == "$(O")
        mode = jis0208, n = 3;
      if (n == 0) {
        ++o.c->dropped;  // an ESC that designates nothing known
        ++i;
      } else {
        i += 1 + n;
      }
      continue;
    }
    if (b == 0x0E || b == 0x0F) {
      shifted = b == 0x0E;
      ++i;
      continue;
    }
    if (b < 0x21 || b >= 0x7F) {
      // Line ends and controls; a line end also ends a two-byte run, as
      // mailers of the time were lenient about the closing ESC ( B.
      if (b == '\n') mode = ascii, shifted = false;
      if (b >= 0x80) {
        o.bad();
      } else {
        o.ascii(b);
      }
      ++i;
      continue;
    }
    if (shifted || mode == kana) {
      if (b >= 0x21 && b <= 0x5F) {
        char k = static_cast<char>(b + 0x80);
        o.bytes(std::string_view(&k, 1));
      } else {
        o.bad();
      }
      ++i;
      continue;
    }
    if (mode == ascii) {
      o.ascii(b);
      ++i;
      continue;
    }
    if (i + 1 >= t.size() || static_cast<uint8_t>(t[i + 1]) < 0x21 || static_cast<uint8_t>(t[i + 1]) > 0x7E) {
      o.bad();
      ++i;
      continue;
    }
    uint8_t b2 = static_cast<uint8_t>(t[i + 1]);
    if (mode == jis0212 || !jis_to_sjis(b, b2, o)) o.bad();
    i += 2;
  }
}

void eucjp_to_cp932(std::string_view t, Cp932Out& o) {
  for (size_t i = 0; i < t.size();) {
    uint8_t b = static_cast<uint8_t>(t[i]);
    if (b < 0x80) {
      o.ascii(b);
      ++i;
    } else if (b == 0x8E && i + 1 < t.size() && static_cast<uint8_t>(t[i + 1]) >= 0xA1 &&
               static_cast<uint8_t>(t[i + 1]) <= 0xDF) {
      o.bytes(t.substr(i + 1, 1));
      i += 2;
    } else if (b == 0x8F && i + 2 < t.size()) {
      o.bad();  // JIS X 0212
      i += 3;
    } else if (b >= 0xA1 && b <= 0xFE && i + 1 < t.size() && static_cast<uint8_t>(t[i + 1]) >= 0xA1 &&
               static_cast<uint8_t>(t[i + 1]) <= 0xFE) {
      if (!jis_to_sjis(b - 0x80, static_cast<uint8_t>(t[i + 1]) - 0x80, o)) o.bad();
      i += 2;
    } else {
      o.bad();
      ++i;
    }
  }
}

void sjis_to_cp932(std::string_view t, Cp932Out& o) {
  for (size_t i = 0; i < t.size();) {
    uint8_t b = static_cast<uint8_t>(t[i]);
    if (b < 0x80) {
      o.ascii(b);
      ++i;
    } else if (is_halfwidth_katakana(b)) {
      o.bytes(t.substr(i, 1));
      ++i;
    } else if (is_sjis_lead(b) && i + 1 < t.size() && is_sjis_trail(static_cast<uint8_t>(t[i + 1])) &&
               sjis_pair_to_codepoint(b, static_cast<uint8_t>(t[i + 1])) != 0) {
      o.bytes(t.substr(i, 2));
      i += 2;
    } else {
      o.bad();
      ++i;
    }
  }
}

// Any other charset through iconv to UTF-8; a byte it cannot read is "〓".
bool iconv_to_cp932(std::string_view t, const char* charset, Cp932Out& o) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in(t), utf8;
  char* ip = in.data();
  size_t il = in.size();
  char buf[8192];
  while (il > 0) {
    char* op = buf;
    size_t ol = sizeof buf;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    utf8.append(buf, static_cast<size_t>(op - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // EILSEQ or EINVAL: the byte is no character here.
      utf8 += "\xef\xbf\xbd";
      ++ip;
      --il;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  for (size_t i = 0; i < utf8.size();) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      o.ascii(b);
      ++i;
    } else {
      o.unicode(strict_utf8(utf8, i));
    }
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool one_of(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s == n) return true;
  return false;
}

}  // namespace

std::string utf8_to_cp932_text(std::string_view utf8, ImportCounts& c) { return utf8_to_cp932(utf8, c, false); }

bool charset_to_cp932_text(std::string_view bytes, std::string_view charset, std::string& out, ImportCounts& c) {
  std::string cs = lower(charset);
  Cp932Out o{{}, &c, false};
  o.s.reserve(bytes.size());
  bool known = true;
  if (one_of(cs, {"iso-2022-jp", "iso-2022-jp-1", "iso-2022-jp-2", "iso-2022-jp-3", "csiso2022jp", "jis"})) {
    iso2022jp_to_cp932(bytes, o);
  } else if (one_of(cs, {"shift_jis", "shift-jis", "sjis", "x-sjis", "cp932", "windows-31j", "ms_kanji", "csshiftjis",
                         "ms932", "x-ms-cp932", "shift_jisx0213"})) {
    sjis_to_cp932(bytes, o);
  } else if (one_of(cs, {"euc-jp", "x-euc-jp", "eucjp", "cseucpkdfmtjapanese", "euc-jis-2004"})) {
    eucjp_to_cp932(bytes, o);
  } else if (one_of(cs, {"utf-8", "utf8", "us-ascii", "ascii", ""})) {
    out = utf8_to_cp932(bytes, c, false);
    return true;
  } else {
    known = iconv_to_cp932(bytes, std::string(charset).c_str(), o);
    if (!known) {
      out = utf8_to_cp932(bytes, c, false);
      return false;
    }
  }
  out = o.finish();
  return known;
}

std::string html_to_plain_text(std::string_view html) {
  std::string text;
  bool space = false;  // a blank is due before the next word
  bool pre = false;
  // A line end after the text so far; a blank line when blank.  Never an
  // empty line at the start, never two in a row.
  auto line_end = [&](bool blank) {
    space = false;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return;
    if (text.back() != '\n') text.push_back('\n');
    if (blank && text.compare(text.size() - std::min<size_t>(2, text.size()), 2, "\n\n") != 0) text.push_back('\n');
  };
  auto put = [&](std::string_view s) {
    if (space && !text.empty() && text.back() != '\n') text.push_back(' ');
    space = false;
    text.append(s);
  };
  for (size_t i = 0; i < html.size();) {
    char ch = html[i];
    if (ch == '<') {
      if (html.substr(i, 4) == "<!--") {
        size_t e = html.find("-->", i + 4);
        i = e == std::string_view::npos ? html.size() : e + 3;
        continue;
      }
      size_t e = html.find('>', i);
      if (e == std::string_view::npos) e = html.size();
      std::string tag = lower(html.substr(i + 1, e - i - 1));
      i = std::min(html.size(), e + 1);
      bool closing = !tag.empty() && tag[0] == '/';
      std::string name = tag.substr(closing ? 1 : 0);
      name = name.substr(0, name.find_first_of(" \t\r\n/"));
      if (!closing && (name == "script" || name == "style")) {
        size_t end = lower(html.substr(i)).find("</" + name);
        i = end == std::string::npos ? html.size() : i + end;
        continue;
      }
      if (name == "pre") pre = !closing;
      if (name == "br") {
        space = false;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty() && text.compare(text.size() - std::min<size_t>(2, text.size()), 2, "\n\n") != 0)
          text.push_back('\n');
      } else if (name == "li" || name == "tr" || name == "div" || name == "table") {
        line_end(false);
        if (name == "li" && !closing) put("・");
      } else if (name == "p" || (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') ||
                 name == "blockquote") {
        line_end(true);
      } else if (name == "td" || name == "th") {
        space = true;
      }
      continue;
    }
    if (ch == '&') {
      size_t e = html.find(';', i);
      if (e != std::string_view::npos && e - i <= 10) {
        std::string ent = lower(html.substr(i + 1, e - i - 1));
        uint32_t cp = 0;
        if (ent == "amp")
          cp = '&';
        else if (ent == "lt")
          cp = '<';
        else if (ent == "gt")
          cp = '>';
        else if (ent == "quot")
          cp = '"';
        else if (ent == "apos")
          cp = '\'';
        else if (ent == "nbsp")
          cp = ' ';
        else if (ent.size() > 1 && ent[0] == '#') {
          bool hex = ent[1] == 'x';
          std::string digits = ent.substr(hex ? 2 : 1);
          if (!digits.empty() && digits.size() <= 7 &&
              digits.find_first_not_of(hex ? "0123456789abcdef" : "0123456789") == std::string::npos)
            cp = static_cast<uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
          if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        }
        if (cp != 0) {
          std::string u;
          append_utf8(u, cp);
          put(u);
          i = e + 1;
          continue;
        }
      }
    }
    if (!pre && (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n')) {
      space = true;
      ++i;
      continue;
    }
    if (pre && ch == '\n') {
      text.push_back('\n');
      ++i;
      continue;
    }
    put(html.substr(i, 1));
    ++i;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!text.empty()) text.push_back('\n');
  return text;
}

// ---- Reading a message with GMime

namespace {

// GMime, set up once, with the parser options every message is read with
// (made once: they are the same for every message).
GMimeParserOptions* gmime_options() {
  static GMimeParserOptions* const options = [] {
    g_mime_init();
    GMimeParserOptions* o = g_mime_parser_options_new();
    g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    // Raw 8-bit header text: UTF-8 when it is, else the Japanese charsets.
    const char* fallback[] = {"utf-8", "iso-2022-jp", "shift_jis", "euc-jp", "iso-8859-1", nullptr};
    g_mime_parser_options_set_fallback_charsets(o, fallback);
    return o;
  }();
  return options;
}

// A part's content decoded (quoted-printable, base64), read in place in
// the memory stream it was written to: a large text is not copied again.
struct DecodedContent {
  GMimeStream* mem = nullptr;
  std::string_view bytes;
  DecodedContent() = default;
  DecodedContent(const DecodedContent&) = delete;
  DecodedContent& operator=(const DecodedContent&) = delete;
  ~DecodedContent() {
    if (mem) g_object_unref(mem);
  }
};

void decode_content(GMimePart* part, DecodedContent& out) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return;
  out.mem = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, out.mem);
  GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.mem));
  if (a && a->len) out.bytes = std::string_view(reinterpret_cast<const char*>(a->data), a->len);
}

int64_t decoded_size(GMimeObject* object) {
  GMimeStream* null = g_mime_stream_null_new();
  if (GMIME_IS_PART(object)) {
    if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object)))
      g_mime_data_wrapper_write_to_stream(content, null);
  } else {
    g_mime_object_write_to_stream(object, nullptr, null);
  }
  int64_t n = static_cast<int64_t>(GMIME_STREAM_NULL(null)->written);
  g_object_unref(null);
  return n;
}

std::string content_type_of(GMimeObject* object) {
  GMimeContentType* t = g_mime_object_get_content_type(object);
  if (!t) return "application/octet-stream";
  char* s = g_mime_content_type_get_mime_type(t);
  std::string type = s ? lower(s) : "application/octet-stream";
  g_free(s);
  return type;
}

struct PartWalk {
  GMimePart* plain = nullptr;
  GMimePart* html = nullptr;
  std::vector<GMimeObject*> attachments;
  std::vector<GMimeObject*> other_text;  // inline text parts not taken
  int depth_exceeded = 0;
};

void walk(GMimeObject* object, PartWalk& w, int depth) {
  if (depth > 32) {
    ++w.depth_exceeded;
    return;
  }
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* mp = GMIME_MULTIPART(object);
    int n = g_mime_multipart_get_count(mp);
    for (int k = 0; k < n; ++k) walk(g_mime_multipart_get_part(mp, k), w, depth + 1);
    return;
  }
  if (GMIME_IS_MESSAGE_PART(object)) {
    w.attachments.push_back(object);
    return;
  }
  if (!GMIME_IS_PART(object)) return;
  GMimePart* part = GMIME_PART(object);
  const char* disposition = g_mime_object_get_disposition(object);
  bool attachment = (disposition && g_ascii_strcasecmp(disposition, "attachment") == 0) ||
                    (g_mime_part_get_filename(part) != nullptr && !g_mime_object_get_content_type(object)) ||
                    GMIME_IS_APPLICATION_PKCS7_MIME(object);
  std::string type = content_type_of(object);
  if (!attachment && type == "text/plain") {
    if (!w.plain)
      w.plain = part;
    else
      w.other_text.push_back(object);
    return;
  }
  if (!attachment && type == "text/html") {
    if (!w.html) w.html = part;
    return;
  }
  w.attachments.push_back(object);
}

// The charset of a text part: its label, or for an unlabelled part a look
// at the bytes (mail of the 1990s often went out with none).
std::string charset_of(GMimeObject* object, std::string_view bytes) {
  const char* label = g_mime_object_get_content_type_parameter(object, "charset");
  if (label && *label) return label;
  if (bytes.find("\x1b$B") != std::string_view::npos || bytes.find("\x1b$@") != std::string_view::npos)
    return "iso-2022-jp";
  if (valid_utf8(bytes)) return "utf-8";
  return "shift_jis";
}

}  // namespace

bool read_message(std::string_view bytes, ImportedMessage& m, std::string& why) {
  GMimeParserOptions* options = gmime_options();
  m = ImportedMessage{};
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, options);
  g_object_unref(parser);
  g_object_unref(stream);
  if (!message) {
    why = "no message could be read";
    return false;
  }
  if (InternetAddressList* from = g_mime_message_get_from(message)) {
    for (int k = 0; k < internet_address_list_length(from); ++k) {
      InternetAddress* a = internet_address_list_get_address(from, k);
      if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
      if (const char* name = internet_address_get_name(a)) m.name = name;
      if (const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))) m.address = addr;
      break;
    }
  }
  if (m.address.empty()) m.problems.push_back("no sender address");
  if (GDateTime* date = g_mime_message_get_date(message)) {
    m.has_date = true;
    m.unix_time = g_date_time_to_unix(date);
  } else {
    m.problems.push_back("no date that can be read");
  }
  if (const char* subject = g_mime_message_get_subject(message)) m.subject = subject;

  PartWalk w;
  if (GMimeObject* body = g_mime_message_get_mime_part(message)) walk(body, w, 0);
  if (w.depth_exceeded) m.problems.push_back("parts nested too deep left out");
  GMimePart* chosen = w.plain ? w.plain : w.html;
  if (chosen) {
    DecodedContent content;
    decode_content(chosen, content);
    std::string_view raw = content.bytes;
    std::string charset = charset_of(GMIME_OBJECT(chosen), raw);
    ImportCounts probe;
    if (chosen == w.html) {
      // HTML is read in its charset like plain text, then made plain.
      std::string sj;
      if (!charset_to_cp932_text(raw, charset, sj, probe))
        m.problems.push_back("unknown charset \"" + charset + "\", read as UTF-8");
      std::string utf8 = to_utf8(sj);
      m.text = html_to_plain_text(utf8);
    } else {
      if (!charset_to_cp932_text(raw, charset, m.text_cp932, probe))
        m.problems.push_back("unknown charset \"" + charset + "\", read as UTF-8");
      m.text_is_cp932 = true;
    }
    if (probe.replaced) m.problems.push_back(std::to_string(probe.replaced) + " bytes not valid in " + charset);
  }
  auto list = [&](GMimeObject* object) {
    std::string name;
    if (GMIME_IS_PART(object)) {
      if (const char* f = g_mime_part_get_filename(GMIME_PART(object))) name = f;
    } else if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      if (inner && g_mime_message_get_subject(inner)) name = g_mime_message_get_subject(inner);
    }
    if (name.empty()) name = "(no name)";
    m.attachments.push_back(name + " (" + content_type_of(object) + ", " + std::to_string(decoded_size(object)) +
                            " bytes)");
  };
  for (GMimeObject* o : w.other_text) list(o);
  for (GMimeObject* o : w.attachments) list(o);
  g_object_unref(message);
  return true;
}

// ---- The received mail

namespace {

bool same_domain(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string header_value(std::string_view utf8, ImportCounts& c) { return utf8_to_cp932(utf8, c, true); }

std::string trim_right_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

std::string received_mail_bytes(const ImportedMessage& m, const ImportSettings& s, ImportCounts& c) {
  std::string name = header_value(m.name, c);
  std::string local = m.address, domain;
  if (size_t at = m.address.rfind('@'); at != std::string::npos) {
    local = m.address.substr(0, at);
    domain = m.address.substr(at + 1);
  }
  std::string user_id = cut_width(header_value(local, c), 8);
  bool nifty = !domain.empty() && (same_domain(domain, s.domain) || same_domain(domain, "niftyserve.or.jp"));
  // The address is kept whole when the User-ID cannot give it back.
  bool whole_address = !m.address.empty() && !(nifty && user_id == local);

  std::string date(8, ' '), time(5, ' ');
  if (m.has_date) {
    time_t t = static_cast<time_t>(m.unix_time + 9 * 3600);
    struct tm tm {};
    if (gmtime_r(&t, &tm)) {
      char d[32], h[32];
      std::snprintf(d, sizeof d, "%02d/%02d/%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday);
      std::snprintf(h, sizeof h, "%02d:%02d", tm.tm_hour, tm.tm_min);
      date = d;
      time = h;
    }
  }
  std::string mail = SJ("発：") + fit_width(name, 16) + SJ("（") + fit_width(user_id, 8) + SJ("）") + SJ("　日時：") +
                     date + " " + time + "\r\n";
  std::string subject = trim_right_blanks(header_value(m.subject, c));
  std::string title = trim_right_blanks(cut_width(subject, 40));
  mail += SJ("　　件名：") + title + "\r\n";
  if (whole_address) {
    std::string from = m.name.empty() ? m.address : m.name + " <" + m.address + ">";
    mail += "From: " + header_value(from, c) + "\r\n";
  }
  if (title != subject) mail += "Subject: " + subject + "\r\n";
  std::string text = m.text_is_cp932 ? m.text_cp932 : utf8_to_cp932(m.text, c, false);
  // Trailing empty lines are left out, as the export leaves them out.
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 &&
         (text.size() == 2 || text.compare(text.size() - 4 < text.size() ? text.size() - 4 : 0, 2, "\r\n") == 0))
    text.resize(text.size() - 2);
  if (!text.empty() && text.compare(text.size() - 2 < text.size() ? text.size() - 2 : 0, 2, "\r\n") != 0)
    text += "\r\n";
  mail += text;
  if (!m.attachments.empty()) {
    if (!text.empty()) mail += "\r\n";
    for (const std::string& a : m.attachments) mail += SJ("添付ファイル：") + header_value(a, c) + "\r\n";
  }
  return mail;
}

// ---- mbox

namespace {

constexpr size_t kPiece = size_t{64} << 10;

// Makes sure the buffer holds, from r.at, a whole line or kPiece bytes of
// one, unless the file ends first.  False when nothing is left.
bool fill(MboxReader& r) {
  while (true) {
    size_t lf = r.buffer.find('\n', r.at);
    if (lf != std::string::npos || r.buffer.size() - r.at >= kPiece || r.eof) return r.at < r.buffer.size();
    if (r.at > 0) {
      r.buffer.erase(0, r.at);
      r.at = 0;
    }
    size_t old = r.buffer.size();
    const size_t block = std::max<size_t>(r.read_block, 1);
    r.buffer.resize(old + block);
    ssize_t n;
    do n = ::read(r.fd, r.buffer.data() + old, block);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      r.error = errno;
      r.buffer.resize(old);
      r.eof = true;
      return false;
    }
    r.buffer.resize(old + static_cast<size_t>(n));
    if (n == 0) r.eof = true;
  }
}

// The next piece of a line: a whole line with its LF, or a part of a long one.
std::string_view take_piece(MboxReader& r, bool& whole) {
  size_t lf = r.buffer.find('\n', r.at);
  size_t end = lf == std::string::npos ? r.buffer.size() : lf + 1;
  end = std::min(end, r.at + kPiece);
  whole = end > r.at && r.buffer[end - 1] == '\n';
  std::string_view piece(r.buffer.data() + r.at, end - r.at);
  r.at = end;
  return piece;
}

bool is_empty_line(std::string_view line) { return line == "\n" || line == "\r\n"; }

}  // namespace

MboxNext next_mbox_message(MboxReader& r, std::string& message) {
  message.clear();
  bool line_start = true;
  if (!r.started) {
    // Up to and through the first "From " line.
    while (fill(r)) {
      bool whole = false;
      std::string_view piece = take_piece(r, whole);
      bool from = line_start && piece.substr(0, 5) == "From ";
      line_start = whole;
      if (from) {
        while (!line_start && fill(r)) take_piece(r, line_start);
        r.started = true;
        break;
      }
    }
    if (!r.started) return r.error ? MboxNext::failed : MboxNext::end;
    line_start = true;
  }
  bool too_large = false, any = false, prev_empty = false;
  while (fill(r)) {
    size_t before = r.at;
    bool whole = false;
    std::string_view piece = take_piece(r, whole);
    if (line_start && prev_empty && piece.substr(0, 5) == "From ") {
      // The next message's separator: the empty line before it belongs to
      // the mbox, not to this message.
      if (!too_large) {
        if (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0)
          message.resize(message.size() - 2);
        else if (!message.empty())
          message.pop_back();
      }
      r.at = before;
      bool lw = false;
      take_piece(r, lw);
      while (!lw && fill(r)) take_piece(r, lw);
      return too_large ? MboxNext::too_large : MboxNext::message;
    }
    any = true;
    if (line_start)
      prev_empty = is_empty_line(piece);
    else
      prev_empty = false;
    if (!too_large) {
      // mboxrd: ">From ", ">>From ", ... lose one ">".
      if (line_start && piece.size() > 5 && piece[0] == '>') {
        size_t k = piece.find_first_not_of('>');
        if (k != std::string_view::npos && piece.substr(k, 5) == "From ") piece.remove_prefix(1);
      }
      // Looked at before the bytes are taken, so that a message never holds
      // more than the limit (nor grows its buffer past it).
      if (message.size() + piece.size() > r.max_message) {
        too_large = true;
        message.clear();
        message.shrink_to_fit();
      } else {
        message.append(piece);
      }
    }
    line_start = whole;
  }
  if (r.error) return MboxNext::failed;
  if (!any) return MboxNext::end;
  if (too_large) return MboxNext::too_large;
  if (prev_empty && !message.empty()) {
    if (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0)
      message.resize(message.size() - 2);
    else
      message.pop_back();
  }
  return MboxNext::message;
}

}  // namespace pmk
