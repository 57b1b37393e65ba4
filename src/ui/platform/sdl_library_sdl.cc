// SDL2, loaded only when a window is opened.
//
// Linking SDL2 makes every start of the program load it and the X11,
// Wayland, audio and codec libraries it pulls in, about fifty in all, for a
// window most runs never open.  So the program is not linked with SDL2:
// each SDL function the window uses is defined here as a small forwarder
// that loads libSDL2 with dlopen on the first call and calls the real
// function through dlsym on that library's handle.  The window code calls
// SDL as usual and knows nothing of this.  When the library cannot be
// loaded, SDL_InitSubSystem fails and SDL_GetError says why, which is the
// window's ordinary way of reporting that it cannot open.
//
// A function the window starts to use needs a line here; the link fails
// until it has one.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <string>

namespace {

const char* const kLibraryNames[] = {"libSDL2-2.0.so.0", "libSDL2-2.0.so", "libSDL2.so"};

struct Library {
  void* handle = nullptr;
  std::string error;
};

Library& library() {
  static Library lib = [] {
    Library l;
    for (const char* name : kLibraryNames) {
      l.handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (l.handle) return l;
    }
    const char* e = dlerror();
    l.error = e ? e : "libSDL2-2.0.so.0 cannot be loaded";
    return l;
  }();
  return lib;
}

template <typename F>
F symbol(const char* name) {
  Library& lib = library();
  if (!lib.handle) return nullptr;
  // The handle's own lookup: RTLD_DEFAULT would find these forwarders.
  return reinterpret_cast<F>(dlsym(lib.handle, name));
}

}  // namespace

// One forwarder: the real function, looked up once, or `fallback` when the
// library (or the function) is missing.
#define PMK_SDL_FORWARD(ret, name, params, args, fallback) \
  extern "C" ret SDLCALL name params {                     \
    using Fn = ret(SDLCALL*) params;                       \
    static Fn const real = symbol<Fn>(#name);              \
    if (!real) return fallback;                            \
    return real args;                                      \
  }
#define PMK_SDL_FORWARD_VOID(name, params, args) \
  extern "C" void SDLCALL name params {          \
    using Fn = void(SDLCALL*) params;            \
    static Fn const real = symbol<Fn>(#name);    \
    if (real) real args;                         \
  }

extern "C" const char* SDLCALL SDL_GetError(void) {
  using Fn = const char*(SDLCALL*)(void);
  static Fn const real = symbol<Fn>("SDL_GetError");
  if (!real) return library().error.empty() ? "SDL_GetError missing" : library().error.c_str();
  return real();
}

PMK_SDL_FORWARD(int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
PMK_SDL_FORWARD_VOID(SDL_QuitSubSystem, (Uint32 flags), (flags))
PMK_SDL_FORWARD(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE)
PMK_SDL_FORWARD(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
                (title, x, y, w, h, flags), nullptr)
PMK_SDL_FORWARD_VOID(SDL_DestroyWindow, (SDL_Window * window), (window))
PMK_SDL_FORWARD_VOID(SDL_SetWindowTitle, (SDL_Window * window, const char* title), (window, title))
PMK_SDL_FORWARD_VOID(SDL_SetWindowMinimumSize, (SDL_Window * window, int w, int h), (window, w, h))
PMK_SDL_FORWARD(int, SDL_GetDisplayUsableBounds, (int display_index, SDL_Rect* rect), (display_index, rect), -1)
PMK_SDL_FORWARD(const char*, SDL_GetCurrentVideoDriver, (void), (), nullptr)
PMK_SDL_FORWARD(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo* info), (window, info), SDL_FALSE)
PMK_SDL_FORWARD(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),
                (window, index, flags), nullptr)
PMK_SDL_FORWARD_VOID(SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))
PMK_SDL_FORWARD(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h), (renderer, w, h), -1)
PMK_SDL_FORWARD(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
                (renderer, format, access, w, h), nullptr)
PMK_SDL_FORWARD_VOID(SDL_DestroyTexture, (SDL_Texture * texture), (texture))
PMK_SDL_FORWARD(int, SDL_UpdateTexture, (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),
                (texture, rect, pixels, pitch), -1)
PMK_SDL_FORWARD(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer), -1)
PMK_SDL_FORWARD(int, SDL_RenderCopy,
                (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst),
                (renderer, texture, src, dst), -1)
PMK_SDL_FORWARD(int, SDL_RenderFillRect, (SDL_Renderer * renderer, const SDL_Rect* rect), (renderer, rect), -1)
PMK_SDL_FORWARD_VOID(SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))
PMK_SDL_FORWARD(int, SDL_RenderReadPixels,
                (SDL_Renderer * renderer, const SDL_Rect* rect, Uint32 format, void* pixels, int pitch),
                (renderer, rect, format, pixels, pitch), -1)
PMK_SDL_FORWARD(int, SDL_SetRenderDrawBlendMode, (SDL_Renderer * renderer, SDL_BlendMode mode), (renderer, mode), -1)
PMK_SDL_FORWARD(int, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),
                (renderer, r, g, b, a), -1)
PMK_SDL_FORWARD(SDL_bool, SDL_HasEvents, (Uint32 min_type, Uint32 max_type), (min_type, max_type), SDL_FALSE)
PMK_SDL_FORWARD(int, SDL_PollEvent, (SDL_Event * event), (event), 0)
PMK_SDL_FORWARD_VOID(SDL_PumpEvents, (void), ())
PMK_SDL_FORWARD(int, SDL_PushEvent, (SDL_Event * event), (event), -1)
PMK_SDL_FORWARD_VOID(SDL_StartTextInput, (void), ())
PMK_SDL_FORWARD(SDL_Window*, SDL_GetWindowFromID, (Uint32 id), (id), nullptr)
PMK_SDL_FORWARD_VOID(SDL_SetWindowSize, (SDL_Window * window, int w, int h), (window, w, h))
