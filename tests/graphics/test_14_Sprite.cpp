// Sprite model: sheets cut into animations, creation refusals, keys and
// alpha, masters and slaves (also once the master is gone), exact SPR2
// bytes, the in-archive upgrade of SPR blocks (also where the archive cannot
// take it), hostile blocks, properties and the dump.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "LogCapture.h"
#include "SpriteFixtures.h"
#include "graphics/Graphics.h"
#include "TestSupport.h"
#include "VideoFixture.h"

using namespace sprfix;

namespace {

class SpriteTest : public ArchiveScreenTest {
protected:
    SpriteTest() : ArchiveScreenTest(320, 240) {}
    Uint32 Map(int r, int g, int b) { return SDL_MapRGB(Kandorix.screen->format, r, g, b); }
    static Uint32 At(SDL_Surface* s, int x, int y) { return ((Uint32*)s->pixels)[y * s->pitch / 4 + x]; }

    // The 96 x 64 sheet of 32 x 32 cells: row 0 has three frames, row 1 one.
    SDL_Surface* TwoRowSheet() {
        return MakeSheet(3, 2, 32, 32, [](int r, int c) { return r == 0 || c == 0; });
    }
};

struct AnimFields {
    unsigned short type = 0, status = 0, frames = 0, start = 0, end = 0;
    short hx = 0, hy = 0;
};
AnimFields Fields(Kandorix_CSprite& s, int id) {
    AnimFields f;
    s.GetAnimProperties(id, &f.type, &f.status, &f.frames, &f.hx, &f.hy, &f.start, &f.end);
    return f;
}

TEST_F(SpriteTest, CreateCutsTheSheetIntoAnimations) {
    SDL_Surface* sheet = TwoRowSheet();
    Kandorix_CSprite s;
    ASSERT_EQ(2, s.Create(sheet, "walker", 32, 32));
    SDL_FreeSurface(sheet);
    struct Want {
        unsigned short status, frames;
    } want[] = {{0x8000, 3}, {0x8001, 1}};
    for (int id = 1; id <= 2; ++id) {
        SCOPED_TRACE(id);
        AnimFields f = Fields(s, id);
        EXPECT_EQ(ANIM_LOOP, f.type);
        EXPECT_EQ(want[id - 1].status, f.status);
        EXPECT_EQ(want[id - 1].frames, f.frames);
        EXPECT_EQ(0, f.start);
        EXPECT_EQ(want[id - 1].frames, f.end);
        EXPECT_EQ(0, f.hx);
        EXPECT_EQ(0, f.hy);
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
    EXPECT_EQ(0x8000, s.GetAnim());
    EXPECT_EQ(0, s.GetFrame());
    EXPECT_EQ(Kandorix.screen->format->BitsPerPixel, s.GetSurface()->format->BitsPerPixel);

    // Empty cells: a plain colour, or nothing but fully transparent pixels;
    // a row whose first cell is empty has no frames.
    SDL_Surface* rgba = MakeSheet(3, 3, 8, 8, [](int r, int c) { return r == 0 ? c < 2 : (r == 1 ? c == 0 : false); },
                                  0xFF000000);
    SDL_Rect clear = {0, 8, 24, 8};
    SDL_FillRect(rgba, &clear, SDL_MapRGBA(rgba->format, 9, 9, 9, 0));
    SDL_Rect one = {3, 9, 1, 1};  // one opaque pixel: the cell is not empty
    SDL_FillRect(rgba, &one, SDL_MapRGBA(rgba->format, 9, 9, 9, 255));
    Kandorix_CSprite t;
    ASSERT_EQ(3, t.Create(rgba, "glass", 8, 8));
    SDL_FreeSurface(rgba);
    EXPECT_EQ(2, Fields(t, 1).frames);
    EXPECT_EQ(1, Fields(t, 2).frames);
    EXPECT_EQ(0, Fields(t, 3).frames);
    EXPECT_EQ(256, t.GetAlpha());
}

TEST_F(SpriteTest, CreateRefusals) {
    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    SDL_Surface* sheet = TwoRowSheet();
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        log.Reset();
        Kandorix_CSprite s;
        EXPECT_EQ(0, s.Create(c.surface, c.name, c.w, c.h));
        EXPECT_TRUE(log.Has(c.message)) << log.Tail();
        EXPECT_EQ(nullptr, s.GetSurface());
        EXPECT_EQ(0, s.Draw(0));
    }
    Kandorix_CSprite s;
    ASSERT_EQ(2, s.Create(sheet, "s", 32, 32));
    log.Reset();
    EXPECT_EQ(0, s.Create(sheet, "s", 32, 32));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Create('s',32,32)] Warning: sprite already exists. It is not possible to "
                        "create another one.\n"));

    // From files: BMP and PNG, and a file that is not an image.
    ASSERT_EQ(0, SDL_SaveBMP(sheet, "sheet.bmp"));
    ASSERT_EQ(0, IImage->SavePNG("sheet.png", sheet, 6));
    for (const char* file : {"sheet.bmp", "sheet.png"}) {
        Kandorix_CSprite f;
        EXPECT_EQ(2, f.Create(file, "f", 32, 32)) << file;
        EXPECT_EQ(3, Fields(f, 1).frames);
    }
    WriteFile("junk.png", "not an image");
    log.Reset();
    Kandorix_CSprite junk;
    EXPECT_EQ(0, junk.Create("junk.png", "j", 32, 32));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Create('junk.png','j')] Error: it was not possible to load the given image "
                        "file.\n"));
    log.Reset();
    EXPECT_EQ(0, s.Create("sheet.bmp", "s", 32, 32));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Create('sheet.bmp','s')] Warning: sprite already exists."));
    for (SDL_Surface* f : {sheet, narrow, flat, odd})
        if (f) SDL_FreeSurface(f);
}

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
        SDL_FillRect(sheet, &hole, SDL_MapRGBA(sheet->format, 255, 0, 255, 255));
        if (c.flags & SDL_SRCCOLORKEY) SDL_SetColorKey(sheet, SDL_SRCCOLORKEY, 0), sheet->format->colorkey = c.key;
        if (c.flags & SDL_SRCALPHA) SDL_SetAlpha(sheet, SDL_SRCALPHA, (Uint8)c.alpha);
        Kandorix_CSprite s;
        ASSERT_EQ(1, s.Create(sheet, "k", 8, 8));
        SDL_FreeSurface(sheet);
        EXPECT_EQ(c.keyed ? (int)Map(255, 0, 255) : -1, s.GetColorKey());
        EXPECT_EQ(c.wantAlpha, s.GetAlpha());
        if (c.wantAlpha == 256) continue;
        // Drawn onto black with auto-restore off: the magenta hole shows
        // only when it is not the key.
        s.AutoRestore(0);
        SDL_Surface* dst = SDL_CreateRGBSurface(0, 16, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        s.Draw(dst);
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
    master.SetPosition(12, 34, 0);
    master.SetAlpha(90);
    master.SetAnimFactor(2.0f);

    Kandorix_CSprite slave;
    EXPECT_EQ(0, slave.Clone(0));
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
    master.IInternal->sSheet = SDL_DisplayFormat(before);
    SDL_FreeSurface(before);
    EXPECT_EQ(master.GetSurface(), slave.GetSurface());

    // A paused master gives a paused slave.
    master.Pause();
    Kandorix_CSprite paused;
    ASSERT_EQ(2, paused.Clone(&master));
    EXPECT_EQ(3, paused.Draw(0));
}

