// The screen-effects interface and its fades: who owns the primitives, the
// alpha of every shown frame under a controllable clock, the areas drawn
// (also partly off the screen), per-pixel alpha images, palette screens and
// refused arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/Graphics.h"
#include "ImageFixtures.h"
#include "LogCapture.h"
#include "SdlHooks.h"
#include "TestSupport.h"
#include "VideoFixture.h"

namespace {

struct RGB {
    int r, g, b;
    bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const RGB& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

Uint32 Map(SDL_Surface* s, RGB c) { return SDL_MapRGB(s->format, (Uint8)c.r, (Uint8)c.g, (Uint8)c.b); }
RGB Get(SDL_Surface* s, int x, int y) {
    Uint8 r, g, b;
    SDL_GetRGB(PixelAt(s, x, y), s->format, &r, &g, &b);
    return RGB{r, g, b};
}

// A picture whose every pixel differs.
void Pattern(SDL_Surface* s, int seed) {
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            PutPixelAt(s, x, y, Map(s, RGB{(4 * x + seed) & 0xFF, (4 * y) & 0xFF, (x * y + seed) & 0xFF}));
}

SDL_Rect Rect(int x, int y, int w, int h) {
    SDL_Rect r;
    r.x = (Sint16)x, r.y = (Sint16)y, r.w = (Uint16)w, r.h = (Uint16)h;
    return r;
}

// ---------------------------------------------------------------------------
// Interface lifecycle (library down: IPrimitives starts empty)
// ---------------------------------------------------------------------------
TEST(ScreenFXInterface, CreatesAndDeletesOnlyItsOwnPrimitives) {
    ASSERT_EQ(nullptr, IPrimitives);
    LogCapture log("screenfx_interface.log", 5, "interface");
    {
        Kandorix_IScreenFX fx;
        EXPECT_EQ(1, fx.bOwnPrimitives);
        EXPECT_NE(nullptr, IPrimitives);
        EXPECT_TRUE(log.Has(" \xB7 [IScreenFX] Interfaz created.\n"));
    }
    EXPECT_EQ(nullptr, IPrimitives);
    EXPECT_TRUE(log.Has(" \xB7 [IScreenFX] Interfaz deleted.\n"));

    // Another primitives object put in place meanwhile survives the delete.
    Kandorix_IScreenFX* fx = new Kandorix_IScreenFX;
    Kandorix_IPrimitives* other = new Kandorix_IPrimitives;
    IPrimitives = other;
    delete fx;
    EXPECT_EQ(other, IPrimitives);
    other->SetCollisionMethod(3);  // still a live object
    EXPECT_EQ(3, other->GetCollisionMethod());

    // With primitives present the interface leaves them alone.
    {
        Kandorix_IScreenFX borrowing;
        EXPECT_EQ(0, borrowing.bOwnPrimitives);
    }
    EXPECT_EQ(other, IPrimitives);
    delete other;
    IPrimitives = 0;
}

TEST(ScreenFXInterface, FadesNeedAScreenAndAnImage) {
    Kandorix_IScreenFX fx;
    SDL_Surface* image = SDL_CreateRGBSurface(0, 8, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    EXPECT_EQ(0, fx.FadeToColor(1, 2, 3, 100, 0));
    EXPECT_EQ(0, fx.FadeToImage(image, 100, 0, 0));
    EXPECT_EQ(0, fx.FadeToImage(0, 100, 0, 0));
    SDL_FreeSurface(image);
}

// ---------------------------------------------------------------------------
// Fades on a 64 x 48 screen of 32 bpp, flips costing fake time
// ---------------------------------------------------------------------------
class FadeTest : public DummyScreenTest {
protected:
    FadeTest() : DummyScreenTest(64, 48) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DummyScreenTest::SetUp());
        screen = Kandorix.screen;
        ASSERT_EQ(32, screen->format->BitsPerPixel);
        FakeClock::On(5000);
    }
    void TearDown() override {
        FakeClock::Off();
        SdlHooks::Reset();
        for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
        DummyScreenTest::TearDown();
    }
    SDL_Surface* Keep(SDL_Surface* s) {
        surfaces.push_back(s);
        return s;
    }
    SDL_Surface* Like(int w, int h) {
        const SDL_PixelFormat* f = screen->format;
        return Keep(SDL_CreateRGBSurface(0, w, h, 32, f->Rmask, f->Gmask, f->Bmask, f->Amask));
    }
    // The colour SDL's own blend of fg over bg at alpha gives in the screen's format.
    RGB Blend(RGB bg, RGB fg, int alpha) {
        SDL_Surface* back = Like(64, 1);
        SDL_Surface* front = Like(64, 1);
        SDL_FillRect(back, 0, Map(back, bg));
        SDL_FillRect(front, 0, Map(front, fg));
        SDL_SetAlpha(front, SDL_SRCALPHA, (Uint8)alpha);
        SDL_BlitSurface(front, 0, back, 0);
        return Get(back, 10, 0);
    }
    // Records the colour at (x, y) of every shown frame.
    void Watch(int x, int y) {
        shown.clear();
        SdlHooks::OnFlip([this, x, y](SDL_Surface* s) { shown.push_back(Get(s, x, y)); });
    }
    SDL_Surface* screen = 0;
    std::vector<SDL_Surface*> surfaces;
    std::vector<RGB> shown;
};

// The alpha of each frame, as the flip costs and durations make it: the step
// grows by 2 whenever the remaining frames at the measured pace would
// overrun, and each frame is shown for at least its share of the duration.
TEST_F(FadeTest, AlphaOfEveryFrameFollowsTheMeasuredPace) {
    struct Case {
        Uint32 flipCost, ms;
        std::vector<int> alphas;  // one entry per flip, before the opaque last frame
    };
    std::vector<Case> cases;
    Case steady = {16, 1000, {0}};  // 16 x 127 > 1000: step 4; 16 x 62 = 992 keeps it
    for (int a = 4; a <= 252; a += 4) steady.alphas.push_back(a);
    cases.push_back(steady);
    cases.push_back(Case{1, 0, {0, 4, 10, 18, 28, 40, 54, 70, 88, 108, 130, 154, 180, 208, 238}});
    Case instant = {0, 0, {}};  // frames under 1 ms keep step 2
    for (int a = 0; a <= 254; a += 2) instant.alphas.push_back(a);
    cases.push_back(instant);
    Case repeated = {5, 1000, {0, 0}};  // frames shown until their share (7, then 15 ms) has passed
    for (int a = 4; a <= 252; a += 4) repeated.alphas.insert(repeated.alphas.end(), 3, a);
    cases.push_back(repeated);

    const RGB black = {0, 0, 0}, white = {255, 255, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE("flip " + std::to_string(c.flipCost) + " ms, duration " + std::to_string(c.ms));
        SDL_FillRect(screen, 0, Map(screen, black));
        std::vector<RGB> expected;
        for (int a : c.alphas) expected.push_back(Blend(black, white, a));
        expected.push_back(white);
        SdlHooks::Reset();
        SdlHooks::FlipCost(c.flipCost);
        Watch(30, 20);
        Uint32 start = FakeClock::Now();
        EXPECT_EQ(1, IScreenFX->FadeToColor(255, 255, 255, c.ms, 0));
        EXPECT_EQ(expected, shown);
        EXPECT_EQ(c.flipCost * expected.size(), FakeClock::Now() - start) << "waits by flipping only";
        EXPECT_EQ(0u, FakeClock::TotalDelay());
    }
}

TEST_F(FadeTest, ColourFadeChangesOnlyItsArea) {
    Pattern(screen, 0);
    SDL_Surface* before = Like(64, 48);
    SDL_BlitSurface(screen, 0, before, 0);
    SdlHooks::FlipCost(20);
    SDL_Rect area = Rect(10, 12, 20, 16);
    EXPECT_EQ(1, IScreenFX->FadeToColor(200, 100, 50, 300, &area));
    EXPECT_EQ(10, area.x);  // the caller's rectangle is not written
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            bool inside = x >= 10 && x < 30 && y >= 12 && y < 28;
            ASSERT_EQ(inside ? (RGB{200, 100, 50}) : Get(before, x, y), Get(screen, x, y)) << x << "," << y;
        }
}

