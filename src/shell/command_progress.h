// The progress line and the stop signals of the long command-line commands
// (`posmikan export`, `import`, `search`).
//
// Progress: when standard error is a terminal, the command keeps one line
// there up to date: which file (when there are several), the mails done,
// the bytes done of the total, the speed and the time left.  It is drawn at
// the first step and then at most ten times a second (the clock is read
// after each 64 KiB done, the terminal written only when a tenth of a
// second has passed), and cleared when the command ends, so the usual report stands
// alone.  Anywhere else (a pipe, a file), or with --quiet, nothing is drawn.
//
// Stop: SIGINT and SIGTERM only record the signal (a sig_atomic_t); the
// command's loops ask between mails, and its writes ask before each block
// (a write blocked on a full pipe returns at the signal, as the handler is
// installed without SA_RESTART).  The command then leaves its target as it
// was, or with whole results only, says what was done and what was not, and
// exits 128 + the signal (130, 143).  A second signal while it cleans up is
// recorded like the first and changes nothing: the cleanup runs to its end.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/files.h"
#include "ui/platform/clock.h"

namespace pmk {

// The signal the handler recorded (0: none).  The handler is the only
// writer; tests set it to stand for a signal.
extern volatile std::sig_atomic_t g_stop_signal;

// The dispositions of SIGINT and SIGTERM before a command took them.
struct SavedStopSignals {
  struct sigaction interrupt {};
  struct sigaction terminate {};
  sigset_t mask{};
  bool taken = false;
};

// Puts the recording handler on SIGINT and SIGTERM (and unblocks them: a
// signal that came while they were blocked, during the start, is delivered
// now and stops the command at its first check).
void take_stop_signals(SavedStopSignals& saved);
// Gives SIGINT and SIGTERM back their earlier dispositions.
void give_back_stop_signals(SavedStopSignals& saved);

struct CommandProgress {
  int fd = 2;                                               // where the line goes
  bool shown = false;                                       // the line is drawn at all
  Clock* clock = nullptr;                                   // monotonic seconds
  const volatile std::sig_atomic_t* stop = &g_stop_signal;  // the recorded signal
  int columns = 80;                                         // the terminal's width
  // What is being done: the total bytes of every input, the bytes of the
  // files finished, the current file (its number from 1 of how many).
  int64_t total_bytes = 0;
  int64_t finished_bytes = 0;
  int64_t file_bytes = 0;  // bytes done in the current file
  size_t file_number = 0, file_count = 0;
  std::string file_name;
  std::string verb;  // "writing FILE" and the like, instead of the file name when set
  size_t mails = 0;
  std::string unit = "mails";  // what `mails` counts, as the line names it
  // When: the start, the next moment the line may be drawn again.
  double started = 0, next_draw = 0;
  bool drawn = false;                     // a line is on the terminal
  int64_t clock_read_at = INT64_MIN / 2;  // the bytes done when the clock was last read
};

// Sets the line up for a command: shown when the descriptor is a terminal
// and quiet is off.  The clock and the descriptor are the caller's.
void begin_progress(CommandProgress& p, int fd, bool quiet, Clock* clock);
// The next input file: its number (from 1), the count and its name.
void progress_file(CommandProgress& p, size_t number, size_t count, const std::string& name);
// A second stage of the command over other bytes (the import's append of
// what it converted): the line names it by `verb`, counts `total` bytes
// anew, and times them from now.  The mails counted stay.
void progress_stage(CommandProgress& p, const std::string& verb, int64_t total);
// A mail done (mails 0: bytes only), the file's bytes now done.  Draws the
// line when it is due.  False when a stop signal has been recorded.
bool progress_step(CommandProgress& p, int64_t bytes_in_file, size_t mails = 1);
// The signal recorded, or 0.
int stop_requested(const CommandProgress& p);
// Clears the line from the terminal (nothing when none is drawn).
void end_progress(CommandProgress& p);
// The text of the line as it would be drawn now (for the tests and the draw).
std::string progress_text(const CommandProgress& p, double now);

// A write that gives up with ECANCELED once a stop has been recorded: before
// each block, and when a blocked write was ended by the signal (EINTR).
// `next` is the write underneath (unset: write(2)).
WriteFunction stoppable_write(const CommandProgress& p, WriteFunction next = {});

// 130 for SIGINT, 143 for SIGTERM: the exit status of a stopped command.
inline int stopped_status(int signal) { return 128 + signal; }
// "SIGINT", "SIGTERM".
const char* signal_name(int signal);

}  // namespace pmk
