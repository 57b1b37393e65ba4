#include "mail/mail_layout.h"

#include <algorithm>

#include "ui/platform/sjis.h"

namespace pmk {

namespace {

// Byte by byte: the prefixes are a few bytes long, and the readers ask for
// every mail and every header line.
bool begins_with(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (text[i] != prefix[i]) return false;
  return true;
}

// Columns first..first+width-1 (1-based) of a line, fewer at its end.
std::string_view columns(std::string_view line, size_t first, size_t width) {
  return line.size() < first ? std::string_view() : line.substr(first - 1, width);
}

}  // namespace

bool is_deleted_mail(std::string_view mail_start) { return begins_with(mail_start, "#D "); }

bool has_send_header(std::string_view mail_start) { return begins_with(mail_start, "#S "); }

bool mail_at(std::string_view bytes, size_t start, bool sub_ends_data, MailSpan& mail) {
  size_t data_end = bytes.size();
  if (sub_ends_data) data_end = std::min(bytes.find(static_cast<char>(kSub)), data_end);
  if (!starts_mail(static_cast<int64_t>(start), static_cast<int64_t>(data_end))) return false;
  mail.start = start;
  mail.end = std::min(bytes.find(static_cast<char>(kEtx), start), data_end);
  mail.deleted = is_deleted_mail(bytes.substr(start, mail.end - start));
  return true;
}

bool next_mail(std::string_view bytes, const MailSpan& mail, bool sub_ends_data, MailSpan& next) {
  if (mail.end >= bytes.size() || bytes[mail.end] != static_cast<char>(kEtx)) return false;
  return mail_at(bytes, mail.end + 1, sub_ends_data, next);
}

ReceivedLines received_header_lines(std::string_view mail) {
  ReceivedLines r;
  size_t lf = std::min(mail.find('\n'), mail.size());
  r.line1 = mail.substr(0, lf);
  size_t second = lf < mail.size() ? lf + 1 : lf;
  size_t second_end = std::min(mail.find_first_of("\r\n", second), mail.size());
  r.line2 = mail.substr(second, second_end - second);
  r.body = std::min(mail.find('\n', second_end), mail.size());
  if (r.body < mail.size()) ++r.body;
  return r;
}

ReceivedHeader decode_received_header(std::string_view line1, std::string_view line2) {
  return {columns(line1, 5, 16), columns(line1, 23, 8), columns(line1, 41, 8), columns(line1, 50, 5),
          columns(line2, 11, 40)};
}

const std::array<std::string, 3>& destination_markers() {
  static const std::array<std::string, 3> markers = {"TO:", SJ("ＴＯ："), SJ("宛先：")};
  return markers;
}

const std::array<std::string, 3>& subject_markers() {
  static const std::array<std::string, 3> markers = {"SUB:", SJ("ＳＵＢ："), SJ("題名：")};
  return markers;
}

std::string value_after_marker(std::string_view line, std::string_view marker) {
  size_t at = line.find(marker);
  if (at == std::string_view::npos) return {};
  std::string_view rest = line.substr(at + marker.size());
  size_t end = 0;
  while (end < rest.size() && static_cast<uint8_t>(rest[end]) >= 31) ++end;
  return std::string(rest.substr(0, end));
}

int marker_in_line(std::string_view line, const std::array<std::string, 3>& markers) {
  for (int k = 0; k < 3; ++k)
    if (line.find(markers[k]) != std::string_view::npos) return k;
  return -1;
}

bool destination_of_line(std::string_view line, std::string& destination) {
  int k = marker_in_line(line, destination_markers());
  if (k < 0) return false;
  destination = to_halfwidth(value_after_marker(line, destination_markers()[k]));
  return true;
}

bool subject_of_line(std::string_view line, std::string& subject) {
  int k = marker_in_line(line, subject_markers());
  if (k < 0) return false;
  const std::string& m = subject_markers()[k];
  subject = std::string(line.substr(line.find(m) + m.size()).substr(0, kSubjectWidth));
  return true;
}

SendHeaderLine decode_send_header_line(std::string_view line, int64_t length) {
  SendHeaderLine h;
  h.deleted = is_deleted_mail(line);
  h.system = has_send_header(line);
  if (!h.system) return h;
  h.list_date = columns(line, 6, 8);
  h.list_time = columns(line, 14, 5);
  h.sent_date = length >= static_cast<int64_t>(kSendHeaderWidth) ? columns(line, 25, 8) : "00000000";
  h.unsent = h.sent_date == "        ";
  return h;
}

namespace {

// The six markers, destination ones first (bits 0-2 of a set of markers),
// then the subject ones (bits 3-5), and for each byte the markers that
// begin with it.
constexpr unsigned kDestinationMarkers = 0x07, kSubjectMarkers = 0x38;
struct MarkerTable {
  std::array<std::string_view, 6> markers;
  std::array<uint8_t, 256> begun_by{};  // bit k: marker k begins with the byte
};

MarkerTable make_marker_table() {
  MarkerTable t;
  for (int k = 0; k < 3; ++k) {
    t.markers[k] = destination_markers()[k];
    t.markers[k + 3] = subject_markers()[k];
  }
  for (int k = 0; k < 6; ++k) t.begun_by[static_cast<uint8_t>(t.markers[k][0])] |= static_cast<uint8_t>(1u << k);
  return t;
}

inline const MarkerTable& marker_table() {
  static const MarkerTable table = make_marker_table();
  return table;
}

// Whether the line begins with one of the markers of the set.  Most body
// lines are told apart by their first byte.
bool begins_with_one_of(const MarkerTable& t, std::string_view line, unsigned set) {
  if (line.empty()) return false;
  for (unsigned m = t.begun_by[static_cast<uint8_t>(line[0])] & set; m; m &= m - 1)
    if (begins_with(line, t.markers[__builtin_ctz(m)])) return true;
  return false;
}

// Where the markers of the set first occur in the line (npos when they do
// not): the places line.find gives for each marker that can still win.  A
// marker found ends the search for those after it in its list, which lose
// to it wherever they are.  The loop stops only at bytes that begin a
// marker still looked for.
void find_markers(const MarkerTable& t, std::string_view line, unsigned set, std::array<size_t, 6>& at) {
  at.fill(std::string_view::npos);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(line.data());
  for (size_t i = 0; i + 2 < line.size() && set; ++i) {
    if ((set & (set - 1)) == 0) {  // one marker left: the C library's search
      int k = __builtin_ctz(set);
      at[k] = line.find(t.markers[k], i);
      return;
    }
    unsigned begun = t.begun_by[b[i]] & set;
    if (!begun) continue;
    for (unsigned m = begun; m; m &= m - 1) {
      int k = __builtin_ctz(m);
      if (!begins_with(line.substr(i), t.markers[k])) continue;
      at[k] = i;
      unsigned list_end = k < 3 ? 0x08u : 0x40u;
      set &= ~(list_end - (1u << k));  // k and the markers after it in its list
    }
  }
}

// What follows the first occurrence of the first marker of list `list` (0:
// destination, 1: subject) that occurs; false when none does.
bool after_first_marker(const MarkerTable& t, std::string_view line, const std::array<size_t, 6>& at, int list,
                        std::string_view& after) {
  for (int k = 3 * list; k < 3 * list + 3; ++k) {
    if (at[k] != std::string_view::npos) {
      after = line.substr(at[k] + t.markers[k].size());
      return true;
    }
  }
  return false;
}

// The markers of the kinds the header has not given yet.
unsigned missing_markers(const SendHeader& h) {
  return (h.has_destination ? 0u : kDestinationMarkers) | (h.has_subject ? 0u : kSubjectMarkers);
}

}  // namespace

bool send_header_line_may_start(const SendHeader& h, std::string_view line_start) {
  if (h.body_reached) return false;
  if (h.lines == 0) return true;
  return begins_with_one_of(marker_table(), line_start, missing_markers(h));
}

bool take_send_header_line(SendHeader& h, std::string_view line) {
  if (h.body_reached) return false;
  line = line.substr(0, kHeaderLineScan);
  if (h.lines == 0) {
    h.system = has_send_header(line);
    h.deleted = is_deleted_mail(line);
    if (h.system || h.deleted) {
      ++h.lines;
      return true;
    }
  }
  // A header line begins with a marker of a kind not yet given; it gives
  // every kind it holds that is still missing.
  const MarkerTable& t = marker_table();
  unsigned missing = missing_markers(h);
  if (!begins_with_one_of(t, line, missing)) {
    h.body_reached = true;
    return false;
  }
  if (h.destination_only) {
    // A line taken before the destination is known begins with a marker:
    // a subject line is told by its start.
    if (begins_with_one_of(t, line, missing & kSubjectMarkers)) h.has_subject = true;
    missing &= kDestinationMarkers;
  }
  std::array<size_t, 6> at;
  find_markers(t, line, missing, at);
  std::string_view after;
  if (!h.has_destination && after_first_marker(t, line, at, 0, after)) {
    size_t end = 0;
    while (end < after.size() && static_cast<uint8_t>(after[end]) >= 31) ++end;
    std::string_view value = after.substr(0, end);
    if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }))
      h.destination = to_halfwidth(value);
    else
      h.destination.assign(value);
    h.has_destination = true;
  }
  if (!h.has_subject && after_first_marker(t, line, at, 1, after)) {
    h.subject.assign(after.substr(0, kSubjectWidth));
    h.has_subject = true;
  }
  ++h.lines;
  return true;
}

void reset_send_header(SendHeader& h) {
  h.lines = 0;
  h.system = h.deleted = h.body_reached = h.has_destination = h.has_subject = false;
  h.destination.clear();
  h.subject.clear();
}

SendHeader decode_send_header(std::string_view mail, size_t& body) {
  SendHeader h;
  body = 0;
  while (body < mail.size()) {
    size_t lf = std::min(mail.find('\n', body), mail.size());
    if (!take_send_header_line(h, mail.substr(body, lf - body))) return h;
    body = lf < mail.size() ? lf + 1 : lf;
  }
  return h;
}

}  // namespace pmk
