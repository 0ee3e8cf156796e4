/*
 * Loads SDL2 at run time and looks up its entries by name into one table of function pointers. The
 * table is handed out only when every lookup succeeded, and the first result, good or bad, is
 * kept, so a failed load is not tried again.
 */
#include "display/sdl_library.h"

#ifdef TRACE_HAVE_SDL2

#include <dlfcn.h>

#include <optional>

#ifndef TRACE_SDL2_SONAME
// A build may define this name beforehand to load another library file.
#define TRACE_SDL2_SONAME "libSDL2-2.0.so.0"
#endif

namespace {

// Function is deduced from the table's field, so the untyped address from dlsym takes the
// signature that SDL's header declares.
template <typename Function>
bool find(void* handle, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(dlsym(handle, name));
    return entry != nullptr;
}

// Empty when the library cannot be loaded whole. It stays loaded until the
// process ends.
std::optional<Sdl_Library> load() {
    // RTLD_NOW resolves the library's function references here, so an unresolved one fails the
    // load rather than a later call.
    void* handle = dlopen(TRACE_SDL2_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::nullopt;
    Sdl_Library l{};
    // The chain stops at the first missing name; the fields after it stay null from the
    // initialiser above.
    const bool all = find(handle, "SDL_SetHintWithPriority", l.SetHintWithPriority) &&
                     find(handle, "SDL_InitSubSystem", l.InitSubSystem) &&
                     find(handle, "SDL_QuitSubSystem", l.QuitSubSystem) &&
                     find(handle, "SDL_WasInit", l.WasInit) && find(handle, "SDL_Quit", l.Quit) &&
                     find(handle, "SDL_GetDisplayUsableBounds", l.GetDisplayUsableBounds) &&
                     find(handle, "SDL_GetDisplayBounds", l.GetDisplayBounds) &&
                     find(handle, "SDL_CreateWindow", l.CreateWindow) &&
                     find(handle, "SDL_DestroyWindow", l.DestroyWindow) &&
                     find(handle, "SDL_GetWindowPosition", l.GetWindowPosition) &&
                     find(handle, "SDL_CreateRenderer", l.CreateRenderer) &&
                     find(handle, "SDL_DestroyRenderer", l.DestroyRenderer) &&
                     find(handle, "SDL_CreateTexture", l.CreateTexture) &&
                     find(handle, "SDL_DestroyTexture", l.DestroyTexture) &&
                     find(handle, "SDL_UpdateTexture", l.UpdateTexture) &&
                     find(handle, "SDL_RenderClear", l.RenderClear) &&
                     find(handle, "SDL_RenderCopy", l.RenderCopy) &&
                     find(handle, "SDL_RenderPresent", l.RenderPresent) &&
                     find(handle, "SDL_PollEvent", l.PollEvent) &&
                     find(handle, "SDL_GetTicks", l.GetTicks) && find(handle, "SDL_Delay", l.Delay);
    if (!all) return std::nullopt;
    return l;
}

}  // namespace

const Sdl_Library* sdl_library() {
    // Loaded once, then only read.
    static const std::optional<Sdl_Library> library = load();
    // Points into the static itself, so repeated calls give the same address.
    return library ? &*library : nullptr;
}

#endif
