// The SDL2 side of the window front end (see window_front_end.h).
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

#include "ui/platform/key_codes.h"
#include "ui/platform/key_table.h"
#include "ui/platform/png_writer.h"
#include "ui/platform/rasterizer.h"
#include "ui/platform/screenshot.h"
#include "ui/platform/sjis.h"
#include "ui/platform/window_front_end.h"

namespace pmk {

// In window_display_fd_sdl.cc, away from the X11 headers' macros.
int sdl_window_display_fd(SDL_Window* window);

namespace {

// The keys of a PC keyboard that the window knows, by the names of the
// shared key table (key_table.h), which says what PC-9801 key each stands
// for.  Printable keys are not here: they arrive as text input.
struct WindowKey {
  SDL_Keycode sdl;
  bool alt;  // with Alt held
  ModernKey key;
};
constexpr WindowKey kWindowKeys[] = {
    {SDLK_F1, false, ModernKey::F1},          {SDLK_F2, false, ModernKey::F2},
    {SDLK_F3, false, ModernKey::F3},          {SDLK_F4, false, ModernKey::F4},
    {SDLK_F5, false, ModernKey::F5},          {SDLK_F6, false, ModernKey::F6},
    {SDLK_F7, false, ModernKey::F7},          {SDLK_F8, false, ModernKey::F8},
    {SDLK_F9, false, ModernKey::F9},          {SDLK_F10, false, ModernKey::F10},
    {SDLK_1, true, ModernKey::Alt1},          {SDLK_2, true, ModernKey::Alt2},
    {SDLK_3, true, ModernKey::Alt3},          {SDLK_4, true, ModernKey::Alt4},
    {SDLK_5, true, ModernKey::Alt5},          {SDLK_6, true, ModernKey::Alt6},
    {SDLK_7, true, ModernKey::Alt7},          {SDLK_8, true, ModernKey::Alt8},
    {SDLK_9, true, ModernKey::Alt9},          {SDLK_0, true, ModernKey::Alt0},
    {SDLK_h, true, ModernKey::AltH},          {SDLK_UP, false, ModernKey::Up},
    {SDLK_DOWN, false, ModernKey::Down},      {SDLK_LEFT, false, ModernKey::Left},
    {SDLK_RIGHT, false, ModernKey::Right},    {SDLK_INSERT, false, ModernKey::Insert},
    {SDLK_DELETE, false, ModernKey::Delete},  {SDLK_HOME, false, ModernKey::Home},
    {SDLK_END, false, ModernKey::End},        {SDLK_PAGEDOWN, false, ModernKey::PageDown},
    {SDLK_PAGEUP, false, ModernKey::PageUp},  {SDLK_RETURN, false, ModernKey::Enter},
    {SDLK_KP_ENTER, false, ModernKey::Enter}, {SDLK_ESCAPE, false, ModernKey::Escape},
    {SDLK_TAB, false, ModernKey::Tab},        {SDLK_BACKSPACE, false, ModernKey::Backspace},
};

// How long after a key the wait keeps looking every kTypingPoll seconds: an
// input method may deliver its text through a channel other than the
// display connection.
constexpr double kTypingGrace = 1.0;
constexpr double kTypingPoll = 0.05;
// Without a display connection to wait on, how often the wait looks.
constexpr double kFallbackPoll = 0.02;
constexpr double kBellFlash = 0.1;
// The line under the picture that names the modern keys for the PC-9801
// keys, from the same table as the terminal's: text rows of the screen's
// size, light grey on black.
constexpr uint32_t kKeyLineColour = 0xAAAAAA;

// The key line's pixels: `rows` text rows of 640 x 20, the glyphs two
// pixels below each row's top, as on the screen.
std::vector<uint32_t> key_line_pixels(const GlyphFont& font, int& rows) {
  const std::vector<std::string> lines = key_help_lines(kTextCols, 1);
  rows = static_cast<int>(lines.size());
  std::vector<uint32_t> pixels(static_cast<size_t>(kPixelWidth) * kRowPixels * rows, 0);
  for (int r = 0; r < rows; ++r) {
    std::string_view text = lines[r];
    int col = 0;
    for (size_t i = 0; i < text.size() && col < kTextCols; ++col) {
      Glyph glyph;
      if (!find_glyph(font, next_utf8(text, i), glyph)) continue;
      for (int line = 0; line < kGlyphHeight; ++line)
        for (int dot = 0; dot < kColumnPixels; ++dot)
          if (glyph.rows[line] & (0x8000 >> dot))
            pixels[static_cast<size_t>(r * kRowPixels + kGlyphTop + line) * kPixelWidth + col * kColumnPixels + dot] =
                kKeyLineColour;
    }
  }
  return pixels;
}

class SdlWindowFrontEnd final : public WindowFrontEnd {
 public:
  explicit SdlWindowFrontEnd(const WindowOptions& options) : options_(options) {}
  ~SdlWindowFrontEnd() override { shutdown(); }

