// The two mail-file browsers: a received-mail or send-mail file shown as a
// sortable list of its undeleted mails, nine rows at a time, with viewing,
// copying, deleting, another order and printing of the list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mail/display_lines.h"
#include "shell/context.h"

namespace pmk {

// Status codes of browse_send_mail_file.
constexpr int kBrowseLoaded = 0;  // a mail was loaded, or the file holds no mail (line_count 0)
constexpr int kBrowseOpenFailed = 1;
constexpr int kBrowseNewMail = 5;  // "新規作成(N)": destination 45 blanks, subject 40 blanks
constexpr int kBrowseLeft = 9;     // ESC

// Lists a send-mail file; the user picks a mail with RET, whose destination,
// subject and body are loaded into the caller's buffers (position: the
// mail's start position; line_count: its body lines).  In local processing
// (mode_code 3000 and above) the command bar also offers a new mail,
// copying, deleting, another order and printing; online only another order.
void browse_send_mail_file(Context& ctx, std::string_view file_name, DisplayLines& body, std::string& destination,
                           std::string& subject, int& line_count, int64_t& position, int& status);

// Item 2 of the local menu: asks for a received-mail file, lists it, shows a
// picked mail in the viewer.  Returns to the local menu, or with mode_code
// 1000 or 9000 after f･1 or f･5 in the list.
void browse_received_mail_file(Context& ctx);

// The prompt box over rows 16 to 20 that both browsers (and printing) use,
// with one of these texts (any other code: the empty box).
constexpr int kPromptBlank = 0;  // the box's rows blanked
constexpr int kPromptPickMail = 1;  // "↑・↓キーでメールを選択して下さい。" with "ﾘﾀｰﾝ：表示"
constexpr int kPromptAnyKey = 2;       // "何かキーを押して下さい。"
constexpr int kPromptPickCommand = 3;  // "←・→キーで処理を選択して下さい。"
constexpr int kPromptPickOrder = 4;    // "←・→キーで表示順を選択して下さい。"
constexpr int kPromptSearching = 10;   // "■■■　検索処理中　■■■"
constexpr int kPromptCopying = 11;     // "■■■　メールを複写中です。　■■■"
constexpr int kPromptLoading = 12;     // "■■■　メール読み込み中　■■■"
constexpr int kPromptPrinting = 13;    // "■■■　印刷処理中　■■■"
void show_prompt(Context& ctx, int code);

}  // namespace pmk
