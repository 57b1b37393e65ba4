// The integrated search over a full mail register: twelve registered files
// of 10 MB each (six received-mail, six send-mail files, about 120 000
// mails), beside `grep -c` counting the ETX bytes of the same twelve files.
//
//   bench_integrated_search [directory] [megabytes per file]
//
// Writes the files, MAILDIR.FIL and ID.FIL into the directory (default: a
// new one under /tmp, removed afterwards; files already in a given directory
// are used again) and warms the page cache.  Then, best of five runs each:
// the whole screen from the conditions to the counts (integrated_search on a
// headless front end, keys queued), the scan alone for three conditions,
// and grep.  The goal is the counts on screen within a second.
#include "directory/integrated_search.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "shell/context.h"
#include "ui/platform/clock.h"
#include "ui/platform/front_end.h"
#include "ui/platform/key_codes.h"
#include "ui/platform/sjis.h"

using namespace pmk;

namespace {

constexpr int kFiles = 12;

// Mails of about 1 KB from 200 correspondents, dated over six years.
void generate(const std::string& path, bool received, size_t bytes, std::mt19937& rng) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  size_t written = 0;
  for (int n = 0; written < bytes; ++n) {
    std::string mail;
    if (n > 0) mail += "\x03";
    int yy = 94 + static_cast<int>(rng() % 6), mm = 1 + static_cast<int>(rng() % 12);
    int dd = 1 + static_cast<int>(rng() % 28);
    char id[32];
    std::snprintf(id, sizeof id, "PMK%05d", static_cast<int>(rng() % 200));
    char line[128];
    if (received) {
      std::snprintf(line, sizeof line, "%04d%-16s  %-8s          %02d/%02d/%02d %02d:%02d    1KB\r\n", n % 10000,
                    SJ("山田太郎").c_str(), id, yy, mm, dd, n % 24, n % 60);
      mail += line;
      mail += "Subject : " + SJ("会議の件について") + "\r\n";
    } else {
      std::snprintf(line, sizeof line, "#S 19%02d-%02d-%02d%02d:%02d:00%29s\r\n", yy, mm, dd, n % 24, n % 60, "");
      mail += line;
      if (n % 10 != 3) mail += SJ("ＴＯ：") + id + "\r\n";
      mail += SJ("ＳＵＢ：") + SJ("お知らせ") + "\r\n";
    }
    int lines = 5 + static_cast<int>(rng() % 30);
    for (int k = 0; k < lines; ++k) mail += bench::body_line(rng);
    out << mail;
    written += mail.size();
  }
}

std::string file_name(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%02d.FIL", k < kFiles / 2 ? "REC" : "SND", k + 1);
  return name;
}

}  // namespace

// `bench_integrated_search --once DIRECTORY`: one search without
// conditions over the register of a directory this program filled before,
// then the process ends; for whole-process time and peak memory.
int search_once(const std::string& dir) {
  std::filesystem::current_path(dir);
  HeadlessFrontEnd front;
  RealClock clock;
  Context ctx;
  ctx.platform.front = &front;
  ctx.platform.clock = &clock;
  std::vector<MailIndexEntry> results;
  int total = 0, matches = 0;
  search_mail_files(ctx, SearchConditions(), results, total, matches);
  std::printf("%d %d\n", total, matches);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--once") return search_once(argv[2]);
  bench::WorkDirectory work;
  if (!bench::enter_work_directory(argc, argv, work)) return 1;
  const std::string& dir = work.path;
  size_t megabytes = bench::megabytes_argument(argc, argv, 10);
  std::mt19937 rng(7);
  std::string all_files;
  double total_mb = 0;
  {
    std::ofstream reg("MAILDIR.FIL", std::ios::binary | std::ios::trunc);
    for (int k = 0; k < kFiles; ++k) {
      std::string name = file_name(k);
      bool received = k < kFiles / 2;
      if (!std::filesystem::exists(name) || std::filesystem::file_size(name) < (megabytes << 20)) {
        if (k == 0) std::printf("generating %d files of %zu MB in %s\n", kFiles, megabytes, dir.c_str());
        generate(name, received, megabytes << 20, rng);
      }
      reg << "\"" << name << "\",\"" << (received ? "R" : "S") << "\",1,\"\",\"\",\"\"\r\n";
      all_files += " " + name;
      total_mb += static_cast<double>(std::filesystem::file_size(name)) / (1 << 20);
    }
    std::ofstream id("ID.FIL", std::ios::binary | std::ios::trunc);
    for (int k = 0; k < 100; ++k) {
      char line[64];
      std::snprintf(line, sizeof line, "\"PMK%05d\",\"%s%d\",\"\"\r\n", k * 2, SJ("山田").c_str(), k);
      id << line;
    }
  }
  if (std::system(("cat" + all_files + " > /dev/null").c_str()) != 0) return 1;  // into the page cache

  HeadlessFrontEnd front;
  RealClock clock;
  Context ctx;
  ctx.platform.front = &front;
  ctx.platform.clock = &clock;

  // The screen: a User-ID typed, RET through the three fields, the counts;
  // ESC at the question and ESC at the first field leave.
  double screen = bench::seconds_of([&] {
    for (char c : std::string("PMK00042")) front.push_key(std::string(1, c));
    for (int k = 0; k < 3; ++k) front.push_key("\r");
    front.push_key("\x1b");
    front.push_key("\x1b");
    integrated_search(ctx);
  });

  struct Row {
    const char* what;
    SearchConditions c;
  };
  SearchConditions none, one_id, one_day;
  one_id.user_ids = fit_width("PMK00042", kSearchUserIdsWidth);
  one_day.first_date = 960415;
  one_day.last_date = 960415;
  const Row rows[] = {{"no conditions", none}, {"one User-ID", one_id}, {"one day", one_day}};
  std::printf("%d files, %.1f MB\n", kFiles, total_mb);
  for (const Row& r : rows) {
    std::vector<MailIndexEntry> results;
    int total = 0, matches = 0;
    double t = bench::seconds_of([&] { search_mail_files(ctx, r.c, results, total, matches); });
    std::printf("search_mail_files, %-14s %7d mails  %4d matches  %7.3f s  %8.1f MB/s\n", r.what, total, matches, t,
                total_mb / t);
  }
  long etx = 0;
  double grep = bench::seconds_of([&] {
    std::string command = "LC_ALL=C grep -c \"$(printf '\\003')\"" + all_files;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return;
    etx = 0;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
      const char* colon = std::strrchr(line, ':');
      etx += std::strtol(colon ? colon + 1 : line, nullptr, 10);
    }
    pclose(p);
  });
  std::printf("grep -c ETX over the same files        %7ld lines              %7.3f s  %8.1f MB/s\n", etx, grep,
              total_mb / grep);
  std::printf("integrated_search, from the conditions to the counts: %.3f s (%s a second)\n", screen,
              screen <= 1.0 ? "within" : "over");
  bench::leave_work_directory(work);
  return 0;
}
