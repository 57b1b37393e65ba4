#include "mail/mail_export.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "mail/mail_layout.h"
#include "ui/platform/cp932_tables.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Trailing half-width and full-width blanks removed, leading half-width
// blanks too (the columns of the service's header lines are blank-padded).
std::string trimmed(std::string_view sjis) {
  std::string t = trim_blanks(sjis);
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  return t.substr(i);
}

// The bytes of columns first..last (1-based) of a line, fewer at its end.
std::string_view columns(std::string_view line, size_t first, size_t last) {
  if (line.size() < first) return {};
  return line.substr(first - 1, last - first + 1);
}

// A line without the CR that ends it.
std::string_view without_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool digits(std::string_view s, int& value) {
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Seconds since 1970 of a date and time in Japan (+0900); 0 when the values
// are no date.
int64_t japan_time(int year, int month, int day, int hour, int minute, int second) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return 0;
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - 9 * 3600;
}

// Two-digit years of the service's headers: 80 to 99 are 19xx, 00 to 79 20xx.
int full_year(int yy) { return yy >= 80 ? 1900 + yy : 2000 + yy; }

// A time in Japan as its calendar fields.
struct CivilTime {
  const char* weekday;
  const char* month;
  int64_t year;
  unsigned day, hour, minute, second;
};

CivilTime civil_time(int64_t t) {
  static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t local = t + 9 * 3600;
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t secs = local - days * 86400;
  // civil_from_days
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  return {kDays[((days % 7) + 7) % 7],
          kMonths[m - 1],
          y,
          d,
          static_cast<unsigned>(secs / 3600),
          static_cast<unsigned>(secs / 60 % 60),
          static_cast<unsigned>(secs % 60)};
}

// Two digits, the first a zero below 10 (or pad).
void put_two_digits(std::string& out, unsigned v, char pad = '0') {
  out += v < 10 ? pad : static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

void put_decimal(std::string& out, int64_t v) {
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, v).ptr;
  out.append(text, end);
}

void put_clock(std::string& out, const CivilTime& c) {
  put_two_digits(out, c.hour);
  out += ':';
  put_two_digits(out, c.minute);
  out += ':';
  put_two_digits(out, c.second);
}

// "Thu, 01 Jul 1994 12:34:00 +0900" for a time in Japan.
std::string rfc5322_date(int64_t t) {
  CivilTime c = civil_time(t);
  std::string out;
  out.reserve(40);
  out += c.weekday;
  out += ", ";
  put_two_digits(out, c.day);
  out += ' ';
  out += c.month;
  out += ' ';
  put_decimal(out, c.year);
  out += ' ';
  put_clock(out, c);
  out += " +0900";
  return out;
}

// The "From " line's date: "Thu Jul  1 12:34:00 1994" (asctime, in Japan).
std::string asctime_date(int64_t t) {
  CivilTime c = civil_time(t);
  std::string out;
  out.reserve(32);
  out += c.weekday;
  out += ' ';
  out += c.month;
  out += ' ';
  put_two_digits(out, c.day, ' ');
  out += ' ';
  put_clock(out, c);
  out += ' ';
  put_decimal(out, c.year);
  return out;
}

