// The export command line: `posmikan export [options] FILE...` writes the
// mails of received-mail and send-mail files to an mbox or a Maildir;
// `posmikan export --log LOG.FIL` writes the traffic log as UTF-8 text.  It
// runs without a terminal or a line and never changes the files it reads.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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
  char kind = 0;  // 'R', 'S', or 0: from the register or the content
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

// A message already in the Maildir: where it is and the flags of its name.
struct MaildirFile {
  std::string path;
  std::string flags;
  bool in_new = false;
};

// The messages of the Maildir that an export can meet again, by their key
// (the name before ":"), read once for the export and kept up to date as it
// writes.  Only names of the form this program gives ("<16 hex digits>.
// <position>.posmikan") can be the key of a mail, so only they are kept,
// each as one fixed record: the hash and the position of the key, and the
// rest of the name (which of new/ and cur/, and the part from ":") as the
// number of that text in a table of the few texts there are.  The records
// sit in one open-addressed table (linear probing, indexed by the hash's
// high bits), 16 bytes a message; names are rebuilt from a record when a
// mail finds its file.
struct MaildirRecord {
  uint64_t hash = 0;
  uint64_t position = 0;  // the low 48 bits; the number of the name's rest above; 0: a free slot
};

struct MaildirFiles {
  std::vector<MaildirRecord> slots;  // a power of two of them, or none
  size_t used = 0;
  std::vector<std::string> rests;  // 'n' or 'c' (new/ or cur/), then the name after the key
  std::unordered_map<std::string, uint16_t> rest_numbers;
  // A message whose rest is not among the 65 535 texts the table can hold
  // (never seen in a real Maildir), by its key.
  std::unordered_map<std::string, std::string> odd;
};

constexpr uint64_t kPositionBits = 48;
constexpr uint64_t kPositionMask = (uint64_t{1} << kPositionBits) - 1;
constexpr size_t kMaxRests = 0xFFFF;

// The hash and the position of a key this program gives; false for any
// other name.  A key is taken only in the one spelling it is written in
// (lower-case hex, no leading zeros), as a lookup by text would.
bool parse_maildir_key(std::string_view key, uint64_t& hash, uint64_t& position) {
  constexpr std::string_view tail = ".posmikan";
  if (key.size() < 16 + 1 + 1 + tail.size() || key.substr(key.size() - tail.size()) != tail || key[16] != '.')
    return false;
  hash = 0;
  for (size_t k = 0; k < 16; ++k) {
    char c = key[k];
    uint64_t d = c >= '0' && c <= '9'   ? static_cast<uint64_t>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<uint64_t>(c - 'a' + 10)
                                        : 16;
    if (d == 16) return false;
    hash = hash << 4 | d;
  }
  std::string_view digits = key.substr(17, key.size() - 17 - tail.size());
  if (digits.empty() || digits.size() > 15 || digits[0] == '0') return false;
  position = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    position = position * 10 + static_cast<uint64_t>(c - '0');
  }
  return position <= kPositionMask;
}

size_t maildir_slot(const MaildirFiles& files, uint64_t hash) {
  int shift = 64 - std::countr_zero(files.slots.size());
  return shift >= 64 ? 0 : static_cast<size_t>(hash >> shift);
}

// The slot of the key, or of the free slot where it would go.
size_t find_maildir_slot(const MaildirFiles& files, uint64_t hash, uint64_t position) {
  size_t mask = files.slots.size() - 1;
  for (size_t i = maildir_slot(files, hash);; i = (i + 1) & mask) {
    const MaildirRecord& r = files.slots[i];
    if (!r.position || (r.hash == hash && (r.position & kPositionMask) == position)) return i;
  }
}

// The table doubled (at most seven slots in eight taken).
void grow_maildir_files(MaildirFiles& files) {
  std::vector<MaildirRecord> old;
  old.swap(files.slots);
  files.slots.assign(old.empty() ? 1024 : old.size() * 2, MaildirRecord{});
  for (const MaildirRecord& r : old)
    if (r.position) files.slots[find_maildir_slot(files, r.hash, r.position & kPositionMask)] = r;
}

