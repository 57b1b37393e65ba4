// The message forms of the export: encoded words as GMime-based readers
// (notmuch, mu) join and decode them, ISO-2022-JP of JIS X 0208, phrases,
// local parts and address lists that no name can forge, quoted-printable.
#include "mail/mime_encode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pmk {
namespace {

// Decodes base64 leniently: each letter adds six bits to v, every fourth one releases three bytes,
// and characters outside the alphabet, such as newlines, are skipped. With stop_at_padding the
// first '=' ends the decoding, so "QUI=QUJD" gives just "AB"; decode_runs uses that to show what a
// joining reader would lose.
std::string unbase64(std::string_view s, bool stop_at_padding) {
  std::string out;
  uint32_t v = 0;
  int n = 0;
  for (char c : s) {
    int d;
    if (c >= 'A' && c <= 'Z')
      d = c - 'A';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      d = c - '0' + 52;
    else if (c == '+')
      d = 62;
    else if (c == '/')
      d = 63;
    else if (c == '=' && stop_at_padding)
      break;
    else
      continue;
    v = (v << 6) | static_cast<uint32_t>(d);
    // Four letters fill 24 bits; the casts keep the low eight of each shift. Clearing n and v
    // starts the next group clean, which the leftover handling below relies on.
    if (++n == 4) {
      out.push_back(static_cast<char>(v >> 16));
      out.push_back(static_cast<char>(v >> 8));
      out.push_back(static_cast<char>(v));
      n = 0;
      v = 0;
    }
  }
  // An incomplete group: two letters hold 12 bits, one byte and four spare bits, so "QQ" is 1040
  // and 1040 >> 4 is 65, 'A'. Three letters hold two bytes and two spare bits. A single leftover
  // letter holds no whole byte and gives nothing.
  if (n == 2) out.push_back(static_cast<char>(v >> 4));
  if (n == 3) {
    out.push_back(static_cast<char>(v >> 10));
    out.push_back(static_cast<char>(v >> 2));
  }
  return out;
}

// Undoes the Q encoding of header words: "a=20b" and "a_b" both give "a b". An '=' with fewer than
// two characters after it is copied as it stands.
std::string unq(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_')
      out.push_back(' ');
    else if (s[i] == '=' && i + 2 < s.size())
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16))), i += 2;
    else
      out.push_back(s[i]);
  }
  return out;
}

// For an encoded word, text is the payload still in its B or Q form. The empty encoding of a plain
// word is what decode_runs and the tests use to find where a run of encoded words ends.
struct Word {
  std::string charset, encoding, text;  // encoding empty: plain text
};

// A field's value unfolded and cut into whitespace-separated words.
std::vector<Word> words_of_field(const std::string& field) {
  // Without a colon find gives npos, and npos + 1 wraps to 0, so the whole string is taken as the
  // value.
  std::string value = field.substr(field.find(':') + 1);
  // Only the newlines go. The blank that begins a continuation line stays and keeps the words on
  // either side of the fold apart.
  std::string unfolded;
  for (char c : value)
    if (c != '\n') unfolded.push_back(c);
  std::vector<Word> words;
  size_t i = 0;
  while (i < unfolded.size()) {
    while (i < unfolded.size() && unfolded[i] == ' ') ++i;
    size_t end = unfolded.find(' ', i);
    if (end == std::string::npos) end = unfolded.size();
    std::string w = unfolded.substr(i, end - i);
    // The size check keeps the opening "=?" and the closing "?=" from sharing a character, as they
    // would in "=?=".
    if (w.size() > 4 && w.compare(0, 2, "=?") == 0 && w.compare(w.size() - 2, 2, "?=") == 0) {
      // In "=?UTF-8?B?QUJD?=" q1 is 7 and q2 is 9: the charset is 5 characters from 2, the
      // encoding 1 from 8, and the text 16 - 9 - 3 = 4 from 10.
      size_t q1 = w.find('?', 2), q2 = w.find('?', q1 + 1);
      words.push_back({w.substr(2, q1 - 2), w.substr(q1 + 1, q2 - q1 - 1), w.substr(q2 + 1, w.size() - q2 - 3)});
    } else if (!w.empty()) {
      words.push_back({"", "", w});
    }
    i = end;
  }
  return words;
}

