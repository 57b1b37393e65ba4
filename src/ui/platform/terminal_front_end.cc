#include "ui/platform/terminal_front_end.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ui/platform/key_codes.h"
#include "ui/platform/key_table.h"
#include "ui/platform/rasterizer.h"
#include "ui/platform/screenshot.h"
#include "ui/platform/sjis.h"
#include "ui/platform/terminfo.h"

namespace pmk {

namespace {

// ---- giving the terminal back ----------------------------------------------
// A signal handler can only use what it finds in static storage, so the
// bytes that restore the terminal and its saved modes are kept here while a
// front end owns the terminal.
struct TtyRestore {
  int fd = -1;
  termios saved{};
  bool have_termios = false;
  char bytes[512]{};
  size_t length = 0;
  volatile sig_atomic_t active = 0;
};
TtyRestore g_restore;
volatile sig_atomic_t g_resized = 0;
int g_resize_pipe = -1;  // write end: wakes a wait when the window changes

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void restore_terminal_now() {
  if (!g_restore.active) return;
  g_restore.active = 0;
  size_t done = 0;
  while (done < g_restore.length) {
    ssize_t w = ::write(g_restore.fd, g_restore.bytes + done, g_restore.length - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  if (g_restore.have_termios) tcsetattr(g_restore.fd, TCSANOW, &g_restore.saved);
}

void (*g_fatal_signal_hook)() = nullptr;

extern "C" void on_fatal_signal(int sig) {
  int saved_errno = errno;
  if (g_fatal_signal_hook) g_fatal_signal_hook();
  restore_terminal_now();
  // SA_RESETHAND has put back the default action: the signal raised again
  // ends the process as it would have without us (core dump included).
  raise(sig);
  errno = saved_errno;
}

extern "C" void on_window_change(int) {
  int saved_errno = errno;
  g_resized = 1;
  if (g_resize_pipe >= 0) {
    ssize_t w = ::write(g_resize_pipe, "w", 1);
    (void)w;  // a full pipe already holds a wake-up
  }
  errno = saved_errno;
}

extern "C" void restore_at_exit() { restore_terminal_now(); }

// ---- colours ----------------------------------------------------------------
// The text plane's eight colours are the machine's digital ones, at full
// strength, independent of the graphics palette.
constexpr uint16_t kTextRgb[8] = {0x000, 0x00F, 0xF00, 0xF0F, 0x0F0, 0x0FF, 0xFF0, 0xFFF};  // 0xGRB
// Palette entries (in their standard colours) and text colours on 16- and
// 8-colour terminals, whose colour numbers go black, red, green, yellow,
// blue, magenta, cyan, white, then the bright ones.
constexpr int kStandardTo16[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// With 8 colours there is no grey: the work area's grey becomes black, and
// the black text on it is drawn white (see readable_foreground).
constexpr int kStandardTo8[16] = {0, 4, 2, 6, 1, 5, 3, 7, 0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kTextTo16[8] = {0, 12, 10, 14, 9, 13, 11, 15};
constexpr int kTextTo8[8] = {0, 4, 2, 6, 1, 5, 3, 15};  // 15: white drawn bold
// xterm's values of the 16 colours, for colours outside the standard palette.
constexpr uint32_t kAnsiRgb[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
                                   0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};

// Palette values are 0xGRB (screen.h); the rasterizer reads them.
uint32_t rgb24(uint16_t grb12) { return palette_rgb(grb12); }

int distance(uint32_t a, uint32_t b) {
  int dr = static_cast<int>((a >> 16) & 255) - static_cast<int>((b >> 16) & 255);
  int dg = static_cast<int>((a >> 8) & 255) - static_cast<int>((b >> 8) & 255);
  int db = static_cast<int>(a & 255) - static_cast<int>(b & 255);
  return dr * dr + dg * dg + db * db;
}

int nearest_ansi(uint32_t rgb, int count) {
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (distance(rgb, kAnsiRgb[i]) < distance(rgb, kAnsiRgb[best])) best = i;
  return best;
}

int nearest_256(uint32_t rgb) {
  static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
  auto level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(v - levels[i]) < std::abs(v - levels[best])) best = i;
    return best;
  };
  int r = level(static_cast<int>((rgb >> 16) & 255)), g = level(static_cast<int>((rgb >> 8) & 255)),
      b = level(static_cast<int>(rgb & 255));
  int cube = 16 + 36 * r + 6 * g + b;
  uint32_t cube_rgb = static_cast<uint32_t>(levels[r] << 16 | levels[g] << 8 | levels[b]);
  int grey_value = static_cast<int>((((rgb >> 16) & 255) + ((rgb >> 8) & 255) + (rgb & 255)) / 3);
  int k = std::clamp((grey_value - 8 + 5) / 10, 0, 23);
  uint32_t g8 = static_cast<uint32_t>(8 + 10 * k);
  uint32_t grey_rgb = g8 << 16 | g8 << 8 | g8;
  return distance(rgb, grey_rgb) < distance(rgb, cube_rgb) ? 232 + k : cube;
}

// The 24-bit colour a terminal colour stands for.
uint32_t shown_rgb(int colour, ColourMode mode) {
  if (mode == ColourMode::direct) return static_cast<uint32_t>(colour) & 0xFFFFFF;
  if (colour < 16) return kAnsiRgb[colour & 15];
  if (colour >= 232) {
    uint32_t g = static_cast<uint32_t>(8 + 10 * (colour - 232));
    return g << 16 | g << 8 | g;
  }
  static constexpr uint32_t levels[6] = {0, 95, 135, 175, 215, 255};
  int c = colour - 16;
  return levels[c / 36] << 16 | levels[(c / 6) % 6] << 8 | levels[c % 6];
}

// Text in the colour of its own background would vanish (which fewer
// colours make happen): it is drawn black or white instead, whichever shows.
int readable_foreground(int fg, int bg, ColourMode mode) {
  if (fg < 0 || fg != bg) return fg;
  uint32_t rgb = shown_rgb(bg, mode);
  int light = static_cast<int>(((rgb >> 16) & 255) * 3 + ((rgb >> 8) & 255) * 6 + (rgb & 255)) / 10;
  bool dark = light < 128;
  switch (mode) {
    case ColourMode::direct:
      return static_cast<int>(0x1000000 | (dark ? 0xFFFFFF : 0));
    case ColourMode::c256:
      return dark ? 231 : 16;
    case ColourMode::c16:
      return dark ? 15 : 0;
    default:
      return dark ? 7 : 0;
  }
}

int text_colour(int tc, ColourMode mode) {
  switch (mode) {
    case ColourMode::c16:
      return kTextTo16[tc & 7];
    case ColourMode::c8:
      return kTextTo8[tc & 7];
    case ColourMode::mono:
    case ColourMode::automatic:
      return -1;
    default:
      return terminal_colour(kTextRgb[tc & 7], -1, mode);
  }
}

void append_colour(std::string& sgr, int colour, bool foreground, ColourMode mode) {
  if (colour < 0) return;
  if (mode == ColourMode::direct) {
    uint32_t rgb = static_cast<uint32_t>(colour) & 0xFFFFFF;
    sgr += foreground ? ";38;2;" : ";48;2;";
    sgr += std::to_string(rgb >> 16) + ";" + std::to_string((rgb >> 8) & 255) + ";" + std::to_string(rgb & 255);
  } else if (mode == ColourMode::c256) {
    sgr += (foreground ? ";38;5;" : ";48;5;") + std::to_string(colour);
  } else if (colour < 8) {
    sgr += (foreground ? ";3" : ";4") + std::to_string(colour);
  } else if (mode == ColourMode::c8) {
    sgr += foreground ? ";1;3" + std::to_string(colour - 8) : ";4" + std::to_string(colour - 8);
  } else {
    sgr += (foreground ? ";9" : ";10") + std::to_string(colour - 8);
  }
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string locale_charset(const std::string& wanted) {
  if (!wanted.empty()) return wanted;
  const char* cs = nl_langinfo(CODESET);
  return cs ? cs : "UTF-8";
}

}  // namespace

void set_fatal_signal_hook(void (*hook)()) { g_fatal_signal_hook = hook; }

// ---- free helpers ------------------------------------------------------------

bool is_wide_codepoint(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) ||
         (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6);
}

int cell_background(const Screen& screen, int row, int col) { return cell_area_colour(screen, row, col); }

ColourHints colour_hints_from_environment(int terminfo_colours, bool terminfo_rgb) {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  ColourHints h;
  h.terminfo_colours = terminfo_colours;
  h.terminfo_rgb = terminfo_rgb;
  const char* ct = std::getenv("COLORTERM");
  h.colorterm = ct ? ct : "";
  h.tmux = std::getenv("TMUX") != nullptr;
  h.xterm_version = set("XTERM_VERSION");
  h.vte_version = set("VTE_VERSION");
  h.konsole_version = set("KONSOLE_VERSION");
  h.mlterm = set("MLTERM");
  return h;
}

ColourMode choose_colour_mode(const ColourHints& h) {
  const std::string ct = upper(h.colorterm);
  if (ct == "TRUECOLOR" || ct == "24BIT" || h.terminfo_rgb) return ColourMode::direct;
  int n = h.terminfo_colours;
  // TERM often names a lesser terminal than the one that runs ("xterm" is
  // the default of xterm itself, and of many others): what the terminal
  // says of itself counts as well.  xterm, the VTE terminals, Konsole and
  // mlterm have had 256 colours for many years; tmux takes 256 colours
  // whatever its TERM says and maps them to what the terminal outside it has.
  if (h.tmux || h.xterm_version || h.vte_version || h.konsole_version || h.mlterm ||
      ct.find("256") != std::string::npos)
    n = std::max(n, 256);
  // Any other COLORTERM at least means a colour terminal.
  if (!ct.empty()) n = std::max(n, 16);
  if (n >= 256) return ColourMode::c256;
  if (n >= 16) return ColourMode::c16;
  if (n >= 8) return ColourMode::c8;
  return ColourMode::mono;
}

int terminal_colour(uint16_t rgb12, int standard_index, ColourMode mode) {
  switch (mode) {
    case ColourMode::direct:
      return static_cast<int>(0x1000000 | rgb24(rgb12));
    case ColourMode::c256:
      return nearest_256(rgb24(rgb12));
    case ColourMode::c16:
      return standard_index >= 0 && standard_index < 16 ? kStandardTo16[standard_index]
                                                        : nearest_ansi(rgb24(rgb12), 16);
    case ColourMode::c8:
      return standard_index >= 0 && standard_index < 16 ? kStandardTo8[standard_index] : nearest_ansi(rgb24(rgb12), 8);
    default:
      return -1;
  }
}

GlyphEncoder::GlyphEncoder(const std::string& charset) {
  std::string u = upper(charset);
  if (u == "UTF-8" || u == "UTF8" || u == "ANSI_X3.4-1968" || u == "ASCII" || u.empty()) {
    // A C locale is taken for an unconfigured one on a UTF-8 terminal.
    utf8_ = true;
  } else if (u == "CP932" || u == "WINDOWS-31J" || u == "SHIFT_JIS" || u == "SJIS" || u == "SHIFT-JIS") {
    utf8_ = false;
    sjis_ = true;
  } else {
    utf8_ = false;
    from_cp932_ = iconv_open(charset.c_str(), "CP932");
    if (from_cp932_ == reinterpret_cast<iconv_t>(-1)) utf8_ = true;
  }
}

GlyphEncoder::~GlyphEncoder() {
  if (from_cp932_ != reinterpret_cast<iconv_t>(-1)) iconv_close(from_cp932_);
}

const std::string& GlyphEncoder::encode(uint16_t code) {
  auto it = cache_.find(code);
  if (it != cache_.end()) return it->second;
  std::string out;
  const bool pair = code > 0xFF;
  const uint8_t hi = static_cast<uint8_t>(code >> 8), lo = static_cast<uint8_t>(code & 0xFF);
  uint32_t cp = pair ? sjis_pair_to_codepoint(hi, lo) : sjis_single_to_codepoint(lo);
  if (cp != 0 && (cp >= 0x20 || pair) && cp != 0x7F) {
    if (utf8_) {
      append_utf8(out, cp);
    } else if (sjis_) {
      if (pair) out.push_back(static_cast<char>(hi));
      out.push_back(static_cast<char>(lo));
    } else {
      char in[2] = {static_cast<char>(pair ? hi : lo), static_cast<char>(lo)};
      char buf[16];
      char* ip = in;
      char* op = buf;
      size_t il = pair ? 2 : 1, ol = sizeof buf;
      iconv(from_cp932_, nullptr, nullptr, nullptr, nullptr);
      if (iconv(from_cp932_, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0) {
        char* fp = op;
        size_t fl = sizeof buf - static_cast<size_t>(op - buf);
        iconv(from_cp932_, nullptr, nullptr, &fp, &fl);  // any shift back to the initial state
        out.assign(buf, static_cast<size_t>(fp - buf));
      }
    }
  }
  return cache_.emplace(code, std::move(out)).first->second;
}

// ---- the front end -----------------------------------------------------------

TerminalFrontEnd::TerminalFrontEnd(Clock& clock, TerminalOptions options)
    : clock_(clock),
      options_(std::move(options)),
      glyphs_(locale_charset(options_.charset)),
      decoder_(locale_charset(options_.charset)) {
  rows_ = options_.rows;
  cols_ = options_.cols;
}

TerminalFrontEnd::~TerminalFrontEnd() { shutdown(); }

bool TerminalFrontEnd::start(std::string& error) {
  if (options_.interactive && (!isatty(options_.in_fd) || !isatty(options_.out_fd))) {
    error = "posmikan: the standard input and output must be a terminal (or use --headless)";
    return false;
  }
  if (!terminfo_load(options_.term, options_.out_fd >= 0 ? options_.out_fd : 1)) {
    const char* t = options_.term ? options_.term : std::getenv("TERM");
    error = std::string("posmikan: unknown terminal type \"") + (t ? t : "") + "\" (set TERM)";
    return false;
  }
  cup_ = terminfo_string("cup");
  if (cup_.empty()) {
    error = "posmikan: this terminal cannot place its cursor (no \"cup\" in its terminfo entry)";
    return false;
  }
  clear_ = terminfo_string("clear");
  smcup_ = terminfo_string("smcup");
  rmcup_ = terminfo_string("rmcup");
  civis_ = terminfo_string("civis");
  cnorm_ = terminfo_string("cnorm");
  bel_ = terminfo_string("bel");
  sgr0_ = terminfo_string("sgr0");
  ss_ = terminfo_string("Ss");
  se_ = terminfo_string("Se");
  rev_ = terminfo_string("rev");
  blink_ = terminfo_string("blink");
  smul_ = terminfo_string("smul");
  if (clear_.empty()) clear_ = terminfo_param(cup_, 0, 0) + terminfo_string("ed");

  colours_ = options_.colours;
  palette_known_ = false;
  if (colours_ == ColourMode::automatic)
    colours_ = choose_colour_mode(colour_hints_from_environment(terminfo_number("colors"), terminfo_flag("RGB")));

  if (options_.interactive) {
    const int fd = options_.out_fd;
    termios t{};
    g_restore.have_termios = tcgetattr(options_.in_fd, &t) == 0;
    g_restore.saved = t;
    g_restore.fd = fd;
    std::string restore = sgr0_ + se_ + cnorm_ + rmcup_;
    if (rmcup_.empty()) restore += "\r\n";
    g_restore.length = std::min(restore.size(), sizeof g_restore.bytes);
    std::memcpy(g_restore.bytes, restore.data(), g_restore.length);
    if (g_restore.have_termios) {
      termios raw = t;
      raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
      raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
      raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
      raw.c_cflag |= CS8;
      raw.c_cc[VMIN] = 0;  // reads return at once: the program waits in poll
      raw.c_cc[VTIME] = 0;
      tcsetattr(options_.in_fd, TCSANOW, &raw);
    }
    g_restore.active = 1;
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
      std::atexit(restore_at_exit);
      at_exit_registered = true;
    }
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
    // A wait watches the keyboard and a pipe the window-change signal writes
    // to, through one epoll descriptor: a signal that comes just before the
    // wait still ends it.
    int p[2];
    if (pipe2(p, O_NONBLOCK | O_CLOEXEC) == 0) {
      resize_pipe_[0] = p[0];
      resize_pipe_[1] = p[1];
      g_resize_pipe = p[1];
      epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
      if (epoll_fd_ >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = options_.in_fd;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, options_.in_fd, &ev);
        ev.data.fd = p[0];
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, p[0], &ev);
      }
    }
    struct sigaction wsa {};
    wsa.sa_handler = on_window_change;
    sigemptyset(&wsa.sa_mask);
    sigaction(SIGWINCH, &wsa, nullptr);
    g_resized = 1;
  }
  started_ = true;
  out_ += smcup_ + civis_ + clear_;
  cursor_state_ = 0;
  check_resize();
  ambiguous_ = options_.ambiguous;
  if (ambiguous_ == AmbiguousWidth::automatic && !(options_.interactive && ask_ambiguous_width()))
    ambiguous_ = AmbiguousWidth::wide;
  full_redraw_ = true;
  flush();
  return true;
}

// Writes "■" at the top left and asks the terminal where its cursor went.
// The answer is read by settle_ambiguous_width, before the first screen is
// drawn or a key read: the program's own start runs while the question
// travels.  False when the character cannot be written.
bool TerminalFrontEnd::ask_ambiguous_width() {
  const std::string& glyph = glyphs_.encode(0x81A1);
  if (glyph.empty()) return false;
  out_ += terminfo_param(cup_, 0, 0) + glyph + "\x1b[6n";
  width_asked_ = true;
  width_until_ = clock_.monotonic() + 0.5;
  return true;
}

// The answer to ask_ambiguous_width, waited for until half a second after
// the question: narrow when the terminal drew the character one column
// wide, else wide.  Keys typed meanwhile are kept for the decoder.
void TerminalFrontEnd::settle_ambiguous_width() {
  if (!width_asked_) return;
  width_asked_ = false;
  flush();
  std::string got;
  const double until = width_until_;
  int column = 0;
  while (column == 0) {
    double left = until - clock_.monotonic();
    if (left <= 0) break;
    pollfd p{options_.in_fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(options_.in_fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    // The answer: ESC [ row ; column R
    for (size_t i = got.find("\x1b["); i != std::string::npos; i = got.find("\x1b[", i + 1)) {
      size_t semi = got.find(';', i);
      size_t r = got.find('R', i);
      if (semi == std::string::npos || r == std::string::npos || semi > r) continue;
      std::string_view rowtext(got.data() + i + 2, semi - i - 2), coltext(got.data() + semi + 1, r - semi - 1);
      auto digits = [](std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == s.npos; };
      if (!digits(rowtext) || !digits(coltext)) continue;
      column = std::atoi(std::string(coltext).c_str());
      got.erase(i, r - i + 1);
      break;
    }
  }
  decoder_.feed(got, clock_.monotonic());
  out_ += clear_;
  cur_row_ = cur_col_ = -1;
  ambiguous_ = column == 2 ? AmbiguousWidth::narrow : AmbiguousWidth::wide;
}

void TerminalFrontEnd::set_size(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  full_redraw_ = true;
}

void TerminalFrontEnd::check_resize() {
  if (!options_.interactive || !g_resized) return;
  g_resized = 0;
  char drain[64];
  while (resize_pipe_[0] >= 0 && ::read(resize_pipe_[0], drain, sizeof drain) > 0) {
  }
  winsize ws{};
  if (ioctl(options_.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  }
  full_redraw_ = true;
}

TerminalFrontEnd::Shown TerminalFrontEnd::look(const Screen& screen, int row, int col) const {
  const TextCell& cell = text_cell(screen, row, col);
  Shown s;
  if (cell.half == CellHalf::lead && col < kTextCols && text_cell(screen, row, col + 1).half == CellHalf::trail) {
    s.code = static_cast<uint16_t>(cell.byte << 8 | text_cell(screen, row, col + 1).byte);
    s.half = 1;
  } else if (cell.half == CellHalf::trail && col > 1 && text_cell(screen, row, col - 1).half == CellHalf::lead) {
    s.code = 0;
    s.half = 2;
  } else {
    s.code = cell.byte;
    // A lone half, or a lead byte without its partner, is no character.
    if (cell.half != CellHalf::single || is_sjis_lead(cell.byte)) s.code = '?' | 0x100;
  }
  const int code = cell.colour & 31;
  s.reverse = (code & 8) != 0;
  s.blink = (code & 16) != 0;
  const CellColours& under = under_.map[row - 1][col - 1];
  const int bg = palette_colour(screen, under.area);
  palette_colour(screen, 0);  // the colour tables up to date
  const int fg = text_terminal_[code & 7];
  if (colours_ == ColourMode::mono) {
    s.fg = s.bg = -1;
    s.underline = shows_line(under, s, row);
  } else if (s.code == ' ' && !s.reverse && under.upper >= 0 && ambiguous_ == AmbiguousWidth::narrow &&
             glyphs_.utf8()) {
    // A blank over two colours, one above the other: an upper half block,
    // one column wide on this terminal.
    s.code = kUpperHalfBlock;
    s.fg = palette_colour(screen, under.upper);
    s.bg = bg;
    s.blink = false;
  } else if (s.reverse) {
    s.fg = readable_foreground(bg, fg, colours_);
    s.bg = fg;
    s.reverse = false;
  } else {
    s.fg = (s.code == ' ') ? -1 : readable_foreground(fg, bg, colours_);  // a blank shows no foreground
    s.bg = bg;
  }
  if (colours_ != ColourMode::mono && shows_line(under, s, row)) {
    s.underline = true;
    s.fg = palette_colour(screen, under.line);
  }
  return s;
}

// A line between two areas of one colour (windows that touch) shows as an
// underline of the blanks above it, in the line's colour.  Text is never
// underlined (the underline would take the text's colour and read as part
// of it), nor are the frame's rows, which their texts tell apart.
bool TerminalFrontEnd::shows_line(const CellColours& under, const Shown& s, int row) {
  return under.line >= 0 && s.code == ' ' && !s.reverse && row >= kFirstWorkRow;
}

int TerminalFrontEnd::palette_colour(const Screen& screen, int index) const {
  // The 16 entries as the terminal's colours (and the eight text colours),
  // worked out again when the palette is not the one they were worked out for.
  if (!palette_known_ || palette_for_ != screen.graphics.palette) {
    for (int i = 0; i < 16; ++i) {
      const uint16_t rgb = screen.graphics.palette[i];
      palette_terminal_[i] = terminal_colour(rgb, rgb == standard_palette_value(i) ? i : -1, colours_);
    }
    for (int i = 0; i < 8; ++i) text_terminal_[i] = text_colour(i, colours_);
    palette_for_ = screen.graphics.palette;
    palette_known_ = true;
  }
  return palette_terminal_[index & 15];
}

void TerminalFrontEnd::move_to(int row, int col) {
  if (row == cur_row_ && col == cur_col_) return;
  out_ += terminfo_param(cup_, row - 1, col - 1);
  cur_row_ = row;
  cur_col_ = col;
}

void TerminalFrontEnd::set_attributes(const Shown& s) {
  if (attrs_known_ && attrs_.bg == s.bg && attrs_.blink == s.blink && attrs_.reverse == s.reverse &&
      attrs_.underline == s.underline && (s.fg == -1 || attrs_.fg == s.fg))
    return;
  if (colours_ == ColourMode::mono) {
    out_ += sgr0_;
    if (s.reverse) out_ += rev_;
    if (s.blink) out_ += blink_;
    if (s.underline) out_ += smul_;
  } else {
    std::string sgr = "\x1b[0";
    if (s.blink) sgr += ";5";
    if (s.underline) sgr += ";4";
    append_colour(sgr, s.fg, true, colours_);
    append_colour(sgr, s.bg, false, colours_);
    out_ += sgr + "m";
  }
  attrs_ = s;
  attrs_known_ = true;
}

void TerminalFrontEnd::emit_cell(const Shown& s, int row, int col, const Shown* trail) {
  if (!trail) {
    const uint16_t code = s.code;
    std::string_view glyph;
    if (code == ('?' | 0x100)) {
      glyph = "?";
    } else if (code == kUpperHalfBlock) {
      glyph = "\u2580";  // ▀, the foreground above, the background below
    } else if (code < 0x20 || code == 0x7F) {
      glyph = ".";
    } else {
      const std::string& g = glyphs_.encode(code);
      glyph = g.empty() ? std::string_view("?") : std::string_view(g);
    }
    move_to(row, col);
    set_attributes(s);
    out_ += glyph;
    cur_col_ = col == kTextCols ? -1 : col + 1;
    return;
  }
  const uint8_t lead = static_cast<uint8_t>(s.code >> 8), tr = static_cast<uint8_t>(s.code & 0xFF);
  const uint32_t cp = sjis_pair_to_codepoint(lead, tr);
  const std::string& glyph = glyphs_.encode(s.code);
  if (cp == 0 || glyph.empty()) {
    move_to(row, col);
    set_attributes(s);
    out_ += "??";
    cur_col_ = col + 2;
  } else if (is_wide_codepoint(cp)) {
    move_to(row, col);
    set_attributes(s);
    out_ += glyph;
    cur_col_ = col + 2;
  } else if (ambiguous_ == AmbiguousWidth::narrow) {
    // The character, then a blank in its second column, placed explicitly.
    move_to(row, col);
    set_attributes(s);
    out_ += glyph;
    cur_col_ = -1;
    move_to(row, col + 1);
    out_ += ' ';
    cur_col_ = col + 2;
  } else {
    // A blank in the second column first, then the character over both: a
    // terminal that draws it narrow still shows the blank.
    move_to(row, col + 1);
    set_attributes(s);
    out_ += ' ';
    cur_col_ = -1;
    move_to(row, col);
    out_ += glyph;
    cur_row_ = cur_col_ = -1;
  }
  if (col + 1 >= kTextCols) cur_row_ = cur_col_ = -1;
}

void TerminalFrontEnd::draw_help_lines() {
  if (rows_ <= kTextRows) return;
  std::vector<std::string> lines = key_help_lines(cols_ - 1, rows_ - kTextRows);
  out_ += sgr0_;
  attrs_known_ = false;
  for (size_t i = 0; i < lines.size() && static_cast<int>(i) < rows_ - kTextRows; ++i) {
    out_ += terminfo_param(cup_, kTextRows + static_cast<int>(i), 0);
    std::string sjis = to_sjis(lines[i]);
    for (unsigned char c : sjis) {
      const std::string& g = glyphs_.encode(c);
      out_ += g.empty() ? std::string("?") : g;
    }
  }
  cur_row_ = cur_col_ = -1;
}

void TerminalFrontEnd::draw_too_small() {
  out_ += sgr0_ + clear_;
  attrs_known_ = false;
  std::string text = "Posmikan needs a terminal of at least 80 columns and 20 rows; this one has " +
                     std::to_string(cols_) + " columns and " + std::to_string(rows_) + " rows. Please make it larger.";
  int width = std::max(cols_, 10);
  int row = 0;
  while (!text.empty() && row < rows_) {
    size_t n = std::min(text.size(), static_cast<size_t>(width - 1));
    if (n < text.size()) {
      size_t blank = text.rfind(' ', n);
      if (blank != std::string::npos && blank > 0) n = blank;
    }
    out_ += terminfo_param(cup_, row++, 0) + text.substr(0, n);
    text.erase(0, std::min(text.size(), n + 1));
  }
  cur_row_ = cur_col_ = -1;
  cursor_state_ = -1;
}

void TerminalFrontEnd::present(Screen& screen) {
  last_screen_ = &screen;
  if (!started_) {
    clear_damage(screen);
    return;
  }
  settle_ambiguous_width();
  check_resize();
  const bool too_small = rows_ < kTextRows || cols_ < kTextCols;
  if (too_small) {
    if (full_redraw_) draw_too_small();
    full_redraw_ = false;
    for (auto& row : shadow_) row.fill(Shown{});
    shown_bells_ = screen.bell_count;
    clear_damage(screen);
    flush();
    return;
  }
  bool all = screen.damage.all || screen.damage.palette;
  if (full_redraw_ || cursor_state_ == -1) {
    out_ += sgr0_ + clear_;
    attrs_known_ = false;
    cur_row_ = cur_col_ = -1;
    for (auto& row : shadow_) row.fill(Shown{});
    draw_help_lines();
    all = true;
  }
  uint32_t rows = screen.damage.text_rows;
  // The colours under the cells, mapped again only where pixels changed;
  // the rows whose colours did change are drawn again.
  rows |= update_cell_colours(screen, screen.damage.pixels, screen.damage.all, under_);
  if (all) rows = (1u << kTextRows) - 1;
  for (int r = 1; r <= kTextRows; ++r) {
    if (!(rows & (1u << (r - 1)))) continue;
    auto& shadow = shadow_[r - 1];
    for (int c = 1; c <= kTextCols; ++c) {
      Shown s = look(screen, r, c);
      if (s.half == 1) {
        Shown t = look(screen, r, c + 1);
        if (!(s == shadow[c - 1]) || !(t == shadow[c])) emit_cell(s, r, c, &t);
        shadow[c - 1] = s;
        shadow[c] = t;
        ++c;
      } else if (!(s == shadow[c - 1])) {
        if (s.half == 2) s.code = ' ';  // cannot happen: trails follow their lead
        emit_cell(s, r, c, nullptr);
        shadow[c - 1] = s;
      }
    }
  }
  int bells = std::min(screen.bell_count - shown_bells_, 2);
  for (int i = 0; i < bells; ++i) out_ += bel_.empty() ? std::string("\a") : bel_;
  shown_bells_ = screen.bell_count;
  // The cursor: where the screen has it, in its shape, or hidden.
  const TextPlane& t = screen.text;
  int want = !t.cursor_visible ? 0 : t.cursor_shape == CursorShape::low_bar ? 2 : 1;
  if (want != 0) move_to(t.cursor_row, t.cursor_col);
  if (want != cursor_state_) {
    if (want == 0) {
      out_ += civis_;
    } else {
      if (!ss_.empty()) out_ += terminfo_param(ss_, want == 1 ? 2 : 4);
      out_ += cnorm_;
    }
    cursor_state_ = want;
  }
  full_redraw_ = false;
  clear_damage(screen);
  flush();
}

bool TerminalFrontEnd::poll_key(std::string& key) {
  settle_ambiguous_width();
  check_resize();
  if (options_.in_fd >= 0 && started_) {
    pollfd p{options_.in_fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      char buf[4096];
      ssize_t n = ::read(options_.in_fd, buf, sizeof buf);
      if (n > 0) {
        decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), clock_.monotonic());
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
          // The terminal is gone: end as a hang-up does.
          raise(SIGHUP);
        }
      }
    }
  }
  const bool too_small = rows_ < kTextRows || cols_ < kTextCols;
  while (decoder_.take(clock_.monotonic(), key)) {
    if (key == keys::special(keys::kScreenshot)) {
      // F12 writes the screen as the window shows it; the bell says it is done.
      std::string name, error;
      if (last_screen_ && save_screenshot_by_key(*last_screen_, clock_.now(), name, error)) write_out("\a");
      continue;
    }
    if (!too_small) return true;
    // Keys typed at a screen the user cannot see are dropped.
  }
  return false;
}

WaitSource TerminalFrontEnd::wait_source() {
  WaitSource s;
  s.fd = epoll_fd_ >= 0 ? epoll_fd_ : options_.in_fd;
  s.due = decoder_.due();
  s.ready = g_resized || (!decoder_.empty() && s.due == kForever) || width_asked_;
  return s;
}

void TerminalFrontEnd::write_out(std::string_view bytes) {
  bytes_written_ += bytes.size();
  if (options_.out_fd < 0) {
    kept_.append(bytes);
    return;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(options_.out_fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EAGAIN) {
        pollfd p{options_.out_fd, POLLOUT, 0};
        poll(&p, 1, 100);
      }
      continue;
    }
    if (w <= 0) break;  // the terminal is gone; nothing more to show
    done += static_cast<size_t>(w);
  }
}

void TerminalFrontEnd::flush() {
  if (out_.empty()) return;
  write_out(out_);
  out_.clear();
}

void TerminalFrontEnd::shutdown() {
  if (!started_) return;
  // An answer still on its way would reach the shell as typed text.
  settle_ambiguous_width();
  started_ = false;
  if (options_.interactive) {
    // Hand the signals back first, so that nothing restores twice.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
    sigaction(SIGWINCH, &sa, nullptr);
    g_resize_pipe = -1;
    for (int& fd : resize_pipe_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
    epoll_fd_ = -1;
    flush();
    restore_terminal_now();
  } else {
    out_ += sgr0_ + se_ + cnorm_ + rmcup_;
    flush();
  }
}

}  // namespace pmk
