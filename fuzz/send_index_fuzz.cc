// The send-mail index over arbitrary bytes: the same entries whatever the
// block size, start and end positions inside the file and in order.
#include <vector>

#include "directory/mail_index.h"
#include "fuzz_support.h"
#include "ui/platform/sjis.h"

using namespace pmk;

namespace {

bool same(const MailIndexEntry& a, const MailIndexEntry& b) {
  return a.name == b.name && a.user_id == b.user_id && a.date == b.date && a.time == b.time &&
         a.sent_date == b.sent_date && a.title == b.title && a.start_position == b.start_position &&
         a.end_position == b.end_position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_work_directory();
  static fuzz::FuzzWorld world;
  static bool directory_written = false;
  if (!directory_written) {
    fuzz::write_bytes_to("ID.FIL", "\"ABC12345\",\"" + SJ("山田") + "\",\"\"\r\n\"X\",\"x\",\"\"\r\n");
    directory_written = true;
  }
  fuzz::write_bytes_to("MAIL.FIL", std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<MailIndexEntry> big, small;
  int unsent_big = -1, unsent_small = -1, code_big = -1, code_small = -1;
  int n = index_send_mail_file(world.ctx, "MAIL.FIL", big, unsent_big, code_big);
  int m = index_send_mail_file(world.ctx, "MAIL.FIL", small, unsent_small, code_small, fuzz::small_block(data, size));
  FUZZ_CHECK(n == m && unsent_big == unsent_small && code_big == 0 && code_small == 0);
  FUZZ_CHECK(static_cast<size_t>(n) == big.size() && unsent_big <= n);
  int64_t previous_end = 0;
  for (size_t i = 0; i < big.size(); ++i) {
    FUZZ_CHECK(same(big[i], small[i]));
    const MailIndexEntry& e = big[i];
    FUZZ_CHECK(e.start_position > previous_end && e.start_position <= static_cast<int64_t>(size));
    FUZZ_CHECK(e.end_position >= e.start_position && e.end_position <= static_cast<int64_t>(size));
    previous_end = e.end_position;
    FUZZ_CHECK(e.name.size() == 16 && e.user_id.size() == 8 && e.date.size() == 8 && e.time.size() == 5 &&
               e.sent_date.size() == 8 && e.title.size() == 40);
  }
  return 0;
}
