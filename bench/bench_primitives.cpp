// Drawing primitives against SDL_gfx's on the same 640x480 32-bit software
// surface, with opaque colours (neither side blends) and with alpha 128 (SDL_gfx
// blends, the kit stores the colour), and the pixel-exact collision scan on
// sprite-sized surfaces against a bare loop over the pixels. The opaque
// cases also run in turn with SDL_gfx's, each side on its own surface.
#include <SDL/SDL_gfxPrimitives.h>
#include <benchmark/benchmark.h>
#include <string.h>

#include "BenchSupport.h"
#include "Kandorix.h"

namespace {

const int kW = 640, kH = 480;

struct Canvas {
    Canvas() {
        surface = SDL_CreateRGBSurface(SDL_SWSURFACE, kW, kH, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000);
        pixel = SDL_MapRGBA(surface->format, 0x12, 0x34, 0x56, 0xFF);
    }
    ~Canvas() { SDL_FreeSurface(surface); }
    SDL_Surface* surface;
    Uint32 pixel;
    static const Uint32 gfxColour = 0x123456FF;  // SDL_gfx takes 0xRRGGBBAA
};

// Each iteration moves the shape so that the whole surface is used. The
// counter is unsigned and wraps, so every position stays inside the surface
// however many iterations run.
inline int Row(unsigned i, int n) { return (int)((i * 7u) % (unsigned)(kH - n)); }
inline int Col(unsigned i, int n) { return (int)((i * 13u) % (unsigned)(kW - n)); }

// Colour of a case: opaque through the Color forms (neither side blends), or
// alpha 128 through the RGBA forms on both sides. SDL_gfx blends such a
// colour with the surface; the kit's primitives never blend (they store the
// mapped value, alpha included), so these rows time what each library does
// with the same call.
const Uint8 kR = 0x12, kG = 0x34, kB = 0x56, kHalf = 128;

void BM_HLine_Kandorix(benchmark::State& st, bool alpha) {
    Canvas c;
    int n = (int)st.range(0);
    unsigned i = 0;
    for (auto _ : st) {
        int x = Col(i, n), y = Row(i++, 1);
        if (alpha)
            IPrimitives->HLineRGBA(c.surface, x, x + n - 1, y, kR, kG, kB, kHalf);
        else
            IPrimitives->HLineColor(c.surface, x, x + n - 1, y, c.pixel);
    }
    st.SetItemsProcessed(st.iterations() * n);
}
void BM_HLine_SDLgfx(benchmark::State& st, bool alpha) {
    Canvas c;
    int n = (int)st.range(0);
    unsigned i = 0;
    for (auto _ : st) {
        int x = Col(i, n), y = Row(i++, 1);
        if (alpha)
            hlineRGBA(c.surface, x, x + n - 1, y, kR, kG, kB, kHalf);
        else
            hlineColor(c.surface, x, x + n - 1, y, Canvas::gfxColour);
    }
    st.SetItemsProcessed(st.iterations() * n);
}

void BM_VLine_Kandorix(benchmark::State& st, bool alpha) {
    Canvas c;
    int n = (int)st.range(0);
    unsigned i = 0;
    for (auto _ : st) {
        int x = Col(i, 1), y = Row(i++, n);
        if (alpha)
            IPrimitives->VLineRGBA(c.surface, x, y, y + n - 1, kR, kG, kB, kHalf);
        else
            IPrimitives->VLineColor(c.surface, x, y, y + n - 1, c.pixel);
    }
    st.SetItemsProcessed(st.iterations() * n);
}
void BM_VLine_SDLgfx(benchmark::State& st, bool alpha) {
    Canvas c;
    int n = (int)st.range(0);
    unsigned i = 0;
    for (auto _ : st) {
        int x = Col(i, 1), y = Row(i++, n);
        if (alpha)
            vlineRGBA(c.surface, x, y, y + n - 1, kR, kG, kB, kHalf);
        else
            vlineColor(c.surface, x, y, y + n - 1, Canvas::gfxColour);
    }
    st.SetItemsProcessed(st.iterations() * n);
}

// A free line of n points, two steps in x for every step in y.
void BM_Line_Kandorix(benchmark::State& st, bool alpha) {
    Canvas c;
    int n = (int)st.range(0);
    unsigned i = 0;
    for (auto _ : st) {
        int x = Col(i, n), y = Row(i++, n / 2);
        if (alpha)
            IPrimitives->LineRGBA(c.surface, x, y, x + n - 1, y + n / 2, kR, kG, kB, kHalf);
        else
            IPrimitives->LineColor(c.surface, x, y, x + n - 1, y + n / 2, c.pixel);
    }
    st.SetItemsProcessed(st.iterations() * n);
}
void BM_Line_SDLgfx(benchmark::State& st, bool alpha) {
    Canvas c;
    int n = (int)st.range(0);
    unsigned i = 0;
    for (auto _ : st) {
        int x = Col(i, n), y = Row(i++, n / 2);
        if (alpha)
            lineRGBA(c.surface, x, y, x + n - 1, y + n / 2, kR, kG, kB, kHalf);
        else
            lineColor(c.surface, x, y, x + n - 1, y + n / 2, Canvas::gfxColour);
    }
    st.SetItemsProcessed(st.iterations() * n);
}

// n x n filled boxes: our far ends are exclusive, SDL_gfx's inclusive.
void BM_Box_Kandorix(benchmark::State& st, bool alpha) {
    Canvas c;
    int n = (int)st.range(0);
    unsigned i = 0;
    for (auto _ : st) {
        int x = Col(i, n), y = Row(i++, n);
        if (alpha)
            IPrimitives->BoxRGBA(c.surface, x, y, x + n, y + n, kR, kG, kB, kHalf);
        else
            IPrimitives->BoxColor(c.surface, x, y, x + n, y + n, c.pixel);
    }
    st.SetItemsProcessed(st.iterations() * n * n);
}
void BM_Box_SDLgfx(benchmark::State& st, bool alpha) {
    Canvas c;
    int n = (int)st.range(0);
    unsigned i = 0;
    for (auto _ : st) {
        int x = Col(i, n), y = Row(i++, n);
        if (alpha)
            boxRGBA(c.surface, x, y, x + n - 1, y + n - 1, kR, kG, kB, kHalf);
        else
            boxColor(c.surface, x, y, x + n - 1, y + n - 1, Canvas::gfxColour);
    }
    st.SetItemsProcessed(st.iterations() * n * n);
}

void BM_Rectangle_Kandorix(benchmark::State& st, bool alpha) {
    Canvas c;
    int n = (int)st.range(0);
    unsigned i = 0;
    for (auto _ : st) {
        int x = Col(i, n), y = Row(i++, n);
        if (alpha)
            IPrimitives->RectangleRGBA(c.surface, x, y, x + n - 1, y + n - 1, kR, kG, kB, kHalf);
        else
            IPrimitives->RectangleColor(c.surface, x, y, x + n - 1, y + n - 1, c.pixel);
    }
    st.SetItemsProcessed(st.iterations() * 4 * n);
}
void BM_Rectangle_SDLgfx(benchmark::State& st, bool alpha) {
    Canvas c;
    int n = (int)st.range(0);
    unsigned i = 0;
    for (auto _ : st) {
        int x = Col(i, n), y = Row(i++, n);
        if (alpha)
            rectangleRGBA(c.surface, x, y, x + n - 1, y + n - 1, kR, kG, kB, kHalf);
        else
            rectangleColor(c.surface, x, y, x + n - 1, y + n - 1, Canvas::gfxColour);
    }
    st.SetItemsProcessed(st.iterations() * 4 * n);
}

BENCHMARK_CAPTURE(BM_HLine_Kandorix, opaque, false)->Arg(16)->Arg(320);
BENCHMARK_CAPTURE(BM_HLine_SDLgfx, opaque, false)->Arg(16)->Arg(320);
BENCHMARK_CAPTURE(BM_VLine_Kandorix, opaque, false)->Arg(16)->Arg(240);
BENCHMARK_CAPTURE(BM_VLine_SDLgfx, opaque, false)->Arg(16)->Arg(240);
BENCHMARK_CAPTURE(BM_Line_Kandorix, opaque, false)->Arg(32)->Arg(400);
BENCHMARK_CAPTURE(BM_Line_SDLgfx, opaque, false)->Arg(32)->Arg(400);
BENCHMARK_CAPTURE(BM_Box_Kandorix, opaque, false)->Arg(8)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_Box_SDLgfx, opaque, false)->Arg(8)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_Rectangle_Kandorix, opaque, false)->Arg(16)->Arg(256);
BENCHMARK_CAPTURE(BM_Rectangle_SDLgfx, opaque, false)->Arg(16)->Arg(256);

