// The connection progress diagram.
#pragma once

#include "shell/context.h"

namespace pmk {

// Draws the picture from ctx.progress_stages and ctx.progress_drawn.
void draw_progress(Context& ctx);

}  // namespace pmk
