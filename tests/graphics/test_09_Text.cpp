// Text drawing: where each glyph lands (centred on its advance, with
// kerning), what is skipped, widths, clipping, centring, the caret, the
// character under a pixel offset and the cursor protection of each glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "FontFixtures.h"
#include "graphics/Graphics.h"
#include "SdlFacts.h"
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

// A kerning of any 32-bit value (a font block may store one) moves the pen
// without overflow; a glyph rectangle takes the pen's low 16 bits, so such a
// kerning draws as the small one of the same low bits, caret included.
TEST_F(TextTest, KerningsBeyondThePensRangeDrawAsTheirLow16Bits) {
    struct Case {
        int huge, small;
    } cases[] = {{INT_MAX, -1}, {INT_MIN, 0}, {INT_MIN + 3, 3}, {0x7FFFFFF0, -16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.huge);
        SDL_Surface* drawn[2];
        for (int i = 0; i < 2; ++i) {
            font.SetKerning(i ? c.small : c.huge);
            drawn[i] = Canvas(300, 40);
            font.PutString(drawn[i], 60, 3, "ab c ab");
            font.PutStringWithCursor(drawn[i], 60, 20, "ab c ab", 5, 0, 1);
        }
        EXPECT_EQ(std::string((char*)drawn[0]->pixels, drawn[0]->pitch * 40),
                  std::string((char*)drawn[1]->pixels, drawn[1]->pitch * 40));
        SDL_FreeSurface(drawn[0]);
        SDL_FreeSurface(drawn[1]);
    }
    font.SetKerning(0);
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

// ---------------------------------------------------------------------------
// The drawing against one plain blit per glyph
// ---------------------------------------------------------------------------
// Text as it is drawn without any per-glyph data: each glyph's whole source
// rectangle blitted from the font's bitmap, under the cursor protection.
void PlainPutString(cInternalFont* in, SDL_Surface* dst, int x, int y, const char* text, SDL_Rect* clip) {
    int pen = x;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ') {
            pen += in->iSpaceWidth;
            continue;
        }
        int k = in->GlyphIndex(*p);
        if (k < 0) continue;
        SDL_Rect src = in->GlyphRect(k);
        SDL_Rect d = {(Sint16)(pen - (src.w - in->pCharWidth[k]) / 2), (Sint16)y, src.w, (Uint16)in->iHeight};
        pen += in->pCharWidth[k] + in->iKerning;
        if (clip) in->sdcRects(&src, &d, *clip);
        int restored = ICursor->RestoreBG(&d);
        if (src.w && src.h) SDL_UpperBlit(in->sFont, &src, dst, &d);
        if (restored == 1) ICursor->CopyBG();
    }
}

void PlainCaret(cInternalFont* in, SDL_Surface* dst, int x, int y, const char* text, int pos, SDL_Rect* clip) {
    int pen = x;
    for (int i = 0; text[i] && i != pos; ++i) {
        if (text[i] == ' ')
            pen += in->iSpaceWidth;
        else if (in->GlyphIndex(text[i]) >= 0)
            pen += in->Advance(text[i]) + in->iKerning;
    }
    int k = '|' - 33;
    SDL_Rect src = in->GlyphRect(k);
    SDL_Rect d = {(Sint16)(pen - in->iCursorOffset - (src.w - in->pCharWidth[k]) / 2 + 2), (Sint16)y, src.w,
                  (Uint16)in->iHeight};
    if (clip) in->sdcRects(&src, &d, *clip);
    ICursor->RestoreBG(0);
    if (src.w && src.h) SDL_UpperBlit(in->sFont, &src, dst, &d);
    ICursor->CopyBG();
}

// One call of the text operations, made through the font or plainly.
struct TextCall {
    const char* what;
    int x, y;
    const char* text;
    SDL_Rect clip;  // w 0: none
    int caret;      // -2: PutString, -3: centred in x, -4: centred in y, else the caret's place
    int kerning;
};

void CallFont(Kandorix_CFont& font, SDL_Surface* dst, const TextCall& c) {
    SDL_Rect clip = c.clip;
    SDL_Rect* cp = c.clip.w ? &clip : 0;
    font.SetKerning(c.kerning);
    if (c.caret == -3)
        font.PutStringXCenter(dst, c.y, c.text, cp);
    else if (c.caret == -4)
        font.PutStringYCenter(dst, c.x, c.text, cp);
    else if (c.caret >= -1)
        font.PutStringWithCursor(dst, c.x, c.y, c.text, c.caret, cp, 1);
    else
        font.PutString(dst, c.x, c.y, c.text, cp);
}

