// The file layer: files opened by a mode number, and the error trap.
//
// Every file operation that fails goes to the error trap (trap_error), which
// runs handle_error: the failure is reported in the message box by number,
// a missing ID.FIL or MAILDIR.FIL is created, and either the caller goes on
// after the failed operation (the function returns false) or the program
// ends.  Callers that must know whether an operation failed set
// ctx.last_error to 0 before it and test it afterwards.
//
// Byte positions are 1-based, as mail positions are.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace pmk {

enum FileMode : int {
  kOpenWrite = 1,   // a new file for writing (an existing one is cut)
  kOpenAppend = 2,  // writing at the end (created when missing)
  kOpenRead = 3,    // reading
  kOpenRandom = 4,  // reading and writing at positions (created when missing)
  kOpenBytes = 5,   // byte access, reading and writing (created when missing)
};

// Platform error numbers the error trap knows.
enum PlatformError : int {
  kErrDeviceTimeout = 24,
  kErrFileNotFound = 53,
  kErrDiskFull = 61,
  kErrBadFileName = 64,
  kErrPermission = 70,
  kErrDiskNotReady = 71,
  kErrMedia = 72,
  kErrPathNotFound = 76,
};

// The platform's error number for a system error (errno).  Errors without a
// number of their own get 100 + errno, stable across runs.
int platform_error_number(int system_errno);

// A write(2) in its place: tests give the writers outside the file table a
// full or failing disk through one.
using WriteFunction = std::function<ssize_t(int fd, const void* bytes, size_t n)>;

// Writes all the bytes to a descriptor, again after EINTR and partial
// writes, without the error trap: false with the system's errno in err (a
// write that makes no progress counts as a full disk).  For writers outside
// the file table (printer files, exported mail); `write` unset is write(2).
bool write_all_bytes(int fd, std::string_view bytes, int& err, const WriteFunction& write = {});

// Opens `name` with the next free file number, returned in file_number
// (also when the mode is unknown, which opens nothing).  False on failure,
// after the error trap has run.  Only a regular file opens: a directory, a
// FIFO or a device is a bad file name (64), and nothing waits for a FIFO.  A
// file the mode creates gets create_mode less the umask: readable and
// writable by its owner alone, since mail and addresses are private.  An
// existing file keeps its mode.
// - A file without any write bit is protected for every user, root included
//   (as a read-only file is under DOS): the modes that write refuse it with
//   error 70 (message 7) and change nothing.
// - A journal of an append that was killed (see RestorePoint) is applied
//   first.  When it cannot be (the file may not be written), the modes that
//   write refuse the file with the error's message; reading tells the user
//   the same way and goes on.
bool open_file(Context& ctx, int mode, std::string_view name, int& file_number, mode_t create_mode = 0600);
// Opens a file the error routine knows by name (LPARAM.FIL, ID.FIL,
// MAILDIR.FIL): names it in current_file_name, clears last_error and opens;
// when the file was missing and the error routine created it, opens it once
// more.  Retrying only once means a directory where the file cannot be
// created gives one report, not an endless loop.  False when not opened.
bool open_data_file(Context& ctx, int mode, std::string_view name, int& file_number);
bool close_file(Context& ctx, int file_number);
// Closes every open file except the whole-run log file.
void close_data_files(Context& ctx);
// Closes every open file.
void close_all_files(Context& ctx);

// The DOS end-of-file mark, SUB (^Z): text files edited under DOS end with it.
constexpr char kDosEndOfFile = '\x1a';
// The longest line read_line gives back; the rest of a longer line is skipped.
constexpr size_t kMaxLineBytes = 64 * 1024;

// Reading text: one line without its CR LF (or LF); false at the end of file.
// A SUB byte ends the file's text.  Each byte is read once: a long line
// costs linear time and at most kMaxLineBytes of memory.
bool read_line(Context& ctx, int file_number, std::string& line);
bool at_end_of_file(Context& ctx, int file_number);
// Writing at the current position (the end for append mode).
bool write_bytes(Context& ctx, int file_number, std::string_view bytes);
// Byte access.
int64_t file_length(Context& ctx, int file_number);
bool read_at(Context& ctx, int file_number, int64_t position, size_t n, std::string& out);
// The same into a caller's buffer, for block reads: got receives the number
// of bytes read, fewer than count only at the end of the file.
bool read_at(Context& ctx, int file_number, int64_t position, char* out, size_t count, size_t& got);
bool write_at(Context& ctx, int file_number, int64_t position, std::string_view bytes);
// The same without the error trap: 0, or the system's errno, for a caller
// that must undo its change before the failure is reported (the trap may end
// the program, and it closes the data files).
int write_at_unreported(Context& ctx, int file_number, int64_t position, std::string_view bytes);
// Cuts the file to `length` bytes; flushes its data to the disk.  The same
// without the trap: 0 or the system's errno.
int truncate_file_unreported(Context& ctx, int file_number, int64_t length);
int sync_file_unreported(Context& ctx, int file_number);

