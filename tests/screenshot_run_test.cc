/*
 * Runs small programs on the test harness with a prepared key script and checks the picture left
 * behind. arm_screenshot takes the run, the keys and the clock's start before the program runs;
 * the shot then comes when a key is wanted and none is left, or when the program ends first. The
 * last test takes the shot directly, to a path that cannot be written.
 */
#include "shell/screenshot_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "shell/events.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/message_box.h"
#include "ui/platform/key_script.h"
#include "ui/platform/sjis.h"

#ifdef POSMIKAN_HAVE_PNG
#include <png.h>

#include <cstring>
#endif

namespace pmk {
namespace {

#ifdef POSMIKAN_HAVE_PNG
// The RGB pixel at x, y of a PNG file, 0xRRGGBB; ~0 when unreadable.
uint32_t png_pixel(const std::string& path, int x, int y) {
  png_image img;
  // libpng's simplified reader needs a zeroed struct with its version set before the first call.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return ~0u;
  // The format must be set before PNG_IMAGE_SIZE, which takes the 3 bytes a pixel from it.
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return ~0u;
  // At 640 wide, pixel (162, 102) is number 102 * 640 + 162 = 65442 and starts at byte 196326.
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * img.width + x) * 3];
  return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
}

TEST(ScreenshotRun, PhotographsTheScreenWhenTheKeysAreUsedUp) {
  test::Harness h;
  GlyphFont font;
  parse_glyph_font("0041:0000000018242442427E424242420000\n", font);
  ScreenshotRun run;
  run.path = (h.dir() / "shot.png").string();
  run.font = &font;
  std::vector<std::string> keys;
  std::string error;
  ASSERT_TRUE(parse_key_script("ESC \"A\"", keys, error)) << error;
  arm_screenshot(h.ctx, run, keys, {2001, 2, 3, 4, 5, 6});
  std::string answer, typed;
  h.run([&] {
    draw_frame(h.ctx);
    answer = message_box(h.ctx, 99);  // ESC
    typed = next_key(h.ctx);          // "A"
    text_write(h.ctx.screen, 10, 10, "A", 6);
    // Both scripted keys are taken by now, so this wait must end the program before the next line.
    message_box(h.ctx, 99);  // waits: the script is used up
    ADD_FAILURE() << "the run went on after the keys were used up";
  });
  EXPECT_TRUE(h.ended());
  EXPECT_EQ(h.end_status(), 0);
  EXPECT_EQ(answer, "ESC");
  EXPECT_EQ(typed, "A");
  ASSERT_TRUE(run.written) << run.error;
  EXPECT_EQ(h.row(1, 70, 79), "2001-02-03");  // the virtual clock starts at the moment given
  EXPECT_EQ(png_pixel(run.path, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(png_pixel(run.path, 162, 102), 0xAA0000u);  // the message box's red outline
  EXPECT_EQ(png_pixel(run.path, 200, 150), 0xAAAAAAu);  // its light fill
}

TEST(ScreenshotRun, ProgramEndingOnTheWayIsPhotographedAsItEnds) {
  test::Harness h;
  GlyphFont font;
  ScreenshotRun run;
  run.path = (h.dir() / "end.png").string();
  run.font = &font;
  arm_screenshot(h.ctx, run, {"\r"}, {1996, 4, 1, 10, 0, 0});
  h.run([&] {
    draw_frame(h.ctx);
    next_key(h.ctx);
    // The only key went to next_key and no further one is asked for, so the end itself must
    // trigger the shot.
    end_program(h.ctx, 0, "");
  });
  EXPECT_TRUE(h.ended());
  EXPECT_TRUE(run.written);
  EXPECT_TRUE(std::filesystem::exists(run.path));
}
#endif

TEST(ScreenshotRun, UnwritablePathEndsWithAFailure) {
  test::Harness h;
  GlyphFont font;
  ScreenshotRun run;
  run.path = "/nonexistent-dir/shot.png";
  run.font = &font;
  arm_screenshot(h.ctx, run, {}, {1996, 4, 1, 10, 0, 0});
  EXPECT_FALSE(take_run_screenshot(run));
  EXPECT_FALSE(run.error.empty());
}

}  // namespace
}  // namespace pmk
