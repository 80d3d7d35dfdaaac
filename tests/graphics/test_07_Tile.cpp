// Tiles: exact TILE2 bytes, the in-archive upgrade of version-1 blocks,
// hostile blocks, colour keys and alpha across conversions, tilesets and
// drawing under the cursor protection.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "ImageFixtures.h"
#include "graphics/Graphics.h"
#include "SdlFacts.h"
#include "TestSupport.h"
#include "VideoFixture.h"

namespace {

struct Shape {
    uint32_t w, h, bpp;
    uint32_t r, g, b, a;  // masks
    uint32_t key;
    uint8_t alpha;
    uint32_t posX, posY, tileSet, tileW, tileH;
};

// The 64-byte head of a tile block: header and the 40-byte stored format.
std::string Head(const Shape& s) {
    std::string b(64, '\0');
    Put32(b, 0, s.w);
    Put32(b, 4, s.h);
    Put32(b, 8, s.posX);
    Put32(b, 12, s.posY);
    Put32(b, 16, s.tileSet);
    Put32(b, 20, s.tileW);
    b[24 + 4] = (char)s.bpp;
    b[24 + 5] = (char)((s.bpp + 7) / 8);
    Put32(b, 24 + 16, s.r);
    Put32(b, 24 + 20, s.g);
    Put32(b, 24 + 24, s.b);
    Put32(b, 24 + 28, s.a);
    Put32(b, 24 + 32, s.key);
    b[24 + 36] = (char)s.alpha;
    return b;
}
uint32_t Pitch(const Shape& s) { return (s.w * ((s.bpp + 7) / 8) + 3) & ~3u; }
std::string Tail(uint32_t tileH) {
    std::string t(64, '\0');
    Put32(t, 0, tileH);
    return t;
}

const Shape kRGB32 = {4, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0, NO_COLORKEY, 255, 0, 0, 0, 0, 0};

class TileTest : public ArchiveScreenTest {
protected:
    TileTest() : ArchiveScreenTest(320, 240, true) {}
    void NeedArchive() {
        if (dpf <= 0) GTEST_SKIP() << "archive interface not available";
    }
    Uint32 Map(int r, int g, int b) { return SDL_MapRGB(Kandorix.screen->format, r, g, b); }
    // An RGB surface whose pixel (x, y) has red 10x+1, green 20y+1, blue 7.
    SDL_Surface* Graded(int w, int h, int bpp = 32, Uint32 amask = 0) {
        SDL_Surface* s = SDL_CreateRGBSurface(0, w, h, bpp, 0xFF0000, 0xFF00, 0xFF, amask);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                SDL_Rect r = {(Sint16)x, (Sint16)y, 1, 1};
                SDL_FillRect(s, &r, SDL_MapRGBA(s->format, 10 * x + 1, 20 * y + 1, 7, 255));
            }
        return s;
    }
    static Uint32 Pixel(SDL_Surface* s, int x, int y) {
        return *(Uint32*)((Uint8*)s->pixels + y * s->pitch + x * 4);
    }
    SDL_Surface* Canvas(int w, int h, Uint32 fill) {
        SDL_Surface* s = SDL_CreateRGBSurface(0, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(s, 0, fill);
        return s;
    }
    std::string LogText() {
        ILogSystem.Init(0, 0, 0, 0);
        return ReadFile("tile.log");
    }
    void StartLog() { ILogSystem.Init("tile.log", LOG_NEWFILE, LOG_LEVEL_INFO, "tile"); }

};

TEST_F(TileTest, SavedBlockHasTheExactLayout) {
    NeedArchive();
    SDL_Surface* src = Graded(4, 2);
    SDL_SetColorKey(src, SDL_SRCCOLORKEY, SDL_MapRGB(src->format, 11, 1, 7));
    Kandorix_CTile tile;
    ASSERT_EQ(1, tile.Create(src, "grid"));
    SDL_FreeSurface(src);
    tile.SetPosition(7, -2);
    ASSERT_EQ(1, tile.SetTileSet(1, 2, 1));
    tile.SetAlpha(200);
    ASSERT_GT(tile.Save(dpf, "TILE2"), 0);
    EXPECT_EQ(-1, tile.Save(dpf, "TILE2"));  // the archive's code for an existing block, unchanged

    std::string b = BlockBytes("grid", "TILE2");
    SDL_Surface* s = tile.GetSurface();
    ASSERT_EQ(32, s->format->BitsPerPixel);
    const size_t p = (size_t)s->pitch * 2;
    ASSERT_EQ(p + 128, b.size());
    EXPECT_EQ(4u, Get32(b, 0));
    EXPECT_EQ(2u, Get32(b, 4));
    EXPECT_EQ(7u, Get32(b, 8));
    EXPECT_EQ(0xFFFFFFFEu, Get32(b, 12));
    EXPECT_EQ(1u, Get32(b, 16));
    EXPECT_EQ(2u, Get32(b, 20));
    EXPECT_EQ(0u, Get32(b, 24));  // the palette pointer is not stored
    EXPECT_EQ(32, (unsigned char)b[28]);
    EXPECT_EQ(4, (unsigned char)b[29]);
    EXPECT_EQ(s->format->Rmask, Get32(b, 40));
    EXPECT_EQ(s->format->Gmask, Get32(b, 44));
    EXPECT_EQ(s->format->Bmask, Get32(b, 48));
    EXPECT_EQ(s->format->Amask, Get32(b, 52));
    EXPECT_EQ((uint32_t)tile.GetColorKey(), Get32(b, 56));
    EXPECT_EQ(Map(11, 1, 7), Get32(b, 56));
    EXPECT_EQ(200, (unsigned char)b[60]);
    EXPECT_EQ(std::string((const char*)s->pixels, p), b.substr(64, p));
    EXPECT_EQ(1u, Get32(b, 64 + p));
    EXPECT_EQ(std::string(60, '\0'), b.substr(68 + p));
}

TEST_F(TileTest, SaveAndLoadKeepEveryProperty) {
    NeedArchive();
    SDL_Surface* src = Graded(6, 4);
    SDL_SetColorKey(src, SDL_SRCCOLORKEY, SDL_MapRGB(src->format, 21, 41, 7));
    Kandorix_CTile a;
    ASSERT_EQ(1, a.Create(src, "keyed"));
    SDL_FreeSurface(src);
    a.SetPosition(-3, 12);
    ASSERT_EQ(1, a.SetTileSet(1, 3, 2));
    a.SetAlpha(99);
    ASSERT_GT(a.Save(dpf, "TILE2"), 0);

    Kandorix_CTile b;
    ASSERT_EQ(1, b.Load(dpf, "keyed", "TILE"));
    EXPECT_EQ(-3, b.GetPosX());
    EXPECT_EQ(12, b.GetPosY());
    EXPECT_EQ(6, b.GetSizeX());
    EXPECT_EQ(4, b.GetSizeY());
    EXPECT_EQ(99, b.GetAlpha());
    EXPECT_EQ((int)Map(21, 41, 7), b.GetColorKey());
    int w = 0, h = 0;
    EXPECT_EQ(1, b.GetOffset(&w, &h));
    EXPECT_EQ(3, w);
    EXPECT_EQ(2, h);
    EXPECT_STREQ("keyed", b.GetName());
    EXPECT_EQ(a.GetSurface()->format->BitsPerPixel, b.GetSurface()->format->BitsPerPixel);
    EXPECT_NE(0u, b.GetSurface()->flags & SDL_SRCCOLORKEY);

    // Per-pixel alpha survives a round trip with its alpha mask.
    SDL_Surface* rgba = Graded(4, 4, 32, 0xFF000000);
    Kandorix_CTile c;
    ASSERT_EQ(1, c.Create(rgba, "glass"));
    SDL_FreeSurface(rgba);
    EXPECT_EQ(256, c.GetAlpha());
    c.SetAlpha(10);
    EXPECT_EQ(256, c.GetAlpha());
    ASSERT_GT(c.Save(dpf, "TILE2"), 0);
    EXPECT_NE(0u, Get32(BlockBytes("glass", "TILE2"), 52));
    Kandorix_CTile d;
    ASSERT_EQ(1, d.Load(dpf, "glass", "TILE2"));
    EXPECT_EQ(256, d.GetAlpha());
}

// Fixtures: version-1 blocks as older archives hold them.
TEST_F(TileTest, OldBlocksAreUpgradedInTheArchive) {
    NeedArchive();
    struct Case {
        const char* stored;  // v1 tag in the archive
        const char* asked;   // tag given to Load
        uint32_t key;        // stored key (0 = none in version 1)
    } cases[] = {{"TILE", "TILE", 0}, {"TILE", "TILE2", 0}, {"TILB", "TILB", 0}, {"TILE", "TILE", 0x0000FF00}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " asked as " << c.asked);
        char name[16];
        snprintf(name, sizeof(name), "old%d", n++);
        Shape s = kRGB32;
        s.w = 4;
        s.h = 4;
        s.tileSet = 1;
        s.tileW = 2;
        s.key = c.key;
        std::string v1 = Head(s) + std::string(Pitch(s) * s.h, '\x40');
        ASSERT_GT(AddBlock(name, c.stored, v1, DPF_MODE_STORED), 0);
        StartLog();
        Kandorix_CTile t;
        ASSERT_EQ(1, t.Load(dpf, name, c.asked));
        std::string log = LogText();
        EXPECT_NE(std::string::npos, log.find("Info: tile successfully updated from v1.0 to v2.0.\n"));

        std::string v2tag = std::string(c.stored) + "2";
        std::string v2 = BlockBytes(name, v2tag.c_str());
        ASSERT_EQ(v1.size() + 64, v2.size());
        EXPECT_EQ(v1.substr(0, 56), v2.substr(0, 56));
        EXPECT_EQ(c.key ? c.key : NO_COLORKEY, Get32(v2, 56));
        EXPECT_EQ(v1.substr(60), v2.substr(60, v1.size() - 60));
        EXPECT_EQ(2u, Get32(v2, v1.size()));  // tile height = tile width
        EXPECT_EQ(std::string(60, '\0'), v2.substr(v1.size() + 4));
        EXPECT_EQ("", BlockBytes(name, c.stored));  // the old block is gone

        int w = 0, h = 0;
        EXPECT_EQ(1, t.GetOffset(&w, &h));
        EXPECT_EQ(2, w);
        EXPECT_EQ(2, h);
        if (c.key)
            EXPECT_EQ((int)Map(0, 255, 0), t.GetColorKey());
        else
            EXPECT_EQ(-1, t.GetColorKey());
        // Loading again reads the new block directly.
        Kandorix_CTile again;
        EXPECT_EQ(1, again.Load(dpf, name, c.stored));
    }
}

