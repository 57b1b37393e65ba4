// What the progress line of export, import and search costs: a step (one a
// mail) with the line on a pty and the real clock (drawn at most ten times
// a second), a step with no line (standard error elsewhere), and one draw;
// then what they come to over a run of MAILS mails taking SECONDS (by
// default the mbox export of 1 GB: 903 843 mails in 26.9 s).
//
//   build/bench_command_progress [MAILS] [SECONDS]
#include "shell/command_progress.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ui/platform/clock.h"

using namespace pmk;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Empties the pty so that draws never wait on a full buffer.
void drain(int master) {
  char buf[65536];
  while (::read(master, buf, sizeof buf) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double mails = argc > 1 ? std::atof(argv[1]) : 903843;
  const double run = argc > 2 ? std::atof(argv[2]) : 26.9;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  RealClock clock;
  constexpr int kSteps = 20000000;

  // A step with the line: the clock read, a draw when a tenth has passed.
  CommandProgress shown;
  begin_progress(shown, slave, false, &clock);
  shown.total_bytes = int64_t{1} << 40;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSteps; ++i) {
    progress_step(shown, i * 1100LL);
    if ((i & 0xFFFF) == 0) drain(master);
  }
  double step_shown = seconds_since(start) / kSteps;
  end_progress(shown);
  drain(master);

  // A step with no line.
  CommandProgress hidden;
  begin_progress(hidden, slave, true, &clock);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSteps; ++i) progress_step(hidden, i * 1100LL);
  double step_hidden = seconds_since(start) / kSteps;

  // A draw at every step: the virtual clock moves a tenth each time.
  VirtualClock tenths;
  CommandProgress every;
  begin_progress(every, slave, false, &tenths);
  every.total_bytes = int64_t{1} << 40;
  constexpr int kDraws = 20000;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kDraws; ++i) {
    tenths.advance(0.1);
    progress_step(every, i * 100000LL);
    drain(master);
  }
  double draw = seconds_since(start) / kDraws;
  end_progress(every);

  double with_line = mails * step_shown + run * 10 * draw;
  std::printf("step with the line  %7.1f ns\n", step_shown * 1e9);
  std::printf("step without        %7.1f ns\n", step_hidden * 1e9);
  std::printf("one draw            %7.1f us (with the pty read)\n", draw * 1e6);
  std::printf("%.0f mails in %.1f s: the line costs %.4f s, %.3f%% of the run (without it: %.4f s)\n", mails, run,
              with_line, with_line / run * 100, mails * step_hidden);
  return 0;
}
