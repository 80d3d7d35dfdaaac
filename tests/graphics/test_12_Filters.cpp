// In-place filters: the blur's weights, its edge rule and its in-place
// reading order; gamma and noise on the channels they treat, limited to
// 0..255; level 0 noise; refused arguments and failed locks.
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

SDL_Surface* Make(int w, int h) { return SDL_CreateRGBSurface(0, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0); }

// Grey pictures from one channel value per pixel, row by row.
SDL_Surface* Grey(int w, int h, const std::vector<int>& values) {
    SDL_Surface* s = Make(w, h);
    for (int i = 0; i < w * h; ++i) {
        Uint8 v = (Uint8)values[(size_t)i % values.size()];
        PutPixelAt(s, i % w, i / w, SDL_MapRGB(s->format, v, v, v));
    }
    return s;
}

std::vector<int> Channels(SDL_Surface* s, int channel) {
    std::vector<int> out;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) out.push_back((int)(RGBAAt(s, x, y) >> (24 - 8 * channel)) & 0xFF);
    return out;
}

class FilterTest : public ScreenFXTest {
protected:
    void TearDown() override {
        ScreenFXTest::TearDown();
        SdlHooks::Reset();
    }
};

// A uniform picture shows the weights: each of the nine shares is rounded
// down on its own, so the first pixel darkens by level mod 8 (and the ones
// after it read darkened neighbours); levels with whole eighths keep it.
TEST_F(FilterTest, BlurWeightsOnAUniformPicture) {
    struct Case {
        int w, h, level, in, first;
        bool uniformAfter;
    } cases[] = {
        {4, 3, 0, 200, 200, true},  {4, 3, 7, 200, 186, true},   {4, 3, 8, 200, 200, true},
        {4, 3, 100, 200, 192, false}, {1, 1, 100, 200, 192, true},  // the one pixel read nine times
        {4, 3, 50, 255, 247, false},  // 127 + 8 x 15
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " level " + std::to_string(c.level));
        SDL_Surface* s = Keep(Grey(c.w, c.h, {c.in}));
        EXPECT_EQ(1, fx.Blur(s, c.level));
        std::vector<int> out = Channels(s, 0);
        EXPECT_EQ(c.first, out[0]);
        if (c.uniformAfter) {
            EXPECT_EQ(std::vector<int>(out.size(), c.first), out);
        }
    }
}

// The surface changes in place from the top left: the left neighbour (and
// the row above) is read already blurred, and the neighbours outside the
// surface are the nearest pixels inside it.
TEST_F(FilterTest, BlurReadsItsOwnEarlierResults) {
    // 2 x 1 at level 80 (centre 20, neighbours 10 each): pixel 0 reads
    // 100 x 6 and 200 x 3 (its neighbours clamp onto the row) -> 20 + 110;
    // pixel 1 reads the new 130 three times and 200 five times -> 40 + 139.
    SDL_Surface* row = Keep(Grey(2, 1, {100, 200}));
    EXPECT_EQ(1, fx.Blur(row, 80));
    EXPECT_EQ((std::vector<int>{130, 179}), Channels(row, 0));

    // 1 x 2 likewise downwards: the lower pixel reads the new upper one.
    SDL_Surface* column = Keep(Grey(1, 2, {100, 200}));
    EXPECT_EQ(1, fx.Blur(column, 80));
    EXPECT_EQ((std::vector<int>{130, 179}), Channels(column, 0));

    // Level 100 on a uniform 200: 8 x 24 = 192, then each pixel reads its
    // left neighbour (twice, the row above clamping onto this one) darkened:
    // 2 x 23 + 6 x 24 = 190, 2 x 22 + 6 x 24 = 188, and 188 again.
    SDL_Surface* uniform = Keep(Grey(4, 3, {200}));
    EXPECT_EQ(1, fx.Blur(uniform, 100));
    std::vector<int> top = Channels(uniform, 0);
    EXPECT_EQ((std::vector<int>{192, 190, 188, 188}), std::vector<int>(top.begin(), top.begin() + 4));

    // Level 0 keeps a non-uniform picture as it is.
    SDL_Surface* varied = Keep(Grey(3, 3, {0, 50, 255, 7, 180, 99, 13, 240, 1}));
    EXPECT_EQ(1, fx.Blur(varied, 0));
    EXPECT_EQ((std::vector<int>{0, 50, 255, 7, 180, 99, 13, 240, 1}), Channels(varied, 0));
}

