/*
 * Decides whether a file name or a text may be used for mail, and shows a message when it may not.
 * The two kind checks combine what the mail register says with what the file's bytes show, and
 * refuse only on evidence of the opposite kind, so an unregistered, missing or empty file passes.
 * Both lookups put the caller's current_file_name back before returning. The end-of-text functions
 * work on lines in memory and touch no file.
 */
#include "mail/mail_file_guards.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "directory/mail_register.h"
#include "mail/mail_layout.h"
#include "shell/files.h"
#include "shell/message_box.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWorkFiles[] = {"TMP.FIL", "RECWK.FIL"};
constexpr int kNotSendMailMessage = 45, kNotReceivedMailMessage = 46, kEndOfTextMessage = 41;

// Two existing files are compared by identity, which sees through links. Otherwise the resolved
// absolute paths are compared, so a work file not yet created is still recognised.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  // A path that could not be resolved is empty; without this test two failures would compare
  // equal.
  return !ca.empty() && ca == cb;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool is_work_file(std::string_view name) {
  std::string trimmed = trim_blanks(name);
  if (trimmed.empty()) return false;
  for (std::string_view work : kWorkFiles)
    if (same_file(fs::path(trimmed), fs::path(work))) return true;
  return false;
}

bool refuse_work_file(Context& ctx, std::string_view name) {
  if (!is_work_file(name)) return false;
  message_box(ctx, 8);
  return true;
}

// Scans mail by mail until one settles the kind: "#D x", ETX, "#S " skips the first mail and
// yields send. One or two bytes after the last ETX count as received, unless they are just CR LF.
MailFileKind kind_of_mail_file(Context& ctx, std::string_view name) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(std::string(name)), ec)) return MailFileKind::unknown;
  std::string saved = ctx.current_file_name;
  ctx.current_file_name = "NOP";
  int file = 0;
  MailFileKind kind = MailFileKind::unknown;
  if (open_file(ctx, kOpenRead, name, file)) {
    const int64_t length = file_length(ctx, file);
    constexpr size_t kBlock = 64 * 1024;
    std::string block, start;  // start: the first bytes of the mail being looked at
    bool at_mail_start = true;
    // Positions are 1-based. start and at_mail_start outlive a block, so a mail start split
    // between two blocks is still recognised.
    for (int64_t position = 1; position <= length && kind == MailFileKind::unknown;) {
      // An empty block would leave position unmoved and the loop endless.
      if (!read_at(ctx, file, position, kBlock, block) || block.empty()) break;
      for (size_t i = 0; i < block.size() && kind == MailFileKind::unknown; ++i) {
        const char c = block[i];
        if (c == '\x03') {
          // start still holds "#D " here after a deleted mail, hence the test; otherwise it holds
          // a mail of one or two bytes.
          if (!start.empty() && !is_deleted_mail(start)) kind = MailFileKind::received;
          start.clear();
          at_mail_start = true;
          continue;
        }
        if (!at_mail_start) continue;
        start.push_back(c);
        if (start.size() == 3) {
          if (has_send_header(start)) {
            kind = MailFileKind::send;
          } else if (!is_deleted_mail(start)) {
            kind = MailFileKind::received;
          }
          at_mail_start = false;
        }
      }
      position += static_cast<int64_t>(block.size());
    }
    // A last mail shorter than three bytes.
    if (kind == MailFileKind::unknown && at_mail_start && !start.empty() && start != "\r\n")
      kind = MailFileKind::received;
    close_file(ctx, file);
  }
  ctx.current_file_name = saved;
  return kind;
}

char registered_kind(Context& ctx, std::string_view name) {
  std::error_code ec;
  if (!fs::exists("MAILDIR.FIL", ec)) return ' ';
  std::vector<MailRegisterEntry> entries;
  const std::string saved = ctx.current_file_name;
  read_mail_register(ctx, entries);
  ctx.current_file_name = saved;
  const std::string wanted = upper_ascii(trim_blanks(name));
  for (const MailRegisterEntry& e : entries) {
    // An entry without a kind is passed over, so a later entry of the same name can still answer.
    if (e.kind.empty() || upper_ascii(trim_blanks(e.file_name)) != wanted) continue;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(e.kind[0])));
  }
  return ' ';
}

bool check_send_mail_file(Context& ctx, std::string_view name) {
  // The content is scanned only when the register does not already say R.
  if (registered_kind(ctx, name) != 'R' && kind_of_mail_file(ctx, name) != MailFileKind::received) return true;
  message_box(ctx, kNotSendMailMessage);
  return false;
}

bool check_received_mail_file(Context& ctx, std::string_view name) {
  if (registered_kind(ctx, name) != 'S' && kind_of_mail_file(ctx, name) != MailFileKind::send) return true;
  message_box(ctx, kNotReceivedMailMessage);
  return false;
}

bool ends_text_at_service(std::string_view line) {
  // Full-width letters and symbols as their half-width forms, blanks of
  // both widths taken off, letters in capitals.
  // The bytes the sender drops (NUL, LF, the end-of-file mark) do not keep
  // the line from being "/POST" when it reaches the service.
  std::string sent;
  for (char c : line)
    if (c != 0 && c != '\n' && c != 26) sent.push_back(c);
  std::string folded = upper_ascii(trim_blanks(to_halfwidth(sent)));
  size_t begin = folded.find_first_not_of(' ');
  // A blank line leaves here; substr with npos would throw.
  if (begin == std::string::npos) return false;
  return folded.substr(begin) == "/POST";
}

int first_end_of_text_line(const DisplayLines& lines, int count) {
  // Lines count from 1, and the cap keeps a larger count from reading past the last display line.
  for (int k = 1; k <= count && k <= kMaxDisplayLines; ++k)
    if (ends_text_at_service(lines[static_cast<size_t>(k)])) return k;
  return 0;
}

void report_end_of_text_line(Context& ctx, int line) {
  message_box(ctx, kEndOfTextMessage, SJ("（本文の ") + std::to_string(line) + SJ(" 行目）"));
}

}  // namespace pmk
