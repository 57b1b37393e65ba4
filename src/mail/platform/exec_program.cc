#include "mail/platform/exec_program.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pmk {

namespace {

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string find_program(std::string_view name, std::string_view path_list) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return is_executable_file(path) ? path : std::string();
  }
  size_t start = 0;
  for (;;) {
    size_t colon = path_list.find(':', start);
    std::string_view dir =
        path_list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    std::string path = dir.empty() ? std::string(name) : std::string(dir) + "/" + std::string(name);
    if (is_executable_file(path)) return dir.empty() ? "./" + path : path;
    if (colon == std::string_view::npos) return {};
    start = colon + 1;
  }
}

int exec_program(const std::string& path, const std::vector<std::string>& settings) {
  for (const std::string& s : settings) {
    size_t eq = s.find('=');
    if (eq == std::string::npos) continue;
    ::setenv(s.substr(0, eq).c_str(), s.c_str() + eq + 1, 1);
  }
  // Every descriptor of this run (the serial line, the terminal's own) is
  // left behind by the exec; should it fail, they are still open here.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // A kernel before 5.11: each descriptor in turn.
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (open_max > 0 && open_max < 65536 ? open_max : 1024); ++fd) {
      const int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  int err = errno;
  if (err == ENOEXEC) {
    // A script without a "#!" line is run by the shell, as the shell itself would.
    char* sh_argv[] = {const_cast<char*>("sh"), const_cast<char*>(path.c_str()), nullptr};
    ::execv("/bin/sh", sh_argv);
    err = errno;
  }
  return err;
}

}  // namespace pmk
