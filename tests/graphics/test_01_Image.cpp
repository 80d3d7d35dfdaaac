// Image interface: the stored pixel format, surfaces built from block bytes,
// key-safe conversions, and "IMG" blocks saved into and loaded from archives.
#include <gtest/gtest.h>

#include "ArchiveHelpers.h"
#include "ImageFixtures.h"
#include "graphics/Graphics.h"
#include "LogCapture.h"
#include "SdlFacts.h"
#include "TestSupport.h"
#include "VideoFixture.h"

#include <stdio.h>

#include <string>
#include <utility>

namespace {

const char* kLogFile = "image_log.txt";

// Library with a 32-bit screen and a fresh archive.
class ImageArchive : public DummyScreenTest {
protected:
    ImageArchive() : DummyScreenTest(64, 48) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DummyScreenTest::SetUp());
        ASSERT_NE(nullptr, IImage);
        remove(kArchive);
        dpf = IStuffDPF ? IStuffDPF->Create(kArchive) : 0;
        if (dpf <= 0) GTEST_SKIP() << "archive could not be created";
    }
    void TearDown() override {
        if (dpf > 0 && IStuffDPF) IStuffDPF->Close(dpf);
        DummyScreenTest::TearDown();
    }
    // The raw block, or "" when missing.
    std::string RawBlock(const char* name) { return LoadBlockBytes(IStuffDPF, dpf, "IMG", name); }
    int AddRaw(const char* name, const std::string& bytes) {
        return AddBlockBytes(IStuffDPF, dpf, name, "IMG", DPF_MODE_UCL, bytes);
    }
    static constexpr const char* kArchive = "images.dpf";
    int dpf = 0;
};

Uint32 LE32(const std::string& s, size_t off) { return GetLE32((const unsigned char*)s.data() + off); }

// A block header (width, height, stored format) for hostile-block cases.
std::string BlockHeader(Uint32 w, Uint32 h, Uint8 bpp, Uint32 rmask, Uint32 gmask, Uint32 bmask) {
    unsigned char b[48] = {0};
    PutLE32(b, w);
    PutLE32(b + 4, h);
    b[8 + 4] = bpp;
    b[8 + 5] = (Uint8)((bpp + 7) / 8);
    PutLE32(b + 8 + 16, rmask);
    PutLE32(b + 8 + 20, gmask);
    PutLE32(b + 8 + 24, bmask);
    PutLE32(b + 8 + 32, NO_COLORKEY);
    b[8 + 36] = 255;
    return std::string((const char*)b, 48);
}

}  // namespace

TEST(StoredFormat, FortyBytesAtTheirOffsets) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, 1, 1, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    unsigned char out[STORED_FORMAT_SIZE];
    memset(out, 0xEE, sizeof(out));
    WriteStoredPixelFormat(out, s->format, 0x00123456, 77);
    const unsigned char expected[STORED_FORMAT_SIZE] = {
        0, 0, 0, 0,                 // pointer bytes
        32, 4, 0, 0, 0, 0,          // depth, bytes, losses
        16, 8, 0, 24, 0, 0,         // shifts, padding
        0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF,  // masks
        0x56, 0x34, 0x12, 0,        // key
        77, 0, 0, 0};               // alpha, padding
    EXPECT_EQ(0, memcmp(expected, out, sizeof(out)));
    StoredPixelFormat back;
    ReadStoredPixelFormat(out, &back);
    EXPECT_EQ(32, back.BitsPerPixel);
    EXPECT_EQ(0x00FF0000u, back.Rmask);
    EXPECT_EQ(0xFF000000u, back.Amask);
    EXPECT_EQ(0x00123456u, back.colorkey);
    EXPECT_EQ(77, back.alpha);
    EXPECT_EQ(24, back.Ashift);
    SDL_FreeSurface(s);
}

