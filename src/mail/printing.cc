// Printing: every printout is written into TMP.FIL first, emptied before,
// then the "printing" box is shown and print_text_file copies TMP.FIL to
// the printer line by line.  TMP.FIL stays on disk afterwards, so the last
// printout can be looked at.
//
// The printer is the one of the platform (a raw byte stream, a PDF file or
// CUPS, see mail/platform/printer.h); whatever it is, it receives the lines
// of TMP.FIL, each followed by CR LF.  A printer that cannot be reached and
// a file error on TMP.FIL go to the error trap, and the screen goes on.
#include "mail/printing.h"

#include <algorithm>
#include <string>

#include "mail/mail_browser.h"
#include "shell/files.h"
#include "ui/platform/clock.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

constexpr char kScratchFile[] = "TMP.FIL";
constexpr char kEndOfBody[] = "\x03";
const std::string kSeparator(75, '-');

// Empties TMP.FIL and writes the printout's bytes into it.  False when a
// file error stopped it (reported by the trap): a half-written printout is
// not printed.
bool open_scratch_file(Context& ctx, int& file) {
  ctx.current_file_name = kScratchFile;
  ctx.last_error = 0;
  if (!open_file(ctx, kOpenWrite, kScratchFile, file)) return false;
  if (!close_file(ctx, file)) return false;
  return open_file(ctx, kOpenBytes, kScratchFile, file);
}

// Writes the bytes at `at` of the open TMP.FIL and empties them; `at` moves
// past them.
bool write_scratch_bytes(Context& ctx, int file, int64_t& at, std::string& bytes) {
  if (bytes.empty()) return true;
  bool ok = write_at(ctx, file, at, bytes);
  at += static_cast<int64_t>(bytes.size());
  bytes.clear();
  return ok;
}

bool write_scratch_file(Context& ctx, std::string_view bytes) {
  int file = 0;
  if (!open_scratch_file(ctx, file)) return false;
  bool ok = bytes.empty() || write_at(ctx, file, 1, bytes);
  ok = close_file(ctx, file) && ok;
  return ok && ctx.last_error == 0;
}

void print_through_scratch_file(Context& ctx, std::string_view bytes) {
  if (!write_scratch_file(ctx, bytes)) return;
  show_prompt(ctx, kPromptPrinting);
  print_text_file(ctx, kScratchFile);
}

// Reports a printer error to the trap; true when there was one.
bool printer_failed(Context& ctx, int error) {
  if (error == 0) return false;
  trap_error(ctx, error);
  return true;
}

}  // namespace

void print_text_file(Context& ctx, std::string_view file_name) {
  Printer* printer = ctx.platform.printer;
  if (!printer) {
    trap_error(ctx, kErrDeviceTimeout);
    return;
  }
  if (printer_failed(ctx, printer->open_job())) return;
  ctx.current_file_name = std::string(file_name);
  int file = 0;
  if (!open_file(ctx, kOpenRead, file_name, file)) {
    printer->cancel_job();
    return;
  }
  // A line is the bytes up to a CR; an LF right after the CR belongs to that
  // line end.  Any other byte, a lone LF included, belongs to the line.
  // Bytes after the last CR make the last line.
  int64_t length = file_length(ctx, file);
  std::string block, line;
  bool after_cr = false;
  bool failed = false;
  constexpr size_t kBlock = 65536;
  for (int64_t position = 1; position <= length && !failed; position += static_cast<int64_t>(kBlock)) {
    if (!read_at(ctx, file, position, kBlock, block)) {
      failed = true;
      break;
    }
    if (block.empty()) break;
    for (char c : block) {
      if (after_cr) {
        after_cr = false;
        if (c == '\n') continue;
      }
      if (c == '\r') {
        after_cr = true;
        if (printer_failed(ctx, printer->write_line(line))) {
          failed = true;
          break;
        }
        line.clear();
        continue;
      }
      line += c;
    }
  }
  if (!failed && !line.empty()) failed = printer_failed(ctx, printer->write_line(line));
  close_file(ctx, file);
  // A printout that failed half-way is not handed over in part.
  if (failed) {
    printer->cancel_job();
    return;
  }
  printer_failed(ctx, printer->close_job());
}

void print_edited_mail(Context& ctx, std::string_view destination, std::string_view subject, const DisplayLines& body) {
  std::string bytes = SJ("宛先：") + std::string(destination) + "\r\n\n";
  bytes += SJ("題名：") + std::string(subject) + "\r\n\n";
  for (int k = 1; k <= kMaxDisplayLines; ++k) {
    const std::string& line = body[static_cast<size_t>(k)];
    if (line == kEndOfBody) break;
    if (is_blank(line)) continue;
    bytes += line;
    bytes += "\r\n";
  }
  print_through_scratch_file(ctx, bytes);
}

void print_display_lines(Context& ctx, const DisplayLines& lines, int line_count) {
  std::string bytes;
  int count = std::clamp(line_count, 0, kMaxDisplayLines);
  for (int k = 1; k <= count; ++k) bytes += lines[static_cast<size_t>(k)];
  print_through_scratch_file(ctx, bytes);
}

void print_mail_list(Context& ctx, std::string_view file_name, const std::vector<MailIndexEntry>& list, char kind) {
  auto rows = [&](int first, int n, std::vector<MailIndexEntry>& out) {
    out.assign(list.begin() + first, list.begin() + first + n);
  };
  print_mail_list(ctx, file_name, static_cast<int>(list.size()), rows, kind);
}

void print_mail_list(Context& ctx, std::string_view file_name, int count,
                     const std::function<void(int, int, std::vector<MailIndexEntry>&)>& rows, char kind) {
  char today[11];
  format_date(ctx.platform.clock->now(), today);
  std::string blanks(10, ' ');
  std::string bytes =
      SJ("  メールファイル名 :") + "  " + std::string(file_name) + blanks + SJ("日付 :") + "  " + today + "\r\n";
  bytes += kSeparator + "\r\n";
  bytes += "  User-ID  " + (kind == 'S' ? SJ("送信先名") : SJ("発信者名")) + blanks + SJ("日  付    ") +
           SJ("タイトル") + "\r\n";
  bytes += kSeparator + "\r\n";
  // The printout goes into TMP.FIL a block of rows at a time.
  constexpr int kRowsAtATime = 512;
  int file = 0;
  if (!open_scratch_file(ctx, file)) return;
  int64_t at = 1;
  bool ok = true;
  std::vector<MailIndexEntry> block;
  for (int first = 0; ok && first < count; first += kRowsAtATime) {
    rows(first, std::min(kRowsAtATime, count - first), block);
    for (const MailIndexEntry& e : block) {
      bytes += " ";
      bytes += e.user_id.view();
      bytes += "  ";
      bytes += e.name.view();
      bytes += "  ";
      bytes += e.date.view();
      bytes += "  ";
      bytes += e.title.view();
      bytes += "\r\n";
    }
    ok = write_scratch_bytes(ctx, file, at, bytes);
  }
  if (ok) ok = write_scratch_bytes(ctx, file, at, bytes);
  ok = close_file(ctx, file) && ok && ctx.last_error == 0;
  if (!ok) return;
  show_prompt(ctx, kPromptPrinting);
  print_text_file(ctx, kScratchFile);
}

}  // namespace pmk
