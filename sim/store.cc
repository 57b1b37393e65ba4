// Files of a world directory shared by many calls: whole writes, stamps and
// locks.
//
// A write goes to a temporary file of its own (named after the process and
// thread, so that two writers never share one), is flushed with fsync, and
// is renamed over the old file; the directory is flushed after the rename.
// A reader therefore sees the old file or the new one, never a part, and a
// kill at any moment leaves at worst a stray temporary file.
//
// Locks are open-file-description locks (F_OFD_SETLKW) on single bytes of
// DIR/.lock: byte 0 for world.txt and the mail numbers, one byte chosen by
// the User-ID's hash for a mailbox.  They hold between the threads of one
// process and between processes, and the system lets them go when the
// holder dies.  Two mailboxes may share a byte; that only makes one wait.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "sim/hostsim.h"

namespace hostsim {

namespace {

constexpr off_t kMailboxLockBytes = 65521;

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

WorldLock::~WorldLock() {
  if (fd >= 0) ::close(fd);  // closing the description lets its lock go
}

bool lock_world_file(const std::string& dir, const std::string& what, WorldLock& lock, std::string& error) {
  std::string path = dir + "/.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = what.empty() ? 0 : 1 + static_cast<off_t>(std::hash<std::string>{}(what) % kMailboxLockBytes);
  range.l_len = 1;
  while (fcntl(fd, F_OFD_SETLKW, &range) != 0) {
    if (errno == EINTR) continue;
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (lock.fd >= 0) ::close(lock.fd);
  lock.fd = fd;
  return true;
}

bool write_file_whole(const std::string& path, const std::string& text, std::string& error) {
  static std::atomic<unsigned> serial{0};
  std::string temp = path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(++serial);
  mode_t mode = 0600;
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = temp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = write_all(fd, text) && (mode == 0600 || fchmod(fd, mode) == 0) && fsync(fd) == 0;
  int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) {
    int dir = ::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      ::close(dir);
    }
    return true;
  }
  if (ok) saved = errno;
  error = path + ": " + std::strerror(saved);
  ::unlink(temp.c_str());
  return false;
}

int remove_stale_temporaries(const std::string& dir) {
  int removed = 0;
  for (const std::string& sub : {dir, dir + "/mail"}) {
    DIR* d = opendir(sub.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      size_t at = name.rfind(".tmp");
      if (at == std::string::npos) continue;
      long pid = std::strtol(name.c_str() + at + 4, nullptr, 10);
      // A temporary file of a process that is gone was cut off by its end.
      if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH &&
          ::unlink((sub + "/" + name).c_str()) == 0)
        ++removed;
    }
    closedir(d);
  }
  return removed;
}

FileStamp stamp_of(const std::string& path) {
  struct stat st {};
  FileStamp s;
  if (stat(path.c_str(), &st) != 0) return s;
  s.inode = st.st_ino;
  s.size = static_cast<uint64_t>(st.st_size);
  s.changed_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

bool read_file_whole(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace hostsim
