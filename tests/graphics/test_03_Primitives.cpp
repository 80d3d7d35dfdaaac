// Pixel access and drawing primitives: exact pixels at every depth, bounds
// and clip handling, the 16-bit spans of lines and boxes, box-versus-rectangle
// ends, clamped free lines, failed locks and the cursor protection of boxes
// and rectangles (the cursor's two hooks are replaced here to watch them).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/Graphics.h"
#include "TestSupport.h"

// ---------------------------------------------------------------------------
// Test doubles: the library's calls of SDL_LockSurface and of the cursor's
// RestoreBG/CopyBG resolve to these definitions of the test executable.
// ---------------------------------------------------------------------------
namespace {

// Surfaces that report SDL_MUSTLOCK without a video driver behind them: the
// doubles below lock and unlock them by count, or refuse while asked to.
std::set<SDL_Surface*> g_lockable;
// While true, the lock double below refuses every surface in g_lockable with the SDL error
// "surface lost" and -1. SetUp and TearDown both clear it, so a refusal cannot carry into the next
// test.
bool g_refuseLocks = false;

// Records, in call order, each call the library makes to the two cursor hooks, the area handed to
// RestoreBG, and one pixel read at the moment of each call. The pixel samples show whether a hook
// ran before or after the drawing. Reset assigns a default object, which also clears surface, x, y
// and restoreResult.
struct CursorWatch {
    std::vector<std::string> calls;
    std::vector<SDL_Rect> areas;
    // Returned by the RestoreBG double. The tests set it to 1 before they expect CopyBG to follow,
    // and leave it at 0 otherwise.
    int restoreResult = 0;
    SDL_Surface* surface = 0;  // pixel (x, y) of it is sampled at each call
    int x = 0, y = 0;
    std::vector<Uint32> sampled;
    void Reset() { *this = CursorWatch(); }
    void Sample() {
        // Reads the surface as 32-bit: the row starts y * pitch bytes in, then x counts whole
        // Uint32 pixels, so it is meaningful only on the 32-bit surfaces Make gives by default.
        if (surface) sampled.push_back(((Uint32*)((Uint8*)surface->pixels + y * surface->pitch))[x]);
    }
} g_cursor;

}  // namespace

// Defined with C linkage in the test executable so the library's lock calls bind here. Surfaces
// outside g_lockable pass to the next definition found by dlsym(RTLD_NEXT). Lockable surfaces are
// only counted and never reach a video driver.
extern "C" int SDL_LockSurface(SDL_Surface* surface) {
    typedef int (*LockFn)(SDL_Surface*);
    // Static, so the real function is looked up once, on the first call.
    static LockFn real = (LockFn)dlsym(RTLD_NEXT, "SDL_LockSurface");
    if (!g_lockable.count(surface)) return real(surface);
    if (g_refuseLocks) {
        SDL_SetError("surface lost");
        return -1;
    }
    // Counting instead of flagging lets the tests require locked == 0 after every call, which
    // proves each successful lock was paired with exactly one unlock.
    ++surface->locked;
    return 0;
}

extern "C" void SDL_UnlockSurface(SDL_Surface* surface) {
    typedef void (*UnlockFn)(SDL_Surface*);
    static UnlockFn real = (UnlockFn)dlsym(RTLD_NEXT, "SDL_UnlockSurface");
    if (!g_lockable.count(surface)) return real(surface);
    --surface->locked;  // unbalanced unlocks show as a negative count
}

// A null area is recorded as {-1, -1, 0, 0} so it can be told apart from any real rectangle the
// library passes.
int Kandorix_ICursor::RestoreBG(SDL_Rect* area) {
    g_cursor.calls.push_back("RestoreBG");
    g_cursor.areas.push_back(area ? *area : SDL_Rect{-1, -1, 0, 0});
    g_cursor.Sample();
    return g_cursor.restoreResult;
}

void Kandorix_ICursor::CopyBG() {
    g_cursor.calls.push_back("CopyBG");
    g_cursor.Sample();
}

