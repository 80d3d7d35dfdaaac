// Hooks into SDL for the suites that link kandorix_sdl_hooks: flips that cost
// fake milliseconds and report each shown frame, a lock that fails for one
// chosen surface, and YUV overlays refused where a build of SDL refuses them (the test executable's definitions take precedence over
// SDL's, as with the fake clock).
#pragma once

#include <SDL/SDL.h>

#include <functional>

struct SdlHooks {
    // Each SDL_Flip first advances the fake clock by ms (when it is on), then
    // calls the observer with the screen, then flips.
    static void FlipCost(Uint32 ms);
    static void OnFlip(std::function<void(SDL_Surface*)> observer);
    static int Flips();  // flips since the last Reset
    // SDL_LockSurface of this surface fails (null: none does).
    static void FailLocksOf(SDL_Surface* surface);
    // Where SDL_CreateYUVOverlay makes an overlay: on every surface (classic
    // SDL 1.2), only on the screen (sdl12-compat), or nowhere.
    enum Overlays { OVERLAYS_ANYWHERE, OVERLAYS_ON_SCREEN_ONLY, OVERLAYS_NOWHERE };
    static void MakeOverlays(Overlays where);
    static void Reset();
};
