#include "directory/mail_index.h"

#include <algorithm>
#include <array>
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

// Columns first..first+width-1 (1-based) of a line, fewer at its end; the
// fixed-width field that takes them pads them with blanks.
std::string_view columns(std::string_view line, size_t first, size_t width) {
  return line.size() < first ? std::string_view() : line.substr(first - 1, width);
}

bool begins_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// The bytes of a destination value kept by the scanner.  A value longer than
// 45 half-width bytes never equals a directory entry, and every full-width
// character turns into at most two bytes, so 128 bytes decide both the
// look-up and the 8 bytes the lists show.
constexpr size_t kDestinationScanBytes = 128;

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
using DirectoryNames = std::unordered_map<std::string, FixedText<16>>;

std::string_view without_trailing_blanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

DirectoryNames directory_names(const std::vector<UserIdEntry>& entries) {
  DirectoryNames names;
  for (const UserIdEntry& e : entries)
    names.insert_or_assign(std::string(without_trailing_blanks(e.user_id)), FixedText<16>(e.name));  // the last wins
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

// How the send-mail scan works.
//
// A send mail's entry comes from its first line (the "#S " header), the
// first line that holds a destination marker and the first that holds a
// subject marker.  Within such a line the first marker of its list that
// occurs wins, at that marker's first occurrence.  The scan goes mail by
// mail:
//
// - The end of the mail (its ETX, or a SUB that ends the data) is found
//   first, with memchr.  When the window holds the whole mail, the mail is
//   one string in memory (search_held_lines).  A mail that runs past the
//   bytes held makes the window read a block from the mail's start, so
//   every mail shorter than a block is held whole; only a longer one is
//   walked through the window position by position (search_send_lines).
// - Every marker ends in "O:", "B:" or the two bytes of "：", so the lines
//   are not split one by one: a vector scan looks for those byte pairs
//   (scan_for_marker_end), and body text, which seldom holds them, is passed
//   over at memory speed.  At each pair the markers that end there are
//   noted with their start.  A marker holds no LF, so all of it lies in the
//   line of its pair; the first pair of a line is found before any marker of
//   the line, and the rest of that line is scanned on for the other markers'
//   first occurrences.  At the line's end the noted markers decide its
//   destination and subject.
// - The scan of a mail stops as soon as both values are found; the rest of
//   the mail is not looked at.
// - Entries are plain fixed-width records filled in place, and the
//   User-ID directory is read once into a hash map, so a mail costs no
//   file access and, unless its destination is typed in full-width
//   characters, no allocation.

// The six markers in the order they are tried: the destination markers,
// then the subject markers.
struct Marker {
  std::string_view bytes;
  bool destination;
};

struct SendScan {
  FileWindow w;
  std::array<Marker, 6> markers;
  std::string raw, value, key;  // buffers kept from mail to mail
  const DirectoryNames* directory = nullptr;
  MailIndexEntry* entry = nullptr;
  bool to_found = false;
  bool sub_found = false;
};

void set_markers(SendScan& s) {
  for (int k = 0; k < 3; ++k) {
    s.markers[k] = {destination_markers()[k], true};
    s.markers[3 + k] = {subject_markers()[k], false};
  }
}

// A destination value: `after` is what follows the marker in its line (at
// most kDestinationScanBytes of it).  The value is the bytes up to the
// first one below 31, in half-width form; the entry takes its first 8 bytes
// and the directory's name for it.
void take_destination_value(SendScan& s, std::string_view after) {
  size_t end = 0;
  while (end < after.size() && static_cast<uint8_t>(after[end]) >= 31) ++end;
  std::string_view value = after.substr(0, end);
  if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; })) {
    s.value = to_halfwidth(value);
    value = s.value;
  }
  s.entry->user_id = value;
  auto found = s.directory->end();
  if (value.size() <= kUserIdWidth) {
    s.key.assign(without_trailing_blanks(value));
    found = s.directory->find(s.key);
  }
  s.entry->name = found == s.directory->end() ? FixedText<16>() : found->second;
  s.to_found = true;
}

// A subject value: the 40 bytes that follow the marker, fewer at the end of
// the line (`after` holds what follows the marker, up to the line's end).
void take_subject_value(SendScan& s, std::string_view after) {
  s.entry->title = after.substr(0, kSubjectWidth);
  s.sub_found = true;
}