// A block is taken only when its pixel area is exactly what the surface
// needs; sizes are checked before anything is allocated or copied.
TEST(StoredFormat, BlockAreaMustMatchTheSurface) {
    std::vector<unsigned char> area(64 * 1024 + 4096, 0xAB);
    struct Case {
        uint64_t w, h;
        Uint8 bpp;
        uint64_t size;
        bool ok;
    } cases[] = {
        {3, 2, 24, 24, true},   {3, 2, 24, 23, false}, {3, 2, 24, 25, false},   {3, 2, 8, 8 + 1024, true},
        {3, 2, 8, 8, false},    {3, 2, 15, 16, true},  {3, 2, 16, 16, true},    {3, 2, 32, 24, true},
        {0, 2, 24, 0, false},   {3, 0, 24, 0, false},  {3, 2, 12, 12, false},   {3, 2, 0, 0, false},
        {70000, 1, 8, 70000 + 1024, false},             {16384, 1, 32, 65536, false},
        {16383, 1, 32, 65532, true},                    {0x100000001ull, 1, 8, 1028, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << (int)c.bpp << " size " << c.size);
        StoredPixelFormat f;
        memset(&f, 0, sizeof(f));
        f.BitsPerPixel = c.bpp;
        const char* why = 0;
        SDL_Surface* s = CreateSurfaceFromBlock(c.w, c.h, &f, area.data(), c.size, &why);
        EXPECT_EQ(c.ok, s != nullptr);
        if (s) {
            EXPECT_EQ(0xABu, PixelAt(s, (int)c.w - 1, (int)c.h - 1) & 0xFF);
            SDL_FreeSurface(s);
        } else {
            EXPECT_NE(nullptr, why);
        }
    }
}

