// The import command line: `posmikan import [options] SOURCE... -o FILE`
// reads mbox files, Maildirs and single messages and appends them to a
// received-mail file as mails laid out as the service delivers them.
//
// The converted mails are gathered, ETX between them, in a scratch file
// beside FILE that is unlinked at once (so a kill leaves nothing behind),
// and then go into FILE by one append of the file layer, with its undo: a
// failure or a kill on the way leaves FILE as it was.  A mail already in
// FILE (the same header line, subject line and text, deleted or not) is
// skipped and counted, so a second import of the same source adds nothing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "mail/mail_command_options.h"
#include "mail/mail_file.h"
#include "mail/mail_scan.h"
#include "mail/mime_import.h"
#include "shell/command_progress.h"
#include "shell/context.h"
#include "shell/files.h"
#include "ui/platform/clock.h"
#include "ui/platform/front_end.h"
#include "ui/platform/screen.h"

namespace pmk {

namespace {

void print_import_usage() {
  std::printf(
      "usage: posmikan import [options] SOURCE... -o FILE\n"
      "\n"
      "Appends the messages of mbox files (mboxo or mboxrd), Maildirs (cur/ and new/)\n"
      "and single message files (.eml) to the received-mail file FILE, converted to\n"
      "Shift-JIS and laid out as mails downloaded from the service.\n"
      "\n"
      "  -o FILE, --output=FILE     the received-mail file (created 0600 when missing)\n"
      "  --domain=DOMAIN            addresses on this domain give their User-ID whole\n"
      "                             (default niftyserve.or.jp, which always does)\n"
      "  -q, --quiet                no progress line and no report (errors only)\n"
      "  --help                     show this help\n"
      "\n"
      "A mail that is already in FILE is skipped.  Exit status: 0 every mail imported\n"
      "or already there, 1 some source or mail could not be read or FILE not written,\n"
      "2 bad usage.\n");
}

struct ImportOptions {
  ImportSettings settings;
  std::string output;
  std::vector<std::string> sources;
  bool quiet = false;
};

int parse_import_options(const std::vector<std::string>& args, ImportOptions& o, std::string& error) {
  CommonMailOptions common;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    if (a == "--help" || a == "-h") {
      print_import_usage();
      return 1;
    } else if (a == "--charset" || a.rfind("--charset=", 0) == 0 || a == "--kind" || a.rfind("--kind=", 0) == 0 ||
               a == "--include-deleted") {
      error = a.substr(0, a.find('=')) + " is an option of export, not of import";
    } else if (parse_common_option(args, i, common, error)) {
    } else if (option_value(args, i, "--domain", v, error)) {
      o.settings.domain = v;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
    } else {
      o.sources.push_back(a);
    }
    if (!error.empty()) return 2;
  }
  o.output = common.output;
  o.quiet = common.quiet;
  if (o.sources.empty())
    error = "no source to import";
  else if (o.output.empty() || o.output == "-")
    error = "-o FILE is required (the received-mail file to append to)";
  return error.empty() ? 0 : 2;
}

// The identity of a mail for the duplicate check: its bytes after the
// first three (which a deletion mark overwrites), hashed two ways.
struct MailKey {
  uint64_t a = 0, b = 0;
  bool operator==(const MailKey& o) const { return a == o.a && b == o.b; }
};
struct MailKeyHash {
  size_t operator()(const MailKey& k) const { return static_cast<size_t>(k.a ^ (k.b * 0x9E3779B97F4A7C15ull)); }
};

MailKey mail_key(std::string_view mail) {
  std::string_view rest = mail.substr(std::min<size_t>(3, mail.size()));
  uint64_t h = 1469598103934665603ull;
  for (char ch : rest) h = (h ^ static_cast<uint8_t>(ch)) * 1099511628211ull;
  return MailKey{h ^ (static_cast<uint64_t>(mail.size()) << 1), std::hash<std::string_view>{}(rest)};
}

// The mails FILE holds already.  A missing FILE holds none; one that cannot
// be read stops the import (false).
bool existing_mails(const std::string& path, std::unordered_set<MailKey, MailKeyHash>& keys, std::string& error,
                    CommandProgress& progress) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Looked at before it is opened: opening a FIFO would wait for a writer.
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file (a FIFO, device or directory is no mail file)";
    return false;
  }
  FileWindow w;
  if (!open_path_window(w, path, error)) return false;
  MailFrame frame;
  std::string bytes;
  for (bool more = first_mail(w, false, frame); more && !w.failed; more = next_mail(w, frame, false, frame)) {
    if (stop_requested(progress)) break;
    bytes.clear();
    copy_bytes(w, frame.start, frame.stop, static_cast<size_t>(frame.stop - frame.start), bytes);
    keys.insert(mail_key(bytes));
  }
  bool ok = !w.failed;
  if (!ok) error = path + ": " + std::strerror(w.error);
  close_path_window(w);
  return ok;
}

