// Screen effects: rotation and zoom against SDL_gfx's rotozoomSurface and
// zoomSurface on the same sprite-sized and screen-sized surfaces and depths
// (both return a new surface, freed after each call), every per-frame
// effect and filter on a 640x480 32-bit surface (the blur in turn with a
// plain loop that gives the same bytes), mirror and flip in turn with plain
// loops, and sprite Draw with each special effect (kept, and rebuilt at
// every Draw) against the bare blit of the plain frame, on the dummy
// driver's 640 x 480 x 32 screen.
#include <SDL/SDL_rotozoom.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "BenchSupport.h"
#include "Kandorix.h"

namespace {

// A picture with detail everywhere, so no sampling shortcut pays off.
SDL_Surface* Picture(int w, int h, int bpp) {
    SDL_Surface* s = bpp == 8 ? SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0)
                              : SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    SDL_LockSurface(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Uint8* row = (Uint8*)s->pixels + y * s->pitch;
            Uint32 v = (Uint32)((x * 7 + y * 13) ^ (x * y));
            if (bpp == 8)
                row[x] = (Uint8)v;
            else
                ((Uint32*)row)[x] = (v * 2654435761u) & 0xFFFFFF;
        }
    SDL_UnlockSurface(s);
    return s;
}

// Arguments: width, height, bits per pixel, smooth.
struct Shape {
    explicit Shape(const benchmark::State& st)
        : w((int)st.range(0)), h((int)st.range(1)), bpp((int)st.range(2)), smooth((int)st.range(3)),
          src(Picture(w, h, bpp)) {}
    ~Shape() { SDL_FreeSurface(src); }
    int w, h, bpp, smooth;
    SDL_Surface* src;
};

const double kAngle = 30.0;
const double kZoom = 1.5;

void BM_Rotate_Kandorix(benchmark::State& st) {
    Shape s(st);
    for (auto _ : st) SDL_FreeSurface(IScreenFX->RotateResize(s.src, 0, s.smooth, kAngle, 1.0));
    st.SetItemsProcessed(st.iterations() * s.w * s.h);
}
void BM_Rotate_SDLgfx(benchmark::State& st) {
    Shape s(st);
    for (auto _ : st) SDL_FreeSurface(rotozoomSurface(s.src, kAngle, 1.0, s.smooth));
    st.SetItemsProcessed(st.iterations() * s.w * s.h);
}

void BM_RotateZoom_Kandorix(benchmark::State& st) {
    Shape s(st);
    for (auto _ : st) SDL_FreeSurface(IScreenFX->RotateResize(s.src, 0, s.smooth, kAngle, kZoom));
    st.SetItemsProcessed(st.iterations() * s.w * s.h);
}
void BM_RotateZoom_SDLgfx(benchmark::State& st) {
    Shape s(st);
    for (auto _ : st) SDL_FreeSurface(rotozoomSurface(s.src, kAngle, kZoom, s.smooth));
    st.SetItemsProcessed(st.iterations() * s.w * s.h);
}

void BM_Zoom_Kandorix(benchmark::State& st) {
    Shape s(st);
    for (auto _ : st) SDL_FreeSurface(IScreenFX->Resize(s.src, 0, s.smooth, kZoom, kZoom));
    st.SetItemsProcessed(st.iterations() * s.w * s.h);
}
void BM_Zoom_SDLgfx(benchmark::State& st) {
    Shape s(st);
    for (auto _ : st) SDL_FreeSurface(zoomSurface(s.src, kZoom, kZoom, s.smooth));
    st.SetItemsProcessed(st.iterations() * s.w * s.h);
}

#define SIZES_AND_DEPTHS                                                                                   \
    Args({64, 64, 32, 0})->Args({64, 64, 32, 1})->Args({64, 64, 8, 0})->Args({640, 480, 32, 0})->Args(  \
        {640, 480, 32, 1})                                                                                 \
        ->Args({640, 480, 8, 0})
