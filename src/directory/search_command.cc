// The search command line.  Each mail file is read forward through a byte
// source once, a block at a time, and nothing of it is kept but the mails
// that match: memory stays bounded for files of any size.
//
// With words to look for, the file is not walked mail by mail: the command
// looks for the anchor of the word with the longest one (text_match.h) over
// whole blocks, and only where it occurs finds the mail around it (the last
// ETX before, the next after) and decodes that mail's header.  Mails that
// cannot match are passed over at the speed of a byte search.  Without
// words, or with --any, every mail is decoded.
//
// The frame and the header lines are mail_layout's, as every reader of the
// program takes them: a SUB ends the data of a send-mail file, a mail whose
// first bytes are "#D " is deleted, the received header's columns give the
// sender, date, time and title, the send header's destination and subject
// lines the addressee and the title.  A word matches in the title or in the
// text after the header lines, within one line of the file.
#include "directory/search_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "directory/mail_register.h"
#include "mail/mail_command_options.h"
#include "mail/mail_export.h"
#include "mail/mail_layout.h"
#include "mail/mail_scan.h"
#include "shell/command_progress.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

constexpr size_t kHeaderCopy = 64;  // the bytes of a received header line the columns need

int two_digits(std::string_view s, size_t i) {
  if (i + 2 > s.size() || s[i] < '0' || s[i] > '9' || s[i + 1] < '0' || s[i + 1] > '9') return -1;
  return (s[i] - '0') * 10 + (s[i + 1] - '0');
}

int make_date(int year, int month, int day) {
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return year * 10000 + month * 100 + day;
}

int century(int yy) { return yy >= 80 ? 1900 + yy : 2000 + yy; }

// The creation date of a "#S " line, columns 4-13 (YYYY-MM-DD).
int send_mail_date(std::string_view line) {
  if (line.size() < 13) return 0;
  int c = two_digits(line, 3), y = two_digits(line, 5), m = two_digits(line, 8), d = two_digits(line, 11);
  if (c < 0 || y < 0 || line[7] != '-' || line[10] != '-') return 0;
  return make_date(c * 100 + y, m, d);
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return trim_blanks(s);
}

// The last position in [lo, hi) that holds the byte, or 0.
int64_t last_byte_before(FileWindow& w, int64_t lo, int64_t hi, char byte) {
  // The bytes the window holds are looked at first: a byte close behind
  // needs no read.
  if (hi > lo && hi > w.base && hi <= w.base + static_cast<int64_t>(w.size)) {
    int64_t from = std::max(lo, w.base);
    const char* p = w.buffer.data() + (from - w.base);
    const void* hit = ::memrchr(p, byte, static_cast<size_t>(hi - from));
    if (hit) return from + (static_cast<const char*>(hit) - p);
    hi = from;
  }
  while (hi > lo) {
    int64_t from = std::max(lo, hi - static_cast<int64_t>(w.block));
    size_t avail = 0;
    const char* p = window_at(w, from, static_cast<size_t>(hi - from), avail);
    if (!p) return 0;
    size_t n = std::min(avail, static_cast<size_t>(hi - from));
    const void* hit = ::memrchr(p, byte, n);
    if (hit) return from + (static_cast<const char*>(hit) - p);
    hi = from;
  }
  return 0;
}

// Whether the folded text of [from, to) holds the word, fed to the
// matcher a window's worth at a time, cut at character starts.
bool range_has_word(FileWindow& w, int64_t from, int64_t to, const SearchWord& word) {
  // A line of ordinary length held by the window is looked at in place.
  constexpr int64_t kInPlace = 4096;
  if (to - from <= kInPlace) {
    size_t avail = 0;
    const char* p = window_at(w, from, static_cast<size_t>(to - from), avail);
    if (p && avail >= static_cast<size_t>(to - from))
      return text_has_word(std::string_view(p, static_cast<size_t>(to - from)), word);
  }
  FoldedMatcher m;
  start_matcher(m, word);
  while (from < to) {
    size_t avail = 0;
    const char* p = window_at(w, from, 2, avail);
    if (!p) return false;
    size_t n = std::min(avail, static_cast<size_t>(to - from));
    std::string_view piece(p, n);
    if (from + static_cast<int64_t>(n) < to) piece = piece.substr(0, std::max<size_t>(whole_characters(piece), 1));
    if (feed_matcher(m, piece)) return true;
    from += static_cast<int64_t>(piece.size());
  }
  return false;
}