// SDL_ConvertSurface reads the key through the palette: a key naming no
// entry is dropped for the call and put back on the source (as SDL 1.2.15
// keeps it; SDL2 would key nothing with it, and nothing is keyed either way).
TEST(StoredFormat, KeySafeConversionAndFailedDisplayFormat) {
    ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO));
    SDL_Surface* pal = SDL_CreateRGBSurface(0, 2, 1, 8, 0, 0, 0, 0);
    SDL_Color cols[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    SDL_SetColors(pal, cols, 0, 2);
    PutPixelAt(pal, 1, 0, 1);
    SDL_Surface* ref = SDL_CreateRGBSurface(0, 1, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    for (Uint32 key : {NO_COLORKEY, 5000u, 1u}) {
        SCOPED_TRACE(key);
        SetKeyField(pal, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
        SDL_Surface* c = ConvertSurfaceKeySafe(pal, ref->format, SDL_SRCCOLORKEY);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(0x28323Cu, PixelAt(c, 1, 0));
        EXPECT_EQ(key == 1u, (c->flags & SDL_SRCCOLORKEY) != 0);  // a usable key is carried by its colour
        EXPECT_TRUE(pal->flags & SDL_SRCCOLORKEY);
        EXPECT_EQ(SdlShowsRle(), (pal->flags & SDL_RLEACCELOK) != 0);
        EXPECT_EQ(key, pal->format->colorkey);
        SDL_FreeSurface(c);
    }
    // No video mode: the conversion fails; the original is freed, no crash.
    EXPECT_EQ(nullptr, ConvertToDisplayFormat(pal, 0));
    SDL_FreeSurface(ref);
    SDL_Quit();
}

// NO_COLORKEY below 32 bits and an index above 255 name no pixel: put back
// after a conversion such a key keys nothing, also on an SDL that would key
// its low bits, and the key field holds it again.
TEST(StoredFormat, KeyBeyondThePixelsKeysNothingAfterAConversion) {
    ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO));
    struct Case {
        int bpp;
        Uint32 r, g, b;
        Uint32 pixel, key;  // the key's low bits are the pixel
    } cases[] = {{24, 0xFF0000, 0xFF00, 0xFF, 0xFFFFFF, NO_COLORKEY}, {8, 0, 0, 0, 44, 300}};
    SDL_Surface* ref = SDL_CreateRGBSurface(0, 1, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        SDL_Surface* s = SDL_CreateRGBSurface(0, 2, 1, c.bpp, c.r, c.g, c.b, 0);
        SDL_Color grey[256];
        for (int i = 0; i < 256; ++i) grey[i].r = grey[i].g = grey[i].b = (Uint8)i;
        if (c.bpp == 8) SDL_SetColors(s, grey, 0, 256);
        PutPixelAt(s, 0, 0, c.pixel);
        SetKeyField(s, SDL_SRCCOLORKEY, c.key);
        SDL_Surface* copy = ConvertSurfaceKeySafe(s, ref->format, s->flags);
        ASSERT_NE(nullptr, copy);
        EXPECT_FALSE(copy->flags & SDL_SRCCOLORKEY);
        EXPECT_EQ(c.key, s->format->colorkey);
        SDL_Surface* dst = SDL_CreateRGBSurface(0, 2, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(dst, 0, 0x123456);
        SDL_BlitSurface(s, 0, dst, 0);
        EXPECT_NE(0x123456u, PixelAt(dst, 0, 0)) << "the pixel was keyed";
        SDL_FreeSurface(dst);
        SDL_FreeSurface(copy);
        SDL_FreeSurface(s);
    }
    SDL_FreeSurface(ref);
    SDL_Quit();
}

// After Quit the screen is gone: the step leaves the surface as it is.
TEST(StoredFormat, DisplayFormatStepAfterQuitKeepsTheSurface) {
    Kandorix.config.colorDepth = 32;
    ASSERT_EQ(1, Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER));
    ASSERT_TRUE(Kandorix.SetVideoMode());
    Kandorix.Quit();
    SDL_Surface* s = SDL_CreateRGBSurface(0, 2, 2, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    int converted = -1;
    EXPECT_EQ(s, DisplayFormatStep(s, 0, &converted));
    EXPECT_EQ(0, converted);
    EXPECT_EQ(0, CheckSurfaceFormat(s));
    SDL_FreeSurface(s);
}

// The alpha and key line of the tile, font and sprite dumps, in each way a
// dump names a key: an 8-bit image's key by its colour (fonts), by its index
// while set (tiles), or by the index in its key field, set or not (sprites);
// other depths always by colour.
TEST(DumpLines, AlphaAndKeyAsEachDumpNamesThem) {
    SDL_Surface* paletted = SDL_CreateRGBSurface(0, 4, 4, 8, 0, 0, 0, 0);
    SDL_Color cols[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {10, 20, 30, 0}};
    SDL_SetColors(paletted, cols, 0, 4);
    SDL_Surface* rgb = SDL_CreateRGBSurface(0, 4, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_TRUE(paletted && rgb);
    enum Setup { KEYED, KEY_FIELD_ONLY, UNKEYED };
    struct Case {
        SDL_Surface* s;
        Setup key;
        int alpha;  // the surface's alpha with SDL_SRCALPHA (255: per pixel), or -1 for none
        const char* alphaText;
        const char* byColour;
        const char* byIndex;
        const char* byIndexAlways;
    } cases[] = {
        {paletted, KEYED, 77, "per-surface (77)", "RGB(10,20,30)", "palette color number 3", "palette color number 3"},
        {paletted, KEY_FIELD_ONLY, -1, "disabled", "disabled", "disabled", "palette color number 5"},
        {rgb, KEYED, -1, "disabled", "RGB(1,2,3)", "RGB(1,2,3)", "RGB(1,2,3)"},
        {rgb, UNKEYED, 77, "per-surface (77)", "disabled", "disabled", "disabled"},
        {rgb, UNKEYED, 255, "per-pixel", "disabled", "disabled", "disabled"},
    };
    LogCapture log(kLogFile, LOG_LEVEL_INFO, "dump lines");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.s->format->BitsPerPixel) + " bits, key setup " + std::to_string(c.key));
        SDL_SetColorKey(c.s, 0, 0);
        SDL_SetAlpha(c.s, 0, 255);
        if (c.key == KEYED)
            SDL_SetColorKey(c.s, SDL_SRCCOLORKEY, c.s == paletted ? 3 : SDL_MapRGB(c.s->format, 1, 2, 3));
        if (c.key == KEY_FIELD_ONLY) c.s->format->colorkey = 5;
        if (c.alpha >= 0) SDL_SetAlpha(c.s, SDL_SRCALPHA, (Uint8)c.alpha);
        const std::pair<eKeyText, const char*> styles[] = {
            {KEY_TEXT_COLOUR, c.byColour}, {KEY_TEXT_INDEX, c.byIndex}, {KEY_TEXT_INDEX_ALWAYS, c.byIndexAlways}};
        for (const auto& style : styles) {
            log.Reset();
            LogImageBlending(c.s, style.first);
            EXPECT_EQ(std::string("      -> Alpha blending: ") + c.alphaText + " - Colorkey: " + style.second + "\n",
                      log.Tail())
                << "style " << style.first;
        }
    }
    SDL_FreeSurface(paletted);
    SDL_FreeSurface(rgb);
}

