#include "mail/mail_loaders.h"

#include <algorithm>
#include <utility>

#include "mail/mail_file.h"
#include "shell/files.h"
#include "shell/message_box.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

// The lines of one mail as they are filled, with the 300-line limit.
struct LineSink {
  Context* ctx;
  DisplayLines* lines;
  int count = 0;
  bool full = false;  // message 30 has been shown; reading stops
};

// Stores a line in the next slot; at the limit shows message 30 and stops.
void store(LineSink& s, std::string&& line) {
  if (s.full) return;
  if (s.count == kMaxDisplayLines) {
    message_box(*s.ctx, 30);
    s.full = true;
    return;
  }
  (*s.lines)[++s.count] = std::move(line);
}

// The last line of the mail: kept even when empty, but an empty last line
// that finds every slot filled is simply left out.
void store_last(LineSink& s, std::string&& line) {
  if (s.full || (line.empty() && s.count == kMaxDisplayLines)) return;
  store(s, std::move(line));
}

// Where the line being filled stands in its double-byte characters: whether
// the next byte is the second half of one.
struct PairState {
  bool trail_next = false;
};

// Whether the line must be wrapped before the byte b: when it is full, and
// one byte early when b would be its last byte and the first half of a
// double-byte character.  Wrapping at the exact width would start the next
// line with the character's second half, mis-pair the rest of that line on
// screen, and an edited and saved mail would hold CR LF between the halves.
// Updates the pair state for b.
bool wraps_before(const std::string& line, size_t limit, PairState& pair, uint8_t b) {
  if (pair.trail_next) {
    pair.trail_next = false;
    return line.size() >= limit;
  }
  if (!is_sjis_lead(b)) return line.size() >= limit;
  pair.trail_next = true;
  return line.size() + 1 >= limit;
}

// The body of a send mail from pos: until ETX, SUB or the end of the data;
// CR bytes dropped, LF ends a line, lines wrapped at the limit (never
// between the halves of a double-byte character).  The last line is kept
// even when empty, except when it finds all 300 slots filled.  Slots after
// the last one filled are not touched.  Returns the number of lines.
int read_body_lines(Context& ctx, FileWindow& w, int64_t pos, DisplayLines& lines, size_t limit) {
  LineSink sink{&ctx, &lines};
  std::string current;
  PairState pair;
  while (!sink.full) {
    int64_t stop = find_first_of(w, pos, w.end, "\x03\n\x1a");
    while (pos < stop && !sink.full) {
      size_t avail = 0;
      const char* p = window_at(w, pos, 1, avail);
      if (!p) break;
      size_t n = std::min(avail, static_cast<size_t>(stop - pos));
      for (size_t i = 0; i < n && !sink.full; ++i) {
        if (p[i] == '\r') continue;
        if (wraps_before(current, limit, pair, static_cast<uint8_t>(p[i])))
          store(sink, std::exchange(current, std::string()));
        current.push_back(p[i]);
      }
      pos += static_cast<int64_t>(n);
    }
    if (sink.full) break;
    if (byte_at(w, stop) != kLf) break;  // ETX, SUB or the end of the data
    pair = PairState{};
    store(sink, std::exchange(current, std::string()));
    pos = stop + 1;
  }
  store_last(sink, std::move(current));
  return sink.count;
}

// The header of the send mail at pos, through mail_layout: its lines are
// fed until the first body line.  Returns the position of the first body
// line, or the stop when the header runs to the end of the mail;
// `header_only` when no body line starts there (the last header line has no
// LF: the mail ends inside the header).
int64_t read_send_header(FileWindow& w, int64_t pos, SendHeader& h, bool& header_only) {
  int64_t stop = find_first_of(w, pos, w.end, "\x03\x1a");
  std::string line;
  header_only = false;
  while (pos < stop) {
    int64_t lf = find_first_of(w, pos, stop, "\n");
    line.clear();
    copy_bytes(w, pos, lf, kHeaderLineScan, line);
    if (!take_send_header_line(h, line)) return pos;
    if (lf >= stop) {
      header_only = true;
      return stop;
    }
    pos = lf + 1;
  }
  return pos;
}

