// What giving many small files names in one directory costs on this file
// system, without the export: the floor under a Maildir export, which puts
// one file a mail into cur/.  Three ways, each over a new directory:
//
//   in place    the files made by name in cur/ on THREADS threads (open,
//               write, close): no sync, and a reader may see a file before
//               its text; nothing can be quicker
//   as export   written unnamed in cur/ (O_TMPFILE) on THREADS threads, one
//               syncfs a batch of 1024, then named in order by one thread
//               (linkat), as `posmikan export --format=maildir` does
//   tmp/ rename written by name in tmp/ on THREADS threads, one syncfs a
//               batch, renamed into cur/ by one thread (file systems without
//               unnamed files)
//
//   bench_directory_entries [directory] [files] [threads] [bytes]
//
// Defaults: /tmp/pmk-directory-entries, 90 574 files (the mails of the 100
// MB benchmark file; 903 843 for 1 GB), 8 threads, 1100 bytes a file.  The
// directories are removed after each way (not timed).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Way { in_place, as_export, tmp_rename };

struct Run {
  Way way;
  std::string dir;
  int cur = -1, tmp = -1;
  std::string text;
};

void file_name(char* out, size_t size, size_t i) {
  std::snprintf(out, size, "%016zx.%zu.posmikan:2,S", i * 2654435761u, i + 1);
}

struct Batch {
  size_t first = 0, count = 0;
  std::vector<int> fds;
  std::thread thread;
};

void make_batch(const Run& r, Batch& b) {
  char name[64];
  for (size_t i = b.first; i < b.first + b.count; ++i) {
    file_name(name, sizeof name, i);
    int fd = r.way == Way::as_export ? ::openat(r.cur, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600)
                                     : ::openat(r.tmp, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, r.text.data(), r.text.size()) != static_cast<ssize_t>(r.text.size())) {
      std::perror("file");
      std::exit(1);
    }
    if (r.way == Way::as_export) {
      b.fds.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  ::syncfs(r.cur);
}

void name_batch(const Run& r, Batch& b) {
  char name[64];
  for (size_t k = 0; k < b.count; ++k) {
    file_name(name, sizeof name, b.first + k);
    int failed = r.way == Way::as_export ? ::linkat(b.fds[k], "", r.cur, name, AT_EMPTY_PATH)
                                         : ::renameat(r.tmp, name, r.cur, name);
    if (failed) {
      std::perror("name");
      std::exit(1);
    }
  }
  for (int fd : b.fds) ::close(fd);
}

double run_way(Run& r, size_t files, unsigned threads) {
  std::filesystem::remove_all(r.dir);
  std::filesystem::create_directories(r.dir + "/cur");
  std::filesystem::create_directories(r.dir + "/tmp");
  r.cur = ::open((r.dir + "/cur").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  r.tmp = ::open((r.dir + "/tmp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Clock::time_point start = Clock::now();
  if (r.way == Way::in_place) {
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
      workers.emplace_back([&r, t, threads, files] {
        char name[64];
        for (size_t i = t; i < files; i += threads) {
          file_name(name, sizeof name, i);
          int fd = ::openat(r.cur, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (fd < 0 || ::write(fd, r.text.data(), r.text.size()) < 0) std::exit(1);
          ::close(fd);
        }
      });
    for (std::thread& w : workers) w.join();
  } else {
    std::deque<std::unique_ptr<Batch>> running;
    auto put_oldest = [&] {
      std::unique_ptr<Batch> b = std::move(running.front());
      running.pop_front();
      b->thread.join();
      name_batch(r, *b);
    };
    for (size_t first = 0; first < files; first += 1024) {
      while (running.size() >= threads) put_oldest();
      auto b = std::make_unique<Batch>();
      b->first = first;
      b->count = std::min<size_t>(1024, files - first);
      Batch* p = b.get();
      running.push_back(std::move(b));
      p->thread = std::thread([&r, p] { make_batch(r, *p); });
    }
    while (!running.empty()) put_oldest();
    ::fsync(r.cur);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(r.cur);
  ::close(r.tmp);
  std::filesystem::remove_all(r.dir);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  Run r;
  r.dir = argc > 1 ? argv[1] : "/tmp/pmk-directory-entries";
  size_t files = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 90574;
  unsigned threads = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 8;
  r.text.assign(argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1100, 'x');
  if (files == 0 || threads == 0) {
    std::fprintf(stderr, "usage: bench_directory_entries [directory] [files] [threads] [bytes]\n");
    return 2;
  }
  const struct {
    Way way;
    const char* name;
  } ways[] = {{Way::in_place, "in place"}, {Way::as_export, "as export"}, {Way::tmp_rename, "tmp/ rename"}};
  for (const auto& w : ways) {
    r.way = w.way;
    double s = run_way(r, files, threads);
    std::printf("%-12s %zu files, %u threads: %7.2f s, %5.1f us a file\n", w.name, files, threads, s,
                s / static_cast<double>(files) * 1e6);
    std::fflush(stdout);
  }
  return 0;
}
