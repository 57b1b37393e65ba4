#include "mail/mail_loaders.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mail/mail_file.h"
#include "shell/files.h"
#include "shell/message_box.h"
#include "shell/mode_codes.h"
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
  const size_t limit = ctx.mode_code >= kModeLocal ? size_t{72} : size_t{80};
  FileWindow w;
  open_window(w, ctx, file, file_length(ctx, file), block);
  SendHeader h;
  bool header_only = false;
  int64_t pos = read_send_header(w, std::max<int64_t>(position, 1), h, header_only);
  if (h.has_destination) destination = without_cr(h.destination);
  if (h.has_subject) subject = without_cr(h.subject);
  if (!header_only) line_count = read_lines(ctx, w, pos, lines, LineRule{limit, true, true});
  close_file(ctx, file);
  return 0;
}

int read_lines(Context& ctx, FileWindow& w, int64_t position, DisplayLines& lines, const LineRule& rule) {
  LineSink sink{&ctx, &lines};
  std::string current;
  PairState pair;
  const size_t width = rule.width;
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
        // A run of bytes without a CR that is dropped.
        size_t run = n;
        if (rule.drop_cr) {
          if (p[i] == '\r') {
            ++i;
            continue;
          }
          const void* cr = std::memchr(p + i, '\r', n - i);
          if (cr) run = static_cast<size_t>(static_cast<const char*>(cr) - p);
        }
        if (current.size() >= width) store(sink, std::exchange(current, std::string()));
        // The bytes that fit the line, less a lead byte that would be its
        // last: that character starts the next line.
        size_t k = std::min(run - i, width - current.size());
        size_t taken = 0;
        while (taken < k) {
          uint8_t b = static_cast<uint8_t>(p[i + taken]);
          if (pair.trail_next) {
            pair.trail_next = false;
          } else if (is_sjis_lead(b)) {
            if (current.size() + taken + 1 == width) break;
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
    if (stopped_at == kSub && !rule.sub_ends_mail) {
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

int read_wrapped_lines(Context& ctx, FileWindow& w, int64_t position, DisplayLines& lines, bool sub_ends_mail) {
  return read_lines(ctx, w, position, lines, LineRule{kDisplayLineWidth, false, sub_ends_mail});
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