namespace {

// A set of (x, y) pairs, so comparisons ignore drawing order and points plotted twice.
typedef std::set<std::pair<int, int> > Points;

// Inked compares whole 32-bit values against this, so it can never match the zero background of a
// new or cleared surface.
const Uint32 kInk = 0xFF123456;

// 8-bit surfaces are palettised with no masks and 16-bit ones use 565 masks. Any other depth gives
// 32-bit with an alpha mask in the top byte, which is what Make defaults to and what Inked and
// CursorWatch::Sample assume.
SDL_Surface* NewSurface(int w, int h, int bpp) {
    switch (bpp) {
        case 8: return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0);
        case 16: return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
        case 24: return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
        default: return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000);
    }
}

// Every pixel of a 32-bit surface that holds kInk.
Points Inked(SDL_Surface* s) {
    // Scans the whole surface, not only its clip, so a write outside the clip also shows.
    Points p;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (((Uint32*)((Uint8*)s->pixels + y * s->pitch))[x] == kInk) p.insert(std::make_pair(x, y));
    return p;
}

// Empty when x1 > x2 or y1 > y2.
Points Span(int x1, int y1, int x2, int y2) {  // inclusive block of points
    Points p;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) p.insert(std::make_pair(x, y));
    return p;
}

// Removing the interior leaves the border, for example Outline(0, 0, 4, 4) keeps 25 - 9 = 16
// points. A block one or two pixels wide has no interior, so the whole block stays.
Points Outline(int x1, int y1, int x2, int y2) {
    Points p = Span(x1, y1, x2, y2), inner = Span(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
    for (Points::iterator it = inner.begin(); it != inner.end(); ++it) p.erase(*it);
    return p;
}

class PrimitivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new log file per test, which the failed-lock test searches for its error line.
        ILogSystem.Init("primitives.log", LOG_NEWFILE, 5, "Primitives tests");
        // A fresh object per test, so the collision step starts at its default of 1.
        prim = new Kandorix_IPrimitives();
        g_cursor.Reset();
        g_refuseLocks = false;
    }
    void TearDown() override {
        g_refuseLocks = false;
        for (size_t i = 0; i < surfaces.size(); ++i) {
            // Undoes MakeLockable's marking before freeing. The erase happens before
            // SDL_FreeSurface so the set never holds a freed pointer that a later allocation could
            // reuse.
            surfaces[i]->flags &= ~SDL_ASYNCBLIT;
            g_lockable.erase(surfaces[i]);
            SDL_FreeSurface(surfaces[i]);
        }
        delete prim;
        // The cursor test points this global at memory it frees, and no later test may call
        // through it.
        ICursor = 0;
        ILogSystem.Init(0, 0, 0, 0);
    }
    // Every surface is kept for TearDown to free.
    SDL_Surface* Make(int w, int h, int bpp = 32) {
        SDL_Surface* s = NewSurface(w, h, bpp);
        surfaces.push_back(s);
        return s;
    }
    // A software surface that SDL_MUSTLOCK reports as needing a lock.
    SDL_Surface* MakeLockable(int w, int h) {
        SDL_Surface* s = Make(w, h);
        // In SDL 1.2, SDL_MUSTLOCK is true for a surface with SDL_ASYNCBLIT. Registering it in
        // g_lockable routes its lock calls to the counting double.
        s->flags |= SDL_ASYNCBLIT;
        g_lockable.insert(s);
        return s;
    }
    Kandorix_IPrimitives* prim = 0;
    std::vector<SDL_Surface*> surfaces;
};

