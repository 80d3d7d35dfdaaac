// Text drawing with a bitmap font against SDL_ttf rendering the same string
// from DejaVu Sans, and against one bare blit per glyph. The bitmap font is
// built from the same TrueType glyphs (rendered once by SDL_ttf into a marked
// glyph bitmap), so both sides draw the same shapes at the same size onto the
// dummy driver's 640 x 480 x 32 screen. The font argument: 0 "solid", one
// colour on a transparent key; 1 "blended", per-pixel alpha on both sides;
// 2 "translucent", the solid font drawn at a surface alpha of 128. Each kind
// is also drawn from a glyph cache of the program's own (GlyphCache).
#include <SDL/SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "BenchSupport.h"
#include "graphics/Graphics.h"

namespace {

const char* kTTF = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kText = "The quick brown fox jumps over the lazy dog 0123456789";
const int kPt = 16, kGap = 2, kX = 20, kY = 100;

// The glyph bitmap of '!'..'~' in the kit's layout: a magenta run of kGap
// columns in row 0 before, between and after the glyphs.
SDL_Surface* GlyphBitmap(TTF_Font* ttf, bool blended) {
    SDL_Color white = {255, 255, 255, 0};
    std::vector<SDL_Surface*> glyphs;
    int w = kGap, h = TTF_FontHeight(ttf);
    for (int c = '!'; c <= '~'; ++c) {
        SDL_Surface* g = blended ? TTF_RenderGlyph_Blended(ttf, (Uint16)c, white)
                                 : TTF_RenderGlyph_Solid(ttf, (Uint16)c, white);
        if (!g) return 0;
        glyphs.push_back(g);
        w += g->w + kGap;
        if (g->h > h) h = g->h;
    }
    SDL_Surface* s = SDL_CreateRGBSurface(0, w, h + 1, 32, 0xFF0000, 0xFF00, 0xFF, blended ? 0xFF000000 : 0);
    SDL_FillRect(s, 0, SDL_MapRGBA(s->format, 0, 0, 0, 0));
    int x = 0;
    for (size_t i = 0; i <= glyphs.size(); ++i) {
        SDL_Rect gap = {(Sint16)x, 0, kGap, 1};
        SDL_FillRect(s, &gap, SDL_MapRGBA(s->format, 255, 0, 255, 255));
        x += kGap;
        if (i == glyphs.size()) break;
        SDL_SetAlpha(glyphs[i], 0, 255);  // copy the glyph's own pixels, alpha included
        SDL_Rect at = {(Sint16)x, 1, 0, 0};
        SDL_UpperBlit(glyphs[i], 0, s, &at);
        x += glyphs[i]->w;
        SDL_FreeSurface(glyphs[i]);
    }
    return s;
}

struct Scene {
    TTF_Font* ttf = 0;
    Kandorix_CFont fonts[3];  // solid, blended, translucent
    char cursor = -1;

