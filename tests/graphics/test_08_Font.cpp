// Bitmap fonts: glyph detection and its failure codes, the bitmap test,
// exact FONT2 bytes, the in-archive upgrade of FONT blocks, hostile blocks,
// properties and the dump.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "FontFixtures.h"
#include "LogCapture.h"
#include "graphics/Graphics.h"
#include "TestSupport.h"
#include "VideoFixture.h"

namespace {

class FontTest : public ArchiveScreenTest {
protected:
    FontTest() : ArchiveScreenTest(320, 240) {}
    // Detection's tables against the layout's own.
    static void ExpectTables(Kandorix_CFont& font, const FontBitmap& fb) {
        cInternalFont* in = font.IInternal;
        ASSERT_EQ(95u, fb.pos.size());
        for (int i = 0; i < 95; ++i) EXPECT_EQ(fb.pos[i], in->pCharPos[i]) << "run " << i;
        EXPECT_EQ(fb.surface->w, in->pCharPos[95]);
        for (int k = 0; k < 94; ++k) EXPECT_EQ(fb.advance[k], in->pCharWidth[k]) << "glyph " << k;
        EXPECT_EQ(0, in->pCharWidth[94]);  // code 127 has no glyph
        EXPECT_EQ(fb.surface->h - 1, in->iHeight);
        EXPECT_EQ(128, in->iLastChar);
    }
};

// Marked and unmarked bitmaps on the backgrounds detection accepts.
TEST_F(FontTest, DetectionBuildsTheGlyphTables) {
    struct Case {
        const char* what;
        bool marked, alpha;
        Uint8 bg[3];
    } cases[] = {
        {"magenta markers on blue", true, false, {0, 0, 90}},
        {"markers from empty columns on black", false, false, {0, 0, 0}},
        {"markers from empty columns on transparent", false, true, {30, 60, 90}},
        {"markers on a transparent background", true, true, {30, 60, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontLayout layout;
        layout.marked = c.marked;
        layout.alphaChannel = c.alpha;
        for (int i = 0; i < 3; ++i) layout.bg[i] = c.bg[i];
        FontBitmap fb = MakeFontBitmap(layout);
        Kandorix_CFont font;
        ASSERT_EQ(96, font.Create(fb.surface));
        ASSERT_NO_FATAL_FAILURE(ExpectTables(font, fb));
        cInternalFont* in = font.IInternal;
        EXPECT_EQ(fb.advance['a' - 33], in->iSpaceWidth);
        // The caret offset: key pixels from the centre of the gap before '|' to its ink, plus 1.
        EXPECT_EQ(fb.inkStart['|' - 33] - fb.pos['|' - 33] + 1, in->iCursorOffset);
        EXPECT_EQ(c.alpha ? 256 : 255, font.GetAlpha());

        // No marker is left anywhere: each became the key (the bottom-left pixel).
        SDL_Surface* s = font.GetSurface();
        ASSERT_NE(nullptr, s);
        Uint32 magenta = SDL_MapRGB(s->format, 255, 0, 255);
        int left = 0;
        SDL_LockSurface(s);
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) left += ReadSurfacePixel(s, x, y) == magenta;
        SDL_UnlockSurface(s);
        EXPECT_EQ(0, left);
        if (!c.alpha) {
            EXPECT_NE(0u, s->flags & SDL_SRCCOLORKEY);
            EXPECT_EQ(SDL_MapRGB(s->format, c.bg[0], c.bg[1], c.bg[2]), s->format->colorkey);
        }
        SDL_FreeSurface(fb.surface);
    }
}

// Runs of 2, 3 and 1 pixels centre at start + 1, start + 1 and start; a glyph
// of columns 4..7 between runs advances by 5.
TEST_F(FontTest, RunCentresAndAdvances) {
    FontLayout layout;
    layout.gap = [](int i) { return i == 0 ? 4 : (i % 3) + 1; };
    layout.width = [](int k) { return k == 0 ? 4 : 2; };
    FontBitmap fb = MakeFontBitmap(layout);
    Kandorix_CFont font;
    ASSERT_EQ(96, font.Create(fb.surface));
    cInternalFont* in = font.IInternal;
    EXPECT_EQ(2, in->pCharPos[0]);  // run 0..3 ends at the first other column: (0 + 4) / 2
    EXPECT_EQ(5, in->pCharWidth[0]);
    EXPECT_EQ(fb.gapStart[1] + 1, in->pCharPos[1]);  // gap 1: 2 pixels
    EXPECT_EQ(fb.gapStart[2] + 1, in->pCharPos[2]);  // gap 2: 3 pixels
    EXPECT_EQ(fb.gapStart[3], in->pCharPos[3]);      // gap 3: 1 pixel
    ASSERT_NO_FATAL_FAILURE(ExpectTables(font, fb));
    SDL_FreeSurface(fb.surface);
}

// The codes that tell what went wrong, and a font that stays empty.
TEST_F(FontTest, DetectionFailureCodes) {
    LogCapture log("font.log", LOG_LEVEL_INFO, "font");
    struct Case {
        const char* what;
        int glyphs;
        bool marked, leftEdge;
        int code;
        const char* message;
    } cases[] = {
        {"94 runs", 93, true, false, 94, "the marker row holds 94 runs instead of 95"},
        // 96 runs read as the success code, yet the font stays empty.
        {"96 runs", 95, true, false, 96, "the marker row holds 96 runs instead of 95"},
        {"first glyph at the left edge: 187 transitions", 94, false, true, 93,
         "it was not possible to import bitmap with font characters"},
        {"93 glyphs: 187 transitions", 93, false, false, 93,
         "it was not possible to import bitmap with font characters"},
        // 445 transitions are 189 in 8 bits: the whole count must decide.
        {"222 glyphs: 445 transitions", 222, false, false, 94,
         "it was not possible to import bitmap with font characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontLayout layout;
        layout.glyphs = c.glyphs;
        layout.marked = c.marked;
        layout.inkAtLeftEdge = c.leftEdge;
        FontBitmap fb = MakeFontBitmap(layout);
        log.Reset();
        Kandorix_CFont font;
        EXPECT_EQ(c.code, font.Create(fb.surface));
        EXPECT_EQ(nullptr, font.GetSurface());
        EXPECT_EQ(-1, font.GetAlpha());
        EXPECT_EQ(0, font.StringWidth("abc"));
        EXPECT_TRUE(log.Has(c.message)) << log.Tail();
        SDL_FreeSurface(fb.surface);
    }

    // A bitmap that is all ink has no transitions.
    SDL_Surface* ink = SDL_CreateRGBSurface(0, 40, 10, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(ink, 0, SDL_MapRGB(ink->format, 9, 9, 9));
    Kandorix_CFont all;
    EXPECT_EQ(255, all.Create(ink));
    SDL_FreeSurface(ink);

    log.Reset();
    SDL_Surface* pal = SDL_CreateRGBSurface(0, 40, 10, 8, 0, 0, 0, 0);
    Kandorix_CFont f8;
    EXPECT_EQ(255, f8.Create(pal));
    EXPECT_TRUE(log.Has(" \xB7 [CFont::Create()] Warning: 8bits surface loaded is not supported to create a font.\n"));
    SDL_FreeSurface(pal);
    EXPECT_EQ(255, f8.Create((SDL_Surface*)0));
    EXPECT_TRUE(log.Has(" \xB7 [CFont::Create()] Error: font surface is null\n"));

    // A built font refuses a second creation.
    FontBitmap fb = MakeFontBitmap(FontLayout());
    Kandorix_CFont font;
    ASSERT_EQ(96, font.Create(fb.surface));
    log.Reset();
    EXPECT_EQ(255, font.Create(fb.surface));
    EXPECT_TRUE(log.Has(" \xB7 [CFont::Create()] Warning: font already exists. It is not possible to create another "
                        "one.\n"));
    // Clean empties it; it can then be built again.
    font.Clean();
    EXPECT_EQ(nullptr, font.GetSurface());
    EXPECT_EQ(96, font.Create(fb.surface));
    SDL_FreeSurface(fb.surface);
}

TEST_F(FontTest, TestWritesTheMarkedBitmapOnFailure) {
    remove("FontWithErrors.bmp");
    FontLayout good;
    good.marked = false;
    FontBitmap ok = MakeFontBitmap(good);
    Kandorix_CFont font;
    EXPECT_EQ(0, font.Test(ok.surface));
    EXPECT_FALSE(FileExists("FontWithErrors.bmp"));
    // The test always generates the markers: magenta in row 0 counts as ink,
    // so a marked bitmap has no empty column.
    FontBitmap marked = MakeFontBitmap(FontLayout());
    EXPECT_EQ(255, font.Test(marked.surface));

    FontLayout bad = good;
    bad.glyphs = 93;
    FontBitmap short93 = MakeFontBitmap(bad);
    EXPECT_EQ(93, font.Test(short93.surface));
    SDL_Surface* back = SDL_LoadBMP("FontWithErrors.bmp");
    ASSERT_NE(nullptr, back);
    ASSERT_EQ(short93.surface->w, back->w);
    for (size_t i = 0; i < short93.gapStart.size(); ++i)
        for (int x = short93.gapStart[i]; x < short93.gapEnd[i]; ++x) {
            Uint8 r, g, b;
            SDL_LockSurface(back);
            SDL_GetRGB(ReadSurfacePixel(back, x, 0), back->format, &r, &g, &b);
            SDL_UnlockSurface(back);
            EXPECT_EQ(255, r);
            EXPECT_EQ(0, g);
            EXPECT_EQ(255, b);
        }
    SDL_FreeSurface(back);
    // The caller's surface is left as it was.
    SDL_LockSurface(short93.surface);
    EXPECT_EQ(0u, ReadSurfacePixel(short93.surface, 0, 0));
    SDL_UnlockSurface(short93.surface);

    // 445 transitions must not pass as 189.
    bad.glyphs = 222;
    FontBitmap many = MakeFontBitmap(bad);
    EXPECT_EQ(94, font.Test(many.surface));

    // The file form reads BMP files.
    ASSERT_EQ(0, SDL_SaveBMP(ok.surface, "font_ok.bmp"));
    EXPECT_EQ(0, font.Test("font_ok.bmp"));
    EXPECT_EQ(255, font.Test("missing.bmp"));
    EXPECT_EQ(255, font.Test((SDL_Surface*)0));
    for (SDL_Surface* s : {ok.surface, marked.surface, short93.surface, many.surface}) SDL_FreeSurface(s);
}

// The marked bitmap's name taken by a FIFO: the test still gives its result
// and logs that the bitmap could not be written, at once (it waited for a
// reader of the FIFO for ever) and without touching the FIFO. A bitmap
// written there later is as readable as the umask allows.
TEST_F(FontTest, TestRefusesAFifoInPlaceOfItsBitmap) {
    FontLayout bad;
    bad.marked = false;
    bad.glyphs = 93;
    FontBitmap short93 = MakeFontBitmap(bad);
    remove("FontWithErrors.bmp");
    ASSERT_EQ(0, mkfifo("FontWithErrors.bmp", 0600));
    LogCapture log("font.log", LOG_LEVEL_INFO, "font");
    int result = 0;
    EXPECT_TRUE(ReturnsWithoutBlockingOn("FontWithErrors.bmp", [&] { result = Kandorix_CFont().Test(short93.surface); }));
    EXPECT_EQ(93, result);
    EXPECT_TRUE(log.Has(" \xB7 [CFont::Test()] Error: 'FontWithErrors.bmp' could not be written (not a regular "
                        "file).\n"))
        << log.Tail();
    struct stat st;
    ASSERT_EQ(0, stat("FontWithErrors.bmp", &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    remove("FontWithErrors.bmp");
    {
        UmaskScope scope(027);
        EXPECT_EQ(93, Kandorix_CFont().Test(short93.surface));
    }
    EXPECT_EQ(0640, PermissionsOf("FontWithErrors.bmp"));
    SDL_FreeSurface(short93.surface);
}

TEST_F(FontTest, CreateFromImageFiles) {
    FontBitmap fb = MakeFontBitmap(FontLayout());
    ASSERT_EQ(0, SDL_SaveBMP(fb.surface, "font.bmp"));
    ASSERT_EQ(0, IImage->SavePNG("font.png", fb.surface, 6));
    for (const char* file : {"font.bmp", "font.png"}) {
        SCOPED_TRACE(file);
        Kandorix_CFont font;
        ASSERT_EQ(96, font.Create(file));
        ASSERT_NO_FATAL_FAILURE(ExpectTables(font, fb));
    }
    LogCapture log("font.log", LOG_LEVEL_INFO, "font");
    Kandorix_CFont none;
    EXPECT_EQ(255, none.Create("nothing.png"));
    EXPECT_TRUE(log.Has(" \xB7 [CFont::Create('nothing.png')] Error: it was not possible to load the given image "
                        "file.\n"));
    EXPECT_EQ(255, none.Create((const char*)0));
    SDL_FreeSurface(fb.surface);
}

// ---------------------------------------------------------------------------
// FONT2 blocks
// ---------------------------------------------------------------------------

TEST_F(FontTest, SavedBlockHasTheExactLayout) {
    FontBitmap fb = MakeFontBitmap(FontLayout());
    Kandorix_CFont font;
    ASSERT_EQ(96, font.Create(fb.surface));
    font.SetKerning(-3);
    font.SetAlpha(200);
    ASSERT_GT(font.Save(dpf, "f"), 0);
    EXPECT_EQ(-1, font.Save(dpf, "f"));  // the archive's code, unchanged
    EXPECT_EQ(0, font.Save(dpf, "a-name-that-has-thirty-two-chars"));
    EXPECT_EQ(0, font.Save(dpf, (const char*)0));

    std::string b = BlockBytes("f", "FONT2");
    SDL_Surface* s = font.GetSurface();
    const size_t p = (size_t)s->pitch * s->h;
    ASSERT_EQ(p + 180, b.size());
    EXPECT_EQ((uint32_t)s->w, Get32(b, 0));
    EXPECT_EQ((uint32_t)s->h, Get32(b, 4));
    EXPECT_EQ(0u, Get32(b, 8));  // the palette pointer is not stored
    EXPECT_EQ(32, (unsigned char)b[12]);
    EXPECT_EQ(4, (unsigned char)b[13]);
    EXPECT_EQ(s->format->Rmask, Get32(b, 24));
    EXPECT_EQ(s->format->Gmask, Get32(b, 28));
    EXPECT_EQ(s->format->Bmask, Get32(b, 32));
    EXPECT_EQ(s->format->Amask, Get32(b, 36));
    EXPECT_EQ(s->format->colorkey, Get32(b, 40));
    EXPECT_EQ(200, (unsigned char)b[44]);
    // The pixels as in the surface, but row 0 carries the marker runs again
    // (magenta) where the bitmap's markers were.
    SDL_LockSurface(s);
    std::string rows((const char*)s->pixels, p);
    SDL_UnlockSurface(s);
    const Uint32 magenta = SDL_MapRGB(s->format, 255, 0, 255);
    for (size_t i = 0; i < fb.gapStart.size(); ++i)
        for (int x = fb.gapStart[i]; x < fb.gapEnd[i]; ++x) Put32(rows, 4 * x, magenta);
    EXPECT_EQ(rows, b.substr(48, p));
    EXPECT_EQ((uint32_t)-3, Get32(b, 48 + p));
    EXPECT_EQ(std::string(128, '\0'), b.substr(52 + p));
    SDL_FreeSurface(fb.surface);
}

TEST_F(FontTest, SaveAndLoadKeepTheFont) {
    struct Case {
        const char* what;
        bool alpha;
        bool marked, hollow;
    } cases[] = {{"black background", false, false, false},
                 {"per-pixel alpha", true, false, false},
                 // Glyphs with an empty column inside need the markers kept:
                 // empty columns alone would split them.
                 {"markers around hollow glyphs", false, true, true},
                 {"markers around hollow glyphs with alpha", true, true, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontLayout layout;
        layout.marked = c.marked;
        layout.hollow = c.hollow;
        layout.alphaChannel = c.alpha;
        FontBitmap fb = MakeFontBitmap(layout);
        Kandorix_CFont a;
        ASSERT_EQ(96, a.Create(fb.surface));
        a.SetKerning(2);
        if (!c.alpha) a.SetAlpha(120);
        std::string stored = "font" + std::to_string(n++);
        const char* name = stored.c_str();
        ASSERT_GT(a.Save(dpf, name), 0);

        Kandorix_CFont b;
        ASSERT_EQ(1, b.Load(dpf, name));
        ASSERT_NO_FATAL_FAILURE(ExpectTables(b, fb));
        EXPECT_EQ(2, b.GetKerning());
        EXPECT_EQ(c.alpha ? 256 : 120, b.GetAlpha());
        EXPECT_STREQ(name, b.GetName());
        EXPECT_EQ(a.IInternal->iSpaceWidth, b.IInternal->iSpaceWidth);
        EXPECT_EQ(a.IInternal->iCursorOffset, b.IInternal->iCursorOffset);
        SDL_FreeSurface(fb.surface);
    }
    // The file forms: Save creates the archive, Load opens it.
    FontBitmap fb = MakeFontBitmap(FontLayout());
    Kandorix_CFont a;
    ASSERT_EQ(96, a.Create(fb.surface));
    SDL_FreeSurface(fb.surface);
    remove("fonts_file.dpf");
    EXPECT_GT(a.Save("fonts_file.dpf", "f"), 0);
    Kandorix_CFont b;
    EXPECT_EQ(1, b.Load("fonts_file.dpf", "f"));
    EXPECT_EQ(0, b.Load("fonts_file.dpf", "f"));  // already loaded
    Kandorix_CFont c;
    EXPECT_EQ(0, c.Load("no_such.dpf", "f"));
}

TEST_F(FontTest, OldFontBlocksAreUpgradedInTheArchive) {
    FontLayout layout;
    layout.marked = false;
    FontBitmap fb = MakeFontBitmap(layout);
    Kandorix_CFont a;
    ASSERT_EQ(96, a.Create(fb.surface));
    ASSERT_GT(a.Save(dpf, "new"), 0);
    // A version-1 block is the same without the kerning and zero tail.
    std::string v2 = BlockBytes("new", "FONT2");
    std::string v1 = v2.substr(0, v2.size() - 132);
    Put32(v1, 40, 0);
    // Earlier writers left the key (black here) in the marker row: detection
    // then finds the runs again from the empty columns.
    SDL_Surface* sf = a.GetSurface();
    v1.replace(48, sf->pitch, std::string(sf->pitch, '\0'));
    ASSERT_GT(AddBlock("old", "FONT", v1, DPF_MODE_STORED), 0);

    LogCapture log("font.log", LOG_LEVEL_INFO, "font");
    Kandorix_CFont b;
    ASSERT_EQ(1, b.Load(dpf, "old"));
    EXPECT_TRUE(log.Has("','old')] Info: font successfully updated from v1.0 to v2.0.\n")) << log.Tail();
    std::string up = BlockBytes("old", "FONT2");
    ASSERT_EQ(v1.size() + 132, up.size());
    EXPECT_EQ(v1, up.substr(0, v1.size()));
    EXPECT_EQ(std::string(132, '\0'), up.substr(v1.size()));
    EXPECT_EQ("", BlockBytes("old", "FONT"));
    ASSERT_NO_FATAL_FAILURE(ExpectTables(b, fb));
    EXPECT_EQ(0, b.GetKerning());

    log.Reset();
    Kandorix_CFont again;
    ASSERT_EQ(1, again.Load(dpf, "old"));
    EXPECT_FALSE(log.Has("updated"));
    SDL_FreeSurface(fb.surface);
}

// A pixel area that is not exactly pitch x height, impossible shapes and
// short version-1 blocks: an error, an empty font, the old block kept.
TEST_F(FontTest, HostileBlocksAreRefused) {
    FontBitmap fb = MakeFontBitmap(FontLayout());
    Kandorix_CFont a;
    ASSERT_EQ(96, a.Create(fb.surface));
    SDL_FreeSurface(fb.surface);
    ASSERT_GT(a.Save(dpf, "good"), 0);
    const std::string good = BlockBytes("good", "FONT2");
    const std::string head = good.substr(0, 48);
    const std::string area = good.substr(48, good.size() - 180);
    const std::string tail = good.substr(good.size() - 132);
    auto with = [&](size_t at, uint32_t v) {
        std::string h = head;
        Put32(h, at, v);
        return h;
    };
    std::string depth12 = head;
    depth12[12] = 12;
    struct Case {
        const char* what;
        const char* type;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"shorter than head and tail", "FONT2", head + tail.substr(4), "invalid font block (block too short)"},
        {"area one byte short", "FONT2", head + area.substr(1) + tail, "invalid font block"},
        {"area one row long", "FONT2", head + area + area.substr(0, 64) + tail, "invalid font block"},
        {"width 0", "FONT2", with(0, 0) + area + tail, "invalid font block"},
        {"2^32 pixels", "FONT2", with(0, 0x10000) + area + tail, "invalid font block"},
        {"height beyond SDL", "FONT2", with(4, 0x7FFFFFFF) + area + tail, "invalid font block"},
        {"depth 12", "FONT2", depth12 + area + tail, "invalid font block"},
        {"v1 head only", "FONT", head, "update to v2.0 was not possible"},
        {"v1 area short", "FONT", head + area.substr(4), "update to v2.0 was not possible"},
        {"v1 shorter than its head", "FONT", head.substr(0, 20), "update to v2.0 was not possible"},
    };
    LogCapture log("font.log", LOG_LEVEL_INFO, "font");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char name[16];
        snprintf(name, sizeof(name), "bad%d", n++);
        ASSERT_GT(AddBlock(name, c.type, c.bytes), 0);
        log.Reset();
        Kandorix_CFont f;
        EXPECT_EQ(0, f.Load(dpf, name));
        EXPECT_TRUE(log.Has(c.message)) << log.Tail();
        EXPECT_EQ(nullptr, f.GetSurface());
        if (std::string(c.type) == "FONT") {
            ExpectOldBlockKept(name, "FONT", c.bytes);
        }
    }
}

TEST_F(FontTest, LoadRefusals) {
    LogCapture log("font.log", LOG_LEVEL_INFO, "font");
    Kandorix_CFont f;
    EXPECT_EQ(0, f.Load(dpf, "nothing"));
    EXPECT_TRUE(log.Has("','nothing')] Error: font not found\n"));
    EXPECT_EQ(0, f.Load(0, "nothing"));
    EXPECT_EQ(0, f.Load(dpf, (const char*)0));

    FontBitmap fb = MakeFontBitmap(FontLayout());
    ASSERT_EQ(96, f.Create(fb.surface));
    SDL_FreeSurface(fb.surface);
    ASSERT_GT(f.Save(dpf, "f"), 0);
    log.Reset();
    EXPECT_EQ(0, f.Load(dpf, "f"));
    EXPECT_TRUE(log.Has("','f')] Warning: font already exists. It is not possible to create another one.\n"));

    // A block whose glyph detection fails reports the code.
    SDL_Surface* ink = SDL_CreateRGBSurface(0, 40, 10, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(ink, 0, SDL_MapRGB(ink->format, 9, 9, 9));
    std::string b(48, '\0');
    Put32(b, 0, 40);
    Put32(b, 4, 10);
    WriteStoredPixelFormat((unsigned char*)&b[8], ink->format);
    b += std::string((const char*)ink->pixels, ink->pitch * 10) + std::string(132, '\0');
    SDL_FreeSurface(ink);
    ASSERT_GT(AddBlock("ink", "FONT2", b), 0);
    log.Reset();
    Kandorix_CFont g;
    EXPECT_EQ(0, g.Load(dpf, "ink"));
    EXPECT_TRUE(log.Has("','ink')] Error: internal failure (255).\n")) << log.Tail();
}

// ---------------------------------------------------------------------------
// Properties and the dump
// ---------------------------------------------------------------------------

TEST_F(FontTest, PropertiesOfEmptyAndBuiltFonts) {
    int live = Kandorix.liveFontCount;
    {
        Kandorix_CFont f;
        EXPECT_EQ(live + 1, Kandorix.liveFontCount);
        EXPECT_EQ(nullptr, f.GetName());
        EXPECT_EQ(-1, f.GetAlpha());
        EXPECT_EQ(0, f.GetKerning());
        f.SetKerning(4);
        EXPECT_EQ(0, f.GetKerning());
        EXPECT_EQ(0, f.Save(dpf, "x"));

        FontBitmap fb = MakeFontBitmap(FontLayout());
        ASSERT_EQ(96, f.Create(fb.surface));
        SDL_FreeSurface(fb.surface);
        EXPECT_STREQ("Created on execution time", f.GetName());
        f.SetName("0123456789012345678901234567890");  // 31 characters
        EXPECT_STREQ("0123456789012345678901234567890", f.GetName());
        f.SetName("01234567890123456789012345678901");  // 32: refused
        EXPECT_STREQ("0123456789012345678901234567890", f.GetName());
        f.SetName(0);
        EXPECT_EQ(255, f.GetAlpha());
        for (int bad : {300, -1, 256}) {
            f.SetAlpha(bad);
            EXPECT_EQ(255, f.GetAlpha());
        }
        f.SetAlpha(128);
        EXPECT_EQ(128, f.GetAlpha());
        EXPECT_NE(0u, f.GetSurface()->flags & SDL_SRCALPHA);
        f.SetAlpha(255);
        EXPECT_EQ(0u, f.GetSurface()->flags & SDL_SRCALPHA);
        f.SetKerning(3);
        // Clean keeps name and kerning for the next creation.
        f.Clean();
        EXPECT_EQ(nullptr, f.GetName());
        FontBitmap again = MakeFontBitmap(FontLayout());
        ASSERT_EQ(96, f.Create(again.surface));
        SDL_FreeSurface(again.surface);
        EXPECT_STREQ("0123456789012345678901234567890", f.GetName());
        EXPECT_EQ(3, f.GetKerning());
    }
    EXPECT_EQ(live, Kandorix.liveFontCount);

    FontLayout glass;
    glass.alphaChannel = true;
    FontBitmap fb = MakeFontBitmap(glass);
    Kandorix_CFont g;
    ASSERT_EQ(96, g.Create(fb.surface));
    SDL_FreeSurface(fb.surface);
    g.SetAlpha(128);
    EXPECT_EQ(256, g.GetAlpha());
}

TEST_F(FontTest, InfoDump) {
    LogCapture log("font.log", LOG_LEVEL_INFO, "font");
    Kandorix_CFont f;
    f.Info();
    EXPECT_TRUE(log.Has("\n \xB7 Font information: current font is empty.\n"));
    FontLayout layout;
    layout.bg[2] = 90;
    FontBitmap fb = MakeFontBitmap(layout);
    ASSERT_EQ(96, f.Create(fb.surface));
    SDL_FreeSurface(fb.surface);
    f.SetName("sans");
    f.SetKerning(1);
    f.SetAlpha(77);
    log.Reset();
    f.Info();
    SDL_Surface* s = f.GetSurface();
    char expect[512];
    snprintf(expect, sizeof(expect),
             "\n \xB7 Font information of 'sans':\n      -> Surface of %d Kb located at system memory\n"
             "      -> Font size: %dx%d - Color depth: 32bits - Kerning: 1\n"
             "      -> Alpha blending: per-surface (77) - Colorkey: RGB(0,0,90)\n\n",
             s->pitch * s->h / 1024, s->w, s->h);
    EXPECT_TRUE(log.Has(expect)) << log.Tail();
}

// The library must be started for fonts to be built or loaded (the start
// tick stays set after Quit, so the test puts the unstarted value back).
TEST(FontWithoutLibrary, CreateAndLoadNeedInit) {
    LogCapture log("font_noinit.log", LOG_LEVEL_INFO, "font");
    Uint32 started = Kandorix.initTicks;
    Kandorix.initTicks = 0xFFFFFFFFu;
    FontLayout layout;
    layout.marked = false;
    FontBitmap fb = MakeFontBitmap(layout);
    Kandorix_CFont f;
    EXPECT_EQ(0, f.Test(fb.surface));  // the test needs no started library
    EXPECT_EQ(255, f.Create(fb.surface));
    EXPECT_TRUE(log.Has(" \xB7 [CFont::Create()] Error: Kandorix was not initialized. Aborting the font creation.\n"));
    EXPECT_EQ(0, f.Load(1, "x"));
    EXPECT_TRUE(log.Has(" \xB7 [CFont::Load('','x')] Error: Kandorix was not initialized. Aborting the font load.\n"));
    log.Reset();
    EXPECT_EQ(255, f.Create("font.bmp"));
    EXPECT_TRUE(log.Has("Error: Kandorix was not initialized."));
    Kandorix.initTicks = started;
    SDL_FreeSurface(fb.surface);
}

}  // namespace