// ---------------------------------------------------------------------------
// Single pixels
// ---------------------------------------------------------------------------
TEST_F(PrimitivesTest, PixelsRoundTripAtEveryDepthInTheirOwnLayout) {
    // written carries more bits than the depth holds, and readBack is what survives. For 8-bit,
    // 0x1234567A keeps 0x7A. bytes lists memory from the lowest address, low byte first.
    struct Case {
        int bpp;
        Uint32 written, readBack;
        std::vector<Uint8> bytes;  // the pixel's bytes in memory
    } cases[] = {
        {8, 0x1234567A, 0x7A, {0x7A}},
        {16, 0x1234ABCD, 0xABCD, {0xCD, 0xAB}},
        {24, 0x00A1B2C3, 0x00A1B2C3, {0xC3, 0xB2, 0xA1}},
        {32, 0xA1B2C3D4, 0xA1B2C3D4, {0xD4, 0xC3, 0xB2, 0xA1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        SDL_Surface* s = Make(8, 4, c.bpp);
        prim->PutPixelColor(s, 5, 2, c.written, 1);
        EXPECT_EQ(c.readBack, prim->GetPixel(s, 5, 2, 1));
        // Row 2 starts 2 * pitch bytes in, then 5 pixels of BytesPerPixel each, which is 15 bytes
        // for 24-bit.
        const Uint8* p = (Uint8*)s->pixels + 2 * s->pitch + 5 * s->format->BytesPerPixel;
        EXPECT_EQ(c.bytes, std::vector<Uint8>(p, p + c.bytes.size()));
        EXPECT_EQ(0u, prim->GetPixel(s, 4, 2, 0));  // neighbours untouched
        EXPECT_EQ(0u, prim->GetPixel(s, 6, 2, 0));
    }
}

TEST_F(PrimitivesTest, TwentyFourBitReadBuildsTheValueFromTheChannelBytes) {
    SDL_Surface* s = Make(4, 1, 24);
    // A 24-bit pixel takes 3 bytes, so pixel 1 starts at byte 3.
    Uint8* p = (Uint8*)s->pixels + 3;  // pixel 1
    p[0] = 0x33, p[1] = 0x22, p[2] = 0x11;
    // The third byte becomes the highest: bytes 33 22 11 read as 0x112233.
    EXPECT_EQ(0x112233u, prim->GetPixel(s, 1, 0, 0));
}

TEST_F(PrimitivesTest, RGBAFormsMapThroughTheSurfaceFormat) {
    SDL_Surface* s = Make(4, 4);
    prim->PutPixelRGBA(s, 1, 1, 0x12, 0x34, 0x56, 0x78, 1);
    // With the alpha mask in the top byte and red next, a = 0x78 and r, g, b = 12 34 56 give
    // 0x78123456.
    EXPECT_EQ(0x78123456u, prim->GetPixel(s, 1, 1, 1));
    // The line runs from x 0 to 3 on row 3. Reading its last pixel shows channels 1, 2, 3, 4
    // mapped as 0x04010203.
    prim->HLineRGBA(s, 0, 3, 3, 1, 2, 3, 4);
    EXPECT_EQ(0x04010203u, prim->GetPixel(s, 3, 3, 0));
}

TEST_F(PrimitivesTest, PutPixelDropsPointsOutsideTheSurfaceOrClip) {
    SDL_Surface* s = Make(10, 8);
    SDL_Rect clip = {2, 1, 5, 4};  // x 2..6, y 1..4
    SDL_SetClipRect(s, &clip);
    // The first four points are just outside the surface; the last four lie on the surface, one
    // past each edge of the clip.
    const int outside[][2] = {{10, 3}, {3, 8}, {-1, 3}, {3, -1}, {7, 3}, {1, 3}, {3, 5}, {3, 0}};
    for (const auto& pt : outside) prim->PutPixelColor(s, pt[0], pt[1], kInk, 1);
    EXPECT_TRUE(Inked(s).empty());
    prim->PutPixelColor(s, 6, 4, kInk, 1);  // last pixel inside the clip
    prim->PutPixelColor(s, 2, 1, kInk, 1);
    EXPECT_EQ(Points({{6, 4}, {2, 1}}), Inked(s));
}

TEST_F(PrimitivesTest, GetPixelOutsideTheSurfaceIsZero) {
    SDL_Surface* s = Make(6, 5);
    SDL_FillRect(s, 0, kInk);
    // The last point uses the extremes of the Sint16 range.
    const int outside[][2] = {{6, 0}, {0, 5}, {-1, 0}, {0, -1}, {-32768, 32767}};
    for (const auto& pt : outside) EXPECT_EQ(0u, prim->GetPixel(s, pt[0], pt[1], 1)) << pt[0] << "," << pt[1];
    // The far corner is still readable: only w and h themselves are out of bounds.
    EXPECT_EQ(kInk, prim->GetPixel(s, 5, 4, 1));
}

// 16 consecutive pixels of one row move together, so on a 20-wide row the start must be 0..4.
TEST_F(PrimitivesTest, SixteenPixelAccessStaysInsideThirtyTwoBitRows) {
    SDL_Surface* s = Make(20, 3);
    Uint32 row[16], back[16];
    // Each entry differs in both its top and bottom byte, for example entry 0 is 0x01000000 and
    // entry 15 is 0x1000000F, so a copy shifted by one pixel would show.
    for (int i = 0; i < 16; ++i) row[i] = 0x01000000u * (i + 1) + i;
    prim->Put16Pixel(s, 4, 1, row, 1);  // pixels 4..19: the last that fits
    prim->Get16Pixel(s, 4, 1, back, 1);
    EXPECT_EQ(0, memcmp(row, back, sizeof row));
    // Pixel 3 stays zero, so nothing was written before the start.
    EXPECT_EQ(0u, prim->GetPixel(s, 3, 1, 0));

    // Starts that would run past the row, or rows that do not exist: nothing moves.
    const int outside[][2] = {{5, 1}, {-1, 1}, {0, 3}, {0, -1}};
    for (const auto& pt : outside) {
        SCOPED_TRACE(std::to_string(pt[0]) + "," + std::to_string(pt[1]));
        Uint32 marker[16];
        // The marker must come back unchanged from Get16Pixel, and Put16Pixel must not write it.
        // Both are checked after the loop by rereading the row and pixel (0, 0).
        for (int i = 0; i < 16; ++i) marker[i] = 0xDEAD0000u + i;
        prim->Get16Pixel(s, pt[0], pt[1], marker, 1);
        EXPECT_EQ(0xDEAD0000u, marker[0]);
        EXPECT_EQ(0xDEAD000Fu, marker[15]);
        prim->Put16Pixel(s, pt[0], pt[1], marker, 1);
    }
    prim->Get16Pixel(s, 4, 1, back, 1);
    EXPECT_EQ(0, memcmp(row, back, sizeof row));
    EXPECT_EQ(0u, prim->GetPixel(s, 0, 0, 0));

    // A 16-bit row of 32 pixels would hold 16 of them, yet neither call touches memory: the
    // 16-pixel access works only on 32-bit surfaces.
    SDL_Surface* s16 = Make(32, 2, 16);
    Uint32 dst[16] = {7};
    prim->Get16Pixel(s16, 0, 0, dst, 1);
    EXPECT_EQ(7u, dst[0]);
    prim->Put16Pixel(s16, 0, 0, row, 1);
    EXPECT_EQ(0u, prim->GetPixel(s16, 0, 0, 0));
}

TEST_F(PrimitivesTest, FailedLockSkipsTheAccessAndIsLogged) {
    SDL_Surface* s = MakeLockable(20, 20);
    SDL_Surface* other = MakeLockable(20, 20);
    // Without this the calls below would take the unlocked path and pass without testing refusal.
    ASSERT_TRUE(SDL_MUSTLOCK(s));
    ((Uint32*)s->pixels)[0] = kInk;
    // Fully inked, so the collision would report 1 if its scan ran.
    for (int i = 0; i < other->w * other->h; ++i) ((Uint32*)other->pixels)[i] = kInk;
    g_refuseLocks = true;
    EXPECT_EQ(0u, prim->GetPixel(s, 0, 0, 1));
    prim->PutPixelColor(s, 1, 1, kInk, 1);
    Uint32 block[16] = {kInk, kInk};
    prim->Put16Pixel(s, 0, 2, block, 1);
    Uint32 marker[16] = {5};
    prim->Get16Pixel(s, 0, 0, marker, 1);
    EXPECT_EQ(5u, marker[0]);
    prim->LineColor(s, 0, 5, 19, 5, kInk);
    SDL_Rect box = {0, 0, 20, 20};
    // Both locks are refused, so no pixel is compared.
    EXPECT_EQ(0, prim->PixelCollision(s, &box, other, &box, 0, 0, 0));
    g_refuseLocks = false;

    // Only the pre-inked pixel remains: the put, the 16-pixel put and the line never reached
    // memory.
    EXPECT_EQ(Points({{0, 0}}), Inked(s));
    // Zero here shows the failure path did not unlock what it never locked.
    EXPECT_EQ(0, s->locked);
    // The error text set by the lock double reaches the log under the Lock() tag.
    EXPECT_NE(std::string::npos, ReadFile("primitives.log").find(" \xB7 [IPrimitives->Lock()] Error: surface lost\n"));
    // With the lock working the same calls go through.
    EXPECT_EQ(kInk, prim->GetPixel(s, 0, 0, 1));
    // Both surfaces are fully inked, so any scanned pixel collides.
    EXPECT_EQ(1, prim->PixelCollision(s, &box, other, &box, 0, 0, 0));
    prim->LineColor(s, 0, 5, 19, 5, kInk);
    EXPECT_EQ(kInk, prim->GetPixel(s, 19, 5, 1));
    EXPECT_EQ(0, s->locked);
    EXPECT_EQ(0, other->locked);
}

// ---------------------------------------------------------------------------
// Lines, boxes and rectangles
// ---------------------------------------------------------------------------
TEST_F(PrimitivesTest, HorizontalAndVerticalLinesUseSixteenBitLengths) {
    // Each case drives both the horizontal x range and the vertical y range. The length is b - a +
    // 1 taken as 16 bits: 5..4 gives 0 and draws nothing, 10..5 gives -4 and wraps to 65532.
    struct Case {
        int a, b;
        int first, last;  // expected inclusive run, first > last for none
    } cases[] = {
        {5, 5, 5, 5},
        {5, 4, 1, 0},
        {2, 7, 2, 7},
        {10, 5, 10, 13},  // length wraps to 65532: runs to the clip's edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
        SDL_Surface* s = Make(16, 16);
        // The clip stops at 13 while the surface goes to 15, so the wrapped length shows it stops
        // at the clip, not at the surface.
        SDL_Rect clip = {0, 0, 14, 14};
        SDL_SetClipRect(s, &clip);
        prim->HLineColor(s, c.a, c.b, 3, kInk);
        Points expect = c.first <= c.last ? Span(c.first, 3, c.last, 3) : Points();
        EXPECT_EQ(expect, Inked(s));

        SDL_FillRect(s, 0, 0);
        prim->VLineColor(s, 3, c.a, c.b, kInk);
        expect = c.first <= c.last ? Span(3, c.first, 3, c.last) : Points();
        EXPECT_EQ(expect, Inked(s));
    }
    EXPECT_TRUE(g_cursor.calls.empty());  // lines take no part in the protection
}

// A box fills x1..x2-1 by y1..y2-1, while a rectangle outlines x1..x2 by y1..y2. A box with equal
// corners has no size and draws nothing. A reversed box has size 5 - 10 = -5, which wraps as 16
// bits to 65531 and runs to the surface edge at 15.
TEST_F(PrimitivesTest, BoxExcludesItsFarEndsRectangleIncludesThem) {
    struct Case {
        bool box;
        int x1, y1, x2, y2;
        Points expect;
    } cases[] = {
        {true, 10, 10, 10, 10, Points()},
        {false, 10, 10, 10, 10, Points({{10, 10}})},
        {true, 0, 0, 4, 4, Span(0, 0, 3, 3)},
        {false, 0, 0, 4, 4, Outline(0, 0, 4, 4)},
        {true, 2, 3, 5, 4, Span(2, 3, 4, 3)},
        {true, 10, 10, 5, 5, Span(10, 10, 15, 15)},  // reversed: 16-bit sizes wrap to the edge
        {false, -2, -2, 3, 3, Outline(-2, -2, 3, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box ? "Box" : "Rectangle") + " " + std::to_string(c.x1) + "," +
                     std::to_string(c.y1) + " " + std::to_string(c.x2) + "," + std::to_string(c.y2));
        SDL_Surface* s = Make(16, 16);
        if (c.box)
            prim->BoxColor(s, c.x1, c.y1, c.x2, c.y2, kInk);
        else
            prim->RectangleColor(s, c.x1, c.y1, c.x2, c.y2, kInk);
        Points expect;
        // Drops points left of or above the surface, which the partly off-surface rectangle case
        // lists.
        for (const auto& p : c.expect)
            if (p.first >= 0 && p.second >= 0) expect.insert(p);
        EXPECT_EQ(expect, Inked(s));
    }
}

TEST_F(PrimitivesTest, BoxesAndRectanglesRestoreTheCursorBackgroundAroundDrawing) {
    // The RestoreBG and CopyBG doubles use only g_cursor, so no member of this memory is ever
    // read.
    Kandorix_ICursor* cursor = (Kandorix_ICursor*)malloc(sizeof(Kandorix_ICursor));  // only its address is used
    ICursor = cursor;
    SDL_Surface* s = Make(16, 16);
    // (3, 4) is the box's top-left corner. A sample of 0 at RestoreBG and kInk at CopyBG proves
    // the restore came before the fill and the copy after it.
    g_cursor.surface = s, g_cursor.x = 3, g_cursor.y = 4;

    // RestoreBG sees the area before anything is drawn; CopyBG follows the
    // drawing, only when the restore happened.
    g_cursor.restoreResult = 1;
    prim->BoxColor(s, 3, 4, 8, 10, kInk);
    ASSERT_EQ(std::vector<std::string>({"RestoreBG", "CopyBG"}), g_cursor.calls);
    // The area matches the box's exclusive size: w = 8 - 3 = 5, h = 10 - 4 = 6.
    EXPECT_EQ(3, g_cursor.areas[0].x);
    EXPECT_EQ(4, g_cursor.areas[0].y);
    EXPECT_EQ(5, g_cursor.areas[0].w);
    EXPECT_EQ(6, g_cursor.areas[0].h);
    EXPECT_EQ(std::vector<Uint32>({0u, kInk}), g_cursor.sampled);

    g_cursor.Reset();
    // (1, 1) is the rectangle's corner. Its colour 12 34 56 with alpha FF maps to exactly kInk on
    // this surface.
    g_cursor.surface = s, g_cursor.x = 1, g_cursor.y = 1;
    g_cursor.restoreResult = 1;
    prim->RectangleRGBA(s, 1, 1, 4, 6, 0x12, 0x34, 0x56, 0xFF);
    ASSERT_EQ(std::vector<std::string>({"RestoreBG", "CopyBG"}), g_cursor.calls);
    EXPECT_EQ(4, g_cursor.areas[0].w);  // the protection area covers the outline: x2 - x1 + 1 wide
    EXPECT_EQ(6, g_cursor.areas[0].h);
    EXPECT_EQ(std::vector<Uint32>({0u, kInk}), g_cursor.sampled);

    g_cursor.Reset();
    // After Reset, restoreResult is 0, so both calls restore and neither copies.
    prim->BoxRGBA(s, 0, 0, 2, 2, 1, 2, 3, 4);
    prim->RectangleColor(s, 0, 0, 2, 2, kInk);
    EXPECT_EQ(std::vector<std::string>({"RestoreBG", "RestoreBG"}), g_cursor.calls);

    g_cursor.Reset();
    prim->LineColor(s, 0, 0, 5, 5, kInk);
    prim->PutPixelColor(s, 9, 9, kInk, 1);
    EXPECT_TRUE(g_cursor.calls.empty());

    // Without a cursor interface the drawing still happens.
    ICursor = 0;
    free(cursor);
    SDL_Surface* t = Make(8, 8);
    prim->BoxColor(t, 0, 0, 2, 2, kInk);
    prim->RectangleColor(t, 4, 4, 5, 5, kInk);
    // The box 0..2 fills 0..1, and the 2x2 rectangle outline covers its whole block.
    Points expect = Span(0, 0, 1, 1);
    for (const auto& p : Span(4, 4, 5, 5)) expect.insert(p);
    EXPECT_EQ(expect, Inked(t));
    EXPECT_TRUE(g_cursor.calls.empty());
}

// Draws one line on a cleared surface and returns its points, with whatever clip the caller set.
Points DrawLine(Kandorix_IPrimitives* prim, SDL_Surface* s, int x1, int y1, int x2, int y2) {
    memset(s->pixels, 0, (size_t)s->pitch * s->h);  // the whole surface, not only the clip
    prim->LineColor(s, x1, y1, x2, y2, kInk);
    return Inked(s);
}

// The second case reverses the first and must give the same set, so the direction of drawing does
// not change the points.
TEST_F(PrimitivesTest, FreeLinesPlotExactPoints) {
    SDL_Surface* s = Make(16, 16);
    struct Case {
        int x1, y1, x2, y2;
        Points expect;
    } cases[] = {
        {0, 0, 3, 1, Points({{0, 0}, {1, 0}, {2, 1}, {3, 1}})},
        {3, 1, 0, 0, Points({{3, 1}, {2, 1}, {1, 0}, {0, 0}})},
        {0, 0, 1, 3, Points({{0, 0}, {0, 1}, {1, 2}, {1, 3}})},
        {2, 2, 2, 2, Points({{2, 2}})},
        {0, 0, 4, 4, Points({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}})},
        {-5, -5, -10, -20, Points({{0, 0}})},  // both ends clamp to one point
        {-100, 5, 5, 5, Span(0, 5, 5, 5)},
        {10, 3, 100, 3, Span(10, 3, 15, 3)},  // the end clamps to x = 16, which is not drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " -> " + std::to_string(c.x2) + "," +
                     std::to_string(c.y2));
        EXPECT_EQ(c.expect, DrawLine(prim, s, c.x1, c.y1, c.x2, c.y2));
    }
}