// Whether pos may lie in the title columns (11 to 50) of a received mail's
// second line, in a file scanned from the mail start `lo` on.  The title is
// folded from its first column, so a key's code there is a whole character
// by that reading even where the bytes before the column say otherwise.
bool in_received_title(FileWindow& w, int64_t lo, int64_t pos) {
  int64_t lf = last_byte_before(w, std::max(lo, pos - 50), pos, '\n');
  if (!lf || pos - (lf + 1) < 10) return false;
  // The line before is the first of a mail: nothing but an ETX (or the
  // start of the scan) before it.
  int64_t before = last_byte_before(w, lo, lf, '\n');
  return last_byte_before(w, before ? before + 1 : lo, lf, static_cast<char>(kEtx)) || !before;
}

// The first position in [from, to) where the word's prefilter holds
// (text_match.h); `to` when there is none.  With `sub_clear` (a send-mail
// file, where a SUB ends the data) a SUB met on the way moves `to` (and
// data_end) back to it; *sub_clear is the position before which no SUB is,
// so that each byte is looked at for one once, however many places are
// found in a window.  With `titles` (a received-mail file scanned from a
// mail start) a key's code in a title's columns is taken wherever it is.
int64_t find_prefiltered(FileWindow& w, int64_t from, int64_t& to, const SearchWord& word, int64_t* sub_clear,
                         bool titles = false) {
  const size_t k = candidate_width(word);
  // The bytes looked at from a place: a two-byte code of a key needs its
  // trail.
  const size_t need = std::max<size_t>(k, word.keyed ? 2 : 1);
  const int64_t lo = from;
  titles = titles && word.keyed;
  while (from + static_cast<int64_t>(k) <= to) {
    size_t avail = 0;
    const char* p = window_at(w, from, need, avail);
    if (!p) return to = std::min(to, w.end);
    size_t n = std::min(avail, static_cast<size_t>(to - from));
    bool sub = false;
    if (sub_clear && *sub_clear < from + static_cast<int64_t>(n)) {
      size_t clear = static_cast<size_t>(std::max<int64_t>(*sub_clear - from, 0));
      const void* s = std::memchr(p + clear, kSub, n - clear);
      if (s) {
        n = static_cast<size_t>(static_cast<const char*>(s) - p);
        to = from + static_cast<int64_t>(n);
        sub = true;
      }
      *sub_clear = from + static_cast<int64_t>(n);
    }
    for (size_t i = 0; n >= k && i < n; ++i) {
      i += find_candidate(p + i, n - i, word, titles);
      if (i >= n) break;
      if (!titles || !is_sjis_trail(static_cast<uint8_t>(p[i])) || key_may_start_at(p, i))
        return from + static_cast<int64_t>(i);
      // in_received_title may move the window: p is taken again.
      int64_t at = from + static_cast<int64_t>(i);
      if (in_received_title(w, lo, at)) return at;
      p = window_at(w, from, need, avail);
      if (!p) return to = std::min(to, w.end);
      if (avail < n) {
        n = avail;  // the window now starts earlier: the rest comes with the next
        sub = false;
      }
    }
    if (sub || from + static_cast<int64_t>(n) >= to) return to;
    // n >= need here: the window holds at least that much before `to`.
    from += static_cast<int64_t>(n - need + 1);
  }
  return to;
}

// Whether the word occurs in the text [from, to), line by line.
bool body_has_word(FileWindow& w, int64_t from, int64_t to, const SearchWord& word) {
  if (!has_prefilter(word)) return range_has_word(w, from, to, word);
  int64_t pos = from;  // always a line's start
  while (pos < to) {
    int64_t end = to;
    int64_t hit = find_prefiltered(w, pos, end, word, nullptr);
    if (hit >= to) return false;
    int64_t lf = last_byte_before(w, pos, hit, '\n');
    int64_t line_start = lf ? lf + 1 : pos;
    int64_t line_end = find_first_of(w, hit, to, "\n");
    if (range_has_word(w, line_start, line_end, word)) return true;
    pos = line_end + 1;
  }
  return false;
}

