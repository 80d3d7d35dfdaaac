// Pixel-exact collision: inclusive box ends, the scan grid of the collision
// step, what counts as a solid pixel, frame offsets inside a sheet, points
// outside a surface, and the debug outlines with and without a screen.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "graphics/Graphics.h"
#include "VideoFixture.h"

namespace {

const Uint32 kKey = 0x00FF00FF;  // magenta, the key of the keyed surfaces

SDL_Surface* AlphaSurface(int w, int h) {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000);
}

SDL_Surface* KeyedSurface(int w, int h, Uint32 key = kKey) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, key);
    SDL_FillRect(s, 0, key);
    return s;
}

void Put(SDL_Surface* s, int x, int y, Uint32 v) { ((Uint32*)((Uint8*)s->pixels + y * s->pitch))[x] = v; }

SDL_Rect Box(int x, int y, int w, int h) {
    SDL_Rect r;
    r.x = (Sint16)x, r.y = (Sint16)y, r.w = (Uint16)w, r.h = (Uint16)h;
    return r;
}

class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override { prim = new Kandorix_IPrimitives(); }
    void TearDown() override {
        for (size_t i = 0; i < surfaces.size(); ++i) SDL_FreeSurface(surfaces[i]);
        delete prim;
    }
    SDL_Surface* Keep(SDL_Surface* s) {
        surfaces.push_back(s);
        return s;
    }
    SDL_Surface* Solid(int w, int h) {
        SDL_Surface* s = Keep(KeyedSurface(w, h));
        SDL_FillRect(s, 0, 0xFFFFFF);
        return s;
    }
    int Collide(SDL_Surface* a, SDL_Rect b1, SDL_Surface* b, SDL_Rect b2, SDL_Rect* o1 = 0, SDL_Rect* o2 = 0) {
        return prim->PixelCollision(a, &b1, b, &b2, 0, o1, o2);
    }
    Kandorix_IPrimitives* prim = 0;
    std::vector<SDL_Surface*> surfaces;
};

TEST_F(CollisionTest, BoxesUseInclusiveEnds) {
    SDL_Surface* a = Solid(20, 20);
    SDL_Surface* b = Solid(20, 20);
    struct Case {
        int x, y, hit;
    } cases[] = {
        {10, 0, 0}, {9, 0, 1}, {0, 10, 0}, {0, 9, 1}, {-10, 0, 0}, {-9, -9, 1}, {9, 9, 1}, {10, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(c.hit, Collide(a, Box(0, 0, 10, 10), b, Box(c.x, c.y, 10, 10)));
        EXPECT_EQ(c.hit, Collide(b, Box(c.x, c.y, 10, 10), a, Box(0, 0, 10, 10)));
    }
}

TEST_F(CollisionTest, StepZeroComparesBoxesOnly) {
    SDL_Surface* empty1 = Keep(KeyedSurface(10, 10));
    SDL_Surface* empty2 = Keep(KeyedSurface(10, 10));
    prim->SetCollisionMethod(0);
    EXPECT_EQ(1, Collide(empty1, Box(0, 0, 10, 10), empty2, Box(5, 5, 10, 10)));
    EXPECT_EQ(0, Collide(empty1, Box(0, 0, 10, 10), empty2, Box(10, 0, 10, 10)));
    prim->SetCollisionMethod(1);
    EXPECT_EQ(0, Collide(empty1, Box(0, 0, 10, 10), empty2, Box(5, 5, 10, 10)));
}

TEST_F(CollisionTest, StepThinsTheScanInBothDirections) {
    SDL_Surface* full = Solid(8, 8);
    struct Case {
        int step, x, y, hit;
    } cases[] = {
        {3, 6, 6, 1}, {3, 0, 3, 1}, {3, 7, 6, 0}, {3, 6, 7, 0}, {3, 1, 1, 0},
        {1, 7, 7, 1}, {2, 4, 6, 1}, {2, 5, 6, 0}, {8, 0, 0, 1}, {8, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + ": " + std::to_string(c.x) + "," + std::to_string(c.y));
        SDL_Surface* dot = Keep(KeyedSurface(8, 8));
        Put(dot, c.x, c.y, 0x123456);
        prim->SetCollisionMethod(c.step);
        EXPECT_EQ(c.hit, Collide(full, Box(0, 0, 8, 8), dot, Box(0, 0, 8, 8)));
    }
}

// A step past the overlap tests its first point alone, however large: the
// scan's next position never leaves the int range (both scan paths: boxes
// inside their 32-bit surfaces, and boxes reaching past them).
TEST_F(CollisionTest, StepOfAnySizeTestsTheFirstPointAlone) {
    SDL_Surface* full = Solid(8, 8);
    for (int step : {INT_MAX, INT_MAX - 5, 70000})
        for (int side : {8, 10})
            for (int x : {0, 1}) {
                SCOPED_TRACE(std::to_string(step) + " " + std::to_string(side) + " " + std::to_string(x));
                SDL_Surface* dot = Keep(KeyedSurface(8, 8));
                Put(dot, x, 0, 0x123456);
                prim->SetCollisionMethod(step);
                EXPECT_EQ(x == 0, Collide(full, Box(20, 30, side, side), dot, Box(20, 30, side, side)));
            }
}

TEST_F(CollisionTest, SolidPixelRules) {
    SDL_Surface* full = Solid(1, 1);
    struct AlphaCase {
        Uint8 r, g, b, a;
        int solid;
    } alpha[] = {
        {0, 0, 0, 255, 0},  // opaque black counts as empty
        {255, 0, 0, 1, 1},
        {255, 255, 255, 0, 0},
        {0, 0, 1, 255, 1},
    };
    for (const AlphaCase& c : alpha) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
                     std::to_string(c.a));
        SDL_Surface* s = Keep(AlphaSurface(1, 1));
        ASSERT_TRUE(s->flags & SDL_SRCALPHA);
        Put(s, 0, 0, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
        EXPECT_EQ(c.solid, Collide(s, Box(0, 0, 1, 1), full, Box(0, 0, 1, 1)));
        EXPECT_EQ(c.solid, Collide(full, Box(0, 0, 1, 1), s, Box(0, 0, 1, 1)));
    }

    struct KeyCase {
        Uint32 key, pixel;
        int solid;
    } keyed[] = {
        {kKey, kKey, 0},
        {kKey, 0, 1},  // black is a colour like any other here
        {kKey, kKey + 1, 1},
        {0xFFFFFFFF, 0, 1},  // no colour key: only the value 0xFFFFFFFF matches it
        {0xFFFFFFFF, 0x00FFFFFF, 1},
        {0xFFFFFFFF, 0xFFFFFFFF, 0},
    };
    for (const KeyCase& c : keyed) {
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.pixel));
        SDL_Surface* s = Keep(KeyedSurface(1, 1, c.key));
        Put(s, 0, 0, c.pixel);
        EXPECT_EQ(c.solid, Collide(s, Box(0, 0, 1, 1), full, Box(0, 0, 1, 1)));
    }
}

