// Stand-in for the integrated search until it is built.
#include "directory/integrated_search.h"
#include "shell/modes.h"
#include "ui/platform/sjis.h"

namespace pmk {

void integrated_search(Context& ctx) { show_not_built(ctx, SJ("統合メール検索")); }

}  // namespace pmk