// The upgrade replaces the old block only once the new one is stored: with
// the archive unable to grow, the version-1 block stays and the load fails.
TEST_F(TileTest, UpgradeThatCannotBeStoredKeepsTheOldBlock) {
    NeedArchive();
    Shape s = kRGB32;
    s.w = s.h = 64;  // the archive outgrows the log, which the limit holds too
    const std::string v1 = Head(s) + std::string(Pitch(s) * s.h, '\x40');
    ASSERT_GT(AddBlock("old", "TILE", v1, DPF_MODE_STORED), 0);
    IStuffDPF->Close(dpf);
    dpf = IStuffDPF->Open(archive.c_str());
    ASSERT_GT(dpf, 0);
    const std::string before = ReadFile(archive);

    StartLog();
    Kandorix_CTile t;
    {
        FileSizeLimit limit((rlim_t)before.size());  // no byte beyond the archive's end
        EXPECT_EQ(0, t.Load(dpf, "old", "TILE"));
    }
    EXPECT_TRUE(Contains(LogText(), "','old','TILE')] Error: update to v2.0 was not possible.\n"));
    EXPECT_EQ(nullptr, t.GetSurface());
    ExpectOldBlockKept("old", "TILE", v1);
    // Once the archive may grow again, the same load upgrades it.
    EXPECT_EQ(1, t.Load(dpf, "old", "TILE"));
    EXPECT_EQ("", BlockBytes("old", "TILE"));
}

