// The readers of ID.FIL and MAILDIR.FIL seen as lists of text and number
// fields, for tests that treat every data-file reader alike (ID.FIL's and
// LPARAM.FIL's headers cannot share one translation unit: both name a
// User-ID width of their own).
#pragma once

#include <string>
#include <vector>

#include "shell/context.h"

namespace pmk::test {

struct DataFileEntry {
  std::vector<std::string> texts;
  std::vector<long> numbers;
};

std::vector<DataFileEntry> id_directory_entries(Context& ctx);
std::vector<DataFileEntry> mail_register_entries(Context& ctx);

}  // namespace pmk::test
