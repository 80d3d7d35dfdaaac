// Software cursor: placement, clamping, and above all that the screen under
// the cursor comes back exactly, also where the cursor hangs over an edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/Graphics.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "VideoFixture.h"

namespace {

const int kW = 640, kH = 480, kCur = 32;

Uint32 Pattern(const SDL_PixelFormat* f, int x, int y) {
    return SDL_MapRGB(f, x & 255, y & 255, (x * 7 + y * 3) & 255);
}

class CursorTest : public DummyScreenTest {
protected:
    CursorTest() : DummyScreenTest(kW, kH) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DummyScreenTest::SetUp());
        ASSERT_NE(nullptr, ICursor);
        ASSERT_EQ(32, Kandorix.screen->format->BitsPerPixel);
        ICursor->Init();
        ICursor->SetSmooth(0);
        FillPattern();
    }

    SDL_Surface* Screen() { return Kandorix.screen; }
    Uint32 At(int x, int y) { return ((Uint32*)Screen()->pixels)[y * Screen()->pitch / 4 + x]; }
    Uint32 Map(int r, int g, int b) { return SDL_MapRGB(Screen()->format, r, g, b); }

    void FillPattern() {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) ((Uint32*)Screen()->pixels)[y * Screen()->pitch / 4 + x] = Pattern(Screen()->format, x, y);
    }

    // An opaque cursor of one colour (a plain surface: key field 0, no key).
    SDL_Surface* Solid(int w, int h, int r, int g, int b) {
        SDL_Surface* s = SDL_CreateRGBSurface(0, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(s, 0, SDL_MapRGB(s->format, r, g, b));
        return s;
    }
    char Make(int type, int r = 0, int g = 255, int b = 0) {
        SDL_Surface* s = Solid(kCur, kCur, r, g, b);
        char id = ICursor->Create(s, (char)type);
        SDL_FreeSurface(s);
        return id;
    }
    // Pixels that differ from `expect` inside [x0,x1) x [y0,y1) of the screen,
    // where `expect` returns the wanted value for each point.
    template <class F>
    int Mismatches(F expect) {
        int bad = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (At(x, y) != expect(x, y)) ++bad;
        return bad;
    }
    // The screen shows the pattern with the cursor colour in rectangle r.
    int MismatchesWithCursorAt(SDL_Rect r, Uint32 colour) {
        return Mismatches([&](int x, int y) {
            bool in = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            return in ? colour : Pattern(Screen()->format, x, y);
        });
    }
};

SDL_Rect Rect(int x, int y, int w, int h) {
    SDL_Rect r;
    r.x = (Sint16)x;
    r.y = (Sint16)y;
    r.w = (Uint16)w;
    r.h = (Uint16)h;
    return r;
}

// The cursor drawn partly off the screen at each edge, then moved inside:
// the background must come back where it was taken, not shifted.
TEST_F(CursorTest, BackgroundComesBackExactlyAtEveryEdge) {
    struct Case {
        int type, mx, my;
        SDL_Rect drawn;  // the cursor's rectangle before clipping
    } cases[] = {
        {HOTSPOT_CENTER, 5, 3, Rect(-11, -13, kCur, kCur)},
        {HOTSPOT_CENTER, 0, 0, Rect(-16, -16, kCur, kCur)},
        {HOTSPOT_XY, 10, 200, Rect(-22, 168, kCur, kCur)},
        {HOTSPOT_NORMAL, 630, 470, Rect(630, 470, kCur, kCur)},
        {HOTSPOT_CENTER, kW, kH, Rect(kW - 16, kH - 16, kCur, kCur)},
        {HOTSPOT_Y, 300, 10, Rect(300, -22, kCur, kCur)},
    };
    const Uint32 green = Map(0, 255, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.mx << "," << c.my);
        FillPattern();
        char id = Make(c.type);
        ASSERT_EQ(0, id);
        PlaceCursor(id, c.mx, c.my);
        EXPECT_EQ(0, MismatchesWithCursorAt(c.drawn, green));
        // Sitting still for a frame changes nothing.
        ICursor->Update();
        EXPECT_EQ(0, MismatchesWithCursorAt(c.drawn, green));
        // A drawing elsewhere that touches the cursor's area restores and
        // re-saves the background through the protection protocol.
        EXPECT_EQ(1, ICursor->RestoreBG(0));
        EXPECT_EQ(0, MismatchesWithCursorAt(Rect(0, 0, 0, 0), 0));
        ICursor->CopyBG();
        ICursor->Update();
        EXPECT_EQ(0, MismatchesWithCursorAt(c.drawn, green));
        MoveCursor(300, 200);
        int dx = c.type == HOTSPOT_CENTER ? -16 : (c.type == HOTSPOT_X || c.type == HOTSPOT_XY) ? -32 : 0;
        int dy = c.type == HOTSPOT_CENTER ? -16 : (c.type == HOTSPOT_Y || c.type == HOTSPOT_XY) ? -32 : 0;
        EXPECT_EQ(0, MismatchesWithCursorAt(Rect(300 + dx, 200 + dy, kCur, kCur), green));
        ICursor->Delete(id);
        EXPECT_EQ(0, MismatchesWithCursorAt(Rect(0, 0, 0, 0), 0));
    }
}

