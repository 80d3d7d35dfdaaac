// Per-frame effects: the colour rules pixel by pixel, the wave's offsets and
// the mosaic's block size from the phase, the row jitter against the rand()
// sequence, the tints, colours mapped on the destination's format, null and
// must-lock surfaces, and a phase that never overflows.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "graphics/Graphics.h"
#include "ImageFixtures.h"
#include "SdlFacts.h"
#include "SdlHooks.h"
#include "VideoFixture.h"

namespace {

struct Format {
    const char* name;
    int bpp;
    Uint32 r, g, b, a;
};
const Format kXRGB = {"XRGB8888", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
const Format kARGB = {"ARGB8888", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000};
const Format kABGR = {"ABGR8888", 32, 0x0000FF, 0x00FF00, 0xFF0000, 0xFF000000};
const Format kRGB565 = {"RGB565", 16, 0xF800, 0x07E0, 0x001F, 0};

struct RGB {
    int r, g, b;
    bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const RGB& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

SDL_Surface* Make(int w, int h, const Format& f) { return SDL_CreateRGBSurface(0, w, h, f.bpp, f.r, f.g, f.b, f.a); }

void Set(SDL_Surface* s, int x, int y, RGB c) {
    PutPixelAt(s, x, y, SDL_MapRGB(s->format, (Uint8)c.r, (Uint8)c.g, (Uint8)c.b));
}
// The colour as a surface of that format holds it.
RGB Held(SDL_Surface* s, RGB c) {
    Uint8 r, g, b;
    SDL_GetRGB(SDL_MapRGB(s->format, (Uint8)c.r, (Uint8)c.g, (Uint8)c.b), s->format, &r, &g, &b);
    return RGB{r, g, b};
}
RGB Get(SDL_Surface* s, int x, int y) {
    Uint8 r, g, b;
    SDL_GetRGB(PixelAt(s, x, y), s->format, &r, &g, &b);
    return RGB{r, g, b};
}
void Fill(SDL_Surface* s, RGB c) { SDL_FillRect(s, 0, SDL_MapRGB(s->format, (Uint8)c.r, (Uint8)c.g, (Uint8)c.b)); }

// A picture whose every pixel differs: (x, y) is (10 x, 10 y, x + y).
void Pattern(SDL_Surface* s) {
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) Set(s, x, y, RGB{(10 * x) & 0xFF, (10 * y) & 0xFF, (x + y) & 0xFF});
}

const RGB kMarker = {1, 2, 3};

class FrameFXTest : public ScreenFXTest {
protected:
    void TearDown() override {
        ScreenFXTest::TearDown();
        SdlHooks::Reset();
    }
};

TEST_F(FrameFXTest, ColourRulesPixelByPixel) {
    struct Case {
        int fx;
        RGB in;
        int x, y;
        RGB out;
    } cases[] = {
        {1, {84, 85, 254}, 0, 0, {0, 85, 170}},       {1, {255, 169, 170}, 0, 0, {255, 85, 170}},
        {4, {200, 100, 50}, 0, 0, {200, 50, 25}},     {4, {200, 100, 50}, 1, 0, {100, 100, 25}},
        {4, {200, 100, 50}, 1, 1, {100, 50, 50}},     {4, {201, 101, 51}, 2, 1, {201, 50, 25}},
        {6, {0, 100, 255}, 0, 0, {255, 155, 0}},      {7, {10, 20, 31}, 0, 0, {20, 20, 20}},
        {8, {255, 255, 255}, 0, 0, {78, 78, 78}},     {8, {0, 255, 0}, 0, 0, {51, 51, 51}},
        {9, {127, 128, 126}, 0, 0, {0, 0, 0}},        {9, {128, 128, 128}, 0, 0, {255, 255, 255}},
    };
    for (const Format* f : {&kXRGB, &kARGB, &kABGR}) {
        SDL_Surface* src = Keep(Make(3, 2, *f));
        SDL_Surface* dst = Keep(Make(3, 2, *f));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f->name) + " fx " + std::to_string(c.fx) + " at " + std::to_string(c.x) + "," +
                         std::to_string(c.y));
            Fill(src, c.in);
            Fill(dst, kMarker);
            fx.RenderFX(src, dst, c.fx);
            EXPECT_EQ(c.out, Get(dst, c.x, c.y));
            if (f->a) {
                EXPECT_EQ(0xFFu, PixelAt(dst, c.x, c.y) >> 24) << "opaque alpha";
            }
        }
    }
}