// The header of a mail [start, stop): its fields into f, a send mail's whole
// destination into `destination` when it is given (f keeps only its first 8
// characters), and the position of its first text line.
// Without `fields` only the title is taken (a count needs no more).
int64_t read_header(FileWindow& w, char kind, int64_t start, int64_t stop, FoundMail& f,
                    std::string* destination = nullptr, bool fields = true) {
  if (kind == 'R') {
    int64_t lf1 = find_first_of(w, start, stop, "\n");
    thread_local std::string line1, line2;
    line1.clear();
    line2.clear();
    if (fields) copy_bytes(w, start, lf1, kHeaderCopy, line1);
    int64_t start2 = std::min(lf1 + 1, stop);
    int64_t end2 = find_first_of(w, start2, stop, "\r\n");
    copy_bytes(w, start2, end2, kHeaderCopy, line2);
    ReceivedHeader h = decode_received_header(line1, line2);
    if (fields) {
      f.name = trimmed(h.name);
      f.user_id = trimmed(h.user_id);
      f.date = received_mail_date(h.date);
      f.time = trimmed(h.time);
    }
    f.title = trimmed(h.title);
    int64_t lf2 = find_first_of(w, start2, stop, "\n");
    return std::min(lf2 + 1, stop);
  }
  SendHeader h;
  std::string line;
  int64_t pos = start;
  while (pos < stop) {
    line.clear();
    copy_bytes(w, pos, stop, 8, line);
    if (!send_header_line_may_start(h, line)) break;
    int64_t lf = find_first_of(w, pos, stop, "\n");
    line.clear();
    copy_bytes(w, pos, lf, kHeaderLineScan, line);
    if (h.lines == 0) {
      SendHeaderLine l = decode_send_header_line(line, lf - pos);
      if (l.system) {
        f.date = send_mail_date(line);
        f.time = trimmed(l.list_time);
      }
    }
    if (!take_send_header_line(h, line)) break;
    pos = std::min(lf + 1, stop);
  }
  if (destination) *destination = h.destination;
  if (fields) f.user_id = h.has_destination ? trimmed(cut_width(h.destination, 8)) : SJ("宛先なし");
  f.title = h.has_subject ? trimmed(h.subject) : SJ("題名なし");
  f.untitled = !h.has_subject;
  return pos;
}

bool user_id_matches(const FoundMail& f, char kind, const std::string& destination_line,
                     const std::vector<std::string>& wanted) {
  if (wanted.empty()) return true;
  std::vector<std::string> ids;
  if (kind == 'R') {
    ids.push_back(upper_ascii(f.user_id));
  } else {
    // A destination may name several User-IDs, separated by commas or blanks.
    std::string id;
    for (char c : destination_line + ",") {
      if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (!id.empty()) ids.push_back(upper_ascii(id));
        id.clear();
      } else {
        id += c;
      }
    }
  }
  for (const std::string& id : ids)
    if (std::find(wanted.begin(), wanted.end(), id) != wanted.end()) return true;
  return false;
}

// Examines the mail [start, stop); true with `f` filled when it matches
// (without `fields`, only its position: a count).  `lead` is a word whose
// prefilter holds nowhere in the mail before `hit`, or null.
bool examine_mail(FileWindow& w, char kind, int64_t start, int64_t stop, const SearchQuery& q, FoundMail& f,
                  bool fields = true, const SearchWord* lead = nullptr, int64_t hit = 0) {
  std::string first;
  copy_bytes(w, start, stop, 3, first);
  f.deleted = is_deleted_mail(first);
  if (f.deleted && !q.include_deleted) return false;
  f.kind = kind;
  f.start = start;
  f.stop = stop;
  f.date = 0;
  f.time.clear();
  f.name.clear();
  f.untitled = false;
  std::string destination;
  fields = fields || !q.user_ids.empty() || q.since || q.until;
  int64_t text = read_header(w, kind, start, stop, f, q.user_ids.empty() ? nullptr : &destination, fields);
  if (!user_id_matches(f, kind, destination, q.user_ids)) return false;
  if ((q.since || q.until) && !f.date) return false;
  if (q.since && f.date < q.since) return false;
  if (q.until && f.date > q.until) return false;
  if (q.words.empty()) return true;
  for (const SearchWord& word : q.words) {
    // The lead word's text is looked at from the line of its first place;
    // a place in the header is looked for in the title first.
    int64_t from = text;
    if (&word == lead && hit > text) {
      int64_t lf = last_byte_before(w, text, hit, '\n');
      from = lf ? lf + 1 : text;
    }
    bool title_first = &word == lead && hit < text;
    bool has = (title_first && !f.untitled && text_has_word(f.title, word)) || body_has_word(w, from, stop, word) ||
               (!title_first && !f.untitled && text_has_word(f.title, word));
    if (has && q.any_word) return true;
    if (!has && !q.any_word) return false;
  }
  return !q.any_word;
}