uint64_t fnv1a(std::string_view bytes, uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The last part of a path: the Message-ID names the file, not where it was.
std::string_view base_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// FNV-1a of two texts side by side: the two chains of multiplications do
// not wait for each other, so the processor runs them at once.
void fnv1a_two(std::string_view a, uint64_t& ha, std::string_view b, uint64_t& hb) {
  size_t n = std::min(a.size(), b.size());
  uint64_t x = ha, y = hb;
  for (size_t i = 0; i < n; ++i) {
    x = (x ^ static_cast<unsigned char>(a[i])) * 1099511628211ull;
    y = (y ^ static_cast<unsigned char>(b[i])) * 1099511628211ull;
  }
  ha = fnv1a(a.substr(n), x);
  hb = fnv1a(b.substr(n), y);
}

// A mail's identity is its file, its position and its bytes without what
// the program itself writes into a mail later: the deletion mark over the
// first three bytes and, in a send mail, the sending stamp (columns 22-40
// of the header line).  Marking a mail deleted or sent keeps its
// Message-ID and Maildir name.  The name earlier exports gave it hashed all
// of its bytes.  Each key is the hash of the file's name, the position and
// the bytes, then the position.
void add_identity(MailMessage& m, std::string_view file_name, const FramedMail& mail, bool send) {
  std::string pos;
  put_decimal(pos, mail.position);
  uint64_t prefix = fnv1a(base_name(file_name));
  prefix = fnv1a(std::string_view("\0", 1), prefix);
  prefix = fnv1a(pos, prefix);
  prefix = fnv1a(std::string_view("\0", 1), prefix);
  std::string_view all = mail.bytes;
  std::string_view own = all.substr(std::min<size_t>(3, all.size())), after_stamp;
  if (send && (starts_with(all, "#S ") || starts_with(all, "#D "))) {
    size_t line_end = all.find_first_of("\r\n");
    if (line_end == std::string_view::npos) line_end = all.size();
    if (line_end >= 40) {
      after_stamp = all.substr(40);
      own = all.substr(3, 18);
    }
  }
  uint64_t key = prefix, earlier = prefix;
  fnv1a_two(own, key, all.substr(0, own.size()), earlier);
  fnv1a_two(after_stamp, key, all.substr(own.size()), earlier);
  auto name = [&](uint64_t h) {
    std::string text(16, '0');
    for (int k = 15; k >= 0; --k, h >>= 4) text[static_cast<size_t>(k)] = "0123456789abcdef"[h & 15];
    return text + "." + pos;
  };
  std::string key_name = name(key);
  m.maildir_key = key_name + ".posmikan";
  m.earlier_key = name(earlier) + ".posmikan";
  m.headers.push_back({"Message-ID", "<" + key_name + "@posmikan.invalid>", {}});
}

// The text of header values: CP932 to UTF-8 on one line.
std::string header_text(std::string_view sjis, size_t& replaced) { return cp932_to_utf8(trimmed(sjis), replaced); }

void append_converted(std::string& out, std::string_view sjis, bool cr_cr_lf, size_t& replaced);

// The body: its lines, each ending in LF, without the empty lines at its
// end.  A line ends at LF, the CR before it dropped; a CR left at its end is
// dropped too (CR CR LF ends a line as CR LF does), and a last line without
// LF gets one.  Every other CR stands for nothing (U+FFFD, counted).
std::string body_text(std::string_view bytes, size_t& replaced) {
  auto empty_line = [](std::string_view line) { return line.empty() || line == "\r"; };
  size_t last_lf = bytes.rfind('\n');
  size_t tail_at = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  size_t end = bytes.size();
  if (empty_line(bytes.substr(tail_at))) {
    end = tail_at;
    // LF-ended lines that are empty, from the end.
    while (end > 0) {
      size_t before = end >= 2 ? bytes.rfind('\n', end - 2) : std::string_view::npos;
      size_t line_at = before == std::string_view::npos ? 0 : before + 1;
      if (!empty_line(bytes.substr(line_at, end - 1 - line_at))) break;
      end = line_at;
    }
    tail_at = end;
  }
  std::string out;
  append_converted(out, bytes.substr(0, tail_at), true, replaced);
  std::string_view tail = bytes.substr(tail_at, end - tail_at);
  if (!tail.empty()) {
    for (int k = 0; k < 2 && !tail.empty() && tail.back() == '\r'; ++k) tail.remove_suffix(1);
    append_converted(out, tail, true, replaced);
    out.push_back('\n');
  }
  return out;
}

// The address of a User-ID: its own characters, those a local part cannot
// hold encoded (and counted), so no User-ID can stand for another address.
std::string address(std::string_view user_id_sjis, const ExportSettings& s, size_t& encoded) {
  bool changed = false;
  std::string local = local_part_of(user_id_sjis, changed);
  encoded += changed;
  return local + "@" + s.domain;
}

// The date of a received mail's header fields: 0 when it cannot be read.
int64_t received_time(const ReceivedHeader& fields) {
  std::string_view date = fields.date, time = fields.time;
  int yy = 0, mm = 0, dd = 0, hh = 0, mi = 0;
  if (!(date.size() == 8 && digits(date.substr(0, 2), yy) && digits(date.substr(3, 2), mm) &&
        digits(date.substr(6, 2), dd)))
    return 0;
  if (!(time.size() == 5 && digits(time.substr(0, 2), hh) && digits(time.substr(3, 2), mi))) hh = mi = 0;
  return japan_time(full_year(yy), mm, dd, hh, mi, 0);
}

// The first line of a send mail, unsent, sent or deleted since.
bool send_or_deleted_header(std::string_view header) {
  return starts_with(header, "#S ") || starts_with(header, "#D ");
}

// The creation date of a send mail's header line: 0 when it cannot be read.
int64_t send_time(std::string_view header) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (send_or_deleted_header(header) && header.size() >= 21 && digits(header.substr(3, 4), y) &&
      digits(header.substr(8, 2), mo) && digits(header.substr(11, 2), d) && digits(header.substr(13, 2), h) &&
      digits(header.substr(16, 2), mi) && digits(header.substr(19, 2), se))
    return japan_time(y, mo, d, h, mi, se);
  return 0;
}