// SDL writes the clipped rectangle back into the blit's destination
// rectangle; an area reaching off the screen must stay where it was asked.
TEST_F(FadeTest, AreaPartlyOffTheScreenStaysInPlace) {
    Pattern(screen, 7);
    SDL_Surface* before = Like(64, 48);
    SDL_BlitSurface(screen, 0, before, 0);
    SdlHooks::FlipCost(10);
    std::vector<RGB> outside, corner;
    SdlHooks::OnFlip([&](SDL_Surface* s) {
        outside.push_back(Get(s, 25, 25));
        corner.push_back(Get(s, 0, 0));
    });
    SDL_Rect area = Rect(-10, -10, 30, 30);
    EXPECT_EQ(1, IScreenFX->FadeToColor(255, 255, 255, 200, &area));
    ASSERT_GT(outside.size(), 3u);
    for (size_t i = 0; i < outside.size(); ++i) ASSERT_EQ(Get(before, 25, 25), outside[i]) << "frame " << i;
    EXPECT_EQ(Get(before, 0, 0), corner[0]) << "alpha 0 shows the saved background in place";
    EXPECT_EQ((RGB{255, 255, 255}), Get(screen, 19, 19));
    EXPECT_EQ(Get(before, 20, 20), Get(screen, 20, 20));
}