// Where a marker may end: the first i >= 1 of p[0..n) where p[i] is ":"
// after "O" or "B" ("TO:", "SUB:"), or "F" after 0x81 (the two bytes of "："
// that end "ＴＯ：", "宛先：", "ＳＵＢ：" and "題名："); n when there is none.
size_t scan_for_marker_end(const char* p, size_t n) {
  size_t i = 1;
#if defined(__SSE2__)
  const __m128i colon = _mm_set1_epi8(':'), o = _mm_set1_epi8('O'), b = _mm_set1_epi8('B');
  const __m128i f = _mm_set1_epi8('F'), lead = _mm_set1_epi8(static_cast<char>(0x81));
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
    __m128i half = _mm_and_si128(_mm_cmpeq_epi8(v, colon), _mm_or_si128(_mm_cmpeq_epi8(u, o), _mm_cmpeq_epi8(u, b)));
    __m128i full = _mm_and_si128(_mm_cmpeq_epi8(v, f), _mm_cmpeq_epi8(u, lead));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(half, full)));
    if (mask) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    char c = p[i], before = p[i - 1];
    if ((c == ':' && (before == 'O' || before == 'B')) || (c == 'F' && before == '\x81')) return i;
  }
  return n;
}

// Per marker of SendScan::markers, where its first occurrence in the line
// starts (a file position), or 0.
using NotedMarkers = std::array<int64_t, 6>;

// Notes each marker still looked for that ends at p[i], a pair found by
// scan_for_marker_end: p[0..i] are bytes of the mail, p[0] at file position
// base (they may reach back into earlier lines: a marker holds no LF, so
// bytes across one never match).  True when one was noted.
bool note_markers(const SendScan& s, const char* p, size_t i, int64_t base, NotedMarkers& first) {
  bool noted = false;
  for (size_t j = 0; j < s.markers.size(); ++j) {
    std::string_view m = s.markers[j].bytes;
    if (first[j] || (s.markers[j].destination ? s.to_found : s.sub_found)) continue;
    if (m.back() != p[i] || m.size() > i + 1) continue;
    const char* candidate = p + i + 1 - m.size();
    if (candidate[0] == m[0] && std::memcmp(candidate + 1, m.data() + 1, m.size() - 2) == 0) {
      first[j] = base + static_cast<int64_t>(i + 1 - m.size());
      noted = true;
    }
  }
  return noted;
}

// The first noted marker of each kind still looked for: its index in
// SendScan::markers, or -1.
int first_noted(const SendScan& s, const NotedMarkers& first, bool destination) {
  if (destination ? s.to_found : s.sub_found) return -1;
  for (int j = 0; j < 6; ++j)
    if (s.markers[j].destination == destination && first[j]) return j;
  return -1;
}

// The lines of a mail held whole in memory, mail[0] at file position base.
// A line's start is not needed: the bytes before a pair are compared with
// the markers, and bytes that run back over an LF never match one.
void search_held_lines(SendScan& s, std::string_view mail, int64_t base) {
  size_t at = 0;
  while (!(s.to_found && s.sub_found) && at < mail.size()) {
    size_t hit = at + scan_for_marker_end(mail.data() + at, mail.size() - at);
    if (hit >= mail.size()) return;
    size_t line_end = std::min(mail.find('\n', hit), mail.size());
    NotedMarkers first{};
    for (size_t i = hit; i < line_end; i += scan_for_marker_end(mail.data() + i, line_end - i))
      note_markers(s, mail.data(), i, base, first);
    auto after = [&](int j) {
      size_t from = static_cast<size_t>(first[j] - base) + s.markers[j].bytes.size();
      return mail.substr(from, line_end - from);
    };
    if (int j = first_noted(s, first, true); j >= 0)
      take_destination_value(s, after(j).substr(0, kDestinationScanBytes));
    if (int j = first_noted(s, first, false); j >= 0) take_subject_value(s, after(j));
    at = line_end + 1;
  }
}

