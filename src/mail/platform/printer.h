// The printer: where a printout goes, chosen by a printer setting.
//
// The program writes a printout to the printer as a stream of lines of
// Shift-JIS bytes, each followed by CR LF, as it would to a line printer's
// character device.  A job collects the lines from open_job to close_job;
// closing hands the printout over.  The kinds of printer:
//
//   raw:PATH    the bytes exactly as written, appended to a file or written
//               to a device (a printer that takes Shift-JIS, an emulator);
//   pdf:PATH    the printout typeset as a PDF file (a print preview);
//   cups[:Q]    the same PDF handed to CUPS, to the default destination or
//               to queue Q;
//   (default)   CUPS when a server with a default destination answers,
//               else a PDF file in the working directory named by the date
//               and time.
//
// Typesetting lays the lines out as the printer itself would: 80 half-width
// columns to the line, a full-width character taking two, a longer line
// continued on the next, a new page when the page is full; the text is
// real text in a monospaced Japanese font found through fontconfig.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/platform/clock.h"

namespace pmk {

class Printer {
 public:
  virtual ~Printer() = default;
  // Starts a printout: 0, or a platform error number (24: the printer does
  // not answer).
  virtual int open_job() = 0;
  // One line of Shift-JIS bytes; the printer receives it followed by CR LF.
  virtual int write_line(std::string_view line) = 0;
  // Ends the printout and hands it over: 0 or a platform error number.
  virtual int close_job() = 0;
  // Ends a printout that failed on the way: what is not printed yet is
  // dropped (a raw printer has had its bytes already).
  virtual void cancel_job() { close_job(); }
  // Why the last failing call failed, in words (for standard error), or
  // empty.
  const std::string& failure() const { return failure_; }

 protected:
  std::string failure_;
};

enum class Paper { a4, letter };

// The page sizes in PostScript points.
struct PageSize {
  double width, height;
};
inline PageSize page_size(Paper paper) {
  if (paper == Paper::letter) return {612.0, 792.0};
  return {595.2756, 841.8898};  // 210 x 297 mm
}

// Opens a printer from its setting ("cups", "cups:QUEUE", "pdf:PATH",
// "raw:PATH", or empty for the default rule).  A PDF file's PATH may hold
// the date and time of the printout: %Y %m %d %H %M %S (and %% for "%"),
// taken from the clock.  Returns nullptr with a reason for a setting that
// is not understood or not built in.  A PDF file is written through `write`
// (unset: write(2)), where tests put a full or failing disk.
std::unique_ptr<Printer> open_printer(std::string_view spec, Paper paper, Clock& clock, std::string& error,
                                      std::function<ssize_t(int fd, const void* bytes, size_t n)> write = {});

// A raw printer (the "raw:" kind) that gives up on a device that takes no
// byte for `timeout` seconds: a printer that is off line or out of paper.
constexpr double kRawPrinterTimeout = 10.0;
std::unique_ptr<Printer> open_raw_printer(const std::string& path, double timeout);

// The bytes a printer receives for a printout (each line followed by CR
// LF), typeset as a PDF document.  False with a reason when no PDF can be
// made (not built in, no font).
bool typeset_pdf(std::string_view printed, Paper paper, std::string& pdf, std::string& error);
// Whether this build typesets PDF (Pango and cairo were found) and submits
// to CUPS (libcups was found).  Both live in the printing module, loaded at
// the first printout that needs it; a module that cannot be loaded makes
// those printouts fail with the reason.
bool pdf_supported();
bool cups_supported();

// Hands a PDF document to CUPS: to queue `queue`, or to the default
// destination when it is empty.  0, or a platform error number with a reason.
int submit_to_cups(std::string_view queue, std::string_view pdf, Paper paper, std::string& error);
// Whether a CUPS server answers with a default destination.
bool cups_has_default_destination();

// The file name a "pdf:" pattern gives at a moment.
std::string expand_time_pattern(std::string_view pattern, const LocalTime& t);

}  // namespace pmk
