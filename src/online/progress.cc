/*
 * Draws the fixed picture once, then on each call repaints the bars and labels of stages 1 to 4
 * from their current states. The flag progress_drawn lives in the context and is only set here, so
 * code that wipes the picture has to clear it to have the boxes drawn again. Bars and labels are
 * painted over the picture, which is why it comes first.
 */
#include "online/progress.h"

#include "ui/draw.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

// The bar colour of a stage state; -1 for a state that has none.
int bar_colour(int state) {
  // States 2, 3 and 4 share one colour; at stage 4 only the label tells them apart.
  switch (state) {
    case 0:
      return 7;
    case 1:
      return 6;
    case 2:
    case 3:
    case 4:
      return 2;
    case 9:
      return 5;
    default:
      return -1;
  }
}

// The picture of the path: the frame and the boxes of the PC, the two
// modems, the network and the host.
void draw_static_picture(Context& ctx) {
  Screen& s = ctx.screen;
  draw_window(ctx, 11, 3, 18, 78, 7);
  draw_window(ctx, 13, 6, 16, 10, 8);
  text_write(s, 13, 6, SJ("ＰＣ"), 7);
  text_write(s, 15, 6, SJ("端末"), 7);
  // Both modem boxes carry the same label written downwards, one piece per row.
  for (int column : {15, 34}) {
    draw_window(ctx, 13, column, 16, column + 2, 8);
    text_write(s, 13, column, SJ("ﾓ"), 7);
    text_write(s, 14, column, SJ("ﾃﾞ"), 7);
    text_write(s, 15, column, SJ("ﾑ"), 7);
  }
  draw_window(ctx, 13, 42, 16, 48, 8);
  text_write(s, 14, 42, "FENICS", 7);
  draw_window(ctx, 13, 60, 16, 70, 8);
  text_write(s, 13, 62, "NIFTY ", 7);
  text_write(s, 14, 62, "  -   ", 7);
  text_write(s, 15, 62, "Serve ", 7);
}

}  // namespace

void draw_progress(Context& ctx) {
  Screen& s = ctx.screen;
  if (!ctx.progress_drawn) {
    draw_static_picture(ctx);
    ctx.progress_drawn = true;
  }
  struct Bar {
    int x1, x2;
  };
  // Horizontal pixel ranges, indexed by stage; entry 0 is a filler because stages count from 1.
  // Bar 2, from 135 to 257, joins the two modem boxes.
  static constexpr Bar bars[5] = {{0, 0}, {78, 105}, {135, 257}, {286, 321}, {383, 466}};
  for (int stage = 1; stage <= 4; ++stage) {
    int state = ctx.progress_stages[stage];
    int colour = bar_colour(state);
    // A state without a colour leaves the bar as it was.
    if (colour >= 0) fill_rect(s, bars[stage].x1, 266, bars[stage].x2, 274, colour);
    // States not handled below write nothing, so the label already on screen stays.
    switch (stage) {
      case 1:
        if (state == 1) text_write(s, 12, 10, SJ("ﾓﾃﾞﾑ設定中"), ctx.prompt_colour);
        // Ten blanks exactly cover the setup label: four half-width characters and three
        // full-width ones of two columns each.
        if (state == 2) text_write(s, 12, 10, std::string(10, ' '), ctx.prompt_colour);
        break;
      case 2:
        if (state == 1) text_write(s, 13, 20, SJ("呼　出  中"), 21);
        if (state == 2) {
          // As wide as the dialling label, ten columns, so it replaces it completely.
          text_write(s, 13, 20, SJ("　接　続　"), ctx.body_colour);
          text_write(s, 15, 20, ctx.connection.speed_flag == 1 ? "2400 bps" : "9600 bps", 3);
          // This mark depends on line_state, separately from the speed text, which follows
          // speed_flag.
          if (ctx.line_state == 2400) text_write(s, 15, 29, "MNP", ctx.accent_colour);
        }
        break;
      case 3:
        if (state == 2) text_write(s, 13, 37, SJ("接続"), ctx.body_colour);
        break;
      case 4:
        // The three labels of this stage are each ten columns wide, so a later one leaves no
        // remains of an earlier one.
        if (state == 2) text_write(s, 13, 49, SJ("　接　続　"), ctx.body_colour);
        if (state == 3) text_write(s, 13, 49, SJ("ログイン中"), 21);
        if (state == 4) text_write(s, 13, 49, SJ("アクセス可"), ctx.body_colour);
        break;
    }
  }
}

}  // namespace pmk
