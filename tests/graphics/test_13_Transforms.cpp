// Surface transforms: area clipping, nearest and bilinear zoom with their
// 16.16 steps, mirrors by negative sizes, rotations with their box sizes and
// pixel walks (90 and 180 degrees exactly), key fills, formats of the
// results, flips and mirrors, output into a destination, keys and alpha of
// other depths carried through the working copies, and hostile sizes.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "graphics/Graphics.h"
#include "ImageFixtures.h"
#include "LogCapture.h"
#include "VideoFixture.h"

namespace {

SDL_Surface* Make32(int w, int h, Uint32 a = 0) {
    return SDL_CreateRGBSurface(0, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, a);
}
SDL_Surface* Make(int w, int h, int bpp) {
    if (bpp == 16) return SDL_CreateRGBSurface(0, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (bpp == 24) return SDL_CreateRGBSurface(0, w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    return SDL_CreateRGBSurface(0, w, h, bpp, 0, 0, 0, 0);
}

// Every pixel a different value: (x, y) -> 0x00xxyy01 (8 bits: x + 16 y).
void Number(SDL_Surface* s) {
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            PutPixelAt(s, x, y, s->format->BitsPerPixel == 8 ? (Uint32)((x + 16 * y) & 0xFF)
                                                             : ((Uint32)x << 16) | ((Uint32)y << 8) | 1u);
}

SDL_Rect Rect(int x, int y, int w, int h) {
    SDL_Rect r;
    r.x = (Sint16)x, r.y = (Sint16)y, r.w = (Uint16)w, r.h = (Uint16)h;
    return r;
}

using TransformTest = ScreenFXTest;

TEST_F(TransformTest, AreasAreClippedToTheSource) {
    SDL_Surface* src = Keep(Make32(10, 10));
    Number(src);
    SDL_Rect area = Rect(-5, -5, 20, 20);
    SDL_Surface* out = Keep(fx.Flip(src, &area));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(10, out->w);
    EXPECT_EQ(10, out->h);
    EXPECT_EQ(-5, area.x) << "the caller's area is not written";
    SDL_Rect beyond = Rect(12, 0, 5, 5), empty = Rect(2, 2, 0, 4);
    for (SDL_Rect* a : {&beyond, &empty}) {
        EXPECT_EQ(nullptr, fx.Flip(src, a));
        EXPECT_EQ(nullptr, fx.Mirror(src, a));
        EXPECT_EQ(nullptr, fx.Resize(src, a, 0, 5, 5));
        EXPECT_EQ(nullptr, fx.RotateResize(src, a, 0, 30.0, 1.0));
    }
}

// Nearest steps by sw x 65536 / dw; a negative size mirrors.
TEST_F(TransformTest, NearestZoomAndMirrors) {
    SDL_Surface* src = Keep(Make32(10, 10));
    Number(src);
    SDL_Surface* out = Keep(fx.Resize(src, 0, 0, -20, 10));
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(20, out->w);
    ASSERT_EQ(10, out->h);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(src, 9 - x / 2, y), PixelAt(out, x, y)) << x << "," << y;
    SDL_Surface* flipped = Keep(fx.Resize(src, 0, 0, 10, -5));
    for (int y = 0; y < 5; ++y) EXPECT_EQ(PixelAt(src, 3, 9 - 2 * y), PixelAt(flipped, 3, y)) << y;

    SDL_Surface* eight = Keep(Make(10, 10, 8));
    Number(eight);
    SDL_Surface* out8 = Keep(fx.Resize(eight, 0, 0, -20, -20));
    ASSERT_NE(nullptr, out8);
    EXPECT_EQ(8, out8->format->BitsPerPixel);
    EXPECT_EQ(PixelAt(eight, 9, 9), PixelAt(out8, 0, 0));
    EXPECT_EQ(PixelAt(eight, 0, 4), PixelAt(out8, 19, 11));
}

// Bilinear steps by (sw - 1) x 65536 / dw (9 x 65536 / 20 = 29491 here), per
// byte, with differences shifted arithmetically; no mirror.
TEST_F(TransformTest, BilinearZoomExactValues) {
    const int rising[20] = {0, 4, 8, 13, 17, 22, 26, 31, 35, 40, 44, 49, 53, 58, 62, 67, 71, 76, 80, 85};
    const int falling[20] = {90, 85, 81, 76, 72, 67, 63, 58, 54, 49, 45, 40, 36, 31, 27, 22, 18, 13, 9, 4};
    struct Case {
        const char* name;
        bool vertical, down;
        const int* expected;
    } cases[] = {{"rising row", false, false, rising},
                 {"falling row", false, true, falling},
                 {"rising column", true, false, rising},
                 {"falling column", true, true, falling}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Surface* src = Keep(c.vertical ? Make32(1, 10, 0xFF000000) : Make32(10, 1, 0xFF000000));
        for (int i = 0; i < 10; ++i) {
            Uint32 v = (Uint32)(c.down ? 90 - 10 * i : 10 * i);
            PutPixelAt(src, c.vertical ? 0 : i, c.vertical ? i : 0, v * 0x01010101u);  // alpha too
        }
        SDL_Surface* out = Keep(c.vertical ? fx.Resize(src, 0, 1, -1, -20) : fx.Resize(src, 0, 1, -20, -1));
        ASSERT_NE(nullptr, out);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ((Uint32)c.expected[i] * 0x01010101u, PixelAt(out, c.vertical ? 0 : i, c.vertical ? i : 0))
                << i;
    }
}

TEST_F(TransformTest, ResultSizes) {
    SDL_Surface* src = Keep(Make32(10, 10));
    SDL_Rect three = Rect(0, 0, 3, 3);
    struct Case {
        const char* name;
        SDL_Surface* out;
        int w, h;
    } cases[] = {
        {"size 0 x 0", fx.Resize(src, 0, 0, 0, 0), 1, 1},
        {"factors 0.5 of 3 x 3", fx.Resize(src, &three, 0, 0.5, 0.5), 1, 1},
        {"factors -0.05", fx.Resize(src, 0, 0, -0.05, 2.0), 1, 20},
        {"45 degrees", fx.RotateResize(src, 0, 0, 45.0, 1.0), 15, 15},
        {"180 degrees", fx.Rotate(src, 0, 0, 180.0), 11, 11},
        {"90 degrees", fx.Rotate(src, 0, 0, 90.0), 10, 10},
        {"zoom -1 becomes 0.001", fx.RotateResize(src, 0, 0, 30.0, -1.0), 1, 1},
        {"30 degrees, zoom 2", fx.RotateResize(src, 0, 1, 30.0, 2.0), 28, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keep(c.out);
        ASSERT_NE(nullptr, c.out);
        EXPECT_EQ(c.w, c.out->w);
        EXPECT_EQ(c.h, c.out->h);
    }
}

// The rotation walks the source from the centre: 180 degrees maps exactly
// with a key column and row added; an even size turned by 90 degrees loses
// its first source column (the result's top row is key), an odd one not.
TEST_F(TransformTest, RightAngleRotationsPixelByPixel) {
    SDL_Surface* ten = Keep(Make32(10, 10));
    Number(ten);
    SDL_Surface* half = Keep(fx.Rotate(ten, 0, 0, 180.0));
    ASSERT_NE(nullptr, half);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            ASSERT_EQ(x < 10 && y < 10 ? PixelAt(ten, 9 - x, 9 - y) : 0xFF00FFu, PixelAt(half, x, y)) << x << "," << y;

    for (int n : {4, 5}) {
        SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(n));
        SDL_Surface* src = Keep(Make32(n, n));
        Number(src);
        SDL_Surface* out = Keep(fx.Rotate(src, 0, 0, 90.0));
        ASSERT_NE(nullptr, out);
        ASSERT_EQ(n, out->w);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                int sx = 4 - y;  // counter-clockwise: the top row becomes the left column
                ASSERT_EQ(sx < n ? PixelAt(src, sx, x) : 0xFF00FFu, PixelAt(out, x, y)) << x << "," << y;
            }
    }
    // The smooth walk of 180 degrees samples half-way between pixels: the
    // corner stands alone, and neighbours one apart round down to the first.
    SDL_Surface* smooth = Keep(fx.Rotate(ten, 0, 1, 180.0));
    EXPECT_EQ(PixelAt(ten, 9, 9), PixelAt(smooth, 0, 0));
    EXPECT_EQ(PixelAt(ten, 2, 5), PixelAt(smooth, 7, 4));
}

// The rotation cores find each row's run of inside points at once; this
// walks every destination pixel the plain way (two 16.16 sums per pixel, a
// bounds test each, the edge table for the bilinear corners) and compares.
struct PlainWalk {
    int W, H, w, h, isin, icos;
    PlainWalk(int width, int height, double angle, double zoom) : W(width), H(height) {
        double t = angle * 0.017453292519943295, c = cos(t) * zoom, s = sin(t) * zoom;
        w = (int)ceil(fabs(c) * W + fabs(s) * H);
        h = (int)ceil(fabs(s) * W + fabs(c) * H);
        double inv = 65536.0 / (zoom * zoom);
        isin = (int)(s * inv), icos = (int)(c * inv);
    }
    static Uint32 Lerp(Uint32 a, Uint32 b, int f) { return (Uint32)(((((int)b - (int)a) * f) >> 16) + (int)a); }
    static Uint32 Mix(Uint32 tl, Uint32 tr, Uint32 bl, Uint32 br, int ex, int ey) {
        Uint32 out = 0;
        for (int k = 0; k < 32; k += 8) {
            Uint32 t1 = Lerp(tl >> k & 255, tr >> k & 255, ex), t2 = Lerp(bl >> k & 255, br >> k & 255, ex);
            out |= Lerp(t1, t2, ey) << k;
        }
        return out;
    }
    // The destination pixel (x, y), or fill when it is not written.
    Uint32 At(SDL_Surface* src, int x, int y, bool smooth, Uint32 fill) const {
        long long cx = w >> 1, cy = h >> 1, dy = cy - y;
        long long sdx = cx * 65536 - (long long)icos * cx + (long long)isin * dy + (long long)(W - w) * 32768 +
                        (long long)icos * x;
        long long sdy = cy * 65536 - (long long)isin * cx - (long long)icos * dy + (long long)(H - h) * 32768 +
                        (long long)isin * x;
        int sx = (int)(sdx >> 16), sy = (int)(sdy >> 16);
        if (!smooth) return sx >= 0 && sy >= 0 && sx < W && sy < H ? PixelAt(src, sx, sy) : fill;
        if (sx < -1 || sy < -1 || sx >= W || sy >= H) return fill;
        auto P = [&](int px, int py) { return PixelAt(src, px < 0 ? 0 : px, py < 0 ? 0 : py); };
        int Wm = W - 1, Hm = H - 1;
        Uint32 tl, tr, bl, br;
        if (sx >= 0 && sx < Wm && sy >= 0 && sy < Hm)
            tl = P(sx, sy), tr = P(sx + 1, sy), bl = P(sx, sy + 1), br = P(sx + 1, sy + 1);
        else if ((sx == Wm || sx == -1) && (sy == Hm || sy == -1))
            tl = tr = bl = br = P(sx, sy);
        else if (sx == -1)
            tl = tr = bl = P(0, sy), br = P(0, sy + 1);
        else if (sy == -1)
            tl = tr = bl = P(sx, 0), br = P(sx + 1, 0);
        else if (sx == Wm)
            tl = tr = P(sx, sy), bl = br = P(sx, sy + 1);
        else
            tl = P(sx, sy), tr = bl = br = P(sx + 1, sy);
        return Mix(tl, tr, bl, br, (int)(sdx & 0xFFFF), (int)(sdy & 0xFFFF));
    }
};

TEST_F(TransformTest, RotationsMatchThePlainWalk) {
    struct Case {
        int w, h;
        double angle, zoom;
    } cases[] = {{10, 10, 45.0, 1.0}, {13, 7, 30.0, 1.0},  {7, 13, -75.0, 1.7}, {16, 9, 123.0, 0.6},
                 {9, 16, 200.0, 2.3}, {5, 3, 271.0, 3.1},  {1, 12, 33.0, 1.0},  {12, 1, 10.0, 4.0},
                 {20, 20, 359.0, 0.3}, {8, 8, -0.5, 1.0}};
    for (const Case& c : cases) {
        for (int bpp : {32, 8}) {
            for (int smooth : {0, 1}) {
                if (bpp == 8 && smooth) continue;
                SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.angle) +
                             " zoom " + std::to_string(c.zoom) + ", " + std::to_string(bpp) + " bpp, smooth " +
                             std::to_string(smooth));
                SDL_Surface* src = Keep(bpp == 32 ? Make32(c.w, c.h) : Make(c.w, c.h, 8));
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        PutPixelAt(src, x, y, bpp == 8 ? (Uint32)(x * 13 + y * 7) % 250 : (Uint32)(x * 0x0B1F07 + y * 0x3A0411) & 0xFFFFFF);
                SDL_Surface* out = Keep(fx.RotateResize(src, 0, smooth, c.angle, c.zoom));
                ASSERT_NE(nullptr, out);
                PlainWalk walk(c.w, c.h, c.angle, c.zoom);
                ASSERT_EQ(walk.w, out->w);
                ASSERT_EQ(walk.h, out->h);
                Uint32 fill = bpp == 8 ? 0xFF : 0xFF00FF;
                for (int y = 0; y < out->h; ++y)
                    for (int x = 0; x < out->w; ++x)
                        ASSERT_EQ(walk.At(src, x, y, smooth, fill), PixelAt(out, x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(TransformTest, RotationKeysAndFormats) {
    // 32 bits without alpha channel or key: magenta background, keyed.
    SDL_Surface* plain = Keep(Make32(10, 10));
    Number(plain);
    SDL_Surface* turned = Keep(fx.RotateResize(plain, 0, 0, 45.0, 1.0));
    ASSERT_NE(nullptr, turned);
    EXPECT_TRUE(turned->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(0xFF00FFu, turned->format->colorkey);
    EXPECT_EQ(0xFF00FFu, PixelAt(turned, 0, 0));
    EXPECT_EQ(PixelAt(plain, 4, 4), PixelAt(turned, 7, 7));  // 16.16 steps of 46340

    // 32 bits with an alpha channel: left as created, transparent, no key.
    SDL_Surface* alpha = Keep(Make32(10, 10, 0xFF000000));
    SDL_FillRect(alpha, 0, 0xFF123456);
    SDL_Surface* turnedAlpha = Keep(fx.Rotate(alpha, 0, 0, 45.0));
    EXPECT_FALSE(turnedAlpha->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(0u, PixelAt(turnedAlpha, 0, 0));
    EXPECT_EQ(0xFF123456u, PixelAt(turnedAlpha, 7, 7));

    // 8 bits without a key: index 0xFF, palette carried.
    SDL_Surface* eight = Keep(Make(10, 10, 8));
    Number(eight);
    eight->format->palette->colors[17].r = 201;
    SDL_Surface* turned8 = Keep(fx.Rotate(eight, 0, 0, 45.0));
    ASSERT_NE(nullptr, turned8);
    EXPECT_EQ(0xFFu, turned8->format->colorkey);
    EXPECT_EQ(0xFFu, PixelAt(turned8, 0, 0));
    EXPECT_EQ(201, turned8->format->palette->colors[17].r);

    // 24 bits: resized to RGBA, rotated to 32 bits without alpha.
    SDL_Surface* deep = Keep(Make(6, 6, 24));
    SDL_Surface* zoomed = Keep(fx.Resize(deep, 0, 0, 12, 12));
    SDL_Surface* rotated = Keep(fx.Rotate(deep, 0, 0, 30.0));
    const SDL_PixelFormat* z = zoomed->format;
    EXPECT_EQ(32, z->BitsPerPixel);
    EXPECT_EQ((std::vector<Uint32>{0xFF, 0xFF00, 0xFF0000, 0xFF000000}),
              (std::vector<Uint32>{z->Rmask, z->Gmask, z->Bmask, z->Amask}));
    const SDL_PixelFormat* r = rotated->format;
    EXPECT_EQ(32, r->BitsPerPixel);
    EXPECT_EQ(0u, r->Amask);

    // Below 0.001 degrees: exactly the resize by the zoom, no key fill.
    SDL_Surface* almost = Keep(fx.RotateResize(plain, 0, 0, 0.0005, 2.0));
    SDL_Surface* resized = Keep(fx.Resize(plain, 0, 0, 2.0, 2.0));
    ASSERT_EQ(20, almost->w);
    EXPECT_FALSE(almost->flags & SDL_SRCCOLORKEY);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(resized, x, y), PixelAt(almost, x, y));
}

TEST_F(TransformTest, FlipAndMirrorCopyRows) {
    SDL_Surface* src = Keep(Make32(10, 10));
    Number(src);
    SDL_Rect area = Rect(2, 3, 4, 5);
    SDL_Surface* flipped = Keep(fx.Flip(src, &area));
    ASSERT_EQ(4, flipped->w);
    ASSERT_EQ(5, flipped->h);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(PixelAt(src, 2 + x, 7 - y), PixelAt(flipped, x, y)) << x << "," << y;
    SDL_Rect row = Rect(0, 4, 10, 1);
    SDL_Surface* one = Keep(fx.Flip(src, &row));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(PixelAt(src, x, 4), PixelAt(one, x, 0));

    for (int bpp : {8, 16, 24, 32}) {
        SCOPED_TRACE(std::to_string(bpp) + " bpp");
        SDL_Surface* abc = Keep(Make(3, 1, bpp));
        for (int x = 0; x < 3; ++x) PutPixelAt(abc, x, 0, (Uint32)(0x10 + x));
        SDL_SetColorKey(abc, SDL_SRCCOLORKEY, 0x11);
        SDL_Surface* cba = Keep(fx.Mirror(abc, 0));
        ASSERT_NE(nullptr, cba);
        EXPECT_EQ(bpp, cba->format->BitsPerPixel);
        EXPECT_EQ((std::vector<Uint32>{0x12, 0x11, 0x10}),
                  (std::vector<Uint32>{PixelAt(cba, 0, 0), PixelAt(cba, 1, 0), PixelAt(cba, 2, 0)}));
        EXPECT_EQ(0x11u, cba->format->colorkey);
    }
}

// With a destination the result is drawn centred on the area as placed at
// pos (flip and mirror: at pos) and freed; the destination is returned.
TEST_F(TransformTest, OutputIntoADestination) {
    SDL_Surface* src = Keep(Make32(100, 100));
    SDL_FillRect(src, 0, 0xFF0000);
    struct Case {
        int size, from;
    } cases[] = {{50, 35}, {150, -15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        SDL_Surface* dst = Keep(Make32(200, 200));
        SDL_FillRect(dst, 0, 0x000001);
        SDL_Rect pos = Rect(10, 10, 0, 0);
        EXPECT_EQ(dst, fx.Resize(src, 0, 0, c.size, c.size, dst, &pos));
        int first = c.from < 0 ? 0 : c.from, last = c.from + c.size - 1;
        EXPECT_EQ(0xFF0000u, PixelAt(dst, first, first));
        EXPECT_EQ(0xFF0000u, PixelAt(dst, last, last));
        EXPECT_EQ(0x000001u, PixelAt(dst, last + 1, last + 1));
        if (c.from > 0) {
            EXPECT_EQ(0x000001u, PixelAt(dst, c.from - 1, c.from - 1));
        }
        EXPECT_EQ(10, pos.x);
    }
    SDL_Surface* dst = Keep(Make32(200, 200));
    SDL_FillRect(dst, 0, 0x000001);
    SDL_Rect pos = Rect(7, 9, 0, 0), area = Rect(0, 0, 20, 20);
    EXPECT_EQ(dst, fx.Mirror(src, &area, dst, &pos));
    EXPECT_EQ(0xFF0000u, PixelAt(dst, 7, 9));
    EXPECT_EQ(0x000001u, PixelAt(dst, 6, 9));
    EXPECT_EQ(dst, fx.Rotate(src, &area, 1, 33.0, dst, 0));
    EXPECT_EQ(nullptr, fx.Flip(src, 0, src, 0)) << "source and destination must differ";
}

// Flip and mirror into a destination, against the result made alone and
// drawn with the main blit (what a destination always got): the same pointer
// back and the same bytes in the destination, over formats, keys, surface
// alpha, alpha channels, palettes, clip rectangles, locked and encoded
// destinations, areas and places half or wholly outside.
enum RowOp { FLIP, MIRROR };

SDL_Surface* RunRowOp(Kandorix_IScreenFX& fx, RowOp op, SDL_Surface* src, SDL_Rect* area, SDL_Surface* dst,
                      SDL_Rect* pos) {
    return op == FLIP ? fx.Flip(src, area, dst, pos) : fx.Mirror(src, area, dst, pos);
}

// The destination drawn the way every call into one used to go.
SDL_Surface* RowOpThroughBlit(Kandorix_IScreenFX& fx, RowOp op, SDL_Surface* src, SDL_Rect* area, SDL_Surface* dst,
                              SDL_Rect* pos) {
    SDL_Surface* result = RunRowOp(fx, op, src, area, 0, 0);
    if (!result) return 0;
    SDL_Rect placement = Rect(pos ? pos->x : 0, pos ? pos->y : 0, 0, 0);
    Kandorix.Blit(result, 0, dst, &placement);
    SDL_FreeSurface(result);
    return dst;
}

// The pixel bytes of every row (an encoded surface is decoded by its lock).
std::vector<Uint8> RowBytes(SDL_Surface* s) {
    std::vector<Uint8> out;
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        const Uint8* row = (const Uint8*)s->pixels + (size_t)y * s->pitch;
        out.insert(out.end(), row, row + (size_t)s->w * s->format->BytesPerPixel);
    }
    SDL_UnlockSurface(s);
    return out;
}

void Noise(SDL_Surface* s, Uint32 seed) {
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            Uint32 v = seed % 5 == 0 ? 0x20u : seed;  // every fifth pixel the key 0x20
            PutPixelAt(s, x, y, s->format->BitsPerPixel == 32 ? v : v & ((1u << s->format->BitsPerPixel) - 1));
        }
}

// A keyed surface run-length encoded by SDL, as its first blit does.
void Encode(SDL_Surface* s) {
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0x20);
    SDL_Surface* scratch = SDL_CreateRGBSurface(0, s->w, s->h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_BlitSurface(s, 0, scratch, 0);
    SDL_FreeSurface(scratch);
}

// What a surface shows when it is drawn (through its encoding, if it has one).
std::vector<Uint8> Shown(SDL_Surface* s) {
    SDL_Surface* view = SDL_CreateRGBSurface(0, s->w, s->h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(view, 0, 0x123456);
    SDL_BlitSurface(s, 0, view, 0);
    std::vector<Uint8> bytes = RowBytes(view);
    SDL_FreeSurface(view);
    return bytes;
}

void Palette(SDL_Surface* s, int shift) {
    if (!s->format->palette) return;
    SDL_Color colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i].r = (Uint8)(i * 3 + shift), colors[i].g = (Uint8)(255 - i), colors[i].b = (Uint8)(i ^ 0x5A),
        colors[i].unused = 0;
    SDL_SetColors(s, colors, 0, 256);
}

TEST_F(TransformTest, FlipAndMirrorIntoADestinationDrawWhatTheBlitDrew) {
    struct Source {
        const char* name;
        int bpp;
        Uint32 r, g, b, a;
        bool keyed;
        int alpha;  // surface alpha, or -1
    } sources[] = {
        {"32 XRGB", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0, false, -1},
        {"32 XRGB keyed", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0, true, -1},
        {"32 XRGB alpha 128", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0, false, 128},
        {"32 XRGB alpha 255", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0, false, 255},
        {"32 ARGB", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000, false, -1},
        {"24 RGB", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0, false, -1},
        {"24 RGB keyed", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0, true, -1},
        {"16 565", 16, 0xF800, 0x07E0, 0x001F, 0, false, -1},
        {"15 555", 15, 0x7C00, 0x03E0, 0x001F, 0, false, -1},
        {"8 palette", 8, 0, 0, 0, 0, false, -1},
        {"8 palette keyed", 8, 0, 0, 0, 0, true, -1},
    };
    enum DestKind { SAME, OTHER_MASKS, OTHER_COLOURS, CLIPPED, LOCKED, ENCODED };
    const char* destNames[] = {"same format", "other masks", "other colours", "clip rectangle", "locked",
                               "run-length encoded"};
    const int places[][2] = {{3, 2}, {-5, -3}, {20, 13}, {-300, 0}, {0, 400}};
    SDL_Rect areas[] = {Rect(0, 0, 0, 0), Rect(2, 1, 7, 5), Rect(-3, -3, 6, 6)};  // the first stands for null
    for (const Source& f : sources) {
        SDL_Surface* src = Keep(SDL_CreateRGBSurface(0, 12, 9, f.bpp, f.r, f.g, f.b, f.a));
        ASSERT_NE(nullptr, src) << f.name;
        Palette(src, 0);
        Noise(src, 0xC0FFEEu + (Uint32)f.bpp);
        if (f.keyed) SDL_SetColorKey(src, SDL_SRCCOLORKEY, 0x20);
        if (f.alpha >= 0) SDL_SetAlpha(src, SDL_SRCALPHA, (Uint8)f.alpha);
        for (int kind = SAME; kind <= ENCODED; ++kind)
            for (const auto& place : places)
                for (SDL_Rect& area : areas)
                    for (RowOp op : {FLIP, MIRROR}) {
                        SCOPED_TRACE(std::string(f.name) + ", " + destNames[kind] + " at " + std::to_string(place[0]) +
                                     "," + std::to_string(place[1]) + ", area x " + std::to_string(area.x) + " w " +
                                     std::to_string(area.w) + (op == FLIP ? ", flip" : ", mirror"));
                        Uint32 rmask = kind == OTHER_MASKS ? f.b : f.r, bmask = kind == OTHER_MASKS ? f.r : f.b;
                        SDL_Surface* dst[2];
                        for (SDL_Surface*& d : dst) {
                            d = Keep(SDL_CreateRGBSurface(0, 25, 16, f.bpp, rmask, f.g, bmask, f.a));
                            Palette(d, kind == OTHER_COLOURS ? 1 : 0);
                            Noise(d, 77);
                            SDL_Rect clip = Rect(4, 3, 15, 9);
                            if (kind == CLIPPED) SDL_SetClipRect(d, &clip);
                            if (kind == ENCODED) Encode(d);
                        }
                        SDL_Rect* a = area.w ? &area : 0;
                        SDL_Rect pos[2] = {Rect(place[0], place[1], 0, 0), Rect(place[0], place[1], 0, 0)};
                        if (kind == LOCKED) SDL_LockSurface(dst[0]), SDL_LockSurface(dst[1]);
                        SDL_Surface* drawn = RunRowOp(fx, op, src, a, dst[0], &pos[0]);
                        SDL_Surface* blitted = RowOpThroughBlit(fx, op, src, a, dst[1], &pos[1]);
                        if (kind == LOCKED) SDL_UnlockSurface(dst[0]), SDL_UnlockSurface(dst[1]);
                        EXPECT_EQ(blitted == dst[1], drawn == dst[0]);
                        ASSERT_EQ(RowBytes(dst[1]), RowBytes(dst[0]));
                        ASSERT_EQ(Shown(dst[1]), Shown(dst[0]));
                        EXPECT_EQ(place[0], pos[0].x) << "the caller's place is not written";
                    }
    }
}

// A destination over the same pixel memory as the source: the picture is
// read whole before any of it is overwritten, as through the result.
TEST_F(TransformTest, FlipAndMirrorIntoOverlappingMemory) {
    for (RowOp op : {FLIP, MIRROR}) {
        std::vector<Uint32> memory[2];
        SDL_Surface* src[2];
        SDL_Surface* dst[2];
        for (int i = 0; i < 2; ++i) {
            memory[i].assign(20 * 30, 0);
            src[i] = Keep(SDL_CreateRGBSurfaceFrom(memory[i].data(), 20, 20, 32, 80, 0xFF0000, 0xFF00, 0xFF, 0));
            dst[i] = Keep(
                SDL_CreateRGBSurfaceFrom(memory[i].data() + 20 * 6, 20, 24, 32, 80, 0xFF0000, 0xFF00, 0xFF, 0));
            Noise(src[i], 5);
        }
        SDL_Rect pos[2] = {Rect(1, 0, 0, 0), Rect(1, 0, 0, 0)};
        EXPECT_EQ(dst[0], RunRowOp(fx, op, src[0], 0, dst[0], &pos[0]));
        EXPECT_EQ(dst[1], RowOpThroughBlit(fx, op, src[1], 0, dst[1], &pos[1]));
        EXPECT_EQ(memory[1], memory[0]) << (op == FLIP ? "flip" : "mirror");
    }
}

// Sources of other depths go through a 32-bit working copy: a colour key
// and a surface alpha must come out as transparency, never as black or as
// an opaque picture.
TEST_F(TransformTest, KeyedAndTranslucentSourcesOfOtherDepths) {
    SDL_Surface* src = Keep(Make(8, 8, 16));
    Uint32 magenta = SDL_MapRGB(src->format, 255, 0, 255), white = SDL_MapRGB(src->format, 255, 255, 255);
    SDL_Rect left = Rect(0, 0, 4, 8), right = Rect(4, 0, 4, 8);
    SDL_FillRect(src, &left, magenta);
    SDL_FillRect(src, &right, white);
    SDL_SetColorKey(src, SDL_SRCCOLORKEY, magenta);

    // Drawn onto green: keyed pixels show green, white ones white.
    auto onGreen = [&](SDL_Surface* picture, int x, int y) {
        SDL_Surface* green = Keep(Make32(picture->w, picture->h));
        SDL_FillRect(green, 0, 0x00FF00);
        SDL_BlitSurface(picture, 0, green, 0);
        return PixelAt(green, x, y) & 0xFFFFFF;
    };
    SDL_Surface* zoomed = Keep(fx.Resize(src, 0, 0, 16, 16));
    ASSERT_NE(nullptr, zoomed);
    EXPECT_EQ(0x00FF00u, onGreen(zoomed, 2, 2));
    EXPECT_EQ(0xFFFFFFu, onGreen(zoomed, 12, 2));
    SDL_Surface* turned = Keep(fx.Rotate(src, 0, 0, 90.0));  // (x, y) shows source (8 - y, x)
    ASSERT_NE(nullptr, turned);
    EXPECT_EQ(0x00FF00u, onGreen(turned, 3, 6));
    EXPECT_EQ(0xFFFFFFu, onGreen(turned, 3, 2));
    EXPECT_EQ(0x00FF00u, onGreen(turned, 3, 0)) << "the key fill";

    // A surface alpha of 128 stays a half-transparent picture.
    SDL_SetColorKey(src, 0, 0);
    SDL_SetAlpha(src, SDL_SRCALPHA, 128);
    SDL_Surface* halfZoomed = Keep(fx.Resize(src, 0, 0, 16, 16));
    EXPECT_EQ(128u, PixelAt(halfZoomed, 12, 2) >> 24);
    SDL_Surface* halfTurned = Keep(fx.Rotate(src, 0, 0, 90.0));
    EXPECT_TRUE(halfTurned->flags & SDL_SRCALPHA);
    EXPECT_EQ(128, halfTurned->format->alpha);
    for (SDL_Surface* half : {halfZoomed, halfTurned}) {
        Uint32 c = onGreen(half, 3, 2) >> 16;  // red: half of white over green
        EXPECT_NEAR(128, (int)c, 2);
    }

    // 32-bit sources keep their own key and surface alpha.
    SDL_Surface* deep = Keep(Make32(4, 4));
    SDL_SetColorKey(deep, SDL_SRCCOLORKEY, 0x123456);
    SDL_SetAlpha(deep, SDL_SRCALPHA, 90);
    SDL_Surface* deepZoomed = Keep(fx.Resize(deep, 0, 0, 8, 8));
    EXPECT_EQ(0x123456u, deepZoomed->format->colorkey);
    EXPECT_EQ(90, deepZoomed->format->alpha);
}

// Sizes SDL cannot hold, numbers that are not finite and refused pairs give
// null and leave nothing behind; 16.16 sums that leave 32 bits stay exact.
TEST_F(TransformTest, HostileArgumentsGiveNull) {
    LogCapture log("transform_hostile.log", 5, "transforms");
    SDL_Surface* src = Keep(Make32(10, 10));
    SDL_Surface* eight = Keep(Make(10, 10, 8));
    const double nan = NAN, inf = INFINITY;
    struct Case {
        const char* name;
        SDL_Surface* out;
        const char* logged;  // 0: refused silently
    } cases[] = {
        {"null source", fx.Resize(0, 0, 0, 5, 5), 0},
        {"source as destination", fx.Resize(src, 0, 0, 5, 5, src), 0},
        {"null rotation", fx.Rotate(0, 0, 0, 30.0), 0},
        {"null flip", fx.Flip(0, 0), 0},
        {"null mirror", fx.Mirror(0, 0), 0},
        {"width 65536", fx.Resize(src, 0, 0, 65536, 5), "beyond what a surface can hold"},
        {"height -65536", fx.Resize(src, 0, 1, 5, -65536), "beyond what a surface can hold"},
        {"width INT_MIN", fx.Resize(src, 0, 0, (int)0x80000000, 5), "beyond what a surface can hold"},
        {"32-bit width 20000", fx.Resize(src, 0, 0, 20000, 5), "could not be created"},
        {"8-bit 65535 x 65535", fx.Resize(eight, 0, 0, 65535, 65535), "could not be created"},
        {"zoom NaN", fx.Resize(src, 0, 0, nan, 1.0), "finite"},
        {"zoom infinite", fx.Resize(src, 0, 0, 1.0, -inf), "finite"},
        {"zoom 1e300", fx.Resize(src, 0, 0, 1e300, 1.0), "beyond what a surface can hold"},
        {"angle NaN", fx.RotateResize(src, 0, 0, nan, 1.0), "finite"},
        {"angle infinite", fx.Rotate(src, 0, 1, inf), "finite"},
        {"rotation zoom NaN", fx.RotateResize(src, 0, 0, 30.0, nan), "finite"},
        {"rotation zoom 1e6", fx.RotateResize(src, 0, 0, 30.0, 1e6), "beyond what a surface can hold"},
        {"small angle, zoom 1e300", fx.RotateResize(src, 0, 0, 0.0, 1e300), "beyond what a surface can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nullptr, c.out);
        Keep(c.out);
    }
    for (const Case& c : cases)
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged)) << c.name;
        }

    // A tall 8-bit strip (SDL allows heights up to 65535): 16.16 steps and
    // rotation sums beyond 32 bits.
    SDL_Surface* strip = Keep(Make(1, 60000, 8));
    ASSERT_NE(nullptr, strip);
    PutPixelAt(strip, 0, 0, 7);
    PutPixelAt(strip, 0, 59999, 9);
    SDL_Surface* first = Keep(fx.Resize(strip, 0, 0, 1, 1));
    SDL_Surface* last = Keep(fx.Resize(strip, 0, 0, 1, -1));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(7u, PixelAt(first, 0, 0));
    EXPECT_EQ(9u, PixelAt(last, 0, 0));
    SDL_Surface* shrunk = Keep(fx.RotateResize(strip, 0, 0, 0.002, 0.001));
    ASSERT_NE(nullptr, shrunk);
    EXPECT_EQ(1, shrunk->w);
    EXPECT_NEAR(60, shrunk->h, 1);
    SDL_Surface* spun = Keep(fx.Rotate(src, 0, 0, 1e300));  // huge but finite
    EXPECT_NE(nullptr, spun);
}

// Drawn into the screen, a transform's image goes through the cursor's
// protection for the area it covers: the cursor comes back on top of it, and
// the background the cursor puts back when it moves holds the new image.
class TransformOnScreenTest : public DummyScreenTest {
protected:
    TransformOnScreenTest() : DummyScreenTest(64, 48) {}
};

TEST_F(TransformOnScreenTest, DrawnUnderTheCursorAndKeptWhenItMoves) {
    ICursor->Init();
    ICursor->SetSmooth(0);
    SDL_Surface* scr = Kandorix.screen;
    Uint32 blue = SDL_MapRGB(scr->format, 0, 0, 255), red = SDL_MapRGB(scr->format, 255, 0, 0),
           green = SDL_MapRGB(scr->format, 0, 255, 0);
    SDL_Surface* src = Make32(10, 10);
    SDL_FillRect(src, 0, 0xFF0000);
    const char* names[] = {"Resize", "Resize by factors", "RotateResize", "Flip", "Mirror"};
    for (int op = 0; op < 5; ++op) {
        SCOPED_TRACE(names[op]);
        SDL_FillRect(scr, 0, blue);
        char id = ShowGreenCursor(20, 20);  // covers 20..27
        ASSERT_GE(id, 0);
        SDL_Rect pos = Rect(16, 16, 0, 0);  // the image covers 16..25
        SDL_Surface* out = 0;
        switch (op) {
            case 0: out = IScreenFX->Resize(src, 0, 0, 10, 10, scr, &pos); break;
            case 1: out = IScreenFX->Resize(src, 0, 0, 1.0, 1.0, scr, &pos); break;
            case 2: out = IScreenFX->RotateResize(src, 0, 0, 90.0, 1.0, scr, &pos); break;
            case 3: out = IScreenFX->Flip(src, 0, scr, &pos); break;
            case 4: out = IScreenFX->Mirror(src, 0, scr, &pos); break;
        }
        EXPECT_EQ(scr, out);
        ICursor->Update();
        EXPECT_EQ(green, PixelAt(scr, 22, 22)) << "the cursor is drawn on top again";
        EXPECT_EQ(red, PixelAt(scr, 17, 17));
        MoveCursor(40, 30);
        EXPECT_EQ(red, PixelAt(scr, 22, 22)) << "the image stays where the cursor was";
        EXPECT_EQ(blue, PixelAt(scr, 26, 26));
        EXPECT_EQ(green, PixelAt(scr, 41, 31));
        ICursor->Delete(id);
    }
    SDL_FreeSurface(src);
}

}  // namespace