// The master's deletion or cleaning leaves its slaves without a master: they
// report it and do nothing, and never touch the freed sheet.
TEST_F(SpriteTest, SlavesOfAGoneMasterReportAndDoNothing) {
    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    const char* lost = "\xB7 [CSprite::ValidateClone()] Error: 'hero' slave sprite has lost its master sprite. Check "
                       "your code to avoid it.\n";
    for (int clean = 0; clean < 2; ++clean) {
        SCOPED_TRACE(clean ? "cleaned" : "deleted");
        SDL_Surface* sheet = TwoRowSheet();
        Kandorix_CSprite* master = new Kandorix_CSprite;
        ASSERT_EQ(2, master->Create(sheet, "hero", 32, 32));
        SDL_FreeSurface(sheet);
        Kandorix_CSprite a, b;
        ASSERT_EQ(2, a.Clone(master));
        ASSERT_EQ(2, b.Clone(master));
        EXPECT_GT(a.Draw(0), 0);
        if (clean) {
            master->Clean();
            EXPECT_EQ(nullptr, master->GetSurface());
        } else {
            delete master;
        }
        log.Reset();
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
// SPR2 blocks
// ---------------------------------------------------------------------------

TEST_F(SpriteTest, SavedBlockHasTheExactLayout) {
    SDL_Surface* sheet = TwoRowSheet();
    SDL_SetColorKey(sheet, SDL_SRCCOLORKEY, SDL_MapRGB(sheet->format, 255, 0, 255));
    Kandorix_CSprite s;
    ASSERT_EQ(2, s.Create(sheet, "hero", 32, 32));
    SDL_FreeSurface(sheet);
    s.SetPosition(-3, 700, 0);
    s.SetAlpha(200);
    ASSERT_EQ(1, s.SetAnimProperties(1, ANIM_PINGPONG, 0x1002, -4, 9, 1, 3));
    ASSERT_EQ(1, s.SetFrameProperties(1, 2, 250));
    ASSERT_EQ(1, s.SelectFrame(2));
    ASSERT_GT(s.Save(dpf, "SPR2"), 0);
    EXPECT_EQ(-1, s.Save(dpf, "SPR2"));  // the archive's code for an existing block, unchanged
    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    EXPECT_EQ(0, s.Save(dpf, "TOOLONG8"));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Save(" + std::to_string(dpf) +
                        ",'TOOLONG8')] Error: the typeblock is not supported.\n"));

    std::string b = BlockBytes("hero", "SPR2");
    SDL_Surface* sh = s.GetSurface();
    const size_t S = 24 + 2 * 64 + 4 * 16;
    const size_t P = (size_t)sh->pitch * 64;
    ASSERT_EQ(S + 40 + P, b.size());
    EXPECT_EQ(32u, Get32(b, 0));
    EXPECT_EQ(32u, Get32(b, 4));
    EXPECT_EQ(0xFFFFFFFDu, Get32(b, 8));
    EXPECT_EQ(700u, Get32(b, 12));
    EXPECT_EQ(2u, Get32(b, 16));
    EXPECT_EQ(96u, Get32(b, 20));
    // Animation 1 and its three frames.
    EXPECT_EQ(ANIM_PINGPONG, Get16(b, 24));
    EXPECT_EQ(0x1002, Get16(b, 26));
    EXPECT_EQ(3, Get16(b, 28));
    EXPECT_EQ(2, Get16(b, 30));
    EXPECT_EQ(0u, Get32(b, 32));  // the frame table pointer is written as 0
    EXPECT_EQ(1, Get16(b, 36));
    EXPECT_EQ(3, Get16(b, 38));
    EXPECT_EQ(0xFFFC, Get16(b, 40));
    EXPECT_EQ(9, Get16(b, 42));
    EXPECT_EQ(std::string(44, '\0'), b.substr(44, 44));
    const uint32_t ms[] = {100, 250, 100};
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(ms[f], Get32(b, 88 + 16 * f));
        EXPECT_EQ(std::string(12, '\0'), b.substr(92 + 16 * f, 12));
    }
    // Animation 2 and its frame.
    EXPECT_EQ(0x8001, Get16(b, 136 + 2));
    EXPECT_EQ(1, Get16(b, 136 + 4));
    EXPECT_EQ(100u, Get32(b, 200));
    // The format, with the sprite's key and alpha, and the pixels.
    EXPECT_EQ(0u, Get32(b, S));
    EXPECT_EQ(32, (unsigned char)b[S + 4]);
    EXPECT_EQ(sh->format->Rmask, Get32(b, S + 16));
    EXPECT_EQ(sh->format->Bmask, Get32(b, S + 24));
    EXPECT_EQ(Map(255, 0, 255), Get32(b, S + 32));
    EXPECT_EQ(200, (unsigned char)b[S + 36]);
    SDL_LockSurface(sh);
    EXPECT_EQ(std::string((const char*)sh->pixels, P), b.substr(S + 40));
    SDL_UnlockSurface(sh);
}