  bool open(std::string& error);
  void present(Screen& screen) override;
  bool poll_key(std::string& key) override;
  WaitSource wait_source() override;
  void shutdown() override;
  bool read_window_pixels(std::vector<uint32_t>& pixels, int& width, int& height) override;

 private:
  void handle_event(const SDL_Event& e);
  void key_down(const SDL_KeyboardEvent& k);
  void text_input(const char* utf8);
  void render();
  void take_screenshot();
  double now() const { return options_.clock->monotonic(); }

  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* key_line_ = nullptr;
  int key_line_rows_ = 0;
  bool video_started_ = false;
  int display_fd_ = -1;
  std::unique_ptr<RasterImage> image_ = std::make_unique<RasterImage>();
  std::deque<std::string> keys_;
  bool drawn_ = false;  // the texture holds a whole screen
  bool dirty_ = true;   // the window must be drawn again
  bool blink_on_ = true;
  uint32_t blink_rows_ = 0;  // rows with blinking text as last drawn
  int cursor_row_ = 0;       // the cursor's row as last drawn (0: none)
  int bells_seen_ = 0;
  double flash_until_ = 0;
  bool flashing_ = false;
  double typed_at_ = -1e9;
  bool skip_text_ = false;  // the text input of the key just taken as Alt+key
};

bool SdlWindowFrontEnd::open(std::string& error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // whole-number scaling, sharp dots
  // A 640 x 400 picture needs no OpenGL: SDL's software renderer over the
  // window surface keeps the window at about 20 MB and one thread, where a
  // software OpenGL stack took 110 MB and 30 threads.  The environment's
  // SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION still choose otherwise.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  video_started_ = true;
  // The key line's pixels, which also say how many rows it takes.
  std::vector<uint32_t> key_line = key_line_pixels(*options_.font, key_line_rows_);
  // The window must fit the display: a 1280 x 840 window on a 1280 x 800
  // screen would hide its title row and key line.
  // The drivers without a screen (dummy, offscreen) have nothing to fit.
  SDL_Rect usable{0, 0, 0, 0};
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool screenless = driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
  if (screenless || SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
  const int scale = window_scale_that_fits(options_.scale, usable.w, usable.h, key_line_rows_);
  window_ =
      SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kPixelWidth * scale,
                       (kPixelHeight + kRowPixels * key_line_rows_) * scale, SDL_WINDOW_RESIZABLE);
  if (!window_) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kPixelWidth, kPixelHeight);
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  texture_ =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kPixelWidth, kPixelHeight);
  if (!texture_) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  if (key_line_rows_ > 0) {
    key_line_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC, kPixelWidth,
                                  kRowPixels * key_line_rows_);
    if (key_line_)
      SDL_UpdateTexture(key_line_, nullptr, key_line.data(), kPixelWidth * static_cast<int>(sizeof(uint32_t)));
  }
  SDL_StartTextInput();
  // On X11 the wait can sleep on the display connection itself.
  display_fd_ = sdl_window_display_fd(window_);
  return true;
}

void SdlWindowFrontEnd::shutdown() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (key_line_) SDL_DestroyTexture(key_line_);
  key_line_ = nullptr;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = false;
  display_fd_ = -1;
}

