// Choosing the serial line from its description (SPEC).
//
//   sim, sim:DIR         the built-in host simulator (its world in DIR)
//   tty:DEVICE           a serial port or a pty, 2400 bit/s 8N1, RTS/CTS
//   tcp:HOST:PORT        a raw TCP byte stream (a modem emulator on the net)
//   telnet:HOST:PORT     TCP with the telnet protocol, 8-bit clean
//
// The program takes the description from --line=SPEC or POSMIKAN_LINE.
#pragma once

#include <memory>
#include <string>

#include "online/platform/serial_line.h"
#include "ui/platform/clock.h"

namespace pmk {

// Opens the line a description names.  Never blocks for long: a network
// connect is bounded to a few seconds.  On failure returns null and a text
// for the user in error.
std::unique_ptr<SerialLine> open_line(const std::string& spec, Clock& clock, std::string& error);

}  // namespace pmk