void take(const FoundMail& f, std::vector<FoundMail>* found, size_t& count) {
  ++count;
  if (found) {
    found->push_back(f);
    found->back().order = found->size();
  }
}

}  // namespace

int parse_search_date(const std::string& text) {
  if (text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return make_date(century(two_digits(text, 0)), two_digits(text, 2), two_digits(text, 4));
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    int c = two_digits(text, 0), y = two_digits(text, 2), m = two_digits(text, 5), d = two_digits(text, 8);
    if (c < 0 || y < 0 || m < 0 || d < 0) return 0;
    return make_date(c * 100 + y, m, d);
  }
  return 0;
}

int received_mail_date(std::string_view date) {
  int y = two_digits(date, 0), m = two_digits(date, 3), d = two_digits(date, 6);
  if (y < 0 || m < 0 || d < 0) return 0;
  return make_date(century(y), m, d);
}

void search_mail_file(FileWindow& w, char kind, size_t file, const SearchQuery& q, std::vector<FoundMail>* found,
                      size_t& count) {
  const bool sub_ends_data = kind == 'S';
  FoundMail f;
  f.file = file;
  // The word whose prefilter finds the fewest places: the longest anchor,
  // else a word with a key.
  const SearchWord* lead = nullptr;
  auto rank = [](const SearchWord& w) { return w.anchor.empty() ? (w.keyed ? 1 : 0) : 1 + w.anchor.size(); };
  if (!q.any_word)
    for (const SearchWord& word : q.words)
      if (has_prefilter(word) && (!lead || rank(word) > rank(*lead))) lead = &word;
  if (!lead) {
    MailFrame mail;
    for (bool more = first_mail(w, sub_ends_data, mail); more && !w.failed;
         more = next_mail(w, mail, sub_ends_data, mail))
      if (examine_mail(w, kind, mail.start, mail.stop, q, f)) take(f, found, count);
    return;
  }
  // The query for this file: the lead word's key and the order of its
  // spellings fitted to the text of the file's first block.
  SearchQuery fitted = q;
  SearchWord& fitted_lead = fitted.words[static_cast<size_t>(lead - q.words.data())];
  size_t avail = 0;
  if (const char* p = window_at(w, 1, w.block, avail)) fit_word(fitted_lead, std::string_view(p, avail));
  lead = &fitted_lead;
  const bool only_count = !found && q.words.size() == 1 && q.user_ids.empty() && !q.since && !q.until;
  int64_t data_end = w.end;
  int64_t pos = 1, mail_start = 1;  // mail_start: the start of the mail that holds pos
  int64_t sub_clear = 1;
  const char* ends = sub_ends_data ? "\x03\x1a" : "\x03";
  while (pos < data_end && !w.failed) {
    int64_t hit = find_prefiltered(w, pos, data_end, *lead, sub_ends_data ? &sub_clear : nullptr, kind == 'R');
    if (hit >= data_end) break;
    int64_t etx = last_byte_before(w, pos, hit, static_cast<char>(kEtx));
    if (etx) mail_start = etx + 1;
    // A place in a line after those a header may take (two in a received
    // mail, at most three in a send mail) whose line does not hold the lead
    // word: the scan goes on after the line.  The first place of a mail in
    // its text also means that the title holds none.
    int64_t lf = mail_start - 1;
    for (int lines = kind == 'R' ? 2 : 3; lines > 0 && lf < hit; --lines) lf = find_first_of(w, lf + 1, hit, "\n");
    bool in_text = lf < hit;
    if (in_text) {
      int64_t before = last_byte_before(w, lf + 1, hit, '\n');
      int64_t line_end = find_first_of(w, hit, data_end, sub_ends_data ? "\n\x03\x1a" : "\n\x03");
      if (!range_has_word(w, before ? before + 1 : lf + 1, line_end, *lead)) {
        if (line_end >= data_end) break;
        int end_byte = byte_at(w, line_end);
        if (end_byte == kSub) break;
        pos = line_end + 1;
        if (end_byte == kEtx) mail_start = pos;
        continue;
      }
    }
    int64_t stop = find_first_of(w, hit, data_end, ends);
    if (stop < data_end && byte_at(w, stop) == kSub) data_end = stop;
    if (in_text && only_count) {
      // The line holds the word: a count needs no more of the mail.
      std::string first;
      copy_bytes(w, mail_start, stop, 3, first);
      if (q.include_deleted || !is_deleted_mail(first)) ++count;
    } else if (examine_mail(w, kind, mail_start, stop, fitted, f, found != nullptr, lead, hit)) {
      take(f, found, count);
    }
    pos = mail_start = stop + 1;
  }
}

