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

// Columns first..first+width-1 (1-based) of a line, blank-padded, into a
// field (in place: the scanners fill many entries and keep allocation low).
void set_columns(std::string& field, std::string_view line, size_t first, size_t width) {
  field.assign(line.size() < first ? std::string_view() : line.substr(first - 1, width));
  field.resize(width, ' ');
}

bool begins_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// The bytes of a destination value kept by the scanner.  A value longer than
// 45 half-width bytes never equals a directory entry, and every full-width
// character turns into at most two bytes, so 128 bytes decide both the
// look-up and the 8 bytes the lists show.
constexpr size_t kDestinationScanBytes = 128;

// Opens a mail file for the scanners: no report of a missing file.
bool open_for_scan(Context& ctx, std::string_view file_name, int& file) {
  ctx.current_file_name = "NOP";
  ctx.last_error = 0;
  return open_file(ctx, kOpenBytes, file_name, file) && ctx.last_error == 0;
}

// The User-ID directory as the scanner consults it, read once for the whole
// scan: for each User-ID without its trailing blanks, the name of the last
// entry that has it.  A value equals an entry's User-ID blank-padded to 45
// exactly when it is at most 45 bytes and equal to it without the trailing
// blanks of both.
using DirectoryNames = std::unordered_map<std::string, std::string>;

std::string_view without_trailing_blanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

DirectoryNames directory_names(const std::vector<UserIdEntry>& entries) {
  DirectoryNames names;
  for (const UserIdEntry& e : entries)
    names.insert_or_assign(std::string(without_trailing_blanks(e.user_id)), e.name);  // the last one wins
  return names;
}

// Room for the entries of a file of this length, taking mails of 4 KB: most
// of the growth of a large index without reserving much for a file of
// larger mails.
size_t expected_mails(int64_t length) { return static_cast<size_t>(std::max<int64_t>(length, 0) / 4096 + 1); }

struct SendScan {
  FileWindow w;
  std::string raw, value, key;  // buffers kept from mail to mail
  const DirectoryNames* directory;
  MailIndexEntry* entry = nullptr;
  bool to_found = false;
  bool sub_found = false;
};