// The blur by its definition, pixel by pixel: nine clamped reads split with
// SDL_GetRGB, each share rounded down, mapped with SDL_MapRGB, in place.
void PlainBlur(SDL_Surface* s, int level) {
    const int centre = 100 - level, neighbour = level >> 3;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx < 0 ? 0 : (x + dx >= s->w ? s->w - 1 : x + dx);
                    int ny = y + dy < 0 ? 0 : (y + dy >= s->h ? s->h - 1 : y + dy);
                    Uint8 c[3];
                    SDL_GetRGB(PixelAt(s, nx, ny), s->format, &c[0], &c[1], &c[2]);
                    int weight = dx == 0 && dy == 0 ? centre : neighbour;
                    for (int i = 0; i < 3; ++i) sum[i] += c[i] * weight / 100;
                }
            PutPixelAt(s, x, y, SDL_MapRGB(s->format, (Uint8)sum[0], (Uint8)sum[1], (Uint8)sum[2]));
        }
}

std::vector<Uint8> Bytes(SDL_Surface* s) {
    std::vector<Uint8> out;
    for (int y = 0; y < s->h; ++y) {
        const Uint8* row = (const Uint8*)s->pixels + (size_t)y * s->pitch;
        out.insert(out.end(), row, row + (size_t)s->w * s->format->BytesPerPixel);
    }
    return out;
}

