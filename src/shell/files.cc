#include "shell/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes all n bytes, through the platform's write hook when a test set one.
// A write that makes no progress counts as a full disk.
bool write_all(Context& ctx, int fd, const char* p, size_t n, int& err) {
  while (n > 0) {
    ssize_t w = ctx.platform.write_file ? ctx.platform.write_file(fd, p, n) : ::write(fd, p, n);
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

bool open_file(Context& ctx, int mode, std::string_view name, int& file_number) {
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
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    trap_error(ctx, open_error_number(name, err), err);
    return false;
  }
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
  for (;;) {
    size_t lf = f->read_buffer.find('\n', f->read_pos);
    if (lf != std::string::npos) {
      line.assign(f->read_buffer, f->read_pos, lf - f->read_pos);
      f->read_pos = lf + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (f->at_end) {
      if (f->read_pos >= f->read_buffer.size()) return false;
      line.assign(f->read_buffer, f->read_pos);
      f->read_pos = f->read_buffer.size();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    f->read_buffer.erase(0, f->read_pos);
    f->read_pos = 0;
    char chunk[65536];
    ssize_t r = ::read(f->fd, chunk, sizeof chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(ctx, errno);
    }
    if (r == 0) f->at_end = true;
    f->read_buffer.append(chunk, static_cast<size_t>(r));
  }
}

bool at_end_of_file(Context& ctx, int n) {
  OpenFile* f = file_at(ctx, n);
  if (!f) return true;
  if (f->read_pos < f->read_buffer.size()) return false;
  if (f->at_end) return true;
  char chunk[65536];
  ssize_t r;
  do {
    r = ::read(f->fd, chunk, sizeof chunk);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    fail(ctx, errno);
    return true;
  }
  f->read_buffer.assign(chunk, static_cast<size_t>(r));
  f->read_pos = 0;
  if (r == 0) f->at_end = true;
  return r == 0;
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

bool write_at(Context& ctx, int n, int64_t position, std::string_view bytes) {
  OpenFile* f = file_at(ctx, n);
  if (!f || position < 1) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::pwrite(f->fd, bytes.data() + done, bytes.size() - done, position - 1 + static_cast<int64_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(ctx, errno);
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool sync_file(Context& ctx, int n) {
  OpenFile* f = file_at(ctx, n);
  if (!f) return false;
  if (::fsync(f->fd) != 0 && errno != EINVAL && errno != EROFS) return fail(ctx, errno);
  return true;
}

bool rewrite_file(Context& ctx, std::string_view name, std::string_view bytes, mode_t new_mode) {
  std::string path(name);
  if (path.empty() || path.find('\0') != std::string::npos) {
    trap_error(ctx, kErrBadFileName, EINVAL);
    return false;
  }
  // A new file gets new_mode less the user's umask, as open(2) would give it.
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t perms = new_mode & ~mask;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) perms = st.st_mode & 07777;
  std::string dir = directory_of(path);
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string tmp = (dir == "." ? std::string() : dir + "/") + "." + base + ".XXXXXX";
  int fd = mkstemp(tmp.data());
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
