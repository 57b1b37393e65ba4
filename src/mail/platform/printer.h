// The printer: the character device the original writes mail to line by line.
#pragma once

#include <string_view>

namespace pmk {

class Printer {
 public:
  virtual ~Printer() = default;
  // Writes one line of Shift-JIS bytes; returns 0 or a platform error number.
  virtual int write_line(std::string_view line) = 0;
};

}  // namespace pmk
