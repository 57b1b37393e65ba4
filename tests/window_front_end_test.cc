// The window front end under SDL's dummy video driver: keys pushed as SDL
// events, the window's pixels read back from its renderer.
#include "ui/platform/window_front_end.h"

#include <gtest/gtest.h>

#ifdef POSMIKAN_HAVE_SDL2
#include <SDL.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "harness.h"
#include "shell/frame.h"
#include "ui/draw.h"
#include "ui/platform/key_codes.h"
#include "ui/platform/key_table.h"
#include "ui/platform/rasterizer.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {
namespace {

constexpr uint16_t kGlyphA[16] = {0x0000, 0x0000, 0x0000, 0x0000, 0x1800, 0x2400, 0x2400, 0x4200,
                                  0x4200, 0x7E00, 0x4200, 0x4200, 0x4200, 0x4200, 0x0000, 0x0000};

// The key line's height at scale 1: a text row of 20 pixels for each of its lines.
int key_line_height() { return 20 * static_cast<int>(key_help_lines(kTextCols, 1).size()); }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    parse_glyph_font("0041:0000000018242442427E424242420000\n", font);
    WindowOptions options;
    options.font = &font;
    options.clock = &h.clock;
    std::string error;
    window = open_window_front_end(options, error);
    ASSERT_TRUE(window) << error;
    h.ctx.platform.front = window.get();
  }
  void TearDown() override {
    h.ctx.platform.front = &h.front;
    if (window) window->shutdown();
  }

  void push_key(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  void push_text(const char* utf8) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  bool pixels() { return window->read_window_pixels(buf, width, height); }
  uint32_t at(int x, int y) const { return buf[static_cast<size_t>(y) * width + x]; }

  test::Harness h;
  GlyphFont font;
  std::unique_ptr<WindowFrontEnd> window;
  std::vector<uint32_t> buf;
  int width = 0, height = 0;
};

TEST_F(WindowTest, KeysFromTheKeyboardInThePlatformsForm) {
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    std::string key;
  } cases[] = {
      {SDLK_F1, 0, keys::special(keys::kF1)},
      {SDLK_F10, 0, keys::special(keys::kF10)},
      {SDLK_UP, 0, keys::special(keys::kUp)},
      {SDLK_DOWN, 0, keys::special(keys::kDown)},
      {SDLK_LEFT, 0, keys::special(keys::kLeft)},
      {SDLK_RIGHT, 0, keys::special(keys::kRight)},
      {SDLK_INSERT, 0, keys::special(keys::kIns)},
      {SDLK_DELETE, 0, keys::special(keys::kDel)},
      {SDLK_HOME, 0, keys::special(keys::kHomeClr)},
      {SDLK_END, 0, keys::special(keys::kHelp)},
      {SDLK_PAGEDOWN, 0, keys::special(keys::kRollUp)},
      {SDLK_PAGEUP, 0, keys::special(keys::kRollDown)},
      {SDLK_PAGEUP, KMOD_LSHIFT, keys::special(keys::kViewBack)},
      {SDLK_PAGEDOWN, KMOD_RSHIFT, keys::special(keys::kViewForward)},
      {SDLK_PAGEUP, KMOD_LALT, keys::special(keys::kViewBack)},
      {SDLK_PAGEDOWN, KMOD_LALT, keys::special(keys::kViewForward)},
      {SDLK_RETURN, 0, "\r"},
      {SDLK_KP_ENTER, 0, "\r"},
      {SDLK_ESCAPE, 0, "\x1b"},
      {SDLK_TAB, 0, "\t"},
      {SDLK_BACKSPACE, 0, "\b"},
      {SDLK_c, KMOD_LCTRL, "\x03"},
      {SDLK_j, KMOD_LCTRL, "\n"},
      {SDLK_2, KMOD_LCTRL, std::string(1, '\0')},
      {SDLK_SPACE, KMOD_RCTRL, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    push_key(c.sym, c.mod);
    std::string key;
    ASSERT_TRUE(window->poll_key(key)) << c.sym;
    EXPECT_EQ(key, c.key) << c.sym;
  }
  // A printable key comes as text input only; its key-down gives nothing.
  push_key(SDLK_a);
  push_text("a");
  std::string key;
  ASSERT_TRUE(window->poll_key(key));
  EXPECT_EQ(key, "a");
  EXPECT_FALSE(window->poll_key(key));
  // An input method's text: each character one key, in Shift-JIS; what
  // CP932 lacks is dropped.
  push_text("日本\xF0\x9F\x98\x80ｱ");
  std::vector<std::string> got;
  while (window->poll_key(key)) got.push_back(key);
  EXPECT_EQ(got, (std::vector<std::string>{SJ("日"), SJ("本"), SJ("ｱ")}));
  // Closing the window asks the program to end, as f･5 does.
  SDL_Event quit;
  std::memset(&quit, 0, sizeof quit);
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  ASSERT_TRUE(window->poll_key(key));
  EXPECT_EQ(key, keys::special(keys::kF5));
  EXPECT_FALSE(window->wait_source().ready);
}

