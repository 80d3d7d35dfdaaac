// Glyph bitmaps for the font suites, made by code: glyphs of chosen widths
// separated by gaps of chosen widths, with or without the magenta marker
// row, on a plain or transparent background; and the glyph tables that a
// correct detection derives from that layout, worked out here on their own.
#pragma once

#include <SDL/SDL.h>

#include <functional>
#include <vector>

struct FontLayout {
    int height = 12;  // bitmap rows, the marker row included
    int glyphs = 94;
    bool marked = true;          // magenta runs in row 0
    bool alphaChannel = false;   // RGBA bitmap; the background is transparent
    Uint8 bg[3] = {0, 0, 0};     // background colour (the key: bottom-left pixel)
    bool inkAtLeftEdge = false;  // no gap before the first glyph
    bool hollow = false;         // glyphs of 3 or more columns leave their middle column empty
    std::function<int(int)> width = [](int k) { return 1 + k % 5; };  // ink columns of glyph k
    std::function<int(int)> gap = [](int i) { return 2 + i % 3; };    // columns of gap i
};

struct FontBitmap {
    SDL_Surface* surface = nullptr;  // the caller frees it
    std::vector<int> gapStart, gapEnd;  // gap i covers [gapStart, gapEnd)
    std::vector<int> inkStart, inkEnd;  // glyph k covers [inkStart, inkEnd)
    // What detection must find: the centre of each marker run (the last one
    // ends at the bitmap's last column) and each glyph's advance.
    std::vector<int> pos, advance;
};

// The ink colour of glyph k (never black, magenta or the background).
inline void InkColour(int k, Uint8* r, Uint8* g, Uint8* b) {
    *r = (Uint8)(20 + k);
    *g = 200;
    *b = (Uint8)(40 + k % 7);
}

inline FontBitmap MakeFontBitmap(const FontLayout& layout) {
    FontBitmap out;
    int x = 0;
    for (int k = 0; k <= layout.glyphs; ++k) {
        int g = (k == 0 && layout.inkAtLeftEdge) ? 0 : layout.gap(k);
        out.gapStart.push_back(x);
        x += g;
        out.gapEnd.push_back(x);
        if (k == layout.glyphs) break;
        out.inkStart.push_back(x);
        x += layout.width(k);
        out.inkEnd.push_back(x);
    }
    int w = x;
    Uint32 amask = layout.alphaChannel ? 0xFF000000 : 0;
    SDL_Surface* s = SDL_CreateRGBSurface(0, w, layout.height, 32, 0xFF0000, 0xFF00, 0xFF, amask);
    Uint32 bg = SDL_MapRGBA(s->format, layout.bg[0], layout.bg[1], layout.bg[2], layout.alphaChannel ? 0 : 255);
    SDL_FillRect(s, 0, bg);
    SDL_LockSurface(s);
    Uint32* px = (Uint32*)s->pixels;
    int pitch = s->pitch / 4;
    for (int k = 0; k < layout.glyphs; ++k) {
        Uint8 r, g, b;
        InkColour(k, &r, &g, &b);
        Uint32 ink = SDL_MapRGBA(s->format, r, g, b, 255);
        int w = out.inkEnd[k] - out.inkStart[k];
        for (int cx = out.inkStart[k]; cx < out.inkEnd[k]; ++cx) {
            if (layout.hollow && w >= 3 && cx == out.inkStart[k] + w / 2) continue;
            for (int y = 1; y < layout.height; ++y) px[y * pitch + cx] = ink;
        }
    }
    if (layout.marked) {
        Uint32 magenta = SDL_MapRGBA(s->format, 255, 0, 255, 255);
        for (size_t i = 0; i < out.gapStart.size(); ++i)
            for (int cx = out.gapStart[i]; cx < out.gapEnd[i]; ++cx) px[cx] = magenta;
    }
    SDL_UnlockSurface(s);
    out.surface = s;
    for (size_t i = 0; i < out.gapStart.size(); ++i) {
        if (out.gapEnd[i] == out.gapStart[i]) continue;  // no run
        int end = out.gapEnd[i] == w ? w - 1 : out.gapEnd[i];
        out.pos.push_back((out.gapStart[i] + end) / 2);
    }
    for (int k = 0; k + 1 < (int)out.gapStart.size(); ++k)
        out.advance.push_back(out.gapStart[k + 1] - out.gapEnd[k] + 1);
    return out;
}