// Lengths that do not match their surface, impossible shapes, short v1 blocks:
// an error, an empty tile, and a version-1 block left as it was.
TEST_F(TileTest, HostileBlocksAreRefused) {
    NeedArchive();
    Shape ok = kRGB32;
    const std::string okArea(Pitch(ok) * ok.h, '\x11');
    Shape zeroW = ok;
    zeroW.w = 0;
    Shape huge = ok;
    huge.w = 0x10000;
    huge.h = 0x10000;  // 2^32 pixels: wraps in 32-bit arithmetic
    Shape hugeH = ok;
    hugeH.h = 0x7FFFFFFF;
    Shape depth12 = ok;
    depth12.bpp = 12;
    Shape pal = ok;
    pal.bpp = 8;
    pal.r = pal.g = pal.b = 0;
    struct Case {
        const char* what;
        const char* type;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"v2 shorter than head and tail", "TILE2", Head(ok).substr(0, 100), "invalid tile block"},
        {"v2 area one byte short", "TILE2", Head(ok) + okArea.substr(1) + Tail(0), "invalid tile block"},
        {"v2 area one byte long", "TILE2", Head(ok) + okArea + "x" + Tail(0), "invalid tile block"},
        {"v2 width 0", "TILE2", Head(zeroW) + Tail(0), "invalid tile block"},
        {"v2 2^32 pixels", "TILE2", Head(huge) + okArea + Tail(0), "invalid tile block"},
        {"v2 height beyond SDL", "TILE2", Head(hugeH) + okArea + Tail(0), "invalid tile block"},
        {"v2 depth 12", "TILE2", Head(depth12) + okArea + Tail(0), "invalid tile block"},
        {"v2 8 bpp without palette", "TILE2", Head(pal) + std::string(Pitch(pal) * 2, '\0') + Tail(0),
         "invalid tile block"},
        {"v1 too short for its key", "TILE", Head(ok).substr(0, 40), "update to v2.0 was not possible"},
        {"v1 head only", "TILE", Head(ok), "update to v2.0 was not possible"},
        {"v1 area short", "TILE", Head(ok) + okArea.substr(4), "update to v2.0 was not possible"},
        {"v1 2^32 pixels", "TILE", Head(huge) + okArea, "update to v2.0 was not possible"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char name[16];
        snprintf(name, sizeof(name), "bad%d", n++);
        ASSERT_GT(AddBlock(name, c.type, c.bytes), 0);
        StartLog();
        Kandorix_CTile t;
        EXPECT_EQ(0, t.Load(dpf, name, "TILE"));
        std::string log = LogText();
        EXPECT_NE(std::string::npos, log.find(c.message)) << log;
        EXPECT_EQ(nullptr, t.GetSurface());
        EXPECT_EQ(0, t.GetSizeX());
        if (std::string(c.type) == "TILE") {
            ExpectOldBlockKept(name, "TILE", c.bytes);
        }
    }
}

