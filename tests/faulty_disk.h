// A disk for the writers outside the file table (the export's files, the
// printer's PDF files), given to them in place of write(2): one that takes a
// few bytes at a time, one that takes none (a write of 0 bytes, as a full
// disk may answer), and one that fails with an error.  It counts the calls.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "shell/files.h"

namespace pmk::test {

struct FaultyDisk {
  enum Kind { kPieces, kTakesNothing, kFails };
  Kind kind = kPieces;
  int error = EIO;   // what kFails sets errno to
  size_t piece = 7;  // the most kPieces writes at a time
  int calls = 0;
  // A writer that asked again after a write of 0 bytes would ask for ever:
  // after this many calls the disk fails with EIO instead, so that such a
  // writer shows as a wrong reason and a call count, not as a hung test.
  static constexpr int kGiveUpAfter = 1000;

  WriteFunction function() {
    return [this](int fd, const void* bytes, size_t n) -> ssize_t {
      ++calls;
      if (kind == kTakesNothing && calls <= kGiveUpAfter) return 0;
      if (kind != kPieces) {
        errno = kind == kFails ? error : EIO;
        return -1;
      }
      return ::write(fd, bytes, std::min(n, piece));
    };
  }
};

// A disk that really fills: check runs in a child process, in a mount
// namespace of its own, with a tmpfs of the given mount options ("size=64k")
// at ./disk; its answer is the child's exit.  Where the machine allows no
// such mount, the answer is kNoDisk (the test is skipped).
enum class SmallDisk { kPassed, kFailed, kNoDisk };

inline SmallDisk on_small_tmpfs(const char* options, const std::function<bool()>& check) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) return SmallDisk::kFailed;
  if (child == 0) {
    std::filesystem::create_directory("disk");
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "disk", "tmpfs", 0, options) != 0)
      ::_exit(77);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return SmallDisk::kFailed;
  return WEXITSTATUS(status) == 77  ? SmallDisk::kNoDisk
         : WEXITSTATUS(status) == 0 ? SmallDisk::kPassed
                                    : SmallDisk::kFailed;
}

}  // namespace pmk::test
