// The CP932 table in both directions and the Shift-JIS text helpers.
#include "ui/platform/sjis.h"

#include <gtest/gtest.h>

#include <set>

#include "ui/platform/cp932_iconv.h"

namespace pmk {
namespace {

// Each decoded pair is encoded back and must give either its own code or another code that decodes
// to the same character. Pairs that decode to 0 have no character and are skipped, so the counts
// after the loops guard against a table that passes by being mostly empty.
TEST(Cp932, EveryTwoByteCodeSurvivesARoundTrip) {
  int codes = 0, exact = 0, duplicates = 0;
  std::set<int> duplicate_leads;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      uint32_t cp = sjis_pair_to_codepoint(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      if (cp == 0) continue;
      ++codes;
      ASSERT_TRUE(is_sjis_lead(static_cast<uint8_t>(lead)));
      ASSERT_TRUE(is_sjis_trail(static_cast<uint8_t>(trail)));
      std::string back;
      ASSERT_TRUE(codepoint_to_sjis(cp, back)) << std::hex << lead << trail;
      ASSERT_EQ(back.size(), 2u);
      const int code = lead << 8 | trail;
      const int got = static_cast<uint8_t>(back[0]) << 8 | static_cast<uint8_t>(back[1]);
      if (got == code) {
        ++exact;
      } else {
        // CP932 holds some characters twice (NEC and IBM copies): the copy
        // chosen on the way back is the same character.
        ++duplicates;
        duplicate_leads.insert(lead);
        EXPECT_EQ(sjis_pair_to_codepoint(static_cast<uint8_t>(back[0]), static_cast<uint8_t>(back[1])), cp);
      }
      // And through UTF-8 as the terminal sees it.
      std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      // Compared with back and not with bytes, because a duplicate code returns as the chosen copy
      // on this path too.
      EXPECT_EQ(to_sjis(to_utf8(bytes)), back);
    }
  }
  EXPECT_GE(codes, 7900);  // JIS X 0208 with the NEC and IBM extensions, and the user-defined area
  EXPECT_GT(exact, 7000);
  EXPECT_LT(duplicates, 500);
  for (int lead : duplicate_leads)
    EXPECT_TRUE((lead >= 0x81 && lead <= 0x87) || lead == 0xED || lead == 0xEE || (lead >= 0xFA && lead <= 0xFC))
        << std::hex << lead;
}

TEST(Cp932, TheBuiltInTableIsTheCLibrarysConverter) {
  cp932_iconv::Table t;
  ASSERT_TRUE(cp932_iconv::build_table(t));
  int differ = 0;
  for (int code = 0; code < 65536; ++code) {
    const uint32_t cp = sjis_pair_to_codepoint(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF));
    // A high byte that is not a lead byte must give 0 whatever the converter's table holds there;
    // code 0x0041, for example, has high byte 0x00.
    const uint32_t want = is_sjis_lead(static_cast<uint8_t>(code >> 8)) ? t.decode[code] : 0;
    // Every mismatch is counted, but only the first nine are printed, so a wrong table does not
    // flood the log. The count runs on through the second loop and is checked at the end.
    if (cp != want && ++differ < 10) ADD_FAILURE() << std::hex << code << ": " << cp << " not " << want;
  }
  for (uint32_t cp = 0x80; cp < 65536; ++cp) {
    if (cp >= 0xFF61 && cp <= 0xFF9F) continue;  // half-width katakana: one byte
    std::string bytes;
    const bool has = codepoint_to_sjis(cp, bytes);
    const uint16_t want = t.encode[cp];
    const uint16_t got =
        bytes.size() == 2 ? static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) << 8 | static_cast<uint8_t>(bytes[1]))
                          : 0;
    // A one-byte result leaves got at 0 while has is true, so it counts as a difference even where
    // the table has no code.
    if ((has != (want != 0) || got != want) && ++differ < 10) ADD_FAILURE() << std::hex << "U+" << cp;
  }
  EXPECT_EQ(differ, 0);
}