void SdlWindowFrontEnd::present(Screen& screen) {
  if (!window_) {
    clear_damage(screen);
    return;
  }
  const double t = now();
  const bool blink_on = blink_phase_on(t);
  const uint32_t blink_rows = blinking_rows(screen);
  const Damage& d = screen.damage;
  int y1 = kPixelHeight, y2 = -1;
  auto add_rows = [&](int top, int bottom) {
    y1 = std::min(y1, top);
    y2 = std::max(y2, bottom);
  };
  auto add_text_rows = [&](uint32_t rows) {
    for (int r = 0; r < kTextRows; ++r)
      if (rows & (1u << r)) add_rows(r * kRowPixels, r * kRowPixels + kRowPixels - 1);
  };
  if (!drawn_ || d.all || d.palette) {
    add_rows(0, kPixelHeight - 1);
  } else {
    add_text_rows(d.text_rows);
    if (!d.pixels.empty()) add_rows(d.pixels.y1, d.pixels.y2);
    const int cursor_row = screen.text.cursor_visible ? screen.text.cursor_row : 0;
    if (d.cursor || cursor_row != cursor_row_) {
      if (cursor_row_ > 0) add_text_rows(1u << (cursor_row_ - 1));
      if (cursor_row > 0) add_text_rows(1u << (cursor_row - 1));
    }
    if (blink_on != blink_on_) add_text_rows(blink_rows | blink_rows_);
  }
  if (y1 <= y2) {
    rasterize_band(screen, *options_.font, blink_on, y1, y2, *image_);
    SDL_Rect band{0, y1, kPixelWidth, y2 - y1 + 1};
    SDL_UpdateTexture(texture_, &band, &image_->pixels[static_cast<size_t>(y1) * kPixelWidth],
                      kPixelWidth * static_cast<int>(sizeof(uint32_t)));
    drawn_ = true;
    dirty_ = true;
  }
  blink_on_ = blink_on;
  blink_rows_ = blink_rows;
  cursor_row_ = screen.text.cursor_visible ? screen.text.cursor_row : 0;
  if (screen.bell_count != bells_seen_) {
    bells_seen_ = screen.bell_count;
    flash_until_ = t + kBellFlash;
  }
  const bool flashing = t < flash_until_;
  if (flashing != flashing_) dirty_ = true;
  flashing_ = flashing;
  if (dirty_) {
    render();
    SDL_RenderPresent(renderer_);
    dirty_ = false;
  }
  clear_damage(screen);
}

void SdlWindowFrontEnd::render() {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const int scale = std::max(1, std::min(w / kPixelWidth, h / kPixelHeight));
  // The key line goes under the picture when the window has room for it at
  // the picture's scale; the two are centred together.
  const int line_height = kRowPixels * key_line_rows_ * scale;
  const bool with_line = key_line_ && h >= kPixelHeight * scale + line_height;
  const int block = kPixelHeight * scale + (with_line ? line_height : 0);
  SDL_Rect dst{(w - kPixelWidth * scale) / 2, (h - block) / 2, kPixelWidth * scale, kPixelHeight * scale};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  if (with_line) {
    SDL_Rect line{dst.x, dst.y + dst.h, dst.w, line_height};
    SDL_RenderCopy(renderer_, key_line_, nullptr, &line);
  }
  if (flashing_) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 112);
    SDL_RenderFillRect(renderer_, &dst);
  }
}

bool SdlWindowFrontEnd::poll_key(std::string& key) {
  SDL_Event e;
  // Always drain the queue: SDL ends each round of polling with a marker of
  // its own, and a round left half-way would hide the events behind it.
  while (window_ && SDL_PollEvent(&e)) handle_event(e);
  if (keys_.empty()) return false;
  key = std::move(keys_.front());
  keys_.pop_front();
  return true;
}

void SdlWindowFrontEnd::handle_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
      key_down(e.key);
      break;
    case SDL_TEXTINPUT:
      text_input(e.text.text);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_RESTORED)
        dirty_ = true;
      break;
    case SDL_QUIT:
      keys_.push_back(keys::special(keys::kF5));
      break;
    default:
      break;
  }
}