// The lines of a mail from mail_start to mail_end, read through the window
// (a mail longer than a block, whose lines may be longer than a block too).
void search_send_lines(SendScan& s, int64_t mail_start, int64_t mail_end) {
  NotedMarkers first{};
  bool noted = false;
  int64_t line_end = 0;  // once a marker is noted: the end of its line
  int64_t at = mail_start;
  while (!(s.to_found && s.sub_found)) {
    int64_t limit = noted ? line_end : mail_end;
    if (at >= limit) {
      if (!noted) return;
      if (int j = first_noted(s, first, true); j >= 0) {
        s.raw.clear();
        copy_bytes(s.w, first[j] + static_cast<int64_t>(s.markers[j].bytes.size()), line_end, kDestinationScanBytes,
                   s.raw);
        take_destination_value(s, s.raw);
      }
      if (int j = first_noted(s, first, false); j >= 0) {
        s.raw.clear();
        copy_bytes(s.w, first[j] + static_cast<int64_t>(s.markers[j].bytes.size()), line_end, kSubjectWidth, s.raw);
        take_subject_value(s, s.raw);
      }
      first.fill(0);
      noted = false;
      at = line_end + 1;
      continue;
    }
    // From one byte before `at` (no marker ends on a mail's first byte).
    int64_t from = at > mail_start ? at - 1 : at;
    size_t avail = 0;
    const char* p = window_at(s.w, from, 2, avail);
    if (!p) return;
    size_t n = std::min(avail, static_cast<size_t>(limit - from));
    if (n < 2) {
      at = limit;
      continue;
    }
    size_t i = scan_for_marker_end(p, n);
    if (i == n) {
      at = from + static_cast<int64_t>(n);
      continue;
    }
    int64_t hit = from + static_cast<int64_t>(i);
    at = hit + 1;
    // The bytes from at most 7 before the hit (the longest marker has 8),
    // within the mail.
    int64_t back = std::max(mail_start, hit - 7);
    const char* q;
    if (hit - back <= static_cast<int64_t>(i)) {
      q = p + i - (hit - back);
    } else {
      size_t got = 0;
      q = window_at(s.w, back, static_cast<size_t>(hit - back + 1), got);
      if (!q || got < static_cast<size_t>(hit - back + 1)) return;
    }
    if (note_markers(s, q, static_cast<size_t>(hit - back), back, first) && !noted) {
      noted = true;
      line_end = find_first_of(s.w, at, mail_end, "\n");
    }
  }
}

// The bytes of the mail at pos among the n held bytes at p: up to its ETX,
// or the SUB that ends the data, or all of them.  ended_by is kEtx, kSub or
// -1 (the mail may run on past the bytes held).
size_t held_mail_length(const char* p, size_t n, int& ended_by) {
  size_t length = scan_for_either(p, n, kEtx, kSub);
  ended_by = length < n ? static_cast<uint8_t>(p[length]) : -1;
  return length;
}

// The entry for a mail whose first line is complete, unless the mail is
// marked deleted (then none): `header` holds the line's first bytes (at
// least 50 of them when it has that many), `length` its length.
MailIndexEntry* begin_send_entry(std::vector<MailIndexEntry>& index, const MailIndexEntry& preset,
                                 std::string_view header, int64_t length, int64_t start, int& unsent_count) {
  if (begins_with(header, "#D ")) return nullptr;
  MailIndexEntry& e = index.emplace_back(preset);
  e.start_position = start;
  if (begins_with(header, "#S ")) {
    e.date = columns(header, 6, 8);
    e.time = columns(header, 14, 5);
    if (length >= static_cast<int64_t>(kSendHeaderWidth)) {
      e.sent_date = columns(header, 25, 8);
    } else {
      e.sent_date = "00000000";
    }
    if (e.sent_date == "        ") ++unsent_count;
  }
  return &e;
}

}  // namespace

MailIndexEntry blank_mail_index_entry() { return MailIndexEntry(); }

