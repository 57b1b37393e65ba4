// The printer kinds behind a printer setting.
//
// A raw printer writes each line with CR LF straight to its file or device
// as it comes.  The PDF kinds keep the printout's bytes until the job is
// closed, then typeset them in one go and write the PDF to a file or hand
// it to CUPS.  The default kind decides at each printout, so a CUPS server
// started after the program is still found.
#include "mail/platform/printer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mail/platform/module_loader.h"
#include "mail/platform/printer_module.h"
#include "shell/files.h"

namespace pmk {

namespace {

constexpr int kPrinterNotReady = kErrDeviceTimeout;

std::string system_reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Writes to a printer's descriptor without ever waiting longer than
// `timeout` seconds for it to take more, and without the SIGPIPE of a FIFO
// whose reader has gone (the signal is held back and dropped).
bool write_to_device(int fd, std::string_view bytes, double timeout, int& err) {
  sigset_t pipe_only, old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  const char* p = bytes.data();
  size_t n = bytes.size();
  bool ok = true;
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The device takes nothing now: wait for room, at most the time-out.
      pollfd pfd{fd, POLLOUT, 0};
      int r = ::poll(&pfd, 1, static_cast<int>(timeout * 1000));
      if (r > 0) continue;
      if (r < 0 && errno == EINTR) continue;
      err = ETIMEDOUT;
      ok = false;
      break;
    }
    err = w == 0 ? ENOSPC : errno;
    ok = false;
    break;
  }
  if (!ok && err == EPIPE) {
    timespec zero{0, 0};
    sigtimedwait(&pipe_only, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return ok;
}

// The bytes exactly, to a file (appended) or a device.
class RawPrinter final : public Printer {
 public:
  RawPrinter(std::string path, double timeout) : path_(std::move(path)), timeout_(timeout) {}
  ~RawPrinter() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int open_job() override {
    failure_.clear();
    if (fd_ >= 0) ::close(fd_);
    // A device is never created: under /dev a missing name is a printer that
    // is not plugged in.  The descriptor does not block, so that a FIFO
    // without a reader or a printer that takes nothing is found out instead
    // of waited for without end.
    bool device = path_.rfind("/dev/", 0) == 0;
    int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (device ? 0 : O_CREAT);
    fd_ = ::open(path_.c_str(), flags, 0600);
    if (fd_ < 0) {
      int err = errno;
      failure_ = system_reason("the printer \"raw:" + path_ + "\" cannot be opened", err);
      if (device || err == ENXIO || err == ENODEV) return kPrinterNotReady;
      return err == ENOENT ? kErrPathNotFound : platform_error_number(err);
    }
    return 0;
  }
  int write_line(std::string_view line) override {
    if (fd_ < 0) return kPrinterNotReady;
    std::string bytes(line);
    bytes += "\r\n";
    int err = 0;
    if (!write_to_device(fd_, bytes, timeout_, err)) {
      failure_ = system_reason("the printer \"raw:" + path_ + "\" failed", err);
      return err == ENOSPC || err == EDQUOT ? kErrDiskFull : kPrinterNotReady;
    }
    return 0;
  }
  int close_job() override {
    if (fd_ < 0) return 0;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      failure_ = system_reason("the printer \"raw:" + path_ + "\" failed", errno);
      return kPrinterNotReady;
    }
    return 0;
  }

 private:
  std::string path_;
  double timeout_;
  int fd_ = -1;
};

// Keeps the printout's bytes for typesetting at the end of the job.
class TypesetPrinter : public Printer {
 public:
  explicit TypesetPrinter(Paper paper) : paper_(paper) {}
  int open_job() override {
    failure_.clear();
    printed_.clear();
    lines_ = 0;
    return 0;
  }
  int write_line(std::string_view line) override {
    printed_.append(line);
    printed_ += "\r\n";
    ++lines_;
    return 0;
  }
  int close_job() override {
    if (lines_ == 0) return 0;  // nothing was printed: no page, no job
    std::string pdf, error;
    if (!typeset_pdf(printed_, paper_, pdf, error)) {
      failure_ = "the printout could not be typeset: " + error;
      return kPrinterNotReady;
    }
    printed_.clear();
    return deliver(pdf);
  }
  void cancel_job() override {
    printed_.clear();
    lines_ = 0;
  }

 protected:
  virtual int deliver(const std::string& pdf) = 0;
  Paper paper_;

 private:
  std::string printed_;
  int lines_ = 0;
};

class PdfFilePrinter final : public TypesetPrinter {
 public:
  PdfFilePrinter(std::string pattern, Paper paper, Clock& clock, WriteFunction write)
      : TypesetPrinter(paper), pattern_(std::move(pattern)), clock_(clock), write_(std::move(write)) {}