void sort_found_mails(std::vector<FoundMail>& found) {
  std::sort(found.begin(), found.end(), [](const FoundMail& a, const FoundMail& b) {
    if (a.date != b.date) return a.date > b.date;
    if (a.time != b.time) return a.time > b.time;
    return a.order > b.order;
  });
}

namespace {

enum class Format { text, tsv, mbox, count };

struct SearchFile {
  std::string path;     // as opened
  std::string display;  // UTF-8, as reported
  char kind = 0;        // 'R', 'S', or 0: from the register or the content
};

struct SearchOptions {
  CommonMailOptions common;
  SearchQuery query;
  Format format = Format::text;
  std::vector<std::string> files;
};

void print_search_usage() {
  std::printf(
      "usage: posmikan search [options] [FILE...]\n"
      "\n"
      "Finds mails by words, User-ID and date in the mail files registered in\n"
      "MAILDIR.FIL with the search flag 1 (RECMAIL.FIL and SNDMAIL.FIL without one),\n"
      "or in the files given, and prints them newest first.\n"
      "\n"
      "  --text=WORDS               words (separated by blanks) that must all occur in\n"
      "                             the title or the text; repeatable.  Full-width and\n"
      "                             half-width forms and upper and lower case are alike\n"
      "  --any                      one of the words is enough\n"
      "  --from=USERID              the sender (received mail) or an addressee (send\n"
      "                             mail); repeatable, or several separated by commas\n"
      "  --since=DATE, --until=DATE the first and last day, YYMMDD or YYYY-MM-DD (two-digit\n"
      "                             years 80-99 are 19xx, 00-79 20xx); both days included\n"
      "  --kind=R|S                 received or send mail only (with FILEs: their kind;\n"
      "                             default the register's, else their content)\n"
      "  --include-deleted          take deleted mails too\n"
      "  --format=text|tsv|mbox     aligned columns (default), tab-separated values, or\n"
      "                             an mbox written as posmikan export writes it\n"
      "  --count                    print the number of matching mails only\n"
      "  --charset=utf-8|iso-2022-jp  the charset of the mbox (default utf-8)\n"
      "  -o PATH, --output=PATH     write to PATH instead of standard output\n"
      "  -q, --quiet                no progress line\n"
      "  --help                     show this help\n"
      "\n"
      "Exit status: 0 something matched, 1 nothing did, 2 bad usage or no file could\n"
      "be read, 130 or 143 stopped by SIGINT (Ctrl-C) or SIGTERM.\n");
}

bool add_words(const std::string& value, SearchQuery& q, std::string& error) {
  // Blanks, half-width or full-width, separate the words.
  std::string text = value;
  for (size_t at; (at = text.find("\u3000")) != std::string::npos;) text.replace(at, 3, " ");
  size_t i = 0;
  bool any = false;
  while (i < text.size()) {
    size_t j = text.find_first_of(" \t", i);
    if (j == std::string::npos) j = text.size();
    if (j > i) {
      SearchWord word;
      if (!make_search_word(text.substr(i, j - i), word, error)) return false;
      q.words.push_back(std::move(word));
      any = true;
    }
    i = j + 1;
  }
  if (!any) error = "--text has no word";
  return any;
}

// 0 parsed, 1 help printed, 2 bad usage (error set).
int parse_search_options(const std::vector<std::string>& args, SearchOptions& o, std::string& error) {
  bool count = false;
  bool format_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    if (a == "--help" || a == "-h") {
      print_search_usage();
      return 1;
    } else if (parse_common_option(args, i, o.common, error)) {
    } else if (a == "--any") {
      o.query.any_word = true;
    } else if (a == "--all") {
      o.query.any_word = false;
    } else if (a == "--count") {
      count = true;
    } else if (option_value(args, i, "--text", v, error)) {
      if (error.empty()) add_words(v, o.query, error);
    } else if (option_value(args, i, "--from", v, error)) {
      std::string id;
      for (char c : v + ",") {
        if (c == ',' || c == ' ') {
          if (!id.empty()) o.query.user_ids.push_back(upper_ascii(id));
          id.clear();
        } else {
          id += c;
        }
      }
      if (error.empty() && o.query.user_ids.empty()) error = "--from has no User-ID";
    } else if (option_value(args, i, "--since", v, error) || option_value(args, i, "--until", v, error)) {
      int date = parse_search_date(v);
      if (!date && error.empty()) error = a.substr(0, 7) + " takes YYMMDD or YYYY-MM-DD, not \"" + v + "\"";
      (a.compare(0, 7, "--since") == 0 ? o.query.since : o.query.until) = date;
    } else if (option_value(args, i, "--format", v, error)) {
      format_given = true;
      if (v == "text")
        o.format = Format::text;
      else if (v == "tsv")
        o.format = Format::tsv;
      else if (v == "mbox")
        o.format = Format::mbox;
      else if (error.empty())
        error = "--format is text, tsv or mbox, not \"" + v + "\"";
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
    } else {
      o.files.push_back(a);
    }
    if (!error.empty()) return 2;
  }
  if (count && format_given) {
    error = "--count prints a number only; it takes no --format";
    return 2;
  }
  if (count) o.format = Format::count;
  if (o.query.since && o.query.until && o.query.since > o.query.until) {
    error = "--since is after --until";
    return 2;
  }
  o.query.include_deleted = o.common.include_deleted;
  return 0;
}

