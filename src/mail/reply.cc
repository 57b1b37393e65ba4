// The reply is built from the mail's display lines, so that it quotes what
// the viewer showed.  Quoted lines are broken on character boundaries, and
// control bytes (a TAB, a stray CR) become blanks: the editor's fields hold
// text only.
#include "mail/reply.h"

#include <algorithm>
#include <array>

#include "mail/mail_layout.h"
#include "mail/send_mail_editor.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

// The text of a line without its CR, with control bytes and a lone lead
// byte shown as blanks.
std::string plain_text(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string out;
  out.reserve(line.size());
  for (size_t at = 0; at < line.size();) {
    uint8_t b = static_cast<uint8_t>(line[at]);
    if (is_sjis_lead(b) && at + 1 < line.size() && is_sjis_trail(static_cast<uint8_t>(line[at + 1]))) {
      out.append(line.substr(at, 2));
      at += 2;
      continue;
    }
    out += (b < 0x20 || b == 0x7f || is_sjis_lead(b)) ? ' ' : static_cast<char>(b);
    ++at;
  }
  return out;
}

// Whether the text begins with a destination or subject marker: such a
// first body line would be read as a header line of the saved mail.
bool begins_with_marker(std::string_view text) {
  for (const auto* markers : {&destination_markers(), &subject_markers()})
    for (const std::string& m : *markers)
      if (text.substr(0, m.size()) == m) return true;
  return false;
}

// The text broken into pieces of at most `width` bytes, a double-byte
// character never split; an empty text gives one empty piece.
std::vector<std::string> break_text(std::string_view text, size_t width) {
  std::vector<std::string> pieces;
  size_t at = 0;
  do {
    size_t end = at;
    while (end < text.size()) {
      size_t n = sjis_char_len(text, end);
      if (end + n - at > width) break;
      end += n;
    }
    pieces.emplace_back(text.substr(at, end - at));
    at = end;
  } while (at < text.size());
  return pieces;
}

}  // namespace

std::string reply_subject(std::string_view title) {
  std::string t = trim_blanks(title);
  // "Re:" in any width and case: compared in half-width form.
  std::string half = to_halfwidth(t.substr(0, 6));
  bool has_re =
      half.size() >= 3 && (half[0] == 'R' || half[0] == 'r') && (half[1] == 'E' || half[1] == 'e') && half[2] == ':';
  std::string subject = has_re ? t : "Re: " + t;
  return fit_width(cut_width(subject, kSubjectWidth), kSubjectWidth);
}

ReplyDraft build_reply(const DisplayLines& lines, int line_count) {
  ReplyDraft r;
  std::string_view line1 = line_count >= 1 ? std::string_view(lines[1]) : std::string_view();
  std::string_view line2 = line_count >= 2 ? std::string_view(lines[2]) : std::string_view();
  // A display line holds at most 80 bytes, so the header fields come whole.
  ReceivedHeader h = decode_received_header(line1, line2);
  std::string user_id = trim_blanks(plain_text(h.user_id));
  r.destination = fit_width(user_id, kDestinationWidth);
  r.subject = reply_subject(plain_text(h.title));

  std::string attribution = trim_blanks(plain_text(h.name)) + SJ("さん（") + user_id + SJ("）の ") +
                            trim_blanks(plain_text(h.date)) + " " + trim_blanks(plain_text(h.time)) + SJ(" のメール：");
  if (begins_with_marker(attribution)) attribution.insert(0, 1, ' ');

  std::vector<std::string> body;
  body.push_back(cut_width(attribution, kReplyLineWidth));
  // The empty line the loader keeps after the mail's last CR LF is no text.
  int last = line_count;
  while (last >= 3 && is_blank(plain_text(lines[last]))) --last;
  for (int k = 3; k <= last; ++k)
    for (std::string& piece : break_text(plain_text(lines[k]), kReplyLineWidth - 2)) body.push_back("> " + piece);

  // The attribution, the quote and the empty line for the answer fit in 300
  // lines; a longer quote keeps its first lines and says it was cut.
  const size_t room = kMaxDisplayLines - 1;
  if (body.size() > room) {
    size_t quoted = body.size() - 1;
    body.resize(room - 1);
    body.push_back(SJ("> （以下、引用を省略しました。引用 ") + std::to_string(room - 2) + SJ(" 行／全 ") +
                   std::to_string(quoted) + SJ(" 行）"));
  }
  body.emplace_back();

  clear_edit_buffer(r.body);
  for (size_t k = 0; k < body.size(); ++k) r.body[k + 1] = std::move(body[k]);
  r.body_lines = static_cast<int>(body.size());
  return r;
}

}  // namespace pmk