void CallPlain(Kandorix_CFont& font, SDL_Surface* dst, const TextCall& c) {
    cInternalFont* in = font.IInternal;
    SDL_Rect clip = c.clip;
    SDL_Rect* cp = c.clip.w ? &clip : 0;
    in->iKerning = c.kerning;
    int x = c.caret == -3 ? dst->w / 2 - font.StringWidth(c.text) / 2 : c.x;
    int y = c.caret == -4 ? dst->h / 2 - in->sFont->h / 2 : c.y;
    if (c.caret >= -1) PlainCaret(in, dst, x, y, c.text, c.caret, cp);
    PlainPutString(in, dst, x, y, c.text, cp);
}

// Bytes that stand for anything a surface may hold (alpha and padding bytes
// included), the same for the same seed.
void FillNoise(SDL_Surface* s, unsigned seed) {
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->pitch; ++x) {
            seed = seed * 1103515245u + 12345u;
            ((Uint8*)s->pixels)[y * s->pitch + x] = (Uint8)(seed >> 16);
        }
    SDL_UnlockSurface(s);
}

std::string Bytes(SDL_Surface* s) {
    SDL_LockSurface(s);
    std::string b((const char*)s->pixels, (size_t)s->pitch * s->h);
    SDL_UnlockSurface(s);
    return b;
}

// A glyph bitmap whose glyphs fill only some of their rows, so that the part
// of a glyph that draws is smaller than its rectangle. With `noise`, the
// bytes no channel uses differ from pixel to pixel; with `alphaChannel`,
// ink alpha runs through every value and transparent pixels hold any colour.
SDL_Surface* ShapedFontBitmap(bool alphaChannel, bool noise) {
    FontLayout layout = TextSpec();
    layout.height = 14;
    layout.alphaChannel = alphaChannel;
    FontBitmap fb = MakeFontBitmap(layout);
    SDL_Surface* s = fb.surface;
    Uint32 bg = ((Uint32*)s->pixels)[(s->h - 1) * s->pitch / 4];
    unsigned seed = 7;
    for (int k = 0; k < layout.glyphs; ++k)
        for (int x = fb.inkStart[k]; x < fb.inkEnd[k]; ++x)
            for (int y = 1; y < s->h; ++y) {
                Uint32& p = ((Uint32*)s->pixels)[y * s->pitch / 4 + x];
                if (y < 1 + k % 4 || y > s->h - 1 - k % 3) p = bg;
                seed = seed * 1103515245u + 12345u;
                if (alphaChannel && p != bg) p = (p & 0xFFFFFF) | ((1 + (seed >> 16) % 255) << 24);
                if (alphaChannel && p == bg) p = (seed >> 8) & 0xFFFFFF;  // alpha 0, any colour
                if (noise && !alphaChannel && y < s->h - 1) p = (p & 0xFFFFFF) | ((seed >> 16) << 24);
            }
    return s;
}

