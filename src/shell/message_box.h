// The system message box: every user-facing failure and every yes/no
// question of the shell is shown here by its message number.
#pragma once

#include <string>
#include <string_view>

#include "shell/context.h"

namespace pmk {

// The messages the screens show most.
constexpr int kMessageNotConnected = 15;  // "ＮＩＦＴＹと接続されていません。"
constexpr int kMessageNoData = 18;        // "データが存在しません。"
constexpr int kMessageBadAddress = 32;    // "宛先または題名が誤っています。 ..."
constexpr int kMessageNoMatch = 34;       // "条件に該当するメールはありません。"
constexpr int kMessageTimeout = 90;       // "受信待ちタイムアウト発生"

// The stored text of a message (with its four-character "0000" prefix), or
// empty for a number without a text.
const std::string& message_text(int number);
// Shows message `number`, waits for one key and returns its name ("RET",
// "ESC", any other key name, or empty for a printable key).  The screen under
// the box is exactly as before afterwards.
std::string message_box(Context& ctx, int number);
// The same with a text of the caller's on the box's third line (for a
// message of at most two lines, which names what it is about there).
std::string message_box(Context& ctx, int number, std::string_view detail);

}  // namespace pmk
