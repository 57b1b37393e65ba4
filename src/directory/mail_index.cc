#include "directory/mail_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "directory/id_directory.h"
#include "mail/mail_file.h"
#include "mail/mail_loaders.h"
#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

// Opens a mail file for the scanners: no report of a missing file.  Read
// only: a read-only file is indexed, and a missing one is not created (the
// scan cannot open it).
bool open_for_scan(Context& ctx, std::string_view file_name, int& file) {
  ctx.current_file_name = "NOP";
  ctx.last_error = 0;
  return open_file(ctx, kOpenRead, file_name, file) && ctx.last_error == 0;
}

// The User-ID directory as the scanner consults it, read once for the whole
// scan: for each User-ID without its trailing blanks, the name of the last
// entry that has it.  A value equals an entry's User-ID blank-padded to 45
// exactly when it is at most 45 bytes and equal to it without the trailing
// blanks of both.  The names are kept as the index shows them.
std::string_view without_trailing_blanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

struct DirectoryNames {
  std::unordered_map<std::string, FixedText<16>> map;
};

namespace {

DirectoryNames directory_names(const std::vector<UserIdEntry>& entries) {
  DirectoryNames names;
  for (const UserIdEntry& e : entries)
    names.map.insert_or_assign(std::string(without_trailing_blanks(e.user_id)),
                               FixedText<16>(e.name));  // the last wins
  return names;
}

// Room for the entries of a file of this length, taking mails of 1 KB (a
// screen or two of text, as most mail is): the index then seldom grows and
// copies itself.  The room is capped at 64 Ki entries (8 MB): a huge or
// sparse file must not reserve memory it may never fill, and a longer index
// grows as it goes.
size_t expected_mails(int64_t length) {
  return static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(length, 0) / 1024 + 1, 65536));
}

// The send-mail scan goes mail by mail: the end of the mail (its ETX, or a
// SUB that ends the data) is found with memchr, then only the mail's first
// lines are read: the "#S " line and the header lines after it
// (mail_layout).  The body is never looked at, so a mail costs a few short
// reads however long it is.  Entries are plain fixed-width records filled in
// place, and the User-ID directory is read once into a hash map, so a mail
// costs no file access and, unless its destination is typed in full-width
// characters, no allocation.

// The bytes of the longest marker ("ＳＵＢ：", "題名：" with its two-byte
// colon): enough of a line's start to tell whether it may be a header line.
constexpr size_t kLongestMarker = 8;

// The first kHeaderLineScan bytes of the line [from, end): a view into the
// window when it holds them, else copied into `buffer`.
std::string_view line_at(FileWindow& w, int64_t from, int64_t end, std::string& buffer) {
  size_t n = static_cast<size_t>(std::min<int64_t>(end - from, static_cast<int64_t>(kHeaderLineScan)));
  size_t avail = 0;
  const char* p = window_at(w, from, n, avail);
  if (p && avail >= n) return std::string_view(p, n);
  buffer.clear();
  copy_bytes(w, from, end, n, buffer);
  return buffer;
}

// The entry's User-ID and name from a destination value: its first 8 bytes,
// and the directory's name for it.
void take_destination(MailIndexEntry& e, std::string_view value, const DirectoryNames& directory, std::string& key) {
  e.user_id = value;
  auto found = directory.map.end();
  if (value.size() <= kUserIdWidth) {
    key.assign(without_trailing_blanks(value));
    found = directory.map.find(key);
  }
  e.name = found == directory.map.end() ? FixedText<16>() : found->second;
}

// A send mail's bytes for its decoders: in memory when the window holds all
// of them, as it does for every mail shorter than a block once its end was
// found; otherwise read through the window (which may then read again).
struct SendMailBytes {
  FileWindow& w;
  const MailFrame& mail;
  std::string& line;  // a line's bytes when they are read through the window
  std::string_view held;

