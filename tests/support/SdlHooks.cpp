/*
 * Interposes SDL_Flip, SDL_LockSurface and SDL_CreateYUVOverlay: each wrapper looks up SDL's own
 * function once with dlsym(RTLD_NEXT), applies what the SdlHooks setters chose, and forwards the
 * call unless it refuses it. The setters and wrappers share the file-level state below, and Reset
 * puts all of it back to its start values, so each test starts from plain SDL behaviour.
 */
#include "SdlHooks.h"

#include <dlfcn.h>

#include "TestSupport.h"

namespace {
Uint32 g_flipCost = 0;
int g_flips = 0;
std::function<void(SDL_Surface*)> g_onFlip;
SDL_Surface* g_failLock = 0;
SdlHooks::Overlays g_overlays = SdlHooks::OVERLAYS_ANYWHERE;
}  // namespace

void SdlHooks::FlipCost(Uint32 ms) { g_flipCost = ms; }
void SdlHooks::OnFlip(std::function<void(SDL_Surface*)> observer) { g_onFlip = observer; }
int SdlHooks::Flips() { return g_flips; }
void SdlHooks::FailLocksOf(SDL_Surface* surface) { g_failLock = surface; }
void SdlHooks::MakeOverlays(Overlays where) { g_overlays = where; }
void SdlHooks::Reset() {
    g_flipCost = 0;
    g_flips = 0;
    g_onFlip = nullptr;
    g_failLock = 0;
    g_overlays = OVERLAYS_ANYWHERE;
}

extern "C" int SDL_Flip(SDL_Surface* screen) {
    typedef int (*FlipFn)(SDL_Surface*);
    static FlipFn real = (FlipFn)dlsym(RTLD_NEXT, "SDL_Flip");
    // The flip is counted and the clock charged before the observer runs, so the observer sees the
    // time after this flip's cost; SDL's own flip happens last.
    ++g_flips;
    FakeClock::Advance(g_flipCost);
    if (g_onFlip) g_onFlip(screen);
    // Without SDL's own symbol the flip reports failure with -1.
    return real ? real(screen) : -1;
}

extern "C" int SDL_LockSurface(SDL_Surface* surface) {
    typedef int (*LockFn)(SDL_Surface*);
    static LockFn real = (LockFn)dlsym(RTLD_NEXT, "SDL_LockSurface");
    if (surface && surface == g_failLock) {
        SDL_SetError("lock refused by the test");
        return -1;
    }
    return real ? real(surface) : -1;
}

extern "C" SDL_Overlay* SDL_CreateYUVOverlay(int width, int height, Uint32 format, SDL_Surface* display) {
    typedef SDL_Overlay* (*CreateFn)(int, int, Uint32, SDL_Surface*);
    static CreateFn real = (CreateFn)dlsym(RTLD_NEXT, "SDL_CreateYUVOverlay");
    if (g_overlays == SdlHooks::OVERLAYS_NOWHERE ||
        (g_overlays == SdlHooks::OVERLAYS_ON_SCREEN_ONLY && display != SDL_GetVideoSurface())) {
        SDL_SetError("overlay refused by the test");
        return 0;
    }
    return real ? real(width, height, format, display) : 0;
}
