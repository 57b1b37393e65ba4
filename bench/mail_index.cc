// Indexing throughput of the two mail-file scanners on 100 MB files, beside
// grep counting the ETX bytes of the same files.
//
//   bench_mail_index [directory] [megabytes]
//
// Writes RECMAIL.FIL, SNDMAIL.FIL and ID.FIL into the directory (default: a
// new one under /tmp, removed afterwards; files already in a given directory
// are used again), warms the page cache, then times each scanner and
// `grep -c` on the same file, best of five runs;
// every scan builds a new index, as a browser does.
#include "directory/mail_index.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
#include "ui/platform/sjis.h"

using namespace pmk;

namespace {

void generate_received(const std::string& path, size_t bytes, std::mt19937& rng) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  size_t written = 0;
  for (int n = 0; written < bytes; ++n) {
    std::string mail;
    if (n > 0) mail += "\x03";
    char id[16];
    std::snprintf(id, sizeof id, "ABC%05d", static_cast<int>(rng() % 100000));
    char header[128];
    std::snprintf(header, sizeof header, "%04d%-16s  %-8s          96/%02d/%02d %02d:%02d %s\r\n", n % 10000,
                  SJ("山田太郎").c_str(), id, 1 + n % 12, 1 + n % 28, n % 24, n % 60, "   1KB");
    mail += header;
    mail += "Subject : " + SJ("会議の件について") + "\r\n";
    int lines = 5 + static_cast<int>(rng() % 30);
    for (int k = 0; k < lines; ++k) mail += bench::body_line(rng);
    out << mail;
    written += mail.size();
  }
}

void generate_send(const std::string& path, size_t bytes, std::mt19937& rng) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  size_t written = 0;
  for (int n = 0; written < bytes; ++n) {
    std::string mail;
    if (n > 0) mail += "\x03";
    mail += (n % 2 ? "#S 1996-04-0110:00:00 1996-04-0211:22:33" + std::string(10, ' ')
                   : "#S 1996-04-0110:00:00" + std::string(29, ' ')) +
            "\r\n";
    // One mail in ten has no destination line, one in ten no subject line:
    // those are searched to their end.
    if (n % 10 != 3) mail += SJ("ＴＯ：") + "ABC" + std::to_string(10000 + n % 200) + "\r\n";
    if (n % 10 != 7) mail += SJ("ＳＵＢ：") + SJ("お知らせ") + "\r\n";
    int lines = 5 + static_cast<int>(rng() % 30);
    for (int k = 0; k < lines; ++k) mail += bench::body_line(rng);
    out << mail;
    written += mail.size();
  }
}

double grep_seconds(const std::string& path, long& matches) {
  std::string command = "LC_ALL=C grep -c \"$(printf '\\003')\" '" + path + "'";
  return bench::seconds_of([&] {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return;
    if (std::fscanf(p, "%ld", &matches) != 1) matches = -1;
    pclose(p);
  });
}

}  // namespace

// `bench_mail_index --once R|S FILE`: one index of the file and nothing
// else, so that a caller can measure the whole process (time, peak memory).
int index_once(const std::string& kind, const std::string& path) {
  Context ctx;
  VirtualClock clock;
  ctx.platform.clock = &clock;
  std::vector<MailIndexEntry> index;
  int error = 0, unsent = 0;
  int n = kind == "S" ? index_send_mail_file(ctx, path, index, unsent, error)
                      : index_received_mail_file(ctx, path, index, error);
  std::printf("%d\n", n);
  return error == kIndexDone ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--once") return index_once(argv[2], argv[3]);
  bench::WorkDirectory work;
  if (!bench::enter_work_directory(argc, argv, work)) return 1;
  const std::string& dir = work.path;
  size_t megabytes = bench::megabytes_argument(argc, argv, 100);
  std::mt19937 rng(7);
  // Files of a given directory are made once and used again by later runs.
  auto missing = [&](const char* name) {
    return !std::filesystem::exists(name) || std::filesystem::file_size(name) < (megabytes << 20);
  };
  if (missing("RECMAIL.FIL") || missing("SNDMAIL.FIL")) {
    std::printf("generating %zu MB files in %s\n", megabytes, dir.c_str());
    generate_received("RECMAIL.FIL", megabytes << 20, rng);
    generate_send("SNDMAIL.FIL", megabytes << 20, rng);
  }
  {
    std::ofstream id("ID.FIL", std::ios::binary | std::ios::trunc);
    for (int k = 0; k < 100; ++k) id << "\"ABC" << 10000 + k * 2 << "\",\"" << SJ("山田") << k << "\",\"\"\r\n";
  }

  HeadlessFrontEnd front;
  RealClock clock;
  Context ctx;
  ctx.platform.front = &front;
  ctx.platform.clock = &clock;

  int code = 0, unsent = 0, count = 0;
  std::string cat = "cat RECMAIL.FIL SNDMAIL.FIL > /dev/null";
  if (std::system(cat.c_str()) != 0) return 1;  // into the page cache

  struct Row {
    const char* name;
    const char* file;
    std::function<void()> scan;
  };
  Row rows[] = {
      {"index_received_mail_file", "RECMAIL.FIL",
       [&] {
         std::vector<MailIndexEntry> index;
         count = index_received_mail_file(ctx, "RECMAIL.FIL", index, code);
       }},
      {"index_send_mail_file", "SNDMAIL.FIL",
       [&] {
         std::vector<MailIndexEntry> index;
         count = index_send_mail_file(ctx, "SNDMAIL.FIL", index, unsent, code);
       }},
      {"index_received_mail_list", "RECMAIL.FIL",
       [&] {
         MailPositions list;
         count = index_received_mail_list(ctx, "RECMAIL.FIL", list, code);
       }},
      {"index_send_mail_list", "SNDMAIL.FIL",
       [&] {
         MailPositions list;
         DirectoryNamesHandle names;
         count = index_send_mail_list(ctx, "SNDMAIL.FIL", list, names, unsent, code);
       }},
  };
  bool ok = true;
  for (const Row& r : rows) {
    double mb = static_cast<double>(std::filesystem::file_size(r.file)) / (1 << 20);
    double t = bench::seconds_of(r.scan);
    long matches = 0;
    double g = grep_seconds(r.file, matches);
    double ratio = g / t;
    std::printf("%-26s %8.1f MB  %7d mails  %8.1f MB/s   grep -c ETX: %ld lines, %8.1f MB/s   ratio %.2f\n", r.name, mb,
                count, mb / t, matches, mb / g, ratio);
    if (ratio < 0.5) ok = false;
  }
  std::printf(ok ? "at least half of grep's throughput\n" : "below half of grep's throughput\n");
  bench::leave_work_directory(work);
  return 0;
}
