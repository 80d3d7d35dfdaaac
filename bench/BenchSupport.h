// What the benchmarks that draw share: the library started with video and
// timer on the dummy driver, with a software screen of 640 x 480 at 32 bits
// (depth 0 would give 8 bits there).
#pragma once

#include <stdlib.h>

#include "Kandorix.h"

// Starts the library and opens that screen; false when either step fails.
inline bool OpenBenchScreen() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    Kandorix.config.colorDepth = 32;
    Kandorix.config.resolutionX = 640;
    Kandorix.config.resolutionY = 480;
    return Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 1 && Kandorix.SetVideoMode();
}

// A 16 x 16 green software cursor with that hot spot, on a started cursor
// interface without smoothing; its ID, or -1.
inline char MakeBenchCursor(char hotspot) {
    ICursor->Init();
    ICursor->SetSmooth(0);
    SDL_Surface* c = SDL_CreateRGBSurface(0, 16, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(c, 0, SDL_MapRGB(c->format, 0, 255, 0));
    char cursor = ICursor->Create(c, hotspot);
    SDL_FreeSurface(c);
    return cursor;
}