TEST_F(TileTest, TypeTagsAndMissingBlocks) {
    NeedArchive();
    struct Case {
        const char* type;
        const char* message;
    } cases[] = {
        {"IMG", "Error: the typeblock is not supported.\n"},
        {"TIL", "Error: the typeblock is not supported.\n"},
        {"TILEABC", "Error: the typeblock is not supported.\n"},  // 8 characters with the "2"
        {"TILEABCD2", "Error: the typeblock is not supported.\n"},
        {"TILEAB", "Error: tile not found.\n"},  // looks for "TILEAB2", then "TILEAB"
        {"TILE2", "Error: tile not found.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        StartLog();
        Kandorix_CTile t;
        EXPECT_EQ(0, t.Load(dpf, "nothing", c.type));
        std::string expect = std::string("','nothing','") + c.type + "')] " + c.message;
        EXPECT_NE(std::string::npos, LogText().find(expect));
    }
    Kandorix_CTile t;
    EXPECT_EQ(0, t.Load(0, "x", "TILE"));
    EXPECT_EQ(0, t.Load(dpf, 0, "TILE"));
    EXPECT_EQ(0, t.Load(dpf, "x", (const char*)0));
}

// The stored key is a pixel of the stored format: decoded through it, not
// through the 24-bit copy that replaces a 32-bit image.
TEST_F(TileTest, KeyOfA32BitBlockKeepsItsColour) {
    NeedArchive();
    Shape bgr = kRGB32;
    bgr.r = 0x000000FF;
    bgr.g = 0x0000FF00;
    bgr.b = 0x00FF0000;
    bgr.key = 0x000000FF;  // red in this layout
    std::string area(Pitch(bgr) * bgr.h, '\0');
    Put32(area, 0, 0x000000FF);  // pixel (0,0) red, the rest black
    ASSERT_GT(AddBlock("bgr", "TILE2", Head(bgr) + area + Tail(0)), 0);
    Kandorix_CTile t;
    ASSERT_EQ(1, t.Load(dpf, "bgr", "TILE2"));
    EXPECT_EQ((int)Map(255, 0, 0), t.GetColorKey());
    EXPECT_EQ(255, t.GetAlpha());  // opaque, not per-pixel
    SDL_Surface* dst = Canvas(8, 8, Map(0, 0, 255));
    EXPECT_EQ(1, t.Draw(dst, 0));
    EXPECT_EQ(Map(0, 0, 255), Pixel(dst, 0, 0));  // keyed red shows the canvas
    EXPECT_EQ(Map(0, 0, 0), Pixel(dst, 1, 0));
    SDL_FreeSurface(dst);
}

TEST_F(TileTest, PalettedBlockLoadsWithItsColoursAndKey) {
    NeedArchive();
    Shape p = kRGB32;
    p.bpp = 8;
    p.r = p.g = p.b = 0;
    p.key = 2;
    std::string area(Pitch(p) * p.h, '\0');
    for (uint32_t i = 0; i < p.w * p.h; ++i) area[(i / p.w) * Pitch(p) + i % p.w] = (char)(i % 3);
    std::string palette(1024, '\0');
    const unsigned char cols[3][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) palette[i * 4 + c] = (char)cols[i][c];
    ASSERT_GT(AddBlock("pal", "TILE2", Head(p) + area + palette + Tail(0)), 0);
    Kandorix_CTile t;
    ASSERT_EQ(1, t.Load(dpf, "pal", "TILE2"));
    EXPECT_EQ((int)Map(0, 0, 200), t.GetColorKey());
    SDL_Surface* dst = Canvas(8, 8, Map(9, 9, 9));
    t.Draw(dst, 0);
    EXPECT_EQ(Map(200, 0, 0), Pixel(dst, 0, 0));
    EXPECT_EQ(Map(0, 200, 0), Pixel(dst, 1, 0));
    EXPECT_EQ(Map(9, 9, 9), Pixel(dst, 2, 0));  // index 2 is the key
    SDL_FreeSurface(dst);

    // A key index beyond the palette names no colour: the tile has no key.
    p.key = 300;
    ASSERT_GT(AddBlock("pal300", "TILE2", Head(p) + area + palette + Tail(0)), 0);
    StartLog();
    Kandorix_CTile u;
    ASSERT_EQ(1, u.Load(dpf, "pal300", "TILE2"));
    EXPECT_TRUE(Contains(LogText(), "','pal300','TILE2')] Warning: the colour key 300 is not in the palette; the tile "
                                    "has no colour key.\n"))
        << LogText();
    EXPECT_EQ(-1, u.GetColorKey());
    EXPECT_EQ(0u, u.GetSurface()->flags & SDL_SRCCOLORKEY);
}

TEST_F(TileTest, KeysAndAlphaFromTheSourceSurface) {
    struct Case {
        const char* what;
        Uint32 flags;  // SDL_SRCCOLORKEY / SDL_SRCALPHA on the source
        Uint32 key;
        int alpha;
        Uint32 amask;
        int wantKey;  // -1 none, 1 the key's colour
        int wantAlpha;
    } cases[] = {
        {"plain surface: key field 0 is not a key", 0, 0, 255, 0, -1, 255},
        {"NO_COLORKEY with the flag", SDL_SRCCOLORKEY, NO_COLORKEY, 255, 0, -1, 255},
        {"real key", SDL_SRCCOLORKEY, 0x0B0107, 255, 0, 1, 255},
        {"translucent", SDL_SRCALPHA, 0, 77, 0, -1, 77},
        {"alpha 0 without an alpha mask is not per-pixel", SDL_SRCALPHA, 0, 0, 0, -1, 0},
        {"alpha channel", 0, 0, 255, 0xFF000000, -1, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Surface* s = Graded(4, 2, 32, c.amask);
        if (c.flags & SDL_SRCCOLORKEY) SDL_SetColorKey(s, SDL_SRCCOLORKEY, 0), s->format->colorkey = c.key;
        if (c.flags & SDL_SRCALPHA) SDL_SetAlpha(s, SDL_SRCALPHA, (Uint8)c.alpha);
        Kandorix_CTile t;
        ASSERT_EQ(1, t.Create(s, "t"));
        SDL_FreeSurface(s);
        EXPECT_EQ(c.wantKey == -1 ? -1 : (int)Map(11, 1, 7), t.GetColorKey());
        EXPECT_EQ(c.wantAlpha, t.GetAlpha());
        if (c.wantKey == -1 && c.wantAlpha != 256) {
            // Black pixels are not transparent.
            EXPECT_EQ(0u, t.GetSurface()->flags & SDL_SRCCOLORKEY);
        }
    }
}

// An 8-bit source whose key names no palette entry (as an IMG block can store
// one) has no key: its colour cannot be read, and must not be looked up.
TEST_F(TileTest, EightBitSourceKeyOutsideThePaletteIsNoKey) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, 4, 2, 8, 0, 0, 0, 0);
    ASSERT_NE(nullptr, s);
    SDL_Color grey[256];
    for (int i = 0; i < 256; ++i) grey[i].r = grey[i].g = grey[i].b = (Uint8)i;
    SDL_SetColors(s, grey, 0, 256);
    SetKeyField(s, SDL_SRCCOLORKEY, 0x40000000);
    Kandorix_CTile t;
    ASSERT_EQ(1, t.Create(s, "t"));
    SDL_FreeSurface(s);
    EXPECT_EQ(-1, t.GetColorKey());
    EXPECT_EQ(0u, t.GetSurface()->flags & SDL_SRCCOLORKEY);
}