std::string_view first_line(std::string_view bytes) {
  std::string_view line = bytes.substr(0, std::min(bytes.find('\n'), bytes.size()));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

FramedMail framed_mail(std::string_view bytes, int64_t position) {
  // A DOS end-of-file mark ends the data of the mail it stands in.
  bytes = bytes.substr(0, std::min(bytes.find(static_cast<char>(kSub)), bytes.size()));
  return {position, bytes, is_deleted_mail(bytes)};
}

bool is_blank_mail(const FramedMail& mail) { return mail.bytes.find_first_not_of("\r\n") == std::string_view::npos; }

std::vector<FramedMail> split_mail_file(std::string_view file) {
  std::vector<FramedMail> mails;
  MailSpan span;
  for (bool more = mail_at(file, 0, false, span); more; more = next_mail(file, span, false, span)) {
    FramedMail mail = framed_mail(file.substr(span.start, span.end - span.start), static_cast<int64_t>(span.start) + 1);
    if (!is_blank_mail(mail)) mails.push_back(mail);
  }
  return mails;
}

char detect_mail_kind(std::string_view file) {
  // A send mail deleted since still has its creation date after "#D ".
  for (const FramedMail& m : split_mail_file(file))
    if (starts_with(m.bytes, "#S ") || (m.deleted && send_time(first_line(m.bytes)))) return 'S';
  return 'R';
}

namespace {
void append_converted(std::string& out, std::string_view sjis, bool cr_cr_lf, size_t& replaced);
}  // namespace

std::string cp932_to_utf8(std::string_view sjis, size_t& replaced) {
  std::string out;
  append_cp932_as_utf8(out, sjis, replaced);
  return out;
}

namespace {

// The UTF-8 of a CP932 code: up to three bytes (every CP932 character is in
// the Basic Multilingual Plane) and their count, 0 for no character.
struct Utf8Code {
  char bytes[3];
  uint8_t size;
};

// The UTF-8 of every two-byte code, by lead index and trail byte (0x40 to
// 0xFC), built once from the CP932 table.  slot gives a byte's lead index
// (-1: no lead byte); three tells the leads all of whose characters take
// three bytes in UTF-8 (all but those of symbols, Greek and Cyrillic), where
// the output moves on without waiting for the table's count.
struct PairTable {
  Utf8Code codes[cp932::kLeads][cp932::kTrails];
  int8_t slot[256];
  bool three[cp932::kLeads];
};

Utf8Code utf8_code(uint32_t cp) {
  std::string u;
  if (cp) append_utf8(u, cp);
  Utf8Code c{{0, 0, 0}, static_cast<uint8_t>(u.size())};
  std::memcpy(c.bytes, u.data(), u.size());
  return c;
}

const PairTable& pair_table() {
  static const PairTable* const table = [] {
    auto* t = new PairTable;
    for (int b = 0; b < 256; ++b)
      t->slot[b] =
          static_cast<int8_t>(is_sjis_lead(static_cast<uint8_t>(b)) ? cp932::lead_index(static_cast<uint8_t>(b)) : -1);
    for (int lead = 0; lead < cp932::kLeads; ++lead) {
      t->three[lead] = true;
      for (int trail = 0; trail < cp932::kTrails; ++trail) {
        Utf8Code c = utf8_code(cp932::kDecode[lead][trail]);
        t->codes[lead][trail] = c;
        if (c.size != 0 && c.size != 3) t->three[lead] = false;
      }
    }
    return t;
  }();
  return *table;
}

// Writes the three bytes of U+FFFD.
char* put_replacement(char* o) {
  std::memcpy(o, "\xef\xbf\xbd", 3);
  return o + 3;
}

// How many bytes from p on (at most 16, fewer than end - p when fewer are
// left) are plain: printable ASCII, TAB and LF, which stand for themselves.
// They are copied to o, which has room for 16 bytes.
size_t copy_plain_run(const uint8_t* p, const uint8_t* end, char* o) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    // Bytes from 0x80 on are negative, so below 0x20 too.
    __m128i odd = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    __m128i fine = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
    unsigned special = static_cast<unsigned>(_mm_movemask_epi8(odd)) & ~static_cast<unsigned>(_mm_movemask_epi8(fine));
    return special ? static_cast<size_t>(__builtin_ctz(special)) : 16;
  }
#endif
  size_t n = 0;
  for (; p + n < end && n < 16; ++n) {
    uint8_t b = p[n];
    if (!((b >= 0x20 && b < 0x7F) || b == '\n' || b == '\t')) break;
    o[n] = static_cast<char>(b);
  }
  return n;
}

}  // namespace