// The message of that key is now at sub ('n' or 'c') under key + rest.
void set_maildir_file(MaildirFiles& files, const std::string& key, char sub, std::string_view rest) {
  uint64_t hash = 0, position = 0;
  if (!parse_maildir_key(key, hash, position)) return;
  std::string text = sub + std::string(rest);
  auto number = files.rest_numbers.find(text);
  if (number == files.rest_numbers.end()) {
    if (files.rests.size() >= kMaxRests) {
      files.odd[key] = text;
      return;
    }
    number = files.rest_numbers.emplace(text, static_cast<uint16_t>(files.rests.size())).first;
    files.rests.push_back(text);
  }
  files.odd.erase(key);
  if ((files.used + 1) * 8 > files.slots.size() * 7) grow_maildir_files(files);
  size_t i = find_maildir_slot(files, hash, position);
  if (!files.slots[i].position) ++files.used;
  files.slots[i] = {hash, position | uint64_t{number->second + 1u} << kPositionBits};
}

// The message of that key forgotten; the records after it in its run move
// back, so that every record stays reachable from its own slot.
void erase_maildir_file(MaildirFiles& files, const std::string& key) {
  files.odd.erase(key);
  uint64_t hash = 0, position = 0;
  if (files.slots.empty() || !parse_maildir_key(key, hash, position)) return;
  size_t mask = files.slots.size() - 1;
  size_t hole = find_maildir_slot(files, hash, position);
  if (!files.slots[hole].position) return;
  --files.used;
  for (size_t i = (hole + 1) & mask; files.slots[i].position; i = (i + 1) & mask) {
    size_t home = maildir_slot(files, files.slots[i].hash);
    // The record at i may fill the hole when its home is not in (hole, i].
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      files.slots[hole] = files.slots[i];
      hole = i;
    }
  }
  files.slots[hole] = MaildirRecord{};
}

// The file of the message of that key, if the Maildir has it.
bool find_maildir_file(const MaildirFiles& files, const std::string& dir, const std::string& key, MaildirFile& f) {
  const std::string* rest = nullptr;
  auto odd = files.odd.find(key);
  if (odd != files.odd.end()) {
    rest = &odd->second;
  } else {
    uint64_t hash = 0, position = 0;
    if (files.slots.empty() || !parse_maildir_key(key, hash, position)) return false;
    const MaildirRecord& r = files.slots[find_maildir_slot(files, hash, position)];
    if (!r.position) return false;
    rest = &files.rests[(r.position >> kPositionBits) - 1];
  }
  std::string_view after = std::string_view(*rest).substr(1);
  f.in_new = (*rest)[0] == 'n';
  f.path = dir + (f.in_new ? "/new/" : "/cur/") + key + std::string(after);
  f.flags = after.substr(0, 3) == ":2," ? std::string(after.substr(3)) : std::string();
  return true;
}

MaildirFiles maildir_files(const std::string& dir) {
  MaildirFiles files;
  for (const char* sub : {"new", "cur"}) {
    DIR* d = ::opendir((dir + "/" + sub).c_str());
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name.empty() || name[0] == '.') continue;
      size_t colon = std::min(name.find(':'), name.size());
      set_maildir_file(files, std::string(name.substr(0, colon)), sub[0], name.substr(colon));
    }
    ::closedir(d);
  }
  return files;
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

enum class MaildirPut { written, updated, present, failed };

// Mails written into tmp/ and not yet moved into cur/.  They are written
// without a sync each; one syncfs of the Maildir's file system puts a whole
// batch on disk, and only then are its mails renamed into cur/: a reader
// never sees a mail that is not on disk, nor half a mail.  A full batch is
// put on disk and renamed by a thread of its own while the next one is
// written, so that the wait for the disk overlaps the conversion; there is
// at most one such batch, and it is waited for before the next starts.
struct MaildirBatch {
  struct Pending {
    std::string tmp, target;
  };
  std::vector<Pending> pending;
  std::unordered_set<std::string> keys;  // the keys of the pending mails
  size_t bytes = 0;
  // The batch being put on disk behind: touched by its thread alone until
  // that is joined (flushing_keys by the writer alone).
  std::vector<Pending> flushing;
  std::unordered_set<std::string> flushing_keys;
  std::string flush_error;
  std::thread flusher;

  MaildirBatch() = default;
  MaildirBatch(const MaildirBatch&) = delete;
  MaildirBatch& operator=(const MaildirBatch&) = delete;
  ~MaildirBatch() {
    if (flusher.joinable()) flusher.join();
  }
};

