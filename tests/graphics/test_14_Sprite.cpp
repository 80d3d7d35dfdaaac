// Sprite model: sheets cut into animations, creation refusals, keys and
// alpha, masters and slaves (also once the master is gone), properties and
// the dump. Its blocks have a suite of their own (test_17_SpriteBlocks).
#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "SpriteTest.h"
#include "graphics/Graphics.h"
#include "TestSupport.h"

using namespace sprfix;

namespace {

TEST_F(SpriteTest, CreateCutsTheSheetIntoAnimations) {
    SDL_Surface* sheet = TwoRowSheet();
    Kandorix_CSprite s;
    // Create returns one animation per sheet row. The sheet is freed right after, yet every later
    // check still reads a surface from the sprite, so the sprite holds a surface of its own.
    ASSERT_EQ(2, s.Create(sheet, "walker", 32, 32));
    SDL_FreeSurface(sheet);
    struct Want {
        unsigned short status, frames;
    } want[] = {{0x8000, 3}, {0x8001, 1}};
    // Animation ids start at 1, so want[id - 1] picks the expected status and frame count: the
    // first row gives status 0x8000 with three frames, the second 0x8001 with one.
    for (int id = 1; id <= 2; ++id) {
        SCOPED_TRACE(id);
        AnimFields f = Fields(s, id);
        EXPECT_EQ(ANIM_LOOP, f.type);
        EXPECT_EQ(want[id - 1].status, f.status);
        EXPECT_EQ(want[id - 1].frames, f.frames);
        // Each cut animation stores start 0 and end equal to its frame count, so with three frames
        // the range stored is 0 to 3.
        EXPECT_EQ(0, f.start);
        EXPECT_EQ(want[id - 1].frames, f.end);
        EXPECT_EQ(0, f.hx);
        EXPECT_EQ(0, f.hy);
        // Frames are numbered from 1 up to and including the frame count, and every cut frame gets
        // a default time of 100 ms.
        for (int fr = 1; fr <= f.frames; ++fr) {
            unsigned int ms = 0;
            s.GetFrameProperties(id, fr, &ms);
            EXPECT_EQ(100u, ms);
        }
    }
    int w = 0, h = 0;
    s.GetOffset(&w, &h);
    EXPECT_EQ(32, w);
    EXPECT_EQ(32, h);
    EXPECT_STREQ("walker", s.GetName());
    // A fresh sprite reports the first animation's status as its current animation and a frame
    // counter of 0.
    EXPECT_EQ(0x8000, s.GetAnim());
    EXPECT_EQ(0, s.GetFrame());
    // The stored surface carries the screen's pixel depth, whatever depth the sheet had.
    EXPECT_EQ(Kandorix.screen->format->BitsPerPixel, s.GetSurface()->format->BitsPerPixel);

    // Empty cells: a plain colour, or nothing but fully transparent pixels;
    // a row whose first cell is empty has no frames.
    SDL_Surface* rgba = MakeSheet(3, 3, 8, 8, [](int r, int c) { return r == 0 ? c < 2 : (r == 1 ? c == 0 : false); },
                                  0xFF000000);
    // This rectangle spans the whole second row (y 8 to 15, three cells of 8 pixels) with alpha 0,
    // so that row's only filled cell becomes fully transparent.
    SDL_Rect clear = {0, 8, 24, 8};
    SDL_FillRect(rgba, &clear, SDL_MapRGBA(rgba->format, 9, 9, 9, 0));
    // The pixel at (3,9) lies in the second row's first cell (x 0 to 7), so that row keeps exactly
    // one frame.
    SDL_Rect one = {3, 9, 1, 1};  // one opaque pixel: the cell is not empty
    SDL_FillRect(rgba, &one, SDL_MapRGBA(rgba->format, 9, 9, 9, 255));
    Kandorix_CSprite t;
    // Three rows give three animations even though the last row has no frames; its first cell is
    // empty, so it gets none.
    ASSERT_EQ(3, t.Create(rgba, "glass", 8, 8));
    SDL_FreeSurface(rgba);
    EXPECT_EQ(2, Fields(t, 1).frames);
    EXPECT_EQ(1, Fields(t, 2).frames);
    EXPECT_EQ(0, Fields(t, 3).frames);
    // A sheet with an alpha mask reports 256, the same value the keys test expects for per-pixel
    // alpha.
    EXPECT_EQ(256, t.GetAlpha());
}

// Each refused Create returns 0, logs a message naming its arguments and leaves the sprite without
// a surface, so Draw also returns 0.
TEST_F(SpriteTest, CreateRefusals) {
    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    SDL_Surface* sheet = TwoRowSheet();
    // narrow has width 0, flat has height 0, and odd has width 100, which 32 does not divide.
    SDL_Surface* narrow = SDL_CreateRGBSurface(0, 0, 32, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_Surface* flat = SDL_CreateRGBSurface(0, 32, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_Surface* odd = SDL_CreateRGBSurface(0, 100, 64, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    struct Case {
        SDL_Surface* surface;
        const char* name;
        int w, h;
        const char* message;
    } cases[] = {
        {sheet, "s", 7, 32, " \xB7 [CSprite::Create('s',7,32)] Error: Offset X and/or Y are less than 8 pixels.\n"},
        {sheet, "s", 32, 7, " \xB7 [CSprite::Create('s',32,7)] Error: Offset X and/or Y are less than 8 pixels.\n"},
        {odd, "s", 32, 32,
         " \xB7 [CSprite::Create('s',32,32)] Error: Offset X does not split correctly the sprite surface.\n"},
        {sheet, "s", 32, 24,
         " \xB7 [CSprite::Create('s',32,24)] Error: Offset Y does not split correctly the sprite surface.\n"},
        // Sheets that yield no cells at all.
        {narrow, "s", 32, 32,
         " \xB7 [CSprite::Create('s',32,32)] Error: Offset X does not split correctly the sprite surface.\n"},
        {flat, "s", 32, 32,
         " \xB7 [CSprite::Create('s',32,32)] Error: Offset Y does not split correctly the sprite surface.\n"},
        {0, "s", 32, 32, " \xB7 [CSprite::Create('s',32,32)] Error: sprite surface or name are null.\n"},
        {sheet, 0, 32, 32, " \xB7 [CSprite::Create('',32,32)] Error: sprite surface or name are null.\n"},
    };
    // Every case uses a fresh sprite, so one refusal cannot leave state behind for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The log is reset first, so Has matches only this case's output.
        log.Reset();
        Kandorix_CSprite s;
        EXPECT_EQ(0, s.Create(c.surface, c.name, c.w, c.h));
        EXPECT_TRUE(log.Has(c.message)) << log.Tail();
        EXPECT_EQ(nullptr, s.GetSurface());
        EXPECT_EQ(0, s.Draw(0));
    }
    // A sprite that already holds a sheet refuses a second Create with a warning instead of an
    // error.
    Kandorix_CSprite s;
    ASSERT_EQ(2, s.Create(sheet, "s", 32, 32));
    log.Reset();
    EXPECT_EQ(0, s.Create(sheet, "s", 32, 32));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Create('s',32,32)] Warning: sprite already exists. It is not possible to "
                        "create another one.\n"));