BENCHMARK_CAPTURE(BM_HLine_Kandorix, alpha128, true)->Arg(320);
BENCHMARK_CAPTURE(BM_HLine_SDLgfx, alpha128, true)->Arg(320);
BENCHMARK_CAPTURE(BM_VLine_Kandorix, alpha128, true)->Arg(240);
BENCHMARK_CAPTURE(BM_VLine_SDLgfx, alpha128, true)->Arg(240);
BENCHMARK_CAPTURE(BM_Line_Kandorix, alpha128, true)->Arg(400);
BENCHMARK_CAPTURE(BM_Line_SDLgfx, alpha128, true)->Arg(400);
BENCHMARK_CAPTURE(BM_Box_Kandorix, alpha128, true)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_Box_SDLgfx, alpha128, true)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_Rectangle_Kandorix, alpha128, true)->Arg(256);
BENCHMARK_CAPTURE(BM_Rectangle_SDLgfx, alpha128, true)->Arg(256);

// ---------------------------------------------------------------------------
// The opaque cases in turn: in every iteration the kit draws a batch of
// shapes on its surface and SDL_gfx the same batch at the same positions on
// an identical surface (RunInTurn swaps who goes first each time), so both
// meet the same load and walk their surface in the same order. A batch
// holds about kTurnPixels pixels, so that reading the clock stays small
// against the drawing. Both surfaces are written all over before timing
// starts, so no side pays the first touch of a page. The time column is the
// kit's per batch; the counters: ns per call of each, their ratio (kit /
// SDL_gfx), the target (1.0: no slower than SDL_gfx), holds (1 or 0), and
// same_pixels (1 when both surfaces end byte for byte the same; the free
// lines of both have n points but break ties between two pixels apart, so
// theirs read 0).
// ---------------------------------------------------------------------------
const int kTurnPixels = 8192;