// The bytes of each run of encoded words, decoded as GMime 3.2 decodes
// them: the base64 of neighbouring words of one charset joined, decoding
// stopping at the first padding.  And the same decoded word by word.
void decode_runs(const std::string& field, std::vector<std::string>& joined, std::vector<std::string>& separate) {
  std::vector<Word> words = words_of_field(field);
  for (size_t k = 0; k < words.size();) {
    if (words[k].encoding.empty()) {
      ++k;
      continue;
    }
    std::string b64, one_by_one, qtext;
    size_t end = k;
    for (; end < words.size() && !words[end].encoding.empty(); ++end) {
      const Word& w = words[end];
      if (w.encoding == "B") {
        b64 += w.text;
        one_by_one += unbase64(w.text, false);
      } else {
        // A Q word interrupts the base64, so what has gathered is decoded first; otherwise its
        // bytes would land after those of the Q word.
        if (!b64.empty()) qtext += unbase64(b64, true);
        b64.clear();
        qtext += unq(w.text);
        one_by_one += unq(w.text);
      }
    }
    joined.push_back(qtext + unbase64(b64, true));
    separate.push_back(one_by_one);
    // The run holds at least the word at k, so end is past k and the loop moves on.
    k = end;
  }
}

// Each subject is encoded, then checked in three ways: the lengths of lines and words, the same
// bytes whether a run is decoded joined or word by word, and, for UTF-8, the original text put
// together again.
TEST(MimeEncode, EncodedWordsReadWholeWhenReadersJoinTheirBase64) {
  struct Case {
    const char* text;
    ExportCharset charset;
    const char* plain_start;  // the field's first plain words, unfolded
  } cases[] = {
      {"Re: 新年度の例会のお知らせと会費の納入に", ExportCharset::utf8, "Subject: Re: =?"},
      {"Re: 新年度の例会のお知らせと会費の納入に", ExportCharset::iso2022jp, "Subject: Re: =?"},
      {"4/13 例会のお知らせと会費の納入について", ExportCharset::utf8, "Subject: 4/13 =?"},
      {"4/13 例会のお知らせと会費の納入について", ExportCharset::iso2022jp, "Subject: 4/13 =?"},
      // No cut of whole characters is a multiple of 3 bytes: Q words.
      {"(漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢)", ExportCharset::utf8, "Subject: =?"},
      // Blanks inside a run are part of it; ASCII between runs stays plain.
      {"漢字 かな and ｶﾀｶﾅ①", ExportCharset::iso2022jp, "Subject: =?ISO-2022-JP?"},
      {"Ünïcödé ½ ÄÖÜ äöü ß Ünïcödé ½ ÄÖÜ äöü ß Ünïcödé", ExportCharset::utf8, "Subject: =?"},
  };
  for (const Case& c : cases) {
    std::string field = text_field("Subject", c.text, c.charset);
    SCOPED_TRACE(field);
    std::string unfolded;
    for (char ch : field)
      if (ch != '\n') unfolded.push_back(ch);
    EXPECT_EQ(unfolded.compare(0, strlen(c.plain_start), c.plain_start), 0);
    size_t start = 0;
    // The scan counts on each line of the field ending in a newline, the last one too. The length
    // lf - start leaves the newline out.
    while (start < field.size()) {
      size_t lf = field.find('\n', start);
      EXPECT_LE(lf - start, 76u);
      start = lf + 1;
    }
    std::vector<Word> words = words_of_field(field);
    for (size_t k = 0; k < words.size(); ++k) {
      if (words[k].encoding.empty()) continue;
      // The 7 is the frame around charset and text: "=?", '?', the encoding letter, '?' and "?=".
      // With UTF-8 that leaves 75 - 12 = 63 characters for the text.
      EXPECT_LE(words[k].text.size() + words[k].charset.size() + 7, 75u);
      bool last_of_run = k + 1 == words.size() || words[k + 1].encoding.empty();
      // Padding inside a run would stop a joining reader there, so every B word but the last must
      // hold a multiple of 3 bytes.
      if (!last_of_run && words[k].encoding == "B") {
        EXPECT_NE(words[k].text.back(), '=') << k;
      }
      if (words[k].charset == "ISO-2022-JP") {
        // Every word ends in ASCII: it holds whole characters.
        std::string bytes = words[k].encoding == "B" ? unbase64(words[k].text, false) : unq(words[k].text);
        // The last escape sequence must be the switch back to ASCII. A word without any escape is
        // ASCII throughout.
        size_t esc = bytes.rfind('\x1b');
        if (esc != std::string::npos) {
          EXPECT_EQ(bytes.substr(esc, 3), "\x1b(B");
        }
      }
    }
    std::vector<std::string> joined, separate;
    decode_runs(field, joined, separate);
    EXPECT_EQ(joined, separate);
    // Back together, plain words and runs give the text.
    std::string text(c.text), rebuilt;
    // The ISO-2022-JP runs decode to JIS bytes, which cannot be compared directly with the UTF-8
    // source text.
    if (c.charset == ExportCharset::utf8) {
      size_t run = 0;
      for (size_t k = 0; k < words.size(); ++k) {
        if (!rebuilt.empty()) rebuilt += " ";
        if (words[k].encoding.empty()) {
          rebuilt += words[k].text;
          continue;
        }
        // One entry of separate covers a whole run, so run goes up once and the loop below skips
        // the run's other words.
        rebuilt += separate[run++];
        while (k + 1 < words.size() && !words[k + 1].encoding.empty()) ++k;
      }
      EXPECT_EQ(rebuilt, text);
    }
  }
}