  SendMailBytes(FileWindow& window, const MailFrame& m, std::string& buffer) : w(window), mail(m), line(buffer) {
    size_t avail = 0, length = static_cast<size_t>(mail.stop - mail.start);
    const char* p = length > 0 ? window_at(w, mail.start, 1, avail) : nullptr;
    if (p && avail >= length) held = std::string_view(p, length);
  }
  // The position of the LF that ends the line at `at`, or mail.stop.
  int64_t line_end(int64_t at) {
    if (held.empty()) return find_first_of(w, at, mail.stop, "\n");
    size_t off = static_cast<size_t>(at - mail.start);
    const void* lf = std::memchr(held.data() + off, '\n', held.size() - off);
    return lf ? mail.start + (static_cast<const char*>(lf) - held.data()) : mail.stop;
  }
  // The first kHeaderLineScan bytes of the line [at, end).
  std::string_view line_from(int64_t at, int64_t end) {
    if (held.empty()) return line_at(w, at, end, line);
    return held.substr(static_cast<size_t>(at - mail.start), std::min(static_cast<size_t>(end - at), kHeaderLineScan));
  }
  // The first bytes of the line at `at`: enough to tell whether it may be a
  // header line.
  std::string_view line_start(int64_t at) {
    size_t left = static_cast<size_t>(mail.stop - at);
    if (!held.empty()) return held.substr(static_cast<size_t>(at - mail.start), std::min(left, kLongestMarker));
    size_t avail = 0;
    const char* p = window_at(w, at, kLongestMarker, avail);
    return p ? std::string_view(p, std::min({avail, left, kLongestMarker})) : std::string_view();
  }
};

// The first line of a send mail: false when the mail gets no entry, because
// its first line never ends (no LF before its ETX or the end of the data)
// or it is marked deleted.  `lf` is the position of the LF that ends it.
bool read_first_line(SendMailBytes& bytes, int64_t& lf, std::string_view& first, SendHeaderLine& f) {
  lf = bytes.line_end(bytes.mail.start);
  if (lf >= bytes.mail.stop) return false;
  first = bytes.line_from(bytes.mail.start, lf);
  f = decode_send_header_line(first, lf - bytes.mail.start);
  return !f.deleted;
}

// The header lines from the first one (ending at `lf`) on into h.  A line's
// end is looked for only when its first bytes may begin a header line, so
// the body is never read.  With destination_only the lines are read only
// until the destination is known, and their subjects are not decoded.
void read_header_lines(SendMailBytes& bytes, int64_t lf, std::string_view first, SendHeader& h, bool destination_only) {
  reset_send_header(h);
  h.destination_only = destination_only;
  take_send_header_line(h, first);
  for (int64_t at = lf + 1; at <= bytes.mail.stop && !(destination_only && h.has_destination);) {
    if (!send_header_line_may_start(h, bytes.line_start(at))) break;
    int64_t end = bytes.line_end(at);
    if (!take_send_header_line(h, bytes.line_from(at, end)) || end >= bytes.mail.stop) break;
    at = end + 1;
  }
}

// The fields of the send mail `mail` into `e` (preset: no destination, no
// subject): false when it gets no entry (read_first_line).  The
// addressee's name is left to the caller.
bool decode_send_mail(FileWindow& w, const MailFrame& mail, SendHeader& h, std::string& line, MailIndexEntry& e,
                      bool& unsent) {
  unsent = false;
  SendMailBytes bytes(w, mail, line);
  int64_t lf = 0;
  std::string_view first;
  SendHeaderLine f;
  if (!read_first_line(bytes, lf, first, f)) return false;
  e.start_position = mail.start;
  e.end_position = mail.stop - 1;
  if (f.system) {  // copied now: reading on may move the window
    e.date = f.list_date;
    e.time = f.list_time;
    e.sent_date = f.sent_date;
    unsent = f.unsent;
  }
  read_header_lines(bytes, lf, first, h, false);
  if (h.has_destination) e.user_id = h.destination;
  if (h.has_subject) e.title = h.subject;
  return true;
}

// The mail as the program writes it, held in memory: after the "#S " line
// (ending at `lf`) a line that begins with a destination marker and holds
// none that comes before it in the list, its value in half-width
// characters already.  Its User-ID key, as read_header_lines and
// take_send_header_line would give it, without their general path; false
// for any other mail.
bool plain_destination_line(const SendMailBytes& bytes, int64_t lf, uint64_t& key) {
  std::string_view rest = bytes.held.substr(static_cast<size_t>(lf + 1 - bytes.mail.start));
  const void* end = std::memchr(rest.data(), '\n', rest.size());
  std::string_view line = rest.substr(
      0,
      std::min(end ? static_cast<size_t>(static_cast<const char*>(end) - rest.data()) : rest.size(), kHeaderLineScan));
  const std::array<std::string, 3>& markers = destination_markers();
  for (size_t k = 0; k < markers.size(); ++k) {
    if (!line.starts_with(markers[k])) continue;
    for (size_t j = 0; j < k; ++j)
      if (line.find(markers[j]) != std::string_view::npos) return false;
    std::string_view value = line.substr(markers[k].size());
    size_t n = 0;
    while (n < value.size() && static_cast<uint8_t>(value[n]) >= 31) {
      if (static_cast<uint8_t>(value[n]) >= 0x80) return false;  // full-width: the general path converts it
      ++n;
    }
    key = pack_field_key(value.substr(0, n));
    return true;
  }
  return false;
}

