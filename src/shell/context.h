// The whole-run values of the program, passed explicitly to every procedure.
//
// The program is a set of free functions over this one struct.  It holds the
// few values that live for the whole run (the mode code, the colour set, the
// connection state, the error trap's file name and error number, ...), the
// screen model, and the platform adapters.  Tests build a Context with a
// headless front end, a virtual clock and a scripted line.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mail/platform/printer.h"
#include "online/platform/serial_line.h"
#include "ui/platform/clock.h"
#include "ui/platform/front_end.h"
#include "ui/platform/screen.h"

namespace pmk {

// The values of one condition set in use for a connection.
struct ConnectionParameters {
  std::string access_point_name;  // 20 columns
  int line_type = 0;              // 1 dial (pulse), 2 push (tone)
  std::string telephone_number;   // 15 columns
  int speed_flag = 0;             // 1 = 2400 bit/s
  std::string user_id;            // 8 columns
  std::string password;           // 8 columns
};

// One open file of the file table.  File numbers index the table from 1.
struct OpenFile {
  bool in_use = false;
  int fd = -1;
  int mode = 0;
  std::string name;
  std::string read_buffer;  // text read ahead for line and field reads
  size_t read_pos = 0;
  bool at_end = false;
};

constexpr int kMaxFiles = 16;

// The rows of terminal mode's area (rows 4 to 18), and how many rows that
// scrolled off it are kept.
constexpr int kTerminalAreaRows = 15;
constexpr size_t kScrollbackLines = 10000;

// Terminal mode's scrollback (online/terminal_area.h): the rows that scrolled
// off the top of the terminal area, kept for the whole run, and where the
// user's view of them stands.
struct TerminalScrollback {
  std::vector<TextRow> lines;       // oldest first until full, then a ring
  size_t limit = kScrollbackLines;  // rows kept at most (0: none; benchmarks compare)
  size_t oldest = 0;                // where the oldest line is once the ring is full
  int view_back = 0;                // lines the view is scrolled back; 0: the live area shows
  // The live area while the view shows older rows in its place.
  std::array<TextRow, kTerminalAreaRows> live{};
  TextRow row_19{};  // row 19 as it was before the view went back
};

struct Platform {
  FrontEnd* front = nullptr;
  Clock* clock = nullptr;
  SerialLine* line = nullptr;
  Printer* printer = nullptr;
  // How the program ends: the real program restores the terminal, prints the
  // reason on stderr and exits; tests record it and unwind.  Never returns.
  std::function<void(int status, const std::string& reason)> end_program;
  // Opens the serial line at start-up: 0, or the platform error number when
  // it cannot be opened (the line in `line` then stays one that never has a
  // byte).  Unset: the line in `line` is used as it is.
  std::function<int()> open_serial_line;
  // Replaces the process with the companion program at `path`, with the
  // "NAME=VALUE" settings added to its environment (the real one execs; tests
  // run the program and return 0).  Returns the system's error number when it
  // could not be started; the caller then ends this program.
  std::function<int(const std::string& path, const std::vector<std::string>& settings)> run_program;
  // Writes bytes to a file descriptor like write(2); unset means write(2)
  // itself.  Tests put a full or failing disk here.
  std::function<ssize_t(int fd, const void* bytes, size_t n)> write_file;
};

struct Context {
  // Shell
  int mode_code = 0;
  std::array<bool, 6> mode_button_active{};  // [1] to [5] for f･1 to f･5
  bool alt_palette = false;
  int body_colour = 0, prompt_colour = 1, accent_colour = 5;
  bool insert_mode = false;
  // Error trap
  std::string current_file_name;
  int last_error = 0;
  int last_system_errno = 0;  // the system's errno behind last_error, for the reason on stderr
  // Online
  int line_state = 0;
  ConnectionParameters connection;
  int terminal_cursor_row = 4, terminal_cursor_col = 1;
  TerminalScrollback scrollback;
  // LOG.FIL: received bytes not yet written, and the 1-based position of the
  // next write (0: not known yet; the first write goes to the file's end).
  std::string log_pending;
  int64_t log_position = 0;
  // Why LOG.FIL stopped being written during the run (empty: it did not);
  // printed on standard error when the program ends.
  std::string log_failure;
  // While a mail is being sent a failure of the log is not reported at once:
  // the report (its message box, and the trap's closing of the data files)
  // would stop the send halfway.  The log is dropped as always and the
  // sender reports it when the send is over (log_failed_unreported).
  bool defer_log_report = false;
  bool log_failed_unreported = false;
  std::array<int, 5> progress_stages{};  // [1] to [4]
  bool progress_drawn = false;
  int waiting_mail_count = 0;  // the mails the service announced in its last list
  // The printable bytes of the line being received, as far as the modem's
  // report "NO CARRIER" could still be in it (see online/line_drop.h).
  std::string received_line;
  // Logged in to the host: from the host's first prompt after the password
  // until the log-out's "BYE" is answered or the line ends.  What arrives
  // meanwhile is the host's text, never the modem's report.
  bool logged_in_to_host = false;
  // The modem reported "CONNECT" in terminal mode (a call dialled by hand)
  // and no "NO CARRIER" or end of the line since: the modem is on line,
  // deaf to the connect procedure's commands.
  bool modem_online_by_hand = false;
  // Companion print program
  int companion_flag = 0;
  std::string companion_name;
  // Files: the table, and the numbers of the whole-run log file.
  std::array<OpenFile, kMaxFiles + 1> files{};
  int log_file = 0;
  // Platform
  Screen screen;
  Platform platform;
};

}  // namespace pmk