// Kandorix.Blit over the cursor: the new drawing ends up under the cursor and
// is what shows once the cursor leaves, however the caller states where it
// goes (SDL reads only x and y of the destination rectangle and takes the
// size from the source rectangle or the whole source).
TEST_F(CursorTest, ScreenBlitUnderTheCursorSurvivesItsMove) {
    struct Case {
        const char* what;
        bool dstGiven;
        int dstW, dstH;
        bool srcGiven;
    } cases[] = {{"destination with its size", true, 20, 20, false},
                 {"destination with x and y only", true, 0, 0, false},
                 {"no destination rectangle", false, 0, 0, false},
                 {"source rectangle, destination with x and y only", true, 0, 0, true}};
    const Uint32 blueV = Map(0, 0, 255), green = Map(0, 255, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillPattern();
        char id = Make(HOTSPOT_CENTER);
        PlaceCursor(id, 30, 30);  // covers 14..45: the drawing's corner, not its origin
        SDL_Surface* blue = Solid(c.srcGiven ? 40 : 20, 20, 0, 0, 255);
        SDL_Rect at = Rect(0, 0, c.dstW, c.dstH), part = Rect(0, 0, 20, 20);
        EXPECT_EQ(0, Kandorix.Blit(blue, c.srcGiven ? &part : 0, Screen(), c.dstGiven ? &at : 0));
        SDL_FreeSurface(blue);
        ICursor->Update();
        EXPECT_EQ(green, At(15, 15));  // cursor on top again
        EXPECT_EQ(blueV, At(5, 5));
        MoveCursor(400, 300);
        EXPECT_EQ(0, Mismatches([&](int x, int y) {
            if (x >= 384 && x < 416 && y >= 284 && y < 316) return green;
            if (x < 20 && y < 20) return blueV;
            return Pattern(Screen()->format, x, y);
        }));
        ICursor->Delete(id);
    }
}

// A rectangle outline that touches the cursor with its last column or row
// only (both belong to the outline) also takes the cursor off first: the
// cursor comes back on top, and the outline stays when the cursor moves.
TEST_F(CursorTest, RectangleEdgeUnderTheCursorSurvivesItsMove) {
    char id = Make(HOTSPOT_NORMAL);  // covers 100..131 x 100..131
    struct Case {
        int x2, y2, probeX, probeY;
    } cases[] = {{100, 140, 100, 110}, {140, 100, 110, 100}};
    const Uint32 red = Map(255, 0, 0), green = Map(0, 255, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x2) + "," + std::to_string(c.y2));
        FillPattern();
        PlaceCursor(id, 100, 100);
        IPrimitives->RectangleColor(Screen(), 60, 60, (Sint16)c.x2, (Sint16)c.y2, red);
        ICursor->Update();
        EXPECT_EQ(green, At(c.probeX, c.probeY));  // cursor on top again
        MoveCursor(400, 300);
        EXPECT_EQ(red, At(c.probeX, c.probeY));
        EXPECT_EQ(Pattern(Screen()->format, 120, 120), At(120, 120));
        MoveCursor(100, 100);
        MoveCursor(400, 300);
        EXPECT_EQ(red, At(c.probeX, c.probeY));
    }
}