constexpr size_t kBatchMails = 1024;
constexpr size_t kBatchBytes = size_t{32} << 20;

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

// Waits for the batch being put on disk behind; false (error set) when that
// failed.
bool wait_for_flush(MaildirBatch& batch, std::string& error) {
  if (batch.flusher.joinable()) batch.flusher.join();
  batch.flushing_keys.clear();
  if (batch.flush_error.empty()) return true;
  error = batch.flush_error;
  batch.flush_error.clear();
  return false;
}

// Gives up the pending mails: their files in tmp/ are removed (those of a
// batch being put on disk behind are renamed or removed by then).
void drop_batch(MaildirBatch& batch) {
  std::string ignored;
  wait_for_flush(batch, ignored);
  for (const MaildirBatch::Pending& p : batch.pending) ::unlink(p.tmp.c_str());
  batch.pending.clear();
  batch.keys.clear();
  batch.bytes = 0;
}

bool sync_directory(const std::string& path, bool whole_file_system, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  int r = whole_file_system ? ::syncfs(fd) : ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (r != 0 && e != EINVAL && e != EROFS) {
    error = path + ": " + std::strerror(e);
    return false;
  }
  return true;
}

// Mails put on disk (one syncfs), then renamed into cur/; on a failure the
// rest are removed from tmp/.  The renames are put on disk by the next
// batch's syncfs, or by the sync of cur/ at the end (finish_maildir); one
// lost in a crash leaves its mail in tmp/, out of sight, and the next export
// writes it again.
bool put_on_disk(const std::string& dir, std::vector<MaildirBatch::Pending>& pending, std::string& error) {
  size_t done = 0;
  bool ok = pending.empty() || sync_directory(dir + "/tmp", true, error);
  for (; ok && done < pending.size(); ++done) {
    if (::rename(pending[done].tmp.c_str(), pending[done].target.c_str()) != 0) {
      error = pending[done].target + ": " + std::strerror(errno);
      ok = false;
      break;
    }
  }
  for (size_t i = done; i < pending.size(); ++i) ::unlink(pending[i].tmp.c_str());
  pending.clear();
  return ok;
}

// Every pending mail on disk and in cur/ when this returns.
bool flush_batch(const std::string& dir, MaildirBatch& batch, std::string& error) {
  if (!wait_for_flush(batch, error)) {
    drop_batch(batch);
    return false;
  }
  bool ok = put_on_disk(dir, batch.pending, error);
  batch.keys.clear();
  batch.bytes = 0;
  return ok;
}

// The pending mails put on disk and renamed behind, by a thread of their
// own, once the batch before is done (here, when no thread can be had).
bool flush_batch_behind(const std::string& dir, MaildirBatch& batch, std::string& error) {
  if (!wait_for_flush(batch, error)) {
    drop_batch(batch);
    return false;
  }
  batch.flushing.swap(batch.pending);
  batch.flushing_keys.swap(batch.keys);
  batch.pending.clear();
  batch.keys.clear();
  batch.bytes = 0;
  try {
    batch.flusher = quiet_thread([&batch, dir] { put_on_disk(dir, batch.flushing, batch.flush_error); });
  } catch (const std::system_error&) {
    batch.flushing_keys.clear();
    return put_on_disk(dir, batch.flushing, error);
  }
  return true;
}

// The last batch flushed and cur/ synced, so that every rename of the
// export (those of the batches and those of messages whose flags changed)
// lasts.
bool finish_maildir(const std::string& dir, MaildirBatch& batch, std::string& error) {
  return flush_batch(dir, batch, error) && sync_directory(dir + "/cur", false, error);
}