// MAILDIR.FIL's bytes; false when it cannot be read (missing: `missing`).
bool read_register(std::string& bytes, bool& missing, std::string& error) {
  missing = false;
  FileWindow w;
  if (!open_path_window(w, "MAILDIR.FIL", error)) {
    missing = errno == ENOENT;
    return false;
  }
  bytes.clear();
  copy_bytes(w, 1, w.end, static_cast<size_t>(w.end - 1), bytes);
  bool ok = !w.failed;
  if (!ok) error = std::string("MAILDIR.FIL: ") + std::strerror(w.error);
  close_path_window(w);
  return ok;
}

// The files the register names for the search: the lines with the search
// flag 1, at most 12, kind "R" as received mail and any other as send mail.
std::vector<SearchFile> registered_files(std::string_view bytes) {
  std::vector<SearchFile> files;
  size_t start = 0;
  for (int n = 0; n < kMailRegisterSlots && start < bytes.size(); ++n) {
    size_t lf = std::min(bytes.find('\n', start), bytes.size());
    std::string_view line = bytes.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = lf + 1;
    MailRegisterEntry e = parse_mail_register_line(line);
    std::string name = trim_blanks(e.file_name);
    if (e.search_flag != 1 || name.empty()) continue;
    size_t replaced = 0;
    files.push_back({name, cp932_to_utf8(name, replaced), e.kind == "R" ? 'R' : 'S'});
  }
  return files;
}

// 'S' when one of the first mails of the file starts "#S ", else 'R'.
char detected_kind(FileWindow& w) {
  MailFrame mail;
  std::string first;
  int looked = 0;
  for (bool more = first_mail(w, false, mail); more && looked < 32; more = next_mail(w, mail, false, mail), ++looked) {
    first.clear();
    copy_bytes(w, mail.start, mail.stop, 3, first);
    if (has_send_header(first)) return 'S';
  }
  return 'R';
}

// A field for the output: control bytes (a tab, an escape) as blanks, then
// UTF-8, a byte that is no character as U+FFFD.
std::string output_text(std::string_view sjis) {
  std::string clean(sjis);
  for (char& c : clean)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = ' ';
  size_t replaced = 0;
  return cp932_to_utf8(clean, replaced);
}