// The destination whose value starts at `from` in a line ending at `to`: the
// bytes up to the first one below 31, in half-width form; the entry takes its
// first 8 bytes and the directory's name for it.
void take_destination(SendScan& s, int64_t from, int64_t to) {
  s.raw.clear();
  copy_bytes(s.w, from, to, kDestinationScanBytes, s.raw);
  size_t end = 0;
  while (end < s.raw.size() && static_cast<uint8_t>(s.raw[end]) >= 31) ++end;
  s.raw.resize(end);
  bool single_bytes = std::all_of(s.raw.begin(), s.raw.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  if (single_bytes) {
    s.value.swap(s.raw);  // nothing to convert
  } else {
    s.value = to_halfwidth(s.raw);
  }
  set_columns(s.entry->user_id, s.value, 1, 8);
  auto found = s.directory->end();
  if (s.value.size() <= kUserIdWidth) {
    s.key.assign(without_trailing_blanks(s.value));
    found = s.directory->find(s.key);
  }
  set_columns(s.entry->name, found == s.directory->end() ? std::string_view() : found->second, 1, 16);
  s.to_found = true;
}

// The subject whose value starts at `from`: the 40 bytes that follow, fewer
// at the end of the line.
void take_subject(SendScan& s, int64_t from, int64_t to) {
  s.raw.clear();
  copy_bytes(s.w, from, to, kSubjectWidth, s.raw);
  set_columns(s.entry->title, s.raw, 1, kSubjectWidth);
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

// Searches the lines of a mail from mail_start to mail_end for the first
// line holding a destination marker and the first holding a subject marker,
// while they are missing.  Within such a line the first marker of the list
// that occurs wins, at its first occurrence.
//
// Every marker ends in "O:", "B:" or "：", so the scan looks only for those
// byte pairs and checks at each whether a marker ends there.  Markers hold no LF, so a marker found lies within one
// line, and the first one found in a line is that line's earliest: the rest of the line is scanned on for the first
// occurrences of the others, and the line is decided at its end.
void search_send_lines(SendScan& s, int64_t mail_start, int64_t mail_end) {
  const std::array<std::string, 3>& to_markers = destination_markers();
  const std::array<std::string, 3>& sub_markers = subject_markers();
  std::array<int64_t, 6> first{};  // per marker (3 destination, 3 subject): its first start in the line, or 0
  bool noted = false;
  int64_t line_end = 0;  // once a marker is noted: the end of its line
  int64_t at = mail_start;
  while (!(s.to_found && s.sub_found)) {
    int64_t limit = noted ? line_end : mail_end;
    if (at >= limit) {
      if (!noted) return;
      for (int k = 0; k < 3 && !s.to_found; ++k)
        if (first[k]) take_destination(s, first[k] + static_cast<int64_t>(to_markers[k].size()), line_end);
      for (int k = 0; k < 3 && !s.sub_found; ++k)
        if (first[3 + k]) take_subject(s, first[3 + k] + static_cast<int64_t>(sub_markers[k].size()), line_end);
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
    char b = p[i];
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
    bool found_here = false;
    for (int j = 0; j < 6; ++j) {
      bool destination = j < 3;
      const std::string& m = destination ? to_markers[j] : sub_markers[j - 3];
      int64_t start = hit - static_cast<int64_t>(m.size()) + 1;
      if (m.back() != b || start < back || first[j] || (destination ? s.to_found : s.sub_found)) continue;
      const char* candidate = q + (start - back);
      if (candidate[m.size() - 2] == m[m.size() - 2] && std::memcmp(candidate, m.data(), m.size()) == 0) {
        first[j] = start;
        found_here = true;
      }
    }
    if (found_here && !noted) {
      noted = true;
      line_end = find_first_of(s.w, at, mail_end, "\n");
    }
  }
}

}  // namespace

MailIndexEntry blank_mail_index_entry() {
  MailIndexEntry e;
  e.name.assign(16, ' ');
  e.user_id.assign(8, ' ');
  e.date.assign(8, ' ');
  e.time.assign(5, ' ');
  e.sent_date.assign(8, ' ');
  e.title.assign(40, ' ');
  return e;
}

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
      set_columns(e.name, line1, 5, 16);
      set_columns(e.user_id, line1, 23, 8);
      set_columns(e.date, line1, 41, 8);
      set_columns(e.time, line1, 50, 5);
      set_columns(e.title, line2, 11, 40);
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
  int64_t length = file_length(ctx, file);
  open_window(s.w, ctx, file, length, block);
  index.reserve(expected_mails(length));
  FileWindow& w = s.w;
  // Every entry starts as a mail without destination and subject.
  MailIndexEntry preset = blank_mail_index_entry();
  preset.user_id = SJ("宛先なし");
  preset.title = fit_width(SJ("題名なし"), 40);
  std::string header;
  int64_t pos = 1;
  for (;;) {
    // One mail from pos.  It gets an entry once its first line is complete
    // and is not marked deleted; a mail whose first line never ends (no LF
    // before its ETX or the end of the data) gets none.
    int64_t start = pos;
    s.entry = nullptr;
    s.to_found = s.sub_found = false;
    int64_t stop = find_first_of(w, pos, w.end, "\n\x03\x1a");
    int ended_by = byte_at(w, stop);
    if (ended_by == kLf) {
      header.clear();
      copy_bytes(w, pos, stop, kSendHeaderWidth, header);
      if (!begins_with(header, "#D ")) {
        index.push_back(preset);
        MailIndexEntry& e = index.back();
        e.start_position = start;
        if (begins_with(header, "#S ")) {
          set_columns(e.date, header, 6, 8);
          set_columns(e.time, header, 14, 5);
          if (stop - pos >= static_cast<int64_t>(kSendHeaderWidth)) {
            set_columns(e.sent_date, header, 25, 8);
          } else {
            e.sent_date = "00000000";
          }
          if (e.sent_date == "        ") ++unsent_count;
        }
        s.entry = &e;
      }
      stop = find_first_of(w, stop + 1, w.end, "\x03\x1a");
      ended_by = byte_at(w, stop);
      if (s.entry) search_send_lines(s, pos, stop);  // the first line too
    }
    // stop holds the ETX, the SUB, or the end of the data.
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
