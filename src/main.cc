// The posmikan program: the command line, the platform (terminal or
// headless front end, the real clock, the serial line), then the shell.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "directory/search_command.h"
#include "mail/mail_export.h"
#include "mail/platform/exec_program.h"
#include "mail/platform/import_module.h"
#include "mail/platform/printer.h"
#include "online/platform/fd_line.h"
#include "online/platform/open_line.h"
#include "online/serial_io.h"
#include "shell/context.h"
#include "shell/main_loop.h"
#include "shell/screenshot_run.h"
#include "ui/platform/clock.h"
#include "ui/platform/front_end.h"
#include "ui/platform/screenshot.h"
#include "ui/platform/sjis.h"
#include "ui/platform/terminal_front_end.h"
#include "ui/platform/window_front_end.h"

namespace {

struct Options {
  bool headless = false;
  std::string line_spec;
  pmk::AmbiguousWidth ambiguous = pmk::AmbiguousWidth::automatic;
  pmk::ColourMode colours = pmk::ColourMode::automatic;
  std::string charset;
  bool window = false;
  int scale = 2;
  std::string screenshot;  // --screenshot: the PNG to write
  std::string keys;        // --keys: the key script played first
  bool stop = false;       // --help, --version: done after printing
  std::string companion;   // --companion: the companion print program
  std::string printer_spec;
  bool printer_given = false;
  pmk::Paper paper = pmk::Paper::a4;
};

using Handler = bool (*)(Options& o, const std::string& value, std::string& error);

struct Option {
  const char* name;   // "--line"
  const char* value;  // the value's name in the help ("SPEC"), or nullptr for none
  const char* help;
  Handler handler;
};

void print_usage();

// The subcommands: `posmikan NAME ...` runs one of them instead of the
// screen, without a terminal or a line.  Add one with a line here; its own
// options are its business, the ones the mail commands share are parsed by
// mail/mail_command_options.h.
struct Subcommand {
  const char* name;  // "export"
  const char* help;  // the usage line's words after the name
  int (*run)(const std::vector<std::string>& args);
};

const Subcommand kSubcommands[] = {
    {"export", "[options] FILE...   (mail files to mbox or Maildir; see posmikan export --help)",
     pmk::run_export_command},
    {"import",
     "[options] SOURCE... -o FILE   (mbox, Maildir or .eml into a received-mail file; see posmikan import --help)",
     pmk::run_import_module},
    {"search", "[options] [FILE...] (find mails by words, User-ID and date; see posmikan search --help)",
     pmk::run_search_command},
};

// The options, in the order --help lists them.  Add one with a line here.
const Option kOptions[] = {
    {"--help", nullptr, "show this help and exit",
     [](Options& o, const std::string&, std::string&) {
       print_usage();
       o.stop = true;
       return true;
     }},
    {"--version", nullptr, "show the version and exit",
     [](Options& o, const std::string&, std::string&) {
       std::printf("posmikan %s\n", POSMIKAN_VERSION);
       o.stop = true;
       return true;
     }},
    {"--line", "SPEC",
     "the serial line: sim[:DIR][,OPTION...] (the built-in host simulator; OPTION as hostsim's, e.g. pace),\n"
     "      tty:DEVICE, tcp:HOST:PORT or telnet:HOST:PORT (default: $POSMIKAN_LINE, else \"sim\")",
     [](Options& o, const std::string& v, std::string&) {
       o.line_spec = v;
       return true;
     }},
    {"--printer", "SPEC",
     "the printer: cups (the default CUPS destination), cups:QUEUE, pdf:PATH (a PDF file; %Y %m %d %H %M %S\n"
     "      in PATH are the date and time) or raw:PATH (the Shift-JIS lines as they are, to a file or device)\n"
     "      (default: $POSMIKAN_PRINTER, else cups when CUPS has a default destination, else a PDF file\n"
     "      posmikan-YYYYMMDD-hhmmss.pdf in the current directory)",
     [](Options& o, const std::string& v, std::string&) {
       o.printer_spec = v;
       o.printer_given = true;
       return true;
     }},
    {"--paper", "a4|letter", "the paper of PDF printouts (default a4)",
     [](Options& o, const std::string& v, std::string& e) {
       if (v == "a4") {
         o.paper = pmk::Paper::a4;
       } else if (v == "letter") {
         o.paper = pmk::Paper::letter;
       } else {
         e = "--paper takes a4 or letter";
         return false;
       }
       return true;
     }},
    {"--headless", nullptr,
     "no terminal: keys from standard input (as a terminal sends them); prints the last screen on exit",
     [](Options& o, const std::string&, std::string&) {
       o.headless = true;
       return true;
     }},
    {"--ambiguous", "auto|narrow|wide",
     "how the terminal draws characters such as \"■\" and \"→\" (default: measured at start-up)",
     [](Options& o, const std::string& v, std::string& e) {
       if (v == "auto") {
         o.ambiguous = pmk::AmbiguousWidth::automatic;
       } else if (v == "narrow") {
         o.ambiguous = pmk::AmbiguousWidth::narrow;
       } else if (v == "wide") {
         o.ambiguous = pmk::AmbiguousWidth::wide;
       } else {
         e = "--ambiguous takes auto, narrow or wide";
         return false;
       }
       return true;
     }},
    {"--colours", "auto|direct|256|16|8|mono", "the terminal's colours (default: from TERM and COLORTERM)",
     [](Options& o, const std::string& v, std::string& e) {
       static const struct {
         const char* name;
         pmk::ColourMode mode;
       } names[] = {{"auto", pmk::ColourMode::automatic}, {"direct", pmk::ColourMode::direct},
                    {"256", pmk::ColourMode::c256},       {"16", pmk::ColourMode::c16},
                    {"8", pmk::ColourMode::c8},           {"mono", pmk::ColourMode::mono}};
       for (const auto& n : names) {
         if (v == n.name) {
           o.colours = n.mode;
           return true;
         }
       }
       e = "--colours takes auto, direct, 256, 16, 8 or mono";
       return false;
     }},
    {"--charset", "NAME", "the terminal's character set (default: the locale's)",
     [](Options& o, const std::string& v, std::string&) {
       o.charset = v;
       return true;
     }},
    {"--window", nullptr, "show the screen in a desktop window (SDL2) instead of the terminal",
     [](Options& o, const std::string&, std::string& e) {
       if (!pmk::window_supported()) {
         e = "this posmikan was built without the window (SDL2 was missing)";
         return false;
       }
       o.window = true;
       return true;
     }},
    {"--scale", "N",
     "the window's first size: N times 640 x 400 (default 2; smaller when it would not fit the display)",
     [](Options& o, const std::string& v, std::string& e) {
       char* end = nullptr;
       long n = std::strtol(v.c_str(), &end, 10);
       if (v.empty() || *end != '\0' || n < 1 || n > 8) {
         e = "--scale takes a whole number from 1 to 8";
         return false;
       }
       o.scale = static_cast<int>(n);
       return true;
     }},
    {"--screenshot", "FILE.png", "no terminal: draw the start-up screen (after --keys), write it as PNG and exit",
     [](Options& o, const std::string& v, std::string& e) {
       if (v.empty()) {
         e = "--screenshot needs a file name";
         return false;
       }
       o.screenshot = v;
       return true;
     }},
    {"--keys", "SCRIPT", "with --screenshot: the keys to play first, e.g. \"F4 DW RET\" (see README)",
     [](Options& o, const std::string& v, std::string&) {
       o.keys = v;
       return true;
     }},
    {"--companion", "PROGRAM",
     "the companion print program: local processing offers \"受信メール印刷\", which ends posmikan and\n"
     "      starts PROGRAM in its place, the shared values in POSMIKAN_* environment variables (see README)",
     [](Options& o, const std::string& v, std::string& e) {
       if (v.empty()) {
         e = "--companion needs a program name";
         return false;
       }
       o.companion = v;
       return true;
     }},
};

void print_usage() {
  std::printf("usage: posmikan [/B] [options]\n");
  for (const Subcommand& c : kSubcommands) std::printf("       posmikan %s %s\n", c.name, c.help);
  std::printf(
      "A full-screen e-mail client for NIFTY-Serve.  Its data files are kept in the current directory.\n\n"
      "  /B  the alternative palette and colour set (anywhere, in either case)\n");
  for (const Option& o : kOptions) {
    std::string name = o.name;
    if (o.value) name += std::string("=") + o.value;
    std::printf("  %s\n      %s\n", name.c_str(), o.help);
  }
}

// Parses the "--" options ("--name=VALUE" or "--name VALUE"); the other
// arguments, the original command line, are returned in `rest`.
bool parse_options(const std::vector<std::string>& args, Options& options, std::vector<std::string>& rest) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      rest.push_back(a);
      continue;
    }
    size_t eq = a.find('=');
    std::string name = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
    const Option* found = nullptr;
    for (const Option& o : kOptions)
      if (name == o.name) found = &o;
    std::string error;
    if (found && found->value && eq == std::string::npos && i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
      value = args[++i];
      eq = 0;
    }
    if (!found) {
      error = "unknown option " + name;
    } else if (found->value && eq == std::string::npos) {
      error = name + " needs a value: " + name + "=" + found->value;
    } else if (!found->value && eq != std::string::npos) {
      error = name + " takes no value";
    } else if (found->handler(options, value, error)) {
      if (options.stop) return true;
      continue;
    }
    std::fprintf(stderr, "posmikan: %s (see posmikan --help)\n", error.c_str());
    return false;
  }
  return true;
}

