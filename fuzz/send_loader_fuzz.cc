// load_send_mail over arbitrary bytes from an arbitrary position: at most
// 300 lines within the line limit, no CR in them, the same result whatever
// the block size.  Input: a mode byte, two position bytes, the file.
#include "fuzz_support.h"
#include "mail/mail_loaders.h"

using namespace pmk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  fuzz::enter_work_directory();
  static fuzz::FuzzWorld world;
  world.ctx.mode_code = (data[0] & 1) ? 3100 : 2400;
  size_t limit = (data[0] & 1) ? 72 : 80;
  int64_t position = 1 + ((data[1] << 8 | data[2]) % (size + 2));
  std::string_view file(reinterpret_cast<const char*>(data) + 3, size - 3);
  fuzz::write_bytes_to("SEND.FIL", file);
  static DisplayLines a, b;
  std::string dest_a, subj_a, dest_b, subj_b;
  int count_a = -1, count_b = -1;
  FUZZ_CHECK(load_send_mail(world.ctx, "SEND.FIL", position, a, dest_a, subj_a, count_a) == 0);
  FUZZ_CHECK(
      load_send_mail(world.ctx, "SEND.FIL", position, b, dest_b, subj_b, count_b, fuzz::small_block(data, size)) == 0);
  FUZZ_CHECK(count_a == count_b && dest_a == dest_b && subj_a == subj_b);
  FUZZ_CHECK(count_a >= 0 && count_a <= kMaxDisplayLines);
  FUZZ_CHECK(subj_a.size() <= 40);
  for (int k = 1; k <= count_a; ++k) {
    FUZZ_CHECK(a[k] == b[k]);
    FUZZ_CHECK(a[k].size() <= limit && a[k].find('\r') == std::string::npos);
  }
  return 0;
}
