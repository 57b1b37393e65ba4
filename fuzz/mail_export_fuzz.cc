// The export of arbitrary mail files: every message is a well-formed
// header of 7-bit lines (continuations start with a blank or TAB, no line over 998
// octets, no empty line inside it) and a body of lines within 998 octets,
// in both layouts and both charsets.  Input: a flag byte (bit 0 the layout,
// bit 1 the charset), the file.
#include "fuzz_support.h"
#include "mail/mail_export.h"

using namespace pmk;

namespace {

void check_message(const std::string& r) {
  size_t blank = r.find("\n\n");
  FUZZ_CHECK(blank != std::string::npos);
  std::string_view head(r.data(), blank + 1);
  size_t start = 0;
  while (start < head.size()) {
    size_t lf = head.find('\n', start);
    std::string_view line = head.substr(start, lf - start);
    FUZZ_CHECK(!line.empty() && line.size() <= 998);
    if (start == 0 || (line[0] != ' ' && line[0] != '\t'))
      FUZZ_CHECK(line.find(": ") != std::string_view::npos || line.back() == ':');
    for (unsigned char c : line) FUZZ_CHECK((c >= 0x20 && c < 0x7F) || c == '\t');
    start = lf + 1;
  }
  std::string_view body(r.data() + blank + 2, r.size() - blank - 2);
  start = 0;
  while (start < body.size()) {
    size_t lf = body.find('\n', start);
    if (lf == std::string_view::npos) lf = body.size();
    FUZZ_CHECK(lf - start <= 998);
    FUZZ_CHECK(body.substr(start, lf - start).find('\r') == std::string_view::npos);
    start = lf + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  ExportSettings s;
  s.include_deleted = true;
  s.charset = data[0] & 2 ? ExportCharset::iso2022jp : ExportCharset::utf8;
  s.from = "Me <me@example.jp>";
  for (const FramedMail& mail : split_mail_file(file)) {
    size_t replaced = 0, fell_back = 0;
    MailMessage m = data[0] & 1 ? send_mail_message("SNDMAIL.FIL", mail, s, replaced)
                                : received_mail_message("RECMAIL.FIL", mail, s, replaced);
    if (!m.unix_time) supply_date(m, 981140706);
    check_message(render_message(m, s.charset, fell_back));
  }
  return 0;
}