// The source's colours are mapped on the destination's own format, so a
// destination of another channel order (or depth) gets the right colours.
TEST_F(FrameFXTest, ColoursAreMappedOnTheDestinationFormat) {
    SDL_Surface* src = Keep(Make(4, 4, kXRGB));
    for (const Format* f : {&kABGR, &kRGB565}) {
        SCOPED_TRACE(f->name);
        SDL_Surface* dst = Keep(Make(4, 4, *f));
        Fill(src, RGB{255, 0, 0});
        fx.RenderFX(src, dst, 6);  // negative
        EXPECT_EQ(Held(dst, RGB{0, 255, 255}), Get(dst, 3, 3));
        Fill(src, RGB{200, 10, 0});
        fx.RenderFX(src, dst, 1);  // posterise
        EXPECT_EQ(Held(dst, RGB{170, 0, 0}), Get(dst, 0, 0));
    }
}

TEST_F(FrameFXTest, WaveOffsetsFollowThePhase) {
    SDL_Surface* src = Keep(Make(40, 3, kXRGB));
    SDL_Surface* dst = Keep(Make(40, 3, kXRGB));
    Pattern(src);
    Fill(dst, kMarker);
    SetFrameEffectPhase(100);
    fx.RenderFX(src, dst, 2);
    const int offsets[3] = {3, 2, 2};
    for (int y = 0; y < 3; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        for (int x = 0; x < offsets[y]; ++x) EXPECT_EQ(kMarker, Get(dst, x, y)) << "uncovered column " << x;
        for (int x = offsets[y]; x < 40; ++x) ASSERT_EQ(Get(src, x - offsets[y], y), Get(dst, x, y)) << x;
    }
    EXPECT_EQ(101, FrameEffectPhase());
    Fill(dst, kMarker);
    fx.RenderFX(src, dst, 2);  // phase 101: row 0 stays in place
    for (int x = 0; x < 40; ++x) ASSERT_EQ(Get(src, x, 0), Get(dst, x, 0)) << x;
}

