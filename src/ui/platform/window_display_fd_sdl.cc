// The descriptor of a window's display connection, for the wait to sleep on.
// Kept apart because the X11 headers define macros (CursorShape, None, ...)
// that clash with the program's names.
#include <SDL.h>
#include <SDL_syswm.h>

namespace pmk {

int sdl_window_display_fd(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) return ConnectionNumber(info.info.x11.display);
#endif
  return -1;
}

}  // namespace pmk