void Prefault(Canvas& c) {
    SDL_FillRect(c.surface, 0, SDL_MapRGBA(c.surface->format, 0, 0, 0, 0xFF));
}

bool SamePixels(const SDL_Surface* a, const SDL_Surface* b) {
    for (int y = 0; y < a->h; ++y)
        if (memcmp((const Uint8*)a->pixels + y * a->pitch, (const Uint8*)b->pixels + y * b->pitch, 4 * a->w))
            return false;
    return true;
}

// kit(surface, i, n, pixel) and reference(surface, i, n) draw the shape of
// size n at the position of call i.
template <class Kit, class Reference>
void PrimitiveInTurn(benchmark::State& st, int pixelsPerCall, Kit kit, Reference reference) {
    Canvas ours, theirs;
    Prefault(ours);
    Prefault(theirs);
    int n = (int)st.range(0);
    const int batch = pixelsPerCall >= kTurnPixels ? 1 : kTurnPixels / pixelsPerCall;
    unsigned kitNext = 0, referenceNext = 0;  // both advance by one batch per iteration
    double kitSeconds = 0, referenceSeconds = 0;
    RunInTurn(
        st,
        [&] {
            for (int k = 0; k < batch; ++k) kit(ours.surface, kitNext++, n, ours.pixel);
        },
        [&] {
            for (int k = 0; k < batch; ++k) reference(theirs.surface, referenceNext++, n);
        },
        &kitSeconds, &referenceSeconds);
    double calls = (double)st.iterations() * batch;
    double ratio = referenceSeconds > 0 ? kitSeconds / referenceSeconds : 0;
    st.counters["kit_ns"] = calls > 0 ? kitSeconds / calls * 1e9 : 0;
    st.counters["SDLgfx_ns"] = calls > 0 ? referenceSeconds / calls * 1e9 : 0;
    ReportTarget(st, "ratio", ratio, 1.0);
    st.counters["same_pixels"] = SamePixels(ours.surface, theirs.surface) ? 1 : 0;
    st.counters["batch"] = batch;
    st.SetItemsProcessed((int64_t)calls * pixelsPerCall);
}

