// The terminal front end's output, read back through a small terminal
// emulator that draws ambiguous-width characters one or two columns wide.
#include "ui/platform/terminal_front_end.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "harness.h"
#include "shell/frame.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;

// Enough of a terminal to check what the front end writes: cursor
// addressing, SGR colours, clearing; text in UTF-8; wide characters.
struct Emulator {
  int rows = 24, cols = 80;
  bool ambiguous_wide = false;
  std::vector<std::vector<std::string>> cells;  // "" for the second column of a wide character
  std::vector<std::vector<std::string>> bgs;
  int r = 0, c = 0;
  std::string fg = "", bg = "";
  int bells = 0, stray_controls = 0;

  explicit Emulator(bool wide) : ambiguous_wide(wide) { clear(); }
  void clear() {
    cells.assign(rows, std::vector<std::string>(cols, " "));
    bgs.assign(rows, std::vector<std::string>(cols, ""));
  }
  int width(uint32_t cp) const {
    if (cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F)) return 1;
    if (is_wide_codepoint(cp)) return 2;
    return ambiguous_wide ? 2 : 1;
  }
  void put(const std::string& ch, int w) {
    if (r >= rows || c >= cols) return;
    if (cells[r][c].empty() && c > 0) cells[r][c - 1] = " ";
    if (c + 1 < cols && cells[r][c + 1].empty()) cells[r][c + 1] = " ";
    cells[r][c] = ch;
    bgs[r][c] = bg;
    if (w == 2 && c + 1 < cols) {
      if (c + 2 < cols && cells[r][c + 2].empty()) cells[r][c + 2] = " ";
      cells[r][c + 1] = "";
      bgs[r][c + 1] = bg;
    }
    c = std::min(c + w, cols - 1);
  }
  void sgr(const std::string& params) {
    std::vector<int> p;
    size_t i = 0;
    while (i <= params.size()) {
      size_t j = params.find(';', i);
      if (j == std::string::npos) j = params.size();
      p.push_back(std::atoi(params.substr(i, j - i).c_str()));
      i = j + 1;
    }
    for (size_t k = 0; k < p.size(); ++k) {
      if (p[k] == 0) {
        fg = bg = "";
      } else if ((p[k] == 38 || p[k] == 48) && k + 2 < p.size() && p[k + 1] == 5) {
        (p[k] == 38 ? fg : bg) = std::to_string(p[k + 2]);
        k += 2;
      }
    }
  }
  void feed(std::string_view out) {
    for (size_t i = 0; i < out.size();) {
      unsigned char b = static_cast<unsigned char>(out[i]);
      if (b == 0x1b) {
        if (i + 1 < out.size() && out[i + 1] == '[') {
          size_t j = i + 2;
          while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x20 &&
                 static_cast<unsigned char>(out[j]) <= 0x3F)
            ++j;
          std::string params(out.substr(i + 2, j - i - 2));
          char final_byte = j < out.size() ? out[j] : 0;
          if (final_byte == 'H') {
            size_t semi = params.find(';');
            r = std::atoi(params.substr(0, semi).c_str()) - 1;
            c = semi == std::string::npos ? 0 : std::atoi(params.substr(semi + 1).c_str()) - 1;
            r = std::max(r, 0);
            c = std::max(c, 0);
          } else if (final_byte == 'J' && params == "2") {
            clear();
          } else if (final_byte == 'm') {
            sgr(params);
          }
          i = j + 1;
        } else if (i + 1 < out.size() && out[i + 1] == '(') {
          i += 3;
        } else {
          i += 2;
        }
      } else if (b == 7) {
        ++bells;
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        ++stray_controls;
        ++i;
      } else {
        size_t start = i;
        uint32_t cp = next_utf8(out, i);
        put(std::string(out.substr(start, i - start)), width(cp));
      }
    }
  }
  // Terminal column (1-based) c of row r (1-based).
  const std::string& at(int row, int col) const { return cells[row - 1][col - 1]; }
  std::string text(int row, int first, int last) const {
    std::string s;
    for (int k = first; k <= last; ++k) s += at(row, k);
    return s;
  }
};