void SdlWindowFrontEnd::key_down(const SDL_KeyboardEvent& k) {
  typed_at_ = now();
  skip_text_ = false;
  const SDL_Keycode sym = k.keysym.sym;
  if (sym == SDLK_F12) {
    take_screenshot();
    return;
  }
  const bool alt = (k.keysym.mod & KMOD_ALT) != 0;
  if ((sym == SDLK_PAGEUP || sym == SDLK_PAGEDOWN) && (alt || (k.keysym.mod & KMOD_SHIFT))) {
    // Shift or Alt with PgUp/PgDn: terminal mode's scrollback.
    const bool up = sym == SDLK_PAGEUP;
    keys_.push_back(platform_key(alt ? (up ? ModernKey::AltPageUp : ModernKey::AltPageDown)
                                     : (up ? ModernKey::ShiftPageUp : ModernKey::ShiftPageDown)));
    return;
  }
  for (const WindowKey& w : kWindowKeys) {
    if (w.sdl != sym || w.alt != alt) continue;
    keys_.push_back(platform_key(w.key));
    // Alt and a digit or letter also makes text input, which is not typed.
    if (w.alt) skip_text_ = true;
    return;
  }
  // Control and a letter: the control character, for terminal mode (Ctrl+J
  // is LF).  Ctrl+@, Ctrl+2 and Ctrl+Space: NUL, a key of one byte.  Other
  // printable keys come as text input.
  if ((k.keysym.mod & KMOD_CTRL) && sym >= SDLK_a && sym <= SDLK_z) {
    keys_.push_back(std::string(1, static_cast<char>(sym - SDLK_a + 1)));
  } else if ((k.keysym.mod & KMOD_CTRL) && (sym == SDLK_AT || sym == SDLK_2 || sym == SDLK_SPACE)) {
    keys_.push_back(std::string(1, '\0'));
    skip_text_ = true;
  }
}

void SdlWindowFrontEnd::text_input(const char* utf8) {
  typed_at_ = now();
  if (skip_text_) {
    skip_text_ = false;
    return;
  }
  std::string_view text(utf8);
  for (size_t i = 0; i < text.size();) {
    const uint32_t cp = next_utf8(text, i);
    if (cp < 0x20 || cp == 0x7F) continue;
    std::string sjis;
    if (cp != 0xFFFD && codepoint_to_sjis(cp, sjis)) keys_.push_back(sjis);
  }
}

void SdlWindowFrontEnd::take_screenshot() {
  const std::string name = screenshot_file_name(options_.clock->now());
  std::string error;
  if (write_png(name, *image_, error)) {
    SDL_SetWindowTitle(window_, (options_.title + " - " + name).c_str());
  } else {
    SDL_SetWindowTitle(window_, (options_.title + " - " + error).c_str());
  }
}

WaitSource SdlWindowFrontEnd::wait_source() {
  WaitSource s;
  if (!window_) return s;
  SDL_PumpEvents();
  s.ready = !keys_.empty() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  s.fd = display_fd_;
  const double t = now();
  if (blink_rows_ != 0) s.due = (std::floor(t / kBlinkHalfPeriod) + 1) * kBlinkHalfPeriod;
  if (flashing_) s.due = std::min(s.due, flash_until_);
  if (display_fd_ < 0) s.due = std::min(s.due, t + kFallbackPoll);
  if (t - typed_at_ < kTypingGrace) s.due = std::min(s.due, t + kTypingPoll);
  return s;
}

bool SdlWindowFrontEnd::read_window_pixels(std::vector<uint32_t>& pixels, int& width, int& height) {
  if (!renderer_) return false;
  render();
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  pixels.assign(static_cast<size_t>(width) * height, 0);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(),
                           width * static_cast<int>(sizeof(uint32_t))) != 0)
    return false;
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  SDL_RenderPresent(renderer_);
  return true;
}

}  // namespace

std::unique_ptr<WindowFrontEnd> open_window_front_end_sdl(const WindowOptions& options, std::string& error) {
  auto front = std::make_unique<SdlWindowFrontEnd>(options);
  if (!front->open(error)) return nullptr;
  return front;
}

}  // namespace pmk
