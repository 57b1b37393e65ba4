/*
 * Checks the way from a key script to keys, and from a Screen to a PNG file. Script cases compare
 * the parsed keys or look for the telling part of the error text. With libpng, a saved screen is
 * read back and compared dot by dot with what rasterize gives for the same screen and font;
 * without it, saving must fail with a message.
 */
#include "ui/platform/screenshot.h"

#include <gtest/gtest.h>

#include <memory>

#include "harness.h"
#include "shell/frame.h"
#include "ui/platform/key_codes.h"
#include "ui/platform/key_script.h"
#include "ui/platform/png_writer.h"
#include "ui/platform/rasterizer.h"
#include "ui/platform/sjis.h"

#ifdef POSMIKAN_HAVE_PNG
#include <png.h>

#include <cstring>
#endif

namespace pmk {
namespace {

TEST(KeyScript, NamesAndQuotedTexts) {
  // Names are read in either case, with blanks, tabs or line ends between them. A quoted text
  // gives one key per character, so "Ab c" gives four, and RET may follow the closing quote
  // directly. あ and ｱ each become one key, of two bytes and one in Shift-JIS. An empty quote or
  // script succeeds with no keys.
  struct Case {
    const char* script;
    std::vector<std::string> keys;
  } cases[] = {
      {"F4 DW RET", {keys::special(keys::kF4), keys::special(keys::kDown), "\r"}},
      {"  esc\ttab  bs\n", {"\x1b", "\t", "\b"}},
      {"F10 K M HELP RUP RDW HOME INS DEL UP",
       {keys::special(keys::kF10), keys::special(keys::kLeft), keys::special(keys::kRight), keys::special(keys::kHelp),
        keys::special(keys::kRollUp), keys::special(keys::kRollDown), keys::special(keys::kHomeClr),
        keys::special(keys::kIns), keys::special(keys::kDel), keys::special(keys::kUp)}},
      {"Shift+PgUp SHIFT+PGDN", {keys::special(keys::kViewBack), keys::special(keys::kViewForward)}},
      {"\"Ab c\"RET", {"A", "b", " ", "c", "\r"}},
      {"'say \"hi\"'", {"s", "a", "y", " ", "\"", "h", "i", "\""}},
      {"\"あｱ\"", {SJ("あ"), SJ("ｱ")}},
      {"\"\"", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    std::string error;
    ASSERT_TRUE(parse_key_script(c.script, got, error)) << c.script << ": " << error;
    EXPECT_EQ(got, c.keys) << c.script;
  }
}

TEST(KeyScript, RejectsWhatItDoesNotKnow) {
  // A good first key does not save the script: F4 F11 fails on F11. The four-byte UTF-8 character
  // has no Shift-JIS form.
  struct Case {
    const char* script;
    const char* in_error;
  } cases[] = {
      {"F4 F11", "F11"}, {"RET \"open", "closing quote"}, {"\"\xF0\x9F\x98\x80\"", "Shift-JIS"}, {"ENTER", "ENTER"}};
  for (const Case& c : cases) {
    std::vector<std::string> got;
    std::string error;
    EXPECT_FALSE(parse_key_script(c.script, got, error)) << c.script;
    EXPECT_NE(error.find(c.in_error), std::string::npos) << c.script << ": " << error;
  }
}

TEST(Screenshot, FileNameCarriesDateAndTime) {
  // Month, day and time parts are padded to two digits: 9:05:07 becomes 090507.
  EXPECT_EQ(screenshot_file_name({1996, 4, 1, 9, 5, 7}), "posmikan-19960401-090507.png");
  EXPECT_EQ(screenshot_file_name({2024, 12, 31, 23, 59, 59}), "posmikan-20241231-235959.png");
}

#ifdef POSMIKAN_HAVE_PNG
TEST(Screenshot, WritesThe640By400ScreenAsPng) {
  test::Harness h;
  draw_frame(h.ctx);
  GlyphFont font;
  parse_glyph_font("0041:0000000018242442427E424242420000\n", font);
  text_write(h.ctx.screen, 5, 10, "A", 6);
  std::string error;
  const std::string path = (h.dir() / "shot.png").string();
  ASSERT_TRUE(save_screenshot(h.ctx.screen, font, path, error)) << error;

  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << img.message;
  EXPECT_EQ(img.width, 640u);
  EXPECT_EQ(img.height, 400u);
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) << img.message;
  auto at = [&](int x, int y) {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * 640 + x) * 3];
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  };
  auto image = std::make_unique<RasterImage>();
  rasterize(h.ctx.screen, font, true, *image);
  // ASSERT stops at the first differing dot instead of reporting up to 256000 of them.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(at(x, y), image->at(x, y)) << x << "," << y;
  EXPECT_EQ(at(0, 0), 0xFFFFFFu);
  // Columns are 640 / 80 = 8 dots wide, so column 10 starts at x = 72 and 75 is its fourth dot.
  EXPECT_EQ(at(75, 82 + 4), 0xFFFF00u);  // a dot of the yellow "A"
}

TEST(Screenshot, UnwritablePathIsReported) {
  Screen s;
  GlyphFont font;
  std::string error;
  EXPECT_FALSE(save_screenshot(s, font, "/nonexistent-dir/shot.png", error));
  EXPECT_NE(error.find("/nonexistent-dir/shot.png"), std::string::npos) << error;
}
#else
TEST(Screenshot, WithoutLibpngSaysSo) {
  Screen s;
  GlyphFont font;
  std::string error;
  EXPECT_FALSE(save_screenshot(s, font, "x.png", error));
  EXPECT_NE(error.find("without PNG support"), std::string::npos);
}
#endif

}  // namespace
}  // namespace pmk
