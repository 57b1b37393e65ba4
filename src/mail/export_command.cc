// The export command line: `posmikan export [options] FILE...` writes the
// mails of received-mail and send-mail files to an mbox or a Maildir;
// `posmikan export --log LOG.FIL` writes the traffic log as UTF-8 text.  It
// runs without a terminal or a line and never changes the files it reads.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "directory/mail_register.h"
#include "mail/mail_command_options.h"
#include "mail/mail_export.h"
#include "mail/mail_scan.h"
#include "mail/maildir_names.h"
#include "shell/command_progress.h"
#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

struct ExportOptions {
  ExportSettings settings;
  bool maildir = false;
  bool log = false;
  bool quiet = false;
  unsigned jobs = 0;  // threads making the mails' entries or files; 0: default_mail_jobs()
  char kind = 0;      // 'R', 'S', or 0: from the register or the content
  std::string output;
  std::vector<std::string> files;
};

void print_export_usage() {
  std::printf(
      "usage: posmikan export [options] FILE...\n"
      "       posmikan export --log [-o PATH] LOG.FIL\n"
      "\n"
      "Writes the mails of received-mail and send-mail files as a mailbox that any\n"
      "mail client reads, with the Japanese text converted from Shift-JIS.\n"
      "\n"
      "  --format=mbox|maildir      mbox (mboxrd; the default) or Maildir\n"
      "  -o PATH, --output=PATH     the mbox file (default: standard output) or the\n"
      "                             Maildir directory (required; created with cur/new/tmp)\n"
      "  --charset=utf-8|iso-2022-jp  the charset of bodies and headers (default utf-8)\n"
      "  --kind=R|S                 the files' kind (default: the mail register, else\n"
      "                             the content: \"#S \" headers mean send mail)\n"
      "  --domain=DOMAIN            the domain of User-ID addresses (default niftyserve.or.jp)\n"
      "  --from=ADDRESS             the From: of send mails, ADDRESS or \"NAME <ADDRESS>\"\n"
      "                             (default none)\n"
      "  --include-deleted          take deleted mails too, flagged as deleted\n"
      "  --jobs=N                   threads converting mails (default: the\n"
      "                             processors, at most 8); the result is the same\n"
      "  -q, --quiet                no progress line and no report (errors only)\n"
      "  --log                      export the traffic log as UTF-8 text instead\n"
      "  --help                     show this help\n");
}

// A read that failed on the way, as the report names it.
std::string read_failure(const std::string& path, const FileWindow& w) { return path + ": " + std::strerror(w.error); }

// The whole of a file (the traffic log) through a byte source.
bool read_file_bytes(const std::string& path, std::string& bytes, std::string& error) {
  FileWindow w;
  if (!open_path_window(w, path, error)) return false;
  bytes.clear();
  copy_bytes(w, 1, w.end, static_cast<size_t>(w.end - 1), bytes);
  bool ok = !w.failed;
  if (!ok) error = read_failure(path, w);
  close_path_window(w);
  return ok;
}

// A thread for the writes behind, with every signal blocked in it, so that
// SIGINT and SIGTERM reach the thread that converts and watches for a stop.
template <typename F>
std::thread quiet_thread(F work) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    std::thread t(std::move(work));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return t;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
}

// The mbox file or the log text being written: bytes gather in a buffer and
// go out a large block at a time.  A named regular file is written as a
// temporary file beside it and renamed into place after fsync, so the file
// the user had stays as it was until the new one is whole, and a full disk
// or a failed write leaves it untouched (and no partial file).  Standard
// output ("-" or no -o) and a FIFO or device given as -o are written
// straight through.
struct OutputFile {
  std::string path;       // the target; empty for standard output
  std::string temporary;  // the file written, renamed to path at the end; empty when written straight
  int fd = -1;
  std::string buffer;
  const WriteFunction* write = nullptr;
  std::string error;
  // The temporary file is written behind: a full block goes to write(2) on
  // a thread of its own while the next one fills, and every few blocks the
  // disk is set writing, so that the sync at the end waits for the last
  // blocks only.  At most one block is in flight; the thread alone touches
  // writing, write_error and written until it is joined.
  std::string writing;
  std::thread writer;
  int write_error = 0;
  off_t written = 0;

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (writer.joinable()) writer.join();
  }
};

constexpr size_t kOutputBlock = size_t{1} << 20;
constexpr off_t kWriteAhead = off_t{16} << 20;  // how much the disk is set writing at a time

// The block in out.writing written; done on the writer thread.
void write_behind(OutputFile& out) {
  int err = 0;
  if (!write_all_bytes(out.fd, out.writing, err, *out.write)) {
    out.write_error = err ? err : EIO;
    return;
  }
  off_t before = out.written;
  out.written += static_cast<off_t>(out.writing.size());
  if (before / kWriteAhead != out.written / kWriteAhead)
    ::sync_file_range(out.fd, (out.written / kWriteAhead - 1) * kWriteAhead, kWriteAhead, SYNC_FILE_RANGE_WRITE);
}

// Waits for the block being written behind; false (error set) when its
// write failed.
bool wait_for_writer(OutputFile& out) {
  if (out.writer.joinable()) out.writer.join();
  if (!out.write_error) return true;
  out.error = out.path + ": " + std::strerror(out.write_error);
  return false;
}