// The image part F is drawn with its own size at the screen area's place;
// a software image is left without SDL_SRCALPHA.
TEST_F(FadeTest, ImageAreaIsShownAtTheScreenArea) {
    Pattern(screen, 3);
    SDL_Surface* image = Like(64, 64);
    Pattern(image, 90);
    SDL_SetAlpha(image, SDL_SRCALPHA, 200);
    SdlHooks::FlipCost(16);
    SDL_Rect screenArea = Rect(4, 6, 20, 20), imageArea = Rect(10, 10, 50, 50);
    EXPECT_EQ(1, IScreenFX->FadeToImage(image, 250, &screenArea, &imageArea));
    for (int y = 6; y < 48; y += 3)
        for (int x = 4; x < 54; x += 5) ASSERT_EQ(Get(image, x + 6, y + 4), Get(screen, x, y)) << x << "," << y;
    EXPECT_EQ(0u, image->flags & SDL_SRCALPHA);
}

// The surface alpha of a per-pixel alpha image does not blend, and drawing
// it with blending off would show its transparent pixels: the fade goes to
// the image composed over the background, and the image keeps its flags.
TEST_F(FadeTest, PerPixelAlphaImageFadesToItsComposition) {
    const RGB blue = {0, 0, 255}, red = {255, 0, 0};
    SDL_FillRect(screen, 0, Map(screen, blue));
    SDL_Surface* image = Keep(SDL_CreateRGBSurface(0, 20, 20, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000));
    SDL_Rect left = Rect(0, 0, 10, 20), right = Rect(10, 0, 10, 20);
    SDL_FillRect(image, &left, 0x0000FF00);  // transparent green
    SDL_FillRect(image, &right, 0xFFFF0000);
    Uint32 flags = image->flags;
    SdlHooks::FlipCost(16);
    std::vector<RGB> clear, solid;
    SdlHooks::OnFlip([&](SDL_Surface* s) {
        clear.push_back(Get(s, 5, 5));
        solid.push_back(Get(s, 15, 5));
    });
    SDL_Rect area = Rect(0, 0, 20, 20);
    EXPECT_EQ(1, IScreenFX->FadeToImage(image, 500, &area, 0));
    for (size_t i = 0; i < clear.size(); ++i) ASSERT_EQ(blue, clear[i]) << "frame " << i;
    ASSERT_GT(solid.size(), 10u);
    EXPECT_EQ(blue, solid.front());
    for (size_t i = 1; i < solid.size(); ++i) {  // blends of blue into red, growing
        ASSERT_EQ(0, solid[i].g) << "frame " << i;
        ASSERT_NEAR(255, solid[i].r + solid[i].b, 2) << "frame " << i;
        ASSERT_GE(solid[i].r, solid[i - 1].r) << "frame " << i;
    }
    EXPECT_EQ(red, solid.back());
    EXPECT_EQ(flags, image->flags);
    EXPECT_TRUE(HasPerPixelAlpha(image));
}