// The list's keys of the send mail `mail` into `e`: false when it gets no
// entry.  `no_destination` is the User-ID key of a mail without one.
bool send_mail_keys(FileWindow& w, const MailFrame& mail, SendHeader& h, std::string& line, uint64_t no_destination,
                    MailPosition& e) {
  SendMailBytes bytes(w, mail, line);
  int64_t lf = 0;
  std::string_view first;
  SendHeaderLine f;
  if (!read_first_line(bytes, lf, first, f)) return false;
  e.start_position = mail.start;
  e.date_key = pack_field_key(f.system ? f.list_date : std::string_view());
  e.flags = f.system && f.unsent ? kUnsentMail : 0;
  if (f.system && !bytes.held.empty() && plain_destination_line(bytes, lf, e.user_id_key)) return true;
  read_header_lines(bytes, lf, first, h, true);
  e.user_id_key = h.has_destination ? pack_field_key(h.destination) : no_destination;
  return true;
}

MailIndexEntry send_preset() {
  MailIndexEntry preset = blank_mail_index_entry();
  preset.user_id = SJ("宛先なし");
  preset.title = SJ("題名なし");
  return preset;
}

// Line 1 of a received mail as the index reads it: up to its LF (a CR
// before it stays), at most 54 bytes, within the mail.
std::string_view received_line1(FileWindow& w, const MailFrame& mail, std::string& buffer) {
  constexpr size_t kLine1 = 54;
  size_t n = static_cast<size_t>(std::min<int64_t>(mail.stop - mail.start, static_cast<int64_t>(kLine1)));
  size_t avail = 0;
  const char* p = window_at(w, mail.start, n, avail);
  if (p && avail >= n) {
    const void* lf = std::memchr(p, '\n', n);
    return std::string_view(p, lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : n);
  }
  buffer.clear();
  copy_bytes(w, mail.start, find_first_of(w, mail.start, mail.stop, "\n"), kLine1, buffer);
  return buffer;
}

// The texts of the received mail `mail` into `e`.
void decode_received_mail(FileWindow& w, const MailFrame& mail, std::string& line1, std::string& line2,
                          MailIndexEntry& e) {
  // The header lines, within the mail: line 1 up to LF (a CR before it
  // stays), line 2 up to CR or LF; both end at the mail's ETX.
  int64_t lf = find_first_of(w, mail.start, mail.stop, "\n");
  line1.clear();
  copy_bytes(w, mail.start, lf, 54, line1);
  int64_t second = lf < mail.stop ? lf + 1 : lf;
  line2.clear();
  copy_bytes(w, second, find_first_of(w, second, mail.stop, "\r\n"), 50, line2);
  ReceivedHeader h = decode_received_header(line1, line2);
  e.name = h.name;
  e.user_id = h.user_id;
  e.date = h.date;
  e.time = h.time;
  e.title = h.title;
  e.start_position = mail.start;
}

uint32_t capped_length(const MailFrame& mail) {
  return static_cast<uint32_t>(std::min<int64_t>(mail.stop - mail.start, UINT32_MAX));
}

// The mail that starts at `start`, as the list found it: a mail starts
// there (the file's first byte, or the byte after an ETX).
bool mail_at_position(FileWindow& w, int64_t start, bool send, MailFrame& mail) {
  if (start < 1 || !starts_mail(start, w.end)) return false;
  if (start > 1 && byte_at(w, start - 1) != kEtx) return false;
  mail.start = start;
  mail.stop = send ? find_first_of(w, start, w.end, "\x03\x1a") : find_first_of(w, start, w.end, "\x03");
  if (!starts_mail(start, w.end)) return false;
  mail.ended_by = mail.stop < w.end ? byte_at(w, mail.stop) : -1;
  size_t avail = 0;
  const char* p = window_at(w, start, 3, avail);
  mail.deleted =
      p && is_deleted_mail(std::string_view(p, std::min<size_t>({avail, 3, static_cast<size_t>(mail.stop - start)})));
  return true;
}

}  // namespace

MailIndexEntry blank_mail_index_entry() { return MailIndexEntry(); }

