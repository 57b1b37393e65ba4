// The built-in line: the simulator behind a SerialLine on the program's clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "online/platform/open_line.h"
#include "online/platform/sim_line.h"

namespace {

// The clock passes stall_data back as data, which lets the flag be a local variable of the test.
void stall(void* data) { *static_cast<bool*>(data) = true; }

// Reads until text arrives, waiting through the clock as the program does.
bool read_until(pmk::SerialLine& line, pmk::VirtualClock& clock, const std::string& text, double timeout,
                std::string& got) {
  double end = clock.monotonic() + timeout;
  while (clock.monotonic() <= end) {
    uint8_t buf[256];
    size_t n = line.read(buf, sizeof buf);
    // Appends, so a text split over two reads is still found. Callers clear the string before
    // waiting for the next answer.
    got.append(reinterpret_cast<const char*>(buf), n);
    if (got.find(text) != std::string::npos) return true;
    // Asked again in each round, because the ready flag and the due time change with the state of
    // the line.
    pmk::WaitSource sources[] = {line.wait_source()};
    clock.wait(sources, end - clock.monotonic());
    // Gives up only when the last read was empty, nothing is ready and the time is over, so bytes
    // that fall due right at the end are still read.
    if (n == 0 && !sources[0].ready && clock.monotonic() >= end) break;
  }
  return false;
}

TEST(HostsimSimLine, DialsAndConnectsOnVirtualTime) {
  char name[] = "/tmp/hostsim_line_XXXXXX";
  std::string root = mkdtemp(name);
  pmk::VirtualClock clock;
  bool stalled = false;
  clock.on_stall = stall;
  clock.stall_data = &stalled;
  std::string error;
  std::unique_ptr<pmk::SerialLine> line = pmk::open_sim_line(root + "/hostsim/", clock, {}, error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_FALSE(std::filesystem::exists(root + "/hostsim")) << "nothing is created before a dial";

  EXPECT_EQ(line->bytes_waiting(), 0u);
  pmk::WaitSource idle = line->wait_source();
  // There is no descriptor to poll: the line wakes the clock through ready and due alone. With
  // nothing sent yet, no event is due.
  EXPECT_EQ(idle.fd, -1);
  EXPECT_FALSE(idle.ready);
  EXPECT_EQ(idle.due, pmk::kForever);

  const std::string atz = "ATZ\r";
  // write returns 0 for success, not the number of bytes.
  ASSERT_EQ(line->write(reinterpret_cast<const uint8_t*>(atz.data()), atz.size()), 0);
  EXPECT_TRUE(line->wait_source().ready);
  std::string got;
  ASSERT_TRUE(read_until(*line, clock, "OK\r\n", 5, got));
  // The echo is "ATZ\r" and the answer "\r\nOK\r\n", hence the two CRs in a row.
  EXPECT_EQ(got, "ATZ\r\r\nOK\r\n");

  double start = clock.monotonic();
  // The hyphens in the number must not matter to the modem.
  const std::string dial = "ATDT03-5471-0001\r";
  line->write(reinterpret_cast<const uint8_t*>(dial.data()), dial.size());
  got.clear();
  ASSERT_TRUE(read_until(*line, clock, "CONNECT 2400/REL", 30, got));
  EXPECT_GE(clock.monotonic() - start, 1.0) << "the connect comes after a delay, in virtual time";
  EXPECT_TRUE(std::filesystem::exists(root + "/hostsim/world.txt")) << "the demo world is created at the dial";
  // Masking with perms::all leaves the nine permission bits; what remains must be 0600.
  EXPECT_EQ(std::filesystem::status(root + "/hostsim/world.txt").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(stalled);

  std::string missing;
  // Directories cannot be created under /proc, even by root, so opening must fail and give a
  // reason.
  EXPECT_EQ(pmk::open_sim_line("/proc/no/such/dir", clock, {}, missing), nullptr);
  EXPECT_FALSE(missing.empty());
  std::filesystem::remove_all(root);
}

}  // namespace

// The line description carries the simulator's options: "sim:DIR,busy"
// makes every number busy; an unknown option is refused with a reason.
TEST(HostsimSimLine, LineDescriptionCarriesTheSimulatorsOptions) {
  char name[] = "/tmp/hostsim_line_XXXXXX";
  std::string root = mkdtemp(name);
  pmk::VirtualClock clock;
  std::string error;
  std::unique_ptr<pmk::SerialLine> line = pmk::open_line("sim:" + root + "/world,busy", clock, error);
  ASSERT_NE(line, nullptr) << error;
  // The same number connects in the test above, so BUSY here comes from the option.
  const std::string dial = "ATDT03-5471-0001\r";
  line->write(reinterpret_cast<const uint8_t*>(dial.data()), dial.size());
  std::string got;
  EXPECT_TRUE(read_until(*line, clock, "BUSY", 30, got)) << got;
  EXPECT_TRUE(std::filesystem::exists(root + "/world/world.txt"));

  // The directory is left out here, and the refusal must quote the unknown word so that the user
  // can find it.
  EXPECT_EQ(pmk::open_line("sim,no-such-fault", clock, error), nullptr);
  EXPECT_NE(error.find("no-such-fault"), std::string::npos) << error;
  std::filesystem::remove_all(root);
}