TEST_F(FadeTest, RefusedAreasReturnZeroWithAReason) {
    LogCapture log("fade_refused.log", 5, "fade");
    SdlHooks::FlipCost(16);
    SDL_Surface* image = Like(8, 8);
    struct Case {
        const char* name;
        SDL_Rect screenArea, imageArea;
        const char* reason;
    } cases[] = {
        {"empty screen area", Rect(0, 0, 0, 10), Rect(0, 0, 8, 8), "the fade area is empty"},
        {"empty image area", Rect(0, 0, 10, 10), Rect(0, 0, 8, 0), "the fade area is empty"},
        {"huge screen area", Rect(0, 0, 65535, 65535), Rect(0, 0, 8, 8), "could not be created"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Reset();
        SDL_Rect a = c.screenArea, b = c.imageArea;
        EXPECT_EQ(0, IScreenFX->FadeToImage(image, 100, &a, &b));
        EXPECT_TRUE(log.Has(c.reason)) << log.Tail();
    }
    EXPECT_EQ(0, SdlHooks::Flips());
}

// ---------------------------------------------------------------------------
// A palette screen: no blend frames, the screen's palette on every surface
// ---------------------------------------------------------------------------
TEST(FadePaletteScreen, DrawsTheLastFrameInTheScreensPalette) {
    RequestDummyScreen(32, 24);
    Kandorix.config.colorDepth = 8;
    ASSERT_EQ(1, Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER));
    ASSERT_EQ(1, Kandorix.SetVideoMode());
    SDL_Surface* screen = Kandorix.screen;
    ASSERT_EQ(8, screen->format->BitsPerPixel);
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i].r = (Uint8)(255 - i), colours[i].g = (Uint8)(i * 7), colours[i].b = (Uint8)(i * 13), colours[i].unused = 0;
    SDL_SetColors(screen, colours, 0, 256);
    SDL_FillRect(screen, 0, 3);
    SdlHooks::Reset();
    SDL_Rect area = Rect(4, 4, 10, 10);
    const int index = 77;
    EXPECT_EQ(1, IScreenFX->FadeToColor(colours[index].r, colours[index].g, colours[index].b, 1000, &area));
    EXPECT_EQ(1, SdlHooks::Flips());
    EXPECT_EQ((Uint32)index, PixelAt(screen, 8, 8));
    EXPECT_EQ(3u, PixelAt(screen, 2, 2));

    SDL_Surface* image = SDL_CreateRGBSurface(0, 10, 10, 8, 0, 0, 0, 0);
    SDL_SetColors(image, colours, 0, 256);
    SDL_FillRect(image, 0, 200);
    EXPECT_EQ(1, IScreenFX->FadeToImage(image, 1000, &area, 0));
    EXPECT_EQ(200u, PixelAt(screen, 8, 8));
    SDL_FreeSurface(image);
    SdlHooks::Reset();
    Kandorix.Quit();
}

}  // namespace
