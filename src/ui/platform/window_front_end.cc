#include "ui/platform/window_front_end.h"

namespace pmk {

bool window_supported() {
#ifdef POSMIKAN_HAVE_SDL2
  return true;
#else
  return false;
#endif
}

std::unique_ptr<WindowFrontEnd> open_window_front_end(const WindowOptions& options, std::string& error) {
  if (!options.font || !options.clock) {
    error = "the window needs a font and a clock";
    return nullptr;
  }
#ifdef POSMIKAN_HAVE_SDL2
  return open_window_front_end_sdl(options, error);
#else
  error = "built without the window front end (SDL2 was missing at build time)";
  return nullptr;
#endif
}

}  // namespace pmk
