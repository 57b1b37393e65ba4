// load_mail_text over arbitrary bytes from an arbitrary position: at most
// 300 lines of at most 80 bytes without LF, ETX or SUB, the same result
// whatever the block size.  Input: two position bytes, the file.
#include "directory/mail_index.h"
#include "fuzz_support.h"

using namespace pmk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::enter_work_directory();
  static fuzz::FuzzWorld world;
  int64_t position = 1 + ((data[0] << 8 | data[1]) % (size + 1));
  std::string_view file(reinterpret_cast<const char*>(data) + 2, size - 2);
  fuzz::write_bytes_to("TEXT.FIL", file);
  static DisplayLines a, b;
  int count_a = load_mail_text(world.ctx, "TEXT.FIL", position, a);
  int count_b = load_mail_text(world.ctx, "TEXT.FIL", position, b, fuzz::small_block(data, size));
  FUZZ_CHECK(count_a == count_b && count_a >= 1 && count_a <= kMaxDisplayLines);
  for (int k = 1; k <= kMaxDisplayLines; ++k) {
    FUZZ_CHECK(a[k] == b[k]);
    FUZZ_CHECK(a[k].size() <= 80 && a[k].find_first_of(std::string_view("\n\x03\x1a", 3)) == std::string::npos);
    if (k > count_a) FUZZ_CHECK(a[k].empty());
  }
  return 0;
}
