#include "shell/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/message_box.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

OpenFile* file_at(Context& ctx, int n) {
  if (n < 1 || n > kMaxFiles || !ctx.files[n].in_use) return nullptr;
  return &ctx.files[n];
}

// The directory part of a path ("." for a bare name).
std::string directory_of(std::string_view name) {
  size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(name.substr(0, slash));
}

// The last part of a path.
std::string base_of(std::string_view name) {
  size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// A name in the directory `dir` ("." for the current one).
std::string in_directory(const std::string& dir, std::string_view base) {
  if (dir == ".") return std::string(base);
  if (dir == "/") return "/" + std::string(base);
  return dir + "/" + std::string(base);
}

// The file a name stands for once its symbolic links are followed: each link
// is replaced by the path it holds (relative to the link's own directory).
// The file itself need not exist.  0, or the system error (ELOOP after 40
// links, as the system counts them).
int follow_links(const std::string& name, std::string& file) {
  std::string p = name;
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      file = p;
      return 0;
    }
    char target[PATH_MAX];
    ssize_t n = ::readlink(p.c_str(), target, sizeof target);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) == sizeof target) return ENAMETOOLONG;
    std::string t(target, static_cast<size_t>(n));
    p = !t.empty() && t[0] == '/' ? t : in_directory(directory_of(p), t);
  }
  return ELOOP;
}

