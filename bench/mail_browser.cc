// How soon the mail-file browsers show their first page on 100 MB files, how
// fast they page and change the order, and what the list costs in memory.
//
//   bench_mail_browser [directory] [megabytes]
//
// Writes RECMAIL.FIL and SNDMAIL.FIL of about 100 000 mails each into the
// directory (default: a new one under /tmp, removed afterwards; files
// already in a given directory are used again), warms the page cache, then
// runs each browser with a script of keys, timing each key from the moment
// the browser takes it to the moment it asks for the next one; best and
// worst of five runs.  The first page is index + sort + list screen.
#include "mail/mail_browser.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "directory/mail_index.h"
#include "ui/platform/clock.h"
#include "ui/platform/front_end.h"
#include "ui/platform/key_codes.h"
#include "ui/platform/sjis.h"

using namespace pmk;

namespace {

using Clock = std::chrono::steady_clock;

struct ScriptEnded {};

// Hands out a script of keys and notes when each was taken; when the
// script is used up the browser is unwound.
class TimedKeys final : public FrontEnd {
 public:
  std::vector<std::string> keys;
  std::vector<Clock::time_point> taken;
  Clock::time_point started, ended;
  void present(Screen& screen) override { clear_damage(screen); }
  bool poll_key(std::string& key) override {
    if (taken.size() == keys.size()) {
      ended = Clock::now();
      throw ScriptEnded{};
    }
    taken.push_back(Clock::now());
    key = keys[taken.size() - 1];
    return true;
  }
  WaitSource wait_source() override { return {}; }
  // Seconds from taking key i to asking for the next key.
  double seconds_after(size_t i) const {
    Clock::time_point next = i + 1 < taken.size() ? taken[i + 1] : ended;
    return std::chrono::duration<double>(next - taken[i]).count();
  }
};

// Dates over seven years: many mails share a day, as in a real file.
void random_date(std::mt19937& rng, int& year, int& month, int& day) {
  year = 93 + static_cast<int>(rng() % 7);
  month = 1 + static_cast<int>(rng() % 12);
  day = 1 + static_cast<int>(rng() % 28);
}

void generate(const std::string& path, size_t bytes, bool send, std::mt19937& rng) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  size_t written = 0;
  for (int n = 0; written < bytes; ++n) {
    std::string mail = n > 0 ? "\x03" : "";
    int y, m, d;
    random_date(rng, y, m, d);
    char id[16], text[160];
    std::snprintf(id, sizeof id, "ABC%05d", static_cast<int>(rng() % 100000));
    if (send) {
      std::snprintf(text, sizeof text, "#S 19%02d-%02d-%02d10:00:00", y, m, d);
      mail += text + std::string(n % 3 ? 29 : 0, ' ') + (n % 3 ? "" : " 1999-12-3112:00:00" + std::string(10, ' ')) +
              "\r\n";
      mail += SJ("ＴＯ：") + id + "\r\n" + SJ("ＳＵＢ：") + SJ("お知らせ") + "\r\n";
    } else {
      std::snprintf(text, sizeof text, "%04d%-16s  %-8s          %02d/%02d/%02d %02d:%02d    1KB\r\n", n % 10000,
                    SJ("山田太郎").c_str(), id, y, m, d, n % 24, n % 60);
      mail += text;
      mail += "Subject : " + SJ("会議の件について") + "\r\n";
    }
    int lines = 5 + static_cast<int>(rng() % 30);
    for (int k = 0; k < lines; ++k) mail += bench::body_line(rng);
    out << mail;
    written += mail.size();
  }
}

long max_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct Figures {
  double best = 1e9, worst = 0;
  void add(double s) {
    best = std::min(best, s);
    worst = std::max(worst, s);
  }
};

// Runs one browser on the keys; calls measure with the front end after it.
template <typename Run, typename Measure>
void run_script(const std::vector<std::string>& keys, int mode_code, Run run, Measure measure) {
  TimedKeys front;
  front.keys = keys;
  VirtualClock clock;
  Context ctx;
  ctx.platform.front = &front;
  ctx.platform.clock = &clock;
  ctx.mode_code = mode_code;
  set_standard_palette(ctx.screen);
  front.started = Clock::now();
  try {
    run(ctx);
  } catch (const ScriptEnded&) {
  }
  measure(front);
}