TEST_F(TileTest, TilesetNumberingAndDraw) {
    SDL_Surface* s = Graded(4, 2);
    Kandorix_CTile t;
    ASSERT_EQ(1, t.Create(s, "set"));
    SDL_FreeSurface(s);
    ASSERT_EQ(1, t.SetTileSet(1, 2, 1));
    t.SetPosition(3, 5);
    SDL_Surface* dst = Canvas(16, 16, 0);
    // Tile n starts at ((n-1) mod 2 * 2, (n-1) div 2).
    struct {
        int tile, sx, sy;
    } cells[] = {{1, 0, 0}, {2, 2, 0}, {3, 0, 1}, {4, 2, 1}};
    for (auto& c : cells) {
        SDL_FillRect(dst, 0, 0);
        EXPECT_EQ(1, t.Draw(dst, c.tile));
        EXPECT_EQ(Map(10 * c.sx + 1, 20 * c.sy + 1, 7), Pixel(dst, 3, 5));
        EXPECT_EQ(Map(10 * (c.sx + 1) + 1, 20 * c.sy + 1, 7), Pixel(dst, 4, 5));
        EXPECT_EQ(0u, Pixel(dst, 5, 5));
        EXPECT_EQ(0u, Pixel(dst, 3, 6));
    }
    StartLog();
    EXPECT_EQ(0, t.Draw(dst, 5));
    EXPECT_EQ(0, t.Draw(dst, 0));
    EXPECT_EQ(0, t.Draw(dst, -2));
    std::string log = LogText();
    EXPECT_NE(std::string::npos, log.find(" \xB7 [CTileEngine::Draw(5)] Warning: the given tile number does not exist "
                                          "in current tileset.\n"));
    EXPECT_EQ(std::string::npos, log.find("Draw(0)"));
    // The blit's own result is not looked at: a locked destination still gives
    // 1, and gets nothing, as SDL blits nothing onto a locked surface.
    SDL_FillRect(dst, 0, 0);
    SDL_LockSurface(dst);
    EXPECT_EQ(1, t.Draw(dst, 1));
    SDL_UnlockSurface(dst);
    EXPECT_EQ(0u, Pixel(dst, 3, 5));
    SDL_FreeSurface(dst);
}

