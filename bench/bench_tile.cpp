// Tile drawing against the bare SDL blit it wraps: same surface, same
// rectangles, onto the screen of the dummy video driver. The tile adds the
// tileset lookup and the cursor protection; in the "with cursor" case the
// cursor sits over the drawn cell, so every draw also puts the cursor's
// background back and saves it again.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "BenchSupport.h"
#include "Kandorix.h"

namespace {

const int kSizes[] = {16, 32, 128};
const int kPosX = 100, kPosY = 100;

// Built once for every case: the screen, one two-cell tile per size, opaque
// and keyed, and a hidden 16 x 16 cursor.
struct Scene {
    Kandorix_CTile tiles[3][2];
    char cursor = -1;
    bool ok = false;

    // size x size cells in the screen's format; keyed tiles carry a
    // transparent checkerboard so the RLE blitter has runs to skip.
    bool MakeTile(Kandorix_CTile* tile, int size, bool keyed) {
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
        bool made = tile->Create(s, "bench") == 1 && tile->SetTileSet(1, size, size) == 1;
        SDL_FreeSurface(s);
        tile->SetPosition(kPosX, kPosY);
        return made;
    }

    bool Build() {
        if (!OpenBenchScreen()) return false;
        for (int i = 0; i < 3; ++i)
            for (int keyed = 0; keyed < 2; ++keyed)
                if (!MakeTile(&tiles[i][keyed], kSizes[i], keyed != 0)) return false;
        cursor = MakeBenchCursor(HOTSPOT_CENTER);
        ICursor->Hide();
        ok = cursor >= 0;
        return ok;
    }
    // The images go before the library stops.
    ~Scene() {
        for (auto& row : tiles)
            for (Kandorix_CTile& t : row) t.Clean();
        Kandorix.Quit();
    }
};

Scene* scene = 0;

Kandorix_CTile* TileOf(const benchmark::State& state) {
    int i = state.range(0) == 16 ? 0 : state.range(0) == 32 ? 1 : 2;
    return &scene->tiles[i][state.range(1) != 0];
}

void Args(benchmark::internal::Benchmark* b) {
    for (int size : kSizes)
        for (int keyed : {0, 1}) b->Args({size, keyed});
}

void BM_SDLBlit(benchmark::State& state) {
    SDL_Surface* src = TileOf(state)->GetSurface();
    int size = (int)state.range(0);
    for (auto _ : state) {
        // The second cell, as Draw(dst, 2) picks it.
        SDL_Rect s = {(Sint16)size, 0, (Uint16)size, (Uint16)size};
        SDL_Rect d = {kPosX, kPosY, (Uint16)size, (Uint16)size};
        benchmark::DoNotOptimize(SDL_UpperBlit(src, &s, Kandorix.screen, &d));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TileDraw(benchmark::State& state) {
    Kandorix_CTile* tile = TileOf(state);
    for (auto _ : state) benchmark::DoNotOptimize(tile->Draw(0, 2));
    state.SetItemsProcessed(state.iterations());
}

// The cursor shown over the middle of the drawn cell.
void BM_TileDrawWithCursor(benchmark::State& state) {
    Kandorix_CTile* tile = TileOf(state);
    int size = (int)state.range(0);
    ICursor->Show();
    ICursor->Select(scene->cursor);
    Kandorix.mouseX = kPosX + size / 2;
    Kandorix.mouseY = kPosY + size / 2;
    ICursor->Update();
    for (auto _ : state) benchmark::DoNotOptimize(tile->Draw(0, 2));
    ICursor->Hide();
    state.SetItemsProcessed(state.iterations());
}

// The reference of the cursor case: the same three blits by hand (the saved
// background back onto the screen, the cell, the screen under the cursor into
// the saved background), with a 16 x 16 buffer of the screen's format.
void BM_SDLBlitsWithCursorWork(benchmark::State& state) {
    SDL_Surface* src = TileOf(state)->GetSurface();
    int size = (int)state.range(0);
    SDL_Surface* bg = SDL_DisplayFormat(src);
    SDL_Surface* saved = SDL_CreateRGBSurface(0, 16, 16, 32, bg->format->Rmask, bg->format->Gmask,
                                              bg->format->Bmask, 0);
    SDL_FreeSurface(bg);
    const SDL_Rect under = {(Sint16)(kPosX + size / 2 - 8), (Sint16)(kPosY + size / 2 - 8), 16, 16};
    for (auto _ : state) {
        SDL_Rect r = under;
        SDL_UpperBlit(saved, 0, Kandorix.screen, &r);
        SDL_Rect s = {(Sint16)size, 0, (Uint16)size, (Uint16)size};
        SDL_Rect d = {kPosX, kPosY, (Uint16)size, (Uint16)size};
        SDL_UpperBlit(src, &s, Kandorix.screen, &d);
        SDL_Rect from = under;
        benchmark::DoNotOptimize(SDL_UpperBlit(Kandorix.screen, &from, saved, 0));
    }
    SDL_FreeSurface(saved);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SDLBlit)->Apply(Args)->ArgNames({"size", "keyed"});
BENCHMARK(BM_TileDraw)->Apply(Args)->ArgNames({"size", "keyed"});
BENCHMARK(BM_TileDrawWithCursor)->Apply(Args)->ArgNames({"size", "keyed"});
BENCHMARK(BM_SDLBlitsWithCursorWork)->Apply(Args)->ArgNames({"size", "keyed"});

}  // namespace

int main(int argc, char** argv) { return RunOnScene(scene, argc, argv); }