int index_received_mail_file(Context& ctx, std::string_view file_name, std::vector<MailIndexEntry>& index,
                             int& error_code, size_t block) {
  index.clear();
  error_code = kIndexDone;
  int file = 0;
  if (!open_for_scan(ctx, file_name, file)) {
    error_code = kIndexCannotOpen;
    return 0;
  }
  int64_t length = file_length(ctx, file);
  if (length <= 1) {
    close_file(ctx, file);
    error_code = kIndexEmptyFile;
    return 0;
  }
  FileWindow w;
  open_window(w, ctx, file, length, block);
  const MailIndexEntry blank = blank_mail_index_entry();
  index.reserve(expected_mails(length));
  std::string line1, line2;
  int64_t pos = 1;
  for (;;) {
    // The header: line 1 up to LF (a CR before it stays), line 2 up to CR
    // or LF.  An ETX inside them is header text.
    int64_t start = pos;
    int64_t lf = find_first_of(w, pos, w.end, "\n");
    line1.clear();
    copy_bytes(w, pos, lf, 54, line1);
    int64_t second = lf < w.end ? lf + 1 : lf;
    int64_t second_end = find_first_of(w, second, w.end, "\r\n");
    line2.clear();
    copy_bytes(w, second, second_end, 50, line2);
    if (!begins_with(line1, "#D ")) {
      index.push_back(blank);
      MailIndexEntry& e = index.back();
      e.name = columns(line1, 5, 16);
      e.user_id = columns(line1, 23, 8);
      e.date = columns(line1, 41, 8);
      e.time = columns(line1, 50, 5);
      e.title = columns(line2, 11, 40);
      e.start_position = start;
    }
    pos = second_end < w.end ? second_end + 1 : second_end;
    int64_t etx = find_first_of(w, pos, w.end, "\x03");
    if (etx >= w.end) break;
    pos = etx + 1;
  }
  close_file(ctx, file);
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
  SendScan s;
  s.directory = &directory;
  set_markers(s);
  int64_t length = file_length(ctx, file);
  open_window(s.w, ctx, file, length, block);
  index.reserve(expected_mails(length));
  FileWindow& w = s.w;
  // Every entry starts as a mail without destination and subject.
  MailIndexEntry preset = blank_mail_index_entry();
  preset.user_id = SJ("宛先なし");
  preset.title = SJ("題名なし");
  std::string header;
  int64_t pos = 1;
  for (;;) {
    // One mail from pos.  It gets an entry once its first line is complete
    // and is not marked deleted; a mail whose first line never ends (no LF
    // before its ETX or the end of the data) gets none.
    int64_t start = pos;
    s.entry = nullptr;
    s.to_found = s.sub_found = false;
    int64_t stop = pos;  // the mail's ETX or SUB, or the end of the data
    int ended_by = -1;
    size_t avail = 0;
    const char* p = window_at(w, pos, 1, avail);
    size_t n = p ? held_mail_length(p, avail, ended_by) : 0;
    if (p && ended_by < 0 && pos + static_cast<int64_t>(avail) < w.end && avail < w.block) {
      // The mail runs on past the bytes held: read a block from its start.
      p = window_reload(w, pos, w.block, avail);
      n = p ? held_mail_length(p, avail, ended_by) : 0;
    }
    if (p && (ended_by >= 0 || pos + static_cast<int64_t>(avail) >= w.end)) {
      // The window holds the whole mail.
      std::string_view mail(p, n);
      stop = pos + static_cast<int64_t>(n);
      size_t lf = mail.find('\n');
      if (lf != std::string_view::npos) {
        s.entry = begin_send_entry(index, preset, mail.substr(0, std::min(lf, kSendHeaderWidth)),
                                   static_cast<int64_t>(lf), start, unsent_count);
        if (s.entry) search_held_lines(s, mail, pos);  // the first line too
      }
    } else if (p) {
      // A mail longer than a block: read through the window.
      stop = find_first_of(w, pos, w.end, "\n\x03\x1a");
      ended_by = byte_at(w, stop);
      if (ended_by == kLf) {
        header.clear();
        copy_bytes(w, pos, stop, kSendHeaderWidth, header);
        s.entry = begin_send_entry(index, preset, header, stop - pos, start, unsent_count);
        stop = find_first_of(w, stop + 1, w.end, "\x03\x1a");
        ended_by = byte_at(w, stop);
        if (s.entry) search_send_lines(s, pos, stop);  // the first line too
      }
    }
    if (s.entry) s.entry->end_position = stop - 1;
    if (ended_by != kEtx) break;
    pos = stop + 1;
  }
  close_file(ctx, file);
  return static_cast<int>(index.size());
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