BENCHMARK(BM_Rotate_Kandorix)->SIZES_AND_DEPTHS;
BENCHMARK(BM_Rotate_SDLgfx)->SIZES_AND_DEPTHS;
BENCHMARK(BM_RotateZoom_Kandorix)->SIZES_AND_DEPTHS;
BENCHMARK(BM_RotateZoom_SDLgfx)->SIZES_AND_DEPTHS;
BENCHMARK(BM_Zoom_Kandorix)->SIZES_AND_DEPTHS;
BENCHMARK(BM_Zoom_SDLgfx)->SIZES_AND_DEPTHS;

// Per-frame effects and filters on a 640x480 32-bit frame.
void BM_RenderFX(benchmark::State& st) {
    SDL_Surface* src = Picture(640, 480, 32);
    SDL_Surface* dst = Picture(640, 480, 32);
    int fx = (int)st.range(0);
    for (auto _ : st) IScreenFX->RenderFX(src, dst, fx);
    st.SetItemsProcessed(st.iterations() * 640 * 480);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}
BENCHMARK(BM_RenderFX)->DenseRange(1, 12)->Unit(benchmark::kMicrosecond);

// The reference of the frame budget: one plain copy of the frame.
void BM_FrameCopy(benchmark::State& st) {
    SDL_Surface* src = Picture(640, 480, 32);
    SDL_Surface* dst = Picture(640, 480, 32);
    for (auto _ : st) SDL_BlitSurface(src, 0, dst, 0);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond);

// The kit's call and its reference in turn (RunInTurn); the time reported
// is the kit's, the counter kit_per_reference its time over the reference's,
// with the target it is held to (at most; 0: none).
template <class Kit, class Reference>
void InTurn(benchmark::State& st, double target, Kit kit, Reference reference) {
    double kitSeconds = 0, referenceSeconds = 0;
    RunInTurn(st, kit, reference, &kitSeconds, &referenceSeconds);
    double ratio = referenceSeconds > 0 ? kitSeconds / referenceSeconds : 0;
    if (target > 0)
        ReportTarget(st, "kit_per_reference", ratio, target);
    else
        st.counters["kit_per_reference"] = ratio;
    st.counters["reference_us"] =
        benchmark::Counter(referenceSeconds * 1e6, benchmark::Counter::kAvgIterations);
}

enum Filter { NOISE, GAMMA };
void BM_Filter(benchmark::State& st) {
    SDL_Surface* s = Picture(640, 480, 32);
    Filter f = (Filter)st.range(0);
    for (auto _ : st) {
        if (f == NOISE) IScreenFX->Noise(s, 20);
        if (f == GAMMA) IScreenFX->GammaCorrect(s, 110, 100, 90);
    }
    st.SetItemsProcessed(st.iterations() * 640 * 480);
    SDL_FreeSurface(s);
}
BENCHMARK(BM_Filter)->Arg(NOISE)->Arg(GAMMA)->Unit(benchmark::kMicrosecond);

inline Uint32* PixelRow(SDL_Surface* s, int y) { return (Uint32*)((Uint8*)s->pixels + (size_t)y * s->pitch); }

// The blur's reference: the same arithmetic written straight on 32-bit
// pixels, in place (each neighbour clamped into the surface, each of the nine
// shares rounded down on its own), which gives the same bytes.
void PlainBlur32(SDL_Surface* s, int level) {
    const int centre = 100 - level, neighbour = level >> 3, w = s->w, h = s->h;
    const int rs = s->format->Rshift, gs = s->format->Gshift, bs = s->format->Bshift;
    const Uint32 alpha = s->format->Amask;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx < 0 ? 0 : (x + dx >= w ? w - 1 : x + dx);
                    int ny = y + dy < 0 ? 0 : (y + dy >= h ? h - 1 : y + dy);
                    Uint32 v = PixelRow(s, ny)[nx];
                    int weight = dx == 0 && dy == 0 ? centre : neighbour;
                    r += (Uint8)(v >> rs) * weight / 100;
                    g += (Uint8)(v >> gs) * weight / 100;
                    b += (Uint8)(v >> bs) * weight / 100;
                }
            PixelRow(s, y)[x] = ((Uint32)r << rs) | ((Uint32)g << gs) | ((Uint32)b << bs) | alpha;
        }
}

