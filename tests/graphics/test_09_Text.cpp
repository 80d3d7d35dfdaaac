// Text drawing: where each glyph lands (centred on its advance, with
// kerning), what is skipped, widths, clipping, centring, the caret, the
// character under a pixel offset and the cursor protection of each glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FontFixtures.h"
#include "graphics/Graphics.h"
#include "TestSupport.h"
#include "VideoFixture.h"

namespace {

const int kGrey = 0x404040;

// 'a' and 'b' advance by 10 (9 ink columns and the gap's 1).
FontLayout TextSpec() {
    FontLayout layout;
    layout.bg[2] = 90;
    layout.width = [](int k) { return (k == 'a' - 33 || k == 'b' - 33) ? 9 : 1 + k % 5; };
    return layout;
}

class TextTest : public DummyScreenTest {
protected:
    TextTest() : DummyScreenTest(320, 240) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DummyScreenTest::SetUp());
        fb = MakeFontBitmap(TextSpec());
        ASSERT_EQ(96, font.Create(fb.surface));
    }
    void TearDown() override {
        SDL_FreeSurface(fb.surface);
        font.Clean();
        DummyScreenTest::TearDown();
    }
    SDL_Surface* Canvas(int w, int h) {
        SDL_Surface* s = SDL_CreateRGBSurface(0, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(s, 0, kGrey);
        return s;
    }
    static Uint32 At(SDL_Surface* s, int x, int y) { return ((Uint32*)s->pixels)[y * s->pitch / 4 + x]; }
    // Columns of row y that are not the canvas colour.
    static std::vector<int> InkColumns(SDL_Surface* s, int y) {
        std::vector<int> xs;
        for (int x = 0; x < s->w; ++x)
            if (At(s, x, y) != (Uint32)kGrey) xs.push_back(x);
        return xs;
    }
    int Advance(char c) const { return fb.advance[c - 33]; }
    // Where glyph c's ink lands with the pen at x, worked out from the layout.
    void AddInk(std::vector<int>* xs, char c, int pen) const {
        int k = c - 33;
        int srcW = fb.pos[k + 1] - fb.pos[k];
        int dst = pen - (srcW - Advance(c)) / 2;
        for (int x = fb.inkStart[k]; x < fb.inkEnd[k]; ++x) xs->push_back(dst + x - fb.pos[k]);
    }
    std::vector<int> ExpectedInk(const std::string& text, int x, int kerning) const {
        std::vector<int> xs;
        int pen = x;
        for (char c : text) {
            if (c == ' ') {
                pen += font.IInternal->iSpaceWidth;
                continue;
            }
            AddInk(&xs, c, pen);
            pen += Advance(c) + kerning;
        }
        return xs;
    }

    FontBitmap fb;
    Kandorix_CFont font;
};