namespace {

// Opens a received-mail file for a scanner and runs `scan` over its window:
// error code 9 when it cannot be opened, 8 when it holds at most one byte
// (then `scan` is not run).
template <typename Scan>
void scan_received_file(Context& ctx, std::string_view file_name, size_t block, int& error_code, Scan scan) {
  error_code = kIndexDone;
  int file = 0;
  if (!open_for_scan(ctx, file_name, file)) {
    error_code = kIndexCannotOpen;
    return;
  }
  int64_t length = file_length(ctx, file);
  if (length <= 1) {
    close_file(ctx, file);
    error_code = kIndexEmptyFile;
    return;
  }
  FileWindow w;
  open_window(w, ctx, file, length, block);
  scan(w);
  close_file(ctx, file);
}

}  // namespace

int index_received_mail_file(Context& ctx, std::string_view file_name, std::vector<MailIndexEntry>& index,
                             int& error_code, size_t block) {
  index.clear();
  scan_received_file(ctx, file_name, block, error_code, [&](FileWindow& w) { index_received_mails(w, index); });
  return static_cast<int>(index.size());
}

int index_received_mails(FileWindow& w, std::vector<MailIndexEntry>& index) {
  index.clear();
  const MailIndexEntry blank = blank_mail_index_entry();
  index.reserve(expected_mails(w.end - 1));
  std::string line1, line2;
  MailFrame mail;
  for (bool more = first_mail(w, false, mail); more; more = next_mail(w, mail, false, mail)) {
    if (mail.deleted) continue;
    decode_received_mail(w, mail, line1, line2, index.emplace_back(blank));
  }
  return static_cast<int>(index.size());
}

int index_send_mail_file(Context& ctx, std::string_view file_name, std::vector<MailIndexEntry>& index,
                         int& unsent_count, int& error_code, size_t block) {
  index.clear();
  unsent_count = 0;
  error_code = kIndexDone;
  // The directory is read once for the whole scan, before the mail file is
  // opened: the trap that creates a missing ID.FIL closes every open file.
  std::vector<UserIdEntry> entries;
  read_id_directory(ctx, entries);
  DirectoryNames directory = directory_names(entries);
  int file = 0;
  if (!open_for_scan(ctx, file_name, file)) {
    error_code = kIndexCannotOpen;
    return 0;
  }
  int64_t length = file_length(ctx, file);
  FileWindow w;
  open_window(w, ctx, file, length, block);
  index_send_mails(w, entries, index, unsent_count);
  close_file(ctx, file);
  return static_cast<int>(index.size());
}

int index_send_mails(FileWindow& w, const std::vector<UserIdEntry>& directory_entries,
                     std::vector<MailIndexEntry>& index, int& unsent_count) {
  index.clear();
  unsent_count = 0;
  DirectoryNames directory = directory_names(directory_entries);
  index.reserve(expected_mails(w.end - 1));
  const MailIndexEntry preset = send_preset();
  std::string line, key;
  SendHeader h;
  MailFrame mail;
  MailIndexEntry e;
  for (bool more = first_mail(w, true, mail); more; more = next_mail(w, mail, true, mail)) {
    e = preset;
    bool unsent = false;
    if (!decode_send_mail(w, mail, h, line, e, unsent)) continue;
    if (unsent) ++unsent_count;
    if (h.has_destination) take_destination(e, h.destination, directory, key);
    index.push_back(e);
  }
  return static_cast<int>(index.size());
}

uint64_t pack_field_key(std::string_view field) {
  if (field.size() >= 8) {  // every key of a list: a fixed-width field
    uint64_t raw = 0;
    std::memcpy(&raw, field.data(), 8);
    if constexpr (std::endian::native == std::endian::little) raw = __builtin_bswap64(raw);
    return raw;
  }
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) key = key << 8 | (i < field.size() ? static_cast<uint8_t>(field[i]) : uint8_t{' '});
  return key;
}

std::string unpack_field_key(uint64_t key) {
  std::string field(8, ' ');
  for (size_t i = 0; i < 8; ++i) field[i] = static_cast<char>(key >> (56 - 8 * i) & 0xff);
  return field;
}

namespace {

// The scan of scan_mail_positions, with the visitor inlined for the lists.
template <typename Visit>
void scan_positions(FileWindow& w, bool send, Visit&& visit) {
  MailFrame mail;
  MailPosition e;
  if (!send) {
    std::string buffer;
    for (bool more = first_mail(w, false, mail); more; more = next_mail(w, mail, false, mail)) {
      if (mail.deleted) continue;
      ReceivedHeader h = decode_received_header(received_line1(w, mail, buffer), std::string_view());
      e.start_position = mail.start;
      e.date_key = pack_field_key(h.date);
      e.user_id_key = pack_field_key(h.user_id);
      e.length = capped_length(mail);
      visit(e);
    }
    return;
  }
  const uint64_t no_destination = pack_field_key(send_preset().user_id.view());
  std::string line;
  SendHeader h;
  for (bool more = first_mail(w, true, mail); more; more = next_mail(w, mail, true, mail)) {
    if (!send_mail_keys(w, mail, h, line, no_destination, e)) continue;
    e.length = capped_length(mail);
    visit(e);
  }
}

}  // namespace

