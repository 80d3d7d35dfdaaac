// Sprite animation and drawing, frame by frame under a controllable clock:
// the animation types and their ranges, speed factors, selecting animations
// and frames, the record properties, smooth movement between logic frames,
// hot spots, the auto-restore background, the cursor protection, pausing
// and cleaning.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "SpriteFixtures.h"
#include "graphics/Graphics.h"
#include "TestSupport.h"
#include "VideoFixture.h"

using namespace sprfix;

namespace {

const Uint32 kStart = 1000;

class SpriteAnimTest : public ClockedCanvasTest {
protected:
    SpriteAnimTest() : ClockedCanvasTest(320, 240, kStart, 200, 100) {}
    // One animation of `cells` 8 x 8 frames (rows more when asked).
    void Make(Kandorix_CSprite& s, int cells, int rows = 1) {
        SDL_Surface* sheet = MakeSheet(cells, rows, 8, 8, [](int, int) { return true; });
        ASSERT_EQ(rows, s.Create(sheet, "anim", 8, 8));
        SDL_FreeSurface(sheet);
    }
    // The frame shown after each Draw, the clock moving `step` ms before each
    // Draw after the first.
    std::vector<int> Play(Kandorix_CSprite& s, int draws, Uint32 step) {
        std::vector<int> frames;
        for (int i = 0; i < draws; ++i) {
            if (i) FakeClock::Advance(step);
            s.Draw(canvas);
            frames.push_back(s.GetFrame());
        }
        return frames;
    }
    Uint32 Screen(int x, int y) {
        SDL_Surface* scr = Kandorix.screen;
        return ((Uint32*)scr->pixels)[y * scr->pitch / 4 + x];
    }
    Uint32 Pattern(int x, int y) { return SDL_MapRGB(Kandorix.screen->format, x & 255, y & 255, 77); }
    void FillScreenPattern() {
        SDL_Surface* scr = Kandorix.screen;
        for (int y = 0; y < scr->h; ++y)
            for (int x = 0; x < scr->w; ++x) ((Uint32*)scr->pixels)[y * scr->pitch / 4 + x] = Pattern(x, y);
    }
    Uint32 CellColourOnScreen(int row, int col) {
        Uint8 r, g, b;
        CellColour(row, col, &r, &g, &b);
        return SDL_MapRGB(Kandorix.screen->format, r, g, b);
    }
};

// ---------------------------------------------------------------------------
// The animation step
// ---------------------------------------------------------------------------

TEST_F(SpriteAnimTest, LoopChangesAfterItsFrameTimeByTheFactor) {
    Kandorix_CSprite s;
    Make(s, 4);
    // More than 100 ms since the last change: the next frame.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 0, 1}), Play(s, 6, 101));
    // Exactly 100 ms is not more.
    EXPECT_EQ((std::vector<int>{1, 1, 1}), Play(s, 3, 50));
    // At most one frame per Draw, however long it was.
    FakeClock::Advance(5000);
    EXPECT_EQ(1, s.Draw(canvas));
    EXPECT_EQ(2, s.GetFrame());
    EXPECT_EQ(2, s.Draw(canvas));
    // Factor 2: frames change after more than 50 ms.
    s.SetAnimFactor(2.0f);
    EXPECT_EQ((std::vector<int>{2, 2, 2}), Play(s, 3, 25));
    EXPECT_EQ((std::vector<int>{2, 3}), Play(s, 2, 51));
    // Frame times of their own: the third frame stays for 1000 ms.
    ASSERT_EQ(1, s.SetFrameProperties(1, 3, 1000));
    s.SetAnimFactor(1.0f);
    EXPECT_EQ((std::vector<int>{3, 0, 1, 2, 2, 2, 3}), Play(s, 7, 400));
}

TEST_F(SpriteAnimTest, OneShotStopsOnItsLastFrame) {
    Kandorix_CSprite s;
    Make(s, 4);
    ASSERT_EQ(1, s.SetAnimProperties(1, ANIM_ONESHOT, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD,
                                     UNCHANGED_ANIM_FIELD, 1, 4));
    ASSERT_EQ(1, s.SelectFrame(0));
    EXPECT_EQ(0, s.IsFinished());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 3, 3}), Play(s, 5, 101));
    EXPECT_EQ(1, s.IsFinished());
    // Selecting it again restarts it at its start frame.
    ASSERT_EQ(1, s.SelectAnim(0x8000));
    EXPECT_EQ(1, s.GetFrame());
    EXPECT_EQ(0, s.IsFinished());
}