TEST_F(WindowTest, TypedKeyShowsInTheWindowTwiceAsLarge) {
  draw_frame(h.ctx);
  draw_label(h.ctx, 5, 10, 5, "", 1, 9);  // an input field: light fill, colour 7
  push_text("A");
  push_key(SDLK_RETURN);
  int position = 0;
  std::string text, name;
  ASSERT_TRUE(h.run([&] { read_key(h.ctx, 5, 10, position, 1, 5, text, name); }));
  EXPECT_EQ(text, "A");
  EXPECT_EQ(name, "RET");
  window->present(h.ctx.screen);
  ASSERT_TRUE(pixels());
  ASSERT_EQ(width, 1280);
  ASSERT_EQ(height, 2 * (400 + key_line_height())) << "the picture and the key line under it";
  // The "A" in blue at row 5, column 10, each dot 2 x 2 window pixels, on
  // the field's fill (colour 7).
  const uint32_t fill = palette_rgb(standard_palette_value(7));
  for (int line = 0; line < 16; ++line)
    for (int i = 0; i < 8; ++i) {
      const uint32_t want = (kGlyphA[line] & (0x8000 >> i)) ? 0x0000FFu : fill;
      for (int dy : {0, 1})
        for (int dx : {0, 1})
          ASSERT_EQ(at(2 * (72 + i) + dx, 2 * (82 + line) + dy), want) << "dot " << i << " line " << line;
    }
  EXPECT_EQ(at(0, 0), 0xFFFFFFu);  // the title bar's white edge
  EXPECT_EQ(at(1, 1), 0xFFFFFFu);
  EXPECT_EQ(at(2, 2), 0x777777u);     // its grey inside
  EXPECT_EQ(at(100, 38), 0x000000u);  // the line at y = 19
  EXPECT_EQ(at(100, 39), 0x000000u);
}

TEST_F(WindowTest, ResizedWindowKeepsAWholeScaleOnBlack) {
  draw_frame(h.ctx);
  window->present(h.ctx.screen);
  SDL_Window* sdl = SDL_GetWindowFromID(1);
  ASSERT_NE(sdl, nullptr);
  SDL_SetWindowSize(sdl, 1000, 900);  // scale 1 fits across, 2 would not
  std::string key;
  window->poll_key(key);
  window->present(h.ctx.screen);
  ASSERT_TRUE(pixels());
  ASSERT_EQ(width, 1000);
  ASSERT_EQ(height, 900);
  const int x0 = (1000 - 640) / 2, y0 = (900 - 400 - key_line_height()) / 2;  // the picture and its key line, centred
  EXPECT_EQ(at(x0, y0), 0xFFFFFFu);
  EXPECT_EQ(at(x0 + 1, y0 + 1), 0x777777u);
  EXPECT_EQ(at(x0 - 1, y0), 0x000000u);
  EXPECT_EQ(at(x0 + 639, y0 + 42), 0xFFFFFFu);
  EXPECT_EQ(at(x0 + 640, y0 + 42), 0x000000u);
  EXPECT_EQ(at(10, 10), 0x000000u);
}

TEST_F(WindowTest, TheKeyLineUnderThePictureWhenThereIsRoomForIt) {
  draw_frame(h.ctx);
  window->present(h.ctx.screen);
  // The line of the key table: "F1-10/Alt+1-0=f･1-10 ..."; this font has
  // only "A", the seventh character, drawn in light grey two pixels below
  // the line's top, at the picture's scale.
  const std::vector<std::string> lines = key_help_lines(kTextCols, 1);
  ASSERT_GE(lines.size(), 1u);
  ASSERT_EQ(lines[0].find('A'), 6u);
  const int line_height = key_line_height();
  auto line_shows_a = [&](int x0, int y0, int scale) {
    for (int line = 0; line < 16; ++line)
      for (int i = 0; i < 8; ++i) {
        const uint32_t want = (kGlyphA[line] & (0x8000 >> i)) ? 0xAAAAAAu : 0u;
        if (at(x0 + scale * (48 + i), y0 + scale * (2 + line)) != want) return false;
      }
    return true;
  };
  ASSERT_TRUE(pixels());
  EXPECT_TRUE(line_shows_a(0, 800, 2));
  EXPECT_EQ(at(2 * 8, 800 + 2 * 8), 0u) << "no glyph for \"1\" in this font: black";
  SDL_Window* sdl = SDL_GetWindowFromID(1);
  ASSERT_NE(sdl, nullptr);
  struct Size {
    int w, h;
    bool line;
  } sizes[] = {{640, 400 + line_height, true}, {640, 399 + line_height, false}, {700, 400, false}};
  for (const Size& size : sizes) {
    SDL_SetWindowSize(sdl, size.w, size.h);
    std::string key;
    window->poll_key(key);
    window->present(h.ctx.screen);
    ASSERT_TRUE(pixels());
    ASSERT_EQ(height, size.h);
    const int x0 = (size.w - 640) / 2, y0 = (size.h - (size.line ? 400 + line_height : 400)) / 2;
    EXPECT_EQ(at(x0 + 1, y0 + 1), 0x777777u) << size.w << "x" << size.h << ": the picture where it belongs";
    EXPECT_EQ(line_shows_a(x0, y0 + 400, 1), size.line) << size.w << "x" << size.h;
  }
}

