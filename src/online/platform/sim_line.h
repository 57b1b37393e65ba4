// The built-in line: the host simulator running inside the program.
//
// A SerialLine whose far side is the simulated modem, access point and host
// (sim/hostsim.h), driven by the program's own clock: on the real clock it
// answers in real time, on the tests' virtual clock at once.  Nothing runs in
// the background: every call asks the simulator what is due by now, and
// wait_source() tells the clock when the next byte will be due.
#pragma once

#include <memory>
#include <string>

#include "online/platform/serial_line.h"
#include "sim/hostsim.h"
#include "ui/platform/clock.h"

namespace pmk {

// Opens the simulator on world_dir ("hostsim/" by default), which is read at
// the first dial, and created with the demo world then when it has none.
// Null, with a reason, when it plainly cannot be created (no such place, no
// permission); a world that cannot be read at the dial makes the modem
// answer ERROR.
std::unique_ptr<SerialLine> open_sim_line(const std::string& world_dir, Clock& clock, const hostsim::Options& options,
                                          std::string& error);

}  // namespace pmk