TEST_F(SpriteAnimTest, PingPongRanges) {
    struct Case {
        const char* what;
        unsigned short start, end;
        std::vector<int> frames;
    } cases[] = {
        {"five frames", 0, 5, {0, 1, 2, 3, 4, 3, 2, 1, 0, 1}},
        {"three frames", 1, 4, {1, 2, 3, 2, 1, 2, 3}},
        {"two frames alternate", 1, 3, {1, 2, 1, 2, 1, 2}},
        {"two frames from 0 alternate", 0, 2, {0, 1, 0, 1, 0}},
        {"one frame stays", 2, 3, {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kandorix_CSprite s;
        Make(s, 6);
        ASSERT_EQ(1, s.SetAnimProperties(1, ANIM_PINGPONG, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD,
                                         UNCHANGED_ANIM_FIELD, c.start, c.end));
        ASSERT_EQ(1, s.SelectFrame(0));
        EXPECT_EQ(c.frames, Play(s, (int)c.frames.size(), 101));
    }
}

// Ranges that end at or before their start, and factors that are not above 0
// (or not numbers), never change the frame; a tiny factor does not overflow
// the due time, a huge one changes the frame at every Draw.
TEST_F(SpriteAnimTest, StoppedRangesAndOddFactors) {
    Kandorix_CSprite s;
    Make(s, 6);
    for (float factor : {0.0f, -1.0f, NAN, 1e-30f}) {
        SCOPED_TRACE(factor);
        s.SetAnimFactor(factor);
        std::vector<int> frames = Play(s, 4, 100000);
        EXPECT_EQ(std::vector<int>(4, frames[0]), frames);
    }
    s.SetAnimFactor(1e30f);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Play(s, 3, 1));

    s.SetAnimFactor(1.0f);
    ASSERT_EQ(1, s.SetAnimProperties(1, ANIM_LOOP, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD,
                                     UNCHANGED_ANIM_FIELD, 3, 3));
    ASSERT_EQ(1, s.SelectFrame(1));
    EXPECT_EQ(3, s.GetFrame());
    EXPECT_EQ((std::vector<int>{3, 3, 3}), Play(s, 3, 500));
    // An end before the start (as a hand-made record may hold it) stops too.
    sSpriteAnim* a = s.IInternal->Current();
    a->startFrame = 4;
    a->endFrame = 2;
    a->curFrame = 1;
    for (int type : {ANIM_LOOP, ANIM_ONESHOT, ANIM_PINGPONG}) {
        a->type = (Uint16)type;
        EXPECT_EQ((std::vector<int>{1, 1, 1}), Play(s, 3, 500)) << type;
    }
}

// The tick count wraps after 49 days; the frame keeps changing across it.
TEST_F(SpriteAnimTest, FramesChangeAcrossTheTickWrap) {
    FakeClock::Set(0xFFFFFF00u);
    Kandorix_CSprite s;
    Make(s, 3);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0}), Play(s, 4, 0x90));
}

// ---------------------------------------------------------------------------
// Selecting animations and frames, record properties
// ---------------------------------------------------------------------------

TEST_F(SpriteAnimTest, SelectAnimKeepsEachAnimationsFrame) {
    LogCapture log("anim.log", LOG_LEVEL_INFO, "anim");
    Kandorix_CSprite s;
    Make(s, 4, 2);
    ASSERT_EQ(1, s.SetAnimProperties(2, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD,
                                     UNCHANGED_ANIM_FIELD, 0, 2));
    ASSERT_EQ(1, s.SelectFrame(3));
    // The second animation keeps its own frame 0, not the first one's 3 nor
    // its end frame (where it would stand still on an empty cell).
    ASSERT_EQ(1, s.SelectAnim(0x8001));
    EXPECT_EQ(0x8001, s.GetAnim());
    EXPECT_EQ(0, s.GetFrame());
    EXPECT_EQ((std::vector<int>{0, 1, 0}), Play(s, 3, 101));
    ASSERT_EQ(1, s.SelectAnim(0x8000));
    EXPECT_EQ(3, s.GetFrame());
    EXPECT_EQ(0, s.SelectAnim(0x4000));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::SelectAnim(16384)] Warning: animation not found.\n"));
    EXPECT_EQ(0x8000, s.GetAnim());

    // SelectFrame keeps the frame in the range 2..5.
    Kandorix_CSprite r;
    Make(r, 8);
    ASSERT_EQ(1, r.SetAnimProperties(1, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD,
                                     UNCHANGED_ANIM_FIELD, 2, 6));
    struct Case {
        int asked, got;
    } cases[] = {{99, 5}, {0, 2}, {-4, 2}, {4, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(1, r.SelectFrame(c.asked));
        EXPECT_EQ(c.got, r.GetFrame()) << c.asked;
    }
    Kandorix_CSprite empty;
    EXPECT_EQ(0, empty.SelectFrame(1));
    EXPECT_EQ(0, empty.SelectAnim(0x8000));
    EXPECT_EQ(-1, empty.GetFrame());
    EXPECT_EQ(-1, empty.GetAnim());
    EXPECT_EQ(1, empty.IsFinished());
}