void BM_HLine_InTurn(benchmark::State& st) {
    PrimitiveInTurn(
        st, (int)st.range(0),
        [](SDL_Surface* s, unsigned i, int n, Uint32 pixel) {
            int x = Col(i, n), y = Row(i, 1);
            IPrimitives->HLineColor(s, x, x + n - 1, y, pixel);
        },
        [](SDL_Surface* s, unsigned i, int n) {
            int x = Col(i, n), y = Row(i, 1);
            hlineColor(s, x, x + n - 1, y, Canvas::gfxColour);
        });
}

void BM_VLine_InTurn(benchmark::State& st) {
    PrimitiveInTurn(
        st, (int)st.range(0),
        [](SDL_Surface* s, unsigned i, int n, Uint32 pixel) {
            int x = Col(i, 1), y = Row(i, n);
            IPrimitives->VLineColor(s, x, y, y + n - 1, pixel);
        },
        [](SDL_Surface* s, unsigned i, int n) {
            int x = Col(i, 1), y = Row(i, n);
            vlineColor(s, x, y, y + n - 1, Canvas::gfxColour);
        });
}

void BM_Line_InTurn(benchmark::State& st) {
    PrimitiveInTurn(
        st, (int)st.range(0),
        [](SDL_Surface* s, unsigned i, int n, Uint32 pixel) {
            int x = Col(i, n), y = Row(i, n / 2);
            IPrimitives->LineColor(s, x, y, x + n - 1, y + n / 2, pixel);
        },
        [](SDL_Surface* s, unsigned i, int n) {
            int x = Col(i, n), y = Row(i, n / 2);
            lineColor(s, x, y, x + n - 1, y + n / 2, Canvas::gfxColour);
        });
}

// n x n on both sides: our far ends are exclusive, SDL_gfx's inclusive.
void BM_Box_InTurn(benchmark::State& st) {
    PrimitiveInTurn(
        st, (int)(st.range(0) * st.range(0)),
        [](SDL_Surface* s, unsigned i, int n, Uint32 pixel) {
            int x = Col(i, n), y = Row(i, n);
            IPrimitives->BoxColor(s, x, y, x + n, y + n, pixel);
        },
        [](SDL_Surface* s, unsigned i, int n) {
            int x = Col(i, n), y = Row(i, n);
            boxColor(s, x, y, x + n - 1, y + n - 1, Canvas::gfxColour);
        });
}

void BM_Rectangle_InTurn(benchmark::State& st) {
    PrimitiveInTurn(
        st, (int)(4 * st.range(0) - 4),
        [](SDL_Surface* s, unsigned i, int n, Uint32 pixel) {
            int x = Col(i, n), y = Row(i, n);
            IPrimitives->RectangleColor(s, x, y, x + n - 1, y + n - 1, pixel);
        },
        [](SDL_Surface* s, unsigned i, int n) {
            int x = Col(i, n), y = Row(i, n);
            rectangleColor(s, x, y, x + n - 1, y + n - 1, Canvas::gfxColour);
        });
}