// Deleting the selected cursor takes it off the screen; a new cursor in the
// same slot must not restore the old (red-filled) buffer.
TEST_F(CursorTest, DeletingTheSelectedCursorRestoresAndForgetsItsBackground) {
    char id = Make(HOTSPOT_NORMAL);
    PlaceCursor(id, 100, 100);
    ICursor->Delete(id);
    EXPECT_EQ(0, MismatchesWithCursorAt(Rect(0, 0, 0, 0), 0));
    EXPECT_EQ(0, ICursor->RestoreBG(0));  // no cursor selected any more
    ICursor->Update();                    // a shown cursor without image draws nothing
    EXPECT_EQ(0, MismatchesWithCursorAt(Rect(0, 0, 0, 0), 0));

    ASSERT_EQ(id, Make(HOTSPOT_NORMAL, 255, 255, 0));
    MoveCursor(200, 150);
    EXPECT_EQ(0, MismatchesWithCursorAt(Rect(200, 150, kCur, kCur), Map(255, 255, 0)));
}

// The new cursor in the selected slot is first drawn where the old one was,
// before the mouse moves: it saves the screen under it first, so its move
// leaves no copy of it behind.
TEST_F(CursorTest, NewCursorInTheSelectedSlotLeavesNoGhostWhenItMoves) {
    char id = Make(HOTSPOT_NORMAL);
    PlaceCursor(id, 100, 100);
    ICursor->Delete(id);
    ASSERT_EQ(id, Make(HOTSPOT_NORMAL, 255, 255, 0));
    ICursor->Update();  // the mouse has not moved
    EXPECT_EQ(0, MismatchesWithCursorAt(Rect(100, 100, kCur, kCur), Map(255, 255, 0)));
    MoveCursor(200, 150);
    EXPECT_EQ(0, MismatchesWithCursorAt(Rect(200, 150, kCur, kCur), Map(255, 255, 0)));
}

// The restore buffer keeps no colour key: screen pixels of the cursor's key
// colour come back like any other.
TEST_F(CursorTest, BackgroundOfTheKeyColourIsRestored) {
    SDL_FillRect(Screen(), 0, Map(255, 0, 255));
    SDL_Surface* s = Solid(kCur, kCur, 0, 255, 0);
    ((Uint32*)s->pixels)[0] = SDL_MapRGB(s->format, 255, 0, 255);
    s->format->colorkey = NO_COLORKEY;  // as the image loaders leave it: the top-left pixel becomes the key
    char id = ICursor->Create(s, HOTSPOT_NORMAL);
    SDL_FreeSurface(s);
    ASSERT_EQ(0, id);
    PlaceCursor(id, 100, 100);
    EXPECT_EQ(Map(255, 0, 255), At(100, 100));  // keyed pixel shows the screen
    EXPECT_EQ(Map(0, 255, 0), At(101, 100));
    MoveCursor(300, 300);
    const Uint32 magenta = Map(255, 0, 255), green = Map(0, 255, 0);
    EXPECT_EQ(0, Mismatches([&](int x, int y) {
        if (x >= 300 && x < 332 && y >= 300 && y < 332 && !(x == 300 && y == 300)) return green;
        return magenta;
    }));
}

TEST_F(CursorTest, HotSpotPlacementAndTypeClamping) {
    struct Case {
        int type, x, y;  // types outside 0..4 are clamped
    } cases[] = {
        {HOTSPOT_NORMAL, 100, 60}, {HOTSPOT_X, 68, 60}, {HOTSPOT_Y, 100, 28}, {HOTSPOT_XY, 68, 28},
        {HOTSPOT_CENTER, 84, 44},  {9, 84, 44},         {-3, 100, 60},
    };
    const Uint32 green = Map(0, 255, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        FillPattern();
        char id = Make(c.type);
        ASSERT_EQ(0, id);
        PlaceCursor(id, 100, 60);
        EXPECT_EQ(0, MismatchesWithCursorAt(Rect(c.x, c.y, kCur, kCur), green));
        MoveCursor(500, 400);  // the next case starts from a different position
        ICursor->Delete(id);
    }
}

TEST_F(CursorTest, ChangeTypeMovesTheDrawnCursor) {
    char id = Make(HOTSPOT_NORMAL);
    PlaceCursor(id, 100, 60);
    ICursor->ChangeType(id, 9);  // clamped to Center
    ICursor->Update();
    EXPECT_EQ(0, MismatchesWithCursorAt(Rect(84, 44, kCur, kCur), Map(0, 255, 0)));
}