bool open_output(OutputFile& out, const std::string& path, const WriteFunction& write) {
  out.write = &write;
  out.buffer.reserve(kOutputBlock + kOutputBlock / 4);
  if (path.empty() || path == "-") {
    out.fd = STDOUT_FILENO;
    return true;
  }
  out.path = path;
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    out.error = path + ": " + std::strerror(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO or a device (/dev/null) is written into as it is; renaming
    // over it would replace the device node.
    out.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (out.fd < 0) out.error = path + ": " + std::strerror(errno);
    return out.fd >= 0;
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmpl = dir + "." + base + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  out.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (out.fd < 0) {
    out.error = errno == ENOENT ? path + ": no directory " + (dir.empty() ? std::string(".") : dir) +
                                      " (the directory of -o is not created)"
                                : path + ": " + std::strerror(errno);
    return false;
  }
  out.temporary = name.data();
  // The new file keeps the permissions of the one it replaces.
  if (exists) ::fchmod(out.fd, st.st_mode & 07777);
  return true;
}

// The buffer written: behind when it goes to the temporary file and behind
// is set, else at once.
bool flush_output(OutputFile& out, bool behind = true) {
  if (!wait_for_writer(out)) return false;
  if (out.buffer.empty()) return true;
  if (behind && !out.temporary.empty()) {
    out.writing.swap(out.buffer);
    out.buffer.clear();
    try {
      out.writer = quiet_thread([&out] { write_behind(out); });
    } catch (const std::system_error&) {
      write_behind(out);
      return wait_for_writer(out);
    }
    return true;
  }
  int err = 0;
  if (!write_all_bytes(out.fd, out.buffer, err, *out.write)) {
    out.error = (out.path.empty() ? std::string("standard output") : out.path) + ": " + std::strerror(err);
    return false;
  }
  out.buffer.clear();
  return true;
}

bool put_output(OutputFile& out, std::string_view bytes) {
  out.buffer.append(bytes);
  return out.buffer.size() < kOutputBlock || flush_output(out);
}

// An mbox entry written straight into the buffer.
bool put_mbox_entry(OutputFile& out, const MailMessage& m, std::string_view rendered) {
  append_mbox_entry(out.buffer, m, rendered);
  return out.buffer.size() < kOutputBlock || flush_output(out);
}

// Gives up the output: the temporary file is removed, the target untouched.
void abandon_output(OutputFile& out) {
  if (out.writer.joinable()) out.writer.join();
  if (out.fd >= 0 && out.fd != STDOUT_FILENO) ::close(out.fd);
  out.fd = -1;
  if (!out.temporary.empty()) ::unlink(out.temporary.c_str());
  out.temporary.clear();
}

// The last bytes written, the file synced and renamed into place, and the
// directory synced so that the rename itself survives a crash.
bool finish_output(OutputFile& out) {
  if (!flush_output(out, false)) {
    abandon_output(out);
    return false;
  }
  if (out.fd == STDOUT_FILENO) return true;
  if (::fsync(out.fd) != 0 && errno != EINVAL && errno != EROFS) {
    out.error = out.path + ": " + std::strerror(errno);
    abandon_output(out);
    return false;
  }
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) {
    out.error = out.path + ": " + std::strerror(errno);
    abandon_output(out);
    return false;
  }
  if (out.temporary.empty()) return true;
  if (::rename(out.temporary.c_str(), out.path.c_str()) != 0) {
    out.error = out.path + ": " + std::strerror(errno);
    abandon_output(out);
    return false;
  }
  out.temporary.clear();
  size_t slash = out.path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : out.path.substr(0, slash);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// The mail register's bytes, read once for the export.  A missing register
// gives none (it is never created here); one that cannot be read, or is a
// FIFO or a device, is refused with the reason rather than waited on.
bool read_register(std::string& bytes, std::string& error) {
  struct stat st {};
  bytes.clear();
  if (::stat("MAILDIR.FIL", &st) != 0 && errno == ENOENT) return true;
  return read_file_bytes("MAILDIR.FIL", bytes, error);
}

// 'S' when some mail of the file starts with a send-mail header ("#S ", or
// "#D " and the creation date of a send mail deleted since), otherwise 'R'.
char detected_kind(FileWindow& w) {
  MailFrame mail;
  std::string first;
  for (bool more = first_mail(w, false, mail); more; more = next_mail(w, mail, false, mail)) {
    first.clear();
    copy_bytes(w, mail.start, mail.stop, 21, first);
    if (has_send_header(first) || (is_deleted_mail(first) && mail_time('S', FramedMail{1, first, true}))) return 'S';
  }
  return 'R';
}

// 0 parsed, 1 help printed, 2 bad usage (error set).
int parse_export_options(const std::vector<std::string>& args, ExportOptions& o, std::string& error) {
  CommonMailOptions common;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    if (a == "--help" || a == "-h") {
      print_export_usage();
      return 1;
    } else if (parse_common_option(args, i, common, error)) {
    } else if (a == "--log") {
      o.log = true;
    } else if (option_value(args, i, "--format", v, error)) {
      if (v == "mbox")
        o.maildir = false;
      else if (v == "maildir")
        o.maildir = true;
      else if (error.empty())
        error = "--format is mbox or maildir, not \"" + v + "\"";
    } else if (option_value(args, i, "--domain", v, error)) {
      o.settings.domain = v;
    } else if (parse_jobs_option(args, i, o.jobs, error)) {
    } else if (option_value(args, i, "--from", v, error)) {
      o.settings.from = v;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
    } else {
      o.files.push_back(a);
    }
    if (!error.empty()) return 2;
  }
  o.output = common.output;
  o.settings.charset = common.charset;
  o.kind = common.kind;
  o.settings.include_deleted = common.include_deleted;
  o.quiet = common.quiet;
  if (o.files.empty())
    error = "no file to export";
  else if (o.log && o.files.size() != 1)
    error = "--log takes one log file";
  else if (o.maildir && o.output.empty())
    error = "--format=maildir needs -o DIR";
  if (o.settings.domain.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-.") !=
          std::string::npos ||
      !is_dot_atom(o.settings.domain))
    error = "--domain is no domain name: \"" + o.settings.domain + "\"";
  std::string name, addr;
  if (!o.settings.from.empty() && !split_mailbox(o.settings.from, name, addr))
    error = "--from is no address (ADDRESS or \"NAME <ADDRESS>\"): \"" + o.settings.from + "\"";
  if (o.settings.from.find_first_of("\r\n") != std::string::npos) error = "--from holds a line end";
  return error.empty() ? 0 : 2;
}

bool make_directory(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = path + ": not a directory";
    return false;
  }
  if (errno == ENOENT) {
    size_t slash = path.find_last_of('/', path.find_last_not_of('/'));
    error = path + ": no directory " + (slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1)) +
            " (only the Maildir itself is created)";
    return false;
  }
  error = path + ": " + std::strerror(errno);
  return false;
}

// What the conversion of mails counts for the report, per batch and for
// the whole export.
struct ConversionCounts {
  size_t skipped_deleted = 0, replaced = 0, fell_back = 0, ids_encoded = 0, not_addresses = 0, undated = 0;
};

void add_counts(ConversionCounts& to, const ConversionCounts& from) {
  to.skipped_deleted += from.skipped_deleted;
  to.replaced += from.replaced;
  to.fell_back += from.fell_back;
  to.ids_encoded += from.ids_encoded;
  to.not_addresses += from.not_addresses;
  to.undated += from.undated;
}