// Puts a message into the Maildir.  A message of the same key (or of the
// key earlier exports gave the same mail) is the same message: its file is
// renamed to the new flags and, when its text changed (a draft sent since),
// replaced, so a reader always sees exactly one copy.  New text is written
// in tmp/ and renamed into cur/ with its batch.
MaildirPut put_in_maildir(const std::string& dir, MaildirFiles& files, MaildirBatch& batch, const MailMessage& m,
                          std::string_view rendered, std::string& error, const WriteFunction& write) {
  // The same mail twice in one export (a file named twice) finds the first
  // copy in cur/.
  auto pending = [&](const std::string& key) { return batch.keys.count(key) || batch.flushing_keys.count(key); };
  if ((pending(m.maildir_key) || pending(m.earlier_key)) && !flush_batch(dir, batch, error)) return MaildirPut::failed;
  MaildirFile f;
  const std::string* found = &m.maildir_key;
  if (!find_maildir_file(files, dir, m.maildir_key, f))
    found = find_maildir_file(files, dir, m.earlier_key, f) ? &m.earlier_key : nullptr;
  std::string tmp = dir + "/tmp/" + m.maildir_key;
  auto write_into = [&](const std::string& target) {
    if (!write_unsynced(tmp, rendered, error, write)) {
      ::unlink(tmp.c_str());
      drop_batch(batch);
      return false;
    }
    batch.pending.push_back({tmp, target});
    batch.keys.insert(m.maildir_key);
    batch.bytes += rendered.size();
    if (batch.pending.size() < kBatchMails && batch.bytes < kBatchBytes) return true;
    return flush_batch_behind(dir, batch, error);
  };
  if (!found) {
    std::string name = maildir_name(m);
    if (!write_into(dir + "/cur/" + name)) return MaildirPut::failed;
    set_maildir_file(files, m.maildir_key, 'c', std::string_view(name).substr(m.maildir_key.size()));
    return MaildirPut::written;
  }
  std::string flags = merged_flags(f, m);
  std::string target = dir + "/cur/" + m.maildir_key + ":2," + flags;
  bool changed = false;
  if (f.path != target) {
    if (::rename(f.path.c_str(), target.c_str()) != 0) {
      error = f.path + ": " + std::strerror(errno);
      drop_batch(batch);
      return MaildirPut::failed;
    }
    changed = true;
  }
  if (!same_content(target, rendered)) {
    if (!write_into(target)) return MaildirPut::failed;
    changed = true;
  }
  if (found != &m.maildir_key) erase_maildir_file(files, *found);
  set_maildir_file(files, m.maildir_key, 'c', ":2," + flags);
  return changed ? MaildirPut::updated : MaildirPut::present;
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

// Threads making mbox entries: the processors, at most 8.
unsigned mbox_jobs() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

struct MboxBatch {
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
  size_t written = 0, skipped_deleted = 0, replaced = 0, fell_back = 0, ids_encoded = 0, not_addresses = 0, undated = 0;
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
struct MboxCounts {
  size_t written = 0, skipped_deleted = 0, replaced = 0, fell_back = 0, ids_encoded = 0, not_addresses = 0, undated = 0;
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
  c.skipped_deleted += b.skipped_deleted;
  c.replaced += b.replaced;
  c.fell_back += b.fell_back;
  c.ids_encoded += b.ids_encoded;
  c.not_addresses += b.not_addresses;
  c.undated += b.undated;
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

int export_mails(const ExportOptions& o, const WriteFunction& plain_write, CommandProgress& progress) {
  std::string error;
  // Every write gives up once a stop is recorded, so that a stop is seen in
  // the middle of a long write and a write blocked on a full pipe ends.
  const WriteFunction write = stoppable_write(progress, plain_write);

  if (o.maildir) {
    if (!make_directory(o.output, error) || !make_directory(o.output + "/cur", error) ||
        !make_directory(o.output + "/new", error) || !make_directory(o.output + "/tmp", error)) {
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
  size_t written = 0, present = 0, updated = 0, skipped_deleted = 0, replaced = 0, fell_back = 0;
  size_t ids_encoded = 0, not_addresses = 0, undated = 0;
  MaildirFiles files_there;
  MaildirBatch batch;
  if (o.maildir) files_there = maildir_files(o.output);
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
  pipeline.jobs = mbox_jobs();
  // A stop: the mails of the Maildir's unfinished batch, taken back.
  auto stopped = [&](size_t pending) {
    end_progress(progress);
    pipeline = MboxPipeline{};
    bool kept = !o.maildir && !mbox.temporary.empty();
    abandon_output(mbox);
    drop_batch(batch);
    return report_stop(o, stop_requested(progress), o.maildir ? written + updated + present - pending : counts.written,
                       kept);
  };
  // A failed mbox write: the temporary file removed, the target untouched.
  auto mbox_failed = [&] {
    if (stop_requested(progress)) return stopped(0);
    end_progress(progress);
    pipeline = MboxPipeline{};
    std::fprintf(stderr, "posmikan export: %s\n", mbox.error.c_str());
    abandon_output(mbox);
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
    MailFrame frame;
    std::string bytes;
    for (bool more = first_mail(w, false, frame); more && !w.failed; more = next_mail(w, frame, false, frame)) {
      progress.mails = mails_read++;
      if (!progress_step(progress, frame.start - 1, 0)) {
        close_path_window(w);
        return stopped(batch.pending.size());
      }
      if (!o.maildir) {
        // The mail's bytes go into the batch; a thread makes its entry.
        if (!pipeline.filling) pipeline.filling = std::make_unique<MboxBatch>();
        MboxBatch& b = *pipeline.filling;
        size_t offset = b.bytes.size();
        copy_bytes(w, frame.start, frame.stop, static_cast<size_t>(frame.stop - frame.start), b.bytes);
        if (w.failed) {  // a mail cut by a failed read is not exported
          b.bytes.resize(offset);
          break;
        }
        b.mails.push_back({offset, b.bytes.size() - offset, frame.start});
        if (b.bytes.size() >= kMboxBatchBytes && !start_batch(mbox, job, pipeline, counts)) {
          close_path_window(w);
          return mbox_failed();
        }
        continue;
      }
      bytes.clear();
      copy_bytes(w, frame.start, frame.stop, static_cast<size_t>(frame.stop - frame.start), bytes);
      if (w.failed) break;  // a mail cut by a failed read is not exported
      FramedMail mail = framed_mail(bytes, frame.start);
      if (is_blank_mail(mail)) continue;
      int64_t own = mail_time(kind, mail);
      if (own) previous = own;
      if (mail.deleted && !o.settings.include_deleted) {
        ++skipped_deleted;
        continue;
      }
      MailMessage m = kind == 'S' ? send_mail_message(file, mail, o.settings, replaced)
                                  : received_mail_message(file, mail, o.settings, replaced);
      if (!m.unix_time) {
        supply_date(m, previous);
        ++undated;
      }
      ids_encoded += m.ids_encoded;
      not_addresses += m.not_addresses;
      std::string rendered = render_message(m, o.settings.charset, fell_back);
      error.clear();
      size_t pending = batch.pending.size();
      MaildirPut put = put_in_maildir(o.output, files_there, batch, m, rendered, error, write);
      if (put == MaildirPut::failed) {
        close_path_window(w);
        if (stop_requested(progress)) return stopped(pending);
        end_progress(progress);
        std::fprintf(stderr, "posmikan export: %s\n", error.c_str());
        return 1;
      }
      written += put == MaildirPut::written;
      updated += put == MaildirPut::updated;
      present += put == MaildirPut::present;
    }
    if (!o.maildir && !finish_batches(mbox, job, pipeline, counts)) {
      close_path_window(w);
      return mbox_failed();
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
  if (stop_requested(progress)) return stopped(batch.pending.size());
  end_progress(progress);
  written += counts.written;
  skipped_deleted += counts.skipped_deleted;
  replaced += counts.replaced;
  fell_back += counts.fell_back;
  ids_encoded += counts.ids_encoded;
  not_addresses += counts.not_addresses;
  undated += counts.undated;
  error.clear();
  if (o.maildir && !finish_maildir(o.output, batch, error)) {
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
  if (skipped_deleted) std::fprintf(stderr, ", %zu deleted left out", skipped_deleted);
  std::fprintf(stderr, ", %zu bytes replaced", replaced);
  if (fell_back) std::fprintf(stderr, ", %zu in UTF-8 (not in ISO-2022-JP)", fell_back);
  if (undated) std::fprintf(stderr, ", %zu with a date that could not be read (see X-Posmikan-Date)", undated);
  if (ids_encoded)
    std::fprintf(stderr, ", %zu User-IDs with characters an address cannot hold (written =XX)", ids_encoded);
  if (not_addresses) std::fprintf(stderr, ", %zu destinations that are no address (kept as names)", not_addresses);
  std::fprintf(stderr, "\n");
  return status;
}

}  // namespace

int run_export_command(const std::vector<std::string>& args) { return run_export_command(args, {}); }

int run_export_command(const std::vector<std::string>& args, const WriteFunction& write) {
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
  int status = export_mails(o, write, progress);
  end_progress(progress);
  give_back_stop_signals(saved);
  return status;
}

}  // namespace pmk