const int kBlurLevel = 50;

// True when the kit and the reference leave the same bytes.
bool BlurMatchesReference() {
    SDL_Surface* a = Picture(640, 480, 32);
    SDL_Surface* b = Picture(640, 480, 32);
    IScreenFX->Blur(a, kBlurLevel);
    PlainBlur32(b, kBlurLevel);
    bool same = true;
    for (int y = 0; y < 480 && same; ++y) same = memcmp(PixelRow(a, y), PixelRow(b, y), 640 * 4) == 0;
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
    return same;
}

void BM_Blur_InTurn(benchmark::State& st) {
    SDL_Surface* ours = Picture(640, 480, 32);
    SDL_Surface* theirs = Picture(640, 480, 32);
    InTurn(st, 1.2, [&] { IScreenFX->Blur(ours, kBlurLevel); }, [&] { PlainBlur32(theirs, kBlurLevel); });
    st.SetItemsProcessed(st.iterations() * 640 * 480);
    st.SetLabel("Blur, level 50; reference: the plain loop");
    SDL_FreeSurface(ours);
    SDL_FreeSurface(theirs);
}
BENCHMARK(BM_Blur_InTurn)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Mirror and flip of a 256 x 256 x 32 picture: into a new surface (freed
// after each call) against a plain loop that reverses the rows into a
// surface made beforehand; and drawn into a 640 x 480 x 32 destination at
// (100, 100) against a plain loop writing into that destination directly.
const int kFlipSide = 256;

void MirrorRowsInto(SDL_Surface* src, SDL_Surface* out, int ox, int oy) {
    const int w = src->w, h = src->h;
    for (int y = 0; y < h; ++y) {
        const Uint32* in = PixelRow(src, y);
        Uint32* o = PixelRow(out, oy + y) + ox;
        for (int x = 0; x < w; ++x) o[x] = in[w - 1 - x];
    }
}

void FlipRowsInto(SDL_Surface* src, SDL_Surface* out, int ox, int oy) {
    const int w = src->w, h = src->h;
    for (int y = 0; y < h; ++y) memcpy(PixelRow(out, oy + y) + ox, PixelRow(src, h - 1 - y), (size_t)w * 4);
}

enum RowOp { MIRROR, FLIP };

// Arguments: MIRROR or FLIP; 1 = drawn into the destination (else a new
// surface, freed after each call); 1 = with copy routine 0 (libc's memcpy)
// in Kandorix_memcpy instead of Init's choice (a flip's rows go through it).
void BM_RowOp_InTurn(benchmark::State& st) {
    SDL_Surface* src = Picture(kFlipSide, kFlipSide, 32);
    bool mirror = st.range(0) == MIRROR, into = st.range(1) != 0;
    SDL_Surface* out = into ? Picture(640, 480, 32) : Picture(kFlipSide, kFlipSide, 32);
    SDL_Surface* dst = Picture(640, 480, 32);
    int at = into ? 100 : 0;
    KandorixCopyFn initsChoice = Kandorix_memcpy;
    if (st.range(2)) SelectCPUCore(0);
    SDL_Rect pos = {100, 100, 0, 0};
    auto kit = [&] {
        if (into)
            benchmark::DoNotOptimize(mirror ? IScreenFX->Mirror(src, 0, dst, &pos)
                                            : IScreenFX->Flip(src, 0, dst, &pos));
        else
            SDL_FreeSurface(mirror ? IScreenFX->Mirror(src, 0) : IScreenFX->Flip(src, 0));
    };
    auto reference = [&] {
        if (mirror)
            MirrorRowsInto(src, out, at, at);
        else
            FlipRowsInto(src, out, at, at);
    };
    // A flip to a new surface has no target of its own.
    double target = into ? 1.5 : mirror ? 1.3 : 0;
    InTurn(st, target, kit, reference);
    Kandorix_memcpy = initsChoice;
    st.SetLabel(std::string(mirror ? "Mirror" : "Flip") +
                (into ? " into a 640 x 480 destination" : " to a new surface") +
                (st.range(2) ? ", copy routine 0" : ""));
    SDL_FreeSurface(src);
    SDL_FreeSurface(out);
    SDL_FreeSurface(dst);
}
BENCHMARK(BM_RowOp_InTurn)
    ->Args({MIRROR, 0, 0})
    ->Args({FLIP, 0, 0})
    ->Args({MIRROR, 1, 0})
    ->Args({FLIP, 1, 0})
    ->Args({FLIP, 1, 1})
    ->UseManualTime();

// What a new 256 x 256 x 32 surface costs by itself: SDL zero-fills it.
void BM_NewSurface(benchmark::State& st) {
    for (auto _ : st) SDL_FreeSurface(SDL_CreateRGBSurface(0, kFlipSide, kFlipSide, 32, 0xFF0000, 0xFF00, 0xFF, 0));
}
BENCHMARK(BM_NewSurface);

// A keyed 64 x 64 sprite of two frames whose frames stay until changed by hand.
struct SpriteScene {
    Kandorix_CSprite sprite;
    SDL_Surface* sheet = 0;
    SpriteScene() {
        sheet = Picture(128, 64, 32);
        Uint32 key = SDL_MapRGB(sheet->format, 255, 0, 255);
        for (int y = 0; y < 64; y += 8)
            for (int x = 0; x < 128; x += 8)
                if ((x / 8 + y / 8) % 3 == 0) {
                    SDL_Rect r = {(Sint16)x, (Sint16)y, 8, 8};
                    SDL_FillRect(sheet, &r, key);
                }
        SDL_SetColorKey(sheet, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
        sprite.Create(sheet, "bench", 64, 64);
        sprite.SetFrameProperties(1, 0, 0xFFFFFFFFu);
        sprite.AutoRestore(0);
        sprite.SetPosition(200, 150, 0);
    }
    ~SpriteScene() { SDL_FreeSurface(sheet); }
};

const struct {
    int effect, mode;
    double p1, p2;
} kSpriteEffects[] = {{0, 0, 0, 0},      {1, 0, 0, 0},      {2, 0, 0, 0},
                      {3, 1, 1.5, 1.5},  {4, 1, 30.0, 0},   {5, 1, 30.0, 1.5}};

// Arguments: effect row, 1 = the frame changes at every Draw (rebuild).
void BM_SpriteDraw(benchmark::State& st) {
    SpriteScene scene;
    const auto& e = kSpriteEffects[st.range(0)];
    scene.sprite.SetEffect(e.effect, e.mode, e.p1, e.p2);
    bool rebuild = st.range(1) != 0;
    int frame = 0;
    for (auto _ : st) {
        if (rebuild) scene.sprite.SelectFrame(frame ^= 1);
        benchmark::DoNotOptimize(scene.sprite.Draw(0));
    }
}
BENCHMARK(BM_SpriteDraw)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}});

// The reference: the plain frame blitted onto the screen.
void BM_SpriteBareBlit(benchmark::State& st) {
    SpriteScene scene;
    SDL_Surface* sheet = scene.sprite.GetSurface();
    for (auto _ : st) {
        SDL_Rect src = {0, 0, 64, 64}, dst = {200, 150, 0, 0};
        SDL_UpperBlit(sheet, &src, Kandorix.screen, &dst);
    }
}
BENCHMARK(BM_SpriteBareBlit);

}  // namespace

int main(int argc, char** argv) {
    if (!OpenBenchScreen()) return 1;
    if (!BlurMatchesReference()) {
        fputs("Blur and its reference differ\n", stderr);
        abort();
    }
    NameProcessor();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Kandorix.Quit();
    return 0;
}