TEST_F(SpriteTest, SaveAndLoadKeepTheSprite) {
    SDL_Surface* sheet = MakeSheet(3, 3, 16, 8, [](int, int) { return true; });
    SDL_SetColorKey(sheet, SDL_SRCCOLORKEY, SDL_MapRGB(sheet->format, 255, 250, 250));
    Kandorix_CSprite a;
    ASSERT_EQ(3, a.Create(sheet, "trio", 16, 8));
    SDL_FreeSurface(sheet);
    a.SetPosition(-7, 5, 0);
    a.SetAlpha(99);
    ASSERT_EQ(1, a.SetAnimProperties(1, ANIM_ONESHOT, UNCHANGED_ANIM_FIELD, 3, 4, 1, 3));
    ASSERT_EQ(1, a.SetAnimProperties(2, ANIM_PINGPONG, 0x2001, -2, -1, 0, 2));
    ASSERT_EQ(1, a.SetFrameProperties(3, 0, 40));
    a.IInternal->pAnims[0].curFrame = 2;
    a.IInternal->pAnims[2].curFrame = 2;
    ASSERT_GT(a.Save(dpf, "SPR2"), 0);

    Kandorix_CSprite b;
    ASSERT_EQ(3, b.Load(dpf, "trio", "SPR2"));
    EXPECT_STREQ("trio", b.GetName());
    EXPECT_EQ(-7, b.GetPosX());
    EXPECT_EQ(5, b.GetPosY());
    EXPECT_EQ(99, b.GetAlpha());
    EXPECT_EQ(a.GetColorKey(), b.GetColorKey());
    int w = 0, h = 0;
    b.GetOffset(&w, &h);
    EXPECT_EQ(16, w);
    EXPECT_EQ(8, h);
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        AnimFields fa = Fields(a, id), fb = Fields(b, id);
        EXPECT_EQ(fa.type, fb.type);
        EXPECT_EQ(fa.status, fb.status);
        EXPECT_EQ(fa.frames, fb.frames);
        EXPECT_EQ(fa.hx, fb.hx);
        EXPECT_EQ(fa.hy, fb.hy);
        EXPECT_EQ(fa.start, fb.start);
        EXPECT_EQ(fa.end, fb.end);
        for (int f = 1; f <= fa.frames; ++f) {
            unsigned int ma = 0, mb = 1;
            a.GetFrameProperties(id, f, &ma);
            b.GetFrameProperties(id, f, &mb);
            EXPECT_EQ(ma, mb);
        }
    }
    // The first animation starts on its start frame; the others keep theirs.
    EXPECT_EQ(0x8000, b.GetAnim());
    EXPECT_EQ(1, b.GetFrame());
    EXPECT_EQ(2, b.IInternal->pAnims[2].curFrame);
    EXPECT_EQ(0, memcmp(a.GetSurface()->pixels, b.GetSurface()->pixels, a.GetSurface()->pitch * 24));

    // The file forms: Save creates the archive, Load opens it.
    remove("sprites_file.dpf");
    EXPECT_GT(a.Save("sprites_file.dpf", "SPR2"), 0);
    Kandorix_CSprite c;
    EXPECT_EQ(3, c.Load("sprites_file.dpf", "trio", "SPR2"));
    Kandorix_CSprite d;
    EXPECT_EQ(0, d.Load("no_such.dpf", "trio", "SPR2"));
}