// The flags of a message written again: D and T as the mail file has them
// now (a draft sent since loses D, a mail deleted since gets T); the others
// (S, R, F, ...) as the reader left them.  In ASCII order, as Maildir
// readers expect.
std::string merged_flags(const MaildirFile& f, const MailMessage& m) {
  std::string flags;
  for (char c : f.flags)
    if (c != 'D' && c != 'T' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) flags.push_back(c);
  if (m.draft) flags.push_back('D');
  if (m.deleted) flags.push_back('T');
  if (f.in_new && m.seen) flags.push_back('S');
  std::sort(flags.begin(), flags.end());
  flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
  return flags;
}

// True when the file holds these bytes; a file of another size is not read.
bool same_content(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == bytes.size();
  if (same) {
    std::string have(bytes.size(), '\0');
    size_t got = 0;
    while (got < have.size()) {
      ssize_t n = ::read(fd, have.data() + got, have.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    same = got == have.size() && have == bytes;
  }
  ::close(fd);
  return same;
}

// Writes a file (created or truncated) without syncing it.
bool write_unsynced(const std::string& path, std::string_view bytes, std::string& error, const WriteFunction& write) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  int err = 0;
  bool ok = write_all_bytes(fd, bytes, err, write);
  if (!ok) error = path + ": " + std::strerror(err);
  if (::close(fd) != 0 && ok) {
    error = path + ": " + std::strerror(errno);
    ok = false;
  }
  return ok;
}

// A sync of the directory (fsync) or of its whole file system (syncfs); a
// file system that cannot sync (EINVAL, EROFS) is taken as synced.
bool sync_directory(int fd, const std::string& path, bool whole_file_system, std::string& error) {
  int r = whole_file_system ? ::syncfs(fd) : ::fsync(fd);
  if (r != 0 && errno != EINVAL && errno != EROFS) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool sync_directory(const std::string& path, bool whole_file_system, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = sync_directory(fd, path, whole_file_system, error);
  ::close(fd);
  return ok;
}

// The Maildir being written, and how its new messages reach cur/.  Where the
// file system can, each is written as an unnamed file of cur/ (O_TMPFILE)
// and given its name there once a sync has put it on disk: until then no
// reader sees it, a stop or a failure only closes it, and a crash frees it;
// one directory entry a message, where a file in tmp/ and a rename cost two
// and a lock of the whole file system.  Elsewhere the text is written in
// tmp/ and renamed into cur/ after the sync.  Each unnamed file holds a
// descriptor until it is named, so the soft limit of open files is raised
// for the batches in flight (and put back at the end).
struct MaildirTarget {
  std::string dir;
  int cur = -1;
  bool unnamed = false;
  bool link_by_descriptor = false;  // linkat(AT_EMPTY_PATH) is allowed
  bool limit_raised = false;
  rlimit old_limit{};

  MaildirTarget() = default;
  MaildirTarget(const MaildirTarget&) = delete;
  MaildirTarget& operator=(const MaildirTarget&) = delete;
  ~MaildirTarget() {
    if (cur >= 0) ::close(cur);
    if (limit_raised) ::setrlimit(RLIMIT_NOFILE, &old_limit);
  }
};

constexpr size_t kMaildirBatchMails = 1024;
constexpr size_t kMaildirBatchBytes = size_t{4} << 20;

// Links an unnamed file under name in the directory dirfd: through its
// descriptor where the kernel lets the file's owner do that, else through
// the name /proc gives the descriptor.
bool link_unnamed(const MaildirTarget& t, int fd, int dirfd, const char* name) {
  if (t.link_by_descriptor) return ::linkat(fd, "", dirfd, name, AT_EMPTY_PATH) == 0;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, path, dirfd, name, AT_SYMLINK_FOLLOW) == 0;
}

// Opens cur/, sees whether unnamed files can be made and named there (unless
// unnamed_files is false), and
// makes room for the descriptors of jobs batches; jobs may come down when
// the limit of open files cannot be raised so far.
bool open_maildir_target(MaildirTarget& t, const std::string& dir, bool unnamed_files, unsigned& jobs,
                         std::string& error) {
  t.dir = dir;
  t.cur = ::open((dir + "/cur").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (t.cur < 0) {
    error = dir + "/cur: " + std::strerror(errno);
    return false;
  }
  int probe = unnamed_files ? ::openat(t.cur, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600) : -1;
  if (probe >= 0) {
    std::string name = dir + "/tmp/.posmikan-probe-" + std::to_string(::getpid());
    for (bool by_descriptor : {true, false}) {
      t.link_by_descriptor = by_descriptor;
      ::unlink(name.c_str());
      if (link_unnamed(t, probe, AT_FDCWD, name.c_str())) {
        t.unnamed = true;
        ::unlink(name.c_str());
        break;
      }
    }
    ::close(probe);
  }
  if (!t.unnamed) return true;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    t.unnamed = false;
    return true;
  }
  // The batches holding descriptors at once: those being made, and the one
  // whose descriptors are being closed behind the naming.
  const rlim_t reserve = 256;  // for everything else the export opens
  rlim_t need = reserve + static_cast<rlim_t>(jobs + 1) * kMaildirBatchMails;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      t.old_limit = limit;
      t.limit_raised = true;
      limit = raised;
    }
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
    rlim_t batches = limit.rlim_cur > reserve ? (limit.rlim_cur - reserve) / kMaildirBatchMails : 0;
    if (batches < 2)
      t.unnamed = false;
    else
      jobs = static_cast<unsigned>(std::min<rlim_t>(jobs, batches - 1));
  }
  return true;
}

// One mail of a Maildir batch and what its thread made of it.
struct MaildirMail {
  size_t offset = 0, size = 0;  // its bytes in the batch
  int64_t position = 1;
  enum class Step : uint8_t {
    none,       // not exported: blank, or deleted
    leading,    // no date of its own nor one before it in the batch: left to the main thread
    fresh,      // not in the Maildir: its text is written, to be named target
    present,    // in the Maildir as it is
    moved,      // in the Maildir with other flags: renamed from `from` to target
    rewritten,  // in the Maildir with other text: its new text replaces from, named target
  };
  Step step = Step::none;
  bool named = false;   // in cur/ as it must be
  bool linked = false;  // fd is named in cur/ and still open
  int fd = -1;          // its new text, unnamed
  std::string tmp;      // its new text in tmp/ (where there are no unnamed files)
  std::string from;     // its file in the Maildir now
  std::string target;   // its path in cur/
};