// The temporary files of rewrite_file for a file are "." + its name + "."
// and six letters or digits, in the file's directory.
bool is_temporary_of(std::string_view entry, std::string_view base) {
  if (entry.size() != base.size() + 8 || entry[0] != '.' || entry.substr(1, base.size()) != base ||
      entry[base.size() + 1] != '.')
    return false;
  return std::all_of(entry.end() - 6, entry.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Removes the temporary files that an earlier rewrite of the same file left
// when it was killed before its rename: they hold an old copy of the data
// (passwords too).  Only regular files of this user are removed.
void remove_stale_temporaries(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const uid_t me = ::geteuid();
  while (dirent* e = ::readdir(d)) {
    if (!is_temporary_of(e->d_name, base)) continue;
    struct stat st {};
    std::string path = in_directory(dir, e->d_name);
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me) ::unlink(path.c_str());
  }
  ::closedir(d);
}

// ENOENT means a missing file when the directory is there, and a missing
// path otherwise.
int open_error_number(std::string_view name, int err) {
  if (err == ENOENT) {
    struct stat st {};
    std::string dir = directory_of(name);
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
    return kErrFileNotFound;
  }
  return platform_error_number(err);
}

bool fail(Context& ctx, int err) {
  trap_error(ctx, platform_error_number(err), err);
  return false;
}

// Writes all n bytes, through the write hook when one is set.  A write that
// makes no progress counts as a full disk.
bool write_all_through(const std::function<ssize_t(int, const void*, size_t)>& hook, int fd, const char* p, size_t n,
                       int& err) {
  while (n > 0) {
    ssize_t w = hook ? hook(fd, p, n) : ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (w == 0) {
      err = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The same through the platform's write hook, which tests set to a full or
// failing disk.
bool write_all(Context& ctx, int fd, const char* p, size_t n, int& err) {
  return write_all_through(ctx.platform.write_file, fd, p, n, err);
}

// Reads the next piece of a file opened for reading into its buffer.  A SUB
// byte (^Z), the end mark of files written under DOS, ends the file's text:
// nothing from it on is taken.  False when the read failed (after the trap).
bool fill_read_buffer(Context& ctx, OpenFile& f) {
  char chunk[65536];
  for (;;) {
    ssize_t r = ::read(f.fd, chunk, sizeof chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(ctx, errno);
    }
    if (r == 0) {
      f.at_end = true;
      return true;
    }
    const void* sub = std::memchr(chunk, kDosEndOfFile, static_cast<size_t>(r));
    size_t k = sub ? static_cast<size_t>(static_cast<const char*>(sub) - chunk) : static_cast<size_t>(r);
    f.read_buffer.append(chunk, k);
    if (sub) f.at_end = true;
    return true;
  }
}

// Creates a file that must not exist yet with the given bytes (the repairs
// of the error routine).  An existing file is never touched; a file that
// could not be written whole is removed again, so a reader never finds half
// of it.  A failure goes to the error trap.
void create_missing_file(Context& ctx, const char* name, std::string_view bytes) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    if (err != EEXIST) trap_error(ctx, open_error_number(name, err), err);
    return;
  }
  int err = 0;
  bool ok = write_all(ctx, fd, bytes.data(), bytes.size(), err);
  ok = ok && (::fsync(fd) == 0 || errno == EINVAL || (err = errno, false));
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(name);
    trap_error(ctx, platform_error_number(err), err);
  }
}

// ---- the append journal ---------------------------------------------------
//
// The journal of an append (see RestorePoint in files.h) is a short header
// and the bytes the append may write over:
//   "posmikan append journal" LF
//   length, from, device, inode, byte count (decimal, blank-separated) LF
//   the bytes
// It is whole exactly when it holds as many bytes as its header says; it is
// written, synced, and only then is the file touched.

constexpr std::string_view kJournalMagic = "posmikan append journal\n";

struct Journal {
  int64_t length = 0;
  int64_t from = 1;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string bytes;
};

std::string journal_path_for(const std::string& file) {
  return in_directory(directory_of(file), "." + base_of(file) + ".journal");
}

// Makes a change of the directory's entries (a file created or removed)
// durable.
void sync_directory(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::string journal_text(const Journal& j) {
  return std::string(kJournalMagic) + std::to_string(j.length) + " " + std::to_string(j.from) + " " +
         std::to_string(j.device) + " " + std::to_string(j.inode) + " " + std::to_string(j.bytes.size()) + "\n" +
         j.bytes;
}

// One decimal number and the blank or LF after it.
bool take_number(std::string_view& text, char after, uint64_t& value) {
  size_t end = text.find(after);
  if (end == 0 || end == std::string_view::npos || end > 20) return false;
  value = 0;
  for (char c : text.substr(0, end)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  text.remove_prefix(end + 1);
  return true;
}

// False for a journal that is not whole.
bool parse_journal(std::string_view text, Journal& j) {
  if (text.substr(0, kJournalMagic.size()) != kJournalMagic) return false;
  text.remove_prefix(kJournalMagic.size());
  uint64_t length = 0, from = 0, count = 0;
  if (!take_number(text, ' ', length) || !take_number(text, ' ', from) || !take_number(text, ' ', j.device) ||
      !take_number(text, ' ', j.inode) || !take_number(text, '\n', count))
    return false;
  if (count != text.size() || from < 1 || from > length + 1 || count != length + 1 - from) return false;
  j.length = static_cast<int64_t>(length);
  j.from = static_cast<int64_t>(from);
  j.bytes.assign(text);
  return true;
}

// Reads a whole small file that must be a regular one; 0 or the errno.
int read_small_file(const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return EINVAL;
  }
  bytes.clear();
  char chunk[65536];
  for (;;) {
    ssize_t r = ::read(fd, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = errno;
      ::close(fd);
      return err;
    }
    if (r == 0) break;
    bytes.append(chunk, static_cast<size_t>(r));
  }
  ::close(fd);
  return 0;
}

// True when the file at fd already is as the point noted it.
bool is_as_noted(int fd, int64_t length, int64_t from, const std::string& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size != length) return false;
  std::string now(bytes.size(), '\0');
  size_t got = 0;
  while (got < now.size()) {
    ssize_t r = ::pread(fd, now.data() + got, now.size() - got, from - 1 + static_cast<int64_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return now == bytes;
}

// Cuts the file to its noted length and writes the noted bytes back (within
// that length, so no new room on the disk is needed for them); synced.
int put_back(int fd, int64_t length, int64_t from, const std::string& bytes) {
  int err = 0;
  while (::ftruncate(fd, length) != 0) {
    if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  size_t done = 0;
  while (err == 0 && done < bytes.size()) {
    ssize_t w = ::pwrite(fd, bytes.data() + done, bytes.size() - done, from - 1 + static_cast<int64_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (err == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  return err;
}

// Removes a journal; 0, or the errno.
int remove_journal(const std::string& journal) {
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) return errno;
  sync_directory(directory_of(journal));
  return 0;
}

}  // namespace

int recover_interrupted_append(std::string_view name) {
  std::string file;
  if (follow_links(std::string(name), file) != 0) return 0;  // the open reports the name
  const std::string journal = journal_path_for(file);
  struct stat js {};
  if (::lstat(journal.c_str(), &js) != 0 || !S_ISREG(js.st_mode)) return 0;
  std::string text;
  if (int err = read_small_file(journal, text); err != 0) return err;
  Journal j;
  struct stat st {};
  const bool applies = parse_journal(text, j) && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                       static_cast<uint64_t>(st.st_dev) == j.device && static_cast<uint64_t>(st.st_ino) == j.inode;
  if (applies) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    const bool done = is_as_noted(fd, j.length, j.from, j.bytes);
    ::close(fd);
    if (!done) {
      if ((st.st_mode & 0222) == 0) return EACCES;
      fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return errno;
      int err = put_back(fd, j.length, j.from, j.bytes);
      ::close(fd);
      if (err != 0) return err;
    }
  }
  return remove_journal(journal);
}

bool write_all_bytes(int fd, std::string_view bytes, int& err, const WriteFunction& write) {
  return write_all_through(write, fd, bytes.data(), bytes.size(), err);
}

int platform_error_number(int e) {
  switch (e) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case ENOSPC:
    case EDQUOT:
      return kErrDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EISDIR:
    case ELOOP:
      return kErrBadFileName;
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrPermission;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kErrDiskNotReady;
    case EIO:
      return kErrMedia;
    default:
      return 100 + e;
  }
}

const std::string& default_mail_register() {
  static const std::string lines = "\"RECMAIL.FIL\",\"R\",1,\"" + SJ("システム受信メールファイル") +
                                   "\",\"\",\"\"\r\n" + "\"SNDMAIL.FIL\",\"S\",1,\"" +
                                   SJ("システム送信メールファイル") + "\",\"\",\"\"\r\n";
  return lines;
}

bool open_file(Context& ctx, int mode, std::string_view name, int& file_number, mode_t create_mode) {
  file_number = 0;
  for (int n = 1; n <= kMaxFiles; ++n) {
    if (!ctx.files[n].in_use) {
      file_number = n;
      break;
    }
  }
  if (file_number == 0) {
    trap_error(ctx, 100 + EMFILE, EMFILE);
    return false;
  }
  int flags;
  switch (mode) {
    case kOpenWrite:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case kOpenAppend:
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    case kOpenRead:
      flags = O_RDONLY;
      break;
    case kOpenRandom:
    case kOpenBytes:
      flags = O_RDWR | O_CREAT;
      break;
    default:
      return true;  // an unknown mode opens nothing
  }
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    trap_error(ctx, kErrBadFileName, EINVAL);
    return false;
  }
  std::string path(name);
  // Only regular files hold data: a FIFO, a device or a directory under a
  // data file's name is a bad file name.  The look before the open keeps it
  // from waiting for a FIFO's other end; O_NONBLOCK covers a FIFO put there
  // in between, and the look after the open the rest.
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    trap_error(ctx, kErrBadFileName, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return false;
  }
  const bool writes = mode != kOpenRead;
  if (exists) {
    // An append that was killed left its journal: the file is put back
    // before anyone reads or writes it.  When that is refused, a writer
    // must not go on (it would seal the cut mail as a whole one); a reader
    // tells the user and shows the file as it is.
    if (int err = recover_interrupted_append(path); err != 0) {
      if (writes) {
        trap_error(ctx, platform_error_number(err), err);
        return false;
      }
      if (int message = error_message_number(platform_error_number(err)); message != 0) message_box(ctx, message);
    }
    if (writes && (st.st_mode & 0222) == 0) {
      trap_error(ctx, kErrPermission, EACCES);
      return false;
    }
  }
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, create_mode);
  if (fd < 0) {
    int err = errno;
    trap_error(ctx, open_error_number(name, err), err);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    trap_error(ctx, kErrBadFileName, EINVAL);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  OpenFile& f = ctx.files[file_number];
  f = OpenFile{};
  f.in_use = true;
  f.fd = fd;
  f.mode = mode;
  f.name = path;
  return true;
}

bool open_data_file(Context& ctx, int mode, std::string_view name, int& file_number) {
  ctx.current_file_name = std::string(name);
  ctx.last_error = 0;
  if (open_file(ctx, mode, name, file_number)) return true;
  // The error routine may have created the missing file: one more try.
  struct stat st {};
  if (ctx.last_error != kErrFileNotFound || stat(std::string(name).c_str(), &st) != 0) return false;
  ctx.last_error = 0;
  return open_file(ctx, mode, name, file_number);
}

bool close_file(Context& ctx, int n) {
  OpenFile* f = file_at(ctx, n);
  if (!f) return true;
  int fd = f->fd;
  *f = OpenFile{};
  if (n == ctx.log_file) ctx.log_file = 0;
  if (::close(fd) != 0 && errno != EINTR) return fail(ctx, errno);
  return true;
}

void close_data_files(Context& ctx) {
  for (int n = 1; n <= kMaxFiles; ++n) {
    if (ctx.files[n].in_use && n != ctx.log_file) {
      ::close(ctx.files[n].fd);
      ctx.files[n] = OpenFile{};
    }
  }
}

void close_all_files(Context& ctx) {
  for (int n = 1; n <= kMaxFiles; ++n) {
    if (ctx.files[n].in_use) {
      ::close(ctx.files[n].fd);
      ctx.files[n] = OpenFile{};
    }
  }
  ctx.log_file = 0;
}

bool read_line(Context& ctx, int n, std::string& line) {
  line.clear();
  OpenFile* f = file_at(ctx, n);
  if (!f) return false;
  bool cut = false;               // the line is longer than kMaxLineBytes: the rest up to its LF is skipped
  size_t searched = f->read_pos;  // each byte is looked at once, however long the line
  for (;;) {
    std::string& b = f->read_buffer;
    size_t lf = b.find('\n', searched);
    size_t end = lf == std::string::npos ? b.size() : lf;
    if (!cut && end - f->read_pos > kMaxLineBytes) {
      line.assign(b, f->read_pos, kMaxLineBytes);
      cut = true;
    }
    if (lf != std::string::npos || f->at_end) {
      if (lf == std::string::npos && !cut && f->read_pos >= b.size()) return false;
      if (!cut) line.assign(b, f->read_pos, end - f->read_pos);
      f->read_pos = lf == std::string::npos ? b.size() : lf + 1;
      if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // No line end yet: keep what the line still needs and read on.
    if (cut) {
      b.clear();
    } else {
      b.erase(0, f->read_pos);
    }
    f->read_pos = 0;
    searched = b.size();
    if (!fill_read_buffer(ctx, *f)) return false;
  }
}

bool at_end_of_file(Context& ctx, int n) {
  OpenFile* f = file_at(ctx, n);
  if (!f) return true;
  if (f->read_pos < f->read_buffer.size()) return false;
  if (f->at_end) return true;
  f->read_buffer.clear();
  f->read_pos = 0;
  if (!fill_read_buffer(ctx, *f)) return true;
  return f->read_buffer.empty();
}

bool write_bytes(Context& ctx, int n, std::string_view bytes) {
  OpenFile* f = file_at(ctx, n);
  if (!f) return false;
  int err = 0;
  if (!write_all(ctx, f->fd, bytes.data(), bytes.size(), err)) return fail(ctx, err);
  return true;
}

int64_t file_length(Context& ctx, int n) {
  OpenFile* f = file_at(ctx, n);
  if (!f) return 0;
  struct stat st {};
  if (fstat(f->fd, &st) != 0) {
    fail(ctx, errno);
    return 0;
  }
  return st.st_size;
}

bool read_at(Context& ctx, int n, int64_t position, size_t count, std::string& out) {
  out.clear();
  OpenFile* f = file_at(ctx, n);
  if (!f || position < 1) return false;
  out.resize(count);
  size_t got = 0;
  while (got < count) {
    ssize_t r = ::pread(f->fd, out.data() + got, count - got, position - 1 + static_cast<int64_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      out.resize(got);
      return fail(ctx, errno);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return true;
}

bool read_at(Context& ctx, int n, int64_t position, char* out, size_t count, size_t& got) {
  got = 0;
  OpenFile* f = file_at(ctx, n);
  if (!f || position < 1) return false;
  while (got < count) {
    ssize_t r = ::pread(f->fd, out + got, count - got, position - 1 + static_cast<int64_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(ctx, errno);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return true;
}

int write_at_unreported(Context& ctx, int n, int64_t position, std::string_view bytes) {
  OpenFile* f = file_at(ctx, n);
  if (!f || position < 1) return EBADF;
  if (::lseek(f->fd, position - 1, SEEK_SET) < 0) return errno;
  int err = 0;
  return write_all(ctx, f->fd, bytes.data(), bytes.size(), err) ? 0 : err;
}

bool write_at(Context& ctx, int n, int64_t position, std::string_view bytes) {
  if (!file_at(ctx, n) || position < 1) return false;
  int err = write_at_unreported(ctx, n, position, bytes);
  if (err != 0) return fail(ctx, err);
  return true;
}

int truncate_file_unreported(Context& ctx, int n, int64_t length) {
  OpenFile* f = file_at(ctx, n);
  if (!f) return EBADF;
  while (::ftruncate(f->fd, std::max<int64_t>(length, 0)) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

int sync_file_unreported(Context& ctx, int n) {
  OpenFile* f = file_at(ctx, n);
  if (!f) return EBADF;
  if (::fsync(f->fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

bool set_restore_point(Context& ctx, int n, int64_t from, RestorePoint& point) {
  release_restore_point(point);
  OpenFile* f = file_at(ctx, n);
  if (!f) return false;
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) return fail(ctx, errno);
  point.length = st.st_size;
  point.from = std::clamp<int64_t>(from, 1, point.length + 1);
  if (!read_at(ctx, n, point.from, static_cast<size_t>(point.length + 1 - point.from), point.bytes)) return false;
  point.fd = ::fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
  if (point.fd < 0) return fail(ctx, errno);
  // The journal, on the disk before the change writes anything.
  std::string file;
  if (int err = follow_links(f->name, file); err != 0) {
    release_restore_point(point);
    return fail(ctx, err);
  }
  const std::string journal = journal_path_for(file);
  const std::string text = journal_text(
      {point.length, point.from, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), point.bytes});
  int err = 0;
  int jfd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = jfd >= 0 || (err = errno, false);
  ok = ok && write_all(ctx, jfd, text.data(), text.size(), err);
  ok = ok && (::fsync(jfd) == 0 || errno == EINVAL || (err = errno, false));
  if (jfd >= 0 && ::close(jfd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    if (jfd >= 0) ::unlink(journal.c_str());
    release_restore_point(point);
    return fail(ctx, err);
  }
  sync_directory(directory_of(journal));
  point.journal = journal;
  return true;
}

int restore_file(RestorePoint& point) {
  if (point.fd < 0) return EBADF;
  int err = put_back(point.fd, point.length, point.from, point.bytes);
  if (err == 0 && !point.journal.empty()) err = remove_journal(point.journal);
  point.journal.clear();  // a journal that stays is the next open's to apply
  release_restore_point(point);
  return err;
}

int release_restore_point(RestorePoint& point) {
  if (!point.journal.empty()) {
    if (int err = remove_journal(point.journal); err != 0) return err;
  }
  if (point.fd >= 0) ::close(point.fd);
  point = RestorePoint{};
  return 0;
}

bool sync_file(Context& ctx, int n) {
  OpenFile* f = file_at(ctx, n);
  if (!f) return false;
  if (::fsync(f->fd) != 0 && errno != EINVAL && errno != EROFS) return fail(ctx, errno);
  return true;
}

bool rewrite_file(Context& ctx, std::string_view name, std::string_view bytes, mode_t new_mode, mode_t kept_bits) {
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    trap_error(ctx, kErrBadFileName, EINVAL);
    return false;
  }
  // A symbolic link stays a link: the file it names is the one rewritten,
  // with the temporary file beside it, so that the rename stays on its disk.
  std::string path;
  if (int err = follow_links(std::string(name), path); err != 0) {
    trap_error(ctx, open_error_number(path.empty() ? name : path, err), err);
    return false;
  }
  // A new file gets new_mode less the user's umask, as open(2) would give it.
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t perms = new_mode & ~mask;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      trap_error(ctx, kErrBadFileName, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
      return false;
    }
    // The rename needs only the directory's permission; the old file's own
    // protection decides.  A file without any write bit is protected for
    // every user (as a read-only file is under DOS), root included.
    if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      int err = (st.st_mode & 0222) == 0 ? EACCES : errno;
      trap_error(ctx, platform_error_number(err), err);
      return false;
    }
    perms = st.st_mode & 07777 & kept_bits;
  }
  const std::string dir = directory_of(path), base = base_of(path);
  remove_stale_temporaries(dir, base);
  std::string tmp = in_directory(dir, "." + base + ".XXXXXX");
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    trap_error(ctx, open_error_number(path, err), err);
    return false;
  }
  int err = 0;
  bool ok = fchmod(fd, perms) == 0 || (err = errno, false);
  ok = ok && write_all(ctx, fd, bytes.data(), bytes.size(), err);
  ok = ok && (fsync(fd) == 0 || (err = errno, false));
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  ok = ok && (::rename(tmp.c_str(), path.c_str()) == 0 || (err = errno, false));
  if (!ok) {
    ::unlink(tmp.c_str());
    return fail(ctx, err);
  }
  sync_directory(dir);  // the rename itself durable
  return true;
}

std::string field_as_kept(std::string_view value, std::string_view as_written, size_t width) {
  if (as_written.size() > width &&
      (value == fit_width(as_written, width) || value == fit_width(cut_width(as_written, width), width)))
    return std::string(as_written);
  return fit_width(value, width);
}

bool read_whole_file(Context& ctx, int n, std::string& bytes) {
  bytes.clear();
  const int64_t length = file_length(ctx, n);
  return length <= 0 || read_at(ctx, n, 1, static_cast<size_t>(length), bytes);
}

bool next_text_line(std::string_view bytes, size_t& next, std::string& line) {
  line.clear();
  if (next >= bytes.size()) return false;
  const size_t lf = bytes.find('\n', next);
  const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
  std::string_view text = bytes.substr(next, end - next);
  next = end == bytes.size() ? end : end + 1;
  if (size_t sub = text.find(kDosEndOfFile); sub != std::string_view::npos) {
    next = bytes.size();  // the text ends at the SUB
    if (sub == 0) return false;
    text = text.substr(0, sub);
  }
  line.assign(text);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::vector<std::string> split_fields(std::string_view line, std::vector<size_t>* starts) {
  std::vector<std::string> fields;
  if (starts) starts->clear();
  size_t i = 0;
  for (;;) {
    if (starts) starts->push_back(i);
    while (i < line.size() && line[i] == ' ') ++i;
    std::string field;
    if (i < line.size() && line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) {
        field.assign(line.substr(i + 1));
        i = line.size();
      } else {
        field.assign(line.substr(i + 1, close - i - 1));
        i = close + 1;
      }
      size_t comma = line.find(',', i);
      i = comma == std::string_view::npos ? line.size() : comma;
    } else {
      size_t comma = line.find(',', i);
      size_t end = comma == std::string_view::npos ? line.size() : comma;
      field.assign(line.substr(i, end - i));
      while (!field.empty() && field.back() == ' ') field.pop_back();
      i = end;
    }
    fields.push_back(std::move(field));
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields;
}

long decimal_value(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  bool any = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (value < 100000000000L) value = value * 10 + (text[i] - '0');
    ++i;
    any = true;
  }
  if (!any) return 0;
  return negative ? -value : value;
}

void trap_error(Context& ctx, int error_number, int system_errno) {
  ctx.last_system_errno = system_errno;
  if (handle_error(ctx, error_number) == 9) {
    std::string reason = "posmikan: error " + std::to_string(error_number);
    if (!ctx.current_file_name.empty()) reason += " (" + ctx.current_file_name + ")";
    if (system_errno != 0) reason += ": " + std::string(std::strerror(system_errno));
    end_program(ctx, 1, reason);
  }
}

int error_message_number(int e) {
  switch (e) {
    case kErrDeviceTimeout:
      return 91;
    case kErrDiskFull:
      return 4;
    case kErrBadFileName:
      return 8;
    case kErrPermission:
      return 7;
    case kErrDiskNotReady:
      return 5;
    case kErrMedia:
      return 6;
    case kErrPathNotFound:
      return 36;
    default:
      return 0;
  }
}

int handle_error(Context& ctx, int e) {
  int action = 0;
  if (e == kErrFileNotFound) {
    const std::string& name = ctx.current_file_name;
    if (name == "LPARAM.FIL") {
      message_box(ctx, 2);
      close_data_files(ctx);
      action = 9;
    } else if (name == "ID.FIL") {
      create_missing_file(ctx, "ID.FIL", "");
    } else if (name == "MAILDIR.FIL") {
      message_box(ctx, 35);
      create_missing_file(ctx, "MAILDIR.FIL", default_mail_register());
    } else if (!ctx.companion_name.empty() && name == ctx.companion_name) {
      ctx.companion_flag = 0;
    } else if (name == "NOP") {
      // a missing file that needs no report
    } else {
      message_box(ctx, 3);
    }
  } else if (int message = error_message_number(e); message != 0) {
    message_box(ctx, message);
  } else {
    ctx.last_error = e;
    message_box(ctx, 1);
    action = 9;
  }
  ctx.last_error = e;
  close_data_files(ctx);
  return action;
}

void end_program(Context& ctx, int status, const std::string& reason) {
  close_all_files(ctx);
  if (ctx.platform.end_program) ctx.platform.end_program(status, reason);
  if (ctx.platform.front) ctx.platform.front->shutdown();
  if (!reason.empty()) std::fprintf(stderr, "%s\n", reason.c_str());
  std::exit(status);
}

}  // namespace pmk