// Buffered writes to the scratch file.
struct Scratch {
  int fd = -1;
  std::string pending;
  int64_t written = 0;  // bytes in the file
  size_t mails = 0;
  int error = 0;
};

bool flush_scratch(Scratch& s) {
  if (s.error) return false;
  if (!write_all_bytes(s.fd, s.pending, s.error)) return false;
  s.written += static_cast<int64_t>(s.pending.size());
  s.pending.clear();
  return true;
}

void add_to_scratch(Scratch& s, std::string_view mail) {
  if (s.mails++ > 0) s.pending.push_back('\x03');
  s.pending.append(mail);
  if (s.pending.size() >= (size_t{1} << 20)) flush_scratch(s);
}

struct Report {
  size_t read = 0, imported = 0, already = 0, refused = 0, replaced = 0, dropped = 0;
  bool failed = false;  // a source (or part of one) could not be read
};

struct Importer {
  const ImportOptions& options;
  std::unordered_set<MailKey, MailKeyHash>& keys;
  Scratch& scratch;
  Report& report;
  CommandProgress& progress;
};

void note(Importer& im, const std::string& where, const std::string& what) {
  end_progress(im.progress);
  std::fprintf(stderr, "posmikan import: %s: %s\n", where.c_str(), what.c_str());
}

// The progress line after a message, the source's bytes now done; false
// when a stop has been recorded.
bool step(Importer& im, int64_t bytes_in_source) {
  im.progress.mails = im.report.read;
  return progress_step(im.progress, bytes_in_source, 0);
}

// One message's bytes, from wherever they came.
void import_message(Importer& im, std::string_view bytes, const std::string& where) {
  ++im.report.read;
  ImportedMessage m;
  std::string why;
  if (!read_message(bytes, m, why)) {
    ++im.report.refused;
    note(im, where, why + "; not imported");
    return;
  }
  ImportCounts c;
  std::string mail = received_mail_bytes(m, im.options.settings, c);
  for (const std::string& p : m.problems) note(im, where, p);
  if (!im.keys.insert(mail_key(mail)).second) {
    ++im.report.already;
    return;
  }
  im.report.replaced += c.replaced;
  im.report.dropped += c.dropped;
  add_to_scratch(im.scratch, mail);
  ++im.report.imported;
}

// Opens a source for reading without waiting on a FIFO, and only when it is
// a regular file: -1 with why otherwise.
int open_regular(const std::string& path, std::string& why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file (a FIFO, device or socket is not read)";
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

constexpr size_t kMaxMessage = size_t{32} << 20;

// A single message file, held whole (up to kMaxMessage).
void import_message_file(Importer& im, const std::string& path, int fd) {
  std::string bytes;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      note(im, path, std::strerror(errno));
      im.report.failed = true;
      return;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > kMaxMessage) {
      ++im.report.read;
      ++im.report.refused;
      note(im, path, "larger than 32 MiB; not imported");
      return;
    }
  }
  import_message(im, bytes, path);
}