// A batch of mails of one file, up to kMaildirBatchMails of them, made on a
// thread of its own and put into cur/ by the main thread in the order of
// the file.  What a batch wrote and did not name (it failed, or the export
// stopped before it came to cur/) is let go with the batch: the unnamed
// files closed, the files in tmp/ removed.
struct MaildirBatch : ConversionCounts {
  std::string bytes;
  std::vector<MaildirMail> mails;
  std::vector<MaildirName> names;                // the Maildir's names at the batch's positions
  int64_t last_time = 0;                         // the date of the last mail that has one (0: none)
  size_t written = 0, updated = 0, present = 0;  // its mails in cur/, not yet counted by the export
  bool from_new = false;                         // a message of it left new/
  bool wrote = false;                            // new text written (to be synced)
  std::string error;                             // the thread failed
  std::thread thread;

  MaildirBatch() = default;
  MaildirBatch(const MaildirBatch&) = delete;
  MaildirBatch& operator=(const MaildirBatch&) = delete;
  ~MaildirBatch() {
    if (thread.joinable()) thread.join();
    for (MaildirMail& e : mails) {
      if (e.fd >= 0) ::close(e.fd);
      if (!e.tmp.empty()) ::unlink(e.tmp.c_str());
    }
  }
};

// What every mail of a file is written with.
struct MaildirJob {
  const ExportOptions* options = nullptr;
  const MaildirTarget* target = nullptr;
  const MaildirNames* names = nullptr;
  const WriteFunction* write = nullptr;
  const CommandProgress* progress = nullptr;
  std::string file;
  char kind = 'R';
};