 protected:
  int deliver(const std::string& pdf) override {
    // A name made from the time makes a new file each time; a second
    // printout within the same second gets "-2", "-3", ... before the
    // extension instead of replacing the first.  A fixed name is a preview,
    // replaced by every printout.
    std::string name = expand_time_pattern(pattern_, clock_.now());
    bool unique = pattern_.find('%') != std::string::npos;
    int fd = -1;
    for (int n = 1; n < 1000; ++n) {
      std::string candidate = name;
      if (n > 1) {
        size_t dot = candidate.rfind('.');
        size_t slash = candidate.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = candidate.size();
        candidate.insert(dot, "-" + std::to_string(n));
      }
      fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (unique ? O_EXCL : O_TRUNC), 0600);
      if (fd >= 0 || errno != EEXIST) {
        name = candidate;
        break;
      }
    }
    if (fd < 0) {
      int err = errno;
      failure_ = system_reason("the PDF file \"" + name + "\" cannot be written", err);
      return err == ENOENT ? kErrPathNotFound : platform_error_number(err);  // a missing directory
    }
    int err = 0;
    bool ok = write_all_bytes(fd, pdf, err, write_);
    if (::close(fd) != 0 && ok) {
      err = errno;
      ok = false;
    }
    if (!ok) {
      ::unlink(name.c_str());
      failure_ = system_reason("the PDF file \"" + name + "\" cannot be written", err);
      return platform_error_number(err);
    }
    return 0;
  }

 private:
  std::string pattern_;
  Clock& clock_;
  WriteFunction write_;
};

class CupsPrinter final : public TypesetPrinter {
 public:
  CupsPrinter(std::string queue, Paper paper) : TypesetPrinter(paper), queue_(std::move(queue)) {}

 protected:
  int deliver(const std::string& pdf) override {
    std::string error;
    int e = submit_to_cups(queue_, pdf, paper_, error);
    if (e != 0) failure_ = "the printer \"cups" + (queue_.empty() ? "" : ":" + queue_) + "\": " + error;
    return e;
  }

 private:
  std::string queue_;
};

// CUPS when a server with a default destination answers at the time of the
// printout, else a PDF file named by the date and time.
class DefaultPrinter final : public Printer {
 public:
  DefaultPrinter(Paper paper, Clock& clock, WriteFunction write)
      : cups_("", paper), file_("posmikan-%Y%m%d-%H%M%S.pdf", paper, clock, std::move(write)) {}
  int open_job() override {
    failure_.clear();
    chosen_ = cups_supported() && cups_has_default_destination() ? static_cast<Printer*>(&cups_) : &file_;
    return pass(chosen_->open_job());
  }
  int write_line(std::string_view line) override { return chosen_ ? pass(chosen_->write_line(line)) : 0; }
  int close_job() override {
    if (!chosen_) return 0;
    int e = pass(chosen_->close_job());
    chosen_ = nullptr;
    return e;
  }
  void cancel_job() override {
    if (chosen_) chosen_->cancel_job();
    chosen_ = nullptr;
  }

 private:
  int pass(int e) {
    if (e != 0) failure_ = chosen_->failure();
    return e;
  }
  CupsPrinter cups_;
  PdfFilePrinter file_;
  Printer* chosen_ = nullptr;
};

// The default of a build that cannot typeset: every printout is a printer
// that does not answer, and the reason says what to do.
class AbsentPrinter final : public Printer {
 public:
  int open_job() override {
    failure_ = "this posmikan prints no PDF (Pango or cairo was missing at build time); use --printer=raw:PATH";
    return kPrinterNotReady;
  }
  int write_line(std::string_view) override { return kPrinterNotReady; }
  int close_job() override { return 0; }
};

}  // namespace

std::string expand_time_pattern(std::string_view pattern, const LocalTime& t) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    char buf[8];
    switch (pattern[++i]) {
      case 'Y':
        std::snprintf(buf, sizeof buf, "%04d", t.year % 10000);
        break;
      case 'm':
        std::snprintf(buf, sizeof buf, "%02d", t.month % 100);
        break;
      case 'd':
        std::snprintf(buf, sizeof buf, "%02d", t.day % 100);
        break;
      case 'H':
        std::snprintf(buf, sizeof buf, "%02d", t.hour % 100);
        break;
      case 'M':
        std::snprintf(buf, sizeof buf, "%02d", t.minute % 100);
        break;
      case 'S':
        std::snprintf(buf, sizeof buf, "%02d", t.second % 100);
        break;
      case '%':
        std::snprintf(buf, sizeof buf, "%%");
        break;
      default:
        std::snprintf(buf, sizeof buf, "%%%c", pattern[i]);
        break;
    }
    out += buf;
  }
  return out;
}

