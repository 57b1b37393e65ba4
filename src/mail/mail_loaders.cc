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

struct SendLoad {
  LineSink sink;
  size_t limit;
  std::string* destination;
  std::string* subject;
};

// A finished line of a send mail: marker lines set the destination or the
// subject and are not stored; any other line is.
void finish_send_line(SendLoad& l, std::string&& line, bool last) {
  std::string value;
  bool marker = false;
  if (destination_of_line(line, value)) {
    *l.destination = value;
    marker = true;
  }
  if (subject_of_line(line, value)) {
    *l.subject = value;
    marker = true;
  }
  if (marker) return;
  if (last) {
    store_last(l.sink, std::move(line));
  } else {
    store(l.sink, std::move(line));
  }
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
  SendLoad l{{&ctx, &lines}, ctx.mode_code >= 3000 ? size_t{72} : size_t{80}, &destination, &subject};
  FileWindow w;
  open_window(w, ctx, file, file_length(ctx, file), block);
  std::string current;
  PairState pair;
  int64_t pos = std::max<int64_t>(position, 1);
  while (!l.sink.full) {
    int64_t stop = find_first_of(w, pos, w.end, "\x03\n\x1a");
    // The text up to the stop, CR bytes dropped, wrapped at the limit.
    while (pos < stop && !l.sink.full) {
      size_t avail = 0;
      const char* p = window_at(w, pos, 1, avail);
      if (!p) break;
      size_t n = std::min(avail, static_cast<size_t>(stop - pos));
      for (size_t i = 0; i < n && !l.sink.full; ++i) {
        if (p[i] == '\r') continue;
        if (wraps_before(current, l.limit, pair, static_cast<uint8_t>(p[i])))
          finish_send_line(l, std::exchange(current, std::string()), false);
        current.push_back(p[i]);
      }
      pos += static_cast<int64_t>(n);
    }
    if (l.sink.full) break;
    if (byte_at(w, stop) != kLf) break;  // ETX, SUB or the end of the data
    pair = PairState{};
    if (l.sink.count == 0 && current.compare(0, 3, "#S ") == 0) {
      current.clear();  // the system's header line
    } else {
      finish_send_line(l, std::exchange(current, std::string()), false);
    }
    pos = stop + 1;
  }
  if (!l.sink.full) finish_send_line(l, std::move(current), true);
  line_count = l.sink.count;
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
