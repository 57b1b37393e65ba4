// Keys from a terminal's bytes: escape sequences of xterm, VT220, rxvt, the
// linux console and tmux/screen; typed text in UTF-8 and other sets; the
// escape time.
#include "ui/platform/terminal_keys.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "ui/platform/key_codes.h"
#include "ui/platform/key_table.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {
namespace {

// The names of the keys decoded from bytes fed at once and given time to
// settle: special keys by the key reader's names (plus INS and DEL), others
// as UTF-8 text.
std::vector<std::string> decode(std::string_view bytes, const std::string& charset = "UTF-8") {
  KeyDecoder d(charset);
  // The bytes arrive at time 0 and the loop asks at 1.0, far past the escape time, so a lone ESC
  // at the end comes out as a key instead of being held back.
  d.feed(bytes, 0.0);
  std::vector<std::string> out;
  std::string key;
  while (d.take(1.0, key)) {
    // A special key is exactly two bytes, NUL and a code. The size test matters: a typed Ctrl+@ is
    // one NUL byte, has no key[1] to look up, and falls through to the text branch.
    if (key.size() == 2 && key[0] == '\0') {
      std::string name = special_key_name(key[1]);
      if (key[1] == keys::kIns) name = "INS";
      if (key[1] == keys::kDel) name = "DEL";
      if (key[1] == keys::kScreenshot) name = "SCREENSHOT";
      if (key[1] == keys::kViewBack) name = "VIEW BACK";
      if (key[1] == keys::kViewForward) name = "VIEW FORWARD";
      // A code that still has no name shows as "?", so a failing test reports an unnamed special
      // key rather than an empty string.
      out.push_back(name.empty() ? "?" : name);
    } else if (key == "\r") {
      out.push_back("RET");
    } else if (key == "\x1b") {
      out.push_back("ESC");
    } else if (key == "\b") {
      out.push_back("BS");
    } else if (key == "\t") {
      out.push_back("TAB");
    } else {
      // Decoded text is in Shift-JIS whatever set the terminal uses; turning it back to UTF-8 lets
      // the tests write what they expect as plain literals.
      out.push_back(to_utf8(key));
    }
  }
  return out;
}

struct SequenceCase {
  // Passed on as a C string, so a sequence here cannot contain NUL. In the Alt+digit rows the
  // literal is split after \x1b because a hex escape takes in the hex digits that follow: "\x1b1"
  // would be one escape, not ESC and 1.
  const char* bytes;
  const char* key;
  // Printed only when the case fails, to tell which terminal or modifier the bytes belong to.
  const char* where;
};

// clang-format off
const SequenceCase kSequences[] = {
    {"\x1bOP", "F1", "xterm, tmux"}, {"\x1bOQ", "F2", "xterm"}, {"\x1bOR", "F3", "xterm"}, {"\x1bOS", "F4", "xterm"},
    {"\x1b[11~", "F1", "VT220, rxvt, PuTTY"}, {"\x1b[12~", "F2", "rxvt"}, {"\x1b[13~", "F3", "rxvt"}, {"\x1b[14~", "F4", "rxvt"},
    {"\x1b[[A", "F1", "linux console"}, {"\x1b[[B", "F2", "linux console"}, {"\x1b[[C", "F3", "linux console"},
    {"\x1b[[D", "F4", "linux console"}, {"\x1b[[E", "F5", "linux console"},
    {"\x1b[15~", "F5", "xterm"}, {"\x1b[17~", "F6", "xterm"}, {"\x1b[18~", "F7", "xterm"}, {"\x1b[19~", "F8", "xterm"},
    {"\x1b[20~", "F9", "xterm"}, {"\x1b[21~", "F10", "xterm"},
    {"\x1b[1;2P", "F1", "xterm shift"}, {"\x1b[1;5R", "F3", "xterm ctrl"}, {"\x1b[15;2~", "F5", "xterm shift"},
    {"\x1b[21;5~", "F10", "xterm ctrl"}, {"\x1bO2P", "F1", "old xterm shift"}, {"\x1b[17^", "F6", "rxvt ctrl"},
    {"\x1b[18$", "F7", "rxvt shift"}, {"\x1b[19@", "F8", "rxvt ctrl shift"},
    {"\x1b[A", "UP", "normal cursor mode"}, {"\x1b[B", "DW", "normal"}, {"\x1b[C", "M", "normal"}, {"\x1b[D", "K", "normal"},
    {"\x1bOA", "UP", "application cursor mode"}, {"\x1bOB", "DW", "application"}, {"\x1bOC", "M", "application"},
    {"\x1bOD", "K", "application"}, {"\x1b[1;5A", "UP", "ctrl"}, {"\x1b[1;2D", "K", "shift"}, {"\x1b[1;3C", "M", "alt"},
    {"\x1b[H", "HOME", "xterm"}, {"\x1bOH", "HOME", "xterm application"}, {"\x1b[1~", "HOME", "tmux, screen, VT220"},
    {"\x1b[7~", "HOME", "rxvt"}, {"\x1b[1;5H", "HOME", "ctrl"},
    {"\x1b[F", "HELP", "End, xterm"}, {"\x1bOF", "HELP", "End, xterm application"}, {"\x1b[4~", "HELP", "End, tmux"},
    {"\x1b[8~", "HELP", "End, rxvt"},
    {"\x1b[2~", "INS", "Insert"}, {"\x1b[3~", "DEL", "Delete"}, {"\x1b[3;5~", "DEL", "ctrl Delete"},
    {"\x1b[5~", "RDW", "Page Up is ROLL DOWN"}, {"\x1b[6~", "RUP", "Page Down is ROLL UP"},
    {"\x1b[5;2~", "VIEW BACK", "Shift+PgUp, xterm and tmux"}, {"\x1b[6;2~", "VIEW FORWARD", "Shift+PgDn"},
    {"\x1b[5$", "VIEW BACK", "Shift+PgUp, rxvt"}, {"\x1b[6$", "VIEW FORWARD", "Shift+PgDn, rxvt"},
    {"\x1b[5;3~", "VIEW BACK", "Alt+PgUp"}, {"\x1b[6;3~", "VIEW FORWARD", "Alt+PgDn"},
    {"\x1b[5;5~", "RDW", "Ctrl+PgUp is still ROLL DOWN"}, {"\x1b[6^", "RUP", "Ctrl+PgDn, rxvt"},
    {"\x1bOM", "RET", "keypad Enter"}, {"\r", "RET", "Enter"},
    {"\x7f", "BS", "Backspace as DEL"}, {"\x08", "BS", "Backspace as ^H"}, {"\t", "TAB", "Tab"},
    {"\x1b" "1", "F1", "Alt+1"}, {"\x1b" "5", "F5", "Alt+5"}, {"\x1b" "9", "F9", "Alt+9"}, {"\x1b" "0", "F10", "Alt+0"},
    {"\x1bh", "HELP", "Alt+H"}, {"\x1bH", "HELP", "Alt+Shift+H"},
    {"\x1bOq", "1", "keypad 1, application mode"}, {"\x1bOk", "+", "keypad +"},
};
// clang-format on

TEST(TerminalKeys, EverySequenceOfTheTable) {
  for (const SequenceCase& c : kSequences) {
    // Comparing the whole list also checks that no bytes are left over: if ESC [ 1 5 ; 2 ~ ended
    // too early, F5 would be followed by stray text keys.
    EXPECT_EQ(decode(c.bytes), std::vector<std::string>{c.key}) << c.where << ": " << ::testing::PrintToString(c.bytes);
  }
}

// The "x" after each sequence fixes where it ends. Swallowing one byte too many would lose the x;
// one too few would put a stray character before it.
TEST(TerminalKeys, SequencesThatAreNoKeyOfTheProgramAreSwallowed) {
  // Unknown keys never reach a field as ESC followed by letters.
  for (const char* bytes :
       {"\x1b[200~", "\x1b[I", "\x1b[O", "\x1b[25~", "\x1b[Z", "\x1b[1;5E", "\x1bOE", "\x1b[27;5;13~"})
    EXPECT_EQ(decode(std::string(bytes) + "x"), std::vector<std::string>{"x"}) << ::testing::PrintToString(bytes);
}

TEST(TerminalKeys, F12IsTheScreenshotKeyOfTheFrontEnd) {
  // Unlike the unknown sequences above, this one does come out as a key, under a code of its own,
  // and the "a" behind it is untouched.
  EXPECT_EQ(decode("\x1b[24~a"), (std::vector<std::string>{"SCREENSHOT", "a"}));
  EXPECT_EQ(special_key_name(keys::kScreenshot), "");  // the key reader ignores it
  // So it does the keys of terminal mode's scrollback.
  EXPECT_EQ(special_key_name(keys::kViewBack), "");
  EXPECT_EQ(special_key_name(keys::kViewForward), "");
}

TEST(TerminalKeys, SeveralKeysInOneRead) {
  // No pause separates the keys, so each one must be cut off by its own form: あ is three bytes
  // between a CR and the next ESC.
  EXPECT_EQ(decode("ab\x1bOP\x1b[A\rあ\x1b[6~"), (std::vector<std::string>{"a", "b", "F1", "UP", "RET", "あ", "RUP"}));
}

TEST(TerminalKeys, EscFollowedByAnOrdinaryCharacter) {
  // ESC x is no Alt key of the program, so ESC is given out alone and x is read afresh, in
  // contrast to Alt+1 or Alt+H.
  EXPECT_EQ(decode("\x1bx"), (std::vector<std::string>{"ESC", "x"}));
  // The first ESC is settled by the byte after it; the second has nothing behind it and comes out
  // because the escape time has passed.
  EXPECT_EQ(decode("\x1b\x1b"), (std::vector<std::string>{"ESC", "ESC"}));
  // Only the first ESC is given up. The second opens a sequence of its own, ESC [ B, which must
  // stay whole.
  EXPECT_EQ(decode("\x1b\x1b[B"), (std::vector<std::string>{"ESC", "DW"}));
}

// The matcher has three answers: partial means further bytes could still make a sequence, complete
// gives how many bytes the key used, and not_mine means the ESC stands for itself. ESC [ 1 5 ~ x y
// z is complete with length 5, which leaves xyz for the next keys.
TEST(TerminalKeys, MatchKinds) {
  struct {
    const char* bytes;
    KeyMatch::Kind kind;
    size_t length;
  } cases[] = {
      {"\x1b", KeyMatch::partial, 0},
      {"\x1b[", KeyMatch::partial, 0},
      {"\x1b[1", KeyMatch::partial, 0},
      {"\x1b[15;", KeyMatch::partial, 0},
      {"\x1bO", KeyMatch::partial, 0},
      {"\x1b[[", KeyMatch::partial, 0},
      {"\x1b[15~xyz", KeyMatch::complete, 5},
      {"\x1bOPq", KeyMatch::complete, 3},
      {"\x1b"
       "1a",
       KeyMatch::complete, 2},
      {"\x1bx", KeyMatch::not_mine, 0},
      {"\x1b ", KeyMatch::not_mine, 0},
      {"\x1b\x1b", KeyMatch::not_mine, 0},
  };
  for (auto c : cases) {
    KeyMatch m = match_escape_sequence(c.bytes);
    EXPECT_EQ(m.kind, c.kind) << ::testing::PrintToString(c.bytes);
    // The zeros in the other rows are only placeholders; length is checked for a complete match
    // alone.
    if (c.kind == KeyMatch::complete) {
      EXPECT_EQ(m.length, c.length) << ::testing::PrintToString(c.bytes);
    }
  }
}

TEST(TerminalKeys, EscActsAfterTheEscapeTime) {
  KeyDecoder d;
  std::string key;
  d.feed("\x1b", 10.0);
  EXPECT_FALSE(d.take(10.0, key));
  EXPECT_FALSE(d.take(10.0 + kEscapeTime / 2, key));
  // due() names the moment at which a waiting caller has to ask again, since no further byte may
  // come to wake it.
  EXPECT_DOUBLE_EQ(d.due(), 10.0 + kEscapeTime);
  EXPECT_LE(kEscapeTime, 0.05) << "ESC must act within a few tens of milliseconds";
  // The limit is inclusive: asking at exactly the time due() gave must yield the key, or a caller
  // that sleeps until then would wake for nothing.
  ASSERT_TRUE(d.take(10.0 + kEscapeTime, key));
  EXPECT_EQ(key, "\x1b");
  EXPECT_TRUE(d.empty());
  // With nothing held back there is no deadline, so the caller may sleep until new bytes arrive.
  EXPECT_EQ(d.due(), kForever);
}

TEST(TerminalKeys, ASequenceSplitAcrossReadsStillDecodes) {
  KeyDecoder d;
  std::string key;
  // The three reads join to ESC [ 1 5 ~, which is F5. After each of the first two the bytes are
  // still partial, and take() must leave them in place.
  d.feed("\x1b[", 0.0);
  EXPECT_FALSE(d.take(0.01, key));
  d.feed("1", 0.02);
  EXPECT_FALSE(d.take(0.03, key));
  d.feed("5~", 0.05);  // later than the escape time after the first bytes, not after the last
  ASSERT_TRUE(d.take(0.05, key));
  EXPECT_EQ(key, keys::special(keys::kF5));
}

TEST(TerminalKeys, AnUnfinishedSequenceBecomesItsKeysAtTheEnd) {
  KeyDecoder d;
  std::string key;
  d.feed("\x1b[", 0.0);
  // at_end says that no more bytes will come, so the start of a sequence is broken up at once,
  // though no time has passed since the feed. Its bytes then come out singly: ESC, then "[".
  ASSERT_TRUE(d.take(0.0, key, /*at_end=*/true));
  EXPECT_EQ(key, "\x1b");
  ASSERT_TRUE(d.take(0.0, key, true));
  EXPECT_EQ(key, "[");
}

TEST(TerminalKeys, TypedTextBecomesCp932) {
  struct {
    const char* typed;
    std::string want;  // Shift-JIS bytes, or empty for nothing
  } cases[] = {
      {"a", "a"},        {"~", "~"},        {"あ", "\x82\xa0"}, {"漢", "\x8a\xbf"}, {"ｱ", "\xb1"},
      {"①", "\x87\x40"}, {"∵", "\x81\xe6"}, {"Ω", "\x83\xb6"},  {"＼", "\x81\x5f"}, {"～", "\x81\x60"},
      {"é", ""},         {"😀", ""},         {"한", ""},
  };
  for (auto c : cases) {
    KeyDecoder d;
    // The "!" gives take() something to return when the character is dropped. It also shows that
    // all bytes of the character went: a remnant of the four bytes of 😀 would come out ahead of
    // it.
    d.feed(std::string(c.typed) + "!", 0);
    std::string key;
    ASSERT_TRUE(d.take(1, key)) << c.typed;
    if (c.want.empty()) {
      EXPECT_EQ(key, "!") << c.typed << ": a character CP932 lacks is dropped";
    } else {
      // Where CP932 holds a character more than once, one code is fixed: ∵ is found at both 81 E6
      // and 87 9A, and typing it must give 81 E6.
      EXPECT_EQ(key, c.want) << c.typed;
    }
  }
}

TEST(TerminalKeys, AUtf8CharacterSplitAcrossReads) {
  KeyDecoder d;
  std::string key;
  // Two of the three bytes E3 81 82. An unfinished character is held like an unfinished sequence,
  // and the finished key is the Shift-JIS pair 82 A0.
  d.feed("\xe3\x81", 0.0);
  EXPECT_FALSE(d.take(0.0, key));
  d.feed("\x82", 0.01);
  ASSERT_TRUE(d.take(0.01, key));
  EXPECT_EQ(key, SJ("あ"));
}

TEST(TerminalKeys, ControlBytesAreKeysAsTyped) {
  // What terminal mode sends: every control key as its own byte.  Ctrl+@
  // is NUL alone (one byte: no special key, which is NUL and a code); Ctrl+J
  // is LF, Enter CR.  Only the two Backspace forms become BS.
  struct Case {
    // Built with explicit lengths, as a plain literal would stop at the first NUL. Two NULs in a
    // row must give two one-byte keys, not one two-byte special key.
    std::string bytes;
    std::vector<std::string> keys;  // the platform keys, exactly
  } cases[] = {
      {std::string("\0", 1), {std::string("\0", 1)}},
      {std::string("a\0b", 3), {"a", std::string("\0", 1), "b"}},
      {std::string("\0\0", 2), {std::string("\0", 1), std::string("\0", 1)}},
      {"\n", {"\n"}},
      {"\r\n", {"\r", "\n"}},
      {"\x03", {"\x03"}},
      {"\x1c", {"\x1c"}},
      {"\x7f", {"\b"}},
      {"\x08", {"\b"}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    d.feed(c.bytes, 0);
    // Gathered raw rather than through decode(), whose names would hide the exact bytes.
    std::vector<std::string> got;
    std::string key;
    while (d.take(1, key)) got.push_back(key);
    EXPECT_EQ(got, c.keys) << ::testing::PrintToString(c.bytes);
  }
}

// In Shift-JIS, B1 is a whole half-width character and not the first half of a pair, so the ESC
// after it still begins F1.
TEST(TerminalKeys, OtherCharacterSetsOfTheTerminal) {
  // EUC-JP: あ is A4 A2, half-width ｱ is 8E B1.
  EXPECT_EQ(decode("\xa4\xa2\x8e\xb1x", "EUC-JP"), (std::vector<std::string>{"あ", "ｱ", "x"}));
  // Shift-JIS terminals send the program's own bytes.
  EXPECT_EQ(decode("\x82\xa0\xb1\x1bOP", "SHIFT_JIS"), (std::vector<std::string>{"あ", "ｱ", "F1"}));
}

TEST(KeyTable, EveryBindingGivesItsPlatformKey) {
  for (const KeyBinding& b : key_bindings()) {
    std::string k = platform_key(b.key);
    ASSERT_FALSE(k.empty()) << b.modern;
    // A binding holds either a special key's code or, when the code is 0, a single plain byte.
    if (b.code) {
      EXPECT_EQ(k, keys::special(b.code)) << b.modern;
    } else {
      EXPECT_EQ(k, std::string(1, b.byte)) << b.modern;
    }
  }
  // An Alt key and the function key it stands in for give identical platform keys, so whatever
  // reads them cannot tell which was pressed.
  EXPECT_EQ(platform_key(ModernKey::Alt1), platform_key(ModernKey::F1));
  EXPECT_EQ(platform_key(ModernKey::Alt0), platform_key(ModernKey::F10));
  EXPECT_EQ(platform_key(ModernKey::AltH), platform_key(ModernKey::End));
  // The names cross over: Page Down rolls the text up and Page Up rolls it down, as with ESC [ 6 ~
  // and ESC [ 5 ~ above.
  EXPECT_EQ(platform_key(ModernKey::PageDown), keys::special(keys::kRollUp));
  EXPECT_EQ(platform_key(ModernKey::PageUp), keys::special(keys::kRollDown));
}

TEST(KeyTable, HelpLinesFitTheirWidth) {
  // With two spaces between entries the first four take 65 columns; PgUp=ROLL DOWN would make 81,
  // over the 79 allowed, and so opens the second line.
  auto two = key_help_lines(79, 4);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], "F1-10/Alt+1-0=f･1-10  End/Alt+H=HELP  Home=HOME CLR  PgDn=ROLL UP");
  EXPECT_EQ(two[1], "PgUp=ROLL DOWN  Shift/Alt+PgUp/PgDn=scrollback");
  // Asked for one line: packed closer, and what still does not fit follows.
  auto one = key_help_lines(79, 1);
  // Single spaces bring five entries to 77 columns. The sixth needs 31 more, so a second line
  // comes back although one was asked for: the line count is a wish, and no entry is dropped to
  // meet it.
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0], "F1-10/Alt+1-0=f･1-10 End/Alt+H=HELP Home=HOME CLR PgDn=ROLL UP PgUp=ROLL DOWN");
  EXPECT_EQ(one[1], "Shift/Alt+PgUp/PgDn=scrollback");
}

}  // namespace
}  // namespace pmk
