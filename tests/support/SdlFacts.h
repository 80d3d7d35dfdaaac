// What the SDL 1.2 under the suites does where its builds differ (classic SDL
// 1.2.15, or sdl12-compat over SDL2), read from SDL at run time, so that a
// suite holds the kit to what the linked SDL does and keeps classic's exact
// checks on classic.
#pragma once

#include <SDL/SDL.h>

// The linked SDL is classic 1.2.15 (sdl12-compat reports 1.2.50 and later).
inline bool ClassicSDL() {
    const SDL_version* v = SDL_Linked_Version();
    return v->major == 1 && v->minor == 2 && v->patch == 15;
}

// How far a channel of SDL's own blend may lie from the kit's, which repeats
// classic's arithmetic: not at all on classic, 1 where SDL rounds otherwise.
inline int BlendSlack() { return ClassicSDL() ? 0 : 1; }

// Whether SDL shows RLE acceleration in a surface's flags (SDL_RLEACCELOK
// once asked for, SDL_RLEACCEL once a blit encoded the surface, which then
// keeps no plain pixels until it is locked). sdl12-compat shows neither, and
// its surfaces keep their pixels.
inline bool SdlShowsRle() {
    SDL_Surface* s = SDL_CreateRGBSurface(0, 2, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_Surface* d = SDL_CreateRGBSurface(0, 2, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    bool shown = false;
    if (s && d) {
        SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
        SDL_BlitSurface(s, 0, d, 0);
        shown = (s->flags & SDL_RLEACCEL) != 0;
    }
    SDL_FreeSurface(s);
    SDL_FreeSurface(d);
    return shown;
}

// Makes `s` a surface that SDL_MUSTLOCK reports as needing a lock: keyed by
// `key` with RLE acceleration and blitted once, so that where SDL shows RLE
// it keeps no plain pixels until it is locked; elsewhere SDL_ASYNCBLIT marks
// it so (a software surface with that flag takes SDL's lock calls alike).
inline void MakeMustLock(SDL_Surface* s, Uint32 key) {
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
    SDL_Surface* probe = SDL_CreateRGBSurface(0, s->w, s->h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (probe) SDL_BlitSurface(s, 0, probe, 0);
    SDL_FreeSurface(probe);
    if (!(s->flags & SDL_RLEACCEL)) s->flags |= SDL_ASYNCBLIT;
}

// A surface with the key flag and `key` in its key field, as SDL 1.2.15
// leaves any key it is given and as a program's own write leaves one: SDL2
// refuses a key beyond the palette, so the value is written after a key SDL
// takes.
inline void SetKeyField(SDL_Surface* s, Uint32 flags, Uint32 key) {
    SDL_SetColorKey(s, flags, 0);
    s->format->colorkey = key;
}