BENCHMARK(BM_HLine_InTurn)->Arg(16)->Arg(320)->UseManualTime();
BENCHMARK(BM_VLine_InTurn)->Arg(16)->Arg(240)->UseManualTime();
BENCHMARK(BM_Line_InTurn)->Arg(32)->Arg(400)->UseManualTime();
BENCHMARK(BM_Box_InTurn)->Arg(8)->Arg(64)->Arg(256)->UseManualTime();
BENCHMARK(BM_Rectangle_InTurn)->Arg(16)->Arg(256)->UseManualTime();

// ---------------------------------------------------------------------------
// Collision: two n x n colour-keyed sprites on the same place, one of them
// empty, so the whole overlap is scanned (the worst case: no hit).
// ---------------------------------------------------------------------------
const Uint32 kKey = 0x00FF00FF;

struct SpritePair {
    explicit SpritePair(int n) : box{0, 0, (Uint16)n, (Uint16)n} {
        solid = SDL_CreateRGBSurface(SDL_SWSURFACE, n, n, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
        empty = SDL_CreateRGBSurface(SDL_SWSURFACE, n, n, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
        SDL_SetColorKey(solid, SDL_SRCCOLORKEY, kKey);
        SDL_SetColorKey(empty, SDL_SRCCOLORKEY, kKey);
        SDL_FillRect(solid, 0, 0xFFFFFF);
        SDL_FillRect(empty, 0, kKey);
    }
    ~SpritePair() {
        SDL_FreeSurface(solid);
        SDL_FreeSurface(empty);
    }
    SDL_Surface *solid, *empty;
    SDL_Rect box;
};

void BM_Collision_Kandorix(benchmark::State& st) {
    SpritePair p((int)st.range(0));
    IPrimitives->SetCollisionMethod((int)st.range(1));
    for (auto _ : st)
        benchmark::DoNotOptimize(IPrimitives->PixelCollision(p.solid, &p.box, p.empty, &p.box, 0, 0, 0));
    IPrimitives->SetCollisionMethod(1);
    st.SetItemsProcessed(st.iterations() * st.range(0) * st.range(0));
}

// The reference: a bare loop that reads both pixels of every point and
// compares them with the keys, with no per-pixel bounds or lock handling.
void BM_Collision_BareLoop(benchmark::State& st) {
    SpritePair p((int)st.range(0));
    int n = (int)st.range(0), step = (int)st.range(1);
    for (auto _ : st) {
        int hit = 0;
        for (int y = 0; y < n && !hit; y += step) {
            const Uint32* a = (const Uint32*)((const Uint8*)p.solid->pixels + y * p.solid->pitch);
            const Uint32* b = (const Uint32*)((const Uint8*)p.empty->pixels + y * p.empty->pitch);
            for (int x = 0; x < n; x += step)
                if (a[x] != p.solid->format->colorkey && b[x] != p.empty->format->colorkey) {
                    hit = 1;
                    break;
                }
        }
        benchmark::DoNotOptimize(hit);
    }
    st.SetItemsProcessed(st.iterations() * n * n);
}

BENCHMARK(BM_Collision_Kandorix)->Args({32, 1})->Args({64, 1})->Args({64, 2});
BENCHMARK(BM_Collision_BareLoop)->Args({32, 1})->Args({64, 1})->Args({64, 2});

}  // namespace

int main(int argc, char** argv) {
    // The library's interfaces (the cursor included, whose protection the
    // boxes and rectangles consult) exist as in an application.
    if (Kandorix.Init(SDL_INIT_TIMER) == -1) return 1;
    NameProcessor();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Kandorix.Quit();
    return 0;
}