TEST_F(SpriteTest, OldSpriteBlocksAreUpgradedInTheArchive) {
    Block v1;
    v1.frameW = 8;
    v1.frameH = 8;
    v1.sheetW = 24;
    v1.posX = 5;
    v1.posY = -6;
    Anim walk;
    walk.frames = 3;
    walk.cur = 1;
    walk.end = 3;
    walk.ms = {50, 60, 70};
    Anim stand;
    stand.type = ANIM_ONESHOT;
    stand.status = 0x4000;
    stand.frames = 1;
    stand.ms = {500};
    v1.anims = {walk, stand};
    std::string area = Pixels(v1, [](int x, int y) { return (uint32_t)(x * 10 + y); });
    std::string old = Spr1(v1, area, 0);  // a key of 0 meant none
    ASSERT_GT(AddBlock("old", "SPR", old, DPF_MODE_STORED), 0);

    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    Kandorix_CSprite s;
    ASSERT_EQ(2, s.Load(dpf, "old", "SPR"));
    EXPECT_TRUE(log.Has("','old','SPR')] Info: sprite successfully updated from v1.0 to v2.0.\n")) << log.Tail();
    EXPECT_EQ("", BlockBytes("old", "SPR"));
    std::string up = BlockBytes("old", "SPR2");
    ASSERT_EQ(old.size() + 2 * 52 + 12 * 4, up.size());
    Block v2 = v1;
    v2.key = NO_COLORKEY;
    EXPECT_EQ(Spr2(v2, area), up);
    EXPECT_EQ(-1, s.GetColorKey());
    EXPECT_EQ(0u, s.GetSurface()->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(5, s.GetPosX());
    EXPECT_EQ(-6, s.GetPosY());
    AnimFields f = Fields(s, 1);
    EXPECT_EQ(0, f.start);
    EXPECT_EQ(3, f.end);
    EXPECT_EQ(0, f.hx);
    unsigned int ms = 0;
    s.GetFrameProperties(1, 3, &ms);
    EXPECT_EQ(70u, ms);

    log.Reset();
    Kandorix_CSprite again;
    EXPECT_EQ(2, again.Load(dpf, "old", "SPR2"));
    EXPECT_FALSE(log.Has("updated"));

    // A version-1 key other than 0 stays a key.
    std::string keyed = Spr1(v1, area, 0x0A0B0C);
    ASSERT_GT(AddBlock("keyed", "SPR", keyed, DPF_MODE_STORED), 0);
    Kandorix_CSprite k;
    ASSERT_EQ(2, k.Load(dpf, "keyed", "SPR"));
    EXPECT_EQ((int)Map(0x0A, 0x0B, 0x0C), k.GetColorKey());
}

// Where the archive cannot take the upgraded block, the sprite still loads
// from the converted data, the error is logged and the old block stays.
TEST_F(SpriteTest, UpgradeThatCannotBeStoredStillLoads) {
    Block v1;
    v1.sheetW = 64;
    v1.frameW = v1.frameH = 32;
    Anim a;
    v1.anims = {a, a};
    std::string old = Spr1(v1, Pixels(v1, [](int x, int y) { return (uint32_t)(x ^ y); }), 0);
    ASSERT_GT(AddBlock("old", "SPR", old, DPF_MODE_STORED), 0);
    IStuffDPF->Close(dpf);

    struct Way {
        const char* what;
        bool mounted;
    } ways[] = {{"file size limit", false}, {"read-only mount", true}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        std::string path = archive;
        std::string mnt = ScratchDir("ro_spr");
        if (way.mounted) {
            if (system(("mount -t tmpfs -o size=1m tmpfs '" + mnt + "' 2>/dev/null").c_str()) != 0) {
                printf("no read-only mount here; that way is not tried\n");
                continue;
            }
            path = mnt + "/spr.dpf";
            WriteFile(path, ReadFile(archive));
            ASSERT_EQ(0, system(("mount -o remount,ro '" + mnt + "'").c_str()));
        }
        const std::string before = ReadFile(path);
        dpf = IStuffDPF->Open(path.c_str());
        ASSERT_GT(dpf, 0);
        LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
        Kandorix_CSprite s;
        {
            FileSizeLimit limit(way.mounted ? RLIM_INFINITY : (rlim_t)before.size());
            EXPECT_EQ(2, s.Load(dpf, "old", "SPR"));
        }
        EXPECT_TRUE(log.Has("','old','SPR')] Error: update to v2.0 was not possible.\n")) << log.Tail();
        EXPECT_NE(nullptr, s.GetSurface());
        ExpectOldBlockKept("old", "SPR", old);
        IStuffDPF->Close(dpf);
        dpf = 0;
        if (way.mounted) {
            EXPECT_EQ(before, ReadFile(path));
            EXPECT_EQ(0, system(("umount '" + mnt + "'").c_str()));
        }
    }
}

// Counts in a block that do not fit it, or the sheet it describes: an error,
// an empty sprite, nothing read beyond the block; an old block left as it was.
TEST_F(SpriteTest, HostileBlocksAreRefused) {
    Block ok;
    ok.sheetW = 16;
    Anim a;
    a.frames = 2;
    a.end = 2;
    a.ms = {10, 20};
    ok.anims = {a};
    const std::string area = Pixels(ok, [](int x, int) { return (uint32_t)x; });
    const std::string good = Spr2(ok, area);
    ASSERT_GT(AddBlock("good", "SPR2", good), 0);
    Kandorix_CSprite valid;
    ASSERT_EQ(1, valid.Load(dpf, "good", "SPR2"));  // the blocks below break it one way each
    auto patched = [&](size_t at, uint32_t v) {
        std::string b = good;
        Put32(b, at, v);
        return b;
    };
    Block tooMany = ok;
    tooMany.anims[0].frames = 3;  // two cells per row
    tooMany.anims[0].ms = {1, 2, 3};
    Block wide = ok;
    wide.sheetW = 4;  // narrower than a frame
    Block huge = ok;
    huge.sheetW = 0x10000;
    huge.frameW = 0x10000;
    Block deep = ok;
    deep.bpp = 12;
    struct Case {
        const char* what;
        const char* type;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"shorter than its head", "SPR2", good.substr(0, 20), "invalid sprite block (block too short)"},
        {"frame width 0", "SPR2", patched(0, 0), "invalid sprite block (frame size)"},
        {"frame height 0", "SPR2", patched(4, 0), "invalid sprite block (frame size)"},
        {"no animation", "SPR2", patched(16, 0), "invalid sprite block (number of animations)"},
        {"65536 animations", "SPR2", patched(16, 0x10000), "invalid sprite block (number of animations)"},
        {"records beyond the block", "SPR2", patched(24 + 4, 0xFFFF), "invalid sprite block (records beyond"},
        {"more frames than cells", "SPR2", Spr2(tooMany, area), "more frames than its row has cells"},
        {"sheet narrower than a frame", "SPR2", Spr2(wide, area), "sheet narrower than a frame"},
        {"area one byte short", "SPR2", good.substr(0, good.size() - 1), "invalid sprite block"},
        {"area one byte long", "SPR2", good + "x", "invalid sprite block"},
        {"2^32 pixels", "SPR2", Spr2(huge, area), "invalid sprite block"},
        {"depth 12", "SPR2", Spr2(deep, area), "invalid sprite block"},
        {"v1 records beyond the block", "SPR", Spr1(tooMany, area, 0).substr(0, 40),
         "update to v2.0 was not possible"},
        {"v1 area short", "SPR", Spr1(ok, area, 0).substr(0, 100), "update to v2.0 was not possible"},
        {"v1 no animation", "SPR", Head(Block()) + Format(ok, 0), "update to v2.0 was not possible"},
    };
    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char name[16];
        snprintf(name, sizeof(name), "bad%d", n++);
        ASSERT_GT(AddBlock(name, c.type, c.bytes), 0);
        log.Reset();
        Kandorix_CSprite s;
        EXPECT_EQ(0, s.Load(dpf, name, "SPR2"));
        EXPECT_TRUE(log.Has(c.message)) << log.Tail();
        EXPECT_EQ(nullptr, s.GetSurface());
        EXPECT_EQ(-1, s.GetFrame());
        if (std::string(c.type) == "SPR") {
            ExpectOldBlockKept(name, "SPR", c.bytes);
        }
    }
}

