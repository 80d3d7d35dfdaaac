// Tile drawing against the bare SDL blit it wraps: same surface, same
// rectangles, onto the screen of the dummy video driver. The tile adds the
// tileset lookup and the cursor's overlap test.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "Kandorix.h"

namespace {

struct Scene {
    Kandorix_CTile tile;
    bool ok = false;

    // A size x size tile in the screen's format; keyed tiles carry a
    // transparent checkerboard so the RLE blitter has runs to skip.
    Scene(int size, bool keyed, bool cursor) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Kandorix.config.colorDepth = 32;
        Kandorix.config.resolutionX = 640;
        Kandorix.config.resolutionY = 480;
        if (Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == -1 || !Kandorix.SetVideoMode()) return;
        SDL_Surface* s = SDL_CreateRGBSurface(0, size * 2, size, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(s, 0, SDL_MapRGB(s->format, 40, 120, 200));
        if (keyed) {
            Uint32 key = SDL_MapRGB(s->format, 255, 0, 255);
            for (int y = 0; y < size; y += 8)
                for (int x = (y / 8 % 2) * 8; x < size * 2; x += 16) {
                    SDL_Rect r = {(Sint16)x, (Sint16)y, 8, 8};
                    SDL_FillRect(s, &r, key);
                }
            SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
        }
        ok = tile.Create(s, "bench") == 1 && tile.SetTileSet(1, size, size) == 1;
        SDL_FreeSurface(s);
        tile.SetPosition(100, 100);
        if (cursor && ok) {
            ICursor->Init();
            SDL_Surface* c = SDL_CreateRGBSurface(0, 16, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0);
            SDL_FillRect(c, 0, SDL_MapRGB(c->format, 0, 255, 0));
            char id = ICursor->Create(c, 0);
            SDL_FreeSurface(c);
            Kandorix.mouseX = 500;  // away from the tile: the overlap test says no
            Kandorix.mouseY = 400;
            ICursor->Select(id);
            ICursor->Update();
        }
    }
    ~Scene() { Kandorix.Quit(); }
};

void Args(benchmark::internal::Benchmark* b) {
    for (int size : {16, 32, 128})
        for (int keyed : {0, 1}) b->Args({size, keyed});
}

void BM_SDLBlit(benchmark::State& state) {
    Scene scene((int)state.range(0), state.range(1) != 0, false);
    if (!scene.ok) {
        state.SkipWithError("no screen");
        return;
    }
    SDL_Surface* src = scene.tile.GetSurface();
    int size = (int)state.range(0);
    for (auto _ : state) {
        // The second cell, as Draw(dst, 2) picks it.
        SDL_Rect s = {(Sint16)size, 0, (Uint16)size, (Uint16)size};
        SDL_Rect d = {100, 100, (Uint16)size, (Uint16)size};
        benchmark::DoNotOptimize(SDL_UpperBlit(src, &s, Kandorix.screen, &d));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TileDraw(benchmark::State& state) {
    Scene scene((int)state.range(0), state.range(1) != 0, false);
    if (!scene.ok) {
        state.SkipWithError("no screen");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(scene.tile.Draw(0, 2));
    state.SetItemsProcessed(state.iterations());
}

void BM_TileDrawWithCursor(benchmark::State& state) {
    Scene scene((int)state.range(0), state.range(1) != 0, true);
    if (!scene.ok) {
        state.SkipWithError("no screen");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(scene.tile.Draw(0, 2));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SDLBlit)->Apply(Args)->ArgNames({"size", "keyed"});
BENCHMARK(BM_TileDraw)->Apply(Args)->ArgNames({"size", "keyed"});
BENCHMARK(BM_TileDrawWithCursor)->Apply(Args)->ArgNames({"size", "keyed"});

}  // namespace

BENCHMARK_MAIN();