TEST_F(ImageArchive, SavedBlockHasExactSizeAndFields) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, 3, 2, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    for (int i = 0; i < 6; ++i) PutPixelAt(s, i % 3, i / 3, 0x010203u * (i + 1));
    EXPECT_GT(IImage->Save(dpf, "rgb", s), 0);
    std::string raw = RawBlock("rgb");
    ASSERT_EQ(48u + 12 * 2, raw.size());
    EXPECT_EQ(3u, LE32(raw, 0));
    EXPECT_EQ(2u, LE32(raw, 4));
    EXPECT_EQ(24, (unsigned char)raw[8 + 4]);
    EXPECT_EQ(3, (unsigned char)raw[8 + 5]);
    EXPECT_EQ(0xFFu, LE32(raw, 8 + 16));
    EXPECT_EQ(0xFF0000u, LE32(raw, 8 + 24));
    EXPECT_EQ(NO_COLORKEY, LE32(raw, 8 + 32));  // a surface without key flag stores none
    EXPECT_EQ(255, (unsigned char)raw[8 + 36]);
    EXPECT_EQ(std::string("\x0F\x0A\x05", 3), raw.substr(48 + 12 + 3, 3));  // pixel (1,1)

    SDL_Surface* back = IImage->Load(dpf, "rgb");
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(Kandorix.screen->format->BitsPerPixel, back->format->BitsPerPixel);
    EXPECT_FALSE(back->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(NO_COLORKEY, back->format->colorkey);
    EXPECT_EQ(0x0F0A05FFu, RGBAAt(back, 1, 1));
    EXPECT_EQ(0x030201FFu, RGBAAt(back, 0, 0));
    SDL_FreeSurface(back);
    SDL_FreeSurface(s);
}

TEST_F(ImageArchive, EightBitKeepsPaletteAndWarns) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, 5, 1, 8, 0, 0, 0, 0);
    SDL_Color cols[256];
    for (int i = 0; i < 256; ++i) cols[i] = {(Uint8)i, (Uint8)(255 - i), (Uint8)(i / 2), 0};
    SDL_SetColors(s, cols, 0, 256);
    for (int x = 0; x < 5; ++x) PutPixelAt(s, x, 0, (Uint32)(x * 50));
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, 100);
    ASSERT_GT(IImage->Save(dpf, "pal", s), 0);
    EXPECT_EQ(48u + 8 + 1024, RawBlock("pal").size());

    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    sHeaderIPF hdr;
    memset(&hdr, 0, sizeof(hdr));
    SDL_Surface* back = IImage->Load(dpf, "pal", &hdr);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(8, back->format->BitsPerPixel);
    ASSERT_EQ(256, back->format->palette->ncolors);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(i, back->format->palette->colors[i].r);
        EXPECT_EQ(255 - i, back->format->palette->colors[i].g);
    }
    EXPECT_EQ(150u, PixelAt(back, 3, 0));
    EXPECT_TRUE(back->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(100u, back->format->colorkey);
    EXPECT_EQ(100u, hdr.colorkey);
    EXPECT_EQ(8, hdr.bpp);
    char msg[200];
    snprintf(msg, sizeof(msg),
             " \xB7 [IImage->Load('%s','pal',0x%lx)] Warning: 8bits surface loaded, it could be a different screen "
             "format.\n",
             IStuffDPF->GetFilename(dpf), (unsigned long)(uintptr_t)&hdr);
    EXPECT_TRUE(log.Has(msg)) << log.Tail();
    SDL_FreeSurface(back);
    SDL_FreeSurface(s);
}