TEST_F(CursorTest, MouseIsClampedToTheClipLimits) {
    char id = Make(HOTSPOT_NORMAL);
    ICursor->Select(id);
    // After Init the limits are the screen size itself.
    MoveCursor(700, -5);
    EXPECT_EQ(kW, Kandorix.mouseX);
    EXPECT_EQ(0, Kandorix.mouseY);
    MoveCursor(-1, 999);
    EXPECT_EQ(0, Kandorix.mouseX);
    EXPECT_EQ(kH, Kandorix.mouseY);
    // The clip's width and height act as the largest x and y.
    ICursor->ClipRegion(100, 100, 200, 150);
    struct {
        int x, y, ex, ey;
    } cases[] = {{50, 400, 100, 150}, {250, 120, 200, 120}, {150, 99, 150, 100}, {201, 151, 200, 150}};
    for (auto& c : cases) {
        MoveCursor(c.x, c.y);
        EXPECT_EQ(c.ex, Kandorix.mouseX);
        EXPECT_EQ(c.ey, Kandorix.mouseY);
    }
}

TEST_F(CursorTest, SmoothMovementInterpolatesByTheLogicTimeFraction) {
    char id = Make(HOTSPOT_NORMAL);
    ICursor->SetSmooth(1);
    Kandorix.IInternal->fLogicTime = 7.25;
    ICursor->SaveCoordinates(100, 100);
    PlaceCursor(id, 140, 60);
    EXPECT_EQ(0, MismatchesWithCursorAt(Rect(110, 90, kCur, kCur), Map(0, 255, 0)));
    Kandorix.IInternal->fLogicTime = 0;
}

TEST_F(CursorTest, RestoreOnlyWhenTheAreaTouchesTheCursor) {
    char id = Make(HOTSPOT_NORMAL);
    PlaceCursor(id, 100, 100);
    struct {
        SDL_Rect area;
        int restored;
    } cases[] = {
        {Rect(200, 200, 10, 10), 0}, {Rect(131, 131, 5, 5), 1}, {Rect(132, 100, 5, 5), 0},
        {Rect(95, 95, 5, 5), 0},     {Rect(95, 95, 6, 6), 1},   {Rect(110, 90, 1, 10), 0},
        {Rect(110, 90, 1, 11), 1},
    };
    for (auto& c : cases) {
        SDL_Rect a = c.area;
        int r = ICursor->RestoreBG(&a);
        EXPECT_EQ(c.restored, r) << a.x << "," << a.y << " " << a.w << "x" << a.h;
        if (r) {
            EXPECT_EQ(Pattern(Screen()->format, 100, 100), At(100, 100));
            ICursor->CopyBG();
            ICursor->Update();
        }
        EXPECT_EQ(Map(0, 255, 0), At(100, 100));
    }
}

// Without auto-restore (the double-buffered case) nothing is saved and the
// cursor is drawn in every frame.
TEST_F(CursorTest, WithoutAutoRestoreTheCursorIsDrawnEveryFrame) {
    char id = Make(HOTSPOT_NORMAL);
    ICursor->AutoRestore(0);
    PlaceCursor(id, 50, 50);
    SDL_FillRect(Screen(), 0, Map(0, 0, 0));
    EXPECT_EQ(0, ICursor->RestoreBG(0));
    ICursor->Update();
    EXPECT_EQ(Map(0, 255, 0), At(50, 50));
}

// Hide re-saves the background with the cursor on it: showing again and
// moving leaves the old image behind.
TEST_F(CursorTest, HideThenShowLeavesAGhost) {
    char id = Make(HOTSPOT_NORMAL);
    PlaceCursor(id, 100, 100);
    ICursor->Hide();
    ICursor->Show();
    MoveCursor(300, 300);
    EXPECT_EQ(Map(0, 255, 0), At(100, 100));
    EXPECT_EQ(Map(0, 255, 0), At(300, 300));
}