TEST_F(TextTest, EachGlyphLandsCentredOnItsAdvance) {
    struct Case {
        const char* text;
        int kerning;
    } cases[] = {{"A", 0}, {"!~", 0}, {"a b", 0}, {"a b", 2}, {"Hello, World!", 0}, {"x y  z", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' kerning " << c.kerning);
        font.SetKerning(c.kerning);
        SDL_Surface* dst = Canvas(300, 20);
        font.PutString(dst, 7, 3, c.text);
        EXPECT_EQ(ExpectedInk(c.text, 7, c.kerning), InkColumns(dst, 5));
        // Rows y .. y + height - 2 hold the glyphs; the marker row is never drawn.
        EXPECT_EQ(InkColumns(dst, 3), InkColumns(dst, 3 + fb.surface->h - 2));
        EXPECT_TRUE(InkColumns(dst, 2).empty());
        EXPECT_TRUE(InkColumns(dst, 3 + fb.surface->h - 1).empty());
        SDL_FreeSurface(dst);
    }
    font.SetKerning(0);
    // A glyph whose source is wider than its advance starts left of the pen.
    cInternalFont* in = font.IInternal;
    int k = 'A' - 33;
    int srcW = in->pCharPos[k + 1] - in->pCharPos[k];
    EXPECT_GT(srcW, in->pCharWidth[k]);
}

TEST_F(TextTest, ControlAndHighCharactersNeitherDrawNorAdvance) {
    SDL_Surface* plain = Canvas(200, 20);
    font.PutString(plain, 5, 2, "ab");
    for (const char* text : {"a\tb", "a\nb", "a\x7f" "b", "a\x80" "b", "a\xff" "b", "\x01" "ab\x1f"}) {
        SCOPED_TRACE(text);
        SDL_Surface* dst = Canvas(200, 20);
        font.PutString(dst, 5, 2, text);
        EXPECT_EQ(0, memcmp(plain->pixels, dst->pixels, plain->pitch * plain->h));
        EXPECT_EQ(font.StringWidth("ab"), font.StringWidth(text));
        SDL_FreeSurface(dst);
    }
    SDL_FreeSurface(plain);
}

TEST_F(TextTest, StringWidthCountsTheFirst255Characters) {
    EXPECT_EQ(Advance('a') + font.IInternal->iSpaceWidth + Advance('b'), font.StringWidth("a b"));
    font.SetKerning(5);  // not part of the width
    EXPECT_EQ(Advance('a') + font.IInternal->iSpaceWidth + Advance('b'), font.StringWidth("a b"));
    std::string longText(300, 'a');
    EXPECT_EQ(255 * Advance('a'), font.StringWidth(longText.c_str()));
    EXPECT_EQ(0, font.StringWidth(""));
    EXPECT_EQ(0, font.StringWidth(0));
    // PutString draws all 300.
    font.SetKerning(0);
    SDL_Surface* wide = SDL_CreateRGBSurface(0, 3100, 14, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(wide, 0, kGrey);
    font.PutString(wide, 0, 0, longText.c_str());
    EXPECT_EQ(300u * 9, InkColumns(wide, 2).size());
    SDL_FreeSurface(wide);
}

TEST_F(TextTest, ClipRectanglesCutTheGlyphBlits) {
    struct Case {
        const char* what;
        SDL_Rect src, dst, clip;
        SDL_Rect wantSrc, wantDst;
    } cases[] = {
        {"left edge: source columns 5..7 at x 10..12", {100, 1, 8, 11}, {5, 0, 8, 11}, {10, 0, 20, 50},
         {105, 1, 3, 11}, {10, 0, 3, 11}},
        {"right edge", {100, 1, 8, 11}, {26, 0, 8, 11}, {10, 0, 20, 50}, {100, 1, 4, 11}, {26, 0, 4, 11}},
        {"top and bottom", {100, 1, 8, 11}, {12, 4, 8, 11}, {10, 6, 20, 5}, {100, 3, 8, 5}, {12, 6, 8, 5}},
        {"wholly outside", {100, 1, 8, 11}, {40, 0, 8, 11}, {10, 0, 20, 50}, {100, 1, 0, 11}, {40, 0, 0, 11}},
        {"inside", {100, 1, 8, 11}, {12, 2, 8, 11}, {10, 0, 20, 50}, {100, 1, 8, 11}, {12, 2, 8, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Rect s = c.src, d = c.dst;
        font.IInternal->sdcRects(&s, &d, c.clip);
        EXPECT_EQ(c.wantSrc.x, s.x);
        EXPECT_EQ(c.wantSrc.y, s.y);
        EXPECT_EQ(c.wantSrc.w, s.w);
        EXPECT_EQ(c.wantSrc.h, s.h);
        EXPECT_EQ(c.wantDst.x, d.x);
        EXPECT_EQ(c.wantDst.y, d.y);
        if (c.wantSrc.w) {
            EXPECT_EQ(c.wantDst.w, d.w);  // an emptied glyph leaves a meaningless width
        }
        EXPECT_EQ(c.wantDst.h, d.h);
    }

    // Drawn through a clip rectangle, nothing outside it changes and the
    // inside matches the unclipped drawing.
    SDL_Surface* full = Canvas(200, 20);
    SDL_Surface* cut = Canvas(200, 20);
    font.PutString(full, 3, 2, "Kandorix text");
    SDL_Rect clip = {20, 4, 50, 6};
    font.PutString(cut, 3, 2, "Kandorix text", &clip);
    int outside = 0, inside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x) {
            bool in = x >= clip.x && x < clip.x + clip.w && y >= clip.y && y < clip.y + clip.h;
            if (in)
                inside += At(cut, x, y) != At(full, x, y);
            else
                outside += At(cut, x, y) != (Uint32)kGrey;
        }
    EXPECT_EQ(0, outside);
    EXPECT_EQ(0, inside);
    SDL_FreeSurface(full);
    SDL_FreeSurface(cut);
}

TEST_F(TextTest, CentredText) {
    // A 21-pixel bitmap on a 100-pixel surface is drawn at y = 50 - 10 = 40.
    FontLayout tall = TextSpec();
    tall.height = 21;
    FontBitmap tb = MakeFontBitmap(tall);
    Kandorix_CFont big;
    ASSERT_EQ(96, big.Create(tb.surface));
    SDL_Surface* dst = Canvas(120, 100);
    big.PutStringYCenter(dst, 0, "a");
    int top = -1;
    for (int y = 0; y < 100 && top < 0; ++y)
        if (!InkColumns(dst, y).empty()) top = y;
    EXPECT_EQ(40, top);
    SDL_FreeSurface(tb.surface);
    SDL_FreeSurface(dst);

    dst = Canvas(101, 20);
    font.PutStringXCenter(dst, 2, "ab");
    EXPECT_EQ(ExpectedInk("ab", 101 / 2 - font.StringWidth("ab") / 2, 0), InkColumns(dst, 4));
    font.PutStringXCenter(0, 2, "ab");  // nothing to draw on
    font.PutStringYCenter(dst, 0, 0);
    SDL_FreeSurface(dst);
}

TEST_F(TextTest, CaretBeforeTheChosenCharacter) {
    cInternalFont* in = font.IInternal;
    const int pipe = '|' - 33;
    auto caretInk = [&](int pen) {
        std::vector<int> xs;
        int srcW = in->pCharPos[pipe + 1] - in->pCharPos[pipe];
        int dst = pen - in->iCursorOffset - (srcW - in->pCharWidth[pipe]) / 2 + 2;
        for (int x = fb.inkStart[pipe]; x < fb.inkEnd[pipe]; ++x) xs.push_back(dst + x - fb.pos[pipe]);
        return xs;
    };
    struct Case {
        int pos;
        int pen;  // pen x of the caret
    } cases[] = {{0, 10}, {1, 10 + Advance('a')}, {2, 10 + Advance('a') + Advance('b')}, {9, 10 + 20}, {-1, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        // The caret's ink is there, and the text is drawn over it.
        SDL_Surface* dst = Canvas(200, 20);
        font.PutStringWithCursor(dst, 10, 2, "ab", c.pos, 0, 1);
        SDL_Surface* text = Canvas(200, 20);
        font.PutString(text, 10, 2, "ab");
        std::vector<int> want = caretInk(c.pen);
        std::vector<int> got = InkColumns(dst, 4);
        for (int x : want) EXPECT_NE(got.end(), std::find(got.begin(), got.end(), x)) << "caret column " << x;
        for (int x : InkColumns(text, 4)) EXPECT_EQ(At(text, x, 4), At(dst, x, 4));
        SDL_FreeSurface(dst);
        SDL_FreeSurface(text);
    }
    // show 0 draws exactly what PutString draws.
    SDL_Surface* a = Canvas(200, 20);
    SDL_Surface* b = Canvas(200, 20);
    font.PutStringWithCursor(a, 10, 2, "ab", 1, 0, 0);
    font.PutString(b, 10, 2, "ab");
    EXPECT_EQ(0, memcmp(a->pixels, b->pixels, a->pitch * a->h));
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
}

TEST_F(TextTest, CharacterUnderAPixelOffset) {
    ASSERT_EQ(10, Advance('a'));
    ASSERT_EQ(10, Advance('b'));
    struct Case {
        const char* text;
        int px, index;
    } cases[] = {{"ab", 4, 0}, {"ab", 5, 1}, {"ab", 14, 1}, {"ab", 15, 2}, {"ab", 100, 2},
                 {"ab", 0, 0}, {"ab", -3, 0}, {"", 5, 0},   {"a\tb", 14, 2}};
    for (const Case& c : cases) EXPECT_EQ(c.index, font.SetCursorAt(c.text, c.px)) << c.text << " at " << c.px;
    EXPECT_EQ(0, font.SetCursorAt(0, 5));
}

TEST_F(TextTest, EmptyFontsAndNullArgumentsDrawNothing) {
    Kandorix_CFont empty;
    SDL_Surface* dst = Canvas(50, 20);
    empty.PutString(dst, 0, 0, "ab");
    empty.PutStringXCenter(dst, 0, "ab");
    empty.PutStringYCenter(dst, 0, "ab");
    empty.PutStringWithCursor(dst, 0, 0, "ab", 0, 0, 1);
    font.PutString(dst, 0, 0, 0);
    font.PutString(0, 0, 0, "ab");
    font.PutStringWithCursor(dst, 0, 0, 0, 0, 0, 1);
    for (int y = 0; y < 20; ++y) EXPECT_TRUE(InkColumns(dst, y).empty());
    EXPECT_EQ(0, empty.StringWidth("ab"));
    EXPECT_EQ(0, empty.SetCursorAt("ab", 12));
    SDL_FreeSurface(dst);
}

// Each glyph takes the cursor off the screen where it touches it, whatever
// surface it draws on, and the cursor saves its background again.
TEST_F(TextTest, GlyphsGoThroughTheCursorProtection) {
    ICursor->Init();
    ICursor->SetSmooth(0);
    SDL_Surface* screen = Kandorix.screen;
    SDL_FillRect(screen, 0, SDL_MapRGB(screen->format, 50, 50, 50));
    ASSERT_EQ(0, ShowGreenCursor(20, 20));
    const Uint32 green = SDL_MapRGB(screen->format, 0, 255, 0);
    ASSERT_EQ(green, At(screen, 20, 20));

    SDL_Surface* off = Canvas(100, 100);
    font.PutString(off, 60, 60, "ab");  // misses the cursor
    EXPECT_EQ(green, At(screen, 20, 20));
    font.PutString(off, 15, 15, "ab");  // touches it
    EXPECT_EQ(SDL_MapRGB(screen->format, 50, 50, 50), At(screen, 20, 20));
    ICursor->Update();
    EXPECT_EQ(green, At(screen, 20, 20));

    // Onto the screen itself the text ends up under the cursor.
    std::vector<int> ink = ExpectedInk("a", 18, 0);
    ASSERT_NE(ink.end(), std::find(ink.begin(), ink.end(), 20));
    font.PutString(screen, 18, 18, "a");
    ICursor->Update();
    EXPECT_EQ(green, At(screen, 20, 20));
    Kandorix.mouseX = 200;
    Kandorix.mouseY = 200;
    ICursor->Update();
    Uint8 r, g, b;
    InkColour('a' - 33, &r, &g, &b);
    EXPECT_EQ(SDL_MapRGB(screen->format, r, g, b), At(screen, 20, 20));
    SDL_FreeSurface(off);
}

}  // namespace
