// The terminal front end: the screen model shown in a text terminal through
// the terminfo database of ncurses, and the terminal's keys.
//
// The 80 x 20 screen sits at the top left; rows below it, when the terminal
// has them, name the modern keys that stand for the PC-9801 keys.  Every
// cell shows its character converted from CP932 to the terminal's character
// set, in its text colour (reverse and blinking as the colour code says),
// over the colour the graphics plane has under that cell, so that boxes,
// buttons and bars show as coloured cells.
//
// The front end keeps a copy of what the terminal shows and writes only the
// cells that differ.  A full-width character of ambiguous East-Asian width
// ("■", "→", box drawing ...) takes two columns here but one or two on the
// user's terminal: the cursor is placed explicitly around such characters
// so the columns after them stay where they belong whatever the terminal
// does; the setting (or a measurement at start-up) only chooses how the
// character itself looks.  Bytes of the screen never reach the terminal as
// control codes: a control byte shows as ".", an undecodable byte as "?".
//
// The terminal is given back on every way out: shutdown(), exit(), the
// signals INT, TERM, HUP and QUIT, and a crash (SEGV, BUS, FPE, ILL, ABRT),
// after which the signal is raised again with its default action.
#pragma once

#include <iconv.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "ui/platform/cell_colours.h"
#include "ui/platform/clock.h"
#include "ui/platform/front_end.h"
#include "ui/platform/screen.h"
#include "ui/platform/terminal_keys.h"

namespace pmk {

// How the terminal draws full-width characters of ambiguous width.
enum class AmbiguousWidth { automatic, narrow, wide };
// How many colours the terminal has.
enum class ColourMode { automatic, mono, c8, c16, c256, direct };

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;              // -1: output is only counted and kept (benchmarks, tests)
  const char* term = nullptr;  // terminal type; nullptr: $TERM
  std::string charset;         // empty: the locale's (nl_langinfo(CODESET))
  AmbiguousWidth ambiguous = AmbiguousWidth::automatic;
  ColourMode colours = ColourMode::automatic;
  // A real terminal: raw mode, signal handlers, size from the terminal,
  // alternate screen.  Off for output into a pipe or memory.
  bool interactive = true;
  int rows = 24, cols = 80;  // the size when not interactive
};

// True for code points every terminal draws two columns wide (East Asian
// Wide and Fullwidth).
bool is_wide_codepoint(uint32_t cp);
// The palette index a text cell's 8 x 20 pixels show as (cell_colours.h):
// the majority of its middle band, ties to the left of its centre.
int cell_background(const Screen& screen, int row, int col);
// A 12-bit colour as the terminal colour of a mode: an index, or for direct
// colour 0x1000000 | 24-bit RGB.  standard_index: the palette entry the
// colour comes from when it is the entry's standard value (-1 otherwise),
// so that the 8 and 16 colour terminals get their matching colour.
int terminal_colour(uint16_t rgb12, int standard_index, ColourMode mode);

// What says how many colours the terminal has: its terminfo entry and the
// environment the terminal leaves for the programs in it.
struct ColourHints {
  int terminfo_colours = -1;     // "colors" of the entry for TERM (-1: none)
  bool terminfo_rgb = false;     // the entry's "RGB" flag
  std::string colorterm;         // $COLORTERM
  bool tmux = false;             // $TMUX set
  bool xterm_version = false;    // $XTERM_VERSION set: xterm itself
  bool vte_version = false;      // $VTE_VERSION set: GNOME Terminal and the other VTE terminals
  bool konsole_version = false;  // $KONSOLE_VERSION set
  bool mlterm = false;           // $MLTERM set (mlterm's TERM=mlterm entry names 8 colours)
};
// The hints from the environment (the terminfo values are the caller's).
ColourHints colour_hints_from_environment(int terminfo_colours, bool terminfo_rgb);
// The colour mode for ColourMode::automatic: the most that TERM's entry, or
// what the terminal says of itself, promises.
ColourMode choose_colour_mode(const ColourHints& hints);

// CP932 characters in the terminal's character set.
class GlyphEncoder {
 public:
  explicit GlyphEncoder(const std::string& charset);
  ~GlyphEncoder();
  GlyphEncoder(const GlyphEncoder&) = delete;
  GlyphEncoder& operator=(const GlyphEncoder&) = delete;
  // The bytes for a one-byte code or a two-byte code (lead << 8 | trail);
  // empty when the terminal's set has no such character.
  const std::string& encode(uint16_t code);
  // Whether the terminal takes UTF-8, which has the block characters.
  bool utf8() const { return utf8_; }