    // From files: BMP and PNG, and a file that is not an image.
    ASSERT_EQ(0, SDL_SaveBMP(sheet, "sheet.bmp"));
    ASSERT_EQ(0, IImage->SavePNG("sheet.png", sheet, 6));
    // The file overload loads the image and then cuts it the same way, so BMP and PNG both yield
    // two animations, the first with three frames.
    for (const char* file : {"sheet.bmp", "sheet.png"}) {
        Kandorix_CSprite f;
        EXPECT_EQ(2, f.Create(file, "f", 32, 32)) << file;
        EXPECT_EQ(3, Fields(f, 1).frames);
    }
    WriteFile("junk.png", "not an image");
    log.Reset();
    Kandorix_CSprite junk;
    // For a file that is not an image, the refusal message names the file and the sprite but not
    // the cell sizes.
    EXPECT_EQ(0, junk.Create("junk.png", "j", 32, 32));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Create('junk.png','j')] Error: it was not possible to load the given image "
                        "file.\n"));
    log.Reset();
    EXPECT_EQ(0, s.Create("sheet.bmp", "s", 32, 32));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Create('sheet.bmp','s')] Warning: sprite already exists."));
    // The guard skips any of these surfaces that SDL did not create.
    for (SDL_Surface* f : {sheet, narrow, flat, odd})
        if (f) SDL_FreeSurface(f);
}