void scan_mail_positions(FileWindow& w, bool send, const std::function<void(const MailPosition&)>& visit) {
  scan_positions(w, send, visit);
}

int index_received_positions(FileWindow& w, MailPositions& list) {
  list.clear();
  scan_positions(w, false, [&](const MailPosition& e) { list.push_back(e); });
  return static_cast<int>(list.size());
}

int index_send_positions(FileWindow& w, MailPositions& list, int& unsent_count) {
  list.clear();
  unsent_count = 0;
  scan_positions(w, true, [&](const MailPosition& e) {
    if (e.flags & kUnsentMail) ++unsent_count;
    list.push_back(e);
  });
  return static_cast<int>(list.size());
}

int index_received_mail_list(Context& ctx, std::string_view file_name, MailPositions& list, int& error_code) {
  list.clear();
  scan_received_file(ctx, file_name, kMailScanBlock, error_code,
                     [&](FileWindow& w) { index_received_positions(w, list); });
  return static_cast<int>(list.size());
}

int index_send_mail_list(Context& ctx, std::string_view file_name, MailPositions& list, DirectoryNamesHandle& directory,
                         int& unsent_count, int& error_code) {
  list.clear();
  unsent_count = 0;
  error_code = kIndexDone;
  // The directory is read before the mail file is opened: the trap that
  // creates a missing ID.FIL closes every open file.
  std::vector<UserIdEntry> entries;
  read_id_directory(ctx, entries);
  directory = directory_names_of(entries);
  int file = 0;
  if (!open_for_scan(ctx, file_name, file)) {
    error_code = kIndexCannotOpen;
    return 0;
  }
  FileWindow w;
  open_window(w, ctx, file, file_length(ctx, file));
  index_send_positions(w, list, unsent_count);
  close_file(ctx, file);
  return static_cast<int>(list.size());
}

bool open_mail_list_window(Context& ctx, std::string_view file_name, FileWindow& w, size_t block) {
  int file = 0;
  if (!open_for_scan(ctx, file_name, file)) return false;
  open_window(w, ctx, file, file_length(ctx, file), block);
  return true;
}

void close_mail_list_window(Context& ctx, FileWindow& w) {
  close_file(ctx, w.file);
  w.buffer.clear();
  w.buffer.shrink_to_fit();
}

DirectoryNamesHandle directory_names_of(const std::vector<UserIdEntry>& entries) {
  return DirectoryNamesHandle{std::make_shared<const DirectoryNames>(directory_names(entries))};
}

bool read_list_row(FileWindow& w, bool send, const DirectoryNamesHandle& directory, const MailPosition& entry,
                   MailIndexEntry& row) {
  row = blank_mail_index_entry();
  MailFrame mail;
  if (!mail_at_position(w, entry.start_position, send, mail) || mail.deleted || capped_length(mail) != entry.length)
    return false;
  MailIndexEntry e;
  if (send) {
    e = send_preset();
    SendHeader h;
    std::string line, key;
    bool unsent = false;
    if (!decode_send_mail(w, mail, h, line, e, unsent)) return false;
    if (unsent != ((entry.flags & kUnsentMail) != 0)) return false;
    if (h.has_destination && directory.names) take_destination(e, h.destination, *directory.names, key);
  } else {
    e = blank_mail_index_entry();
    std::string line1, line2;
    decode_received_mail(w, mail, line1, line2, e);
  }
  if (pack_field_key(e.date.view()) != entry.date_key || pack_field_key(e.user_id.view()) != entry.user_id_key)
    return false;
  row = e;
  return true;
}

int load_mail_text(Context& ctx, std::string_view file_name, int64_t start_position, DisplayLines& lines,
                   size_t block) {
  for (std::string& line : lines) line.clear();
  int file = 0;
  ctx.current_file_name = std::string(file_name);
  if (!open_file(ctx, kOpenRead, file_name, file)) return 0;
  FileWindow w;
  open_window(w, ctx, file, file_length(ctx, file), block);
  int count = read_wrapped_lines(ctx, w, start_position, lines, false);
  close_file(ctx, file);
  return count;
}

}  // namespace pmk