void import_mbox(Importer& im, const std::string& path, int fd) {
  MboxReader r;
  r.fd = fd;
  r.max_message = kMaxMessage;
  std::string message;
  size_t number = 0;
  int64_t done = 0;  // about: the messages' bytes without their From lines
  while (step(im, done)) {
    MboxNext next = next_mbox_message(r, message);
    if (next == MboxNext::end) break;
    if (next == MboxNext::failed) {
      note(im, path, std::strerror(r.error));
      im.report.failed = true;
      break;
    }
    ++number;
    done += static_cast<int64_t>(message.size());
    std::string where = path + ": mail " + std::to_string(number);
    if (next == MboxNext::too_large) {
      ++im.report.read;
      ++im.report.refused;
      note(im, where, "larger than 32 MiB; not imported");
      continue;
    }
    import_message(im, message, where);
  }
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A Maildir: the messages of cur/ and new/ in the order of their names
// (which begin with the time of delivery); tmp/ holds none yet.
void import_maildir(Importer& im, const std::string& dir) {
  for (const char* sub : {"/cur", "/new"}) {
    std::string d = dir + sub;
    DIR* h = ::opendir(d.c_str());
    if (!h) continue;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(h))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(h);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      if (stop_requested(im.progress)) return;
      std::string path = d + "/" + n;
      std::string why;
      int fd = open_regular(path, why);
      if (fd < 0) {
        note(im, path, why);
        im.report.failed = true;
        continue;
      }
      struct stat st {};
      if (::fstat(fd, &st) == 0) im.progress.file_bytes += st.st_size;
      import_message_file(im, path, fd);
      ::close(fd);
      step(im, im.progress.file_bytes);
    }
  }
}

void import_source(Importer& im, const std::string& path) {
  if (is_directory(path)) {
    if (!is_directory(path + "/cur") && !is_directory(path + "/new")) {
      note(im, path, "a directory that is no Maildir (no cur/ or new/)");
      im.report.failed = true;
      return;
    }
    import_maildir(im, path);
    return;
  }
  std::string why;
  int fd = open_regular(path, why);
  if (fd < 0) {
    note(im, path, why);
    im.report.failed = true;
    return;
  }
  char head[5] = {};
  ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n == 5 && std::memcmp(head, "From ", 5) == 0)
    import_mbox(im, path, fd);
  else
    import_message_file(im, path, fd);
  ::close(fd);
}

// A front end for the file layer's error routine when there is no screen:
// every message is answered at once, and the failure is told on stderr from
// last_error.
class AnsweringFrontEnd final : public FrontEnd {
 public:
  void present(Screen&) override {}
  bool poll_key(std::string& key) override {
    key = "\r";
    return true;
  }
  WaitSource wait_source() override {
    WaitSource w;
    w.ready = true;
    return w;
  }
};

// What the file layer's end of the program throws when the append failed
// because a stop was recorded: the file is back as it was by then.
struct AppendStopped {};