// Runs of plain ASCII are copied sixteen bytes at a time; every other byte
// goes through the table of two-byte codes or the rules for single bytes.
// The output is written into room made beforehand: a byte of input gives at
// most three of output (U+FFFD, a half-width katakana).
void append_cp932_as_utf8(std::string& out, std::string_view sjis, size_t& replaced) {
  append_converted(out, sjis, false, replaced);
}

namespace {

// The converter itself.  With cr_cr_lf, CR CR LF ends a line as CR LF does
// (the body's line ends, see body_text).
void append_converted(std::string& out, std::string_view sjis, bool cr_cr_lf, size_t& replaced) {
  const PairTable& table = pair_table();
  const size_t start = out.size();
  out.resize(start + 3 * sjis.size() + 16);
  char* const first = out.data() + start;
  char* o = first;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(sjis.data());
  const uint8_t* const end = p + sjis.size();
  while (p < end) {
    size_t n = copy_plain_run(p, end, o);
    p += n;
    o += n;
    if (n == 16) continue;
    // The two-byte characters that follow.
    while (p + 1 < end) {
      int slot = table.slot[*p];
      unsigned trail = p[1] - 0x40u;
      if (slot < 0 || trail >= static_cast<unsigned>(cp932::kTrails)) break;
      const Utf8Code& c = table.codes[slot][trail];
      if (!c.size) break;
      std::memcpy(o, c.bytes, 3);  // the room is there; only c.size bytes count
      if (table.three[slot])
        o += 3;
      else
        o += c.size;
      p += 2;
    }
    if (p == end || (*p >= 0x20 && *p < 0x7F) || *p == '\n' || *p == '\t') continue;
    // A byte that is neither plain nor the first of a two-byte character.
    uint8_t b = *p++;
    if (b == '\r' && p < end && (*p == '\n' || (cr_cr_lf && p + 1 < end && p[0] == '\r' && p[1] == '\n')))
      continue;                      // a line end: the LF is copied next
    if (is_halfwidth_katakana(b)) {  // U+FF61 to U+FF9F
      uint32_t cp = 0xFF61 + (b - 0xA1);
      o[0] = static_cast<char>(0xEF);
      o[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      o[2] = static_cast<char>(0x80 | (cp & 0x3F));
      o += 3;
    } else {  // a control byte, a lone CR, a byte that is no character
      o = put_replacement(o);
      ++replaced;
    }
  }
  out.resize(start + static_cast<size_t>(o - first));
}

}  // namespace

MailMessage received_mail_message(std::string_view file_name, const FramedMail& mail, const ExportSettings& s,
                                  size_t& replaced) {
  MailMessage m;
  m.headers.reserve(8);
  m.deleted = mail.deleted;
  ReceivedLines head = received_header_lines(mail.bytes);
  ReceivedHeader fields = decode_received_header(without_line_end(head.line1), head.line2);
  std::string name = header_text(fields.name, replaced);
  std::string user_id = trimmed(fields.user_id);
  m.unix_time = received_time(fields);
  if (!m.unix_time) m.date_text = header_text(std::string(fields.date) + " " + std::string(fields.time), replaced);
  std::string from = user_id.empty() ? "unknown@" + s.domain : address(user_id, s, m.ids_encoded);
  m.envelope_sender = from;
  m.headers.push_back({"From", "", mailbox_pieces(name, from)});
  if (m.unix_time) m.headers.push_back({"Date", rfc5322_date(m.unix_time), {}});
  m.headers.push_back({"Subject", header_text(fields.title, replaced), {}});
  add_identity(m, file_name, mail, false);
  m.body = body_text(mail.bytes.substr(head.body), replaced);
  return m;
}

MailMessage send_mail_message(std::string_view file_name, const FramedMail& mail, const ExportSettings& s,
                              size_t& replaced) {
  MailMessage m;
  m.headers.reserve(8);
  m.deleted = mail.deleted;
  // The header lines as every reader takes them (mail_layout): a marker in
  // the body is body text.
  size_t body_start = 0;
  SendHeader head = decode_send_header(mail.bytes, body_start);
  std::string_view header = first_line(mail.bytes);
  bool has_header = head.system || head.deleted;
  std::string destination = head.destination, subject;
  for (char c : head.subject)
    if (c != '\r') subject.push_back(c);
  bool have_subject = head.has_subject;
  m.unix_time = send_time(header);
  if (!m.unix_time) m.date_text = has_header ? header_text(columns(header, 4, 21), replaced) : "";
  bool sent = has_header && header.size() >= 32 && columns(header, 25, 32).find_first_not_of(' ') != std::string::npos;
  m.draft = !sent;
  std::string from_name, from_addr;
  split_mailbox(s.from, from_name, from_addr);
  m.envelope_sender = from_addr.empty() ? "posmikan" : from_addr;
  if (!from_addr.empty()) m.headers.push_back({"From", "", mailbox_pieces(from_name, from_addr)});
  m.headers.push_back({"To", "", destination_pieces(cp932_to_utf8(destination, replaced), s.domain, m.not_addresses)});
  if (m.unix_time) m.headers.push_back({"Date", rfc5322_date(m.unix_time), {}});
  if (have_subject) m.headers.push_back({"Subject", header_text(subject, replaced), {}});
  if (sent) {
    std::string_view stamp = columns(header, 23, 40);
    m.headers.push_back(
        {"X-Posmikan-Sent",
         cp932_to_utf8(stamp.substr(0, 10), replaced) + " " + cp932_to_utf8(stamp.substr(10), replaced) + " +0900",
         {}});
  }
  add_identity(m, file_name, mail, true);
  m.body = body_text(mail.bytes.substr(body_start), replaced);
  return m;
}

int64_t mail_time(char kind, const FramedMail& mail) {
  if (kind == 'S') return send_time(first_line(mail.bytes));
  ReceivedLines head = received_header_lines(mail.bytes);
  return received_time(decode_received_header(without_line_end(head.line1), head.line2));
}

void supply_date(MailMessage& m, int64_t t) {
  m.unix_time = t;
  auto at = m.headers.begin();
  while (at != m.headers.end() && (at->name == "From" || at->name == "To")) ++at;
  at = m.headers.insert(at, {"Date", rfc5322_date(t), {}});
  m.headers.insert(at + 1, {"X-Posmikan-Date", m.date_text.empty() ? "(none)" : m.date_text, {}});
}

std::string render_message(const MailMessage& m, ExportCharset charset, size_t& fell_back) {
  std::string out;
  for (const MessageHeader& h : m.headers)
    out += h.pieces.empty() ? text_field(h.name, h.text, charset) : structured_field(h.name, h.pieces, charset);
  out += "MIME-Version: 1.0\n";
  std::string jis_body;
  bool jis = charset == ExportCharset::iso2022jp && utf8_to_iso2022jp(m.body, jis_body);
  if (charset == ExportCharset::iso2022jp && !jis) ++fell_back;
  std::string_view body = jis ? std::string_view(jis_body) : std::string_view(m.body);
  bool ascii = std::all_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  out += std::string("Content-Type: text/plain; charset=") + (jis ? "ISO-2022-JP" : "UTF-8") + "\n";
  // A line longer than a message may hold (998 octets) goes out
  // quoted-printable, with soft line breaks.
  if (longest_line(body) > 998) return out + "Content-Transfer-Encoding: quoted-printable\n\n" + quoted_printable(body);
  out += ascii ? "Content-Transfer-Encoding: 7bit\n" : "Content-Transfer-Encoding: 8bit\n";
  out.reserve(out.size() + 1 + body.size());
  out += "\n";
  out.append(body);
  return out;
}

std::string mbox_entry(const MailMessage& m, std::string_view rendered) {
  std::string out;
  append_mbox_entry(out, m, rendered);
  return out;
}

void append_mbox_entry(std::string& out, const MailMessage& m, std::string_view rendered) {
  out += "From ";
  out += m.envelope_sender;
  out += ' ';
  out += asctime_date(m.unix_time);
  out += '\n';
  size_t body_at = rendered.find("\n\n");
  std::string_view head = rendered.substr(0, body_at == std::string_view::npos ? rendered.size() : body_at + 1);
  std::string_view body = body_at == std::string_view::npos ? std::string_view() : rendered.substr(body_at + 2);
  out.append(head);
  // mutt's status headers: R read, O old; X-Status D deleted, T draft.
  out += m.seen ? "Status: RO\n" : "Status: O\n";
  if (m.deleted || m.draft) {
    out += "X-Status: ";
    if (m.deleted) out += 'D';
    if (m.draft) out += 'T';
    out += '\n';
  }
  out += '\n';
  // A line that is "From " after any number of ">" gets one ">" more.  The
  // body is copied whole between such lines.
  size_t copied = 0;
  for (size_t at = body.find("From "); at != std::string_view::npos; at = body.find("From ", at + 5)) {
    size_t line_at = at;
    while (line_at > 0 && body[line_at - 1] == '>') --line_at;
    if (line_at > 0 && body[line_at - 1] != '\n') continue;
    out.append(body.substr(copied, line_at - copied));
    out += '>';
    copied = line_at;
  }
  out.append(body.substr(copied));
  if (!body.empty() && body.back() != '\n') out += '\n';  // every line ends in LF
  out += '\n';
}

std::string maildir_name(const MailMessage& m) {
  std::string flags;  // in ASCII order, as Maildir readers expect
  if (m.draft) flags += "D";
  if (m.seen) flags += "S";
  if (m.deleted) flags += "T";
  return m.maildir_key + ":2," + flags;
}

std::string log_to_utf8(std::string_view log, size_t& replaced) {
  std::string out;
  out.reserve(log.size() * 3 / 2);
  for (size_t i = 0; i < log.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(log[i]);
    if (b == '\r' && i + 1 < log.size() && log[i + 1] == '\n') continue;
    if (b == '\n') {
      out.push_back('\n');
    } else if (b < 0x20 || b == 0x7F) {
      out.push_back('^');
      out.push_back(b == 0x7F ? '?' : static_cast<char>(b + 0x40));
    } else if (is_sjis_lead(b) && i + 1 < log.size() && sjis_pair_to_codepoint(b, uint8_t(log[i + 1]))) {
      append_utf8(out, sjis_pair_to_codepoint(b, uint8_t(log[i + 1])));
      ++i;
    } else if (uint32_t cp = sjis_single_to_codepoint(b)) {
      append_utf8(out, cp);
    } else {
      append_utf8(out, 0xFFFD);
      ++replaced;
    }
  }
  return out;
}

std::string_view identity_file_name(std::string_view path) { return base_name(path); }

}  // namespace pmk
