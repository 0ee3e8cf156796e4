#pragma once
// The window library, loaded when a window is first asked for: a run that
// shows no window does not pay for loading it and the dozens of libraries
// it pulls in at every start.

#ifdef TRACE_HAVE_SDL2

#include <SDL.h>

struct Sdl_Library {
    decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_WasInit) WasInit;
    decltype(&SDL_Quit) Quit;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
    decltype(&SDL_GetDisplayBounds) GetDisplayBounds;
    decltype(&SDL_CreateWindow) CreateWindow;
    decltype(&SDL_DestroyWindow) DestroyWindow;
    decltype(&SDL_GetWindowPosition) GetWindowPosition;
    decltype(&SDL_CreateRenderer) CreateRenderer;
    decltype(&SDL_DestroyRenderer) DestroyRenderer;
    decltype(&SDL_CreateTexture) CreateTexture;
    decltype(&SDL_DestroyTexture) DestroyTexture;
    decltype(&SDL_UpdateTexture) UpdateTexture;
    decltype(&SDL_RenderClear) RenderClear;
    decltype(&SDL_RenderCopy) RenderCopy;
    decltype(&SDL_RenderPresent) RenderPresent;
    decltype(&SDL_PollEvent) PollEvent;
    decltype(&SDL_GetTicks) GetTicks;
    decltype(&SDL_Delay) Delay;
};

// The library's entries, loaded on the first call (once for the process,
// from any thread); null when the library or one of its entries is missing,
// so that no window can be opened.
const Sdl_Library* sdl_library();

#endif
