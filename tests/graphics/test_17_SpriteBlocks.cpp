// Sprite blocks: the exact SPR2 bytes of a saved sprite, save and load (also
// through archive file names), the in-archive upgrade of SPR blocks (also
// where the archive cannot take it), hostile blocks, stored frame fields
// clamped into their table and stored keys decoded through the stored format.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "LogCapture.h"
#include "SpriteTest.h"
#include "graphics/Graphics.h"
#include "TestSupport.h"

using namespace sprfix;

namespace {

// Each field is checked at a fixed offset: a 24-byte head, then each 64-byte animation record
// followed by its own 16-byte frame records, then a 40-byte format record, then the pixel rows.
TEST_F(SpriteTest, SavedBlockHasTheExactLayout) {
    SDL_Surface* sheet = TwoRowSheet();
    SDL_SetColorKey(sheet, SDL_SRCCOLORKEY, SDL_MapRGB(sheet->format, 255, 0, 255));
    Kandorix_CSprite s;
    // The 2 agrees with the animation count that the block stores at offset 16.
    ASSERT_EQ(2, s.Create(sheet, "hero", 32, 32));
    // The sheet is freed at once; the rest of the test reads only the sprite's own surface through
    // GetSurface.
    SDL_FreeSurface(sheet);
    // The -3 is stored as a 32-bit two's complement value, so offset 8 reads 0xFFFFFFFD.
    s.SetPosition(-3, 700, 0);
    s.SetAlpha(200);
    // In the saved record, -4 lands at offset 40 as the 16-bit 0xFFFC, 9 lands at 42, and the last
    // two arguments land at 36 and 38.
    ASSERT_EQ(1, s.SetAnimProperties(1, ANIM_PINGPONG, 0x1002, -4, 9, 1, 3));
    // Only frame 2 of animation 1 gets 250 ms; the frame records further down show frames 1 and 3
    // keeping 100.
    ASSERT_EQ(1, s.SetFrameProperties(1, 2, 250));
    // The selected frame is saved too: offset 30 of animation 1's record reads 2.
    ASSERT_EQ(1, s.SelectFrame(2));
    ASSERT_GT(s.Save(dpf, "SPR2"), 0);
    // A second save under the same name and type is refused, and the value comes back as -1.
    EXPECT_EQ(-1, s.Save(dpf, "SPR2"));  // the archive's code for an existing block, unchanged
    // The log is captured from here on, so the refusal of the next save can be checked by its
    // message.
    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    EXPECT_EQ(0, s.Save(dpf, "TOOLONG8"));
    EXPECT_TRUE(log.Has(" \xB7 [CSprite::Save(" + std::to_string(dpf) +
                        ",'TOOLONG8')] Error: the typeblock is not supported.\n"));

    std::string b = BlockBytes("hero", "SPR2");
    SDL_Surface* sh = s.GetSurface();
    // S = 24 + 2 × 64 + 4 × 16 = 216: two animation records and four frame records in all, three
    // for animation 1 and one for animation 2.
    const size_t S = 24 + 2 * 64 + 4 * 16;
    // The pixel area is pitch × 64 bytes, one row of bytes for each of the sheet's 64 lines.
    const size_t P = (size_t)sh->pitch * 64;
    // Between the records and the pixels sit 40 bytes of format.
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
    // The 44 zero bytes from offset 44 fill out animation 1's record, which ends at 88 = 24 + 64.
    EXPECT_EQ(std::string(44, '\0'), b.substr(44, 44));
    const uint32_t ms[] = {100, 250, 100};
    for (int f = 0; f < 3; ++f) {
        // Frame records start at 88, 104 and 120, each a 4-byte time followed by 12 zero bytes.
        EXPECT_EQ(ms[f], Get32(b, 88 + 16 * f));
        EXPECT_EQ(std::string(12, '\0'), b.substr(92 + 16 * f, 12));
    }
    // Animation 2 and its frame.
    EXPECT_EQ(0x8001, Get16(b, 136 + 2));
    EXPECT_EQ(1, Get16(b, 136 + 4));
    EXPECT_EQ(100u, Get32(b, 200));
    // The format, with the sprite's key and alpha, and the pixels.
    EXPECT_EQ(0u, Get32(b, S));
    // Only the red and blue masks are compared, at S+16 and S+24; the key sits at S+32 and the
    // alpha byte at S+36.
    EXPECT_EQ(32, (unsigned char)b[S + 4]);
    EXPECT_EQ(sh->format->Rmask, Get32(b, S + 16));
    EXPECT_EQ(sh->format->Bmask, Get32(b, S + 24));
    EXPECT_EQ(Map(255, 0, 255), Get32(b, S + 32));
    EXPECT_EQ(200, (unsigned char)b[S + 36]);
    // The surface is locked before its pixels are read, as SDL requires for surfaces that need
    // locking.
    SDL_LockSurface(sh);
    EXPECT_EQ(std::string((const char*)sh->pixels, P), b.substr(S + 40));
    SDL_UnlockSurface(sh);
}

TEST_F(SpriteTest, SaveAndLoadKeepTheSprite) {
    SDL_Surface* sheet = MakeSheet(3, 3, 16, 8, [](int, int) { return true; });
    SDL_SetColorKey(sheet, SDL_SRCCOLORKEY, SDL_MapRGB(sheet->format, 255, 250, 250));
    Kandorix_CSprite a;
    // The sheet yields three animations with 16×8 frames; the same 16 and 8 come back from
    // GetOffset after loading.
    ASSERT_EQ(3, a.Create(sheet, "trio", 16, 8));
    SDL_FreeSurface(sheet);
    a.SetPosition(-7, 5, 0);
    a.SetAlpha(99);
    // UNCHANGED_ANIM_FIELD leaves that field as Create set it.
    ASSERT_EQ(1, a.SetAnimProperties(1, ANIM_ONESHOT, UNCHANGED_ANIM_FIELD, 3, 4, 1, 3));
    ASSERT_EQ(1, a.SetAnimProperties(2, ANIM_PINGPONG, 0x2001, -2, -1, 0, 2));
    ASSERT_EQ(1, a.SetFrameProperties(3, 0, 40));
    // Current frames are written directly, so the load below can show which animations reset and
    // which keep theirs.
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
            // The two start values differ, so a GetFrameProperties call that writes nothing fails
            // the comparison.
            unsigned int ma = 0, mb = 1;
            a.GetFrameProperties(id, f, &ma);
            b.GetFrameProperties(id, f, &mb);
            EXPECT_EQ(ma, mb);
        }
    }
    // The first animation starts on its start frame; the others keep theirs.
    EXPECT_EQ(0x8000, b.GetAnim());
    EXPECT_EQ(1, b.GetFrame());
    // pAnims[2] is animation 3, which keeps the curFrame of 2 set before saving.
    EXPECT_EQ(2, b.IInternal->pAnims[2].curFrame);
    // 24 rows are compared: three frame heights of 8.
    EXPECT_EQ(0, memcmp(a.GetSurface()->pixels, b.GetSurface()->pixels, a.GetSurface()->pitch * 24));

    // The file forms: Save creates the archive, Load opens it.
    remove("sprites_file.dpf");
    EXPECT_GT(a.Save("sprites_file.dpf", "SPR2"), 0);
    Kandorix_CSprite c;
    EXPECT_EQ(3, c.Load("sprites_file.dpf", "trio", "SPR2"));
    Kandorix_CSprite d;
    // An archive that cannot be opened gives 0 animations.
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
    // Each pixel gets a value from its position (x × 10 + y), so a shifted or truncated area would
    // not compare equal.
    std::string area = Pixels(v1, [](int x, int y) { return (uint32_t)(x * 10 + y); });
    std::string old = Spr1(v1, area, 0);  // a key of 0 meant none
    ASSERT_GT(AddBlock("old", "SPR", old, DPF_MODE_STORED), 0);

    LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
    Kandorix_CSprite s;
    // The load asks for the old type and still returns both animations.
    ASSERT_EQ(2, s.Load(dpf, "old", "SPR"));
    EXPECT_TRUE(log.Has("','old','SPR')] Info: sprite successfully updated from v1.0 to v2.0.\n")) << log.Tail();
    // After the upgrade, the SPR block is gone from the archive.
    EXPECT_EQ("", BlockBytes("old", "SPR"));
    std::string up = BlockBytes("old", "SPR2");
    // The block grows by 52 bytes per animation and 12 per frame record: 2 × 52 + 4 × 12 = 152,
    // with four frames counted as 3 + 1.
    ASSERT_EQ(old.size() + 2 * 52 + 12 * 4, up.size());
    Block v2 = v1;
    v2.key = NO_COLORKEY;
    // The upgraded bytes must equal a version-2 block built directly from the same data, with
    // NO_COLORKEY in place of the old key of 0.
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
    // Frame 3 of the walk keeps its 70 ms from the version-1 record.
    EXPECT_EQ(70u, ms);

    log.Reset();
    Kandorix_CSprite again;
    EXPECT_EQ(2, again.Load(dpf, "old", "SPR2"));
    // The block is now SPR2, so loading it runs no upgrade and logs none.
    EXPECT_FALSE(log.Has("updated"));

    // A version-1 key other than 0 stays a key.
    std::string keyed = Spr1(v1, area, 0x0A0B0C);
    ASSERT_GT(AddBlock("keyed", "SPR", keyed, DPF_MODE_STORED), 0);
    Kandorix_CSprite k;
    ASSERT_EQ(2, k.Load(dpf, "keyed", "SPR"));
    // The non-zero version-1 key comes back as Map of its three bytes.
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
    // The archive is closed so that each way below reopens it from its own path.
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
            // Mounting tmpfs needs privileges; where the mount fails, this way is skipped with a
            // printed note rather than failed.
            if (system(("mount -t tmpfs -o size=1m tmpfs '" + mnt + "' 2>/dev/null").c_str()) != 0) {
                printf("no read-only mount here; that way is not tried\n");
                continue;
            }
            path = mnt + "/spr.dpf";
            // The archive is copied onto the tmpfs while it is still writable; the remount then
            // makes every write to it fail.
            WriteFile(path, ReadFile(archive));
            ASSERT_EQ(0, system(("mount -o remount,ro '" + mnt + "'").c_str()));
        }
        // The bytes before the load are kept, to show later that the read-only file is untouched.
        const std::string before = ReadFile(path);
        dpf = IStuffDPF->Open(path.c_str());
        ASSERT_GT(dpf, 0);
        LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
        Kandorix_CSprite s;
        {
            // In the file-size way, the limit is the archive's present size, so any growth fails;
            // the mounted way needs no limit. The limit is scoped so that it is lifted before the
            // checks run.
            FileSizeLimit limit(way.mounted ? RLIM_INFINITY : (rlim_t)before.size());
            EXPECT_EQ(2, s.Load(dpf, "old", "SPR"));
        }
        EXPECT_TRUE(log.Has("','old','SPR')] Error: update to v2.0 was not possible.\n")) << log.Tail();
        EXPECT_NE(nullptr, s.GetSurface());
        ExpectOldBlockKept("old", "SPR", old);
        IStuffDPF->Close(dpf);
        // dpf is zeroed after Close so it no longer names the closed archive.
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
    // The intact block loads with one animation, so each refusal below comes from its single
    // change.
    ASSERT_EQ(1, valid.Load(dpf, "good", "SPR2"));  // the blocks below break it one way each
    // Each call copies the good block and overwrites one 32-bit field at the given offset.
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
    // Two sizes of 0x10000 whose product is 2^32, one past the 32-bit range.
    huge.sheetW = 0x10000;
    huge.frameW = 0x10000;
    Block deep = ok;
    deep.bpp = 12;
    // The patched offsets follow the first test's layout: 0 and 4 hold the frame width and height,
    // 16 the animation count, and 28 the first animation's frame count. The message is a fragment
    // searched in the log.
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
        // Every case gets its own block name, bad0, bad1 and so on, so no load finds an earlier
        // case's block.
        snprintf(name, sizeof(name), "bad%d", n++);
        ASSERT_GT(AddBlock(name, c.type, c.bytes), 0);
        log.Reset();
        Kandorix_CSprite s;
        // Every case is loaded as SPR2; for the SPR blocks the expected message is the failed
        // upgrade, so the load reaches the old block of that name.
        EXPECT_EQ(0, s.Load(dpf, name, "SPR2"));
        EXPECT_TRUE(log.Has(c.message)) << log.Tail();
        EXPECT_EQ(nullptr, s.GetSurface());
        // A refused block leaves no surface and a current frame of -1.
        EXPECT_EQ(-1, s.GetFrame());
        if (std::string(c.type) == "SPR") {
            // A failed upgrade leaves the old block's bytes as they were.
            ExpectOldBlockKept(name, "SPR", c.bytes);
        }
    }
}