// Points are found with GetPixel, so any nonzero value counts. At 8 bits the colour keeps only its
// low byte, which is still nonzero.
TEST_F(PrimitivesTest, LinesAndBoxesDrawTheSamePointsAtEveryDepth) {
    const Points line = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
    for (int bpp : {8, 16, 24}) {
        SCOPED_TRACE(bpp);
        SDL_Surface* s = Make(8, 8, bpp);
        // The clip covers x 0..5. The box spans x 2..8 and y 4..5 by its exclusive ends, and is
        // cut to x 2..5. The vertical line at x 7 lies wholly outside the clip.
        SDL_Rect clip = {0, 0, 6, 8};
        SDL_SetClipRect(s, &clip);
        prim->LineColor(s, 0, 0, 3, 1, 0x0A0B0C);
        prim->BoxColor(s, 2, 4, 9, 6, 0x0A0B0C);  // clipped at x = 6
        prim->VLineColor(s, 7, 0, 7, 0x0A0B0C);   // outside the clip
        Points drawn;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (prim->GetPixel(s, x, y, 1)) drawn.insert(std::make_pair(x, y));
        Points expect = line;
        for (const auto& p : Span(2, 4, 5, 5)) expect.insert(p);
        EXPECT_EQ(expect, drawn);
    }
}