// Every format the blur reads (whole-byte channels of 4 bytes in any order,
// with and without an alpha channel, and the formats SDL splits), on noisy
// pictures of edge-only and larger sizes, at levels with and without
// rounding losses: byte for byte what the definition gives.
TEST_F(FilterTest, BlurMatchesItsDefinitionOnEveryFormat) {
    struct Format {
        const char* name;
        int bpp;
        Uint32 r, g, b, a;
    } formats[] = {
        {"32 XRGB", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0},
        {"32 XBGR", 32, 0x0000FF, 0x00FF00, 0xFF0000, 0},
        {"32 RGBA", 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},
        {"32 ARGB", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        {"32 of 10-bit channels", 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0},
        {"24 RGB", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
        {"16 565", 16, 0xF800, 0x07E0, 0x001F, 0},
        {"8 palette", 8, 0, 0, 0, 0},
    };
    const int sizes[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {17, 9}};
    const int levels[] = {0, 7, 8, 50, 99, 100};
    for (const Format& f : formats)
        for (const auto& size : sizes)
            for (int level : levels) {
                SCOPED_TRACE(std::string(f.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                             " level " + std::to_string(level));
                SDL_Surface* a = Keep(SDL_CreateRGBSurface(0, size[0], size[1], f.bpp, f.r, f.g, f.b, f.a));
                SDL_Surface* b = Keep(SDL_CreateRGBSurface(0, size[0], size[1], f.bpp, f.r, f.g, f.b, f.a));
                ASSERT_TRUE(a && b);
                Uint32 seed = 0x9E3779B9u * (Uint32)(level + 1);
                for (int y = 0; y < a->h; ++y)
                    for (int x = 0; x < a->w; ++x) {
                        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
                        Uint32 v = f.bpp == 32 ? seed : seed & ((1u << f.bpp) - 1);
                        PutPixelAt(a, x, y, v);
                        PutPixelAt(b, x, y, v);
                    }
                EXPECT_EQ(1, fx.Blur(a, level));
                PlainBlur(b, level);
                ASSERT_EQ(Bytes(b), Bytes(a));
            }
}

TEST_F(FilterTest, GammaScalesTheMiddleChannelsAndLimitsThem) {
    struct Case {
        int percent;
        std::vector<int> in, out;
    } cases[] = {
        {100, {0, 70, 71, 150, 179, 180, 255}, {0, 70, 71, 150, 179, 180, 255}},
        {50, {70, 71, 100, 179, 180}, {70, 35, 50, 89, 180}},
        {143, {179, 100}, {255, 143}},
        {200, {150, 179, 180, 71}, {255, 255, 180, 142}},  // 300 and 358 stop at 255
        {255, {179}, {255}},
        {0, {71, 179, 70}, {0, 0, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("percent " + std::to_string(c.percent));
        SDL_Surface* s = Keep(Grey((int)c.in.size(), 1, c.in));
        EXPECT_EQ(1, fx.GammaCorrect(s, c.percent, c.percent, c.percent));
        EXPECT_EQ(c.out, Channels(s, 0));
    }
    // Each channel has its own percentage.
    SDL_Surface* s = Keep(Make(1, 1));
    PutPixelAt(s, 0, 0, SDL_MapRGB(s->format, 100, 100, 100));
    EXPECT_EQ(1, fx.GammaCorrect(s, 50, 100, 150));
    EXPECT_EQ(0x326496FFu, RGBAAt(s, 0, 0));
}

TEST_F(FilterTest, NoiseMovesTheMiddleChannelsWithinTheLevel) {
    SDL_Surface* s = Keep(Grey(64, 4, {30, 31, 219, 220, 128}));
    std::vector<int> before = Channels(s, 1);
    EXPECT_EQ(1, fx.Noise(s, 1));  // rand() % 1 - 0: no change
    EXPECT_EQ(before, Channels(s, 1));

    EXPECT_EQ(1, fx.Noise(s, 2));  // each treated channel loses 0 or 1
    std::vector<int> after = Channels(s, 1);
    for (size_t i = 0; i < before.size(); ++i) {
        bool treated = before[i] >= 31 && before[i] <= 219;
        if (treated) {
            ASSERT_TRUE(after[i] == before[i] || after[i] == before[i] - 1) << i;
        } else {
            ASSERT_EQ(before[i], after[i]) << i;
        }
    }
}

// Level 0 has no range to draw from (a modulo by zero): nothing changes.
// From level 64 on the offsets can leave 0..255: they stop at the ends.
TEST_F(FilterTest, NoiseLevelZeroAndLargeLevelsStayInRange) {
    SDL_Surface* s = Keep(Grey(32, 2, {31, 219}));
    std::vector<int> before = Channels(s, 0);
    EXPECT_EQ(1, fx.Noise(s, 0));
    EXPECT_EQ(before, Channels(s, 0));

    srand(77);
    EXPECT_EQ(1, fx.Noise(s, 100));
    int zeros = 0, tops = 0;
    for (int channel = 0; channel < 3; ++channel) {
        std::vector<int> after = Channels(s, channel);
        for (size_t i = 0; i < after.size(); ++i) {
            if (before[i] == 31) {
                ASSERT_LE(after[i], 31 + 49) << i;  // a wrapped -19 would read 237
                zeros += after[i] == 0;
            } else {
                ASSERT_GE(after[i], 219 - 50) << i;  // a wrapped 268 would read 12
                tops += after[i] == 255;
            }
        }
    }
    EXPECT_GT(zeros, 0);
    EXPECT_GT(tops, 0);
}

TEST_F(FilterTest, RefusedArgumentsLeaveTheSurfaceAlone) {
    SDL_Surface* s = Keep(Grey(3, 3, {100}));
    std::vector<int> before = Channels(s, 0);
    EXPECT_EQ(0, fx.Blur(s, 101));
    EXPECT_EQ(0, fx.Blur(s, -1));
    EXPECT_EQ(0, fx.Noise(s, 101));
    EXPECT_EQ(0, fx.Noise(s, -1));
    EXPECT_EQ(0, fx.GammaCorrect(s, 256, 100, 100));
    EXPECT_EQ(0, fx.GammaCorrect(s, 100, -1, 100));
    EXPECT_EQ(0, fx.GammaCorrect(s, 100, 100, 1000));
    EXPECT_EQ(before, Channels(s, 0));
    EXPECT_EQ(0, fx.Blur(0, 10));
    EXPECT_EQ(0, fx.Noise(0, 10));
    EXPECT_EQ(0, fx.GammaCorrect(0, 50, 50, 50));
}

// A run-length encoded surface has no plain pixels until it is locked; when
// the lock fails the filters return 0 without touching it (where SDL shows no
// RLE, a surface flagged as needing a lock stands in for it).
TEST_F(FilterTest, FailedLocksReturnZero) {
    SDL_Surface* s = Keep(Grey(8, 8, {100}));
    MakeMustLock(s, 0);
    ASSERT_TRUE(SDL_MUSTLOCK(s));
    SDL_Surface* probe = Keep(Make(8, 8));
    SdlHooks::FailLocksOf(s);
    EXPECT_EQ(0, fx.Blur(s, 50));
    EXPECT_EQ(0, fx.Noise(s, 50));
    EXPECT_EQ(0, fx.GammaCorrect(s, 50, 50, 50));
    SdlHooks::FailLocksOf(0);
    SDL_BlitSurface(s, 0, probe, 0);
    EXPECT_EQ(0x646464FFu, RGBAAt(probe, 3, 3));
    EXPECT_EQ(1, fx.GammaCorrect(s, 50, 50, 50));  // locked, so it works
    SDL_BlitSurface(s, 0, probe, 0);
    EXPECT_EQ(0x323232FFu, RGBAAt(probe, 3, 3));
}

}  // namespace
