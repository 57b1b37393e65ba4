// A disk for the writers outside the file table (the export's files, the
// printer's PDF files), given to them in place of write(2): one that takes a
// few bytes at a time, one that takes none (a write of 0 bytes, as a full
// disk may answer), and one that fails with an error.  It counts the calls.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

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

}  // namespace pmk::test
