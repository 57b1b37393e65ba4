// The modes and screens the main loop and the settings menu enter.  Each runs
// its screens and returns with ctx.mode_code set to the next mode: 0 back to
// the selection, or 1000, 2000, 3000, 4000, 9000 for f･1 to f･5.
#pragma once

#include "shell/context.h"

namespace pmk {

void run_terminal_mode(Context& ctx);    // f･1
void run_menu_mode(Context& ctx);        // f･2
void run_local_menu(Context& ctx);       // f･3
void run_settings_menu(Context& ctx);    // f･4
void edit_condition_sets(Context& ctx);  // f･4, item 1
void edit_mail_register(Context& ctx);   // f･4, item 2
void show_help(Context& ctx);            // HELP

}  // namespace pmk