TEST_F(TileTest, SetTileSetRules) {
    SDL_Surface* s = Graded(6, 4);
    Kandorix_CTile t;
    EXPECT_EQ(0, t.SetTileSet(1, 1, 1));  // empty tile
    ASSERT_EQ(1, t.Create(s, "cut"));
    SDL_FreeSurface(s);
    int w = 0, h = 0;
    EXPECT_EQ(1, t.SetTileSet(1, 0, 0));  // 1 x 1 cells
    EXPECT_EQ(1, t.GetOffset(&w, &h));
    EXPECT_EQ(1, w);
    EXPECT_EQ(1, h);
    SDL_Surface* dst = Canvas(8, 8, 0);
    EXPECT_EQ(1, t.Draw(dst, 24));
    EXPECT_EQ(0, t.Draw(dst, 25));
    EXPECT_EQ(1, t.SetTileSet(1, 3, 2));
    struct {
        int w, h;
    } refused[] = {{4, 2}, {3, 3}, {-3, 2}, {3, -2}, {-6, -4}};
    for (auto& r : refused) {
        EXPECT_EQ(0, t.SetTileSet(1, r.w, r.h)) << r.w << "x" << r.h;
        EXPECT_EQ(1, t.GetOffset(&w, &h));
        EXPECT_EQ(3, w);
        EXPECT_EQ(2, h);
    }
    EXPECT_EQ(0, t.SetTileSet(0, 3, 2));
    EXPECT_EQ(0, t.GetOffset(&w, &h));
    EXPECT_EQ(6, w);
    EXPECT_EQ(4, h);
    EXPECT_EQ(1, t.Draw(dst, 999));  // tileset off: the number is not looked at
    SDL_FreeSurface(dst);
}

// A tile drawn onto any surface still takes the cursor off the screen where
// the destination rectangle touches it, and saves the background again.
TEST_F(TileTest, DrawGoesThroughTheCursorProtection) {
    ICursor->Init();
    ICursor->SetSmooth(0);
    SDL_FillRect(Kandorix.screen, 0, Map(50, 50, 50));
    ASSERT_EQ(0, ShowGreenCursor(20, 20));
    ASSERT_EQ(Map(0, 255, 0), Pixel(Kandorix.screen, 20, 20));

    SDL_Surface* s = Graded(4, 4);
    Kandorix_CTile t;
    ASSERT_EQ(1, t.Create(s, "p"));
    SDL_FreeSurface(s);
    SDL_Surface* off = Canvas(64, 64, 0);
    t.SetPosition(40, 40);  // misses the cursor
    t.Draw(off, 0);
    EXPECT_EQ(Map(0, 255, 0), Pixel(Kandorix.screen, 20, 20));
    t.SetPosition(26, 26);  // touches the cursor's corner (27, 27)
    t.Draw(off, 0);
    EXPECT_EQ(Map(50, 50, 50), Pixel(Kandorix.screen, 20, 20));
    ICursor->Update();
    EXPECT_EQ(Map(0, 255, 0), Pixel(Kandorix.screen, 20, 20));
    SDL_FreeSurface(off);

    // On the screen itself the tile ends up under the cursor.
    t.SetPosition(18, 18);
    t.Draw(0, 0);
    ICursor->Update();
    EXPECT_EQ(Map(0, 255, 0), Pixel(Kandorix.screen, 20, 20));
    EXPECT_EQ(Map(1, 1, 7), Pixel(Kandorix.screen, 18, 18));
    MoveCursor(100, 100);
    EXPECT_EQ(Map(21, 41, 7), Pixel(Kandorix.screen, 20, 20));
}

TEST_F(TileTest, LifecycleNamesAndEmptyTiles) {
    int live = Kandorix.liveTileCount;
    {
        Kandorix_CTile t;
        EXPECT_EQ(live + 1, Kandorix.liveTileCount);
        EXPECT_EQ(-1, t.GetAlpha());
        EXPECT_EQ(-1, t.GetColorKey());
        EXPECT_EQ(nullptr, t.GetName());
        EXPECT_EQ(0, t.Draw(0, 0));
        EXPECT_EQ(0, t.Save(dpf > 0 ? dpf : 1, "TILE2"));
        SDL_Surface* s = Graded(2, 2);
        ASSERT_EQ(1, t.Create(s, "first"));
        StartLog();
        EXPECT_EQ(0, t.Create(s, "second"));
        EXPECT_NE(std::string::npos, LogText().find("Warning: tile already exists."));
        SDL_FreeSurface(s);
        t.SetName(std::string(32, 'n').c_str());
        EXPECT_STREQ("first", t.GetName());
        t.SetName(std::string(31, 'n').c_str());
        EXPECT_EQ(std::string(31, 'n'), t.GetName());
        t.Clean();
        EXPECT_EQ(nullptr, t.GetSurface());
        EXPECT_EQ(0, t.GetSizeX());
        EXPECT_EQ(-1, t.GetAlpha());
        EXPECT_EQ(0, t.Create((SDL_Surface*)0, "x"));
        EXPECT_EQ(0, t.Create("no-such-image.png", "x"));
    }
    EXPECT_EQ(live, Kandorix.liveTileCount);

    Uint32 ticks = Kandorix.initTicks;
    Kandorix.initTicks = 0xFFFFFFFF;
    Kandorix_CTile t;
    SDL_Surface* s = Graded(2, 2);
    EXPECT_EQ(0, t.Create(s, "x"));
    SDL_FreeSurface(s);
    Kandorix.initTicks = ticks;
}