// Each case builds a two-cell sheet with some mix of key flag, key value, surface alpha and alpha
// mask, then checks what key and alpha Create carries over.
TEST_F(SpriteTest, KeysAndAlphaFromTheSourceSurface) {
    struct Case {
        const char* what;
        Uint32 flags;
        Uint32 key;
        int alpha;
        Uint32 amask;
        bool keyed;
        int wantAlpha;
    } cases[] = {
        {"plain surface: key field 0 is not a key", 0, 0, 255, 0, false, 255},
        {"NO_COLORKEY with the flag", SDL_SRCCOLORKEY, NO_COLORKEY, 255, 0, false, 255},
        {"magenta key", SDL_SRCCOLORKEY, 0xFF00FF, 255, 0, true, 255},
        {"translucent", SDL_SRCALPHA, 0, 77, 0, false, 77},
        {"alpha 0 without an alpha mask is not per-pixel", SDL_SRCALPHA, 0, 0, 0, false, 0},
        {"alpha channel", 0, 0, 255, 0xFF000000, false, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Surface* sheet = MakeSheet(2, 1, 8, 8, [](int, int) { return true; }, c.amask);
        SDL_Rect hole = {0, 0, 1, 1};
        // The top-left pixel is painted magenta; it acts as a hole that shows or vanishes
        // depending on the key.
        SDL_FillRect(sheet, &hole, SDL_MapRGBA(sheet->format, 255, 0, 255, 255));
        // The flag is set with key 0 and the key field is then written directly, so values such as
        // NO_COLORKEY reach Create unmapped.
        if (c.flags & SDL_SRCCOLORKEY) SDL_SetColorKey(sheet, SDL_SRCCOLORKEY, 0), sheet->format->colorkey = c.key;
        if (c.flags & SDL_SRCALPHA) SDL_SetAlpha(sheet, SDL_SRCALPHA, (Uint8)c.alpha);
        Kandorix_CSprite s;
        ASSERT_EQ(1, s.Create(sheet, "k", 8, 8));
        SDL_FreeSurface(sheet);
        // GetColorKey gives the key mapped to the sprite's format, or -1 when no key was carried
        // over; a set flag with a NO_COLORKEY value counts as no key.
        EXPECT_EQ(c.keyed ? (int)Map(255, 0, 255) : -1, s.GetColorKey());
        EXPECT_EQ(c.wantAlpha, s.GetAlpha());
        // A sheet with an alpha channel skips the drawing check.
        if (c.wantAlpha == 256) continue;
        // Drawn onto black with auto-restore off: the magenta hole shows
        // only when it is not the key.
        s.AutoRestore(0);
        // The destination is a new 16x8 surface, two cells wide.
        SDL_Surface* dst = SDL_CreateRGBSurface(0, 16, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        s.Draw(dst);
        // The exact pixel is compared only when the sprite is opaque, since alpha 77 or 0 would
        // blend the magenta with the black.
        if (c.wantAlpha == 255) {
            EXPECT_EQ(c.keyed ? 0u : Map(255, 0, 255), At(dst, 0, 0));
        }
        SDL_FreeSurface(dst);
    }
}

// ---------------------------------------------------------------------------
// Masters and slaves
// ---------------------------------------------------------------------------

TEST_F(SpriteTest, SlavesShareTheMastersSheet) {
    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    SDL_Surface* sheet = TwoRowSheet();
    Kandorix_CSprite master;
    ASSERT_EQ(2, master.Create(sheet, "hero", 32, 32));
    SDL_FreeSurface(sheet);
    // Position, alpha and animation factor are set before cloning, so the checks below show that
    // Clone copies them.
    master.SetPosition(12, 34, 0);
    master.SetAlpha(90);
    master.SetAnimFactor(2.0f);

    Kandorix_CSprite slave;
    // Cloning from a null master returns 0.
    EXPECT_EQ(0, slave.Clone(0));
    // A successful Clone returns the master's animation count and shares the master's surface
    // pointer.
    ASSERT_EQ(2, slave.Clone(&master));
    EXPECT_EQ(master.GetSurface(), slave.GetSurface());
    EXPECT_EQ(12, slave.GetPosX());
    EXPECT_EQ(34, slave.GetPosY());
    EXPECT_EQ(90, slave.GetAlpha());
    EXPECT_STREQ("hero", slave.GetName());
    EXPECT_EQ(2.0f, slave.IInternal->fAnimFactor);
    // Its records are its own.
    EXPECT_EQ(1, slave.SetAnimProperties(1, UNCHANGED_ANIM_FIELD, 0x4000, 5, UNCHANGED_ANIM_FIELD,
                                         UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD));
    EXPECT_EQ(0x8000, Fields(master, 1).status);
    EXPECT_EQ(0, Fields(master, 1).hx);

    struct Refusal {
        Kandorix_CSprite* into;
        Kandorix_CSprite* from;
        const char* message;
    };
    // fresh and empty were never built: fresh is a legal target, while empty used as a master must
    // be refused.
    Kandorix_CSprite fresh, empty;
    Refusal refusals[] = {
        {&fresh, &slave,
         " \xB7 [CSprite::Clone()] Warning: the given sprite is already a clone. You can only clone a master sprite.\n"},
        {&master, &master,
         " \xB7 [CSprite::Clone()] Warning: sprite already exists. It is not possible to create another one.\n"},
        {&fresh, &empty, " \xB7 [CSprite::Clone()] Error: the given master sprite is empty.\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.message);
        log.Reset();
        EXPECT_EQ(0, r.into->Clone(r.from));
        EXPECT_TRUE(log.Has(r.message)) << log.Tail();
    }

    // A slave keeps finding the master's sheet after the master converts it.
    SDL_Surface* before = master.GetSurface();
    // The master's sheet field is replaced directly. The slave still returns the new pointer, so
    // it reads the sheet through its master instead of keeping a copy.
    master.IInternal->sSheet = SDL_DisplayFormat(before);
    SDL_FreeSurface(before);
    EXPECT_EQ(master.GetSurface(), slave.GetSurface());

    // A paused master gives a paused slave.
    master.Pause();
    Kandorix_CSprite paused;
    ASSERT_EQ(2, paused.Clone(&master));
    // Pausing the master before cloning makes the new slave's Draw return 3, the value this test
    // expects from a paused sprite.
    EXPECT_EQ(3, paused.Draw(0));
}

// The master's deletion or cleaning leaves its slaves without a master: they
// report it and do nothing, and never touch the freed sheet.
TEST_F(SpriteTest, SlavesOfAGoneMasterReportAndDoNothing) {
    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    const char* lost = "\xB7 [CSprite::ValidateClone()] Error: 'hero' slave sprite has lost its master sprite. Check "
                       "your code to avoid it.\n";
    // The first pass deletes the master; the second only cleans it.
    for (int clean = 0; clean < 2; ++clean) {
        SCOPED_TRACE(clean ? "cleaned" : "deleted");
        SDL_Surface* sheet = TwoRowSheet();
        // The master lives on the heap so it can be deleted while its slaves are still in scope.
        Kandorix_CSprite* master = new Kandorix_CSprite;
        ASSERT_EQ(2, master->Create(sheet, "hero", 32, 32));
        SDL_FreeSurface(sheet);
        Kandorix_CSprite a, b;
        ASSERT_EQ(2, a.Clone(master));
        ASSERT_EQ(2, b.Clone(master));
        // While the master lives, a slave draws and returns a positive value.
        EXPECT_GT(a.Draw(0), 0);
        if (clean) {
            master->Clean();
            EXPECT_EQ(nullptr, master->GetSurface());
        } else {
            delete master;
        }
        log.Reset();
        // Once the master is gone, every call on a slave is refused: Draw and Save return 0,
        // GetSurface returns null, the setters change nothing and Info writes no dump, only the
        // lost-master error.
        for (Kandorix_CSprite* s : {&a, &b}) {
            EXPECT_EQ(0, s->Draw(0));
            EXPECT_EQ(nullptr, s->GetSurface());
            EXPECT_EQ(0, s->Save(dpf, "SPR2"));
            s->SetAlpha(10);
            s->SetColorKey(1, 2, 3);
            s->Info();
        }
        EXPECT_TRUE(log.Has(lost)) << log.Tail();
        EXPECT_FALSE(log.Has("Sprite information of"));
        if (clean) {
            // A new sheet in the old master is not the lost one.
            SDL_Surface* again = TwoRowSheet();
            ASSERT_EQ(2, master->Create(again, "hero", 32, 32));
            SDL_FreeSurface(again);
            EXPECT_EQ(0, a.Draw(0));
            delete master;
        }
    }

    // A slave deleted first leaves its master's list; the master goes on.
    SDL_Surface* sheet = TwoRowSheet();
    Kandorix_CSprite master;
    ASSERT_EQ(2, master.Create(sheet, "m", 32, 32));
    SDL_FreeSurface(sheet);
    // The first slave is deleted and the second cleaned. The master's slave list then ends empty,
    // so both unlink themselves and the master still draws.
    Kandorix_CSprite* first = new Kandorix_CSprite;
    Kandorix_CSprite second;
    ASSERT_EQ(2, first->Clone(&master));
    ASSERT_EQ(2, second.Clone(&master));
    delete first;
    second.Clean();
    EXPECT_EQ(nullptr, master.IInternal->pFirstSlave);
    EXPECT_GT(master.Draw(0), 0);
}

// ---------------------------------------------------------------------------
// Properties and the dump
// ---------------------------------------------------------------------------

TEST_F(SpriteTest, PropertiesOfEmptyAndBuiltSprites) {
    // liveSpriteCount rises by one while the scoped sprite exists and drops back once its
    // destructor runs.
    int live = Kandorix.liveSpriteCount;
    {
        Kandorix_CSprite s;
        EXPECT_EQ(live + 1, Kandorix.liveSpriteCount);
        EXPECT_EQ(nullptr, s.GetName());
        // An empty sprite reports alpha -1 and key -1, and it refuses to Save.
        EXPECT_EQ(-1, s.GetAlpha());
        EXPECT_EQ(-1, s.GetColorKey());
        EXPECT_EQ(0, s.Save(dpf, "SPR2"));
        int w = 5;
        // With no sheet, GetOffset leaves w as it was and accepts a null height pointer.
        s.GetOffset(&w, 0);
        EXPECT_EQ(5, w);

        SDL_Surface* sheet = TwoRowSheet();
        // A 31-character name is accepted at Create. SetName refuses 32 characters and keeps the
        // old name.
        ASSERT_EQ(2, s.Create(sheet, "0123456789012345678901234567890", 32, 32));
        SDL_FreeSurface(sheet);
        s.SetName("01234567890123456789012345678901");  // 32 characters: refused
        EXPECT_STREQ("0123456789012345678901234567890", s.GetName());
        s.SetName("hero");
        EXPECT_STREQ("hero", s.GetName());
        EXPECT_EQ(255, s.GetAlpha());
        // 300, -1 and 256 are each refused, leaving alpha at 255; 256 cannot be set even though
        // GetAlpha reports it for per-pixel sheets.
        for (int bad : {300, -1, 256}) {
            s.SetAlpha(bad);
            EXPECT_EQ(255, s.GetAlpha());
        }
        // An accepted alpha also sets the surface's SDL_SRCALPHA flag, and a key sets
        // SDL_SRCCOLORKEY.
        s.SetAlpha(128);
        EXPECT_EQ(128, s.GetAlpha());
        EXPECT_NE(0u, s.GetSurface()->flags & SDL_SRCALPHA);
        s.SetColorKey(255, 0, 255);
        EXPECT_EQ((int)Map(255, 0, 255), s.GetColorKey());
        EXPECT_NE(0u, s.GetSurface()->flags & SDL_SRCCOLORKEY);
        // A red value of -1 removes the key and clears the surface flag.
        s.SetColorKey(-1, 0, 0);
        EXPECT_EQ(-1, s.GetColorKey());
        EXPECT_EQ(0u, s.GetSurface()->flags & SDL_SRCCOLORKEY);
    }
    EXPECT_EQ(live, Kandorix.liveSpriteCount);
}

TEST_F(SpriteTest, InfoDump) {
    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    Kandorix_CSprite s;
    // A sprite with no sheet logs only a one-line empty notice.
    s.Info();
    EXPECT_TRUE(log.Has("\n \xB7 Sprite information: current sprite is empty.\n"));
    SDL_Surface* sheet = TwoRowSheet();
    ASSERT_EQ(2, s.Create(sheet, "hero", 32, 32));
    SDL_FreeSurface(sheet);
    s.SetPosition(-5, 7, 0);
    s.SetAlpha(77);
    s.SetColorKey(255, 0, 255);
    // Animation 2 becomes a one-shot with status 0x0701 (1793), hot spot (2,-3), start 0 and end
    // 1.
    ASSERT_EQ(1, s.SetAnimProperties(2, ANIM_ONESHOT, 0x0701, 2, -3, 0, 1));
    log.Reset();
    s.Info();
    SDL_Surface* sh = s.GetSurface();
    // The size is pitch times height divided by 1024 in integer arithmetic. Start frames print one
    // above the stored start, so the stored 0 shows as 1, while end frames print as stored.
    std::string expect =
        "\n \xB7 Sprite information of 'hero':\n"
        "      -> Surface of " + std::to_string(sh->pitch * sh->h / 1024) + " Kb located at system memory\n"
        "      -> AutoRestore: On - Sprite type: Master - Special Effect: None\n"
        "      -> Frame size: 32x32 - Color depth: 32bits - Position: (-5,7)\n"
        "      -> Alpha blending: per-surface (77) - Colorkey: RGB(255,0,255)\n"
        "      -> Number of animations: 2 - Current animation: 1\n"
        "      -> State animation Normal(1) - Type Loop\n"
        "         \xB7 Status: 32768 - Number of frames: 3 - Current frame: 0\n"
        "         \xB7 HotSpot X: 0 - HotSpot Y: 0 - Start frame: 1 - End frame: 3\n"
        "         \xB7 Frame 1 - Time 100 ms \n"
        "         \xB7 Frame 2 - Time 100 ms \n"
        "         \xB7 Frame 3 - Time 100 ms \n"
        "  \xB7 [CSprite::Info()] unknown state 1793.\n"
        "One Shot\n"
        "         \xB7 Status: 1793 - Number of frames: 1 - Current frame: 0\n"
        "         \xB7 HotSpot X: 2 - HotSpot Y: -3 - Start frame: 1 - End frame: 1\n"
        "         \xB7 Frame 1 - Time 100 ms \n"
        "\n";
    // Status 1793 has no state name in the dump, so it logs an unknown-state line and the type
    // then follows on its own line.
    EXPECT_TRUE(log.Has(expect)) << log.Tail();

    // A slave's dump puts its own key and alpha on the shared sheet.
    Kandorix_CSprite slave;
    ASSERT_EQ(2, slave.Clone(&s));
    // The slave's alpha and key fields are written directly, and Info applies them to the shared
    // sheet: its alpha becomes 40 and its key flag is cleared.
    slave.IInternal->iAlpha = 40;
    slave.IInternal->iColorKey = -1;
    slave.Info();
    EXPECT_EQ(40, s.GetSurface()->format->alpha);
    EXPECT_EQ(0u, s.GetSurface()->flags & SDL_SRCCOLORKEY);
}

// The library must be started for sprites to be made (the start tick stays
// set after Quit, so the test puts the unstarted value back).
TEST(SpriteWithoutLibrary, CreateAndLoadNeedInit) {
    LogCapture log("sprite_noinit.log", LOG_LEVEL_INFO, "sprite");
    // The real start tick is saved; setting it to 0xFFFFFFFF makes each of the three calls below
    // refuse as if the library had not been started.
    Uint32 started = Kandorix.initTicks;
    Kandorix.initTicks = 0xFFFFFFFFu;
    SDL_Surface* sheet = MakeSheet(1, 1, 8, 8, [](int, int) { return true; });
    Kandorix_CSprite s;
    EXPECT_EQ(0, s.Create(sheet, "n", 8, 8));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Create('n',8,8)] Error: Kandorix was not initialized. Aborting the sprite "
                        "load.\n"));
    EXPECT_EQ(0, s.Create("x.png", "n", 8, 8));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Create('x.png','n')] Error: Kandorix was not initialized. Aborting the "
                        "sprite creation.\n"));
    // Load is refused before any loading starts, so its message shows an empty first argument.
    EXPECT_EQ(0, s.Load(1, "n", "SPR2"));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Load('','n','SPR2')] Error: Kandorix was not initialized. Aborting the "
                        "sprite load.\n"));
    // The saved tick is restored so later tests see a started library.
    Kandorix.initTicks = started;
    SDL_FreeSurface(sheet);
}

}  // namespace