struct Rig {
  VirtualClock clock;
  TerminalFrontEnd front;
  Screen screen;
  explicit Rig(AmbiguousWidth ambiguous, ColourMode colours = ColourMode::c256, int rows = 24)
      : front(clock, [&] {
          TerminalOptions o;
          o.interactive = false;
          o.out_fd = -1;
          o.in_fd = -1;
          o.term = "xterm-256color";
          o.charset = "UTF-8";
          o.ambiguous = ambiguous;
          o.colours = colours;
          o.rows = rows;
          return o;
        }()) {
    std::string error;
    EXPECT_TRUE(front.start(error)) << error;
    set_standard_palette(screen);
  }
  std::string present() {
    front.clear_kept_output();
    front.present(screen);
    return front.kept_output();
  }
};

TEST(TerminalFrontEnd, ColumnsAfterAmbiguousCharactersStayAlignedWhateverTheTerminalDraws) {
  for (AmbiguousWidth mode : {AmbiguousWidth::narrow, AmbiguousWidth::wide}) {
    for (bool terminal_wide : {false, true}) {
      SCOPED_TRACE(std::string(mode == AmbiguousWidth::narrow ? "narrow" : "wide") + " setting, terminal draws " +
                   (terminal_wide ? "wide" : "narrow"));
      Rig rig(mode);
      Emulator term(terminal_wide);
      text_write(rig.screen, 5, 10, SJ("■x→y○z※漢w"), 7);
      term.feed(rig.present());
      // SJIS columns: ■ 10-11, x 12, → 13-14, y 15, ○ 16-17, z 18, ※ 19-20, 漢 21-22, w 23.
      EXPECT_EQ(term.at(5, 12), "x");
      EXPECT_EQ(term.at(5, 15), "y");
      EXPECT_EQ(term.at(5, 18), "z");
      EXPECT_EQ(term.at(5, 21), "漢");
      EXPECT_EQ(term.at(5, 23), "w");
      if ((mode == AmbiguousWidth::wide) == terminal_wide) {
        EXPECT_EQ(term.at(5, 10), "■");
      }
      // Changing only the cells after, or only the character itself, keeps them aligned.
      text_write(rig.screen, 5, 12, "X", 7);
      term.feed(rig.present());
      text_write(rig.screen, 5, 13, SJ("←"), 7);
      term.feed(rig.present());
      EXPECT_EQ(term.at(5, 12), "X");
      EXPECT_EQ(term.at(5, 15), "y");
      EXPECT_EQ(term.at(5, 23), "w");
      EXPECT_EQ(term.stray_controls, 0);
    }
  }
}

TEST(TerminalFrontEnd, TheFrameReadsAsOnTheScreenModel) {
  Harness h;
  draw_frame(h.ctx);
  draw_mode_buttons(h.ctx);
  draw_status_row(h.ctx);
  Rig rig(AmbiguousWidth::narrow);
  rig.screen = h.ctx.screen;
  Emulator term(false);
  term.feed(rig.present());
  EXPECT_EQ(term.text(1, 2, 16), "Posmikan (1.50)");
  EXPECT_EQ(term.text(1, 33, 48), "Ｚｅｐｈｙｒｉｏ");
  EXPECT_EQ(term.text(1, 70, 79), "1996-04-01");
  EXPECT_EQ(term.text(2, 18, 31), "f･2 ﾒﾆｭｰ ﾓｰﾄﾞ ");
  EXPECT_EQ(term.text(2, 66, 79), "f･5 終  了    ");
  EXPECT_EQ(term.text(3, 2, 11), "処理選択　");
  EXPECT_EQ(term.text(20, 30, 42), "HELP 操作案内");
  EXPECT_EQ(term.text(21, 1, 20), "F1-10/Alt+1-0=f･1-10");
  EXPECT_EQ(term.stray_controls, 0);
}