TEST_F(TileTest, FileFormsCreateOpenAndLoad) {
    SDL_Surface* s = Graded(4, 4);
    ASSERT_EQ(0, SDL_SaveBMP(s, "tile.bmp"));
    SDL_FreeSurface(s);
    Kandorix_CTile t;
    ASSERT_EQ(1, t.Create("tile.bmp", "frombmp"));
    EXPECT_EQ(4, t.GetSizeX());
    EXPECT_EQ(-1, t.GetColorKey());
    remove("files.dpf");
    int saved = t.Save("files.dpf", "TILE2");
    if (saved <= 0 && dpf <= 0) GTEST_SKIP() << "archive interface not available";
    EXPECT_GT(saved, 0);
    Kandorix_CTile u;
    EXPECT_EQ(1, u.Load("files.dpf", "frombmp", "TILE2"));
    EXPECT_EQ(Map(1, 1, 7), Pixel(u.GetSurface(), 0, 0));
    EXPECT_EQ(0, u.Load("missing.dpf", "frombmp", "TILE2"));
}

// Image files that decode into surfaces no conversion can use, and images
// without pixels, make no tile.
TEST_F(TileTest, UnusableImagesMakeNoTile) {
    WriteFile("bits0804.bmp", BmpBitCount0x0804());
    WriteFile("height80000000.bmp", BmpHeight0x80000000());
    for (const char* file : {"bits0804.bmp", "height80000000.bmp"}) {
        SCOPED_TRACE(file);
        StartLog();
        Kandorix_CTile t;
        EXPECT_EQ(0, t.Create(file, "bad"));
        EXPECT_TRUE(Contains(LogText(), std::string("[CTile::Create('") + file +
                                            "','bad')] Error: it was not possible to load the given image file.\n"));
        EXPECT_EQ(nullptr, t.GetSurface());
    }
    SDL_Surface* empty = SDL_CreateRGBSurface(0, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(nullptr, empty);
    StartLog();
    Kandorix_CTile t;
    EXPECT_EQ(0, t.Create(empty, "empty"));
    EXPECT_TRUE(Contains(LogText(), ",'empty')] Error: the image has no pixels.\n"));
    EXPECT_EQ(0, t.Save(dpf > 0 ? dpf : 1, "TILE2"));
    SDL_FreeSurface(empty);
}

// After Quit the interfaces and the screen are gone; a tile the application
// still holds fails cleanly.
TEST_F(TileTest, AfterQuitCallsFailWithoutTouchingFreedObjects) {
    SDL_Surface* s = Graded(4, 4);
    Kandorix_CTile t;
    ASSERT_EQ(1, t.Create(s, "late"));
    SDL_FreeSurface(s);
    const Uint32 first = Map(1, 1, 7);
    if (dpf > 0) IStuffDPF->Close(dpf);
    dpf = 0;
    Kandorix.Quit();
    ASSERT_EQ(nullptr, IStuffDPF);
    StartLog();
    EXPECT_EQ(0, t.Draw(0, 0));
    EXPECT_EQ(0, t.Save(1, "TILE2"));
    EXPECT_EQ(0, t.Save("late.dpf", "TILE2"));
    Kandorix_CTile u;
    EXPECT_EQ(0, u.Load(1, "late", "TILE2"));
    EXPECT_EQ(0, u.Load("late.dpf", "late", "TILE2"));
    EXPECT_EQ(0, u.Create("tile.bmp", "late"));
    std::string log = LogText();
    EXPECT_NE(std::string::npos, log.find(" \xB7 [CTile::Draw()] Error: the given surface or Kandorix.screen are null.\n"));
    EXPECT_NE(std::string::npos, log.find("[CTile::Load('','late','TILE2')] Error: the archive interface does not exist.\n"));
    SDL_Surface* dst = Canvas(8, 8, 0);
    EXPECT_EQ(1, t.Draw(dst, 0));  // a surface of its own still works
    EXPECT_EQ(first, Pixel(dst, 0, 0));
    SDL_FreeSurface(dst);
}

// Drawing writes exactly the bytes SDL's own blit of the tile's image writes,
// on screens of 32 and 16 bits (the image takes the screen's format; a screen
// asked for at 24 bits opens at 32, and the dummy driver gives a 15-bit screen
// half the memory it needs):
// onto a surface of that format and onto the screen, clipped at every edge,
// by a clip rectangle and by a tileset's cell, and with a colour key or
// alpha, which SDL blends.
TEST(TileDraw, WritesTheBytesOfSDLsBlit) {
    struct Place {
        int x, y;
        int tile;           // 0: the whole image; n: cell n of a 4 x 3 tileset
        bool clip;          // the destination's clip rectangle (3, 4, 17, 11)
    } places[] = {{5, 5, 0, false},   {-4, 3, 0, false},  {3, -4, 0, false},  {26, 2, 0, false},
                  {2, 20, 0, false},  {-20, -20, 0, false}, {33, 0, 0, false}, {1, 1, 0, true},
                  {15, 12, 0, true},  {1, 1, 5, false},   {-2, -1, 6, false}, {29, 21, 12, false},
                  {2, 3, 7, true}};
    enum Look { PLAIN, KEYED, HALF_ALPHA, OPAQUE_ALPHA };
    const Kandorix_Main::sConfig saved = Kandorix.config;
    for (int depth : {32, 16}) {
        RequestDummyScreen(64, 48);
        Kandorix.config.colorDepth = (Uint8)depth;
        ASSERT_EQ(1, Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER));
        ASSERT_EQ(1, Kandorix.SetVideoMode());
        SDL_PixelFormat* f = Kandorix.screen->format;
        ASSERT_EQ(depth, f->BitsPerPixel);
        for (Look look : {PLAIN, KEYED, HALF_ALPHA, OPAQUE_ALPHA}) {
            SDL_Surface* graded = SDL_CreateRGBSurface(0, 12, 9, 32, 0xFF0000, 0xFF00, 0xFF, 0);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 12; ++x)
                    ((Uint32*)((Uint8*)graded->pixels + y * graded->pitch))[x] =
                        SDL_MapRGB(graded->format, (Uint8)(20 * x + 3), (Uint8)(25 * y + 5), (Uint8)(x * y));
            Kandorix_CTile t;
            ASSERT_EQ(1, t.Create(graded, "blit"));
            SDL_FreeSurface(graded);
            if (look == KEYED) t.SetColorKey(63, 130, 6);  // pixel (3, 5) in 32 bits, a near one below
            if (look == HALF_ALPHA) t.SetAlpha(128);
            if (look == OPAQUE_ALPHA) t.SetAlpha(255);
            SDL_Surface* image = t.GetSurface();
            ASSERT_EQ(depth, image->format->BitsPerPixel);
            for (const Place& p : places) {
                SCOPED_TRACE(std::to_string(depth) + " bits, look " + std::to_string(look) + ", at (" +
                             std::to_string(p.x) + ", " + std::to_string(p.y) + ") tile " + std::to_string(p.tile) +
                             (p.clip ? ", clipped" : ""));
                t.SetTileSet(p.tile ? 1 : 0, 3, 3);
                t.SetPosition(p.x, p.y);
                SDL_Rect cell = {0, 0, 12, 9};
                if (p.tile) cell = {(Sint16)((p.tile - 1) % 4 * 3), (Sint16)((p.tile - 1) / 4 * 3), 3, 3};
                for (bool onScreen : {false, true}) {
                    SDL_Surface* dst = onScreen ? Kandorix.screen
                                                : SDL_CreateRGBSurface(0, 40, 30, depth, f->Rmask, f->Gmask,
                                                                       f->Bmask, 0);
                    SDL_Surface* want = SDL_CreateRGBSurface(0, dst->w, dst->h, depth, f->Rmask, f->Gmask, f->Bmask, 0);
                    for (SDL_Surface* s : {dst, want}) {
                        SDL_SetClipRect(s, 0);
                        for (int y = 0; y < s->h; ++y)
                            for (int i = 0; i < s->pitch; ++i) ((Uint8*)s->pixels)[y * s->pitch + i] = (Uint8)(y * 7 + i);
                        if (p.clip) {
                            SDL_Rect c = {3, 4, 17, 11};
                            SDL_SetClipRect(s, &c);
                        }
                    }
                    SDL_Rect at = {(Sint16)p.x, (Sint16)p.y, 0, 0};
                    SDL_Rect from = cell;
                    SDL_UpperBlit(image, &from, want, &at);
                    EXPECT_EQ(1, t.Draw(onScreen ? 0 : dst, p.tile));
                    int row = dst->w * f->BytesPerPixel;
                    for (int y = 0; y < dst->h; ++y)
                        ASSERT_EQ(0, memcmp((Uint8*)dst->pixels + y * dst->pitch, (Uint8*)want->pixels + y * want->pitch,
                                            row))
                            << "row " << y << (onScreen ? " of the screen" : "");
                    SDL_FreeSurface(want);
                    if (onScreen)
                        SDL_SetClipRect(dst, 0);
                    else
                        SDL_FreeSurface(dst);
                }
            }
        }
        Kandorix.Quit();
    }
    Kandorix.config = saved;
}

}  // namespace
