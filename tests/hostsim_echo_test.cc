// The simulated modem's echo of a command line that never ends: it costs
// memory in proportion to what it keeps, and it keeps a bounded backlog.
#include <gtest/gtest.h>

#include "allocation_meter.h"
#include "hostsim_client.h"

namespace {

using hostsim_test::SimClient;

// A 10 MB command line sent in one piece (one chunk per echoed byte took
// 683 MB): the memory stays near the backlog of 64 KB, the echo that is read
// is the line's first bytes in order, and the modem still answers afterwards.
TEST(HostsimEcho, ATenMegabyteCommandLineStaysInBoundedMemory) {
  for (bool pace : {false, true}) {
    SCOPED_TRACE(pace ? "paced" : "unpaced");
    hostsim::Options options;
    options.pace = pace;
    SimClient c(options);
    std::string flood = "AT" + std::string(10u << 20, 'x');
    size_t before_peak = 0;
    {
      pmk::test::PeakHeap heap;
      c.send(flood);
      before_peak = heap.peak_above_start();
    }
    EXPECT_LT(before_peak, size_t{1} << 20);
    c.idle(pace ? 400 : 1);
    EXPECT_EQ(c.received.substr(0, 1000), flood.substr(0, 1000));
    EXPECT_LE(c.received.size(), size_t{64 * 1024} + 16);
    c.pending.clear();
    size_t from = c.received.size();
    c.send_line("");  // ends the overlong line: ERROR
    c.idle(1);
    c.send_line("AT");
    c.idle(1);
    EXPECT_EQ(c.received.substr(from), "\r\r\nERROR\r\nAT\r\r\nOK\r\n");
  }
}

}  // namespace
