// Until the serial lines are built, every line is one that never has a byte.
#include "online/platform/open_line.h"

namespace pmk {

std::unique_ptr<SerialLine> open_line(const std::string&, Clock&, std::string& error) {
  error.clear();
  return std::make_unique<SilentLine>();
}

}  // namespace pmk