// Stored key and alpha decide what the loaded surface gets.
TEST_F(ImageArchive, KeyAndAlphaRoundTrip) {
    const SDL_PixelFormat* scr = Kandorix.screen->format;
    // Screen layout: no conversion, so the key value is compared as is.
    SDL_Surface* keyed = SDL_CreateRGBSurface(0, 2, 2, 32, scr->Rmask, scr->Gmask, scr->Bmask, 0);
    Uint32 magenta = SDL_MapRGB(keyed->format, 255, 0, 255);
    SDL_SetColorKey(keyed, SDL_SRCCOLORKEY, magenta);
    ASSERT_GT(IImage->Save(dpf, "keyed", keyed), 0);
    SDL_SetColorKey(keyed, SDL_SRCCOLORKEY, NO_COLORKEY);
    ASSERT_GT(IImage->Save(dpf, "nokey", keyed), 0);
    SDL_SetColorKey(keyed, 0, 0);
    SDL_SetAlpha(keyed, SDL_SRCALPHA, 128);
    ASSERT_GT(IImage->Save(dpf, "half", keyed), 0);

    SDL_Surface* s = IImage->Load(dpf, "keyed");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(magenta, s->format->colorkey);
    EXPECT_EQ((Uint32)(SDL_SRCCOLORKEY | (SdlShowsRle() ? SDL_RLEACCELOK : 0)),
              s->flags & (SDL_SRCCOLORKEY | SDL_RLEACCELOK));
    SDL_FreeSurface(s);

    s = IImage->Load(dpf, "nokey");
    ASSERT_NE(nullptr, s);
    EXPECT_FALSE(s->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(NO_COLORKEY, s->format->colorkey);
    SDL_FreeSurface(s);

    s = IImage->Load(dpf, "half");
    ASSERT_NE(nullptr, s);
    EXPECT_TRUE(s->flags & SDL_SRCALPHA);
    EXPECT_EQ(128, s->format->alpha);
    SDL_FreeSurface(s);
    SDL_FreeSurface(keyed);
}

TEST_F(ImageArchive, PerPixelAlphaConvertedWithAlphaAndLogged) {
    // Alpha channel in a layout the screen does not have.
    SDL_Surface* s = SDL_CreateRGBSurface(0, 2, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    PutPixelAt(s, 1, 0, 0x40302010);
    ASSERT_TRUE(s->flags & SDL_SRCALPHA);
    ASSERT_GT(IImage->Save(dpf, "alpha", s), 0);
    SDL_FreeSurface(s);

    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    sHeaderIPF hdr;
    memset(&hdr, 0, sizeof(hdr));
    SDL_Surface* back = IImage->Load(dpf, "alpha", &hdr);
    ASSERT_NE(nullptr, back);
    EXPECT_NE(0u, back->format->Amask);
    EXPECT_TRUE(back->flags & SDL_SRCALPHA);
    EXPECT_EQ(255, back->format->alpha);
    EXPECT_EQ(0x10203040u, RGBAAt(back, 1, 0));
    EXPECT_TRUE(log.Has("Info: surface with alpha per pixel loaded, it could slow down your graphics system.\n"));
    // The header carries the stored values even though the surface was replaced.
    EXPECT_EQ(2u, hdr.width);
    EXPECT_EQ(1u, hdr.height);
    EXPECT_EQ(32, hdr.bpp);
    EXPECT_EQ(255u, hdr.alpha);
    EXPECT_EQ(NO_COLORKEY, hdr.colorkey);
    EXPECT_STREQ("alpha", hdr.name);
    SDL_FreeSurface(back);
}

TEST_F(ImageArchive, DuplicateNameMissingNameAndBadHandle) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, 1, 1, 24, 0, 0, 0, 0);
    ASSERT_GT(IImage->Save(dpf, "one", s), 0);
    int blocks = IStuffDPF->GetNumBlocks(dpf);
    EXPECT_EQ(-1, IImage->Save(dpf, "one", s));
    EXPECT_EQ(blocks, IStuffDPF->GetNumBlocks(dpf));
    EXPECT_EQ(0, IImage->Save(0, "two", s));
    EXPECT_EQ(0, IImage->Save(dpf, "a-name-of-thirty-two-characters!", s));

    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    sHeaderIPF hdr;
    EXPECT_EQ(nullptr, IImage->Load(dpf, "none", &hdr));
    char msg[200];
    snprintf(msg, sizeof(msg), " \xB7 [IImage->Load('%s','none',0x%lx)] Error: image not found.\n",
             IStuffDPF->GetFilename(dpf), (unsigned long)(uintptr_t)&hdr);
    EXPECT_TRUE(log.Has(msg)) << log.Tail();
    EXPECT_EQ(nullptr, IImage->Load(dpf + 7, "one"));  // names no open archive: empty name
    EXPECT_TRUE(log.Has(" \xB7 [IImage->Load('','one',0x0)] Error: image not found.\n")) << log.Tail();
    EXPECT_EQ(nullptr, IImage->Load(0, "one"));
    SDL_FreeSurface(s);
}