    bool Build() {
        if (!OpenBenchScreen()) return false;
        if (TTF_Init() != 0 || !(ttf = TTF_OpenFont(kTTF, kPt))) return false;
        for (int blended = 0; blended < 2; ++blended) {
            SDL_Surface* bitmap = GlyphBitmap(ttf, blended != 0);
            if (!bitmap || fonts[blended].Create(bitmap) != 96) return false;
            if (!blended && fonts[2].Create(bitmap) != 96) return false;
            SDL_FreeSurface(bitmap);
        }
        fonts[2].SetAlpha(128);
        // A cursor away from the text: every glyph pays the overlap test.
        cursor = MakeBenchCursor(HOTSPOT_NORMAL);
        Kandorix.mouseX = 600;
        Kandorix.mouseY = 400;
        ICursor->Select(cursor);
        ICursor->Update();
        return cursor >= 0;
    }
    ~Scene() {
        for (Kandorix_CFont& f : fonts) f.Clean();
        if (ttf) TTF_CloseFont(ttf);
        TTF_Quit();
        Kandorix.Quit();
    }
};

Scene* scene = 0;

void BM_PutString(benchmark::State& state) {
    Kandorix_CFont& font = scene->fonts[state.range(0)];
    for (auto _ : state) font.PutString(Kandorix.screen, kX, kY, kText);
    state.SetItemsProcessed(state.iterations());
}

// What a program does with SDL_ttf each frame: render the string, blit it, free it.
void BM_TTFRender(benchmark::State& state) {
    SDL_Color white = {255, 255, 255, 0};
    bool blended = state.range(0) != 0;
    for (auto _ : state) {
        SDL_Surface* text = blended ? TTF_RenderText_Blended(scene->ttf, kText, white)
                                    : TTF_RenderText_Solid(scene->ttf, kText, white);
        SDL_Rect at = {kX, kY, 0, 0};
        SDL_UpperBlit(text, 0, Kandorix.screen, &at);
        SDL_FreeSurface(text);
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor: the same glyph blits from the same bitmap with their rectangles
// worked out beforehand, without the cursor protection.
void BM_BlitPerGlyph(benchmark::State& state) {
    Kandorix_CFont& font = scene->fonts[state.range(0)];
    cInternalFont* in = font.IInternal;
    std::vector<SDL_Rect> src, dst;
    int pen = kX;
    for (const char* p = kText; *p; ++p) {
        if (*p == ' ') {
            pen += in->iSpaceWidth;
            continue;
        }
        int k = in->GlyphIndex(*p);
        SDL_Rect s = in->GlyphRect(k);
        SDL_Rect d = {(Sint16)(pen - (s.w - in->pCharWidth[k]) / 2), kY, s.w, s.h};
        src.push_back(s);
        dst.push_back(d);
        pen += in->pCharWidth[k];
    }
    SDL_Surface* bitmap = font.GetSurface();
    for (auto _ : state)
        for (size_t i = 0; i < src.size(); ++i) {
            SDL_Rect d = dst[i];
            SDL_UpperBlit(bitmap, &src[i], Kandorix.screen, &d);
        }
    state.SetItemsProcessed(state.iterations());
}

// What a program does when it keeps its own glyph cache: every glyph of the
// font's bitmap copied once onto a surface of its own (same format), keyed
// with SDL's RLE acceleration ("solid", and "translucent" with its surface
// alpha) or with per-pixel alpha and RLE ("blended"), and one blit per
// character at the place PutString puts it.
class GlyphCache {
public:
    explicit GlyphCache(Kandorix_CFont& font) : in(font.IInternal) {
        SDL_Surface* sheet = font.GetSurface();
        bool blended = (sheet->flags & SDL_SRCALPHA) && sheet->format->alpha == 255;
        Uint32 keyFlags = sheet->flags & (SDL_SRCCOLORKEY | SDL_RLEACCELOK), key = sheet->format->colorkey;
        Uint32 alphaFlags = sheet->flags & (SDL_SRCALPHA | SDL_RLEACCELOK);
        Uint8 alpha = sheet->format->alpha;
        SDL_SetColorKey(sheet, 0, 0);
        SDL_SetAlpha(sheet, 0, 255);  // copy the pixels as they are, alpha included
        for (int k = 0; k < FONT_GLYPHS; ++k) {
            SDL_Rect src = in->GlyphRect(k);
            const SDL_PixelFormat* f = sheet->format;
            SDL_Surface* g = SDL_CreateRGBSurface(0, src.w, src.h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask,
                                                  f->Amask);
            SDL_UpperBlit(sheet, &src, g, 0);
            if (blended) {
                SDL_SetAlpha(g, SDL_SRCALPHA | SDL_RLEACCEL, 255);
            } else {
                SDL_SetColorKey(g, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
                if (alphaFlags & SDL_SRCALPHA) SDL_SetAlpha(g, SDL_SRCALPHA | SDL_RLEACCEL, alpha);
            }
            glyphs.push_back(g);
        }
        SDL_SetAlpha(sheet, alphaFlags, alpha);
        SDL_SetColorKey(sheet, keyFlags, key);
    }
    ~GlyphCache() {
        for (SDL_Surface* g : glyphs) SDL_FreeSurface(g);
    }
    void Draw(SDL_Surface* dst, int x, int y, const char* text) {
        for (const char* p = text; *p; ++p) {
            if (*p == ' ') {
                x += in->iSpaceWidth;
                continue;
            }
            int k = in->GlyphIndex(*p);
            if (k < 0) continue;
            SDL_Surface* g = glyphs[k];
            SDL_Rect d = {(Sint16)(x - (g->w - in->pCharWidth[k]) / 2), (Sint16)y, 0, 0};
            SDL_UpperBlit(g, 0, dst, &d);
            x += in->pCharWidth[k] + in->iKerning;
        }
    }

private:
    cInternalFont* in;
    std::vector<SDL_Surface*> glyphs;
};

void BM_GlyphCache(benchmark::State& state) {
    GlyphCache cache(scene->fonts[state.range(0)]);
    for (auto _ : state) cache.Draw(Kandorix.screen, kX, kY, kText);
    state.SetItemsProcessed(state.iterations());
}

// PutString against the glyph cache, batches of each run in turn in every
// iteration, so that load on the machine falls on both alike. Counters: the
// us per string of each, their ratio, the target ratio (1.5 for keyed fonts,
// 1.2 for per-pixel alpha) and whether it holds here (1 or 0).
void BM_PutStringOverCache(benchmark::State& state) {
    const int kBatch = 20;
    Kandorix_CFont& font = scene->fonts[state.range(0)];
    GlyphCache cache(font);
    double kit = 0, ref = 0;
    RunInTurn(
        state, [&] { for (int i = 0; i < kBatch; ++i) font.PutString(Kandorix.screen, kX, kY, kText); },
        [&] { for (int i = 0; i < kBatch; ++i) cache.Draw(Kandorix.screen, kX, kY, kText); }, &kit, &ref);
    double strings = (double)state.iterations() * kBatch, target = state.range(0) == 1 ? 1.2 : 1.5;
    state.counters["PutString_us"] = kit / strings * 1e6;
    state.counters["cache_us"] = ref / strings * 1e6;
    ReportTarget(state, "ratio", ref > 0 ? kit / ref : 0, target);
}

BENCHMARK(BM_PutString)->DenseRange(0, 2)->ArgName("font");
BENCHMARK(BM_TTFRender)->Arg(0)->Arg(1)->ArgName("blended");
BENCHMARK(BM_BlitPerGlyph)->DenseRange(0, 2)->ArgName("font");
BENCHMARK(BM_GlyphCache)->DenseRange(0, 2)->ArgName("font");
BENCHMARK(BM_PutStringOverCache)->DenseRange(0, 2)->ArgName("font")->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    std::string failure = std::string("bench_text: no screen, no SDL_ttf or no ") + kTTF + "\n";
    return RunOnScene(scene, argc, argv, failure.c_str());
}
