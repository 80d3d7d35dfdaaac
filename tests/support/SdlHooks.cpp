#include "SdlHooks.h"

#include <dlfcn.h>

#include "TestSupport.h"

namespace {
Uint32 g_flipCost = 0;
int g_flips = 0;
std::function<void(SDL_Surface*)> g_onFlip;
SDL_Surface* g_failLock = 0;
}  // namespace

void SdlHooks::FlipCost(Uint32 ms) { g_flipCost = ms; }
void SdlHooks::OnFlip(std::function<void(SDL_Surface*)> observer) { g_onFlip = observer; }
int SdlHooks::Flips() { return g_flips; }
void SdlHooks::FailLocksOf(SDL_Surface* surface) { g_failLock = surface; }
void SdlHooks::Reset() {
    g_flipCost = 0;
    g_flips = 0;
    g_onFlip = nullptr;
    g_failLock = 0;
}

extern "C" int SDL_Flip(SDL_Surface* screen) {
    typedef int (*FlipFn)(SDL_Surface*);
    static FlipFn real = (FlipFn)dlsym(RTLD_NEXT, "SDL_Flip");
    ++g_flips;
    FakeClock::Advance(g_flipCost);
    if (g_onFlip) g_onFlip(screen);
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
