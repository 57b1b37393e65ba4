// The mail-file name question: a window over rows 16 to 20, the question,
// an entry field with HELP on the mail register, and the checks a name
// passes before the screen that asked uses it.
//
// Five screens ask it: the send-mail editor, sending, saving a downloaded
// mail, the received-mail browser and the browsers' copy command.  What
// differs between them is in the description: the row, the texts, the name
// an empty entry stands for, the register kind HELP offers, the field's
// width and what is done to the file before the name is taken.
#pragma once

#include <string>
#include <string_view>

#include "shell/context.h"

namespace pmk {

// What the question does with the file before it takes the name.  Every
// question refuses the work files TMP.FIL and RECWK.FIL (message 8).
enum class MailFileOpen {
  // Nothing more: the name is written to, and the append creates the file
  // (saving a download, the copy target).
  none,
  // Opened once for reading: a missing file is reported by the error trap
  // (message 3) and the question is asked again; then the file must be of
  // the register kind (the received-mail browser, sending).
  read,
  // Opened once for byte access, which creates a missing file empty; then
  // the file must be of the register kind (the editor, which files a new
  // mail there).
  create,
};

struct MailFileQuestion {
  // The question's row; the field and HELP are on the row below, the hint
  // on rows 18 and 19.  The copy question stands one row lower (17) and has
  // no hint.
  int row = 16;
  std::string_view question = {};
  std::string_view hint_first = {}, hint_second = {};  // empty: no hint
  // The name RET on an empty field takes when nothing was picked; empty:
  // the question is asked again (the copy target has no default).
  std::string_view default_name = {};
  // "R" or "S": the register entries HELP offers, and with an opening mode
  // the kind the file must hold.
  char register_kind = 'R';
  // The editor's field holds 20 columns, the others 21 (one more than the
  // box shows).
  int field_width = 21;
  MailFileOpen open = MailFileOpen::none;
  // Sending asks again with both names empty and the field blanked after a
  // name it could not use; the other questions keep what was typed and
  // picked.
  bool forget_names_on_failure = false;
};

// Draws the window and the question and reads a name until one passes the
// checks; false after ESC.  A name picked with HELP is shown in the field
// and becomes the name an empty entry stands for; the field then holds
// nothing typed, so that what RET takes is what the field shows, and a
// name typed afterwards wins over the pick.
bool ask_mail_file_name(Context& ctx, const MailFileQuestion& question, std::string& chosen);

// The five questions, side by side in mail_file_question.cc.
MailFileQuestion editor_file_question();  // the send-mail editor: the file a new mail goes to
MailFileQuestion send_file_question();    // sending: the file the mail to send is picked from
MailFileQuestion save_file_question();    // saving a downloaded mail
MailFileQuestion browse_file_question();  // the received-mail browser: the file to list
// The browsers' copy command, for the browsed file's kind ("R" or "S").
MailFileQuestion copy_target_question(char register_kind);

}  // namespace pmk