TEST_F(SpriteAnimTest, AnimationAndFrameProperties) {
    LogCapture log("anim.log", LOG_LEVEL_INFO, "anim");
    Kandorix_CSprite s;
    Make(s, 6);
    const unsigned short U = UNCHANGED_ANIM_FIELD;
    auto fields = [&]() {
        unsigned short t = 0, st = 0, fr = 0, a = 0, e = 0;
        short hx = 0, hy = 0;
        s.GetAnimProperties(1, &t, &st, &fr, &hx, &hy, &a, &e);
        return std::vector<int>{t, st, fr, hx, hy, a, e};
    };
    EXPECT_EQ(1, s.SetAnimProperties(1, U, U, 5, U, U, U));
    EXPECT_EQ((std::vector<int>{2, 0x8000, 6, 5, 0, 0, 6}), fields());
    struct Case {
        int id;
        unsigned short type, status;
        short hx, hy;
        unsigned short start, end;
        int result;
        std::vector<int> after;
    } cases[] = {
        {1, ANIM_ONESHOT, 0x1003, -7, 9, 1, 4, 1, {8, 0x1003, 6, -7, 9, 1, 4}},
        {1, U, U, U, U, 5, 2, 1, {8, 0x1003, 6, -7, 9, 4, 4}},  // start is held to the present end
        {1, U, U, U, U, 0, 99, 1, {8, 0x1003, 6, -7, 9, 0, 6}},  // end at most the frames
        {1, U, U, U, U, 9, U, 1, {8, 0x1003, 6, -7, 9, 6, 6}},
        {1, 3, U, U, U, U, U, 0, {8, 0x1003, 6, -7, 9, 6, 6}},  // wrong type: nothing changes
        {0, U, U, 1, U, U, U, 0, {8, 0x1003, 6, -7, 9, 6, 6}},
        {2, U, U, 1, U, U, U, 0, {8, 0x1003, 6, -7, 9, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.result, s.SetAnimProperties(c.id, c.type, c.status, c.hx, c.hy, c.start, c.end));
        EXPECT_EQ(c.after, fields());
    }
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::SetAnimProperties(1,3,2730,2730,2730,2730,2730)] Warning: wrong animation "
                        "type.\n"));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::SetAnimProperties(0,2730,2730,1,2730,2730,2730)] Warning: animation not "
                        "found.\n"));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::SetAnimProperties(2,2730,2730,1,2730,2730,2730)] Warning: animation not "
                        "found.\n"));

    EXPECT_EQ(1, s.SetFrameProperties(1, 0, 40));
    EXPECT_EQ(1, s.SetFrameProperties(1, 6, 70));
    for (int f = 1; f <= 6; ++f) {
        unsigned int ms = 0;
        s.GetFrameProperties(1, f, &ms);
        EXPECT_EQ(f == 6 ? 70u : 40u, ms);
    }
    unsigned int ms = 12345;
    s.GetFrameProperties(1, 7, &ms);
    s.GetFrameProperties(1, 0, &ms);
    s.GetFrameProperties(2, 1, &ms);
    EXPECT_EQ(12345u, ms);
    EXPECT_EQ(0, s.SetFrameProperties(1, 7, 5));
    EXPECT_EQ(0, s.SetFrameProperties(1, -1, 5));
    EXPECT_EQ(0, s.SetFrameProperties(0, 1, 5));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::SetFrame(1,7,5)] Warning: frame not found.\n"));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::SetFrame(1,-1,5)] Warning: frame not found.\n"));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::SetFrame(0,1,5)] Warning: animation not found.\n"));
}

// ---------------------------------------------------------------------------
// Placing and drawing
// ---------------------------------------------------------------------------