TEST(TerminalFrontEnd, ControlBytesOfTheScreenNeverReachTheTerminal) {
  Rig rig(AmbiguousWidth::narrow);
  const uint8_t bytes[] = {0x1b, 0x07, 0x0a, 0x0d, 0x00, 0x7f, 0x08, 0x9b, 0x80, 0xff, 0x82};
  for (size_t i = 0; i < sizeof bytes; ++i)
    set_text_cell(rig.screen, 6, 1 + static_cast<int>(i), {bytes[i], 7, CellHalf::single});
  Emulator term(false);
  term.feed(rig.present());
  EXPECT_EQ(term.stray_controls, 0);
  EXPECT_EQ(term.bells, 0);
  EXPECT_EQ(term.text(6, 1, 11), ".......????");
}

TEST(TerminalFrontEnd, OnlyWhatChangedIsWritten) {
  Harness h;
  draw_frame(h.ctx);
  draw_mode_buttons(h.ctx);
  draw_status_row(h.ctx);
  Rig rig(AmbiguousWidth::narrow);
  rig.screen = h.ctx.screen;
  const size_t whole = rig.present().size();
  EXPECT_GT(whole, 1500u);
  EXPECT_EQ(rig.present().size(), 0u) << "nothing changed, nothing written";
  // Redrawing a label with the same text changes nothing on the terminal.
  h.ctx.screen = rig.screen;
  draw_label(h.ctx, 2, 18, 14, SJ("f･2 ﾒﾆｭｰ ﾓｰﾄﾞ "), 0, 8);
  rig.screen = h.ctx.screen;
  EXPECT_EQ(rig.present().size(), 0u);
  // Lighting it writes its cells only.
  draw_label(h.ctx, 2, 18, 14, SJ("f･2 ﾒﾆｭｰ ﾓｰﾄﾞ "), 3, 8);
  rig.screen = h.ctx.screen;
  const std::string one = rig.present();
  EXPECT_GT(one.size(), 0u);
  EXPECT_LT(one.size(), 120u);
}

TEST(TerminalFrontEnd, CellColoursComeFromTheTextColourAndTheGraphicsUnderneath) {
  Rig rig(AmbiguousWidth::narrow, ColourMode::c256);
  fill_rect(rig.screen, 0, 0, 639, 399, 8);   // grey 0x777
  fill_rect(rig.screen, 80, 80, 160, 99, 9);  // row 5, columns 11-21: light blue 0x00F
  text_write(rig.screen, 5, 12, "a", 7);      // white on blue
  text_write(rig.screen, 7, 12, "b", 14);     // yellow reverse: yellow cell
  Emulator term(false);
  term.feed(rig.present());
  EXPECT_EQ(term.bgs[4][11], "21");   // 0000ff
  EXPECT_EQ(term.bgs[4][30], "243");  // the grey
  EXPECT_EQ(term.bgs[6][11], "226");  // ffff00
}

TEST(TerminalFrontEnd, HalfBlocksAndLinesOfTheGraphicsPlane) {
  for (AmbiguousWidth width : {AmbiguousWidth::narrow, AmbiguousWidth::wide}) {
    SCOPED_TRACE(width == AmbiguousWidth::narrow ? "narrow" : "wide");
    Rig rig(width, ColourMode::c256);
    fill_rect(rig.screen, 0, 0, 639, 399, 8);
    fill_rect(rig.screen, 160, 100, 175, 109, 2);  // row 6, columns 21-22: colour 2 above
    fill_rect(rig.screen, 160, 110, 175, 119, 1);  // colour 1 below
    text_write(rig.screen, 6, 22, "x", 7);         // text is never a half block
    // Two white windows that touch at the top of row 11.
    outline_rect(rig.screen, 12, 160, 380, 200, 0);
    fill_rect(rig.screen, 13, 161, 379, 199, 15);
    outline_rect(rig.screen, 12, 200, 620, 340, 0);
    fill_rect(rig.screen, 13, 201, 619, 339, 15);
    Emulator term(width == AmbiguousWidth::wide);
    const std::string out = rig.present();
    term.feed(out);
    EXPECT_EQ(term.at(6, 21), width == AmbiguousWidth::narrow ? "\u2580" : " ");
    EXPECT_EQ(term.bgs[5][20], "19") << "colour 1 below";
    EXPECT_EQ(term.at(6, 22), "x");
    EXPECT_EQ(out.find("\u2580") != std::string::npos, width == AmbiguousWidth::narrow);
    if (width == AmbiguousWidth::narrow) {
      EXPECT_NE(out.find("\x1b[0;38;5;34;48;5;19m\u2580"), std::string::npos) << "colour 2 over colour 1";
    }
    // The line between the windows: the blanks of row 10 underlined in black
    // on white, whatever the width.
    EXPECT_NE(out.find("\x1b[0;4;38;5;16;48;5;231m"), std::string::npos);
  }
}