// Every destination a program may draw text on: the screen (with the cursor
// over the text), a surface of its format, and other layouts.
struct Layout {
    const char* what;
    int bpp;
    Uint32 r, g, b, a;
};
const Layout kLayouts[] = {
    {"32 XRGB", 32, 0xFF0000, 0xFF00, 0xFF, 0},       {"32 ARGB", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {"32 ABGR", 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {"24 RGB", 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {"16 565", 16, 0xF800, 0x7E0, 0x1F, 0},           {"15 555", 15, 0x7C00, 0x3E0, 0x1F, 0},
    {"8 palette", 8, 0, 0, 0, 0},
};

const TextCall kCalls[] = {
    {"sentence", 3, 2, "The quick brown fox jumps over the lazy dog 0123456789", {0, 0, 0, 0}, -2, 0},
    {"every glyph, off the top left", -7, -3,
     "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7f\t",
     {0, 0, 0, 0}, -2, 0},
    {"clipped", 3, 2, "Kandorix text | clipped", {20, 4, 50, 6}, -2, 0},
    {"clipped away", 3, 2, "nothing", {200, 0, 5, 5}, -2, 0},
    {"kerning", 1, 20, "kern ing", {0, 0, 0, 0}, -2, 2},
    {"negative kerning", 1, 20, "kern ing", {0, 0, 0, 0}, -2, -1},
    {"caret", 4, 30, "input box", {2, 28, 60, 12}, 3, 0},
    {"caret at the end", 4, 30, "input", {0, 0, 0, 0}, 99, 0},
    {"centred", 0, 40, "centre", {0, 0, 0, 0}, -3, 0},
    {"centred in y", 6, 0, "middle", {0, 0, 0, 0}, -4, 0},
    {"far right", 32760, 5, "abc", {0, 0, 0, 0}, -2, 0},
};

// The first byte where two drawings differ by more than `slack`, for the
// failure message; "none" when they match so.
std::string FirstDifference(const std::string& a, const std::string& b, int slack = 0) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && abs((unsigned char)a[i] - (unsigned char)b[i]) <= slack) ++i;
    return i == a.size() && i == b.size() ? "none" : "byte " + std::to_string(i);
}

// Two drawings alike, where the kit's blend (classic's arithmetic) may lie
// BlendSlack() from SDL's in each byte, per blend a pixel took.
bool SameDrawing(const std::string& kit, const std::string& sdl, int blends = 1) {
    return kit.size() == sdl.size() && FirstDifference(kit, sdl, blends * BlendSlack()) == "none";
}

// The font's drawing on dst against the plain one, from the same bytes; on
// the screen with the cursor shown over the text, also what the cursor puts
// back when it moves away.
void ExpectPlainPixels(Kandorix_CFont& font, SDL_Surface* dst, const TextCall& c) {
    bool screen = dst == Kandorix.screen;
    std::string got[2], want[2];
    for (int plain = 0; plain < 2; ++plain) {
        std::string* out = plain ? want : got;
        if (screen) {
            ICursor->Close();
            ICursor->Init();
            ICursor->SetSmooth(0);
        }
        FillNoise(dst, 99);
        if (screen) {
            ASSERT_GE(ShowGreenCursor(20, 4), 0);
        }
        if (plain)
            CallPlain(font, dst, c);
        else
            CallFont(font, dst, c);
        out[0] = Bytes(dst);
        if (screen) {
            MoveCursor(150, 50);
            out[1] = Bytes(dst);
        }
    }
    // A pixel takes two blends at most: the caret over a glyph.
    EXPECT_TRUE(SameDrawing(got[0], want[0], 2)) << "drawn: " << FirstDifference(got[0], want[0], 2 * BlendSlack());
    EXPECT_TRUE(SameDrawing(got[1], want[1], 2))
        << "after the cursor moved away: " << FirstDifference(got[1], want[1], 2 * BlendSlack());
}

// The library on a 160 x 60 dummy screen of the given depth, with the
// destinations the text is drawn on: the screen, a surface of its format and
// one of each other layout; stopped and freed at the end.
struct TextScene {
    explicit TextScene(int depth) {
        RequestDummyScreen(160, 60);
        Kandorix.config.colorDepth = depth;
        ok = Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 1 && Kandorix.SetVideoMode();
        if (!ok) return;
        SDL_PixelFormat* f = Kandorix.screen->format;
        dsts.push_back({"the screen", Kandorix.screen});
        dsts.push_back({"the screen's format",
                        SDL_CreateRGBSurface(0, 90, 48, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask)});
        for (const Layout& l : kLayouts)
            dsts.push_back({l.what, SDL_CreateRGBSurface(0, 90, 48, l.bpp, l.r, l.g, l.b, l.a)});
        SDL_Color grey[256];
        for (int i = 0; i < 256; ++i) grey[i].r = grey[i].g = grey[i].b = (Uint8)i;
        SDL_SetColors(dsts.back().surface, grey, 0, 256);
    }
    ~TextScene() {
        for (size_t i = 1; i < dsts.size(); ++i) SDL_FreeSurface(dsts[i].surface);
        Kandorix.Quit();
    }
    struct Destination {
        const char* what;
        SDL_Surface* surface;
    };
    bool ok;
    std::vector<Destination> dsts;
};

// Every font kind, string and destination draws the same bytes as the plain
// blit of each glyph, on a 32-bit and on a 16-bit screen (the font's bitmap
// takes the screen's format); each font draws everything twice, so that its
// first drawing and one with its glyph data already made are both compared,
// and between the two the caller may change the bitmap's key.
TEST(TextPixels, SameBytesAsOnePlainBlitPerGlyph) {
    struct FontKind {
        const char* what;
        bool alphaChannel, noise;
        int alpha;      // SetAlpha, 255 for none
        int keyChange;  // before the second round: 1 the caller takes the key off, 2 keys an ink colour
    } kinds[] = {
        {"keyed", false, false, 255, 0},          {"keyed, stray padding bytes", false, true, 255, 0},
        {"keyed, alpha 128", false, false, 128, 0}, {"keyed, alpha 77", false, false, 77, 0},
        {"keyed, stray padding bytes, alpha 200", false, true, 200, 0},
        {"alpha channel", true, false, 255, 0},   {"key taken off", false, false, 255, 1},
        {"another key", false, false, 255, 2},
    };
    for (int depth : {32, 16}) {
        TextScene scene(depth);
        ASSERT_TRUE(scene.ok);
        for (const FontKind& kind : kinds) {
            SDL_Surface* bitmap = ShapedFontBitmap(kind.alphaChannel, kind.noise);
            Kandorix_CFont font;
            ASSERT_EQ(96, font.Create(bitmap)) << kind.what;
            SDL_FreeSurface(bitmap);
            font.SetAlpha(kind.alpha);
            for (int round = 0; round < 2; ++round) {
                SDL_Surface* s = font.GetSurface();
                if (round == 1 && kind.keyChange == 1) SDL_SetColorKey(s, 0, 0);
                if (round == 1 && kind.keyChange == 2) {
                    SDL_LockSurface(s);
                    Uint32 ink = ReadSurfacePixel(s, font.IInternal->pCharPos['a' - 33] + 2, 6);
                    SDL_UnlockSurface(s);
                    SDL_SetColorKey(s, SDL_SRCCOLORKEY, ink);
                }
                for (const TextScene::Destination& d : scene.dsts)
                    for (const TextCall& c : kCalls) {
                        SCOPED_TRACE(std::string(kind.what) + ", " + c.what + ", onto " + d.what + ", round " +
                                     std::to_string(round) + ", screen of " + std::to_string(depth) + " bits");
                        ASSERT_NO_FATAL_FAILURE(ExpectPlainPixels(font, d.surface, c));
                    }
            }
        }
    }
}

// The kit's own keyed blit at a surface alpha writes SDL's bytes: every pair
// of source and destination bytes in each colour channel, at alphas where
// SDL's rounding and its carry out of a darkened channel differ most, for
// each layout of 8-bit channels (the carry of the channel at bit 0 lands in
// byte 3, a colour byte in some of them), with the key compared in all 32
// bits, runs of key, a part reaching out of the source and a destination
// clip rectangle that ends the rows at each place in a group of four pixels
// or leaves them narrower than four; each drawing goes over the one before
// (SDL's). Where SDL is not classic, its rounding may lie BlendSlack() off.
TEST(KeyedSurfaceAlpha, WritesSDLsBytes) {
    ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO));
    struct Masks {
        Uint32 r, g, b;
    } layouts[] = {{0xFF0000, 0xFF00, 0xFF},       {0xFF, 0xFF00, 0xFF0000},    {0xFF000000, 0xFF0000, 0xFF00},
                   {0xFF000000, 0xFF0000, 0xFF}, {0xFF00, 0xFF0000, 0xFF000000}};
    const int side = 256;
    for (const Masks& m : layouts)
        for (int alpha : {1, 2, 3, 77, 128, 129, 200, 253, 254}) {
            SCOPED_TRACE("masks " + std::to_string(m.r) + " " + std::to_string(m.g) + " " + std::to_string(m.b) +
                         ", alpha " + std::to_string(alpha));
            SDL_Surface* src = SDL_CreateRGBSurface(0, side, side, 32, m.r, m.g, m.b, 0);
            SDL_Surface* dst[2];
            SDL_PixelFormat* f = src->format;
            Uint32 spare = ~(m.r | m.g | m.b);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    ((Uint32*)src->pixels)[y * side + x] = ((Uint32)x << f->Rshift) | ((Uint32)y << f->Gshift) |
                                                           ((Uint32)(x ^ y) << f->Bshift) | (spare & 0x5A5A5A5A);
            Uint32 key = ((Uint32*)src->pixels)[3 * side + 5];
            ((Uint32*)src->pixels)[3 * side + 6] = key ^ spare;  // the key's colour, another spare byte
            for (int x = 9; x < 40; ++x) ((Uint32*)src->pixels)[4 * side + x] = key;  // whole groups of key
            SDL_SetColorKey(src, SDL_SRCCOLORKEY, key);
            SDL_SetAlpha(src, SDL_SRCALPHA, (Uint8)alpha);
            for (SDL_Surface*& d : dst) {
                d = SDL_CreateRGBSurface(0, side + 8, side, 32, m.r, m.g, m.b, 0);
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side + 8; ++x)
                        ((Uint32*)d->pixels)[y * (side + 8) + x] =
                            ((Uint32)y << f->Rshift) | ((Uint32)x << f->Gshift) | ((Uint32)(255 - x) << f->Bshift) |
                            (spare & 0xA5A5A5A5);
                SDL_Rect clip = {0, 0, (Uint16)(side + 5), (Uint16)(side - 1)};
                SDL_SetClipRect(d, &clip);
            }
            // Rows ending at each place in a group of four, and rows of 3, 2 and 1 pixels.
            for (int x : {7, 8, 9, 10, 256, 257, 258}) {
                memcpy(dst[0]->pixels, dst[1]->pixels, (size_t)dst[1]->pitch * side);  // alike where SDL rounds otherwise
                SDL_Rect part = {-2, 0, side, side}, at = {(Sint16)x, 0, 0, 0};
                ASSERT_EQ(1, BlitKeyedAtSurfaceAlpha(src, part, dst[0], at));
                ASSERT_EQ(0, SDL_UpperBlit(src, &part, dst[1], &at));
                EXPECT_TRUE(SameDrawing(Bytes(dst[0]), Bytes(dst[1])))
                    << FirstDifference(Bytes(dst[0]), Bytes(dst[1]), BlendSlack());
            }
            SDL_FreeSurface(dst[0]);
            SDL_FreeSurface(dst[1]);
            SDL_FreeSurface(src);
        }
    SDL_Quit();
}

