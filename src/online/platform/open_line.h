// Opening the serial line named on the command line (--line=SPEC or the
// environment variable POSMIKAN_LINE): a serial device, a TCP or telnet
// link, or the built-in host simulator ("sim", the default).
#pragma once

#include <memory>
#include <string>

#include "online/platform/serial_line.h"
#include "ui/platform/clock.h"

namespace pmk {

// The line for `spec`, or nullptr with a reason in `error` when it cannot be opened.
std::unique_ptr<SerialLine> open_line(const std::string& spec, Clock& clock, std::string& error);

}  // namespace pmk