TEST(TerminalFrontEnd, BellsTooSmallTerminalAndResize) {
  Rig rig(AmbiguousWidth::narrow);
  text_write(rig.screen, 1, 1, "hello", 7);
  ring_bell(rig.screen);
  ring_bell(rig.screen);
  Emulator term(false);
  term.feed(rig.present());
  EXPECT_EQ(term.bells, 2);
  rig.front.set_size(19, 80);
  std::string small = rig.present();
  EXPECT_NE(small.find("Posmikan needs a terminal of at least 80 columns and 20 rows"), std::string::npos);
  EXPECT_EQ(small.find("hello"), std::string::npos);
  rig.front.set_size(30, 100);
  Emulator again(false);
  again.rows = 30;
  again.cols = 100;
  again.clear();
  again.feed(rig.present());
  EXPECT_EQ(again.text(1, 1, 5), "hello") << "a resize redraws everything";
}

TEST(TerminalFrontEnd, CursorShapeAndPlace) {
  Rig rig(AmbiguousWidth::narrow);
  set_cursor(rig.screen, 6, 20);
  show_cursor(rig.screen, true, CursorShape::low_bar);
  std::string out = rig.present();
  EXPECT_NE(out.find("\x1b[4 q"), std::string::npos);
  EXPECT_NE(out.find("\x1b[6;20H"), std::string::npos);
  show_cursor(rig.screen, true, CursorShape::block);
  EXPECT_NE(rig.present().find("\x1b[2 q"), std::string::npos);
  show_cursor(rig.screen, false);
  EXPECT_NE(rig.present().find("\x1b[?25l"), std::string::npos);
}

TEST(TerminalColours, PaletteAndFallbacks) {
  EXPECT_EQ(terminal_colour(0x777, 8, ColourMode::c16), 8);
  EXPECT_EQ(terminal_colour(0xAAA, 7, ColourMode::c16), 7);
  EXPECT_EQ(terminal_colour(0x00A, 1, ColourMode::c16), 4);    // blue is ANSI 4
  EXPECT_EQ(terminal_colour(0x0F0, 12, ColourMode::c16), 9);   // values are 0xGRB: 0x0F0 is light red
  EXPECT_EQ(terminal_colour(0x0F0, -1, ColourMode::c16), 9);   // the /B palette's 7: nearest colour
  EXPECT_EQ(terminal_colour(0xF00, -1, ColourMode::c16), 10);  // and 0xF00 green
  EXPECT_EQ(terminal_colour(0x777, 8, ColourMode::c8), 0);     // no grey with 8 colours
  EXPECT_EQ(terminal_colour(0xAAA, 7, ColourMode::c8), 7);
  EXPECT_EQ(terminal_colour(0x777, 8, ColourMode::c256), 243);
  EXPECT_EQ(terminal_colour(0xFFF, 15, ColourMode::c256), 231);
  EXPECT_EQ(terminal_colour(0x0F0, -1, ColourMode::direct), 0x1000000 | 0xFF0000);
  EXPECT_EQ(terminal_colour(0x123, -1, ColourMode::mono), -1);
}

