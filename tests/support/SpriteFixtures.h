// Sprite sheets and sprite blocks for the sprite suites, made by code: a
// sheet of cells that are either drawn (a base colour with a white dot) or
// plain (empty), and SPR2 / SPR block bytes written field by field here, on
// their own, so that the library's reader is checked against them.
#pragma once

#include <SDL/SDL.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace sprfix {

// The base colour of cell (row, col); its centre carries a white dot.
inline void CellColour(int row, int col, Uint8* r, Uint8* g, Uint8* b) {
    *r = (Uint8)(40 + 40 * col);
    *g = (Uint8)(40 + 40 * row);
    *b = 100;
}

// A 32-bit sheet of rows x cols cells; cells for which drawn() is false are
// plain magenta.
inline SDL_Surface* MakeSheet(int cols, int rows, int cw, int ch, std::function<bool(int, int)> drawn,
                              Uint32 amask = 0) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, cols * cw, rows * ch, 32, 0xFF0000, 0xFF00, 0xFF, amask);
    SDL_FillRect(s, 0, SDL_MapRGBA(s->format, 255, 0, 255, 255));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (!drawn(r, c)) continue;
            Uint8 cr, cg, cb;
            CellColour(r, c, &cr, &cg, &cb);
            SDL_Rect cell = {(Sint16)(c * cw), (Sint16)(r * ch), (Uint16)cw, (Uint16)ch};
            SDL_FillRect(s, &cell, SDL_MapRGBA(s->format, cr, cg, cb, 255));
            SDL_Rect dot = {(Sint16)(c * cw + cw / 2), (Sint16)(r * ch + ch / 2), 2, 2};
            SDL_FillRect(s, &dot, SDL_MapRGBA(s->format, 250, 250, 250, 255));
        }
    return s;
}

struct Anim {
    uint16_t type = 2, status = 0x8000, frames = 1, cur = 0, start = 0, end = 1;
    int16_t hotX = 0, hotY = 0;
    std::vector<uint32_t> ms = {100};
};

struct Block {
    uint32_t frameW = 8, frameH = 8, sheetW = 16;
    int32_t posX = 0, posY = 0;
    std::vector<Anim> anims;
    // Stored format: 32 bpp RGB unless changed.
    uint8_t bpp = 32;
    uint32_t rmask = 0xFF0000, gmask = 0xFF00, bmask = 0xFF, amask = 0;
    uint32_t key = 0xFFFFFFFF;
    uint8_t alpha = 255;
    uint32_t Pitch() const { return (sheetW * ((bpp + 7) / 8) + 3) & ~3u; }
    uint32_t Rows() const { return (uint32_t)anims.size() * frameH; }
};

inline std::string Format(const Block& b, uint32_t key) {
    std::string f(40, '\0');
    f[4] = (char)b.bpp;
    f[5] = (char)((b.bpp + 7) / 8);
    Put32(f, 16, b.rmask);
    Put32(f, 20, b.gmask);
    Put32(f, 24, b.bmask);
    Put32(f, 28, b.amask);
    Put32(f, 32, key);
    f[36] = (char)b.alpha;
    return f;
}

inline std::string Head(const Block& b) {
    std::string h(24, '\0');
    Put32(h, 0, b.frameW);
    Put32(h, 4, b.frameH);
    Put32(h, 8, (uint32_t)b.posX);
    Put32(h, 12, (uint32_t)b.posY);
    Put32(h, 16, (uint32_t)b.anims.size());
    Put32(h, 20, b.sheetW);
    return h;
}

// The records of an SPR2 block (64-byte animations, 16-byte frames).
inline std::string Records2(const Block& b) {
    std::string out;
    for (const Anim& a : b.anims) {
        std::string r(64, '\0');
        Put16(r, 0, a.type);
        Put16(r, 2, a.status);
        Put16(r, 4, a.frames);
        Put16(r, 6, a.cur);
        Put16(r, 12, a.start);
        Put16(r, 14, a.end);
        Put16(r, 16, (uint16_t)a.hotX);
        Put16(r, 18, (uint16_t)a.hotY);
        out += r;
        for (uint32_t ms : a.ms) {
            std::string f(16, '\0');
            Put32(f, 0, ms);
            out += f;
        }
    }
    return out;
}

// The records of an old SPR block (12-byte animations, 4-byte display times).
inline std::string Records1(const Block& b) {
    std::string out;
    for (const Anim& a : b.anims) {
        std::string r(12, '\0');
        Put16(r, 0, a.type);
        Put16(r, 2, a.status);
        Put16(r, 4, a.frames);
        Put16(r, 6, a.cur);
        Put32(r, 8, 0xDEADBEEF);  // a pointer once; means nothing
        out += r;
        for (uint32_t ms : a.ms) {
            std::string f(4, '\0');
            Put32(f, 0, ms);
            out += f;
        }
    }
    return out;
}

// Pixel rows with each pixel's bytes from (x, y); 32 or 24 bpp, no palette.
inline std::string Pixels(const Block& b, std::function<uint32_t(int, int)> pixel) {
    std::string area((size_t)b.Pitch() * b.Rows(), '\0');
    int bytes = (b.bpp + 7) / 8;
    for (uint32_t y = 0; y < b.Rows(); ++y)
        for (uint32_t x = 0; x < b.sheetW; ++x) {
            uint32_t v = pixel((int)x, (int)y);
            for (int i = 0; i < bytes; ++i) area[y * b.Pitch() + x * bytes + i] = (char)(v >> (8 * i));
        }
    return area;
}

inline std::string Spr2(const Block& b, const std::string& area) {
    return Head(b) + Records2(b) + Format(b, b.key) + area;
}
inline std::string Spr1(const Block& b, const std::string& area, uint32_t key) {
    return Head(b) + Records1(b) + Format(b, key) + area;
}

}  // namespace sprfix
