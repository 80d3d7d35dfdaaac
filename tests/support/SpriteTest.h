// The fixture of the sprite model and sprite block suites: a 320 x 240
// screen of 32 bpp with an archive of the test's own, pixel values of the
// screen's format, the two-row sheet most of their tests cut, and an
// animation's record as GetAnimProperties reports it.
#pragma once

#include <SDL/SDL.h>

#include "Kandorix.h"
#include "SpriteFixtures.h"
#include "VideoFixture.h"

namespace sprfix {

class SpriteTest : public ArchiveScreenTest {
protected:
    SpriteTest() : ArchiveScreenTest(320, 240) {}
    Uint32 Map(int r, int g, int b) { return SDL_MapRGB(Kandorix.screen->format, r, g, b); }
    static Uint32 At(SDL_Surface* s, int x, int y) { return ((Uint32*)s->pixels)[y * s->pitch / 4 + x]; }

    // The 96 x 64 sheet of 32 x 32 cells: row 0 has three frames, row 1 one.
    SDL_Surface* TwoRowSheet() {
        return MakeSheet(3, 2, 32, 32, [](int r, int c) { return r == 0 || c == 0; });
    }
};

struct AnimFields {
    unsigned short type = 0, status = 0, frames = 0, start = 0, end = 0;
    short hx = 0, hy = 0;
};
inline AnimFields Fields(Kandorix_CSprite& s, int id) {
    AnimFields f;
    s.GetAnimProperties(id, &f.type, &f.status, &f.frames, &f.hx, &f.hy, &f.start, &f.end);
    return f;
}

}  // namespace sprfix