std::string date_text(int date) {
  if (!date) return std::string();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date / 10000, date / 100 % 100, date % 100);
  return buf;
}

std::string result_line(const FoundMail& f, const SearchFile& file, Format format) {
  std::string pos = std::to_string(f.start);
  if (format == Format::tsv) {
    // Eight fields always: an empty one (a date that cannot be read) keeps
    // its tab.
    std::string out;
    bool first = true;
    for (const std::string& field :
         {date_text(f.date), output_text(f.time), std::string(1, f.kind), output_text(f.user_id), output_text(f.name),
          output_text(f.title), output_text(file.display), pos}) {
      if (!first) out += '\t';
      first = false;
      out += field;
    }
    return out + "\n";
  }
  // Widths in Shift-JIS bytes, which are the columns: a full-width
  // character takes two.
  std::string out = fit_width(date_text(f.date), 10) + " " + fit_width(f.time, 5) + " " + f.kind + " " +
                    fit_width(f.user_id, 8) + " " + fit_width(f.name, 16) + " " + fit_width(f.title, 40) + " ";
  return output_text(out) + output_text(file.display) + ":" + pos + "\n";
}

// The progress line of the scan, moved at each read of a mail file: the
// mails found so far stand where the other commands count mails done.
struct ScanProgress {
  CommandProgress* progress;
  const size_t* count;
};

bool scan_read(void* data, int64_t position) {
  ScanProgress& s = *static_cast<ScanProgress*>(data);
  s.progress->mails = *s.count;
  return progress_step(*s.progress, position - 1, 0);
}

int report_stop(const CommandProgress& progress, const char* what) {
  int signal = stop_requested(progress);
  std::fprintf(stderr, "posmikan search: stopped by %s %s\n", signal_name(signal), what);
  return stopped_status(signal);
}

int search_files(const SearchOptions& o, CommandProgress& progress);

}  // namespace

int run_search_command(const std::vector<std::string>& args) {
  SearchOptions o;
  std::string error;
  int parsed = parse_search_options(args, o, error);
  if (parsed == 1) return 0;
  if (parsed == 2) {
    std::fprintf(stderr, "posmikan search: %s (see posmikan search --help)\n", error.c_str());
    return 2;
  }
  SavedStopSignals saved;
  take_stop_signals(saved);
  RealClock clock;
  CommandProgress progress;
  progress.unit = "found";
  begin_progress(progress, STDERR_FILENO, o.common.quiet, &clock);
  int status = search_files(o, progress);
  end_progress(progress);
  give_back_stop_signals(saved);
  return status;
}

