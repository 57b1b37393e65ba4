#include "mail/mail_file.h"

#include <algorithm>

#include "mail/mail_scan.h"
#include "shell/files.h"
#include "shell/message_box.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

bool flush_append(MailAppend& a) {
  if (!a.ok || a.pending.empty()) return a.ok;
  if (int err = write_at_unreported(*a.ctx, a.file, a.next, a.pending); err != 0) {
    a.ok = false;
    a.error = err;
    return false;
  }
  a.next += static_cast<int64_t>(a.pending.size());
  a.pending.clear();
  return true;
}

void put(MailAppend& a, std::string_view bytes) {
  if (!a.ok) return;
  if (bytes.size() >= kAppendFlushSize) {
    // A large piece goes out as it is, not copied into pending first.
    if (!flush_append(a)) return;
    if (int err = write_at_unreported(*a.ctx, a.file, a.next, bytes); err != 0) {
      a.ok = false;
      a.error = err;
      return;
    }
    a.next += static_cast<int64_t>(bytes.size());
    return;
  }
  a.pending.append(bytes);
  if (a.pending.size() >= kAppendFlushSize) flush_append(a);
}

// The length of the file without the SUB bytes at its end: a file written
// under DOS ends with one, and every reader stops at it, so a mail appended
// after it would never be seen.  -1 when the read failed (after the trap).
int64_t length_before_dos_end(Context& ctx, int file, int64_t length) {
  std::string block;
  while (length > 0) {
    size_t n = static_cast<size_t>(std::min<int64_t>(length, 4096));
    if (!read_at(ctx, file, length - static_cast<int64_t>(n) + 1, n, block) || block.size() != n) return -1;
    size_t last = block.find_last_not_of(kDosEndOfFile);
    if (last != std::string::npos) return length - static_cast<int64_t>(n) + 1 + static_cast<int64_t>(last);
    length -= static_cast<int64_t>(n);
  }
  return 0;
}

// Opens the target for byte access and places the new mail after the last
// one.  SUB bytes at the file's end are dropped first.  An empty file, and a
// file of one byte (which counts as empty), take the mail from position 1.
// A file that ends with the CR LF of its last mail gets an ETX after it.  A
// file that ends otherwise keeps every byte it has: CR LF and the ETX follow
// its last byte, so that the mail before the separator still ends in CR LF.
// A file that already ends with an ETX takes the mail right after it.  The
// target's state is noted first, on the disk too, so that a failed or killed
// append can be undone.
bool begin_append(Context& ctx, std::string_view target_name, MailAppend& a) {
  a.ctx = &ctx;
  ctx.current_file_name = std::string(target_name);
  if (!open_file(ctx, kOpenBytes, target_name, a.file)) return false;
  int64_t length = length_before_dos_end(ctx, a.file, file_length(ctx, a.file));
  if (length < 0) return false;
  std::string tail;
  if (length <= 1) {
    a.next = 1;
  } else {
    if (!read_at(ctx, a.file, length - 1, 2, tail) || tail.size() != 2) return false;
    a.next = length + 1;
    if (tail[1] != '\x03') {
      if (tail != "\r\n") a.pending = "\r\n";
      a.pending.push_back('\x03');
    }
  }
  if (!set_restore_point(ctx, a.file, a.next, a.before)) return false;
  a.ok = true;
  return true;
}

// Writes what is left, cuts off what the mail did not write over (SUB bytes
// of the old end), syncs the file to the disk, removes the journal and
// closes the file.  A failure on the way, a write's or the source's, puts the
// target back as it was, so that no cut-off mail stays in it to be sealed by
// the next append as a whole one; then the failure is reported.  A process
// killed on the way leaves the journal, and the next open puts the target
// back instead.
void finish_append(MailAppend& a) {
  Context& ctx = *a.ctx;
  if (flush_append(a)) {
    int err = 0;
    if (a.next - 1 < a.before.length) err = truncate_file_unreported(ctx, a.file, a.next - 1);
    if (err == 0) err = sync_file_unreported(ctx, a.file);
    if (err != 0) {
      a.ok = false;
      a.error = err;
    }
  }
  if (a.ok) {
    // Whole and on the disk: the journal goes.  When it cannot, the mail is
    // taken back now, as the next open would take it back.
    int err = release_restore_point(a.before);
    if (err == 0) {
      close_file(ctx, a.file);
      return;
    }
    a.ok = false;
    a.error = err;
  }
  restore_file(a.before);
  close_file(ctx, a.file);  // already closed when the trap has reported a failed read of the source
  if (a.error != 0) trap_error(ctx, platform_error_number(a.error), a.error);
}

bool opens_for_reading(Context& ctx, std::string_view name, int& file) {
  ctx.current_file_name = std::string(name);
  return open_file(ctx, kOpenRead, name, file);
}

// Appends the bytes [from, to) of the source window as a new mail.
void append_range(Context& ctx, FileWindow& source, int64_t from, int64_t to, std::string_view target_name) {
  if (from >= to) return;  // nothing to add: no empty mail is written
  MailAppend a;
  if (!begin_append(ctx, target_name, a)) {
    release_restore_point(a.before);
    return;
  }
  while (a.ok && from < std::min(to, source.end)) {
    size_t avail = 0;
    const char* p = window_at(source, from, 1, avail);
    if (!p) break;
    size_t n = std::min(avail, static_cast<size_t>(std::min(to, source.end) - from));
    put(a, std::string_view(p, n));
    from += static_cast<int64_t>(n);
  }
  if (source.failed) a.ok = false;  // reported by the trap; what went out is taken back
  finish_append(a);
}

