// Hooks into SDL for the suites that link kandorix_sdl_hooks: flips that cost
// fake milliseconds and report each shown frame, and a lock that fails for
// one chosen surface (the test executable's definitions take precedence over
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
    static void Reset();
};
