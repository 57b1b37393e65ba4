// The received-mail index over arbitrary bytes: the same entries whatever
// the block size, positions inside the file and in order, fixed widths.
#include <vector>

#include "directory/mail_index.h"
#include "fuzz_support.h"
#include "search_matcher_check.h"
#include "ui/platform/sjis.h"

using namespace pmk;

namespace {

bool same(const MailIndexEntry& a, const MailIndexEntry& b) {
  return a.name == b.name && a.user_id == b.user_id && a.date == b.date && a.time == b.time && a.title == b.title &&
         a.start_position == b.start_position;
}

// The scan as the mail file format states it, over the whole file in
// memory: the oracle for the block scanner.
std::vector<MailIndexEntry> reference_index(std::string_view data) {
  std::vector<MailIndexEntry> index;
  if (data.size() <= 1) return index;
  auto cols = [](std::string_view line, size_t first, size_t width) {
    return fit_width(line.size() < first ? std::string_view() : line.substr(first - 1), width);
  };
  // Every ETX ends a mail, inside its header lines too; one at the very
  // end of the file starts none.
  size_t pos = 0;
  for (;;) {
    size_t etx = std::min(data.find('\x03', pos), data.size());
    std::string_view mail = data.substr(pos, etx - pos);
    size_t lf = std::min(mail.find('\n'), mail.size());
    std::string_view line1 = mail.substr(0, lf);
    size_t second = std::min(lf + 1, mail.size());
    size_t second_end = std::min(mail.find_first_of("\r\n", second), mail.size());
    std::string_view line2 = mail.substr(second, second_end - second);
    if (line1.substr(0, 3) != "#D ") {
      MailIndexEntry e = blank_mail_index_entry();
      e.name = cols(line1, 5, 16);
      e.user_id = cols(line1, 23, 8);
      e.date = cols(line1, 41, 8);
      e.time = cols(line1, 50, 5);
      e.title = cols(line2, 11, 40);
      e.start_position = static_cast<int64_t>(pos) + 1;
      index.push_back(std::move(e));
    }
    if (etx + 1 >= data.size()) break;
    pos = etx + 1;
  }
  return index;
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
  std::vector<MailIndexEntry> reference = reference_index(std::string_view(reinterpret_cast<const char*>(data), size));
  FUZZ_CHECK(reference.size() == big.size());
  int64_t previous = 0;
  for (size_t i = 0; i < big.size(); ++i) {
    FUZZ_CHECK(same(big[i], small[i]) && same(big[i], reference[i]));
    const MailIndexEntry& e = big[i];
    FUZZ_CHECK(e.start_position > previous && e.start_position <= static_cast<int64_t>(size));
    previous = e.start_position;
    FUZZ_CHECK(e.name.size() == 16 && e.user_id.size() == 8 && e.date.size() == 8 && e.time.size() == 5 &&
               e.title.size() == 40);
    if (e.start_position > 1) FUZZ_CHECK(data[e.start_position - 2] == 3);
  }
  fuzz::check_search_matcher("MAIL.FIL", data, size);
  return 0;
}