namespace {

int search_files(const SearchOptions& o, CommandProgress& progress) {
  std::string error;

  std::vector<SearchFile> files;
  std::string reg;
  bool missing = false;
  bool have_register = read_register(reg, missing, error);
  if (o.files.empty()) {
    if (have_register) {
      files = registered_files(reg);
    } else {
      if (!missing) std::fprintf(stderr, "posmikan search: %s\n", error.c_str());
      // The register's two default entries, which the program would create.
      files = {{"RECMAIL.FIL", "RECMAIL.FIL", 'R'}, {"SNDMAIL.FIL", "SNDMAIL.FIL", 'S'}};
    }
    if (o.common.kind)
      files.erase(
          std::remove_if(files.begin(), files.end(), [&](const SearchFile& f) { return f.kind != o.common.kind; }),
          files.end());
  } else {
    for (const std::string& path : o.files) {
      char kind = o.common.kind ? o.common.kind : have_register ? registered_kind_of(reg, path) : 0;
      files.push_back({path, path, kind});
    }
  }
  // A file named twice is searched once.
  std::set<std::string> seen;
  files.erase(
      std::remove_if(files.begin(), files.end(), [&](const SearchFile& f) { return !seen.insert(f.path).second; }),
      files.end());

  if (files.empty()) {
    std::fprintf(stderr, "posmikan search: no mail file to search (none has the search flag 1 in MAILDIR.FIL)\n");
    return 2;
  }

  std::vector<FoundMail> found;
  size_t count = 0;
  size_t searched = 0;
  if (progress.shown)
    for (const SearchFile& file : files) {
      struct stat st {};
      if (::stat(file.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) progress.total_bytes += st.st_size;
    }
  ScanProgress scan{&progress, &count};
  for (size_t i = 0; i < files.size(); ++i) {
    SearchFile& file = files[i];
    progress_file(progress, i + 1, files.size(), file.display);
    FileWindow w;
    if (!open_path_window(w, file.path, error)) {
      end_progress(progress);
      std::fprintf(stderr, "posmikan search: %s\n", output_text(error).c_str());
      continue;
    }
    w.on_read = scan_read;
    w.on_read_data = &scan;
    if (!file.kind) file.kind = detected_kind(w);
    search_mail_file(w, file.kind, i, o.query, o.format == Format::count ? nullptr : &found, count);
    if (stop_requested(progress)) {
      close_path_window(w);
      end_progress(progress);
      std::string what = "in " + file.display + " (file " + std::to_string(i + 1) + " of " +
                         std::to_string(files.size()) + "); nothing written";
      return report_stop(progress, what.c_str());
    }
    if (w.failed) {
      end_progress(progress);
      std::fprintf(stderr, "posmikan search: %s: %s\n", file.display.c_str(), std::strerror(w.error));
    } else {
      ++searched;
    }
    close_path_window(w);
  }
  end_progress(progress);

  FILE* out = stdout;
  if (!o.common.output.empty() && o.common.output != "-") {
    // The output never goes over a mail file searched or the register: an
    // mbox is read back from the files after the output is opened.
    struct stat target {};
    if (::stat(o.common.output.c_str(), &target) == 0) {
      std::vector<std::string> read = {"MAILDIR.FIL"};
      for (const SearchFile& f : files) read.push_back(f.path);
      for (const std::string& path : read) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
          std::fprintf(stderr, "posmikan search: %s is a file the search reads; the output goes elsewhere\n",
                       o.common.output.c_str());
          return 2;
        }
      }
    }
    out = std::fopen(o.common.output.c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "posmikan search: %s: %s\n", o.common.output.c_str(), std::strerror(errno));
      return 2;
    }
  }
  sort_found_mails(found);
  bool whole = true;  // every result written
  if (o.format == Format::count) {
    std::fprintf(out, "%zu\n", count);
  } else if (o.format == Format::mbox) {
    ExportSettings settings;
    settings.charset = o.common.charset;
    settings.include_deleted = o.common.include_deleted;
    size_t replaced = 0, fell_back = 0;
    size_t open_file = files.size();
    FileWindow w;
    std::string bytes;
    for (const FoundMail& f : found) {
      if (stop_requested(progress)) {
        whole = false;
        break;
      }
      if (f.file != open_file) {
        if (open_file < files.size()) close_path_window(w);
        open_file = f.file;
        if (!open_path_window(w, files[f.file].path, error)) {
          std::fprintf(stderr, "posmikan search: %s\n", output_text(error).c_str());
          open_file = files.size();
          continue;
        }
      }
      bytes.clear();
      copy_bytes(w, f.start, f.stop, static_cast<size_t>(f.stop - f.start), bytes);
      FramedMail mail = framed_mail(bytes, f.start);
      if (is_blank_mail(mail)) continue;
      MailMessage m = f.kind == 'S' ? send_mail_message(files[f.file].path, mail, settings, replaced)
                                    : received_mail_message(files[f.file].path, mail, settings, replaced);
      std::string entry = mbox_entry(m, render_message(m, settings.charset, fell_back));
      std::fwrite(entry.data(), 1, entry.size(), out);
    }
    if (open_file < files.size()) close_path_window(w);
  } else {
    for (const FoundMail& f : found) {
      if (stop_requested(progress)) {
        whole = false;
        break;
      }
      std::string line = result_line(f, files[f.file], o.format);
      std::fwrite(line.data(), 1, line.size(), out);
    }
  }
  bool written = std::fflush(out) == 0 && !std::ferror(out);
  if (out != stdout) written = std::fclose(out) == 0 && written;
  // A stop that ended the writing before its end leaves part of the results.
  if (stop_requested(progress) && (!written || !whole))
    return report_stop(progress, "while the results were written; the output holds only the first of them");
  if (!written) {
    std::fprintf(stderr, "posmikan search: the output could not be written\n");
    return 2;
  }
  if (searched == 0) return 2;
  return count ? 0 : 1;
}

}  // namespace

}  // namespace pmk