TEST_F(WindowTest, OnlyChangesAndBlinkingAreRedrawn) {
  draw_frame(h.ctx);
  window->present(h.ctx.screen);
  std::string key;
  EXPECT_FALSE(window->poll_key(key));
  // Nothing blinks: no timer, unless there is no display connection to
  // sleep on (the dummy driver has none) and the wait must look now and then.
  WaitSource idle = window->wait_source();
  EXPECT_FALSE(idle.ready);
  if (idle.fd >= 0) {
    EXPECT_EQ(idle.due, kForever);
  } else {
    EXPECT_NEAR(idle.due - h.clock.monotonic(), 0.02, 1e-9);
  }
  // Blinking text brings a timer due at the next change of phase.
  h.clock.advance(0.49 - std::fmod(h.clock.monotonic(), 1.0) + 1.0);  // 0.49 s into an on-phase
  text_write(h.ctx.screen, 5, 10, "A", 22);                           // yellow, blinking
  window->present(h.ctx.screen);
  WaitSource blinking = window->wait_source();
  EXPECT_NEAR(blinking.due - h.clock.monotonic(), 0.01, 1e-9);
  ASSERT_TRUE(pixels());
  EXPECT_EQ(at(2 * 75, 2 * 86), 0xFFFF00u);  // a dot of the "A"
  h.clock.advance(0.05);
  window->present(h.ctx.screen);
  ASSERT_TRUE(pixels());
  EXPECT_EQ(at(2 * 75, 2 * 86), 0x777777u);  // off: the work area shows
  h.clock.advance(0.5);
  window->present(h.ctx.screen);
  ASSERT_TRUE(pixels());
  EXPECT_EQ(at(2 * 75, 2 * 86), 0xFFFF00u);
  // A change the damage does not record is not drawn: the window draws from
  // the damage alone, not from the whole model each time.
  h.ctx.screen.graphics.pixels[5 * kPixelWidth + 5] = 0;
  window->present(h.ctx.screen);
  ASSERT_TRUE(pixels());
  EXPECT_EQ(at(10, 10), 0x777777u);
  set_pixel(h.ctx.screen, 6, 5, 0);
  window->present(h.ctx.screen);
  ASSERT_TRUE(pixels());
  EXPECT_EQ(at(10, 10), 0x000000u);
  EXPECT_EQ(at(12, 10), 0x000000u);
}

TEST_F(WindowTest, F12WritesTheScreenAsPng) {
  draw_frame(h.ctx);
  window->present(h.ctx.screen);
  push_key(SDLK_F12);
  std::string key;
  EXPECT_FALSE(window->poll_key(key));  // F12 is the front end's own key
  const auto shot = h.dir() / "posmikan-19960401-100000.png";
#ifdef POSMIKAN_HAVE_PNG
  EXPECT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 100u);
#else
  EXPECT_FALSE(std::filesystem::exists(shot));
#endif
}

}  // namespace
}  // namespace pmk
#endif

namespace pmk {
namespace {

// The first window fits the display's usable area: 1280 x 840 (scale 2 with
// the key line) does not fit a 1280 x 800 screen.
TEST(WindowScale, TheFirstWindowFitsTheDisplay) {
  struct Case {
    int wanted, width, height, key_rows, scale;
  } cases[] = {
      {2, 1280, 800, 1, 1}, {2, 1280, 773, 1, 1},  {2, 1920, 1080, 1, 2}, {2, 1280, 840, 1, 2},
      {2, 1280, 800, 0, 2}, {4, 1920, 1080, 1, 2}, {3, 3840, 2160, 2, 3}, {2, 0, 0, 1, 2},
      {2, 600, 300, 1, 1},  {0, 1920, 1080, 1, 1}, {9, 0, 0, 1, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_scale_that_fits(c.wanted, c.width, c.height, c.key_rows), c.scale)
        << c.wanted << " on " << c.width << " x " << c.height << " with " << c.key_rows << " key rows";
}

}  // namespace
}  // namespace pmk
