// The send-mail index over arbitrary bytes: the same entries whatever the
// block size, start and end positions inside the file and in order.
#include <array>
#include <string>
#include <vector>

#include "directory/id_directory.h"
#include "directory/mail_index.h"
#include "fuzz_support.h"
#include "mail/mail_file.h"
#include "ui/platform/sjis.h"

using namespace pmk;

namespace {

bool same(const MailIndexEntry& a, const MailIndexEntry& b) {
  return a.name == b.name && a.user_id == b.user_id && a.date == b.date && a.time == b.time &&
         a.sent_date == b.sent_date && a.title == b.title && a.start_position == b.start_position &&
         a.end_position == b.end_position;
}

// The scan as the mail file format states it, line by line over the whole
// file in memory: the oracle for the block scanner.
std::vector<MailIndexEntry> reference_index(std::string_view data, const std::vector<UserIdEntry>& directory,
                                            int& unsent) {
  std::vector<MailIndexEntry> index;
  unsent = 0;
  size_t data_end = std::min(data.find('\x1a'), data.size());
  size_t pos = 0;
  for (;;) {
    size_t etx = std::min(data.find('\x03', pos), data_end);
    std::string_view mail = data.substr(pos, etx - pos);
    size_t lf = mail.find('\n');
    if (lf != std::string_view::npos && mail.substr(0, 3) != "#D ") {
      MailIndexEntry e = blank_mail_index_entry();
      e.user_id = SJ("宛先なし");
      e.title = fit_width(SJ("題名なし"), 40);
      e.start_position = static_cast<int64_t>(pos) + 1;
      e.end_position = static_cast<int64_t>(etx);
      std::string_view header = mail.substr(0, lf);
      auto cols = [&](size_t first, size_t width) {
        return fit_width(header.size() < first ? std::string_view() : header.substr(first - 1), width);
      };
      if (header.substr(0, 3) == "#S ") {
        e.date = cols(6, 8);
        e.time = cols(14, 5);
        e.sent_date = header.size() >= 50 ? cols(25, 8) : "00000000";
        if (e.sent_date == "        ") ++unsent;
      }
      // The header lines: after the "#S " (or "#D ") line, each line that
      // begins with a marker of a kind not yet given, decided by its first
      // 256 bytes; the first other line starts the body.
      bool to = false, sub = false;
      auto begins = [](std::string_view line, const std::array<std::string, 3>& markers) {
        for (const std::string& m : markers)
          if (line.substr(0, m.size()) == m) return true;
        return false;
      };
      size_t at = (header.substr(0, 3) == "#S " || header.substr(0, 3) == "#D ") ? lf + 1 : 0;
      while (at <= mail.size()) {
        size_t end = std::min(mail.find('\n', at), mail.size());
        std::string_view line = mail.substr(at, std::min<size_t>(end - at, 256));
        bool d = !to && begins(line, destination_markers()), s = !sub && begins(line, subject_markers());
        if (!d && !s) break;
        std::string value;
        if (!to && destination_of_line(line, value)) {
          e.user_id = fit_width(value, 8);
          std::string name;
          look_up_user_id(directory, value, name);
          e.name = fit_width(name, 16);
          to = true;
        }
        if (!sub && subject_of_line(line, value)) {
          e.title = fit_width(value, 40);
          sub = true;
        }
        at = end + 1;
      }
      index.push_back(std::move(e));
    }
    if (etx >= data_end) break;
    pos = etx + 1;
  }
  return index;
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
  static std::vector<UserIdEntry> directory;
  if (directory.empty()) read_id_directory(world.ctx, directory);
  int unsent_reference = -1;
  std::vector<MailIndexEntry> reference =
      reference_index(std::string_view(reinterpret_cast<const char*>(data), size), directory, unsent_reference);
  FUZZ_CHECK(reference.size() == big.size() && unsent_reference == unsent_big);
  int64_t previous_end = 0;
  for (size_t i = 0; i < big.size(); ++i) {
    FUZZ_CHECK(same(big[i], small[i]) && same(big[i], reference[i]));
    const MailIndexEntry& e = big[i];
    FUZZ_CHECK(e.start_position > previous_end && e.start_position <= static_cast<int64_t>(size));
    FUZZ_CHECK(e.end_position >= e.start_position && e.end_position <= static_cast<int64_t>(size));
    previous_end = e.end_position;
    FUZZ_CHECK(e.name.size() == 16 && e.user_id.size() == 8 && e.date.size() == 8 && e.time.size() == 5 &&
               e.sent_date.size() == 8 && e.title.size() == 40);
  }
  return 0;
}
