// The import command line: `posmikan import [options] SOURCE... -o FILE`
// reads mbox files, Maildirs and single messages and appends them to a
// received-mail file as mails laid out as the service delivers them.
//
// The converted mails go straight into FILE, each written once, through
// one append of the file layer that holds the whole run (begin_mail_append
// before the first new mail, finish_mail_append after the last): until it
// is finished, a failure, a kill (through the append's journal) or
// cancel_mail_append puts FILE back as it was before the run.  A mail
// already in FILE (the same header line, subject line and text, deleted or
// not) is skipped and counted, so a second import of the same source adds
// nothing.  Messages are converted in batches on a few threads and taken
// in the order they were read, so the result does not depend on them.  A
// progress line shows on a terminal; SIGINT or SIGTERM stops the run at the
// next message or write and takes back all it appended (roll_back_target),
// unless FILE already holds the mails whole.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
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
      "  --jobs=N                   threads converting messages (default: the\n"
      "                             processors, at most 8); the result is the same\n"
      "  -q, --quiet                no progress line and no report (errors only)\n"
      "  --help                     show this help\n"
      "\n"
      "A mail that is already in FILE is skipped.  Exit status: 0 every mail imported\n"
      "or already there, 1 some source or mail could not be read or FILE not written,\n"
      "2 bad usage.\n");
}

struct ImportOptions {
  ImportSettings settings;
  unsigned jobs = default_mail_jobs();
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
    } else if (parse_jobs_option(args, i, o.jobs, error)) {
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

// Two 64-bit hashes of different multipliers over the bytes, 8 at a time.
MailKey mail_key(std::string_view mail) {
  std::string_view rest = mail.substr(std::min<size_t>(3, mail.size()));
  uint64_t a = 0x9E3779B97F4A7C15ull ^ rest.size(), b = 0xC2B2AE3D27D4EB4Full + rest.size();
  auto mix = [&](uint64_t w) {
    a = (a ^ w) * 0xFF51AFD7ED558CCDull;
    a ^= a >> 32;
    b = (b + w) * 0xC4CEB9FE1A85EC53ull;
    b ^= b >> 29;
  };
  size_t i = 0;
  for (; i + 8 <= rest.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, rest.data() + i, 8);
    mix(w);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, rest.data() + i, rest.size() - i);
  mix(tail);
  a ^= a >> 33;
  b ^= b >> 31;
  // a is never 0: a key of zeros marks an empty slot of MailKeys.
  return MailKey{(a * 0xFF51AFD7ED558CCDull) | 1, b * 0x94D049BB133111EBull};
}

// The keys of the mails in FILE and of those taken so far: a table of open
// addressing, a power of two of 16-byte slots at most 3/4 full, so that a
// mail costs 21 to 43 bytes (a node-based set took about 56).
struct MailKeys {
  std::vector<MailKey> slots = std::vector<MailKey>(1024);
  size_t count = 0;
};

// Puts the key in the table; false when it was there already.
bool insert_key(MailKeys& keys, MailKey key) {
  if ((keys.count + 1) * 4 > keys.slots.size() * 3) {
    std::vector<MailKey> old(keys.slots.size() * 2);
    old.swap(keys.slots);
    keys.count = 0;
    for (const MailKey& k : old)
      if (k.a != 0) insert_key(keys, k);
  }
  const size_t mask = keys.slots.size() - 1;
  for (size_t i = static_cast<size_t>(key.b) & mask;; i = (i + 1) & mask) {
    MailKey& slot = keys.slots[i];
    if (slot.a == 0) {
      slot = key;
      ++keys.count;
      return true;
    }
    if (slot == key) return false;
  }
}

