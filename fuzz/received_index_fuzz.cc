// The received-mail index over arbitrary bytes: the same entries whatever
// the block size, positions inside the file and in order, fixed widths.
#include <vector>

#include "directory/mail_index.h"
#include "fuzz_support.h"

using namespace pmk;

namespace {

bool same(const MailIndexEntry& a, const MailIndexEntry& b) {
  return a.name == b.name && a.user_id == b.user_id && a.date == b.date && a.time == b.time && a.title == b.title &&
         a.start_position == b.start_position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_work_directory();
  static fuzz::FuzzWorld world;
  fuzz::write_bytes_to("MAIL.FIL", std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<MailIndexEntry> big, small;
  int code_big = -1, code_small = -1;
  int n = index_received_mail_file(world.ctx, "MAIL.FIL", big, code_big);
  int m = index_received_mail_file(world.ctx, "MAIL.FIL", small, code_small, fuzz::small_block(data, size));
  FUZZ_CHECK(n == m && code_big == code_small && static_cast<size_t>(n) == big.size());
  FUZZ_CHECK(code_big == (size <= 1 ? kIndexEmptyFile : kIndexDone));
  int64_t previous = 0;
  for (size_t i = 0; i < big.size(); ++i) {
    FUZZ_CHECK(same(big[i], small[i]));
    const MailIndexEntry& e = big[i];
    FUZZ_CHECK(e.start_position > previous && e.start_position <= static_cast<int64_t>(size) + 1);
    previous = e.start_position;
    FUZZ_CHECK(e.name.size() == 16 && e.user_id.size() == 8 && e.date.size() == 8 && e.time.size() == 5 &&
               e.title.size() == 40);
    if (e.start_position > 1) FUZZ_CHECK(data[e.start_position - 2] == 3);
  }
  return 0;
}
