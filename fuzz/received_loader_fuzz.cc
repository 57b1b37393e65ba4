// load_received_mail over arbitrary bytes from an arbitrary position: at
// most 300 lines of at most 80 bytes, no LF, ETX or SUB in them, the same
// result whatever the block size.  Input: two position bytes, the file.
#include "fuzz_support.h"
#include "mail/mail_loaders.h"

using namespace pmk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::enter_work_directory();
  static fuzz::FuzzWorld world;
  int64_t position = 1 + ((data[0] << 8 | data[1]) % (size + 1));
  std::string_view file(reinterpret_cast<const char*>(data) + 2, size - 2);
  fuzz::write_bytes_to("RECV.FIL", file);
  static DisplayLines a, b;
  int count_a = -1, count_b = -1;
  load_received_mail(world.ctx, "RECV.FIL", position, a, count_a);
  load_received_mail(world.ctx, "RECV.FIL", position, b, count_b, fuzz::small_block(data, size));
  FUZZ_CHECK(count_a == count_b && count_a >= 1 && count_a <= kMaxDisplayLines);
  for (int k = 1; k <= kMaxDisplayLines; ++k) {
    FUZZ_CHECK(a[k] == b[k]);
    FUZZ_CHECK(a[k].size() <= 80 && a[k].find_first_of(std::string_view("\n\x03\x1a", 3)) == std::string::npos);
    if (k > count_a) FUZZ_CHECK(a[k].empty());
  }
  return 0;
}
