// Screen effects: rotation and zoom against SDL_gfx's rotozoomSurface and
// zoomSurface on the same sprite-sized and screen-sized surfaces and depths
// (both return a new surface, freed after each call), every per-frame
// effect and filter on a 640x480 32-bit surface, and sprite Draw with each
// special effect (kept, and rebuilt at every Draw) against the bare blit of
// the plain frame, on the dummy driver's 640 x 480 x 32 screen.
#include <SDL/SDL_rotozoom.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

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

enum Filter { BLUR, NOISE, GAMMA };
void BM_Filter(benchmark::State& st) {
    SDL_Surface* s = Picture(640, 480, 32);
    Filter f = (Filter)st.range(0);
    for (auto _ : st) {
        if (f == BLUR) IScreenFX->Blur(s, 50);
        if (f == NOISE) IScreenFX->Noise(s, 20);
        if (f == GAMMA) IScreenFX->GammaCorrect(s, 110, 100, 90);
    }
    st.SetItemsProcessed(st.iterations() * 640 * 480);
    SDL_FreeSurface(s);
}
BENCHMARK(BM_Filter)->Arg(BLUR)->Arg(NOISE)->Arg(GAMMA)->Unit(benchmark::kMicrosecond);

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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Kandorix.Quit();
    return 0;
}
