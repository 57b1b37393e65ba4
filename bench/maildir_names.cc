// What reading the names of a large Maildir costs an export: the time and
// the whole-process peak memory of read_maildir_names and one cursor
// walking every record, with the records all in memory and with them
// bounded (sorted runs merged in a temporary file).
//
//   bench_maildir_names [directory] [names] [runs]
//
// The directory (default /tmp/pmk-maildir-names) gets a cur/ of that many
// empty messages (default 2 000 000) named as an export names the mails of
// one file ("<16 hex>.<position>.posmikan:2,S"); a directory made before
// for the same number is used again, as making the files takes minutes.
// Each reading runs in a process of its own (the program started again
// with --once LIMIT DIRECTORY), the limits in turn, runs times (default 3);
// medians.  The peak is the process's whole maximum resident set.
#include "mail/maildir_names.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace pmk;

namespace {

using Clock = std::chrono::steady_clock;

// The files of a directory made for that many names, or false.
bool make_maildir(const std::string& dir, uint64_t count) {
  std::string done = dir + "/.made-" + std::to_string(count);
  if (std::filesystem::exists(done)) return true;
  std::filesystem::remove_all(dir);
  for (const char* sub : {"", "/cur", "/new", "/tmp"}) std::filesystem::create_directories(dir + sub);
  std::printf("making %" PRIu64 " names in %s/cur\n", count, dir.c_str());
  std::fflush(stdout);
  std::mt19937_64 random(5);
  uint64_t position = 1;
  for (uint64_t i = 0; i < count; ++i) {
    char name[96];
    std::snprintf(name, sizeof name, "%s/cur/%016" PRIx64 ".%" PRIu64 ".posmikan:2,S", dir.c_str(), random(), position);
    position += 400 + random() % 2000;  // mails of a few hundred bytes to a few kilobytes
    int fd = ::open(name, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::perror(name);
      return false;
    }
    ::close(fd);
  }
  int fd = ::open(done.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// `--once LIMIT DIRECTORY`: one reading and one walk of the cursor over
// every record in ranges of positions, as the mails of one file ask for
// them; prints the seconds of each and what was read.
int once(size_t limit, const std::string& dir) {
  auto start = Clock::now();
  MaildirNames names;
  std::string error;
  if (!read_maildir_names(dir, names, error, {limit, false})) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto read = Clock::now();
  MaildirNameCursor cursor;
  start_name_cursor(names, cursor);
  std::vector<MaildirName> slice;
  uint64_t walked = 0;
  for (uint64_t first = 0; first <= kMaildirPositionMask; first += uint64_t{1} << 20) {
    slice.clear();
    if (!names_between(cursor, first, first + (uint64_t{1} << 20) - 1, slice, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    walked += slice.size();
    if (walked == maildir_name_count(names)) break;
  }
  auto end = Clock::now();
  std::printf("%.4f %.4f %" PRIu64 " %d\n", std::chrono::duration<double>(read - start).count(),
              std::chrono::duration<double>(end - read).count(), walked, names.spill.fd >= 0);
  return 0;
}

struct Run {
  double read = 0, walk = 0;
  long peak_kb = 0;
  uint64_t records = 0;
  int spilled = 0;
};

// The program started again through /proc/self/exe, which still reaches it
// when a build has replaced its file meanwhile.
bool run_once(size_t limit, const std::string& dir, Run& run) {
  int out[2];
  if (::pipe(out) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::string l = std::to_string(limit);
    ::execl("/proc/self/exe", "bench_maildir_names", "--once", l.c_str(), dir.c_str(), static_cast<char*>(nullptr));
    std::perror("/proc/self/exe");
    _exit(127);
  }
  ::close(out[1]);
  char text[256] = {};
  ssize_t n = ::read(out[0], text, sizeof text - 1);
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || n <= 0)
    return false;
  run.peak_kb = usage.ru_maxrss;
  return std::sscanf(text, "%lf %lf %" SCNu64 " %d", &run.read, &run.walk, &run.records, &run.spilled) == 4;
}

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--once") return once(std::strtoull(argv[2], nullptr, 10), argv[3]);
  std::string dir = argc > 1 ? argv[1] : "/tmp/pmk-maildir-names";
  uint64_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2000000;
  int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  if (!make_maildir(dir, count)) return 1;
  struct Limit {
    const char* name;
    size_t records;
  } limits[] = {{"all in memory", SIZE_MAX}, {"at most 1 Mi in memory", kMaildirRecordsInMemory}};
  std::vector<std::vector<Run>> results(std::size(limits));
  for (int r = 0; r < runs; ++r)
    for (size_t i = 0; i < std::size(limits); ++i) {
      Run run;
      if (!run_once(limits[i].records, dir, run)) {
        std::fprintf(stderr, "the reading with %s failed\n", limits[i].name);
        return 1;
      }
      results[i].push_back(run);
    }
  std::printf("%" PRIu64 " names in %s/cur, median of %d runs:\n", count, dir.c_str(), runs);
  for (size_t i = 0; i < std::size(limits); ++i) {
    std::vector<double> reads, walks;
    std::vector<long> peaks;
    for (const Run& run : results[i]) {
      reads.push_back(run.read);
      walks.push_back(run.walk);
      peaks.push_back(run.peak_kb);
    }
    std::printf("  %-24s read %.3f s, walk %.4f s, peak %.1f MiB, %" PRIu64 " records%s\n", limits[i].name,
                median(reads), median(walks), median(peaks) / 1024.0, results[i][0].records,
                results[i][0].spilled ? " (through the temporary file)" : "");
  }
  return 0;
}