// `bench_mail_browser --first-page R|S DIRECTORY`: the browser on the
// directory's RECMAIL.FIL or SNDMAIL.FIL up to its first page on screen,
// then the process ends; for whole-process time and peak memory.
int first_page_once(const std::string& kind, const std::string& dir) {
  std::filesystem::current_path(dir);
  const bool send = kind == "S";
  run_script(
      send ? std::vector<std::string>{} : std::vector<std::string>{"\r"}, 3100,
      [&](Context& ctx) {
        if (send) {
          DisplayLines body;
          std::string destination, subject;
          int line_count = 0, status = 0;
          int64_t position = 0;
          browse_send_mail_file(ctx, "SNDMAIL.FIL", body, destination, subject, line_count, position, status);
        } else {
          browse_received_mail_file(ctx);
        }
      },
      [](const TimedKeys&) {});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--first-page") return first_page_once(argv[2], argv[3]);
  bench::WorkDirectory work;
  if (!bench::enter_work_directory(argc, argv, work)) return 1;
  const std::string& dir = work.path;
  size_t megabytes = bench::megabytes_argument(argc, argv, 100);
  std::mt19937 rng(7);
  auto missing = [&](const char* name) {
    return !std::filesystem::exists(name) || std::filesystem::file_size(name) < (megabytes << 20);
  };
  if (missing("RECMAIL.FIL") || missing("SNDMAIL.FIL")) {
    std::printf("generating %zu MB files in %s\n", megabytes, dir.c_str());
    generate("RECMAIL.FIL", megabytes << 20, false, rng);
    generate("SNDMAIL.FIL", megabytes << 20, true, rng);
  }
  if (std::system("cat RECMAIL.FIL SNDMAIL.FIL > /dev/null") != 0) return 1;  // into the page cache

  const std::string down = keys::special(keys::kDown), home = keys::special(keys::kHomeClr);
  const int pages = 2000;
  // The file question's RET, the first page; eight DW to the last row, then
  // DW that each move the page; HOME "S" "A" for oldest first; ESC.
  std::vector<std::string> keys = {"\r"};
  for (int k = 0; k < 8 + pages; ++k) keys.push_back(down);
  for (const char* k : {"S", "A"}) keys.push_back(k);
  keys.insert(keys.end() - 2, home);
  keys.push_back("\x1b");

  const long rss_before = max_rss_kb();
  for (bool send : {false, true}) {
    Figures first, paging, order;
    size_t mails = 0;
    {
      std::vector<MailIndexEntry> index;
      int code = 0, unsent = 0;
      run_script(
          {}, 3100,
          [&](Context& ctx) {
            mails = static_cast<size_t>(send ? index_send_mail_file(ctx, "SNDMAIL.FIL", index, unsent, code)
                                             : index_received_mail_file(ctx, "RECMAIL.FIL", index, code));
          },
          [](const TimedKeys&) {});
    }
    // The send browser has no file question: its script starts at the list.
    const std::vector<std::string> script(keys.begin() + (send ? 1 : 0), keys.end());
    for (int run = 0; run < 5; ++run) {
      run_script(
          script, 3100,
          [&](Context& ctx) {
            if (send) {
              DisplayLines body;
              std::string destination, subject;
              int line_count = 0, status = 0;
              int64_t position = 0;
              browse_send_mail_file(ctx, "SNDMAIL.FIL", body, destination, subject, line_count, position, status);
            } else {
              browse_received_mail_file(ctx);
            }
          },
          [&](const TimedKeys& f) {
            // The first page: from the call (send) or from the RET of the
            // file question (received) to the first key taken in the list.
            first.add(send ? std::chrono::duration<double>(f.taken[0] - f.started).count() : f.seconds_after(0));
            const size_t list = send ? 0 : 1;
            double sum = 0;
            for (int k = 0; k < pages; ++k) sum += f.seconds_after(list + 8 + static_cast<size_t>(k));
            paging.add(sum / pages);
            order.add(f.seconds_after(f.taken.size() - 2));  // from "A" to the next key
          });
    }
    const char* file = send ? "SNDMAIL.FIL" : "RECMAIL.FIL";
    std::printf(
        "%-26s %6.1f MB %7zu mails  first page %6.1f ms (worst %6.1f)  DW %6.3f ms (worst %6.3f)  "
        "new order %6.1f ms (worst %6.1f)\n",
        send ? "browse_send_mail_file" : "browse_received_mail_file",
        static_cast<double>(std::filesystem::file_size(file)) / (1 << 20), mails, first.best * 1e3, first.worst * 1e3,
        paging.best * 1e3, paging.worst * 1e3, order.best * 1e3, order.worst * 1e3);
    std::printf("%-26s the list: %.1f MB, %zu bytes a mail\n", "",
                static_cast<double>(mails * sizeof(MailPosition)) / (1 << 20), sizeof(MailPosition));
  }
  std::printf("peak resident memory grew by %.1f MB over the runs (files of %zu MB each)\n",
              static_cast<double>(max_rss_kb() - rss_before) / 1024, megabytes);
  bench::leave_work_directory(work);
  return 0;
}