// The mails FILE holds already.  A missing FILE holds none; one that cannot
// be read stops the import (false).  (Its window puts back an append that
// was killed on the way first, so that a cut-off run's mails do not count
// as there.)  st receives FILE's identity, so that FILE is never read as a
// source.
bool existing_mails(const std::string& path, MailKeys& keys, struct stat& st, std::string& error,
                    CommandProgress& progress) {
  if (::stat(path.c_str(), &st) != 0) {
    st = {};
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
    insert_key(keys, mail_key(bytes));
  }
  bool ok = !w.failed;
  if (!ok) error = path + ": " + std::strerror(w.error);
  close_path_window(w);
  return ok;
}

struct Report {
  size_t read = 0, imported = 0, already = 0, refused = 0, replaced = 0, dropped = 0;
  bool failed = false;  // a source (or part of one) could not be read
};

// FILE, and the one append that takes every mail of the run.
struct ImportTarget {
  std::string path;
  Context ctx;
  AnsweringFrontEnd front;
  RealClock clock;
  MailAppend append;
  bool begun = false;   // the append holds FILE
  bool failed = false;  // FILE could not be written: the run stops
  std::string error;
};

// What the file layer's end of the program throws when the append failed
// because a stop was recorded: the file is back as it was by then, or is
// put back by the catcher.
struct AppendStopped {};

