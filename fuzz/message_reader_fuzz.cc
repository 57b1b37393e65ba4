// The import's message reader over arbitrary bytes: the input split as an
// mbox (with a small limit, so that passing over a message too large is
// reached), and each message read as the import reads it, through GMime
// (headers and RFC 2047 words, MIME structure and boundaries, transfer
// encodings, charset labels, HTML), then written as a received mail.  Each
// message's bytes are also taken as header values and text in each charset
// reader and as HTML, so that every reader sees bytes GMime would have
// refused or repaired.  Every mail must be one the readers frame as one
// received mail: lines of CR LF, no ETX, SUB or other control byte but TAB,
// a header line of 54 bytes, and whole CP932 characters only.
#include <fcntl.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "mail/mail_layout.h"
#include "mail/mime_import.h"
#include "ui/platform/sjis.h"

using namespace pmk;

namespace {

void check_mail(const std::string& mail) {
  FUZZ_CHECK(mail.size() >= 4 && mail.compare(mail.size() - 2, 2, "\r\n") == 0);
  FUZZ_CHECK(mail.find("\r\n") == 54);
  for (size_t i = 0; i < mail.size();) {
    uint8_t b = static_cast<uint8_t>(mail[i]);
    if (b == '\r') {
      FUZZ_CHECK(i + 1 < mail.size() && mail[i + 1] == '\n');
      i += 2;
      continue;
    }
    FUZZ_CHECK(b != '\n');  // every LF follows a CR
    FUZZ_CHECK(b == '\t' || b >= 0x20);
    FUZZ_CHECK(b != 0x7f);
    if (is_sjis_lead(b)) {
      FUZZ_CHECK(i + 1 < mail.size() && is_sjis_trail(static_cast<uint8_t>(mail[i + 1])));
      i += 2;
    } else {
      FUZZ_CHECK(b < 0x80 || is_halfwidth_katakana(b));
      ++i;
    }
  }
  MailSpan span;
  FUZZ_CHECK(mail_at(mail, 0, false, span) && span.end == mail.size() &&
             !span.deleted == (mail.compare(0, 3, "#D ") != 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::enter_work_directory();
  static const char* const kCharsets[] = {"iso-2022-jp", "shift_jis", "euc-jp", "utf-8", "iso-8859-1", "x-none"};
  const char* charset = kCharsets[data[0] % 6];
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::write_bytes_to("FUZZ.MBOX", std::string("From x\n").append(input));
  int fd = ::open("FUZZ.MBOX", O_RDONLY | O_CLOEXEC);
  if (fd < 0) abort();
  MboxReader r;
  r.fd = fd;
  r.max_message = 4096;
  r.read_block = fuzz::small_block(data, size);  // refills in the middle of lines
  std::string message;
  int count = 0;
  for (MboxNext n; (n = next_mbox_message(r, message)) != MboxNext::end && n != MboxNext::failed && count < 64;
       ++count) {
    FUZZ_CHECK(n == MboxNext::too_large || message.size() <= r.max_message + 1);
    if (n != MboxNext::message) continue;
    {
      ImportedMessage read;
      std::string why;
      ImportCounts c;
      if (read_message(message, read, why)) {
        FUZZ_CHECK(read.text_is_cp932 || read.text_cp932.empty());
        check_mail(received_mail_bytes(read, ImportSettings{}, c));
      } else {
        FUZZ_CHECK(!why.empty());
      }
    }
    ImportedMessage m;
    size_t third = message.size() / 3;
    m.name = message.substr(0, third);
    m.address = message.substr(third, third / 2);
    m.subject = message.substr(third + third / 2, third / 2);
    m.has_date = !message.empty() && (message[0] & 1);
    m.unix_time = static_cast<int64_t>(message.size()) * 86399 * (message.empty() || (message[0] & 2) ? 1 : -1);
    ImportCounts c;
    if (!message.empty() && (message[0] & 4)) {
      m.text = html_to_plain_text(message);
    } else {
      m.text_is_cp932 = true;
      charset_to_cp932_text(message, charset, m.text_cp932, c);
    }
    if (!message.empty() && (message[0] & 8)) m.attachments.push_back(message.substr(0, 40));
    check_mail(received_mail_bytes(m, ImportSettings{}, c));
  }
  ::close(fd);
  return 0;
}