TEST_F(CursorTest, SlotsAndRefusedImages) {
    std::vector<char> ids;
    for (int i = 0; i < 32; ++i) ids.push_back(Make(HOTSPOT_NORMAL));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(i, ids[i]);
    EXPECT_EQ(-1, Make(HOTSPOT_NORMAL));
    ICursor->Delete(40);  // ignored
    ICursor->Select(-1);  // ignored
    EXPECT_EQ(-1, Make(HOTSPOT_NORMAL));
    ICursor->Delete(7);
    EXPECT_EQ(7, Make(HOTSPOT_NORMAL));  // the one free slot; the others stayed taken
    EXPECT_EQ(-1, Make(HOTSPOT_NORMAL));

    ICursor->Close();
    ICursor->Init();
    EXPECT_EQ(-1, ICursor->Create((SDL_Surface*)0, 0));
    SDL_Surface* empty = SDL_CreateRGBSurface(0, 0, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (empty) {
        EXPECT_EQ(-1, ICursor->Create(empty, 0));
        SDL_FreeSurface(empty);
    }
    EXPECT_EQ(-1, ICursor->Create("no-such-file.png", 0));
    WriteFile("bits0804.bmp", BmpBitCount0x0804());  // decodes into a 4-bit surface without a palette
    EXPECT_EQ(-1, ICursor->Create("bits0804.bmp", 0));
    EXPECT_EQ(-1, ICursor->Load(0, "x", 0));
    EXPECT_EQ(-1, ICursor->Load("no-such.dpf", "x", 0));
}

TEST_F(CursorTest, NotInitialisedRefusesWork) {
    ICursor->Close();
    FillPattern();  // SDL drew its own cursor when Close showed it again
    EXPECT_EQ(-1, Make(HOTSPOT_NORMAL));
    EXPECT_EQ(-1, ICursor->Create("x.bmp", 0));
    EXPECT_EQ(0, ICursor->RestoreBG(0));
    ICursor->Update();
    EXPECT_EQ(0, MismatchesWithCursorAt(Rect(0, 0, 0, 0), 0));
}

// A BMP file gets its top-left pixel as key; an archived image loads too.
TEST_F(CursorTest, CreateFromFileAndArchive) {
    SDL_Surface* s = Solid(16, 16, 0, 255, 0);
    ((Uint32*)s->pixels)[0] = SDL_MapRGB(s->format, 255, 0, 255);
    ASSERT_EQ(0, SDL_SaveBMP(s, "cursor.bmp"));
    char id = ICursor->Create("cursor.bmp", HOTSPOT_NORMAL);
    ASSERT_EQ(0, id);
    PlaceCursor(id, 10, 10);
    EXPECT_EQ(Pattern(Screen()->format, 10, 10), At(10, 10));
    EXPECT_EQ(Map(0, 255, 0), At(11, 10));

    int dpf = IStuffDPF->Create("cursor.dpf");
    if (dpf <= 0) {
        SDL_FreeSurface(s);
        GTEST_SKIP() << "archive not available";
    }
    EXPECT_GT(IImage->Save(dpf, "arrow", s), 0);
    char fromArchive = ICursor->Load(dpf, "arrow", HOTSPOT_CENTER);
    EXPECT_EQ(1, fromArchive);
    EXPECT_EQ(-1, ICursor->Load(dpf, "missing", 0));
    IStuffDPF->Close(dpf);
    EXPECT_EQ(2, ICursor->Load("cursor.dpf", "arrow", 0));
    SDL_FreeSurface(s);
}

TEST_F(CursorTest, InfoNumbersLoadedCursorsAndPrintsTheClipRegion) {
    ILogSystem.Init("cursor.log", LOG_NEWFILE, LOG_LEVEL_ERROR, "cursor");
    Make(HOTSPOT_NORMAL);
    Make(HOTSPOT_NORMAL);
    Make(HOTSPOT_NORMAL);
    Make(HOTSPOT_CENTER);
    ICursor->Delete(1);
    ICursor->Delete(2);
    ICursor->ClipRegion(100, 100, 200, 150);
    ICursor->Info();
    ILogSystem.Init(0, 0, 0, 0);
    std::string log = ReadFile("cursor.log");
    EXPECT_NE(std::string::npos, log.find("      -> Number of loaded cursors: 2 - Auto Restore: on - Smooth movement: off\n"));
    EXPECT_NE(std::string::npos, log.find("Clip region: (100,100) to (300,250)\n"));
    EXPECT_NE(std::string::npos, log.find("\n      -> Cursor '0' details:\n"));
    EXPECT_NE(std::string::npos, log.find("\n      -> Cursor '1' details:\n"));
    EXPECT_EQ(std::string::npos, log.find("Cursor '3' details"));
    EXPECT_NE(std::string::npos, log.find("          + Cursor size: 32x32 - Type: Center - Color depth: 32bits\n"));
    EXPECT_NE(std::string::npos, log.find("          + Alpha blending: disabled - Colorkey: disabled\n"));
}

}  // namespace