std::unique_ptr<Printer> open_raw_printer(const std::string& path, double timeout) {
  return std::make_unique<RawPrinter>(path, timeout);
}

std::unique_ptr<Printer> open_printer(std::string_view spec, Paper paper, Clock& clock, std::string& error,
                                      WriteFunction write) {
  std::string_view kind = spec.substr(0, spec.find(':'));
  std::string_view rest = kind.size() < spec.size() ? spec.substr(kind.size() + 1) : std::string_view();
  bool has_rest = kind.size() < spec.size();
  if (spec.empty()) {
    if (!pdf_supported()) return std::make_unique<AbsentPrinter>();
    return std::make_unique<DefaultPrinter>(paper, clock, std::move(write));
  }
  if (kind == "raw") {
    if (rest.empty()) {
      error = "raw: needs a file or device, e.g. raw:/dev/usb/lp0";
      return nullptr;
    }
    return open_raw_printer(std::string(rest), kRawPrinterTimeout);
  }
  if (kind == "pdf" || kind == "cups") {
    if (!pdf_supported()) {
      error = "printing as PDF is not built in (Pango or cairo was not found at build time); use --printer=raw:PATH";
      return nullptr;
    }
    if (kind == "pdf") {
      if (rest.empty()) {
        error = "pdf: needs a file name, e.g. pdf:print-%Y%m%d-%H%M%S.pdf";
        return nullptr;
      }
      return std::make_unique<PdfFilePrinter>(std::string(rest), paper, clock, std::move(write));
    }
    if (!cups_supported()) {
      error = "CUPS is not built in (libcups was not found at build time); use --printer=pdf:PATH";
      return nullptr;
    }
    if (has_rest && rest.empty()) {
      error = "cups: needs a queue name after the colon (or plain \"cups\" for the default destination)";
      return nullptr;
    }
    return std::make_unique<CupsPrinter>(std::string(rest), paper);
  }
  error = "unknown printer \"" + std::string(spec) + "\" (use cups, cups:QUEUE, pdf:PATH or raw:PATH)";
  return nullptr;
}

namespace {

// The printing module, loaded once: from the program's own directory (the
// build directory, or where it is installed with the module beside it),
// then from ../lib/posmikan, then by the library search path.
struct PrintModule {
  void* handle = nullptr;
  PmkTypesetPdf typeset = nullptr;
  PmkSubmitToCups submit = nullptr;
  PmkCupsHasDefault has_default = nullptr;
  std::string error;
};

const PrintModule& print_module() {
  static const PrintModule module = [] {
    PrintModule m;
    m.handle = open_program_module(PMK_PRINT_MODULE, m.error);
    if (!m.handle) return m;
    m.typeset = reinterpret_cast<PmkTypesetPdf>(::dlsym(m.handle, "pmk_print_typeset_pdf"));
    m.submit = reinterpret_cast<PmkSubmitToCups>(::dlsym(m.handle, "pmk_print_submit_to_cups"));
    m.has_default = reinterpret_cast<PmkCupsHasDefault>(::dlsym(m.handle, "pmk_print_cups_has_default"));
    return m;
  }();
  return module;
}

std::string module_missing(const PrintModule& m) {
  return "the printing module " PMK_PRINT_MODULE " cannot be loaded" + (m.error.empty() ? "" : ": " + m.error);
}

}  // namespace

#ifdef POSMIKAN_HAVE_PANGO
bool pdf_supported() { return true; }
#else
bool pdf_supported() { return false; }
#endif
#if defined(POSMIKAN_HAVE_PANGO) && defined(POSMIKAN_HAVE_CUPS)
bool cups_supported() { return true; }
#else
bool cups_supported() { return false; }
#endif

bool typeset_pdf(std::string_view printed, Paper paper, std::string& pdf, std::string& error) {
  pdf.clear();
  if (!pdf_supported()) {
    error = "Pango and cairo were not found at build time";
    return false;
  }
  const PrintModule& m = print_module();
  if (!m.typeset) {
    error = module_missing(m);
    return false;
  }
  return m.typeset(printed.data(), printed.size(), paper == Paper::letter ? 1 : 0, &pdf, &error);
}

bool cups_has_default_destination() {
  if (!cups_supported()) return false;
  const PrintModule& m = print_module();
  return m.has_default && m.has_default();
}

int submit_to_cups(std::string_view queue, std::string_view pdf, Paper paper, std::string& error) {
  const PrintModule& m = print_module();
  if (!cups_supported() || !m.submit) {
    error = cups_supported() ? module_missing(m) : "libcups was not found at build time";
    return kErrDeviceTimeout;
  }
  std::string name(queue);
  return m.submit(name.c_str(), pdf.data(), pdf.size(), paper == Paper::letter ? 1 : 0, &error);
}

}  // namespace pmk
