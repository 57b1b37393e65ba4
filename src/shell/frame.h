// The fixed screen frame: title bar, mode buttons, status row, key guide.
#pragma once

#include <string>

#include "shell/context.h"

namespace pmk {

// The status-row name of a mode code (empty for codes without a name).
const std::string& mode_name(int mode_code);
// Steps 3 to 6 of start-up: clears both planes, sets the palette and colours
// for the colour set, draws the frame and the title bar with today's date.
void draw_frame(Context& ctx);
// The title bar's texts: the program's name and version, the title, today's
// date.  Drawn by draw_frame, and again by whatever clears the text screen.
void draw_title_bar(Context& ctx);
void draw_mode_buttons(Context& ctx);
void draw_status_row(Context& ctx);
void draw_key_guide(Context& ctx);

}  // namespace pmk