// Left plain, the middle word would be shown by a reader as "ABC". Encoded once more, it decodes
// to the characters the user typed.
TEST(MimeEncode, TextThatLooksLikeAnEncodedWordIsEncoded) {
  std::string field = text_field("Subject", "see =?UTF-8?B?QUJD?= here", ExportCharset::utf8);
  std::vector<Word> words = words_of_field(field);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].text, "see");
  EXPECT_EQ(unbase64(words[1].text, false), "=?UTF-8?B?QUJD?=");
  EXPECT_EQ(words[2].text, "here");
  EXPECT_EQ(text_field("Subject", "plain ASCII", ExportCharset::iso2022jp), "Subject: plain ASCII\n");
}

// Each character becomes two 7-bit bytes between ESC $ B and ESC ( B: 漢 is 0x3441, written "4A".
// Where ok is false the conversion must refuse the text, and jis is not looked at.
TEST(MimeEncode, Iso2022JpHoldsWhatJisX0208Holds) {
  struct Case {
    const char* utf8;
    bool ok;
    const char* jis;
  } cases[] = {
      // What CP932 decodes 0x8160, 0x817C, 0x8161, 0x81CA, 0x815C, 0x8191
      // and 0x8192 to: JIS 0x2141, 0x215D, 0x2142, 0x224C, 0x213D, 0x2171,
      // 0x2172.
      {"～－∥￢―￠￡", true, "\x1b$B!A!]!B\"L!=!q!r\x1b(B"},
      {"漢a\nかな\n", true, "\x1b$B4A\x1b(Ba\n\x1b$B$+$J\x1b(B\n"},  // each line ends in ASCII
      {"凜熙", true, "\x1b$Bt%t&\x1b(B"},                            // the last cells of row 84
      {"①", false, ""},                                              // NEC row 13
      {"ⅰ", false, ""},                                              // IBM extension
      {"髙", false, ""},                                             // IBM extension (0xFBFC)
      {"ｶ", false, ""},                                              // half-width katakana
      {"\xef\xbf\xbd", false, ""},                                   // U+FFFD
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(utf8_to_iso2022jp(c.utf8, out), c.ok) << c.utf8;
    if (c.ok) {
      EXPECT_EQ(out, c.jis) << c.utf8;
    }
  }
}