// A value of a header line as the loader hands it back: without CR bytes.
std::string without_cr(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out;
}

}  // namespace

int load_send_mail(Context& ctx, std::string_view file_name, int64_t position, DisplayLines& lines,
                   std::string& destination, std::string& subject, int& line_count, size_t block) {
  destination.assign(kDestinationWidth, ' ');
  subject.assign(kSubjectWidth, ' ');
  line_count = 0;
  ctx.current_file_name = "NOP";
  int file = 0;
  ctx.last_error = 0;
  if (!open_file(ctx, kOpenRead, file_name, file) || ctx.last_error != 0) return 1;
  const size_t limit = ctx.mode_code >= 3000 ? size_t{72} : size_t{80};
  FileWindow w;
  open_window(w, ctx, file, file_length(ctx, file), block);
  SendHeader h;
  bool header_only = false;
  int64_t pos = read_send_header(w, std::max<int64_t>(position, 1), h, header_only);
  if (h.has_destination) destination = without_cr(h.destination);
  if (h.has_subject) subject = without_cr(h.subject);
  if (!header_only) line_count = read_body_lines(ctx, w, pos, lines, limit);
  close_file(ctx, file);
  return 0;
}

int read_wrapped_lines(Context& ctx, FileWindow& w, int64_t position, DisplayLines& lines, bool sub_ends_mail) {
  LineSink sink{&ctx, &lines};
  std::string current;
  PairState pair;
  int64_t pos = std::max<int64_t>(position, 1);
  while (!sink.full) {
    int64_t stop = find_first_of(w, pos, w.end, "\x03\n\x1a");
    while (pos < stop && !sink.full) {
      size_t avail = 0;
      const char* p = window_at(w, pos, 1, avail);
      if (!p) break;
      size_t n = std::min(avail, static_cast<size_t>(stop - pos));
      size_t i = 0;
      while (i < n && !sink.full) {
        if (current.size() == kDisplayLineWidth) store(sink, std::exchange(current, std::string()));
        // The bytes that fit the line, less a lead byte that would be its
        // last: that character starts the next line.
        size_t k = std::min(n - i, kDisplayLineWidth - current.size());
        size_t taken = 0;
        while (taken < k) {
          uint8_t b = static_cast<uint8_t>(p[i + taken]);
          if (pair.trail_next) {
            pair.trail_next = false;
          } else if (is_sjis_lead(b)) {
            if (current.size() + taken + 1 == kDisplayLineWidth) break;
            pair.trail_next = true;
          }
          ++taken;
        }
        current.append(p + i, taken);
        i += taken;
        if (taken < k) store(sink, std::exchange(current, std::string()));
      }
      pos += static_cast<int64_t>(n);
    }
    if (sink.full) break;
    int stopped_at = byte_at(w, stop);
    if (stopped_at == kSub && !sub_ends_mail) {
      pos = stop + 1;  // dropped from the text
      continue;
    }
    if (stopped_at != kLf) break;  // ETX, SUB or the end of the data
    store(sink, std::exchange(current, std::string()));
    pair = PairState{};
    pos = stop + 1;
  }
  store_last(sink, std::move(current));
  return sink.count;
}

void load_received_mail(Context& ctx, std::string_view file_name, int64_t position, DisplayLines& lines,
                        int& line_count, size_t block) {
  for (std::string& line : lines) line.clear();
  line_count = 0;
  int file = 0;
  // Read only: a read-only mail file is shown, and a missing one is reported, never created.
  if (!open_file(ctx, kOpenRead, file_name, file)) return;
  FileWindow w;
  open_window(w, ctx, file, file_length(ctx, file), block);
  line_count = read_wrapped_lines(ctx, w, position, lines, true);
  close_file(ctx, file);
}

}  // namespace pmk
