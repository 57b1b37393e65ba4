// The integrated search: the mails of every registered mail file whose
// search flag is 1, found by User-ID and date range, listed newest first.
#pragma once

#include "shell/context.h"

namespace pmk {

// Item 4 of the local menu.
void integrated_search(Context& ctx);

}  // namespace pmk
