#include "online/platform/sim_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace pmk {

namespace {

class SimLine final : public SerialLine {
 public:
  explicit SimLine(Clock& clock) : clock_(clock) {}
  hostsim::Simulator sim;

  size_t bytes_waiting() override {
    pull();
    return received_.size() - read_pos_;
  }
  size_t read(uint8_t* buffer, size_t n) override {
    pull();
    size_t count = std::min(n, received_.size() - read_pos_);
    std::copy_n(received_.begin() + static_cast<std::ptrdiff_t>(read_pos_), count, buffer);
    read_pos_ += count;
    if (read_pos_ == received_.size()) {
      received_.clear();
      read_pos_ = 0;
    }
    return count;
  }
  int write(const uint8_t* bytes, size_t n) override {
    hostsim::sim_receive(sim, clock_.monotonic(), bytes, n);
    watch_carrier();  // "ATH0" hangs up at once
    return 0;
  }
  WaitSource wait_source() override {
    pull();
    WaitSource source;
    source.due = hostsim::sim_next_due(sim);
    source.ready = read_pos_ < received_.size();
    return source;
  }
  bool connection_ended() override {
    watch_carrier();
    return std::exchange(ended_, false);
  }

 private:
  // Moves the bytes due by now into the receive buffer.
  void pull() {
    uint8_t chunk[512];
    double now = clock_.monotonic();
    for (;;) {
      size_t n = hostsim::sim_take_output(sim, now, chunk, sizeof chunk);
      received_.insert(received_.end(), chunk, chunk + n);
      if (n < sizeof chunk) break;
    }
    watch_carrier();
  }

  // The simulated modem's carrier, as a serial port's carrier-detect line:
  // a carrier that was up and is gone is the end of the connection.
  void watch_carrier() {
    bool carrier = hostsim::sim_carrier(sim);
    if (carrier_ && !carrier) ended_ = true;
    carrier_ = carrier;
  }

  Clock& clock_;
  std::string received_;
  size_t read_pos_ = 0;
  bool carrier_ = false, ended_ = false;
};

}  // namespace

std::unique_ptr<SerialLine> open_sim_line(const std::string& world_dir, Clock& clock, const hostsim::Options& options,
                                          std::string& error) {
  auto line = std::make_unique<SimLine>(clock);
  line->sim.local_time = [&clock] {
    LocalTime t = clock.now();
    return hostsim::DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
  };
  std::string dir = world_dir.empty() ? std::string("hostsim") : world_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The world is read, or created, at the first dial: a program that is
  // only used offline leaves no directory behind.  Here it is only checked
  // that it can be: an existing world, or a directory it can be made in.
  struct stat st {};
  if (stat((dir + "/world.txt").c_str(), &st) != 0) {
    std::string where = stat(dir.c_str(), &st) == 0 ? dir : dir.substr(0, dir.find_last_of('/') + 1);
    if (where.empty()) where = ".";
    if (access(where.c_str(), W_OK | X_OK) != 0) {
      error = where + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  hostsim::sim_start_deferred(line->sim, dir, options);
  return line;
}

}  // namespace pmk