// The new text of a mail written, unnamed or in tmp/.
bool write_new_text(const MaildirJob& job, MaildirBatch& b, MaildirMail& e, const std::string& key,
                    std::string_view rendered) {
  b.wrote = true;
  if (!job.target->unnamed) {
    e.tmp = job.target->dir + "/tmp/" + key;
    return write_unsynced(e.tmp, rendered, b.error, *job.write);
  }
  e.fd = ::openat(job.target->cur, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  int err = errno;
  if (e.fd < 0 || !write_all_bytes(e.fd, rendered, err, *job.write)) {
    b.error = e.target + ": " + std::strerror(err);
    return false;
  }
  return true;
}

// One mail of the batch made ready for cur/: looked for among the Maildir's
// names (under its key, or under the key earlier exports gave it), its text
// compared with the file found, and new text written.  previous is the
// date of the last mail before it that has one (0: none known here); false
// (b.error set) when a file could not be written.
bool make_maildir_mail(const MaildirJob& job, MaildirBatch& b, MaildirMail& e, int64_t& previous, bool in_thread) {
  const ExportOptions& o = *job.options;
  FramedMail mail = framed_mail(std::string_view(b.bytes).substr(e.offset, e.size), e.position);
  if (is_blank_mail(mail)) return true;
  int64_t own = mail_time(job.kind, mail);
  if (own) previous = b.last_time = own;
  if (mail.deleted && !o.settings.include_deleted) {
    ++b.skipped_deleted;
    return true;
  }
  size_t unused = 0;
  MailMessage m = job.kind == 'S' ? send_mail_message(job.file, mail, o.settings, in_thread ? b.replaced : unused)
                                  : received_mail_message(job.file, mail, o.settings, in_thread ? b.replaced : unused);
  if (!m.unix_time) {
    if (!previous) {
      e.step = MaildirMail::Step::leading;
      return true;
    }
    supply_date(m, previous);
    ++b.undated;
  }
  b.ids_encoded += m.ids_encoded;
  b.not_addresses += m.not_addresses;
  std::string rendered = render_message(m, o.settings.charset, b.fell_back);
  const std::string& dir = job.target->dir;
  MaildirFile f;
  if (!find_maildir_file(*job.names, b.names, dir, m.maildir_key, f) &&
      !find_maildir_file(*job.names, b.names, dir, m.earlier_key, f)) {
    e.step = MaildirMail::Step::fresh;
    e.target = dir + "/cur/" + maildir_name(m);
    return write_new_text(job, b, e, m.maildir_key, rendered);
  }
  e.from = f.path;
  e.target = dir + "/cur/" + m.maildir_key + ":2," + merged_flags(f, m);
  if (!same_content(f.path, rendered)) {
    e.step = MaildirMail::Step::rewritten;
    return write_new_text(job, b, e, m.maildir_key, rendered);
  }
  e.step = f.path == e.target ? MaildirMail::Step::present : MaildirMail::Step::moved;
  return true;
}

// New text given its path in cur/: an unnamed file linked there, a file of
// tmp/ renamed there.  An unnamed file meant to replace a message (or whose
// name was taken meanwhile) is first linked in tmp/ and renamed over it.
bool name_new_text(const MaildirTarget& t, MaildirMail& e, bool replacing, std::string& error) {
  if (t.unnamed && !replacing) {
    // Named through cur/'s descriptor: no walk of the Maildir's path a mail.
    if (link_unnamed(t, e.fd, t.cur, e.target.c_str() + t.dir.size() + 5)) {
      e.linked = true;  // closed after the batch, out of the lock
      return true;
    }
    if (errno != EEXIST) {
      error = e.target + ": " + std::strerror(errno);
      return false;
    }
  }
  if (t.unnamed) {
    e.tmp = t.dir + "/tmp/" + e.target.substr(e.target.rfind('/') + 1);
    ::unlink(e.tmp.c_str());
    if (!link_unnamed(t, e.fd, AT_FDCWD, e.tmp.c_str())) {
      error = e.tmp + ": " + std::strerror(errno);
      e.tmp.clear();
      return false;
    }
    ::close(e.fd);
    e.fd = -1;
  }
  if (::rename(e.tmp.c_str(), e.target.c_str()) != 0) {
    error = e.target + ": " + std::strerror(errno);
    return false;
  }
  e.tmp.clear();
  return true;
}

// The batch's made mails put into cur/: each named, renamed or replaced
// (those left to the main thread, and those done, passed over).  False
// (error set) when that failed; the mails done before stay, each whole.
bool name_maildir_batch(const MaildirJob& job, MaildirBatch& b, std::string& error) {
  using Step = MaildirMail::Step;
  for (MaildirMail& e : b.mails) {
    if (e.named || e.step == Step::none || e.step == Step::leading) continue;
    if (e.step == Step::moved || e.step == Step::rewritten) {
      if (e.from != e.target && ::rename(e.from.c_str(), e.target.c_str()) != 0) {
        error = e.from + ": " + std::strerror(errno);
        return false;
      }
      b.from_new = b.from_new || e.from.compare(job.target->dir.size(), 5, "/new/") == 0;
    }
    if ((e.step == Step::fresh || e.step == Step::rewritten) &&
        !name_new_text(*job.target, e, e.step == Step::rewritten, error))
      return false;
    e.named = true;
    ++(e.step == Step::fresh ? b.written : e.step == Step::present ? b.present : b.updated);
  }
  return true;
}

// The descriptors of the unnamed files named in cur/ closed.
void close_linked(MaildirBatch& b) {
  for (MaildirMail& e : b.mails)
    if (e.linked) {
      ::close(e.fd);
      e.fd = -1;
      e.linked = false;
    }
}

// The batch made on its thread: its mails made (all but the leading
// undated mails, which wait for the date of the batches before) and their
// new text put on disk with one sync of the file system.  A stop ends it
// at the next mail.
void make_maildir_batch(const MaildirJob& job, MaildirBatch& b) {
  int64_t previous = 0;
  for (MaildirMail& e : b.mails) {
    if (stop_requested(*job.progress)) return;
    if (!make_maildir_mail(job, b, e, previous, true)) return;
  }
  if (b.wrote && !sync_directory(job.target->cur, job.target->dir + "/cur", true, b.error)) return;
  b.wrote = false;
}

// The export's running counts for the Maildir, and the date an undated
// mail takes.
struct MaildirCounts : ConversionCounts {
  size_t written = 0, updated = 0, present = 0;
  int64_t previous = 0;
  bool from_new = false;  // a message was moved out of new/
};

// The mails of a batch that are in cur/, counted.
void count_named(const MaildirBatch& b, MaildirCounts& c) {
  c.written += b.written;
  c.updated += b.updated;
  c.present += b.present;
  c.from_new = c.from_new || b.from_new;
}

// A batch taken once its thread is done: its leading undated mails made
// here, with the date of the mails before (and synced), then every mail put
// into cur/ in the order of the file.  All names are given here, on one
// thread: the kernel takes cur/'s lock for each, and threads that wait for
// it there spin (measured: slower than one thread naming while the others
// write).  False with error set when that failed, or when the thread did;
// false without an error on a stop, which lets the batch go.
bool put_maildir_batch(const MaildirJob& job, MaildirBatch& b, MaildirCounts& c, std::string& error) {
  if (b.thread.joinable()) b.thread.join();
  if (!b.error.empty() && !stop_requested(*job.progress)) error = b.error;
  if (!b.error.empty() || stop_requested(*job.progress)) return false;
  for (MaildirMail& e : b.mails) {
    if (e.step != MaildirMail::Step::leading) continue;
    int64_t previous = c.previous;
    if (!make_maildir_mail(job, b, e, previous, false)) {
      error = b.error;
      return false;
    }
  }
  if (b.wrote && !sync_directory(job.target->cur, job.target->dir + "/cur", true, error)) return false;
  bool ok = name_maildir_batch(job, b, error);
  count_named(b, c);
  if (!ok) return false;
  if (b.last_time) c.previous = b.last_time;
  add_counts(c, b);
  return true;
}

// The Maildir batches being made, oldest first, and the batch last put
// into cur/, whose descriptors are closed behind on a thread of its own
// (closing them is a fifth of the naming's time).
struct MaildirPipeline {
  std::deque<std::unique_ptr<MaildirBatch>> running;
  std::unique_ptr<MaildirBatch> filling;
  unsigned jobs = 1;
  std::unique_ptr<MaildirBatch> closing;
  std::thread closer;

  MaildirPipeline() = default;
  MaildirPipeline(const MaildirPipeline&) = delete;
  MaildirPipeline& operator=(const MaildirPipeline&) = delete;
  ~MaildirPipeline() { drop_maildir_pipeline(*this); }
  friend void drop_maildir_pipeline(MaildirPipeline& p) {
    if (p.closer.joinable()) p.closer.join();
    p.closing.reset();
    p.running.clear();
    p.filling.reset();
  }
};

bool put_oldest_maildir_batch(const MaildirJob& job, MaildirPipeline& p, MaildirCounts& c, std::string& error) {
  std::unique_ptr<MaildirBatch> b = std::move(p.running.front());
  p.running.pop_front();
  bool ok = put_maildir_batch(job, *b, c, error);
  if (p.closer.joinable()) p.closer.join();
  p.closing = std::move(b);
  MaildirBatch* closing = p.closing.get();
  try {
    if (p.jobs > 1) {
      p.closer = quiet_thread([closing] { close_linked(*closing); });
      return ok;
    }
  } catch (const std::system_error&) {
  }
  close_linked(*closing);
  return ok;
}

// The batch being filled sent off to a thread once fewer than jobs are
// running (the oldest put into cur/ first when there are that many); with
// one job, or when no thread can be had, it is made and put here at once.
bool start_maildir_batch(const MaildirJob& job, MaildirPipeline& p, MaildirNameCursor& cursor, MaildirCounts& c,
                         std::string& error) {
  if (!p.filling || p.filling->mails.empty()) return true;
  MaildirBatch* b = p.filling.get();
  if (!names_between(cursor, static_cast<uint64_t>(b->mails.front().position),
                     static_cast<uint64_t>(b->mails.back().position), b->names, error))
    return false;
  while (p.running.size() >= p.jobs)
    if (!put_oldest_maildir_batch(job, p, c, error)) return false;
  p.running.push_back(std::move(p.filling));
  if (p.jobs > 1) {
    try {
      b->thread = quiet_thread([&job, b] { make_maildir_batch(job, *b); });
      return true;
    } catch (const std::system_error&) {
    }
  }
  make_maildir_batch(job, *b);
  return put_oldest_maildir_batch(job, p, c, error);
}

// Every batch made and put into cur/, in order.
bool finish_maildir_batches(const MaildirJob& job, MaildirPipeline& p, MaildirNameCursor& cursor, MaildirCounts& c,
                            std::string& error) {
  if (!start_maildir_batch(job, p, cursor, c, error)) return false;
  while (!p.running.empty())
    if (!put_oldest_maildir_batch(job, p, c, error)) return false;
  return true;
}

// The renames of the export made lasting: cur/ synced (and new/, when
// messages left it).
bool finish_maildir(const std::string& dir, const MaildirCounts& c, std::string& error) {
  return sync_directory(dir + "/cur", false, error) && (!c.from_new || sync_directory(dir + "/new", false, error));
}

// The modification time of a file (0 when it cannot be read).
int64_t modification_time(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}

int export_log(const ExportOptions& o, const WriteFunction& write) {
  std::string bytes, error;
  if (!read_file_bytes(o.files[0], bytes, error)) {
    std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
    return 1;
  }
  size_t replaced = 0;
  OutputFile out;
  if (!open_output(out, o.output, write) || !put_output(out, log_to_utf8(bytes, replaced)) || !finish_output(out)) {
    abandon_output(out);
    std::fprintf(stderr, "posmikan export: %s\n", out.error.c_str());
    return 1;
  }
  if (!o.quiet)
    std::fprintf(stderr, "posmikan export: %zu bytes of log written as text, %zu bytes replaced\n", bytes.size(),
                 replaced);
  return 0;
}

// The mbox entries are made in batches, several at a time on threads of
// their own, and written in the order of the file, so that the mbox is the
// same whatever the number of threads.  A batch holds the bytes of about
// kMboxBatchBytes of mails of one file (or one larger mail).  Only a mail whose
// date cannot be read depends on the mails before it (it takes the date of
// the last one that has one): the undated mails a batch starts with are left
// to the main thread, which knows that date once the batches before are out.
constexpr size_t kMboxBatchBytes = size_t{1} << 20;

struct MboxBatch : ConversionCounts {
  struct Mail {
    size_t offset = 0, size = 0;  // in bytes
    int64_t position = 1;
  };
  std::string bytes;  // the mails' bytes, one after the other
  std::vector<Mail> mails;
  // What the thread made: the entries after the leading undated mails, the
  // leading undated mails themselves (left for the main thread), the date of
  // the last mail that has one (0: none), and the counts for the report.
  std::string entries;
  std::vector<size_t> leading;
  int64_t last_time = 0;
  size_t written = 0;
  std::thread thread;

  MboxBatch() = default;
  MboxBatch(const MboxBatch&) = delete;
  MboxBatch& operator=(const MboxBatch&) = delete;
  ~MboxBatch() {
    if (thread.joinable()) thread.join();
  }
};

// What every mail of a file is converted with.
struct MboxJob {
  const ExportOptions* options = nullptr;
  std::string file;
  char kind = 'R';
};

// One mail made into a message; false when it is not exported (blank or
// deleted).  own is the date read from the mail itself, 0 when none.
bool mbox_message(const MboxJob& job, const MboxBatch& b, size_t i, MailMessage& m, int64_t& own, size_t& skipped,
                  size_t& replaced) {
  const MboxBatch::Mail& e = b.mails[i];
  FramedMail mail = framed_mail(std::string_view(b.bytes).substr(e.offset, e.size), e.position);
  own = 0;
  if (is_blank_mail(mail)) return false;
  own = mail_time(job.kind, mail);
  if (mail.deleted && !job.options->settings.include_deleted) {
    ++skipped;
    return false;
  }
  m = job.kind == 'S' ? send_mail_message(job.file, mail, job.options->settings, replaced)
                      : received_mail_message(job.file, mail, job.options->settings, replaced);
  return true;
}

// The entries of a batch made; done on its thread.
void make_mbox_entries(const MboxJob& job, MboxBatch& b) {
  b.entries.reserve(2 * b.bytes.size());
  int64_t previous = 0;
  MailMessage m;
  for (size_t i = 0; i < b.mails.size(); ++i) {
    int64_t own = 0;
    if (!mbox_message(job, b, i, m, own, b.skipped_deleted, b.replaced)) {
      if (own) previous = b.last_time = own;
      continue;
    }
    if (own) previous = b.last_time = own;
    if (!m.unix_time && !previous) {
      // The date of the mails before this batch is not known here.
      b.leading.push_back(i);
      continue;
    }
    if (!m.unix_time) {
      supply_date(m, previous);
      ++b.undated;
    }
    b.ids_encoded += m.ids_encoded;
    b.not_addresses += m.not_addresses;
    append_mbox_entry(b.entries, m, render_message(m, job.options->settings.charset, b.fell_back));
    ++b.written;
  }
}

// The export's running counts, and the date an undated mail takes.
struct MboxCounts : ConversionCounts {
  size_t written = 0;
  int64_t previous = 0;
};

// A converted batch written to the mbox: first its leading undated mails,
// made here with the date of the mails before, then the rest.
bool put_mbox_batch(OutputFile& out, const MboxJob& job, MboxBatch& b, MboxCounts& c) {
  size_t unused_skipped = 0, unused_replaced = 0;
  MailMessage m;
  for (size_t i : b.leading) {
    int64_t own = 0;
    mbox_message(job, b, i, m, own, unused_skipped, unused_replaced);
    supply_date(m, c.previous);
    ++c.undated;
    c.ids_encoded += m.ids_encoded;
    c.not_addresses += m.not_addresses;
    if (!put_mbox_entry(out, m, render_message(m, job.options->settings.charset, c.fell_back))) return false;
    ++c.written;
  }
  if (b.last_time) c.previous = b.last_time;
  add_counts(c, b);
  // In blocks, as mail by mail: each full block goes out behind.
  std::string_view rest = b.entries;
  while (!rest.empty()) {
    size_t n = std::min(rest.size(), kOutputBlock - std::min(kOutputBlock - 1, out.buffer.size()));
    if (!put_output(out, rest.substr(0, n))) return false;
    rest.remove_prefix(n);
  }
  c.written += b.written;
  return true;
}

// The batches being converted, oldest first.
struct MboxPipeline {
  std::deque<std::unique_ptr<MboxBatch>> running;
  std::unique_ptr<MboxBatch> filling;
  unsigned jobs = 1;
};

// The oldest batch taken once its thread is done and written out.
bool put_oldest_batch(OutputFile& out, const MboxJob& job, MboxPipeline& p, MboxCounts& c) {
  std::unique_ptr<MboxBatch> b = std::move(p.running.front());
  p.running.pop_front();
  if (b->thread.joinable()) b->thread.join();
  return put_mbox_batch(out, job, *b, c);
}

// The batch being filled sent off to a thread (made here when no thread can
// be had), once fewer than jobs are running; the oldest written out first
// when there are already that many.
bool start_batch(OutputFile& out, const MboxJob& job, MboxPipeline& p, MboxCounts& c) {
  if (!p.filling || p.filling->mails.empty()) return true;
  while (p.running.size() >= p.jobs)
    if (!put_oldest_batch(out, job, p, c)) return false;
  MboxBatch* b = p.filling.get();
  p.running.push_back(std::move(p.filling));
  try {
    b->thread = quiet_thread([&job, b] { make_mbox_entries(job, *b); });
  } catch (const std::system_error&) {
    make_mbox_entries(job, *b);
  }
  return true;
}

// Every batch of the file converted and written out, in order.
bool finish_batches(OutputFile& out, const MboxJob& job, MboxPipeline& p, MboxCounts& c) {
  if (!start_batch(out, job, p, c)) return false;
  while (!p.running.empty())
    if (!put_oldest_batch(out, job, p, c)) return false;
  return true;
}

// The total bytes of the files, for the progress line.
int64_t total_size(const std::vector<std::string>& files) {
  int64_t total = 0;
  for (const std::string& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
  }
  return total;
}

// The line that ends an export stopped by a signal: what is in the output
// and what is not.  `done` counts the mails whose result is whole in the
// Maildir, or the mails converted for an mbox; `kept` says that the mbox
// file of that name was left as it was (it is written under another name
// until it is whole).
int report_stop(const ExportOptions& o, int signal, size_t done, bool kept) {
  const char* name = signal_name(signal);
  if (o.maildir)
    std::fprintf(stderr,
                 "posmikan export: stopped by %s: %zu mails are in %s, each whole; the mails after them were not "
                 "exported (nothing of this export left in %s/tmp)\n",
                 name, done, o.output.c_str(), o.output.c_str());
  else if (kept)
    std::fprintf(stderr, "posmikan export: stopped by %s: %s left as it was; nothing exported\n", name,
                 o.output.c_str());
  else
    std::fprintf(stderr, "posmikan export: stopped by %s after %zu mails; %s holds the export only up to there\n", name,
                 done, o.output.empty() || o.output == "-" ? "standard output" : o.output.c_str());
  return stopped_status(signal);
}

int export_mails(const ExportOptions& o, const ExportDisk& disk, CommandProgress& progress) {
  std::string error;
  // Every write gives up once a stop is recorded, so that a stop is seen in
  // the middle of a long write and a write blocked on a full pipe ends.
  const WriteFunction write = stoppable_write(progress, disk.write);
  unsigned jobs = o.jobs ? o.jobs : default_mail_jobs();

  MaildirTarget target;
  MaildirNames names_there;
  if (o.maildir) {
    if (!make_directory(o.output, error) || !make_directory(o.output + "/cur", error) ||
        !make_directory(o.output + "/new", error) || !make_directory(o.output + "/tmp", error) ||
        !open_maildir_target(target, o.output, disk.unnamed_files, jobs, error) ||
        !read_maildir_names(o.output, names_there, error)) {
      std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
      return 1;
    }
  }
  OutputFile mbox;
  if (!o.maildir && !open_output(mbox, o.output, write)) {
    // Opening a FIFO waits for its reader; a stop ends the wait.
    if (stop_requested(progress)) return report_stop(o, stop_requested(progress), 0, true);
    std::fprintf(stderr, "posmikan export: %s\n", mbox.error.c_str());
    return 1;
  }
  std::string register_bytes;
  if (!o.kind && !read_register(register_bytes, error)) {
    std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
    abandon_output(mbox);
    return 1;
  }
  int status = 0;
  if (progress.shown) progress.total_bytes = total_size(o.files);
  MboxJob job;
  job.options = &o;
  MboxCounts counts;
  MboxPipeline pipeline;  // after job: its threads are joined before job goes
  pipeline.jobs = jobs;
  MaildirJob maildir_job;
  maildir_job.options = &o;
  maildir_job.target = &target;
  maildir_job.names = &names_there;
  maildir_job.write = &write;
  maildir_job.progress = &progress;
  MaildirCounts maildir_counts;
  MaildirPipeline maildir_pipeline;  // after maildir_job, as above
  maildir_pipeline.jobs = jobs;
  MaildirNameCursor cursor;
  std::unordered_set<std::string> names_met;  // the files' names (the part their mails' identity takes)
  // A stop: the Maildir keeps the batches put into cur/; the others are let
  // go with the pipeline.
  auto stopped = [&] {
    end_progress(progress);
    pipeline = MboxPipeline{};
    drop_maildir_pipeline(maildir_pipeline);
    bool kept = !o.maildir && !mbox.temporary.empty();
    abandon_output(mbox);
    const MaildirCounts& m = maildir_counts;
    return report_stop(o, stop_requested(progress), o.maildir ? m.written + m.updated + m.present : counts.written,
                       kept);
  };
  // A failed mbox write: the temporary file removed, the target untouched.
  auto mbox_failed = [&] {
    if (stop_requested(progress)) return stopped();
    end_progress(progress);
    pipeline = MboxPipeline{};
    std::fprintf(stderr, "posmikan export: %s\n", mbox.error.c_str());
    abandon_output(mbox);
    return 1;
  };
  auto maildir_failed = [&] {
    if (stop_requested(progress)) return stopped();
    end_progress(progress);
    drop_maildir_pipeline(maildir_pipeline);
    std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
    return 1;
  };
  size_t mails_read = 0;  // for the progress line
  for (size_t f = 0; f < o.files.size(); ++f) {
    const std::string& file = o.files[f];
    progress_file(progress, f + 1, o.files.size(), file);
    // The file is read through a byte source one mail at a time, framed as
    // every reader of a mail file frames it.
    FileWindow w;
    if (!open_path_window(w, file, error)) {
      end_progress(progress);
      std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
      status = 1;
      continue;
    }
    char kind = o.kind ? o.kind : registered_kind_of(register_bytes, file);
    if (!kind) kind = detected_kind(w);
    // A mail whose date cannot be read takes the date of the mail before
    // it, or the file's; the export's own time only when neither is known.
    int64_t previous = modification_time(file);
    if (previous <= 0) previous = static_cast<int64_t>(std::time(nullptr));
    job.file = file;
    job.kind = kind;
    counts.previous = previous;
    if (o.maildir) {
      // The mails of a file of a name met before can be the mails just
      // written: their names are read again, as the files before left them.
      if (!names_met.insert(std::string(identity_file_name(file))).second &&
          !read_maildir_names(o.output, names_there, error)) {
        close_path_window(w);
        return maildir_failed();
      }
      start_name_cursor(names_there, cursor);
      maildir_job.file = file;
      maildir_job.kind = kind;
      maildir_counts.previous = previous;
    }
    MailFrame frame;
    for (bool more = first_mail(w, false, frame); more && !w.failed; more = next_mail(w, frame, false, frame)) {
      progress.mails = mails_read++;
      if (!progress_step(progress, frame.start - 1, 0)) {
        close_path_window(w);
        return stopped();
      }
      // The mail's bytes go into the batch; a thread makes its entry or its
      // message file.
      std::string* bytes = nullptr;
      if (o.maildir) {
        if (!maildir_pipeline.filling) maildir_pipeline.filling = std::make_unique<MaildirBatch>();
        bytes = &maildir_pipeline.filling->bytes;
      } else {
        if (!pipeline.filling) pipeline.filling = std::make_unique<MboxBatch>();
        bytes = &pipeline.filling->bytes;
      }
      size_t offset = bytes->size();
      copy_bytes(w, frame.start, frame.stop, static_cast<size_t>(frame.stop - frame.start), *bytes);
      if (w.failed) {  // a mail cut by a failed read is not exported
        bytes->resize(offset);
        break;
      }
      if (o.maildir) {
        MaildirBatch& b = *maildir_pipeline.filling;
        MaildirMail& e = b.mails.emplace_back();
        e.offset = offset;
        e.size = b.bytes.size() - offset;
        e.position = frame.start;
        if ((b.mails.size() >= kMaildirBatchMails || b.bytes.size() >= kMaildirBatchBytes) &&
            !start_maildir_batch(maildir_job, maildir_pipeline, cursor, maildir_counts, error)) {
          close_path_window(w);
          return maildir_failed();
        }
        continue;
      }
      MboxBatch& b = *pipeline.filling;
      b.mails.push_back({offset, b.bytes.size() - offset, frame.start});
      if (b.bytes.size() >= kMboxBatchBytes && !start_batch(mbox, job, pipeline, counts)) {
        close_path_window(w);
        return mbox_failed();
      }
    }
    if (!o.maildir && !finish_batches(mbox, job, pipeline, counts)) {
      close_path_window(w);
      return mbox_failed();
    }
    if (o.maildir && !finish_maildir_batches(maildir_job, maildir_pipeline, cursor, maildir_counts, error)) {
      close_path_window(w);
      return maildir_failed();
    }
    if (w.failed) {
      end_progress(progress);
      std::fprintf(stderr, "posmikan export: %s\n", read_failure(file, w).c_str());
      status = 1;
    }
    progress.mails = mails_read;
    progress_step(progress, w.end - 1, 0);
    close_path_window(w);
  }
  if (stop_requested(progress)) return stopped();
  end_progress(progress);
  size_t written = o.maildir ? maildir_counts.written : counts.written;
  size_t updated = maildir_counts.updated, present = maildir_counts.present;
  const ConversionCounts& n = o.maildir ? static_cast<const ConversionCounts&>(maildir_counts) : counts;
  error.clear();
  if (o.maildir && !finish_maildir(o.output, maildir_counts, error)) {
    std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
    return 1;
  }
  // An mbox that would miss the mails of a file that could not be read does
  // not replace the file of that name.
  if (!o.maildir && status != 0 && !mbox.temporary.empty()) {
    abandon_output(mbox);
    std::fprintf(stderr, "posmikan export: %s left as it was\n", o.output.c_str());
    return status;
  }
  bool kept = !mbox.temporary.empty();
  if (!o.maildir && !finish_output(mbox)) {
    if (stop_requested(progress)) return report_stop(o, stop_requested(progress), written, kept);
    std::fprintf(stderr, "posmikan export: %s\n", mbox.error.c_str());
    return 1;
  }
  if (o.quiet) return status;
  std::fprintf(stderr, "posmikan export: %zu mails written", written);
  if (updated) std::fprintf(stderr, ", %zu updated", updated);
  if (present) std::fprintf(stderr, ", %zu already there", present);
  if (n.skipped_deleted) std::fprintf(stderr, ", %zu deleted left out", n.skipped_deleted);
  std::fprintf(stderr, ", %zu bytes replaced", n.replaced);
  if (n.fell_back) std::fprintf(stderr, ", %zu in UTF-8 (not in ISO-2022-JP)", n.fell_back);
  if (n.undated) std::fprintf(stderr, ", %zu with a date that could not be read (see X-Posmikan-Date)", n.undated);
  if (n.ids_encoded)
    std::fprintf(stderr, ", %zu User-IDs with characters an address cannot hold (written =XX)", n.ids_encoded);
  if (n.not_addresses) std::fprintf(stderr, ", %zu destinations that are no address (kept as names)", n.not_addresses);
  std::fprintf(stderr, "\n");
  return status;
}

}  // namespace

int run_export_command(const std::vector<std::string>& args) { return run_export_command(args, ExportDisk{}); }

int run_export_command(const std::vector<std::string>& args, const WriteFunction& write) {
  ExportDisk disk;
  disk.write = write;
  return run_export_command(args, disk);
}

int run_export_command(const std::vector<std::string>& args, const ExportDisk& disk) {
  const WriteFunction& write = disk.write;
  ExportOptions o;
  std::string error;
  int parsed = parse_export_options(args, o, error);
  if (parsed == 1) return 0;
  if (parsed == 2) {
    std::fprintf(stderr, "posmikan export: %s (see posmikan export --help)\n", error.c_str());
    return 2;
  }
  if (o.log) return export_log(o, write);
  SavedStopSignals saved;
  take_stop_signals(saved);
  RealClock clock;
  CommandProgress progress;
  // No line on a terminal that the mbox itself goes to.
  bool onto_terminal = !o.maildir && (o.output.empty() || o.output == "-") && ::isatty(STDOUT_FILENO) == 1;
  begin_progress(progress, STDERR_FILENO, o.quiet || onto_terminal, &clock);
  int status = export_mails(o, disk, progress);
  end_progress(progress);
  give_back_stop_signals(saved);
  return status;
}

}  // namespace pmk