TEST_F(CollisionTest, OffsetsSelectTheTestedPartOfASheet) {
    SDL_Surface* sheet = Keep(KeyedSurface(20, 10));  // frame 0 empty, frame 1 solid at (3, 4)
    Put(sheet, 13, 4, 0x000000);
    SDL_Surface* full = Solid(10, 10);
    SDL_Rect frame1 = Box(10, 0, 0, 0);
    EXPECT_EQ(0, Collide(sheet, Box(50, 50, 10, 10), full, Box(50, 50, 10, 10)));
    EXPECT_EQ(1, Collide(sheet, Box(50, 50, 10, 10), full, Box(50, 50, 10, 10), &frame1, 0));
    EXPECT_EQ(1, Collide(full, Box(50, 50, 10, 10), sheet, Box(50, 50, 10, 10), 0, &frame1));
    // The solid pixel sits at screen (53, 54): a box that starts right after it misses.
    EXPECT_EQ(0, Collide(sheet, Box(50, 50, 10, 10), full, Box(54, 50, 6, 10), &frame1, 0));
    EXPECT_EQ(1, Collide(sheet, Box(50, 50, 10, 10), full, Box(53, 54, 1, 1), &frame1, 0));
}

TEST_F(CollisionTest, OtherDepthsFollowTheSameRules) {
    SDL_Surface* full = Solid(10, 10);
    for (int bpp : {8, 16, 24}) {
        SCOPED_TRACE(bpp);
        SDL_Surface* s = Keep(SDL_CreateRGBSurface(SDL_SWSURFACE, 20, 10, bpp, 0, 0, 0, 0));
        SDL_SetColorKey(s, SDL_SRCCOLORKEY, 3);
        SDL_FillRect(s, 0, 3);
        SDL_Rect pixel = Box(13, 4, 1, 1);
        SDL_FillRect(s, &pixel, 0);
        SDL_Rect frame1 = Box(10, 0, 0, 0);
        EXPECT_EQ(0, Collide(s, Box(0, 0, 10, 10), full, Box(0, 0, 10, 10)));
        EXPECT_EQ(1, Collide(s, Box(0, 0, 10, 10), full, Box(0, 0, 10, 10), &frame1, 0));
        EXPECT_EQ(0, Collide(s, Box(0, 0, 10, 10), full, Box(4, 0, 6, 10), &frame1, 0));
    }

    SDL_Surface* alpha16 = Keep(SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 1, 16, 0xF000, 0x0F00, 0x00F0, 0x000F));
    ((Uint16*)alpha16->pixels)[0] = 0x000F;  // opaque black
    ((Uint16*)alpha16->pixels)[1] = 0x1001;  // faint red
    EXPECT_EQ(0, Collide(alpha16, Box(0, 0, 1, 1), full, Box(0, 0, 1, 1)));
    EXPECT_EQ(1, Collide(alpha16, Box(0, 0, 2, 1), full, Box(1, 0, 1, 1)));
}