TEST(Cp932, SingleBytes) {
  for (int b = 0x20; b < 0x7F; ++b)
    EXPECT_EQ(sjis_single_to_codepoint(static_cast<uint8_t>(b)), static_cast<uint32_t>(b));
  for (int b = 0xA1; b <= 0xDF; ++b) {
    uint32_t cp = sjis_single_to_codepoint(static_cast<uint8_t>(b));
    // The katakana lie in the same order in both sets: 0xB1 is 0x10 past 0xA1 and gives 0xFF71.
    EXPECT_EQ(cp, 0xFF61u + (b - 0xA1));
    std::string back;
    ASSERT_TRUE(codepoint_to_sjis(cp, back));
    EXPECT_EQ(back, std::string(1, static_cast<char>(b)));
  }
  for (int b : {0x80, 0xA0, 0xFD, 0xFE, 0xFF}) EXPECT_EQ(sjis_single_to_codepoint(static_cast<uint8_t>(b)), 0u);
}

TEST(Cp932, TextsOfTheProgram) {
  EXPECT_EQ(SJ("処理選択　"), "\x8f\x88\x97\x9d\x91\x49\x91\xf0\x81\x40");
  EXPECT_EQ(SJ("ﾀｰﾐﾅﾙ ﾓｰﾄﾞ"), "\xc0\xb0\xd0\xc5\xd9 \xd3\xb0\xc4\xde");
  // The literal is split because a hex escape takes all the hex digits that follow, and the 1
  // would become part of it.
  EXPECT_EQ(SJ("f･1"),
            "f\xa5"
            "1");
  EXPECT_EQ(to_utf8(SJ("Ｚｅｐｈｙｒｉｏ")), "Ｚｅｐｈｙｒｉｏ");
  EXPECT_EQ(SJ("Ｚｅｐｈｙｒｉｏ").size(), 16u);
  EXPECT_EQ(to_sjis("é"), "?");
  EXPECT_EQ(to_utf8("\x82"), "\xef\xbf\xbd") << "a lone lead byte";
}

TEST(SjisText, WidthsPadCutAndBlanks) {
  EXPECT_EQ(fit_width("abc", 5), "abc  ");
  EXPECT_EQ(fit_width("abcdef", 4), "abcd");
  // Column 3 would hold only the first half of the second character, so a space takes its place
  // and the width stays 3.
  EXPECT_EQ(cut_width(SJ("あい"), 3), SJ("あ") + " ");
  EXPECT_EQ(cut_width(SJ("あい"), 4), SJ("あい"));
  // Unlike fit_width, cut_width does not pad a short text.
  EXPECT_EQ(cut_width("ab", 5), "ab");
  EXPECT_EQ(cut_width("a" + SJ("い"), 2), "a ");
  struct {
    std::string in, out;
  } trims[] = {
      {"abc  ", "abc"},
      {"abc" + SJ("　　") + " ", "abc"},
      {" " + SJ("　"), ""},
      {SJ("ァ"), SJ("ァ")},  // 83 40: its trail byte is not a blank
      {"a " + SJ("ア") + " ", "a " + SJ("ア")},
      {"", ""},
  };
  for (const auto& t : trims) EXPECT_EQ(trim_blanks(t.in), t.out) << to_utf8(t.in);
  EXPECT_TRUE(is_blank(" " + SJ("　") + " "));
  EXPECT_FALSE(is_blank(SJ("ァ")));
  // Offset 2 is the trail byte of the pair at 1 and 2, so the character starts at 1.
  EXPECT_EQ(sjis_char_start("a" + SJ("あ") + "b", 2), 1u);
  EXPECT_EQ(sjis_char_start("a" + SJ("あ") + "b", 3), 3u);
  // "@" is 0x40, the same value as the trail byte before it; only its position after a complete
  // pair makes it a character of its own.
  EXPECT_EQ(sjis_char_start(SJ("ァ") + "@", 2), 2u);
}

}  // namespace
}  // namespace pmk