// Pairs that SDL blits another way are left to SDL untouched.
TEST(KeyedSurfaceAlpha, OtherPairsAreLeftToSDL) {
    ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO));
    struct Case {
        const char* what;
        int alpha, keyed, bpp, dstBpp;
        Uint32 dstAmask, dstRmask;
        int lockDst, rle, same;
    } cases[] = {
        {"opaque", 255, 1, 32, 32, 0, 0xFF0000, 0, 0, 0},
        {"alpha 0", 0, 1, 32, 32, 0, 0xFF0000, 0, 0, 0},
        {"no key", 128, 0, 32, 32, 0, 0xFF0000, 0, 0, 0},
        {"destination with alpha", 128, 1, 32, 32, 0xFF000000, 0xFF0000, 0, 0, 0},
        {"16-bit destination", 128, 1, 32, 16, 0, 0xF800, 0, 0, 0},
        {"another layout", 128, 1, 32, 32, 0, 0xFF, 0, 0, 0},
        {"locked destination", 128, 1, 32, 32, 0, 0xFF0000, 1, 0, 0},
        {"RLE source", 128, 1, 32, 32, 0, 0xFF0000, 0, 1, 0},
        {"onto itself", 128, 1, 32, 32, 0, 0xFF0000, 0, 0, 1},
        {"24-bit source", 128, 1, 24, 32, 0, 0xFF0000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rle && !SdlShowsRle()) continue;  // SDL keeps the pixels of such a surface in place
        SDL_Surface* src = SDL_CreateRGBSurface(0, 16, 16, c.bpp, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(src, 0, 0x123456);
        if (c.keyed) SDL_SetColorKey(src, SDL_SRCCOLORKEY | (c.rle ? SDL_RLEACCEL : 0), 0);
        SDL_SetAlpha(src, SDL_SRCALPHA | (c.rle ? SDL_RLEACCEL : 0), (Uint8)c.alpha);
        if (c.rle) {  // SDL encodes an RLE surface on its first blit
            SDL_Surface* scratch = SDL_CreateRGBSurface(0, 16, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0);
            SDL_UpperBlit(src, 0, scratch, 0);
            SDL_FreeSurface(scratch);
            ASSERT_TRUE(src->flags & SDL_RLEACCEL);
        }
        SDL_Surface* dst = c.same ? src
                                  : SDL_CreateRGBSurface(0, 16, 16, c.dstBpp, c.dstRmask,
                                                         c.dstBpp == 16 ? 0x7E0 : 0xFF00,
                                                         c.dstBpp == 16 ? 0x1F : (c.dstRmask == 0xFF ? 0xFF0000 : 0xFF),
                                                         c.dstAmask);
        if (c.lockDst) SDL_LockSurface(dst);
        std::string before = Bytes(dst);
        SDL_Rect part = {0, 0, 16, 16}, at = {0, 0, 0, 0};
        EXPECT_EQ(0, BlitKeyedAtSurfaceAlpha(src, part, dst, at));
        EXPECT_TRUE(before == Bytes(dst));
        if (c.lockDst) SDL_UnlockSurface(dst);
        if (!c.same) SDL_FreeSurface(dst);
        SDL_FreeSurface(src);
    }
    SDL_Quit();
}

}  // namespace