// Names with commas or quotes become quoted strings, other scripts become encoded words, and an
// empty name leaves the bare address. The second table covers local parts made from ids.
TEST(MimeEncode, NamesArePhrasesAndAddressesTheirOwn) {
  struct Case {
    const char* name;
    const char* field;
  } cases[] = {
      {"John Smith", "From: John Smith <PMK00002@nifty.jp>\n"},
      {"Smith, \"J\" (x)", "From: \"Smith, \\\"J\\\" (x)\" <PMK00002@nifty.jp>\n"},
      {"\"q\" <x@evil.jp>", "From: \"\\\"q\\\" <x@evil.jp>\" <PMK00002@nifty.jp>\n"},
      {"山田　太郎", "From: =?UTF-8?B?5bGx55Sw44CA5aSq6YOO?= <PMK00002@nifty.jp>\n"},
      {"Taro 山田", "From: Taro =?UTF-8?B?5bGx55Sw?= <PMK00002@nifty.jp>\n"},
      {"=?UTF-8?B?QUJD?=", "From: =?UTF-8?B?PT9VVEYtOD9CP1FVSkQ/PQ==?= <PMK00002@nifty.jp>\n"},
      {"", "From: PMK00002@nifty.jp\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(structured_field("From", mailbox_pieces(c.name, "PMK00002@nifty.jp"), ExportCharset::utf8), c.field)
        << c.name;

  // An '=' in the id is itself escaped, so "a=3D" becomes "a=3D3D" and cannot be confused with an
  // escaped "a=". A dot is escaped at the start or after another dot, where an address may not
  // have one.
  struct Id {
    const char* id;
    const char* local;
    bool changed;
  } ids[] = {
      {"PMK00002", "PMK00002", false}, {"x@evil.j", "x=40evil.j", true}, {"a b", "a=20b", true},
      {".ab", "=2Eab", true},          {"a..b", "a.=2Eb", true},         {"a=3D", "a=3D3D", true},
      {"\x82\xa0", "=82=A0", true},    {"<x>", "=3Cx=3E", true},
  };
  for (const Id& i : ids) {
    bool changed = false;
    EXPECT_EQ(local_part_of(i.id, changed), i.local) << i.id;
    EXPECT_EQ(changed, i.changed) << i.id;
  }
}

// Anything that cannot be read as an address becomes a group without members, "name :;", and is
// counted in not_addresses. A destination with no entries still gives a valid field and counts
// nothing.
TEST(MimeEncode, DestinationsBecomeAListOfAddressesAndNamedGroups) {
  struct Case {
    const char* destination;
    const char* field;
    size_t not_addresses;
  } cases[] = {
      {"PMK00002,PMK00004", "To: PMK00002@nifty.jp, PMK00004@nifty.jp\n", 0},
      {"PMK00002、PMK00004，PMK00005 PMK00006",
       "To: PMK00002@nifty.jp, PMK00004@nifty.jp, PMK00005@nifty.jp,\n"
       " PMK00006@nifty.jp\n",
       0},
      {"PMK00002､PMK00004", "To: PMK00002@nifty.jp, PMK00004@nifty.jp\n", 0},  // "、" made half-width
      {"taro@example.jp", "To: taro@example.jp\n", 0},
      {"Taro <taro@example.jp>", "To: Taro <taro@example.jp>\n", 0},
      {"山田さん PMK00002", "To: =?UTF-8?B?5bGx55Sw44GV44KT?= :;, PMK00002@nifty.jp\n", 1},
      {"x@@y", "To: \"x@@y\" :;\n", 1},
      {"=?UTF-8?B?QUJD?=@evil.jp", "To: =?UTF-8?B?PT9VVEYtOD9CP1FVSkQ/PUBldmlsLmpw?= :;\n", 1},
      {"", "To: undisclosed-recipients:;\n", 0},
      {" , 、", "To: undisclosed-recipients:;\n", 0},
  };
  for (const Case& c : cases) {
    size_t not_addresses = 0;
    EXPECT_EQ(structured_field("To", destination_pieces(c.destination, "nifty.jp", not_addresses), ExportCharset::utf8),
              c.field)
        << c.destination;
    EXPECT_EQ(not_addresses, c.not_addresses) << c.destination;
  }
  // A destination line of any length folds within 998 octets a line.
  for (const std::string& token : {std::string(2000, 'a'), std::string(2000, '@'), std::string(500, 'x') + "@y.jp"}) {
    // These tokens are longer than a line and have no blank to fold at, so folding between words
    // alone would not pass.
    size_t n = 0;
    std::string field = structured_field("To", destination_pieces(token + " 漢字", "nifty.jp", n), ExportCharset::utf8);
    size_t start = 0;
    while (start < field.size()) {
      size_t lf = field.find('\n', start);
      EXPECT_LE(lf - start, 76u) << token.substr(0, 10);
      start = lf + 1;
    }
  }
  std::string name, addr;
  EXPECT_TRUE(split_mailbox("Me <me@example.jp>", name, addr));
  EXPECT_EQ(name + "|" + addr, "Me|me@example.jp");
  EXPECT_TRUE(split_mailbox("\"Me, too\" <me@example.jp>", name, addr));
  EXPECT_EQ(name, "Me, too");
  EXPECT_FALSE(split_mailbox("me at example", name, addr));
  // A name never reads as another address.
  EXPECT_TRUE(split_mailbox("<x@y> <z@w>", name, addr));
  // The name holds something shaped like an address; quoting it leaves z@w as the sole address in
  // the field.
  EXPECT_EQ(structured_field("From", mailbox_pieces(name, addr), ExportCharset::utf8), "From: \"<x@y>\" <z@w>\n");
}

// Undoes quoted-printable: "=" before a newline is a soft break and vanishes with it, and any
// other "=" takes the next two characters as a hex byte.
std::string un_qp(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The soft break has to be tested first: std::stoi skips leading whitespace, so "=\nF" would
    // otherwise be read as the byte 0x0F.
    if (s[i] == '=' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
    } else if (s[i] == '=') {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

TEST(MimeEncode, QuotedPrintableKeepsLinesShortAndReadsBack) {
  std::string long_line;
  // Each round adds 4 bytes, making one line of 1600 that cannot fit without soft breaks.
  for (int i = 0; i < 400; ++i) long_line += "あa";
  // The short lines hold the delicate cases: a blank and a tab before a newline, "From " at the
  // start of a line, a literal '=', and an empty last line.
  std::string text = long_line + " \nFrom here\n= x\t\n\n";
  std::string qp = quoted_printable(text);
  EXPECT_EQ(un_qp(qp), text);
  EXPECT_LE(longest_line(qp), 76u);
  // The F of "From " is written =46 because mbox files use that word at the start of a line to
  // separate messages. The tab is written =09 since trailing whitespace may be lost on the way.
  EXPECT_NE(qp.find("\n=46rom here\n=3D x=09\n\n"), std::string::npos);
  EXPECT_EQ(longest_line("ab\nabcd\n\nabc"), 4u);
}

}  // namespace
}  // namespace pmk
