// What the mail-file benchmarks share: their working directory, the body
// lines of the mails they generate, and the best time of several runs.
//
// A benchmark takes an optional directory and a size in megabytes.  Without
// a directory it works in a new one under /tmp, removed at the end; files
// already in a given directory are used again, so large files are made once.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ui/platform/sjis.h"

namespace pmk::bench {

struct WorkDirectory {
  std::string path;
  bool own = false;  // made here, removed by leave_work_directory
};

// The directory of argv[1] (created when missing) or a new one under /tmp,
// made the current directory.  False when it cannot be made.
inline bool enter_work_directory(int argc, char** argv, WorkDirectory& dir) {
  dir.own = argc < 2;
  if (dir.own) {
    char tmpl[] = "/tmp/pmk-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    dir.path = tmpl;
  } else {
    dir.path = argv[1];
    std::filesystem::create_directories(dir.path);
  }
  std::filesystem::current_path(dir.path);
  return true;
}

inline void leave_work_directory(const WorkDirectory& dir) {
  if (!dir.own) return;
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir.path);
}

// The size argument (argv[2]) in megabytes, or the benchmark's default.
inline size_t megabytes_argument(int argc, char** argv, size_t fallback) {
  return argc > 2 ? std::strtoul(argv[2], nullptr, 10) : fallback;
}

// A body line of 20 to 75 bytes of Japanese and ASCII words, with CR LF.
inline std::string body_line(std::mt19937& rng) {
  static const std::vector<std::string> words = {SJ("こんにちは"),
                                                 SJ("会議"),
                                                 SJ("の件ですが、"),
                                                 SJ("来週"),
                                                 SJ("よろしくお願いします。"),
                                                 "NIFTY-Serve",
                                                 "FENICS",
                                                 SJ("資料"),
                                                 SJ("を送ります"),
                                                 "2400bps",
                                                 SJ("パソコン通信"),
                                                 " ",
                                                 "ok",
                                                 SJ("電子メール")};
  std::string line;
  size_t want = 20 + rng() % 56;
  while (line.size() < want) line += words[rng() % words.size()];
  return line + "\r\n";
}

// The shortest of five runs, in seconds.
inline double seconds_of(const std::function<void()>& f) {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace pmk::bench