TEST_F(PrimitivesTest, FreeLinesClampTheirEndsInsteadOfClipping) {
    SDL_Surface* s = Make(128, 256);
    // Clamping (-100, 0) to (0, 0) changes the slope: it is exactly the line from (0, 0).
    Points clamped = DrawLine(prim, s, -100, 0, 100, 200);
    EXPECT_EQ(DrawLine(prim, s, 0, 0, 100, 200), clamped);
    // The line rises 200 rows over 100 columns, so it plots one point per row for y = 0..200,
    // which is 201 points.
    EXPECT_EQ(201u, clamped.size());

    // The clip covers x and y 10..29.
    SDL_Rect clip = {10, 10, 20, 20};
    SDL_SetClipRect(s, &clip);
    // Both ends lie left of the clip and clamp to x 10, leaving a single point.
    EXPECT_EQ(Points({{10, 15}}), DrawLine(prim, s, 0, 15, 5, 15));
    // The ends clamp to 10 and 30. x 30 is the clip's exclusive edge and is not drawn, as with x
    // 16 on the plain surface.
    EXPECT_EQ(Span(10, 12, 29, 12), DrawLine(prim, s, 0, 12, 60, 12));
}

TEST_F(PrimitivesTest, CollisionStepIsNeverNegative) {
    // The default step is 1, and a negative step is stored as 0.
    EXPECT_EQ(1, prim->GetCollisionMethod());
    prim->SetCollisionMethod(3);
    EXPECT_EQ(3, prim->GetCollisionMethod());
    prim->SetCollisionMethod(-5);
    EXPECT_EQ(0, prim->GetCollisionMethod());
}

// This test does not use the fixture: it goes through the library's Init and Quit, so it opens its
// own log.
TEST(PrimitivesInterface, CreatedByInitAndLogged) {
    ILogSystem.Init("interface.log", LOG_NEWFILE, 5, "Primitives tests");
    ASSERT_NE(-1, Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER));
    ASSERT_NE(nullptr, IPrimitives);
    EXPECT_EQ(sizeof(void*), sizeof(Kandorix_IPrimitives));
    EXPECT_EQ(1, IPrimitives->GetCollisionMethod());
    Kandorix.Quit();
    EXPECT_EQ(nullptr, IPrimitives);
    ILogSystem.Init(0, 0, 0, 0);
    std::string log = ReadFile("interface.log");
    EXPECT_NE(std::string::npos, log.find(" \xB7 [IPrimitives] Interfaz created.\n"));
    EXPECT_NE(std::string::npos, log.find(" \xB7 [IPrimitives] Interfaz deleted.\n"));
}

}  // namespace
