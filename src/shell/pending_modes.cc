// The box of the screens that are not built yet: each stand-in says so and
// returns to where it was entered from.
#include "shell/modes.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

void show_not_built(Context& ctx, std::string_view what) {
  clear_area(ctx, 8, 20, 13, 62, 8, 3);
  draw_window(ctx, 8, 20, 13, 62, 7);
  text_write(ctx.screen, 9, 22, what, ctx.body_colour);
  text_write(ctx.screen, 10, 22, SJ("この機能はまだ組み込まれていません。"), ctx.body_colour);
  text_write(ctx.screen, 11, 22, SJ("何かキーを押して下さい。"), ctx.prompt_colour);
  read_key_name(ctx);
  clear_area(ctx, 8, 20, 13, 62, 8, 3);
}

}  // namespace pmk
