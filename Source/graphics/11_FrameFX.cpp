// Per-frame effects: twelve picture effects from a source into a destination
// surface, one call per shown frame. Owns the one process-wide phase that the
// wave and the mosaic move with; video playback calls this on its decoder thread.
#include "graphics/Graphics.h"

#include <math.h>
#include <stdlib.h>

#include <atomic>

namespace {

// The phase: 100 at load, one more per call, shared by every caller. It is
// touched by the decoder thread during video playback (one caller at a time,
// hence no lock; atomic so the counting itself is never torn). It wraps by
// whole mosaic periods (80 calls) long before the wave's 2 x (y + 4 x phase)
// could leave an int.
const int kPhaseStart = 100;
const int kPhaseSpan = 80 * 3000000;
std::atomic<int> g_phase(kPhaseStart);

// The phase this call uses; the next call gets the one after it.
int TakePhase() {
    int phase = g_phase.load(std::memory_order_relaxed), next;
    do {
        next = phase + 1 >= kPhaseStart + kPhaseSpan ? phase + 1 - kPhaseSpan : phase + 1;
    } while (!g_phase.compare_exchange_weak(phase, next, std::memory_order_relaxed));
    return phase;
}

// What a destination pixel may receive: inside its surface and clip rectangle.
struct Window {
    int x0, y0, x1, y1;
    explicit Window(const SDL_Surface* dst) {
        const SDL_Rect& c = dst->clip_rect;  // SDL keeps it inside the surface
        x0 = c.x, y0 = c.y, x1 = c.x + c.w, y1 = c.y + c.h;
    }
    bool Holds(int x, int y) const { return x >= x0 && y >= y0 && x < x1 && y < y1; }
};

// Colours are read on the source's format and written on the destination's.
struct Pair {
    SDL_Surface* src;
    SDL_Surface* dst;
    ChannelCodec in, out;
    Window window;
    Pair(SDL_Surface* s, SDL_Surface* d) : src(s), dst(d), in(s->format), out(d->format), window(d) {}
    void Read(int x, int y, Uint8* r, Uint8* g, Uint8* b) const { in.Split(ReadSurfacePixel(src, x, y), r, g, b); }
    void Write(int x, int y, Uint8 r, Uint8 g, Uint8 b) const {
        if (window.Holds(x, y)) WriteSurfacePixel(dst, x, y, out.Map(r, g, b));
    }
};

// The pixel (x, y) of the destination gets the rule's colour of source pixel (x, y).
template <class Rule>
void EachPixel(const Pair& p, Rule rule) {
    int w = p.src->w < p.window.x1 ? p.src->w : p.window.x1;
    int h = p.src->h < p.window.y1 ? p.src->h : p.window.y1;
    for (int y = p.window.y0; y < h; ++y)
        for (int x = p.window.x0; x < w; ++x) {
            Uint8 r, g, b;
            p.Read(x, y, &r, &g, &b);
            rule(x, y, r, g, b);
            p.Write(x, y, r, g, b);
        }
}

void Posterise(const Pair& p) {
    EachPixel(p, [](int, int, Uint8& r, Uint8& g, Uint8& b) {
        r = (Uint8)(r / 85 * 85), g = (Uint8)(g / 85 * 85), b = (Uint8)(b / 85 * 85);
    });
}

void ChannelStripes(const Pair& p) {
    EachPixel(p, [](int x, int y, Uint8& r, Uint8& g, Uint8& b) {
        int k = (x + y) % 3;
        if (k != 0) r >>= 1;
        if (k != 1) g >>= 1;
        if (k != 2) b >>= 1;
    });
}

void Negative(const Pair& p) {
    EachPixel(p, [](int, int, Uint8& r, Uint8& g, Uint8& b) {
        r = (Uint8)(255 - r), g = (Uint8)(255 - g), b = (Uint8)(255 - b);
    });
}

void GreyByMean(const Pair& p) {
    EachPixel(p, [](int, int, Uint8& r, Uint8& g, Uint8& b) { r = g = b = (Uint8)((r + g + b) / 3); });
}

// The weights add up to 236 of 765, so white becomes (78, 78, 78).
void DarkGrey(const Pair& p) {
    EachPixel(p, [](int, int, Uint8& r, Uint8& g, Uint8& b) {
        r = g = b = (Uint8)((77 * r + 153 * g + 6 * b) / 765);
    });
}

void BlackAndWhite(const Pair& p) {
    EachPixel(p, [](int, int, Uint8& r, Uint8& g, Uint8& b) { r = g = b = (r + g + b) / 3 > 127 ? 255 : 0; });
}

// Each row shifted sideways by 20 x cos(2 (y + 4 phase) / 180 x 3.1416); the
// uncovered part of the destination row keeps what it had.
void Wave(SDL_Surface* src, SDL_Surface* dst, int phase) {
    for (int y = 0; y < src->h; ++y) {
        long long k = 2 * ((long long)y + 4 * (long long)phase);
        SDL_Rect row, at;
        row.x = 0, row.y = (Sint16)y, row.w = (Uint16)src->w, row.h = 1;
        at.x = (Sint16)(int)(20 * cos((double)k / 180 * 3.1416)), at.y = (Sint16)y, at.w = at.h = 0;
        SDL_UpperBlit(src, &row, dst, &at);
    }
}

// Blocks of 1..11 pixels and back, a new size every 4 calls; each block takes
// the colour of its top-left source pixel.
void Mosaic(SDL_Surface* src, SDL_Surface* dst, int phase) {
    int t = phase / 4;
    int size = t % 20 <= 9 ? t % 10 + 1 : 11 - t % 10;
    if (size <= 1) {
        SDL_UpperBlit(src, 0, dst, 0);
        return;
    }
    SurfaceLock lockSrc(src), lockDst(dst);
    if (!lockSrc.Held() || !lockDst.Held()) return;
    Pair p(src, dst);
    for (int y = 0; y < src->h; y += size)
        for (int x = 0; x < src->w; x += size) {
            Uint8 r, g, b;
            p.Read(x, y, &r, &g, &b);
            Uint32 colour = p.out.Map(r, g, b);
            int x0 = x > p.window.x0 ? x : p.window.x0, x1 = x + size < p.window.x1 ? x + size : p.window.x1;
            int y0 = y > p.window.y0 ? y : p.window.y0, y1 = y + size < p.window.y1 ? y + size : p.window.y1;
            for (int by = y0; by < y1; ++by)
                for (int bx = x0; bx < x1; ++bx) WriteSurfacePixel(dst, bx, by, colour);
        }
}

// The mean of the four pixels x-3..x, written at x + j with a fresh random j
// (0..3) per row; columns 0..2+j of the destination row keep what they had.
void RowJitter(const Pair& p) {
    for (int y = 0; y < p.src->h; ++y) {
        int j = rand() % 4;
        int sumR = 0, sumG = 0, sumB = 0;
        Uint8 r[4], g[4], b[4];
        for (int x = 0; x < p.src->w; ++x) {
            int slot = x & 3;
            if (x >= 4) sumR -= r[slot], sumG -= g[slot], sumB -= b[slot];
            p.Read(x, y, &r[slot], &g[slot], &b[slot]);
            sumR += r[slot], sumG += g[slot], sumB += b[slot];
            if (x >= 3) p.Write(x + j, y, (Uint8)(sumR >> 2), (Uint8)(sumG >> 2), (Uint8)(sumB >> 2));
        }
    }
}

// 2 x 2 blocks in one hue, the source's saturation and value raised and
// compressed; an odd last row or column is not written.
void Tint(const Pair& p, float hue) {
    Kandorix_IPrimitives* prim = IPrimitives;
    if (!prim) return;
    for (int y = 0; y < p.src->h - 1; y += 2)
        for (int x = 0; x < p.src->w - 1; x += 2) {
            Uint8 r, g, b;
            float h, s, v;
            p.Read(x, y, &r, &g, &b);
            prim->RGBtoHSV(r, g, b, &h, &s, &v);
            prim->HSVtoRGB(hue, s * 0.5f + 0.5f, v * 0.5f + 0.25f, &r, &g, &b);
            p.Write(x, y, r, g, b);
            p.Write(x + 1, y, r, g, b);
            p.Write(x, y + 1, r, g, b);
            p.Write(x + 1, y + 1, r, g, b);
        }
}

}  // namespace

int FrameEffectPhase() { return g_phase.load(); }

void SetFrameEffectPhase(int phase) {
    if (phase >= kPhaseStart && phase < kPhaseStart + kPhaseSpan) g_phase.store(phase);
}

void Kandorix_IScreenFX::RenderFX(SDL_Surface* src, SDL_Surface* dst, int fx) {
    int phase = TakePhase();
    if (!src || !dst || fx < 1 || fx > 12) return;
    // The wave and a mosaic of size 1 are SDL blits, which lock for themselves.
    if (fx == 2) return Wave(src, dst, phase);
    if (fx == 3) return Mosaic(src, dst, phase);
    SurfaceLock lockSrc(src), lockDst(dst);
    if (!lockSrc.Held() || !lockDst.Held()) return;
    Pair p(src, dst);
    switch (fx) {
        case 1: Posterise(p); break;
        case 4: ChannelStripes(p); break;
        case 5: RowJitter(p); break;
        case 6: Negative(p); break;
        case 7: GreyByMean(p); break;
        case 8: DarkGrey(p); break;
        case 9: BlackAndWhite(p); break;
        case 10: Tint(p, 40); break;
        case 11: Tint(p, 110); break;
        case 12: Tint(p, 240); break;
    }
}
