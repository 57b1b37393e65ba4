// One line of LPARAM.FIL for a test, written by the program's own formatter
// from values given in UTF-8 and ASCII.
#pragma once

#include <string>
#include <string_view>

#include "settings/condition_sets.h"
#include "ui/platform/sjis.h"

namespace pmk::test {

inline std::string set_line(std::string_view name_utf8, int type, std::string_view number, int speed,
                            std::string_view user, std::string_view password) {
  ConditionSet s;
  s.access_point_name = to_sjis(name_utf8);
  s.line_type = type;
  s.telephone_number = std::string(number);
  s.speed_flag = static_cast<int16_t>(speed);
  s.user_id = std::string(user);
  s.password = std::string(password);
  return format_condition_set(s);
}

}  // namespace pmk::test