// The text plane as UTF-8 lines, for the headless run's output.
void print_screen(const pmk::Screen& s) {
  for (int r = 1; r <= pmk::kTextRows; ++r) {
    std::string line = pmk::to_utf8(pmk::text_row_bytes(s, r));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  // A subcommand is a command of its own: no terminal, no line.
  if (!args.empty())
    for (const Subcommand& c : kSubcommands)
      if (args[0] == c.name) return c.run({args.begin() + 1, args.end()});
  Options options;
  std::vector<std::string> command_line;
  if (!parse_options(args, options, command_line)) return 2;
  if (options.stop) return 0;
  if (options.line_spec.empty()) {
    const char* env = std::getenv("POSMIKAN_LINE");
    options.line_spec = env && *env ? env : "sim";
  }

  static pmk::Context ctx;  // lives until exit(), which the error trap may call at any depth
  pmk::RealClock clock;
  ctx.platform.clock = &clock;

  // The printer.  A setting that is not understood stops the program before
  // it takes the terminal; a printer that does not answer is found when
  // something is printed.
  if (!options.printer_given) {
    const char* env = std::getenv("POSMIKAN_PRINTER");
    options.printer_spec = env ? env : "";
  }
  static std::unique_ptr<pmk::Printer> printer;
  {
    std::string error;
    printer = pmk::open_printer(options.printer_spec, options.paper, clock, error);
    if (!printer) {
      std::fprintf(stderr, "posmikan: %s (see posmikan --help)\n", error.c_str());
      return 2;
    }
    ctx.platform.printer = printer.get();
  }
  // Step 2 of start-up: the colour set from the command line.
  ctx.alt_palette = pmk::command_line_selects_alt_palette(command_line);

  if (!options.keys.empty() && options.screenshot.empty()) {
    std::fprintf(stderr, "posmikan: --keys goes with --screenshot (see posmikan --help)\n");
    return 2;
  }

  std::unique_ptr<pmk::FrontEnd> front;
  pmk::HeadlessFrontEnd* headless = nullptr;
  if (!options.screenshot.empty()) {
    front = std::make_unique<pmk::HeadlessFrontEnd>();  // only for the way out; the run has its own
  } else if (options.headless) {
    auto h = std::make_unique<pmk::HeadlessFrontEnd>();
    headless = h.get();
    front = std::move(h);
  } else if (options.window) {
    std::string error;
    const pmk::GlyphFont* font = pmk::screen_font(error);
    pmk::WindowOptions w;
    w.font = font;
    w.clock = &clock;
    w.scale = options.scale;
    std::unique_ptr<pmk::WindowFrontEnd> window;
    if (font) window = pmk::open_window_front_end(w, error);
    if (!window) {
      std::fprintf(stderr, "posmikan: %s\n", error.c_str());
      return 1;
    }
    front = std::move(window);
  } else {
    pmk::TerminalOptions t;
    t.ambiguous = options.ambiguous;
    t.colours = options.colours;
    t.charset = options.charset;
    auto term = std::make_unique<pmk::TerminalFrontEnd>(clock, t);
    std::string error;
    if (!term->start(error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    front = std::move(term);
  }
  ctx.platform.front = front.get();

  // Step 1: the error trap's way out.  Every end gives the terminal back
  // and says why on stderr.
  static std::string line_error;
  static pmk::FrontEnd* front_for_end = front.get();
  static bool print_at_end = options.headless;
  ctx.platform.end_program = [](int status, const std::string& reason) {
    front_for_end->shutdown();
    if (print_at_end) print_screen(ctx.screen);
    if (!line_error.empty()) std::fprintf(stderr, "%s\n", line_error.c_str());
    if (!ctx.log_failure.empty()) std::fprintf(stderr, "%s\n", ctx.log_failure.c_str());
    if (printer && !printer->failure().empty()) std::fprintf(stderr, "posmikan: %s\n", printer->failure().c_str());
    if (!reason.empty()) std::fprintf(stderr, "%s\n", reason.c_str());
    std::exit(status);
  };
  // A fatal signal: the log bytes still in memory go to LOG.FIL, and a
  // serial port gets its settings back, before the terminal is given back.
  pmk::set_fatal_signal_hook([] {
    pmk::write_pending_log_now(ctx);
    pmk::restore_tty_lines_now();
  });
  if (headless) {
    headless->set_input(isatty(0) ? -1 : 0, &clock, [] { ctx.platform.end_program(0, ""); });
  }
  // A screenshot run: headless, on a virtual clock that starts now (the line
  // runs on it too), photographed when its keys are used up.
  static pmk::ScreenshotRun shot;
  pmk::Clock* line_clock = &clock;
  if (!options.screenshot.empty()) {
    std::string error;
    if (!pmk::start_screenshot_run(ctx, shot, options.screenshot, options.keys, clock.now(), error)) {
      std::fprintf(stderr, "posmikan: %s\n", error.c_str());
      return 2;
    }
    line_clock = &shot.clock;
  }

  // The serial line, opened at step 9.  One that cannot be opened is
  // reported through the error trap, and the program goes on without it.
  std::unique_ptr<pmk::SerialLine> line;
  pmk::SilentLine silent;
  ctx.platform.line = &silent;
  const std::string spec = options.line_spec;
  ctx.platform.open_serial_line = [&]() {
    std::string error;
    line = pmk::open_line(spec, *line_clock, error);
    if (!line) {
      line_error = "posmikan: the line \"" + spec + "\" could not be opened" + (error.empty() ? "" : ": " + error);
      return 24;  // the device does not answer
    }
    ctx.platform.line = line.get();
    return 0;
  };

  // The companion print program: handing over to it replaces this process.
  // It learns how to start posmikan again, on the same line, from
  // POSMIKAN_PROGRAM and POSMIKAN_LINE.
  if (!options.companion.empty()) {
    ctx.companion_flag = 1;
    ctx.companion_name = options.companion;
    ctx.platform.run_program = [spec](const std::string& path, const std::vector<std::string>& settings) {
      std::vector<std::string> all = settings;
      char self[4096];
      ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
      if (n > 0) all.push_back("POSMIKAN_PROGRAM=" + std::string(self, static_cast<size_t>(n)));
      all.push_back("POSMIKAN_LINE=" + spec);
      return pmk::exec_program(path, all);
    };
  }

  int status = pmk::run_posmikan(ctx);
  ctx.platform.end_program(status, "");
}