// Blocks whose bytes do not describe their surface: an error, no surface.
TEST_F(ImageArchive, HostileBlocksAreRefused) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"short", std::string(20, '\0')},
        {"pixels-1", BlockHeader(3, 2, 24, 0xFF, 0xFF00, 0xFF0000) + std::string(23, 'x')},
        {"pixels+1", BlockHeader(3, 2, 24, 0xFF, 0xFF00, 0xFF0000) + std::string(25, 'x')},
        {"nopalette", BlockHeader(4, 1, 8, 0, 0, 0) + std::string(4, 'x')},
        {"zero-w", BlockHeader(0, 2, 24, 0xFF, 0xFF00, 0xFF0000)},
        {"depth12", BlockHeader(2, 2, 12, 0xF, 0xF0, 0xF00) + std::string(8, 'x')},
        {"huge", BlockHeader(0x40000000, 0x40000000, 32, 0xFF, 0xFF00, 0xFF0000) + std::string(64, 'x')},
        {"wrap", BlockHeader(0x40000001, 1, 32, 0xFF, 0xFF00, 0xFF0000) + std::string(4, 'x')},
    };
    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(AddRaw(c.name, c.bytes), 0);
        sHeaderIPF hdr;
        memset(&hdr, 0x5A, sizeof(hdr));
        EXPECT_EQ(nullptr, IImage->Load(dpf, c.name, &hdr));
        EXPECT_TRUE(log.Has(std::string("','") + c.name + "',0x")) << log.Tail();
        EXPECT_EQ(0x5A5A5A5Au, hdr.width);  // untouched on failure
    }
    // The same header with the right area loads.
    ASSERT_GT(AddRaw("right", BlockHeader(3, 2, 24, 0xFF, 0xFF00, 0xFF0000) + std::string(24, 'x')), 0);
    SDL_Surface* s = IImage->Load(dpf, "right");
    ASSERT_NE(nullptr, s);
    SDL_FreeSurface(s);
}

// A paletted image's stored key must name an entry of its palette: SDL's
// conversion of the loaded surface (SDL_DisplayFormat, which a program calls
// on an 8-bit image) looks the key's colour up there.
TEST_F(ImageArchive, EightBitKeyOutsideThePaletteLoadsWithoutKey) {
    std::string palette(1024, '\0');
    for (int i = 0; i < 256; ++i) palette[i * 4] = (char)i;  // red = index
    struct Case {
        Uint32 key;
        bool kept;
    } cases[] = {{0, true}, {255, true}, {256, false}, {0x7FFFFFF0u, false}, {0xFFFFFFFEu, false}};
    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::string name = "key" + std::to_string(n++);
        std::string bytes = BlockHeader(4, 1, 8, 0, 0, 0) + std::string("\x01\x02\x03\x04", 4) + palette;
        PutLE32((unsigned char*)&bytes[8 + 32], c.key);
        ASSERT_GT(AddRaw(name.c_str(), bytes), 0);
        log.Reset();
        sHeaderIPF hdr;
        SDL_Surface* s = IImage->Load(dpf, name.c_str(), &hdr);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(c.kept, (s->flags & SDL_SRCCOLORKEY) != 0);
        EXPECT_EQ(c.kept ? c.key : NO_COLORKEY, s->format->colorkey);
        EXPECT_EQ(c.key, hdr.colorkey);  // the header reports what is stored
        char msg[200];
        snprintf(msg, sizeof(msg),
                 "','%s',0x%lx)] Warning: the colour key %u is not in the palette; the image has no colour key.\n",
                 name.c_str(), (unsigned long)(uintptr_t)&hdr, c.key);
        EXPECT_EQ(!c.kept, log.Has(msg)) << log.Tail();
        SDL_Surface* shown = SDL_DisplayFormat(s);
        ASSERT_NE(nullptr, shown);
        EXPECT_EQ(0x030000FFu, RGBAAt(shown, 2, 0));
        SDL_FreeSurface(shown);
        SDL_FreeSurface(s);
    }
}

TEST_F(ImageArchive, SaveAndLoadThroughArchiveFileNames) {
    IStuffDPF->Close(dpf);
    dpf = 0;
    remove("byname.dpf");
    SDL_Surface* s = SDL_CreateRGBSurface(0, 2, 2, 16, 0xF800, 0x07E0, 0x001F, 0);
    PutPixelAt(s, 1, 1, 0x07E0);
    EXPECT_GT(IImage->Save("byname.dpf", "g", s), 0);  // created
    EXPECT_GT(IImage->Save("byname.dpf", "h", s), 0);  // opened
    SDL_Surface* back = IImage->Load("byname.dpf", "h");
    ASSERT_NE(nullptr, back);
    SDL_Surface* shown = SDL_DisplayFormat(s);  // green as SDL's conversion widens it
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ(RGBAAt(shown, 1, 1), RGBAAt(back, 1, 1));
    EXPECT_EQ(0u, RGBAAt(back, 1, 1) & 0xFF00FF00u);
    SDL_FreeSurface(shown);
    SDL_FreeSurface(back);
    EXPECT_EQ(nullptr, IImage->Load("nosuch.dpf", "h"));
    SDL_FreeSurface(s);
}
