// The row-4 command bar of the HOME CLR key.
#pragma once

#include <string>
#include <vector>

#include "shell/context.h"

namespace pmk {

// Items are Shift-JIS texts such as "保存(W)", at most 10.  interactive 0
// draws only; otherwise the user chooses.  hot_key: the chosen item's hot
// key (empty when none); ending_key: "RET" or "ESC".
void command_bar(Context& ctx, const std::vector<std::string>& items, int count, int interactive, std::string& hot_key,
                 std::string& ending_key);

}  // namespace pmk
