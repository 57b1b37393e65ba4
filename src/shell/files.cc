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
  int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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

}  // namespace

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
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    trap_error(ctx, kErrBadFileName, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return false;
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
  return true;
}

int restore_file(RestorePoint& point) {
  if (point.fd < 0) return EBADF;
  int err = 0;
  while (::ftruncate(point.fd, point.length) != 0) {
    if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  // The bytes the change wrote over go back (within the old length, so no
  // new room on the disk is needed for them).
  size_t done = 0;
  while (err == 0 && done < point.bytes.size()) {
    ssize_t w = ::pwrite(point.fd, point.bytes.data() + done, point.bytes.size() - done,
                         point.from - 1 + static_cast<int64_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (err == 0 && ::fsync(point.fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  release_restore_point(point);
  return err;
}

void release_restore_point(RestorePoint& point) {
  if (point.fd >= 0) ::close(point.fd);
  point = RestorePoint{};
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
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::vector<std::string> split_fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t i = 0;
  for (;;) {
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

int handle_error(Context& ctx, int e) {
  int action = 0;
  switch (e) {
    case kErrFileNotFound: {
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
      break;
    }
    case kErrDeviceTimeout:
      message_box(ctx, 91);
      break;
    case kErrDiskFull:
      message_box(ctx, 4);
      break;
    case kErrBadFileName:
      message_box(ctx, 8);
      break;
    case kErrPermission:
      message_box(ctx, 7);
      break;
    case kErrDiskNotReady:
      message_box(ctx, 5);
      break;
    case kErrMedia:
      message_box(ctx, 6);
      break;
    case kErrPathNotFound:
      message_box(ctx, 36);
      break;
    default:
      ctx.last_error = e;
      message_box(ctx, 1);
      action = 9;
      break;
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