TEST_F(CollisionTest, IndexPastAShortPaletteIsEmpty) {
    // An 8-bit surface marked with per-pixel alpha and a 4-colour palette:
    // index 1 is white (solid), index 200 has no colour and must count as
    // empty without reading past the palette.
    SDL_Surface* s = Keep(SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 1, 8, 0, 0, 0, 0));
    SDL_Color colours[4] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    SDL_SetPalette(s, SDL_LOGPAL, colours, 0, 4);
    SDL_Color stale = {255, 255, 255, 0};  // what lies beyond the palette's end
    s->format->palette->colors[200] = stale;
    s->format->palette->ncolors = 4;
    SDL_SetAlpha(s, SDL_SRCALPHA, 255);
    ((Uint8*)s->pixels)[0] = 200;
    ((Uint8*)s->pixels)[1] = 1;
    SDL_Surface* full = Solid(2, 1);
    EXPECT_EQ(0, Collide(s, Box(0, 0, 1, 1), full, Box(0, 0, 1, 1)));
    EXPECT_EQ(1, Collide(s, Box(0, 0, 2, 1), full, Box(1, 0, 1, 1)));
}

TEST_F(CollisionTest, PointsOutsideASurfaceAreEmpty) {
    // Every pixel of `keyed` is its key, and its key is not 0: a read outside
    // the surface must not make up a solid pixel.
    SDL_Surface* keyed = Keep(KeyedSurface(10, 10, 5));
    SDL_Surface* full = Solid(30, 30);
    EXPECT_EQ(0, Collide(keyed, Box(0, 0, 30, 30), full, Box(0, 0, 30, 30)));
    SDL_Rect before = Box(-5, -5, 0, 0), after = Box(8, 8, 0, 0);
    EXPECT_EQ(0, Collide(keyed, Box(0, 0, 10, 10), full, Box(0, 0, 10, 10), &before, 0));
    EXPECT_EQ(0, Collide(keyed, Box(0, 0, 10, 10), full, Box(0, 0, 10, 10), &after, 0));
    // A surface smaller than its box collides only where it has pixels.
    SDL_Surface* small = Solid(4, 4);
    EXPECT_EQ(0, Collide(small, Box(0, 0, 20, 20), full, Box(4, 0, 16, 20)));
    EXPECT_EQ(1, Collide(small, Box(0, 0, 20, 20), full, Box(3, 3, 16, 16)));
}

TEST_F(CollisionTest, DebugWithoutAScreenOnlyTests) {
    ASSERT_EQ(nullptr, Kandorix.screen);
    SDL_Surface* a = Solid(10, 10);
    SDL_Rect b1 = Box(0, 0, 10, 10), b2 = Box(5, 5, 10, 10), far = Box(100, 0, 10, 10);
    EXPECT_EQ(1, prim->PixelCollision(a, &b1, a, &b2, 1, 0, 0));
    EXPECT_EQ(0, prim->PixelCollision(a, &b1, a, &far, 1, 0, 0));
}

class CollisionDebugTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenDummyScreen(64, 64));
        screen = Kandorix.screen;
        SDL_FillRect(screen, 0, 0);  // sdl12-compat does not clear a new screen
        blue = SDL_MapRGBA(screen->format, 0, 0, 255, 255);
        red = SDL_MapRGBA(screen->format, 255, 0, 0, 255);
    }
    void TearDown() override {
        CollisionTest::TearDown();
        Kandorix.Quit();
    }
    Uint32 At(int x, int y) { return prim->GetPixel(screen, x, y, 1); }
    SDL_Surface* screen = 0;
    Uint32 blue = 0, red = 0;
};

TEST_F(CollisionDebugTest, OutlinesBothBoxesAndTheOverlap) {
    SDL_Surface* a = Solid(10, 10);
    SDL_Rect b1 = Box(2, 2, 10, 10), b2 = Box(30, 30, 5, 5);
    EXPECT_EQ(0, prim->PixelCollision(a, &b1, a, &b2, 1, 0, 0));
    EXPECT_EQ(blue, At(2, 2));
    EXPECT_EQ(blue, At(11, 11));
    EXPECT_EQ(0u, At(12, 12));
    EXPECT_EQ(blue, At(34, 30));
    EXPECT_EQ(0u, At(7, 7));

    SDL_FillRect(screen, 0, 0);
    b2 = Box(8, 6, 10, 10);  // overlap x 8..11, y 6..11
    EXPECT_EQ(1, prim->PixelCollision(a, &b1, a, &b2, 1, 0, 0));
    EXPECT_EQ(red, At(8, 6));
    EXPECT_EQ(red, At(11, 11));  // drawn over box1's corner
    EXPECT_EQ(red, At(9, 11));
    EXPECT_EQ(blue, At(17, 15));

    SDL_FillRect(screen, 0, 0);
    prim->SetCollisionMethod(0);
    EXPECT_EQ(1, prim->PixelCollision(a, &b1, a, &b2, 1, 0, 0));
    EXPECT_EQ(blue, At(11, 11));
    EXPECT_EQ(blue, At(9, 6));  // box2's top row, not painted red
}

}  // namespace