// A file's state before a change that only writes from a position on (an
// append): its length and the bytes from `from` to its end.  The point holds
// a descriptor of its own, so it outlives the error trap's closing of the
// data files.
//
// The point is also kept on the disk, in a journal beside the file
// (".NAME.journal", in the directory of the file a symbolic link names),
// written and synced before the change writes its first byte.  A process
// killed in the middle of the change leaves the journal; whoever opens the
// file next (open_file, for reading or writing) finds it and puts the file
// back as it was first, so that the first part of a mail never stays behind
// to be sealed by the next append as a whole one.
struct RestorePoint {
  int fd = -1;
  int64_t length = 0;
  int64_t from = 1;
  std::string bytes;
  std::string journal;  // the journal's path while it is on the disk
};
// Notes the open file's state and writes its journal; false after the trap
// when it cannot (a directory where no journal can be written refuses the
// change: error 70, message 7).
bool set_restore_point(Context& ctx, int file_number, int64_t from, RestorePoint& point);
// Puts the file back as it was noted (cut to its old length, the bytes from
// `from` rewritten, synced), removes the journal and releases the point.  No
// report: 0, or the system's errno when even that failed (the journal then
// stays, for the next open to try again).
int restore_file(RestorePoint& point);
// The change is whole and on the disk: the journal is removed and the point
// released.  When the journal cannot be removed, the point is kept and the
// system's errno returned, so that the caller can still put the file back.
int release_restore_point(RestorePoint& point);
// The journal that a killed append left for the file `name`: the file is put
// back as the journal says and the journal removed.  0 when there was none or
// the file is back; otherwise the system's errno, and the journal stays: a
// file without a write bit is not written (EACCES), for every user.  A journal
// that is not whole was written before the file was touched, and one of
// another file of the same name (replaced since) does not apply: both are
// removed and the file left as it is.
int recover_interrupted_append(std::string_view name);
// Flushes the file's data to the disk.
bool sync_file(Context& ctx, int file_number);

// Replaces the whole content of a data file so that a crash or a full disk
// never leaves it half written: the bytes go to a temporary file in the same
// directory, which is synced and renamed over the old one.  The old file's
// permission bits are kept (those in kept_bits); a new file gets new_mode.
// On failure the old file is untouched, no temporary file is left, and the
// trap has run.
// - An old file that this user may not write, or that has no write bit at
//   all, is protected: error 70 (message 7), nothing changes.
// - A name that is a symbolic link keeps being one: the file it names is
//   rewritten, with the temporary file in that file's directory.
// - Temporary files of an earlier rewrite of the same file that never got
//   renamed (the program was killed) are removed first.
bool rewrite_file(Context& ctx, std::string_view name, std::string_view bytes, mode_t new_mode = 0600,
                  mode_t kept_bits = 07777);

// Splits one line of a data file into its comma-separated fields.  A field in
// double quotation marks may hold commas and blanks; the marks are removed.
// Blanks around unquoted fields are dropped.  With `starts`, where each field
// begins in the line (its blanks and quotation mark included).
std::vector<std::string> split_fields(std::string_view line, std::vector<size_t>* starts = nullptr);

// A fixed-width field of a data file as a rewrite writes it: the value at
// its full width; or, when the file held a longer text and the value is
// still that text cut to the width (the field was not changed), that text
// whole, so that a rewrite loses nothing it did not change.
std::string field_as_kept(std::string_view value, std::string_view as_written, size_t width);

// The whole content of a file opened for reading, from its first byte;
// false after the trap.  For the small data files, whose editors keep what
// they do not show.
bool read_whole_file(Context& ctx, int file_number, std::string& bytes);
// The next text line of a data file's bytes, as read_line gives it: an LF
// ends the line and a CR before it is dropped; a SUB byte ends the text.
// `next` is where the line starts and, afterwards, where the next one does.
// False at the end of the text.
bool next_text_line(std::string_view bytes, size_t& next, std::string& line);
// The usual decimal conversion: leading blanks, an optional sign, digits;
// anything that is not a number gives 0.
long decimal_value(std::string_view text);

// The two lines of the mail register written when MAILDIR.FIL is missing
// (CR LF line ends).
const std::string& default_mail_register();

// The message of the error routine for an error number other than "file not
// found" (53), which depends on the file; 0 for a number it does not know.
int error_message_number(int error_number);

// Reports a failed operation to the error trap: handle_error, then either
// back to the caller or the end of the program.
void trap_error(Context& ctx, int error_number, int system_errno = 0);

// The error routine: the message for an error number, repairs of missing
// ID.FIL and MAILDIR.FIL.  Returns 0 (go on) or 9 (end the program).
int handle_error(Context& ctx, int error_number);

// Ends the program through its one exit path: every file closed, the
// terminal given back, the reason on stderr.
[[noreturn]] void end_program(Context& ctx, int status, const std::string& reason);

}  // namespace pmk