// FILE's writes go through the stop check (a stop fails the append, which
// puts FILE back as it was, journal and all) and then through `next`.
void set_up_target(ImportTarget& t, const std::string& path, CommandProgress& progress, const WriteFunction& next) {
  t.path = path;
  t.ctx.platform.front = &t.front;
  t.ctx.platform.clock = &t.clock;
  t.ctx.platform.write_file = stoppable_write(progress, next);
  // Ended at once (_Exit, no static destructors) when the trap ends the
  // program: threads may be converting a batch.  An append on its way
  // leaves its journal, and the next open of FILE puts FILE back.
  t.ctx.platform.end_program = [&progress](int, const std::string& reason) {
    if (stop_requested(progress)) throw AppendStopped{};
    end_progress(progress);
    std::fprintf(stderr, "posmikan import: %s\n", reason.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  };
  set_standard_palette(t.ctx.screen);
}

// What the file layer's trap noted, for the report.
void note_target_failure(ImportTarget& t) {
  t.failed = true;
  Context& ctx = t.ctx;
  t.error = t.path + ": " +
            (ctx.last_system_errno ? std::string(std::strerror(ctx.last_system_errno))
                                   : "error " + std::to_string(ctx.last_error)) +
            "; the file is as it was";
}

// One converted mail into FILE; the append begins with the first.
void write_to_target(ImportTarget& t, std::string_view mail) {
  if (t.failed) return;
  if (!t.begun) {
    t.ctx.last_error = 0;
    // The file layer creates a missing FILE: 0600, as mail is private.
    mode_t old = ::umask(077);
    t.begun = begin_mail_append(t.ctx, t.path, t.append);
    ::umask(old);
    if (!t.begun) {
      note_target_failure(t);
      return;
    }
  }
  put_mail(t.append, mail);
  if (!t.append.ok) t.failed = true;  // told by finish_mail_append, after FILE is back
}

// Everything this run appended taken back: FILE as it was before the run,
// its journal removed.
void roll_back_target(ImportTarget& t) {
  if (!t.begun) return;
  t.begun = false;
  cancel_mail_append(t.append);
}

// The run's mails made whole in FILE (true), or FILE put back as it was.
bool finish_target(ImportTarget& t) {
  if (!t.begun) return !t.failed;
  t.begun = false;
  t.ctx.last_error = 0;
  finish_mail_append(t.append);
  if (t.ctx.last_error != 0) {
    note_target_failure(t);
    return false;
  }
  return true;
}

// A message read from a source and not yet converted, and what it became.
struct QueuedMessage {
  std::string bytes;
  std::string where;  // the source (and the mail's number in an mbox), for the report
};
struct ConvertedMessage {
  bool read = false;
  std::string why;                    // when not read
  std::string mail;                   // the received mail
  MailKey key;                        // its key for the duplicate check
  std::vector<std::string> problems;  // what was odd
  ImportCounts counts;
};

// Messages are converted in batches, several at a time on threads of their
// own (conversion is nearly all of the work), while the next batch is read
// and the one before is taken.  They are taken in the order they were read:
// the duplicate check, the report and FILE see them one by one, as without
// threads.  A batch holds about kBatchBytes of messages, or one larger
// message alone; two are on their way at most, so memory stays bounded
// however many threads run.
constexpr size_t kBatchBytes = size_t{4} << 20;
constexpr size_t kBatchMessages = 1024;

// A batch on its way: its messages, what they became, the threads at it.
struct Conversion {
  std::vector<QueuedMessage> batch;
  std::vector<ConvertedMessage> converted;
  std::atomic<size_t> next{0};  // the first message no thread has taken yet
  std::vector<std::thread> threads;
};

void join_threads(Conversion& c) {
  for (std::thread& t : c.threads) t.join();
  c.threads.clear();
}

struct Importer {
  const ImportOptions& options;
  MailKeys& keys;
  ImportTarget& target;
  struct stat output;  // FILE's identity (st_ino 0 when it was missing)
  Report& report;
  CommandProgress& progress;
  std::vector<QueuedMessage> batch;  // being read
  size_t batch_bytes = 0;
  std::unique_ptr<Conversion> running;  // being converted
  ~Importer() {
    if (running) join_threads(*running);
  }
};

void print_note(Importer& im, const std::string& where, const std::string& what) {
  end_progress(im.progress);
  std::fprintf(stderr, "posmikan import: %s: %s\n", where.c_str(), what.c_str());
}

void convert_message(const QueuedMessage& q, const ImportSettings& s, ConvertedMessage& out) {
  ImportedMessage m;
  if (!read_message(q.bytes, m, out.why)) return;
  out.read = true;
  out.mail = received_mail_bytes(m, s, out.counts);
  out.key = mail_key(out.mail);
  out.problems = std::move(m.problems);
}

void convert_from(Conversion& c, const ImportSettings& s) {
  for (size_t k; (k = c.next.fetch_add(1)) < c.batch.size();) convert_message(c.batch[k], s, c.converted[k]);
}

// One converted message taken: told, checked against the mails there, written.
void take_message(Importer& im, const QueuedMessage& q, ConvertedMessage& c) {
  if (!c.read) {
    ++im.report.refused;
    print_note(im, q.where, c.why + "; not imported");
    return;
  }
  for (const std::string& p : c.problems) print_note(im, q.where, p);
  if (!insert_key(im.keys, c.key)) {
    ++im.report.already;
    return;
  }
  im.report.replaced += c.counts.replaced;
  im.report.dropped += c.counts.dropped;
  write_to_target(im.target, c.mail);
  ++im.report.imported;
}

// The batch being converted, taken in order once its threads are done.
void take_running(Importer& im) {
  if (!im.running) return;
  Conversion& c = *im.running;
  join_threads(c);
  for (size_t k = 0; k < c.batch.size() && !im.target.failed && !stop_requested(im.progress); ++k)
    take_message(im, c.batch[k], c.converted[k]);
  im.running.reset();
}

// The batch read so far set to be converted, after the one before is taken.
// When no thread can be started it is converted here.
void start_batch(Importer& im) {
  take_running(im);
  if (im.batch.empty()) return;
  auto c = std::make_unique<Conversion>();
  c->batch.swap(im.batch);
  im.batch_bytes = 0;
  c->converted.resize(c->batch.size());
  Conversion* conversion = c.get();
  const ImportSettings* settings = &im.options.settings;
  for (unsigned t = 0; t < im.options.jobs && t < c->batch.size(); ++t) {
    try {
      c->threads.emplace_back([conversion, settings] { convert_from(*conversion, *settings); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (c->threads.empty()) convert_from(*c, *settings);
  im.running = std::move(c);
}

// Every message read so far converted and taken.
void flush_batch(Importer& im) {
  start_batch(im);
  take_running(im);
}

// A note of the sources' own, after the messages read before it.
void note(Importer& im, const std::string& where, const std::string& what) {
  flush_batch(im);
  print_note(im, where, what);
}

// The progress line after a message, the source's bytes now done; false
// when a stop has been recorded.
bool step(Importer& im, int64_t bytes_in_source) {
  im.progress.mails = im.report.read;
  return progress_step(im.progress, bytes_in_source, 0);
}

// One message's bytes, from wherever they came.
void import_message(Importer& im, std::string&& bytes, std::string where) {
  ++im.report.read;
  if (!im.batch.empty() && im.batch_bytes + bytes.size() > kBatchBytes) start_batch(im);
  im.batch_bytes += bytes.size();
  im.batch.push_back(QueuedMessage{std::move(bytes), std::move(where)});
  if (im.batch_bytes >= kBatchBytes || im.batch.size() >= kBatchMessages) start_batch(im);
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
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<size_t>(st.st_size) <= kMaxMessage)
    bytes.reserve(static_cast<size_t>(st.st_size));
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
    if (bytes.size() + static_cast<size_t>(n) > kMaxMessage) {
      ++im.report.read;
      ++im.report.refused;
      note(im, path, "larger than 32 MiB; not imported");
      return;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  import_message(im, std::move(bytes), path);
}

void import_mbox(Importer& im, const std::string& path, int fd) {
  MboxReader r;
  r.fd = fd;
  r.max_message = kMaxMessage;
  std::string message;
  size_t number = 0;
  int64_t done = 0;  // about: the messages' bytes without their From lines
  while (!im.target.failed && step(im, done)) {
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
    import_message(im, std::move(message), std::move(where));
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
      if (im.target.failed || stop_requested(im.progress)) return;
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
  struct stat st {};
  if (::fstat(fd, &st) == 0 && im.output.st_ino != 0 && st.st_dev == im.output.st_dev &&
      st.st_ino == im.output.st_ino) {
    note(im, path, "is the file imported into; not read");
    im.report.failed = true;
    ::close(fd);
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
  MailKeys keys;
  Report report;
  struct stat output {};
  if (!existing_mails(o.output, keys, output, error, progress)) {
    end_progress(progress);
    std::fprintf(stderr, "posmikan import: %s\n", error.c_str());
    return 1;
  }
  if (stop_requested(progress)) return report_stop(o, report, stop_requested(progress));
  ImportTarget target;
  set_up_target(target, o.output, progress, write);
  {
    Importer im{o, keys, target, output, report, progress, {}, 0, nullptr};
    if (progress.shown) progress.total_bytes = sources_size(o.sources);
    try {
      for (size_t i = 0; i < o.sources.size() && !target.failed && !stop_requested(progress); ++i) {
        progress_file(progress, i + 1, o.sources.size(), o.sources[i]);
        import_source(im, o.sources[i]);
      }
      if (!stop_requested(progress)) flush_batch(im);
    } catch (const AppendStopped&) {
      // The trap ended the append for the stop: taken back below.
    }
  }  // the converting threads are done
  // A stop before FILE holds the mails whole takes back all this run appended.
  if (stop_requested(progress)) {
    roll_back_target(target);
    end_progress(progress);
    return report_stop(o, report, stop_requested(progress));
  }
  int status = report.failed || report.refused ? 1 : 0;
  bool finished = false;
  try {
    finished = finish_target(target);
  } catch (const AppendStopped&) {
    // The append's last write saw the stop: FILE is back as it was.
  }
  end_progress(progress);
  if (!finished && stop_requested(progress)) return report_stop(o, report, stop_requested(progress));
  if (!finished) {
    std::fprintf(stderr, "posmikan import: %s\n", target.error.c_str());
    return 1;
  }
  // A stop that comes once FILE has the mails whole is too late to take
  // them back: the import ends as a whole one.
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