TEST_F(FrameFXTest, MosaicBlockSizeFollowsThePhase) {
    SDL_Surface* src = Keep(Make(20, 14, kXRGB));
    SDL_Surface* dst = Keep(Make(20, 14, kXRGB));
    Pattern(src);
    struct Case {
        int phase, size;
    } cases[] = {{100, 6}, {160, 1}, {163, 1}, {116, 10}, {120, 11}, {124, 10}, {156, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("phase " + std::to_string(c.phase));
        Fill(dst, kMarker);
        SetFrameEffectPhase(c.phase);
        fx.RenderFX(src, dst, 3);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(Get(src, x / c.size * c.size, y / c.size * c.size), Get(dst, x, y)) << x << "," << y;
    }
}

TEST_F(FrameFXTest, RowJitterWritesTheFourPixelMeanAtARandomOffset) {
    SDL_Surface* src = Keep(Make(12, 6, kXRGB));
    SDL_Surface* dst = Keep(Make(12, 6, kXRGB));
    Pattern(src);
    Fill(dst, kMarker);
    srand(1234);
    std::vector<int> jitter;
    for (int y = 0; y < 6; ++y) jitter.push_back(rand() % 4);
    srand(1234);
    fx.RenderFX(src, dst, 5);
    for (int y = 0; y < 6; ++y) {
        SCOPED_TRACE("row " + std::to_string(y) + " offset " + std::to_string(jitter[y]));
        for (int x = 0; x < 12; ++x) {
            int from = x - jitter[y];
            if (from < 3) {
                EXPECT_EQ(kMarker, Get(dst, x, y)) << x;
                continue;
            }
            RGB sum = {0, 0, 0};
            for (int k = from - 3; k <= from; ++k) {
                RGB c = Get(src, k, y);
                sum.r += c.r, sum.g += c.g, sum.b += c.b;
            }
            EXPECT_EQ((RGB{sum.r >> 2, sum.g >> 2, sum.b >> 2}), Get(dst, x, y)) << x;
        }
    }
}

TEST_F(FrameFXTest, TintsPaintTwoByTwoBlocksInTheirHue) {
    SDL_Surface* src = Keep(Make(3, 3, kXRGB));
    SDL_Surface* dst = Keep(Make(3, 3, kXRGB));
    struct Case {
        int fx;
        RGB in, out;
    } cases[] = {
        {12, {255, 255, 255}, {95, 95, 191}},  // saturation 0.5, value 0.75 at hue 240
        {12, {0, 0, 0}, {31, 31, 63}},         // black: value 0.25
        {12, {255, 0, 0}, {0, 0, 191}},        // saturation 1 stays 1
        {10, {255, 255, 255}, {191, 159, 95}},
        {11, {255, 255, 255}, {111, 191, 95}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fx " + std::to_string(c.fx));
        Fill(src, c.in);
        Fill(dst, kMarker);
        fx.RenderFX(src, dst, c.fx);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(x < 2 && y < 2 ? c.out : kMarker, Get(dst, x, y)) << x << "," << y;
    }
    // A block takes the colour of its top-left source pixel only.
    SDL_Surface* big = Keep(Make(4, 2, kXRGB));
    SDL_Surface* out = Keep(Make(4, 2, kXRGB));
    Fill(big, RGB{0, 0, 0});
    Set(big, 2, 0, RGB{255, 255, 255});
    fx.RenderFX(big, out, 12);
    EXPECT_EQ((RGB{31, 31, 63}), Get(out, 1, 1));
    EXPECT_EQ((RGB{95, 95, 191}), Get(out, 3, 1));
}

TEST_F(FrameFXTest, UnknownEffectsDrawNothingButAdvanceThePhase) {
    SDL_Surface* src = Keep(Make(4, 4, kXRGB));
    SDL_Surface* dst = Keep(Make(4, 4, kXRGB));
    Fill(src, RGB{200, 200, 200});
    for (int number : {0, 13, -1, 1000}) {
        SCOPED_TRACE(number);
        Fill(dst, kMarker);
        int before = FrameEffectPhase();
        fx.RenderFX(src, dst, number);
        EXPECT_EQ(before + 1, FrameEffectPhase());
        EXPECT_EQ(kMarker, Get(dst, 2, 2));
    }
}

// Missing surfaces: nothing drawn, no crash, the phase still advances.
TEST_F(FrameFXTest, NullSurfacesAreRefusedForEveryEffect) {
    SDL_Surface* s = Keep(Make(4, 4, kXRGB));
    for (int number = 1; number <= 12; ++number) {
        SCOPED_TRACE(number);
        int before = FrameEffectPhase();
        fx.RenderFX(0, s, number);
        fx.RenderFX(s, 0, number);
        fx.RenderFX(0, 0, number);
        EXPECT_EQ(before + 3, FrameEffectPhase());
    }
}

// A run-length encoded surface keeps no plain pixels until it is locked: the
// destination must be locked as well as the source, for every effect (where
// SDL shows no RLE, a surface flagged as needing a lock stands in for it).
TEST_F(FrameFXTest, MustLockDestinationsAreLockedAndFailedLocksDrawNothing) {
    SDL_Surface* src = Keep(Make(8, 8, kXRGB));
    Fill(src, RGB{255, 0, 0});
    for (int number = 1; number <= 12; ++number) {
        SCOPED_TRACE(number);
        SDL_Surface* dst = Keep(Make(8, 8, kXRGB));
        Fill(dst, RGB{0, 0, 255});
        MakeMustLock(dst, SDL_MapRGB(dst->format, 9, 9, 9));
        ASSERT_TRUE(SDL_MUSTLOCK(dst));
        SDL_Surface* probe = Keep(Make(8, 8, kXRGB));
        SetFrameEffectPhase(100);
        fx.RenderFX(src, dst, number);
        SDL_BlitSurface(dst, 0, probe, 0);
        if (number == 1 || number == 3) {
            EXPECT_EQ((RGB{255, 0, 0}), Get(probe, 6, 6));
        } else if (number == 6) {
            EXPECT_EQ((RGB{0, 255, 255}), Get(probe, 6, 6));
        }

        // The same with a lock that fails: the destination keeps its colour.
        SDL_Surface* refused = Keep(Make(8, 8, kXRGB));
        Fill(refused, RGB{0, 0, 255});
        MakeMustLock(refused, SDL_MapRGB(refused->format, 9, 9, 9));
        SdlHooks::FailLocksOf(refused);
        if (number != 2) fx.RenderFX(src, refused, number);  // the wave blits through SDL
        SdlHooks::FailLocksOf(0);
        SDL_BlitSurface(refused, 0, probe, 0);
        EXPECT_EQ((RGB{0, 0, 255}), Get(probe, 6, 6));
    }
}

// The phase wraps by whole mosaic periods before the wave's arithmetic could
// overflow; the mosaic's size sequence runs on across the wrap.
TEST_F(FrameFXTest, PhaseWrapsWithoutOverflow) {
    const int last = 100 + 80 * 3000000 - 1;
    SetFrameEffectPhase(last);
    ASSERT_EQ(last, FrameEffectPhase());
    SDL_Surface* src = Keep(Make(8, 2, kXRGB));
    SDL_Surface* dst = Keep(Make(8, 2, kXRGB));
    fx.RenderFX(src, dst, 2);
    EXPECT_EQ(100, FrameEffectPhase());
    SetFrameEffectPhase(0x7FFFFFFF);  // outside the range: ignored
    EXPECT_EQ(100, FrameEffectPhase());
}

}  // namespace