// The scratch file's mails appended to FILE in one append of the file layer.
// Its writes go through the stop check and move the progress line; a stop
// fails the append, which puts FILE back as it was (journal and all).
bool append_scratch(const std::string& output, const Scratch& s, std::string& error, CommandProgress& progress,
                    const WriteFunction& next) {
  Context ctx;
  AnsweringFrontEnd front;
  RealClock clock;
  ctx.platform.front = &front;
  ctx.platform.clock = &clock;
  ctx.platform.end_program = [&progress](int, const std::string& reason) {
    if (stop_requested(progress)) throw AppendStopped{};
    std::fprintf(stderr, "posmikan import: %s\n", reason.c_str());
    std::exit(1);
  };
  int64_t appended = 0;
  WriteFunction write = stoppable_write(progress, next);
  ctx.platform.write_file = [&](int fd, const void* bytes, size_t n) {
    ssize_t w = write(fd, bytes, n);
    if (w > 0) progress_step(progress, appended += w, 0);
    return w;
  };
  set_standard_palette(ctx.screen);
  ctx.last_error = 0;
  // The file layer creates a missing FILE: 0600, as mail is private.
  mode_t old = ::umask(077);
  try {
    append_mail_file(ctx, "/proc/self/fd/" + std::to_string(s.fd), output);
  } catch (const AppendStopped&) {
    ::umask(old);
    return false;
  }
  ::umask(old);
  if (ctx.last_error != 0) {
    error = output + ": " +
            (ctx.last_system_errno ? std::string(std::strerror(ctx.last_system_errno))
                                   : "error " + std::to_string(ctx.last_error)) +
            "; the file is as it was";
    return false;
  }
  return true;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The total bytes of the sources, for the progress line: a Maildir's
// messages in cur/ and new/, a file's size.
int64_t sources_size(const std::vector<std::string>& sources) {
  int64_t total = 0;
  for (const std::string& path : sources) {
    struct stat st {};
    if (!is_directory(path)) {
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
      continue;
    }
    for (const char* sub : {"/cur", "/new"}) {
      std::string d = path + sub;
      DIR* h = ::opendir(d.c_str());
      if (!h) continue;
      while (dirent* e = ::readdir(h))
        if (e->d_name[0] != '.' && ::fstatat(::dirfd(h), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
          total += st.st_size;
      ::closedir(h);
    }
  }
  return total;
}

int report_stop(const ImportOptions& o, const Report& report, int signal) {
  std::fprintf(stderr, "posmikan import: stopped by %s: %s left as it was; %zu mails read, none imported\n",
               signal_name(signal), o.output.c_str(), report.read);
  return stopped_status(signal);
}

int import_mails(const ImportOptions& o, CommandProgress& progress, const WriteFunction& write) {
  std::string error;
  std::unordered_set<MailKey, MailKeyHash> keys;
  Report report;
  if (!existing_mails(o.output, keys, error, progress)) {
    std::fprintf(stderr, "posmikan import: %s\n", error.c_str());
    return 1;
  }
  if (stop_requested(progress)) return report_stop(o, report, stop_requested(progress));
  Scratch scratch;
  std::string tmpl = directory_of(o.output) + "/.posmikan-import-XXXXXX";
  scratch.fd = ::mkstemp(tmpl.data());
  if (scratch.fd < 0) {
    std::fprintf(stderr, "posmikan import: %s: %s\n", tmpl.c_str(), std::strerror(errno));
    return 1;
  }
  ::unlink(tmpl.c_str());
  Importer im{o, keys, scratch, report, progress};
  if (progress.shown) progress.total_bytes = sources_size(o.sources);
  for (size_t i = 0; i < o.sources.size() && !stop_requested(progress); ++i) {
    progress_file(progress, i + 1, o.sources.size(), o.sources[i]);
    import_source(im, o.sources[i]);
  }
  int status = report.failed || report.refused ? 1 : 0;
  if (stop_requested(progress)) {
    ::close(scratch.fd);
    end_progress(progress);
    return report_stop(o, report, stop_requested(progress));
  }
  if (!flush_scratch(scratch)) {
    end_progress(progress);
    std::fprintf(stderr, "posmikan import: %s: %s; nothing imported\n", tmpl.c_str(), std::strerror(scratch.error));
    ::close(scratch.fd);
    return 1;
  }
  // The mails go into FILE: the line now counts the bytes written there.
  progress_stage(progress, "adding them to " + o.output, scratch.written);
  bool appended = scratch.mails == 0 || append_scratch(o.output, scratch, error, progress, write);
  ::close(scratch.fd);
  end_progress(progress);
  // A stop that comes once FILE has the mails whole is too late to take
  // them back: the import ends as a whole one.
  if (!appended && stop_requested(progress)) return report_stop(o, report, stop_requested(progress));
  if (!appended) {
    std::fprintf(stderr, "posmikan import: %s\n", error.c_str());
    return 1;
  }
  if (o.quiet) return status;
  std::fprintf(stderr, "posmikan import: %zu mails read, %zu imported", report.read, report.imported);
  if (report.already) std::fprintf(stderr, ", %zu already there", report.already);
  if (report.refused) std::fprintf(stderr, ", %zu not imported", report.refused);
  std::fprintf(stderr, ", %zu characters replaced, %zu control bytes dropped\n", report.replaced, report.dropped);
  return status;
}

}  // namespace

int run_import_command(const std::vector<std::string>& args) { return run_import_command(args, {}); }

int run_import_command(const std::vector<std::string>& args, const WriteFunction& write) {
  ImportOptions o;
  std::string error;
  int parsed = parse_import_options(args, o, error);
  if (parsed == 1) return 0;
  if (parsed == 2) {
    std::fprintf(stderr, "posmikan import: %s (see posmikan import --help)\n", error.c_str());
    return 2;
  }
  SavedStopSignals saved;
  take_stop_signals(saved);
  RealClock clock;
  CommandProgress progress;
  begin_progress(progress, STDERR_FILENO, o.quiet, &clock);
  int status = import_mails(o, progress, write);
  end_progress(progress);
  give_back_stop_signals(saved);
  return status;
}

}  // namespace pmk