 private:
  bool utf8_ = true, sjis_ = false;
  iconv_t from_cp932_ = reinterpret_cast<iconv_t>(-1);
  std::unordered_map<uint16_t, std::string> cache_;
};

class TerminalFrontEnd final : public FrontEnd {
 public:
  TerminalFrontEnd(Clock& clock, TerminalOptions options);
  ~TerminalFrontEnd() override;
  // Takes the terminal over.  False, with a reason, when it cannot.
  bool start(std::string& error);
  void present(Screen& screen) override;
  bool poll_key(std::string& key) override;
  WaitSource wait_source() override;
  void shutdown() override;

  // Bytes written to the terminal so far, and (out_fd -1) the bytes themselves.
  size_t bytes_written() const { return bytes_written_; }
  const std::string& kept_output() const { return kept_; }
  void clear_kept_output() { kept_.clear(); }
  AmbiguousWidth ambiguous_width() {
    settle_ambiguous_width();
    return ambiguous_;
  }
  ColourMode colour_mode() const { return colours_; }
  // Changes the size as a resize of the terminal would (non-interactive use).
  void set_size(int rows, int cols);

 private:
  struct Shown {
    uint16_t code = 0;  // what the cell shows: a byte, a two-byte code, kUpperHalfBlock, or '?' | 0x100 unknown
    uint8_t half = 0;
    int fg = -2, bg = -2;
    bool blink = false, reverse = false, underline = false;
    bool operator==(const Shown&) const = default;
  };
  static constexpr uint16_t kUpperHalfBlock = 0xFFFE;
  Shown look(const Screen& screen, int row, int col) const;
  int palette_colour(const Screen& screen, int index) const;
  // Rows 1 to 3 are the frame: title bar, mode row, status row.
  static constexpr int kFirstWorkRow = 4;
  static bool shows_line(const CellColours& under, const Shown& s, int row);
  void emit_cell(const Shown& s, int row, int col, const Shown* trail);
  void move_to(int row, int col);
  void set_attributes(const Shown& s);
  void draw_help_lines();
  void draw_too_small();
  void check_resize();
  void flush();
  void write_out(std::string_view bytes);
  bool ask_ambiguous_width();
  void settle_ambiguous_width();

  Clock& clock_;
  const Screen* last_screen_ = nullptr;  // for F12: the screen as last presented
  TerminalOptions options_;
  GlyphEncoder glyphs_;
  KeyDecoder decoder_;
  AmbiguousWidth ambiguous_ = AmbiguousWidth::wide;
  bool width_asked_ = false;  // the width question is out, its answer not read yet
  double width_until_ = 0;    // when to stop waiting for it
  ColourMode colours_ = ColourMode::c16;
  bool started_ = false;
  int rows_ = 24, cols_ = 80;
  bool full_redraw_ = true;
  std::array<std::array<Shown, kTextCols>, kTextRows> shadow_{};
  // The palette's entries and the text colours as terminal colours, and
  // the palette they are for.
  mutable std::array<int, 16> palette_terminal_{};
  mutable std::array<int, 8> text_terminal_{};
  mutable std::array<uint16_t, 16> palette_for_{};
  mutable bool palette_known_ = false;
  CellColourCache under_;  // the graphics plane's colours per cell, as last mapped
  // Terminal state as last written: cursor position (-1 unknown), attributes.
  int cur_row_ = -1, cur_col_ = -1;
  bool attrs_known_ = false;
  Shown attrs_;
  int shown_bells_ = 0;
  int cursor_state_ = -1;  // -1 unknown, 0 hidden, 1 block, 2 low bar
  int resize_pipe_[2] = {-1, -1};
  int epoll_fd_ = -1;
  std::string out_;
  std::string kept_;
  size_t bytes_written_ = 0;
  // Terminal strings.
  std::string cup_, clear_, smcup_, rmcup_, civis_, cnorm_, bel_, sgr0_, ss_, se_, rev_, blink_, smul_;
};

// A function the fatal-signal path runs before it gives the terminal back
// (the program writes out what it holds in memory there).  It must use only
// async-signal-safe calls.  nullptr: none.
void set_fatal_signal_hook(void (*hook)());

}  // namespace pmk