// Stored frame fields beyond the frame table are brought into it.
TEST_F(SpriteTest, StoredFramesAreClampedIntoTheTable) {
    Block b;
    b.sheetW = 32;  // four cells
    Anim first;
    first.frames = 3;
    first.ms = {1, 2, 3};
    first.start = 50;
    first.end = 99;
    first.cur = 70;
    Anim second = first;
    second.start = 1;
    second.end = 2;
    second.cur = 9;
    b.anims = {first, second};
    ASSERT_GT(AddBlock("wild", "SPR2", Spr2(b, Pixels(b, [](int, int) { return 7u; }))), 0);
    Kandorix_CSprite s;
    ASSERT_EQ(2, s.Load(dpf, "wild", "SPR2"));
    AnimFields f = Fields(s, 1);
    EXPECT_EQ(3, f.end);
    EXPECT_EQ(3, f.start);  // an empty range: the animation stands still
    EXPECT_EQ(2, s.GetFrame());  // on its start frame, inside the table
    EXPECT_EQ(2, s.IInternal->pAnims[1].curFrame);
    EXPECT_EQ(2, Fields(s, 2).end);
    EXPECT_EQ(1, Fields(s, 2).start);
    EXPECT_GT(s.Draw(0), 0);
}

TEST_F(SpriteTest, StoredKeysAreDecodedThroughTheStoredFormat) {
    // A 32-bit sheet in BGR order: its key is a pixel of that layout.
    Block bgr;
    bgr.rmask = 0xFF;
    bgr.gmask = 0xFF00;
    bgr.bmask = 0xFF0000;
    bgr.key = 0xFF;  // red here
    Anim a;
    bgr.anims = {a};
    std::string area = Pixels(bgr, [](int x, int) { return x == 0 ? 0xFFu : 0x00FF00u; });
    ASSERT_GT(AddBlock("bgr", "SPR2", Spr2(bgr, area)), 0);
    Kandorix_CSprite s;
    ASSERT_EQ(1, s.Load(dpf, "bgr", "SPR2"));
    EXPECT_EQ((int)Map(255, 0, 0), s.GetColorKey());
    s.AutoRestore(0);
    SDL_Surface* dst = SDL_CreateRGBSurface(0, 16, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(dst, 0, Map(0, 0, 255));
    s.Draw(dst);
    EXPECT_EQ(Map(0, 0, 255), At(dst, 0, 0));  // keyed red shows the canvas
    EXPECT_EQ(Map(0, 255, 0), At(dst, 1, 0));
    SDL_FreeSurface(dst);

    // An 8-bit sheet: colours and key through its palette; a key beyond the
    // palette names no colour.
    for (uint32_t key : {2u, 300u}) {
        SCOPED_TRACE(key);
        Block pal = bgr;
        pal.bpp = 8;
        pal.rmask = pal.gmask = pal.bmask = 0;
        pal.key = key;
        std::string rows = Pixels(pal, [](int x, int) { return (uint32_t)(x % 3); });
        std::string palette(1024, '\0');
        const unsigned char cols[3][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) palette[i * 4 + c] = (char)cols[i][c];
        std::string name = "pal" + std::to_string(key);
        ASSERT_GT(AddBlock(name.c_str(), "SPR2", Spr2(pal, rows + palette)), 0);
        Kandorix_CSprite p;
        ASSERT_EQ(1, p.Load(dpf, name.c_str(), "SPR2"));
        EXPECT_EQ(key == 2 ? (int)Map(0, 0, 200) : -1, p.GetColorKey());
        p.AutoRestore(0);
        SDL_Surface* d = SDL_CreateRGBSurface(0, 16, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(d, 0, Map(9, 9, 9));
        p.Draw(d);
        EXPECT_EQ(Map(200, 0, 0), At(d, 0, 0));
        EXPECT_EQ(Map(0, 200, 0), At(d, 1, 0));
        EXPECT_EQ(key == 2 ? Map(9, 9, 9) : Map(0, 0, 200), At(d, 2, 0));
        SDL_FreeSurface(d);
    }
}

// ---------------------------------------------------------------------------
// Properties and the dump
// ---------------------------------------------------------------------------

TEST_F(SpriteTest, PropertiesOfEmptyAndBuiltSprites) {
    int live = Kandorix.liveSpriteCount;
    {
        Kandorix_CSprite s;
        EXPECT_EQ(live + 1, Kandorix.liveSpriteCount);
        EXPECT_EQ(nullptr, s.GetName());
        EXPECT_EQ(-1, s.GetAlpha());
        EXPECT_EQ(-1, s.GetColorKey());
        EXPECT_EQ(0, s.Save(dpf, "SPR2"));
        int w = 5;
        s.GetOffset(&w, 0);
        EXPECT_EQ(5, w);

        SDL_Surface* sheet = TwoRowSheet();
        ASSERT_EQ(2, s.Create(sheet, "0123456789012345678901234567890", 32, 32));
        SDL_FreeSurface(sheet);
        s.SetName("01234567890123456789012345678901");  // 32 characters: refused
        EXPECT_STREQ("0123456789012345678901234567890", s.GetName());
        s.SetName("hero");
        EXPECT_STREQ("hero", s.GetName());
        EXPECT_EQ(255, s.GetAlpha());
        for (int bad : {300, -1, 256}) {
            s.SetAlpha(bad);
            EXPECT_EQ(255, s.GetAlpha());
        }
        s.SetAlpha(128);
        EXPECT_EQ(128, s.GetAlpha());
        EXPECT_NE(0u, s.GetSurface()->flags & SDL_SRCALPHA);
        s.SetColorKey(255, 0, 255);
        EXPECT_EQ((int)Map(255, 0, 255), s.GetColorKey());
        EXPECT_NE(0u, s.GetSurface()->flags & SDL_SRCCOLORKEY);
        s.SetColorKey(-1, 0, 0);
        EXPECT_EQ(-1, s.GetColorKey());
        EXPECT_EQ(0u, s.GetSurface()->flags & SDL_SRCCOLORKEY);
    }
    EXPECT_EQ(live, Kandorix.liveSpriteCount);
}

TEST_F(SpriteTest, InfoDump) {
    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    Kandorix_CSprite s;
    s.Info();
    EXPECT_TRUE(log.Has("\n \xB7 Sprite information: current sprite is empty.\n"));
    SDL_Surface* sheet = TwoRowSheet();
    ASSERT_EQ(2, s.Create(sheet, "hero", 32, 32));
    SDL_FreeSurface(sheet);
    s.SetPosition(-5, 7, 0);
    s.SetAlpha(77);
    s.SetColorKey(255, 0, 255);
    ASSERT_EQ(1, s.SetAnimProperties(2, ANIM_ONESHOT, 0x0701, 2, -3, 0, 1));
    log.Reset();
    s.Info();
    SDL_Surface* sh = s.GetSurface();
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
    EXPECT_TRUE(log.Has(expect)) << log.Tail();

    // A slave's dump puts its own key and alpha on the shared sheet.
    Kandorix_CSprite slave;
    ASSERT_EQ(2, slave.Clone(&s));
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
    EXPECT_EQ(0, s.Load(1, "n", "SPR2"));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Load('','n','SPR2')] Error: Kandorix was not initialized. Aborting the "
                        "sprite load.\n"));
    Kandorix.initTicks = started;
    SDL_FreeSurface(sheet);
}

}  // namespace
