// PNG loading: IImage->LoadPNG against SDL_image's IMG_Load on the same files
// (written first by IImage->SavePNG), without a screen (decoding only) and
// with a 32-bit screen (LoadPNG's display-format step against IMG_Load
// followed by SDL_DisplayFormat / SDL_DisplayFormatAlpha).
#include <SDL/SDL_image.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "core/Core.h"

namespace {

struct File {
    const char* name;
    int w, h, bpp;
};
const File kFiles[] = {
    {"bench_rgb_640x480.png", 640, 480, 24},
    {"bench_rgba_256x256.png", 256, 256, 32},
    {"bench_pal_320x240.png", 320, 240, 8},
};

// A picture with gradients and noise, so that zlib has real work to do.
SDL_Surface* MakePicture(const File& f) {
    SDL_Surface* s = f.bpp == 8    ? SDL_CreateRGBSurface(0, f.w, f.h, 8, 0, 0, 0, 0)
                     : f.bpp == 24 ? SDL_CreateRGBSurface(0, f.w, f.h, 24, 0xFF, 0xFF00, 0xFF0000, 0)
                                   : SDL_CreateRGBSurface(0, f.w, f.h, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    if (f.bpp == 8) {
        SDL_Color cols[256];
        for (int i = 0; i < 256; ++i) cols[i] = {(Uint8)i, (Uint8)(i * 3), (Uint8)(255 - i), 0};
        SDL_SetColors(s, cols, 0, 256);
    }
    srand(7);
    SDL_LockSurface(s);
    for (int y = 0; y < f.h; ++y) {
        Uint8* row = (Uint8*)s->pixels + y * s->pitch;
        for (int x = 0; x < f.w * s->format->BytesPerPixel; ++x) row[x] = (Uint8)((x + y * 2) ^ (rand() & 15));
    }
    SDL_UnlockSurface(s);
    return s;
}

void WriteFiles() {
    for (const File& f : kFiles) {
        SDL_Surface* s = MakePicture(f);
        if (IImage->SavePNG(f.name, s, 6) != 0) abort();
        SDL_FreeSurface(s);
    }
}

class Library {
public:
    explicit Library(bool screen) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Kandorix.config.colorDepth = 32;
        if (Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 1 || (screen && !Kandorix.SetVideoMode())) abort();
        WriteFiles();
    }
    ~Library() { Kandorix.Quit(); }
};

void BM_LoadPNG(benchmark::State& state, bool screen) {
    Library lib(screen);
    const File& f = kFiles[state.range(0)];
    for (auto _ : state) {
        SDL_Surface* s = IImage->LoadPNG(f.name);
        if (!s) abort();
        benchmark::DoNotOptimize(s->pixels);
        SDL_FreeSurface(s);
    }
    state.SetLabel(f.name);
}

void BM_IMG_Load(benchmark::State& state, bool screen) {
    Library lib(screen);
    const File& f = kFiles[state.range(0)];
    for (auto _ : state) {
        SDL_Surface* s = IMG_Load(f.name);
        if (!s) abort();
        if (screen) {
            SDL_Surface* d = s->format->Amask ? SDL_DisplayFormatAlpha(s) : SDL_DisplayFormat(s);
            SDL_FreeSurface(s);
            s = d;
        }
        benchmark::DoNotOptimize(s->pixels);
        SDL_FreeSurface(s);
    }
    state.SetLabel(f.name);
}

}  // namespace

BENCHMARK_CAPTURE(BM_LoadPNG, decode_only, false)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IMG_Load, decode_only, false)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadPNG, to_screen32, true)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IMG_Load, to_screen32, true)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