std::string now_stamp(Context& ctx) {
  LocalTime t = ctx.platform.clock->now();
  char date[11], time[9];
  format_date(t, date);
  format_time(t, time);
  return std::string(date) + time;
}

}  // namespace

bool begin_mail_append(Context& ctx, std::string_view target_name, MailAppend& a) {
  if (begin_append(ctx, target_name, a)) return true;
  release_restore_point(a.before);
  return false;
}

void put_mail(MailAppend& a, std::string_view mail) {
  if (!a.ok) return;
  if (a.mails++ > 0) put(a, kEndOfBodyMark);
  put(a, mail);
}

void finish_mail_append(MailAppend& a) {
  if (a.mails == 0) {
    cancel_mail_append(a);  // nothing to add: not even the separator is written
    return;
  }
  finish_append(a);
}

int cancel_mail_append(MailAppend& a) {
  int err = restore_file(a.before);
  if (a.ctx) close_file(*a.ctx, a.file);
  a.file = 0;
  a.ok = false;
  return err;
}

void append_mail_file(Context& ctx, std::string_view source_name, std::string_view target_name) {
  int source = 0;
  if (!opens_for_reading(ctx, source_name, source)) return;
  FileWindow w;
  open_window(w, ctx, source, file_length(ctx, source));
  append_range(ctx, w, 1, w.end, target_name);
  close_file(ctx, source);
}

void append_send_mail(Context& ctx, std::string_view target_name, std::string_view destination,
                      std::string_view subject, const DisplayLines& body_lines) {
  std::string mail = "#S " + now_stamp(ctx) + std::string(kSendHeaderWidth - 21, ' ') + "\r\n";
  if (!destination.empty() && destination != std::string(kDestinationWidth, ' '))
    mail += SJ("ＴＯ：") + std::string(destination) + "\r\n";
  if (!subject.empty() && subject != std::string(kSubjectWidth, ' '))
    mail += SJ("ＳＵＢ：") + std::string(subject) + "\r\n";
  for (int k = 1; k <= kMaxDisplayLines && body_lines[k] != kEndOfBodyMark; ++k) mail += body_lines[k] + "\r\n";
  MailAppend a;
  if (!begin_append(ctx, target_name, a)) {
    release_restore_point(a.before);
    return;
  }
  put(a, mail);
  finish_append(a);
}

void copy_mail(Context& ctx, std::string_view source_name, int64_t position, std::string_view target_name) {
  int source = 0;
  if (!opens_for_reading(ctx, source_name, source)) return;
  FileWindow w;
  open_window(w, ctx, source, file_length(ctx, source));
  if (position >= 1) {
    // The end is fixed before anything is written, so that a copy into the
    // same file never reads its own bytes.
    int64_t end = find_first_of(w, position, w.end, "\x03");
    if (!w.failed) append_range(ctx, w, position, end, target_name);
  }
  close_file(ctx, source);
}

namespace {

// True when the position starts a mail of the open file: it is position 1,
// or the byte before it is an ETX.
bool starts_a_mail(Context& ctx, int file, int64_t position, int64_t length) {
  if (position == 1) return true;
  std::string before;
  return position > 1 && position <= length + 1 && read_at(ctx, file, position - 1, 1, before) && before == "\x03";
}

}  // namespace

bool mark_mail_deleted(Context& ctx, std::string_view file_name, int64_t position) {
  int file = 0;
  ctx.current_file_name = std::string(file_name);
  ctx.last_error = 0;
  if (!open_file(ctx, kOpenBytes, file_name, file)) return false;
  const int64_t length = file_length(ctx, file);
  if (!starts_a_mail(ctx, file, position, length)) {
    close_file(ctx, file);
    if (ctx.last_error == 0) message_box(ctx, kMessageChangedBeforeDelete);
    return false;
  }
  std::string first;
  bool written = false;
  // The mark goes over the mail's own bytes only: never past the file's end
  // by more than the mark, and never over the ETX of a mail shorter than it.
  if (read_at(ctx, file, position, 3, first) && first.find('\x03') == std::string::npos)
    written = write_at(ctx, file, position, "#D ") && sync_file(ctx, file);
  close_file(ctx, file);
  return written;
}

bool mark_mail_sent(Context& ctx, std::string_view file_name, int64_t position, std::string_view creation_stamp) {
  int file = 0;
  ctx.current_file_name = std::string(file_name);
  ctx.last_error = 0;
  if (!open_file(ctx, kOpenBytes, file_name, file)) return false;
  std::string header;
  const bool read = position >= 1 && read_at(ctx, file, position, kSendHeaderWidth, header);
  if (!read || !starts_a_mail(ctx, file, position, file_length(ctx, file)) ||
      header.compare(0, creation_stamp.size(), creation_stamp) != 0) {
    close_file(ctx, file);
    if (ctx.last_error == 0) message_box(ctx, kMessageChangedBeforeStamp);
    return false;
  }
  bool written = false;
  if (header.size() == kSendHeaderWidth && header.compare(0, 3, "#S ") == 0 &&
      header.find_first_of(std::string_view("\x03\n\r\x1a", 4)) == std::string::npos)
    written = write_at(ctx, file, position + 21, " " + now_stamp(ctx)) && sync_file(ctx, file);
  close_file(ctx, file);
  return written;
}

std::string send_mail_creation_stamp(Context& ctx, std::string_view file_name, int64_t position) {
  int file = 0;
  ctx.current_file_name = std::string(file_name);
  std::string stamp;
  if (position < 1 || !open_file(ctx, kOpenRead, file_name, file)) return stamp;
  if (!read_at(ctx, file, position, 21, stamp)) stamp.clear();
  close_file(ctx, file);
  return stamp;
}

}  // namespace pmk