TEST(TerminalColours, TheModeComesFromTermAndFromWhatTheTerminalSaysOfItself) {
  struct Case {
    const char* what;
    int colours;            // of TERM's terminfo entry
    const char* colorterm;  // $COLORTERM
    const char*
        flags;  // R: the RGB flag; t: $TMUX; x: $XTERM_VERSION; v: $VTE_VERSION; k: $KONSOLE_VERSION; m: $MLTERM
    ColourMode mode;
  } cases[] = {
      {"TERM=xterm alone", 8, "", "", ColourMode::c8},
      {"TERM=xterm in xterm", 8, "", "x", ColourMode::c256},
      {"TERM=xterm in a VTE terminal", 8, "", "v", ColourMode::c256},
      {"TERM=xterm in Konsole", 8, "", "k", ColourMode::c256},
      {"TERM=mlterm in mlterm", 8, "", "m", ColourMode::c256},
      {"TERM=xterm-256color", 256, "", "", ColourMode::c256},
      {"TERM=xterm-16color", 16, "", "", ColourMode::c16},
      {"TERM=screen inside tmux", 8, "", "t", ColourMode::c256},
      {"COLORTERM=truecolor", 8, "truecolor", "", ColourMode::direct},
      {"COLORTERM=24bit in xterm", 8, "24bit", "x", ColourMode::direct},
      {"the RGB flag", 256, "", "R", ColourMode::direct},
      {"COLORTERM=rxvt-xpm", 8, "rxvt-xpm", "", ColourMode::c16},
      {"COLORTERM=gnome-256color", 8, "gnome-256color", "", ColourMode::c256},
      {"TERM=vt100", -1, "", "", ColourMode::mono},
      {"TERM=vt100 in xterm", -1, "", "x", ColourMode::c256},
  };
  for (const Case& c : cases) {
    ColourHints h;
    h.terminfo_colours = c.colours;
    h.colorterm = c.colorterm;
    std::string_view f = c.flags;
    h.terminfo_rgb = f.find('R') != f.npos;
    h.tmux = f.find('t') != f.npos;
    h.xterm_version = f.find('x') != f.npos;
    h.vte_version = f.find('v') != f.npos;
    h.konsole_version = f.find('k') != f.npos;
    h.mlterm = f.find('m') != f.npos;
    EXPECT_EQ(choose_colour_mode(h), c.mode) << c.what;
  }
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(TerminalColours, TermXtermWithXtermVersionGives256Colours) {
  // The whole way: the terminfo entry of TERM=xterm has 8 colours; xterm
  // itself says what it is in XTERM_VERSION.
  for (const char* version : {static_cast<const char*>(nullptr), "XTerm(379)"}) {
    ScopedEnvironment env;
    for (const char* name : {"TMUX", "COLORTERM", "VTE_VERSION", "KONSOLE_VERSION"}) env.set(name, nullptr);
    env.set("XTERM_VERSION", version);
    VirtualClock clock;
    TerminalOptions o;
    o.interactive = false;
    o.out_fd = o.in_fd = -1;
    o.term = "xterm";
    o.charset = "UTF-8";
    o.ambiguous = AmbiguousWidth::narrow;
    TerminalFrontEnd front(clock, o);
    std::string error;
    ASSERT_TRUE(front.start(error)) << error;
    EXPECT_EQ(front.colour_mode(), version ? ColourMode::c256 : ColourMode::c8)
        << (version ? version : "no XTERM_VERSION");
    // The work area's grey is a grey of the 256 colours, not black.
    Screen screen;
    set_standard_palette(screen);
    fill_rect(screen, 0, 0, 639, 399, 8);
    front.present(screen);
    EXPECT_EQ(front.kept_output().find("48;5;243") != std::string::npos, version != nullptr);
  }
}

TEST(TerminalColours, TextNeverVanishesIntoItsBackground) {
  // Black text on the work area's grey: with 8 colours the grey is black,
  // so the text turns white; with 256 it stays black.
  for (auto [mode, sgr] :
       {std::pair{ColourMode::c8, "\x1b[0;37;40mA"}, {ColourMode::c256, "\x1b[0;38;5;16;48;5;243mA"}}) {
    Rig rig(AmbiguousWidth::narrow, mode);
    fill_rect(rig.screen, 0, 0, 639, 399, 8);
    text_write(rig.screen, 5, 5, "A", 0);
    EXPECT_NE(rig.present().find(sgr), std::string::npos) << ::testing::PrintToString(sgr);
  }
}

TEST(TerminalColours, CellBackgroundIsTheMajorityColour) {
  Screen s;
  fill_rect(s, 0, 0, 7, 19, 3);  // cell (1,1) all colour 3
  EXPECT_EQ(cell_background(s, 1, 1), 3);
  outline_rect(s, 0, 0, 7, 19, 15);  // a border does not make the cell white
  EXPECT_EQ(cell_background(s, 1, 1), 3);
  fill_rect(s, 8, 0, 15, 9, 4);  // cell (1,2): half 4, half 0; the centre (12,10) is 0
  EXPECT_EQ(cell_background(s, 1, 2), 0);
}

TEST(GlyphEncoder, CharacterSetsOfTheTerminal) {
  GlyphEncoder utf8("UTF-8"), euc("EUC-JP"), sjis("SHIFT_JIS");
  EXPECT_EQ(utf8.encode(0x82A0), "あ");
  EXPECT_EQ(utf8.encode(0xB1), "ｱ");
  EXPECT_EQ(utf8.encode('A'), "A");
  EXPECT_EQ(euc.encode(0x82A0), "\xa4\xa2");
  EXPECT_EQ(euc.encode(0xB1), "\x8e\xb1");
  EXPECT_EQ(sjis.encode(0x82A0), "\x82\xa0");
  EXPECT_EQ(utf8.encode(0x8740), "①");
  EXPECT_EQ(utf8.encode(0x8540), "") << "a code CP932 does not define";
}

TEST(IsWideCodepoint, EastAsianWidth) {
  for (uint32_t cp : {0x3042u, 0x6F22u, 0xFF3Au, 0x3000u, 0xFFE5u, 0x3231u}) EXPECT_TRUE(is_wide_codepoint(cp)) << cp;
  for (uint32_t cp : {0x25A0u, 0x2192u, 0x25CBu, 0x203Bu, 0x2500u, 0x0391u, 0x2460u, 0xFF71u, 0x41u})
    EXPECT_FALSE(is_wide_codepoint(cp)) << cp;
}

// On a real terminal the front end asks how wide "■" is drawn and goes on
// starting while the answer comes.  The answer decides the first screen and
// never reads as keys; a key typed with it is kept; a run that ends before
// its first screen still takes the answer, which would otherwise reach the
// shell as typed text.
TEST(TerminalFrontEnd, TheWidthAnswerIsTakenBeforeTheFirstScreenOrTheEnd) {
  for (bool ends_at_once : {false, true}) {
    SCOPED_TRACE(ends_at_once ? "ended before a screen" : "a screen and a key");
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(master);
      ::setenv("TERM", "xterm-256color", 1);
      VirtualClock clock;
      TerminalOptions o;
      o.in_fd = o.out_fd = slave;
      o.charset = "UTF-8";
      o.colours = ColourMode::c256;
      TerminalFrontEnd front(clock, o);
      std::string error, key;
      if (!front.start(error)) ::_exit(90);
      int code = 0;
      if (ends_at_once) {
        pollfd answer{slave, POLLIN, 0};
        ::poll(&answer, 1, -1);  // the answer has come, not yet read
      } else {
        Screen screen;
        set_standard_palette(screen);
        text_write(screen, 5, 10, SJ("■x"), 7);
        front.present(screen);
        code |= front.ambiguous_width() == AmbiguousWidth::narrow ? 1 : 0;
        code |= front.poll_key(key) && key == "k" ? 2 : 0;
        code |= front.poll_key(key) ? 4 : 0;  // nothing more: the answer was no key
      }
      front.shutdown();
      pollfd p{slave, POLLIN, 0};
      code |= ::poll(&p, 1, 0) > 0 ? 8 : 0;  // bytes left for the shell
      ::_exit(code);
    }
    ::close(slave);
    // The terminal: it draws "■" one column wide and answers at once, a
    // key typed right after the answer.
    std::string seen;
    bool answered = false;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;  // the child ended, or hangs: checked below
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
      if (!answered && seen.find("\x1b[6n") != std::string::npos) {
        EXPECT_TRUE(seen.ends_with("\x1b[6n")) << "the screen was drawn before the answer";
        const std::string answer = "\x1b[1;2Rk";
        ASSERT_EQ(::write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
        answered = true;
      }
    }
    ::close(master);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(answered);
    EXPECT_EQ(WEXITSTATUS(status), ends_at_once ? 0 : 1 | 2);
  }
}

}  // namespace
}  // namespace pmk
