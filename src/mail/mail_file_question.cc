#include "mail/mail_file_question.h"

#include "directory/mail_register.h"
#include "mail/mail_file_guards.h"
#include "shell/files.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

constexpr int kFieldColumn = 29, kBoxWidth = 20;

// The checks of the question's opening mode; false, after the message of
// what is wrong, when the name cannot be used.
bool usable(Context& ctx, const MailFileQuestion& q, const std::string& name) {
  if (q.open == MailFileOpen::none) return !refuse_work_file(ctx, name);
  ctx.current_file_name = name;
  ctx.last_error = 0;
  if (refuse_work_file(ctx, name)) return false;
  int file = 0;
  if (!open_file(ctx, q.open == MailFileOpen::create ? kOpenBytes : kOpenRead, name, file)) return false;
  close_file(ctx, file);
  return q.register_kind == 'S' ? check_send_mail_file(ctx, name) : check_received_mail_file(ctx, name);
}

}  // namespace

// The editor files a new mail in the file: a missing one is created
// empty.  Its field is one column narrower than the other questions'.
MailFileQuestion editor_file_question() {
  return {
      .question = SJ("作成するファイル名を指定して下さい。"),
      .hint_first = SJ("省略するとメール送信ファイル (SNDMAIL.FIL)"),
      .hint_second = SJ("に作成します。　"),
      .default_name = "SNDMAIL.FIL",
      .register_kind = 'S',
      .field_width = 20,
      .open = MailFileOpen::create,
  };
}

// Sending reads the file: a missing one is reported and asked for again,
// with both names forgotten.
MailFileQuestion send_file_question() {
  return {
      .question = SJ("送信するメールのファイル名を指定して下さい。"),
      .hint_first = SJ("省略すると簡易送信メールファイル"),
      .hint_second = SJ("を送信します。"),
      .default_name = "SNDMAIL.FIL",
      .register_kind = 'S',
      .open = MailFileOpen::read,
      .forget_names_on_failure = true,
  };
}

// The download is appended to the file, which the append creates; a name
// it cannot write is reported by the error trap there.
MailFileQuestion save_file_question() {
  return {
      .question = SJ("メールを保存するファイル名を指定して下さい。"),
      .hint_first = SJ("省略するとメール保存ファイル"),
      .hint_second = SJ("へ書き込みます。"),
      .default_name = "RECMAIL.FIL",
      .register_kind = 'R',
  };
}

// The browser reads the file: a missing one is reported and asked for
// again with the field as it was.
MailFileQuestion browse_file_question() {
  return {
      .question = SJ("参照するファイル名を指定して下さい。"),
      .hint_first = SJ("省略するとメール保存ファイル (RECMAIL.FIL)"),
      .hint_second = SJ("を参照します。　"),
      .default_name = "RECMAIL.FIL",
      .register_kind = 'R',
      .open = MailFileOpen::read,
  };
}

// One row lower, with no hint and no default: RET with nothing typed or
// picked asks again.  The append creates the target.
MailFileQuestion copy_target_question(char register_kind) {
  return {
      .row = 17,
      .question = register_kind == 'S' ? SJ("保存するファイル名を指定して下さい。")
                                       : SJ("メールを複写するファイル名を指定して下さい。"),
      .register_kind = register_kind,
  };
}

bool ask_mail_file_name(Context& ctx, const MailFileQuestion& q, std::string& chosen) {
  Screen& s = ctx.screen;
  const int field_row = q.row + 1;
  draw_window(ctx, 16, 28, 20, 78, 7);
  text_write(s, q.row, 28, q.question, ctx.prompt_colour);
  if (!q.hint_first.empty()) text_write(s, q.row + 2, 28, q.hint_first, 2);
  if (!q.hint_second.empty()) text_write(s, q.row + 3, 28, q.hint_second, 2);
  draw_label(ctx, field_row, kFieldColumn, kBoxWidth, "", 0, 9);
  draw_label(ctx, field_row, 51, 4, "HELP", 0, 6);
  text_write(s, field_row, 56, SJ(": メール管理簿表示"), 7);
  const std::string blank_field(static_cast<size_t>(q.field_width), ' ');
  std::string typed, picked;
  for (;;) {
    int position = 0;
    std::string key;
    read_key(ctx, field_row, kFieldColumn, position, ctx.body_colour, q.field_width, typed, key);
    if (key == "RET") {
      chosen = !typed.empty() ? typed : !picked.empty() ? picked : std::string(q.default_name);
      if (chosen.empty()) continue;
      if (usable(ctx, q, chosen)) return true;
      chosen.clear();
      if (q.forget_names_on_failure) {
        typed.clear();
        picked.clear();
        text_write(s, field_row, kFieldColumn, blank_field, ctx.body_colour);
      }
    } else if (key == "HELP") {
      std::string name, status;
      pick_mail_file(ctx, std::string_view(&q.register_kind, 1), name, status);
      if (status == "0" && !is_blank(name)) {
        picked = trim_blanks(name);
        // The field shows the picked file; what was typed before is gone.
        typed.clear();
        text_write(s, field_row, kFieldColumn, blank_field, ctx.body_colour);
        text_write(s, field_row, kFieldColumn, cut_width(picked, kBoxWidth), ctx.body_colour);
      }
    } else if (key == "ESC") {
      chosen.clear();
      return false;
    }
  }
}

}  // namespace pmk