TEST_F(SpriteAnimTest, SmoothMovementBetweenLogicPositions) {
    Kandorix_CSprite s;
    Make(s, 1);
    s.AutoRestore(0);
    cInternalSprite* in = s.IInternal;
    s.SetPosition(0, 0, 0);
    s.SetPosition(100, 0, 1);
    struct Step {
        double logic;
        int x;
    } steps[] = {{10.25, 25}, {10.75, 75}, {11.1, 100}, {11.9, 100}, {12.5, 100}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.logic);
        Kandorix.IInternal->fLogicTime = st.logic;
        s.Draw(canvas);
        EXPECT_EQ(st.x, (int)in->fRenderX);
        EXPECT_EQ(st.x, in->rLast.x);
        EXPECT_EQ(0, in->rLast.y);
        EXPECT_EQ(100, s.GetPosX());  // the logical position
    }
    // A new smooth move starts from the logical position.
    s.SetPosition(100, 40, 1);
    Kandorix.IInternal->fLogicTime = 13.5;
    s.Draw(canvas);
    EXPECT_EQ(100, in->rLast.x);
    EXPECT_EQ(20, in->rLast.y);
    // Without smoothing the sprite is drawn where it is, floored.
    s.SetPosition(-1, 3, 0);
    s.Draw(canvas);
    EXPECT_EQ(-1, s.GetPosX());
    EXPECT_EQ(-1, in->rLast.x);
    EXPECT_EQ(3, in->rLast.y);
}

TEST_F(SpriteAnimTest, HotSpotOffsetsTheImage) {
    Kandorix_CSprite s;
    Make(s, 2);
    s.AutoRestore(0);
    ASSERT_EQ(1, s.SetAnimProperties(1, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD, 5, 3, UNCHANGED_ANIM_FIELD,
                                     UNCHANGED_ANIM_FIELD));
    s.SetPosition(20, 20, 0);
    SDL_FillRect(canvas, 0, 0);
    EXPECT_EQ(2, s.Draw(canvas));
    Uint8 r, g, b;
    CellColour(0, 0, &r, &g, &b);
    Uint32 cell = SDL_MapRGB(canvas->format, r, g, b);
    Uint32* px = (Uint32*)canvas->pixels;
    int pitch = canvas->pitch / 4;
    EXPECT_EQ(cell, px[17 * pitch + 15]);
    EXPECT_EQ(cell, px[24 * pitch + 22]);
    EXPECT_EQ(0u, px[16 * pitch + 15]);
    EXPECT_EQ(0u, px[17 * pitch + 14]);
    EXPECT_EQ(0u, px[25 * pitch + 22]);
}

// With auto-restore the screen under the last drawing comes back before the
// sprite is drawn again; a background made afresh is never painted.
TEST_F(SpriteAnimTest, AutoRestorePutsTheScreenBack) {
    FillScreenPattern();
    Kandorix_CSprite s;
    Make(s, 1);
    s.SetPosition(10, 10, 0);
    s.Draw(0);
    EXPECT_EQ(CellColourOnScreen(0, 0), Screen(10, 10));
    s.SetPosition(50, 10, 0);
    s.Draw(0);
    for (int y = 10; y < 18; ++y)
        for (int x = 10; x < 18; ++x) EXPECT_EQ(Pattern(x, y), Screen(x, y)) << x << "," << y;
    EXPECT_EQ(CellColourOnScreen(0, 0), Screen(50, 10));

    s.AutoRestore(0);
    s.AutoRestore(1);
    s.SetPosition(90, 10, 0);
    s.Draw(0);
    EXPECT_EQ(CellColourOnScreen(0, 0), Screen(50, 10));  // the last image stays
    EXPECT_EQ(CellColourOnScreen(0, 0), Screen(90, 10));
    s.SetPosition(130, 10, 0);
    s.Draw(0);
    EXPECT_EQ(Pattern(90, 10), Screen(90, 10));

    // Partly off the screen, the background still comes back in place.
    s.SetPosition(-4, -3, 0);
    s.Draw(0);
    s.SetPosition(200, 100, 0);
    s.Draw(0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Pattern(x, y), Screen(x, y)) << x << "," << y;
}

// When there is no image to draw (an effect without its surface), the old
// image leaves the screen and Draw still reports the animation step.
TEST_F(SpriteAnimTest, DrawWithNothingToDrawRestoresTheBackground) {
    FillScreenPattern();
    Kandorix_CSprite s;
    Make(s, 2);
    s.SetPosition(10, 10, 0);
    s.Draw(0);
    ASSERT_EQ(CellColourOnScreen(0, 0), Screen(10, 10));
    s.SetEffect(SPRITE_FX_RESIZE, 0, 1e6, 1e6);  // no surface can hold it: nothing to draw
    FakeClock::Advance(101);
    EXPECT_EQ(1, s.Draw(0));
    EXPECT_EQ(Pattern(10, 10), Screen(10, 10));
    EXPECT_EQ(2, s.Draw(0));
    EXPECT_EQ(Pattern(10, 10), Screen(10, 10));
    s.SetEffect(SPRITE_FX_NONE, 0, 0, 0);
    s.Draw(0);
    EXPECT_EQ(CellColourOnScreen(0, 1), Screen(10, 10));
}

