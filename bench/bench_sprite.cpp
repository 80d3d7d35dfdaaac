// Sprite drawing against the bare SDL blit of the same frame: same sheet,
// same rectangles, onto the dummy driver's 640 x 480 x 32 screen, with the
// software cursor shown away from the sprite so both sides pay the cursor
// protection (the reference calls RestoreBG and CopyBG itself). Draw adds the
// animation step, the placing, the hot spot and the sheet's key and alpha.
// With auto-restore, Draw also puts back the screen under its last drawing
// and saves the screen under the new one: its reference is those two blits
// done by hand around the frame's blit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "BenchSupport.h"
#include "Kandorix.h"

namespace {

const int kSizes[] = {32, 128};
const int kPosX = 100, kPosY = 100;

struct Scene {
    Kandorix_CSprite sprites[2][3];  // by size; opaque, keyed, per-pixel alpha
    bool ok = false;

    // Four frames of size x size in one row; keyed sheets carry a
    // transparent checkerboard, per-pixel ones an alpha ramp.
    bool MakeSprite(Kandorix_CSprite* sprite, int size, int kind) {
        Uint32 amask = kind == 2 ? 0xFF000000 : 0;
        SDL_Surface* s = SDL_CreateRGBSurface(0, size * 4, size, 32, 0xFF0000, 0xFF00, 0xFF, amask);
        SDL_FillRect(s, 0, SDL_MapRGBA(s->format, 40, 120, 200, 255));
        Uint32 key = SDL_MapRGB(s->format, 255, 0, 255);
        for (int y = 0; y < size; y += 8)
            for (int x = 0; x < size * 4; x += 8) {
                SDL_Rect r = {(Sint16)x, (Sint16)y, 8, 8};
                if (kind == 1 && (x / 8 + y / 8) % 2) SDL_FillRect(s, &r, key);
                if (kind == 2) SDL_FillRect(s, &r, SDL_MapRGBA(s->format, 40, 120, 200, (Uint8)(x * 2 + y)));
                if ((x / 8 + y / 8) % 5 == 0) SDL_FillRect(s, &r, SDL_MapRGBA(s->format, 200, 30, 30, 255));
            }
        if (kind == 1) SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
        bool made = sprite->Create(s, "bench", size, size) == 1;
        SDL_FreeSurface(s);
        sprite->SetPosition(kPosX, kPosY, 0);
        sprite->SetFrameProperties(1, 0, 0xFFFFFFFFu);  // the frame stays: each Draw blits the same cell
        sprite->AutoRestore(0);
        return made;
    }

    bool Build() {
        if (!OpenBenchScreen()) return false;
        for (int i = 0; i < 2; ++i)
            for (int kind = 0; kind < 3; ++kind)
                if (!MakeSprite(&sprites[i][kind], kSizes[i], kind)) return false;
        char cursor = MakeBenchCursor(HOTSPOT_NORMAL);
        Kandorix.mouseX = 600;
        Kandorix.mouseY = 440;
        ICursor->Select(cursor);
        ICursor->Update();
        ok = cursor >= 0;
        return ok;
    }
    ~Scene() {
        for (auto& row : sprites)
            for (Kandorix_CSprite& s : row) s.Clean();
        Kandorix.Quit();
    }
};

Scene* scene = 0;

Kandorix_CSprite* SpriteOf(const benchmark::State& state) {
    return &scene->sprites[state.range(0) == 32 ? 0 : 1][state.range(1)];
}

void Args(benchmark::internal::Benchmark* b) {
    for (int size : kSizes)
        for (int kind : {0, 1, 2}) b->Args({size, kind});
}

// The frame's blit with the cursor protection around it.
inline void BareDraw(SDL_Surface* sheet, int size) {
    SDL_Rect s = {0, 0, (Uint16)size, (Uint16)size};
    SDL_Rect d = {kPosX, kPosY, (Uint16)size, (Uint16)size};
    SDL_Rect area = d;
    int restored = ICursor->RestoreBG(&area);
    SDL_UpperBlit(sheet, &s, Kandorix.screen, &d);
    if (restored) ICursor->CopyBG();
}

void BM_SDLBlit(benchmark::State& state) {
    SDL_Surface* sheet = SpriteOf(state)->GetSurface();
    int size = (int)state.range(0);
    for (auto _ : state) BareDraw(sheet, size);
    state.SetItemsProcessed(state.iterations());
}

void BM_SpriteDraw(benchmark::State& state) {
    Kandorix_CSprite* sprite = SpriteOf(state);
    for (auto _ : state) benchmark::DoNotOptimize(sprite->Draw(0));
    state.SetItemsProcessed(state.iterations());
}

void BM_SpriteDrawAutoRestore(benchmark::State& state) {
    Kandorix_CSprite* sprite = SpriteOf(state);
    sprite->AutoRestore(1);
    for (auto _ : state) benchmark::DoNotOptimize(sprite->Draw(0));
    sprite->AutoRestore(0);
    state.SetItemsProcessed(state.iterations());
}

// The reference of auto-restore: the saved background back, the screen under
// the new place saved, the frame blitted, all by hand.
void BM_SDLBlitsWithBackground(benchmark::State& state) {
    SDL_Surface* sheet = SpriteOf(state)->GetSurface();
    int size = (int)state.range(0);
    SDL_Surface* probe = SDL_CreateRGBSurface(0, size, size, 32, 0, 0, 0, 0);
    SDL_Surface* bg = SDL_DisplayFormat(probe);
    SDL_FreeSurface(probe);
    for (auto _ : state) {
        SDL_Rect last = {kPosX, kPosY, 0, 0};
        SDL_UpperBlit(bg, 0, Kandorix.screen, &last);
        SDL_Rect under = {kPosX, kPosY, (Uint16)size, (Uint16)size};
        SDL_UpperBlit(Kandorix.screen, &under, bg, 0);
        BareDraw(sheet, size);
    }
    SDL_FreeSurface(bg);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SDLBlit)->Apply(Args)->ArgNames({"size", "kind"});
BENCHMARK(BM_SpriteDraw)->Apply(Args)->ArgNames({"size", "kind"});
BENCHMARK(BM_SDLBlitsWithBackground)->Apply(Args)->ArgNames({"size", "kind"});
BENCHMARK(BM_SpriteDrawAutoRestore)->Apply(Args)->ArgNames({"size", "kind"});

}  // namespace

int main(int argc, char** argv) { return RunOnScene(scene, argc, argv); }
