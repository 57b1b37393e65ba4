// Reading ID.FIL from arbitrary bytes: at most 100 entries of the fixed
// widths, and the look-up of every entry's User-ID finds a name.
#include <vector>

#include "directory/id_directory.h"
#include "fuzz_support.h"

using namespace pmk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_work_directory();
  static fuzz::FuzzWorld world;
  fuzz::write_bytes_to("ID.FIL", std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<UserIdEntry> entries;
  read_id_directory(world.ctx, entries);
  FUZZ_CHECK(entries.size() <= 100);
  for (const UserIdEntry& e : entries) {
    FUZZ_CHECK(e.user_id.size() == 45 && e.name.size() == 16 && e.remark.size() == 20);
    std::string name;
    FUZZ_CHECK(look_up_user_id(entries, e.user_id, name) && name.size() == 16);
  }
  return 0;
}