// Each Draw takes the cursor off the screen where the sprite lands (whatever
// surface it draws on) and lets it save its background again; without a
// cursor interface drawing goes on.
TEST_F(SpriteAnimTest, DrawGoesThroughTheCursorProtection) {
    ICursor->Init();
    ICursor->SetSmooth(0);
    SDL_FillRect(Kandorix.screen, 0, SDL_MapRGB(Kandorix.screen->format, 50, 50, 50));
    ASSERT_EQ(0, ShowGreenCursor(20, 20));
    const Uint32 green = SDL_MapRGB(Kandorix.screen->format, 0, 255, 0);
    ASSERT_EQ(green, Screen(20, 20));

    Kandorix_CSprite s;
    Make(s, 1);
    s.AutoRestore(0);
    s.SetPosition(60, 60, 0);
    s.Draw(canvas);  // misses the cursor
    EXPECT_EQ(green, Screen(20, 20));
    s.SetPosition(14, 14, 0);
    s.Draw(canvas);  // touches it
    EXPECT_EQ(SDL_MapRGB(Kandorix.screen->format, 50, 50, 50), Screen(20, 20));
    ICursor->Update();
    EXPECT_EQ(green, Screen(20, 20));

    Kandorix_ICursor* cursor = ICursor;
    ICursor = 0;
    EXPECT_GT(s.Draw(canvas), 0);
    s.SetPosition(100, 50, 0);
    EXPECT_GT(s.Draw(0), 0);
    EXPECT_EQ(CellColourOnScreen(0, 0), Screen(100, 50));
    ICursor = cursor;
}

TEST_F(SpriteAnimTest, PauseResumeAndClean) {
    Kandorix_CSprite s;
    Make(s, 3);
    s.SetAnimFactor(2.0f);
    s.Draw(canvas);
    s.Pause();
    FakeClock::Advance(1000);
    EXPECT_EQ(3, s.Draw(canvas));
    EXPECT_EQ(0, s.GetFrame());
    // Clean leaves a paused sprite as it is.
    s.Clean();
    EXPECT_NE(nullptr, s.GetSurface());
    s.Resume();
    EXPECT_EQ(1, s.Draw(canvas));  // the overdue frame changes at once
    EXPECT_EQ(1, s.GetFrame());

    s.SetPosition(30, 40, 0);
    s.Clean();
    EXPECT_EQ(nullptr, s.GetSurface());
    EXPECT_EQ(-1, s.GetFrame());
    EXPECT_EQ(0, s.GetPosX());
    EXPECT_EQ(0, s.Draw(canvas));
    EXPECT_EQ(1, s.IsFinished());
    s.SetPosition(5, 5, 0);  // ignored while empty
    s.Pause();
    EXPECT_EQ(0, s.IInternal->iState);
    // Made again: the factor stays, auto-restore stays off.
    Make(s, 2);
    EXPECT_EQ(2.0f, s.IInternal->fAnimFactor);
    EXPECT_EQ(0, s.IInternal->bAutoRestore);
    EXPECT_EQ(0, s.GetPosX());
}

// Without a screen Draw needs a surface to draw on.
TEST(SpriteWithoutScreen, DrawNeedsASurface) {
    ASSERT_EQ(1, Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER));
    LogCapture log("anim_noscreen.log", LOG_LEVEL_INFO, "anim");
    SDL_Surface* sheet = MakeSheet(2, 1, 8, 8, [](int, int) { return true; });
    {
        Kandorix_CSprite s;
        ASSERT_EQ(1, s.Create(sheet, "n", 8, 8));
        EXPECT_EQ(0, s.IInternal->bAutoRestore);
        EXPECT_EQ(0, s.Draw(0));
        EXPECT_TRUE(log.Has(" \xB7 [CSprite::Draw()] Error: Kandorix.screen was not initialized.\n"));
        SDL_Surface* dst = SDL_CreateRGBSurface(0, 16, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        EXPECT_GT(s.Draw(dst), 0);
        SDL_FreeSurface(dst);
    }
    SDL_FreeSurface(sheet);
    Kandorix.Quit();
}

}  // namespace