// Stored frame fields beyond the frame table are brought into it.
TEST_F(SpriteTest, StoredFramesAreClampedIntoTheTable) {
    Block b;
    // Three frames fit in the four cells, so only the stored start, end and current fields are out
    // of range.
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
    // The stored end of 99 is brought down to 3, the frame count.
    EXPECT_EQ(3, f.end);
    EXPECT_EQ(3, f.start);  // an empty range: the animation stands still
    EXPECT_EQ(2, s.GetFrame());  // on its start frame, inside the table
    // Animation 2's stored current frame of 9 ends at 2, the same value that animation 1's 70
    // gives.
    EXPECT_EQ(2, s.IInternal->pAnims[1].curFrame);
    EXPECT_EQ(2, Fields(s, 2).end);
    EXPECT_EQ(1, Fields(s, 2).start);
    // Drawing with the clamped fields still reports success.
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
    // Pixel column 0 holds the key value, red in this layout; every other column holds 0x00FF00,
    // which is green in both the RGB and BGR orders.
    std::string area = Pixels(bgr, [](int x, int) { return x == 0 ? 0xFFu : 0x00FF00u; });
    ASSERT_GT(AddBlock("bgr", "SPR2", Spr2(bgr, area)), 0);
    Kandorix_CSprite s;
    ASSERT_EQ(1, s.Load(dpf, "bgr", "SPR2"));
    EXPECT_EQ((int)Map(255, 0, 0), s.GetColorKey());
    s.AutoRestore(0);
    // The canvas uses the opposite, RGB order, so a key taken as raw bits without the stored masks
    // would hit the wrong colour.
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
        // Pixels hold the indices 0, 1, 2, 0 and so on along each row.
        std::string rows = Pixels(pal, [](int x, int) { return (uint32_t)(x % 3); });
        // The palette is 1024 bytes: 256 entries of 4 bytes each, of which only the first three
        // get colours.
        std::string palette(1024, '\0');
        const unsigned char cols[3][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) palette[i * 4 + c] = (char)cols[i][c];
        std::string name = "pal" + std::to_string(key);
        ASSERT_GT(AddBlock(name.c_str(), "SPR2", Spr2(pal, rows + palette)), 0);
        LogCapture log("sprite.log", LOG_LEVEL_INFO, "sprite");
        Kandorix_CSprite p;
        ASSERT_EQ(1, p.Load(dpf, name.c_str(), "SPR2"));
        // Key 2 resolves to entry 2's colour (0, 0, 200); key 300 leaves the sprite with no key,
        // shown as -1.
        EXPECT_EQ(key == 2 ? (int)Map(0, 0, 200) : -1, p.GetColorKey());
        EXPECT_EQ(key == 300, log.Has("','pal300','SPR2')] Warning: the colour key 300 is not in the palette; the "
                                      "sprite has no colour key.\n"))
            << log.Tail();
        p.AutoRestore(0);
        SDL_Surface* d = SDL_CreateRGBSurface(0, 16, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(d, 0, Map(9, 9, 9));
        p.Draw(d);
        EXPECT_EQ(Map(200, 0, 0), At(d, 0, 0));
        EXPECT_EQ(Map(0, 200, 0), At(d, 1, 0));
        // Pixel 2 holds index 2: with key 2 it is transparent and the canvas shows through, and
        // with no key its blue is drawn.
        EXPECT_EQ(key == 2 ? Map(9, 9, 9) : Map(0, 0, 200), At(d, 2, 0));
        SDL_FreeSurface(d);
    }
}

}  // namespace
