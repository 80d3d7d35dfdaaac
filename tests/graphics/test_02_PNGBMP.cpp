// PNG and BMP files: the PNG reader against files written with libpng here,
// the PNG writer checked by decoding its output, BMP through SDL.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "ImageFixtures.h"
#include "graphics/Graphics.h"
#include "LogCapture.h"
#include "SdlFacts.h"
#include "TestSupport.h"
#include "VideoFixture.h"

namespace {

const char* kLogFile = "png_log.txt";

// The library started; with a 32-bit screen when asked for.
class Library {
public:
    explicit Library(bool withScreen) {
        RequestDummyScreen(64, 48);
        ok = Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 1 && IImage && (!withScreen || Kandorix.SetVideoMode());
    }
    ~Library() { Kandorix.Quit(); }
    bool ok;
};

SDL_Surface* ReadPngBytes(const std::string& bytes) {
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), (int)bytes.size());
    SDL_Surface* s = IImage->IInternal->LoadPNG_RW(rw);
    if (rw) SDL_RWclose(rw);  // sdl12-compat makes no stream of 0 bytes
    return s;
}

PngSpec PalettePng(const std::vector<png_byte>& trans) {
    PngSpec p;
    p.width = 4;
    p.height = 1;
    p.colorType = PNG_COLOR_TYPE_PALETTE;
    p.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    p.trans = trans;
    p.rows = {0, 1, 2, 3};
    return p;
}

PngSpec RgbPng(int w, int h) {
    PngSpec p;
    p.width = w;
    p.height = h;
    p.colorType = PNG_COLOR_TYPE_RGB;
    for (int i = 0; i < w * h; ++i) {
        p.rows.push_back((unsigned char)(i * 7));
        p.rows.push_back((unsigned char)(i * 13 + 1));
        p.rows.push_back((unsigned char)(255 - i));
    }
    return p;
}

// An RGB image whose tRNS marks its first pixel's colour transparent.
PngSpec KeyedByItsFirstPixel(PngSpec p) {
    p.hasTransColor = true;
    p.transColor.red = p.rows[0];
    p.transColor.green = p.rows[1];
    p.transColor.blue = p.rows[2];
    return p;
}

std::string SaveToBytes(SDL_Surface* s, int level, const char* file = "out.png") {
    EXPECT_EQ(0, IImage->SavePNG(file, s, level));
    return ReadFile(file);
}

}  // namespace

TEST(PngFiles, SignatureTestAndLoadIMGOfMissingFile) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    WriteFile("three.bin", "\x89PN");
    WriteFile("rgb.png", EncodePng(RgbPng(2, 2)));
    SDL_Surface* s = SDL_CreateRGBSurface(0, 2, 2, 24, 0, 0, 0, 0);
    ASSERT_EQ(0, SDL_SaveBMP(s, "plain.bmp"));
    SDL_FreeSurface(s);

    EXPECT_EQ(-1, IImage->isPNG("missing.png"));
    EXPECT_EQ(0, IImage->isPNG("three.bin"));
    EXPECT_EQ(0, IImage->isPNG("plain.bmp"));
    EXPECT_EQ(1, IImage->isPNG("rgb.png"));
    EXPECT_EQ(0, IImage->isBMP("rgb.png"));
    EXPECT_EQ(1, IImage->isBMP("plain.bmp"));
    EXPECT_EQ(0, IImage->isBMP(0));

    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    EXPECT_EQ(nullptr, IImage->LoadIMG("missing.png"));
    EXPECT_EQ("", log.Tail());
    SDL_Surface* viaImg = IImage->LoadIMG("rgb.png");
    ASSERT_NE(nullptr, viaImg);
    EXPECT_EQ(24, viaImg->format->BitsPerPixel);
    SDL_FreeSurface(viaImg);
}

// Palette transparency: one fully transparent index with every other listed
// entry opaque is a key, anything else needs a real alpha channel.
TEST(PngFiles, PaletteTransparencyBecomesKeyOrAlpha) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    struct Case {
        std::vector<png_byte> trans;
        int bpp;
        int key;  // -1: no SDL_SRCCOLORKEY
    } cases[] = {
        {{255, 0, 255}, 8, 1}, {{0}, 8, 0}, {{255, 255}, 8, -1},
        {{0, 255, 0}, 32, -1}, {{255, 128}, 32, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.trans));
        SDL_Surface* s = ReadPngBytes(EncodePng(PalettePng(c.trans)));
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(c.bpp, s->format->BitsPerPixel);
        EXPECT_EQ(c.key >= 0, (s->flags & SDL_SRCCOLORKEY) != 0);
        if (c.key >= 0) {
            EXPECT_EQ((Uint32)c.key, s->format->colorkey);
        }
        if (c.bpp == 8) {
            EXPECT_EQ(2u, PixelAt(s, 2, 0));
            EXPECT_EQ(70, s->format->palette->colors[2].r);
        } else {
            // Alpha table entries, and opaque beyond the table.
            EXPECT_EQ((40u << 24) | (50 << 16) | (60 << 8) | (c.trans.size() > 1 ? c.trans[1] : 255), RGBAAt(s, 1, 0));
            EXPECT_EQ((100u << 24) | (110 << 16) | (120 << 8) | 255, RGBAAt(s, 3, 0));
        }
        SDL_FreeSurface(s);
    }
}

// LoadPNG's result carries NO_COLORKEY; unconverted, a palette image drops
// its key flag too, so that SDL's own conversion by a program (which looks a
// flagged key up in the palette) and a later save work.
TEST(PngFiles, KeyedPaletteImageThroughLoadPNGConvertAndSave) {
    WriteFile("keyed.png", EncodePng(PalettePng({255, 0, 255, 255})));
    {
        Library lib(false);  // no screen: no conversion
        ASSERT_TRUE(lib.ok);
        SDL_Surface* s = IImage->LoadPNG("keyed.png");
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(8, s->format->BitsPerPixel);
        EXPECT_FALSE(s->flags & SDL_SRCCOLORKEY);
        EXPECT_EQ(NO_COLORKEY, s->format->colorkey);

        SDL_Surface* ref = SDL_CreateRGBSurface(0, 1, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_Surface* conv = SDL_ConvertSurface(s, ref->format, 0);
        ASSERT_NE(nullptr, conv);
        EXPECT_EQ(0x46505Au, PixelAt(conv, 2, 0));  // index 2 = 70,80,90
        EXPECT_EQ(NO_COLORKEY, s->format->colorkey);

        // The writer writes tRNS only for a key inside the palette.
        std::string out = SaveToBytes(s, 6);
        PngContent c = DecodePng(out);
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(PNG_COLOR_TYPE_PALETTE, c.colorType);
        EXPECT_TRUE(c.trans.empty());
        SDL_FreeSurface(conv);
        SDL_FreeSurface(ref);
        SDL_FreeSurface(s);
    }
    Library lib(true);
    ASSERT_TRUE(lib.ok);
    SDL_Surface* s = IImage->LoadPNG("keyed.png");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(Kandorix.screen->format->BitsPerPixel, s->format->BitsPerPixel);
    EXPECT_EQ(NO_COLORKEY, s->format->colorkey);
    EXPECT_EQ((70u << 24) | (80 << 16) | (90 << 8) | 255, RGBAAt(s, 2, 0));
    SDL_FreeSurface(s);
}

// Grey of every depth with a tRNS grey: 8-bit grey palette, pixel values
// widened to 8 bits, the key kept (16-bit: the high byte).
TEST(PngFiles, GreyWithTransparentGreyKeepsPixelsAndKey) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    struct Case {
        int depth;
        std::vector<unsigned char> row;  // packed, 4 pixels
        png_uint_16 transGrey;
        Uint32 pixels[4];
        Uint32 key;
    } cases[] = {
        {1, {0xA0}, 1, {255, 0, 255, 0}, 255},
        {2, {0x1B}, 2, {0, 85, 170, 255}, 170},
        {4, {0x0F, 0x5A}, 5, {0, 255, 85, 170}, 85},
        {8, {0, 17, 200, 255}, 200, {0, 17, 200, 255}, 200},
        {16, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00, 0x00, 0xFF}, 0xABCD, {0x12, 0xAB, 0xFF, 0x00}, 0xAB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        PngSpec p;
        p.width = 4;
        p.height = 1;
        p.colorType = PNG_COLOR_TYPE_GRAY;
        p.bitDepth = c.depth;
        p.rows = c.row;
        p.hasTransColor = true;
        p.transColor.gray = c.transGrey;
        SDL_Surface* s = ReadPngBytes(EncodePng(p));
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(8, s->format->BitsPerPixel);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(c.pixels[x], PixelAt(s, x, 0)) << x;
        EXPECT_EQ(128, s->format->palette->colors[128].g);
        EXPECT_TRUE(s->flags & SDL_SRCCOLORKEY);
        EXPECT_EQ(c.key, s->format->colorkey);
        SDL_FreeSurface(s);
    }
}

TEST(PngFiles, RgbKeyAndSixteenBitChannelsTakeHighBytes) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    PngSpec rgb16;
    rgb16.width = 1;
    rgb16.height = 1;
    rgb16.bitDepth = 16;
    rgb16.rows = {0x11, 0x99, 0x22, 0x88, 0x33, 0x77};
    rgb16.hasTransColor = true;
    rgb16.transColor.red = 0x1199;
    rgb16.transColor.green = 0x2288;
    rgb16.transColor.blue = 0x3377;
    SDL_Surface* s = ReadPngBytes(EncodePng(rgb16));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(24, s->format->BitsPerPixel);
    EXPECT_EQ(0x000000FFu, s->format->Rmask);
    EXPECT_EQ(0x332211u, PixelAt(s, 0, 0));
    EXPECT_TRUE(s->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(0x332211u, s->format->colorkey);
    SDL_FreeSurface(s);

    PngSpec rgba16;
    rgba16.width = 1;
    rgba16.height = 1;
    rgba16.bitDepth = 16;
    rgba16.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba16.rows = {0x10, 0, 0x20, 0, 0x30, 0, 0x80, 0xFF};
    s = ReadPngBytes(EncodePng(rgba16));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(32, s->format->BitsPerPixel);
    EXPECT_EQ(0xFF000000u, s->format->Amask);
    EXPECT_EQ(0x80302010u, PixelAt(s, 0, 0));
    EXPECT_FALSE(s->flags & SDL_SRCCOLORKEY);
    SDL_FreeSurface(s);

    PngSpec ga;  // grey with alpha becomes RGBA
    ga.width = 2;
    ga.height = 1;
    ga.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    ga.rows = {0x40, 0xFF, 0x90, 0x20};
    s = ReadPngBytes(EncodePng(ga));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(32, s->format->BitsPerPixel);
    EXPECT_EQ(0x20909090u, PixelAt(s, 1, 0));
    SDL_FreeSurface(s);
}

TEST(PngFiles, InterlacedImageDecodesLikePlainOne) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    PngSpec p = RgbPng(9, 7);
    p.interlaced = true;
    SDL_Surface* s = ReadPngBytes(EncodePng(p));
    ASSERT_NE(nullptr, s);
    for (int i = 0; i < 9 * 7; ++i)
        ASSERT_EQ((Uint32)(p.rows[i * 3] | (p.rows[i * 3 + 1] << 8) | (p.rows[i * 3 + 2] << 16)),
                  PixelAt(s, i % 9, i / 9))
            << i;
    SDL_FreeSurface(s);
}

// Every truncation of a valid file is an error, never a surface of stale
// bytes; a row wider than SDL's 16-bit pitch is refused before any copy.
TEST(PngFiles, TruncatedAndOversizedFilesAreRefused) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    std::string full = EncodePng(RgbPng(5, 4));
    ASSERT_FALSE(full.empty());
    for (size_t len = 0; len < full.size() - 12; ++len) {  // the IEND chunk is not needed
        SDL_Surface* s = ReadPngBytes(full.substr(0, len));
        EXPECT_EQ(nullptr, s) << "length " << len;
        if (s) SDL_FreeSurface(s);
    }
    SDL_Surface* whole = ReadPngBytes(full);
    ASSERT_NE(nullptr, whole);
    SDL_FreeSurface(whole);

    PngSpec wide;
    wide.width = 17000;  // 68000 bytes per 32-bit row
    wide.height = 1;
    wide.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    wide.rows.assign(17000 * 4, 0x5A);
    EXPECT_EQ(nullptr, ReadPngBytes(EncodePng(wide)));

    WriteFile("garbage.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'));
    EXPECT_EQ(nullptr, IImage->LoadPNG("garbage.png"));
    EXPECT_EQ(nullptr, IImage->LoadIMG("garbage.png"));
}

namespace {
// A memory stream that records the largest read asked of it in one call.
struct ObservedBytes {
    const std::string* bytes;
    size_t pos;
    size_t largestRead;
} gObserved;

int ObservedRead(SDL_RWops*, void* ptr, int size, int n) {
    size_t want = (size_t)size * (size_t)n;
    if (want > gObserved.largestRead) gObserved.largestRead = want;
    if (size <= 0) return 0;
    size_t left = gObserved.bytes->size() - gObserved.pos;
    size_t items = (want < left ? want : left) / (size_t)size;
    memcpy(ptr, gObserved.bytes->data() + gObserved.pos, items * size);
    gObserved.pos += items * size;
    return (int)items;
}
int ObservedSeek(SDL_RWops*, int offset, int whence) {
    size_t base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? gObserved.pos : gObserved.bytes->size();
    gObserved.pos = base + offset;
    return (int)gObserved.pos;
}
int ObservedWrite(SDL_RWops*, const void*, int, int) { return 0; }
int ObservedClose(SDL_RWops* rw) {
    SDL_FreeRW(rw);
    return 0;
}

// The PNG reader's result for the bytes; *largestRead is the most it asked
// of the stream at once.
SDL_Surface* ReadPngObserved(const std::string& bytes, size_t* largestRead) {
    gObserved = {&bytes, 0, 0};
    SDL_RWops* rw = SDL_AllocRW();
    rw->read = ObservedRead;
    rw->seek = ObservedSeek;
    rw->write = ObservedWrite;
    rw->close = ObservedClose;
    SDL_Surface* s = IImage->IInternal->LoadPNG_RW(rw);
    SDL_RWclose(rw);
    *largestRead = gObserved.largestRead;
    return s;
}

// Whether two decoded surfaces are the same image: layout, key, palette, pixels.
void ExpectSameImage(SDL_Surface* a, SDL_Surface* b) {
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(a->w, b->w);
    ASSERT_EQ(a->h, b->h);
    ASSERT_EQ(a->pitch, b->pitch);
    const SDL_PixelFormat *fa = a->format, *fb = b->format;
    EXPECT_EQ(fa->BitsPerPixel, fb->BitsPerPixel);
    EXPECT_EQ(fa->Rmask, fb->Rmask);
    EXPECT_EQ(fa->Amask, fb->Amask);
    EXPECT_EQ(a->flags & SDL_SRCCOLORKEY, b->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(fa->colorkey, fb->colorkey);
    ASSERT_EQ(fa->palette != 0, fb->palette != 0);
    if (fa->palette) {
        ASSERT_EQ(fa->palette->ncolors, fb->palette->ncolors);
        EXPECT_EQ(0, memcmp(fa->palette->colors, fb->palette->colors, fa->palette->ncolors * sizeof(SDL_Color)));
    }
    for (int y = 0; y < a->h; ++y)
        ASSERT_EQ(0, memcmp((Uint8*)a->pixels + y * a->pitch, (Uint8*)b->pixels + y * b->pitch,
                            (size_t)a->w * fa->BytesPerPixel))
            << "row " << y;
}

// A PNG of every kind: rows of pseudo-random bytes (a palette that every
// packed value names), with a transparent colour or palette entries.
PngSpec AnyKindPng(int colorType, int bitDepth, bool interlaced, int trans) {
    PngSpec p;
    p.width = 7;
    p.height = 5;
    p.colorType = colorType;
    p.bitDepth = bitDepth;
    p.interlaced = interlaced;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < (1 << bitDepth); ++i) p.palette.push_back({(png_byte)(i * 5), (png_byte)(255 - i), (png_byte)(i ^ 0x5A)});
        if (trans == 1) p.trans = {255, 0, 255};  // one key
        if (trans == 2) p.trans = {255, 128, 0};  // real alpha
    } else if (trans && (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB)) {
        p.hasTransColor = true;
        p.transColor = {0, 1, 1, 1, 1};
    }
    uint32_t x = 12345u + colorType * 100 + bitDepth;
    p.rows.resize(PngRowBytes(p) * p.height);
    for (unsigned char& b : p.rows) b = (unsigned char)((x = x * 1103515245u + 12345u) >> 16);
    return p;
}
}  // namespace

// A text or metadata chunk that claims a huge length costs nothing: the
// reader skips it unread. libpng's own handling zero-filled a buffer of the
// claimed length (1 GiB here, seconds each) and then asked the stream for
// all of it in one read; these 57-byte files are refused at once.
TEST(PngFiles, HugeAncillaryChunksAreSkippedUnread) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    const std::string head = EncodePng(RgbPng(1, 1)).substr(0, 8 + 12 + 13);  // signature and IHDR
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "iCCP", "eXIf", "prVt"}) {
        SCOPED_TRACE(type);
        std::string file = head + PngChunk(type, "", 0x3FFFFFFF) + PngChunk("IEND", "");
        ASSERT_EQ(57u, file.size());
        size_t largestRead = 0;
        SDL_Surface* s = ReadPngObserved(file, &largestRead);
        EXPECT_EQ(nullptr, s);
        if (s) SDL_FreeSurface(s);
        EXPECT_LE(largestRead, 65536u);
        WriteFile("huge-chunk.png", file);
        EXPECT_EQ(nullptr, IImage->LoadPNG("huge-chunk.png"));
    }
}

// The chunks the reader skips never change what it makes of an image: every
// colour type, depth and interlacing, with and without transparency, reads
// the same with a set of text and metadata chunks as without. A text chunk
// larger than the reader's chunk bound is skipped too, and image data in one
// IDAT chunk larger than that bound still loads.
TEST(PngFiles, SkippedChunksLeaveEveryKindOfImageAsItWas) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    std::string zText = "Title";
    zText += '\0';
    zText += '\0';
    uLongf zLen = 64;
    Bytef z[64];
    ASSERT_EQ(Z_OK, compress(z, &zLen, (const Bytef*)"made here", 9));
    zText.append((const char*)z, zLen);
    const std::string extra = PngChunk("tEXt", std::string("Comment\0kit", 11)) + PngChunk("zTXt", zText) +
                              PngChunk("iTXt", std::string("Title\0\0\0\0\0hi", 12)) +
                              PngChunk("gAMA", std::string("\x00\x00\xB1\x8F", 4)) +
                              PngChunk("sRGB", std::string(1, '\0')) +
                              PngChunk("pHYs", std::string("\x00\x00\x0B\x13\x00\x00\x0B\x13\x01", 9)) +
                              PngChunk("tIME", std::string("\x07\xE6\x0C\x11\x10\x20\x30", 7)) +
                              PngChunk("oFFs", std::string(9, '\0')) + PngChunk("prVt", "private");
    struct Kind {
        int colorType;
        std::vector<int> depths;
        std::vector<int> trans;
    } kinds[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, {0, 1}},
                 {PNG_COLOR_TYPE_RGB, {8, 16}, {0, 1}},
                 {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, {0, 1, 2}},
                 {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, {0}},
                 {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, {0}}};
    for (const Kind& k : kinds)
        for (int depth : k.depths)
            for (int trans : k.trans)
                for (bool interlaced : {false, true}) {
                    SCOPED_TRACE("colour type " + std::to_string(k.colorType) + ", depth " + std::to_string(depth) +
                                 ", transparency " + std::to_string(trans) + (interlaced ? ", interlaced" : ""));
                    std::string plain = EncodePng(AnyKindPng(k.colorType, depth, interlaced, trans));
                    ASSERT_FALSE(plain.empty());
                    SurfaceHolder a(ReadPngBytes(plain));
                    SurfaceHolder b(ReadPngBytes(PngWithChunksAfterIHDR(plain, extra)));
                    ExpectSameImage(a.surface, b.surface);
                }

    PngSpec big;
    big.width = big.height = 600;  // 1.4 MB of noise: one IDAT beyond the 1 MiB chunk bound
    big.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    big.rows.resize(600 * 600 * 4);
    uint32_t x = 7;
    for (unsigned char& c : big.rows) c = (unsigned char)((x = x * 1103515245u + 12345u) >> 16);
    std::string split = EncodePng(big), whole = PngWithOneIDAT(split);
    ASSERT_GT(PngChunkData(whole, "IDAT").size(), 1u << 20);
    std::string longText = PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(3 << 20, 'k'));
    SurfaceHolder a(ReadPngBytes(split));
    SurfaceHolder b(ReadPngBytes(PngWithChunksAfterIHDR(whole, longText)));
    ExpectSameImage(a.surface, b.surface);
}

// What the README promises of the reader's silent failures: the reason is in
// SDL's error string.
TEST(PngFiles, SilentFailuresLeaveTheirReasonInSDLsError) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    WriteFile("three.bin", "\x89PN");
    WriteFile("junk.bin", "neither of the two formats");
    WriteFile("garbage.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'));
    std::string fifo = ScratchDir("errfifo") + "/image.png";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    struct Case {
        const char* what;
        std::function<bool()> fails;
        std::string reason;
    } cases[] = {
        {"LoadPNG of a missing file", [] { return !IImage->LoadPNG("missing.png"); },
         "Couldn't open missing.png: No such file or directory"},
        {"LoadPNG of a FIFO", [&] { return !IImage->LoadPNG(fifo.c_str()); }, fifo + ": not a regular file"},
        {"LoadPNG of a damaged file", [] { return !IImage->LoadPNG("garbage.png"); }, "Error reading the PNG file."},
        {"isPNG of a missing file", [] { return IImage->isPNG("missing.png") == -1; }, "Couldn't open missing.png"},
        {"isPNG of a short file", [] { return IImage->isPNG("three.bin") == 0; }, "three.bin is not a PNG file"},
        {"LoadIMG of a missing file", [] { return !IImage->LoadIMG("missing.png"); }, "Couldn't open missing.png"},
        {"LoadIMG of neither", [] { return !IImage->LoadIMG("junk.bin"); },
         "junk.bin is neither a BMP nor a PNG file"},
        {"LoadIMG of a damaged PNG", [] { return !IImage->LoadIMG("garbage.png"); }, "Error reading the PNG file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_ClearError();
        EXPECT_TRUE(c.fails());
        EXPECT_TRUE(Contains(SDL_GetError(), c.reason)) << SDL_GetError();
    }
}

// Pixels that name entries past a short palette read black, and the
// conversion's colour map stays within the palette it was built from.
TEST(PngFiles, IndexPastShortPaletteIsSafe) {
    PngSpec p;
    p.width = 4;
    p.height = 1;
    p.colorType = PNG_COLOR_TYPE_PALETTE;
    p.allowBadIndex = true;
    p.palette = {{200, 100, 50}, {1, 2, 3}};
    p.rows = {0, 1, 200, 255};
    std::string bytes = EncodePng(p);
    ASSERT_FALSE(bytes.empty());
    WriteFile("shortpal.png", bytes);
    Library lib(true);
    ASSERT_TRUE(lib.ok);
    SDL_Surface* raw = ReadPngBytes(bytes);
    ASSERT_NE(nullptr, raw);
    ASSERT_EQ(256, raw->format->palette->ncolors);  // every index a pixel can hold
    EXPECT_EQ(1, raw->format->palette->colors[1].r);
    EXPECT_EQ(0, raw->format->palette->colors[200].r);
    SDL_FreeSurface(raw);
    SDL_Surface* s = IImage->LoadPNG("shortpal.png");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0xC86432FFu, RGBAAt(s, 0, 0));
    EXPECT_EQ(0x000000FFu, RGBAAt(s, 2, 0));
    EXPECT_EQ(0x000000FFu, RGBAAt(s, 3, 0));
    SDL_FreeSurface(s);
}

TEST(PngFiles, LoadPNGConvertsToScreenFormatWithNoKey) {
    WriteFile("rgb.png", EncodePng(RgbPng(3, 2)));
    PngSpec alpha;
    alpha.width = 1;
    alpha.height = 1;
    alpha.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    alpha.rows = {1, 2, 3, 77};
    WriteFile("alpha.png", EncodePng(alpha));
    WriteFile("rgbkey.png", EncodePng(KeyedByItsFirstPixel(RgbPng(1, 1))));

    Library lib(true);
    ASSERT_TRUE(lib.ok);
    const SDL_PixelFormat* scr = Kandorix.screen->format;
    SDL_Surface* s = IImage->LoadPNG("rgb.png");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(scr->Rmask, s->format->Rmask);
    EXPECT_EQ(NO_COLORKEY, s->format->colorkey);
    EXPECT_EQ(((Uint32)(4 * 7) << 24) | ((4 * 13 + 1) << 16) | ((255 - 4) << 8) | 255, RGBAAt(s, 1, 1));
    SDL_FreeSurface(s);

    s = IImage->LoadPNG("alpha.png");
    ASSERT_NE(nullptr, s);
    EXPECT_NE(0u, s->format->Amask);
    EXPECT_EQ(255, s->format->alpha);
    EXPECT_EQ(0x0102034Du, RGBAAt(s, 0, 0));
    EXPECT_EQ(NO_COLORKEY, s->format->colorkey);
    SDL_FreeSurface(s);

    s = IImage->LoadPNG("rgbkey.png");  // the file's transparent colour is dropped
    ASSERT_NE(nullptr, s);
    EXPECT_FALSE(s->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(NO_COLORKEY, s->format->colorkey);
    SDL_FreeSurface(s);
}

// Without a screen the image keeps its decoded format, keyed by the file's
// transparent colour until the loader's last step: a blit of the result
// draws that colour too.
TEST(PngFiles, LoadPNGWithoutAScreenKeysNothing) {
    WriteFile("rgbkey.png", EncodePng(KeyedByItsFirstPixel(RgbPng(2, 1))));
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    SDL_Surface* s = IImage->LoadPNG("rgbkey.png");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(24, s->format->BitsPerPixel);
    EXPECT_EQ(NO_COLORKEY, s->format->colorkey);
    SDL_Surface* d = SDL_CreateRGBSurface(0, 2, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(d, 0, 0x123456);
    ASSERT_EQ(0, SDL_BlitSurface(s, 0, d, 0));
    EXPECT_EQ(0x000001FFu, PixelAt(d, 0, 0));
    EXPECT_EQ(0x070EFEu, PixelAt(d, 1, 0));
    SDL_FreeSurface(d);
    SDL_FreeSurface(s);
}

TEST(PngWriter, CompressionLevelsAndFilters) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    SDL_Surface* s = SDL_CreateRGBSurface(0, 16, 8, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) PutPixelAt(s, x, y, (Uint32)(x * 16 + y * 3) * 0x010101);
    struct Case {
        int level;
        int flevel;
    } cases[] = {{12, 3}, {9, 3}, {-5, 2}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        std::string out = SaveToBytes(s, c.level);
        EXPECT_EQ(c.flevel, PngZlibLevelBits(out));
        if (c.level == 0) {
            for (int f : PngRowFilters(out, 16 * 3, 8)) EXPECT_EQ(0, f);
        }
        PngContent back = DecodePng(out);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ((unsigned char)(5 * 16 + 7 * 3), back.rows[7][5 * 3]);
    }
    // Default filtering picks something other than "none" for a gradient.
    std::vector<int> filters = PngRowFilters(SaveToBytes(s, 6), 16 * 3, 8);
    ASSERT_EQ(8u, filters.size());
    EXPECT_NE(std::vector<int>(8, 0), filters);
    SDL_FreeSurface(s);
}

TEST(PngWriter, PaletteKeyWritesTransparencyOnlyInsideThePalette) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    SDL_Surface* s = SDL_CreateRGBSurface(0, 4, 1, 8, 0, 0, 0, 0);
    SDL_Color colors[6] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}, {13, 14, 15, 0}, {16, 17, 18, 0}};
    SDL_SetColors(s, colors, 0, 6);
    for (int x = 0; x < 4; ++x) PutPixelAt(s, x, 0, (Uint32)x + 1);
    struct Case {
        Uint32 key;
        std::vector<png_byte> trans;
    } cases[] = {{3, {255, 255, 255, 0}}, {0, {0}}, {NO_COLORKEY, {}}, {300, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        SetKeyField(s, SDL_SRCCOLORKEY, c.key);
        PngContent back = DecodePng(SaveToBytes(s, 6));
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(PNG_COLOR_TYPE_PALETTE, back.colorType);
        EXPECT_EQ(c.trans, back.trans);
        ASSERT_EQ(256u, back.palette.size());
        EXPECT_EQ(10, back.palette[3].red);
        EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4}), back.rows[0]);
        EXPECT_EQ(c.key, s->format->colorkey);
    }
    SDL_FreeSurface(s);
}

// Layouts other than R,G,B[,A] bytes go through a copy; the caller's alpha
// and key settings are switched off for it and come back unchanged.
TEST(PngWriter, OtherLayoutsThroughCopyKeepCallerSettings) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    // 565 with a key: the key pixel keeps its colour (not black), widened
    // to 8 bits as SDL's blit widens it.
    SDL_Surface* s565 = SDL_CreateRGBSurface(0, 2, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
    PutPixelAt(s565, 0, 0, 0xF800);
    PutPixelAt(s565, 1, 0, 0x07E0);
    SDL_Surface* widened = SDL_CreateRGBSurface(0, 2, 1, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    SDL_BlitSurface(s565, 0, widened, 0);
    const std::vector<unsigned char> rgb((Uint8*)widened->pixels, (Uint8*)widened->pixels + 6);
    SDL_FreeSurface(widened);
    ASSERT_NE(0, rgb[0]);
    SDL_SetColorKey(s565, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0xF800);
    PngContent c = DecodePng(SaveToBytes(s565, 6));
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(PNG_COLOR_TYPE_RGB, c.colorType);
    EXPECT_EQ(rgb, c.rows[0]);
    EXPECT_TRUE(s565->flags & SDL_SRCCOLORKEY);
    EXPECT_EQ(SdlShowsRle(), (s565->flags & SDL_RLEACCELOK) != 0);
    EXPECT_EQ(0xF800u, s565->format->colorkey);
    SDL_FreeSurface(s565);

    // Alpha in the low byte, per-surface alpha on: alpha channel copied as is.
    SDL_Surface* rgba = SDL_CreateRGBSurface(0, 1, 1, 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF);
    PutPixelAt(rgba, 0, 0, 0x11223344);
    SDL_SetAlpha(rgba, SDL_SRCALPHA, 90);
    const Uint8 surfaceAlpha = rgba->format->alpha;  // 90; sdl12-compat keeps none beside an alpha channel
    c = DecodePng(SaveToBytes(rgba, 6));
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(PNG_COLOR_TYPE_RGB_ALPHA, c.colorType);
    EXPECT_EQ((std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44}), c.rows[0]);
    EXPECT_TRUE(rgba->flags & SDL_SRCALPHA);
    EXPECT_EQ(surfaceAlpha, rgba->format->alpha);
    SDL_FreeSurface(rgba);

    // R,G,B,A bytes are written directly.
    SDL_Surface* direct = SDL_CreateRGBSurface(0, 1, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    PutPixelAt(direct, 0, 0, 0x80302010);
    c = DecodePng(SaveToBytes(direct, 6));
    EXPECT_EQ((std::vector<unsigned char>{0x10, 0x20, 0x30, 0x80}), c.rows[0]);
    SDL_FreeSurface(direct);
}

TEST(PngWriter, RleSurfaceIsWrittenFromItsPlainRows) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    SDL_Surface* s = SDL_CreateRGBSurface(0, 3, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    for (int i = 0; i < 6; ++i) PutPixelAt(s, i % 3, i / 3, i == 4 ? 0 : 0x102030u * (i + 1));
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
    SDL_Surface* dst = SDL_CreateRGBSurface(0, 3, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_BlitSurface(s, 0, dst, 0);  // encodes the source where SDL encodes
    ASSERT_EQ(SdlShowsRle(), (s->flags & SDL_RLEACCEL) != 0);
    PngContent c = DecodePng(SaveToBytes(s, 6));
    ASSERT_TRUE(c.ok);
    EXPECT_EQ((std::vector<unsigned char>{0x40, 0x80, 0xC0, 0, 0, 0, 0x60, 0xC1, 0x20}), c.rows[1]);
    SDL_FreeSurface(dst);
    SDL_FreeSurface(s);
}

TEST(PngWriter, EveryFailureReturnsMinusOne) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    SDL_Surface* s = SDL_CreateRGBSurface(0, 64, 64, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    std::string dir = ScratchDir("adir");
    EXPECT_EQ(-1, IImage->SavePNG(dir.c_str(), s, 6));  // a folder cannot be opened for writing
    EXPECT_EQ(-1, IImage->SavePNG("ok.png", 0, 6));
    EXPECT_EQ(-1, IImage->SavePNG(0, s, 6));
    if (FileExists("/dev/full")) {
        EXPECT_EQ(-1, IImage->SavePNG("/dev/full", s, 0));  // write error inside libpng
    }
    EXPECT_EQ(-1, IImage->IInternal->SavePNG_RW(0, s, 6));
    EXPECT_EQ(0, IImage->SavePNG("sub/dir/made.png", s, 6));  // missing folders are created
    EXPECT_EQ(1, IImage->isPNG("sub/dir/made.png"));
    SDL_FreeSurface(s);
}

// BMPs of each depth written by SDL load into the screen format with the
// colours SDL's own conversion gives them and no key.
TEST(BmpFiles, EachDepthLoadsIntoScreenFormat) {
    Library lib(true);
    ASSERT_TRUE(lib.ok);
    struct Case {
        int bpp;
        Uint32 r, g, b;
    } cases[] = {{8, 0, 0, 0}, {16, 0xF800, 0x07E0, 0x001F}, {24, 0xFF0000, 0xFF00, 0xFF}, {32, 0xFF0000, 0xFF00, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        SDL_Surface* s = SDL_CreateRGBSurface(0, 3, 2, c.bpp, c.r, c.g, c.b, 0);
        if (c.bpp == 8) {
            SDL_Color cols[2] = {{0, 0, 0, 0}, {255, 0, 255, 0}};
            SDL_SetColors(s, cols, 0, 2);
        }
        SDL_FillRect(s, 0, SDL_MapRGB(s->format, 0, 0, 0));
        Uint32 magenta = SDL_MapRGB(s->format, 255, 0, 255);
        PutPixelAt(s, 2, 1, magenta);
        std::string name = "d" + std::to_string(c.bpp) + ".bmp";
        ASSERT_EQ(1, IImage->SaveBMP(name.c_str(), s));
        SDL_Surface* shown = SDL_DisplayFormat(s);
        ASSERT_NE(nullptr, shown);
        const Uint32 shownMagenta = RGBAAt(shown, 2, 1);  // 565 keeps 5 bits of red and blue
        SDL_FreeSurface(shown);
        SDL_FreeSurface(s);

        EXPECT_EQ(1, IImage->isBMP(name.c_str()));
        SDL_Surface* back = IImage->LoadIMG(name.c_str());
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(Kandorix.screen->format->BitsPerPixel, back->format->BitsPerPixel);
        EXPECT_EQ(NO_COLORKEY, back->format->colorkey);
        EXPECT_FALSE(back->flags & SDL_SRCCOLORKEY);
        EXPECT_EQ(shownMagenta, RGBAAt(back, 2, 1));
        EXPECT_EQ(0u, shownMagenta & 0x00FF0000u);
        EXPECT_EQ(0x000000FFu, RGBAAt(back, 0, 0));
        SDL_FreeSurface(back);
    }
}

TEST(BmpFiles, FailuresAreReportedAndLogged) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    EXPECT_EQ(nullptr, IImage->LoadBMP("missing.bmp"));
    EXPECT_NE(std::string::npos, log.Tail().find(" \xB7 [IImage->LoadBMP(missing.bmp)] Error: file not found.\n"));
    EXPECT_EQ(0, IImage->SaveBMP("x.bmp", 0));
    EXPECT_NE(std::string::npos, log.Tail().find(" \xB7 [IImage->SaveBMP(x.bmp,0)] Error: surface is null.\n"));

    SDL_Surface* s = SDL_CreateRGBSurface(0, 2, 2, 24, 0, 0, 0, 0);
    std::string dir = ScratchDir("bmpdir");
    EXPECT_EQ(0, IImage->SaveBMP(dir.c_str(), s));
    EXPECT_NE(std::string::npos, log.Tail().find("[IImage->SaveBMP(" + dir + ")] Error"));
    SDL_SetError("left over from elsewhere");  // SDL judges its own result by this string
    EXPECT_EQ(1, IImage->SaveBMP("fine/ok.bmp", s));
    EXPECT_EQ(1, IImage->isBMP("fine/ok.bmp"));
    SDL_FreeSurface(s);
}

// An OS/2 BMP header (12-byte info header, 16-bit sides) without pixels.
std::string Os2BmpHeader(uint16_t width, uint16_t height, uint16_t bitCount) {
    std::string b(26, '\0');
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, 26);
    Put32(b, 10, 26);  // offset of the pixel data
    Put32(b, 14, 12);  // header size
    Put16(b, 18, width);
    Put16(b, 20, height);
    Put16(b, 22, 1);  // planes
    Put16(b, 24, bitCount);
    return b;
}

// Surfaces that SDL decodes but nothing can convert are refused with the
// loader's error, on every path that reads an image file; with a 32-bit
// screen, where the display-format step would read through them. SDL's
// reader makes the surface a header describes before it reads a row, so a
// header is judged before that, as its decode would come to: a surface SDL
// cannot hold as such a size, rows past the end of the file as SDL's failed
// read. Without that, files of a few dozen bytes make it allocate 1.2 GiB
// (the fuzzer's header: 83,886,210 rows top-down), 2 GiB or more; the image
// fuzz target replays them under a 1 GiB allocation limit.
TEST(BmpFiles, UnusableDecodedSurfacesAreRefused) {
    Library lib(true);
    ASSERT_TRUE(lib.ok);
    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    struct Case {
        const char* file;
        std::string bytes;
        const char* error;  // LoadBMP's
    } cases[] = {
        {"bits0804.bmp", BmpBitCount0x0804(), "unsupported image (unsupported depth)"},
        {"height80000000.bmp", BmpHeight0x80000000(), "unsupported image (unsupported size)"},
        {"rows83886210.bmp", BmpBytes(36, (uint32_t)-83886210, 32, 0), "unsupported image (unsupported size)"},
        {"os2_4gib.bmp", Os2BmpHeader(16383, 65535, 32), "unsupported image (unsupported size)"},
        {"bits22_1gib.bmp", BmpBytes(16383, 32767, 22, 4), "unsupported image (unsupported depth)"},
        {"short_2gib.bmp", BmpBytes(16383, 32767, 32, 4), "file not found"},
        {"short_1bit.bmp", BmpBytes(65532, 32767, 1, 4), "file not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(c.file, c.bytes);
        log.Reset();
        EXPECT_EQ(nullptr, IImage->LoadBMP(c.file));
        EXPECT_TRUE(log.Has(std::string(" \xB7 [IImage->LoadBMP(") + c.file + ")] Error: " + c.error + ".\n"))
            << log.Tail();
        log.Reset();
        EXPECT_EQ(nullptr, IImage->LoadIMG(c.file));
        if (std::string(c.error).find("unsupported image") == 0) {
            EXPECT_TRUE(log.Has("Error: unsupported image")) << log.Tail();
        }
        EXPECT_EQ(0, IImage->isBMP(c.file));
        EXPECT_EQ(255, Kandorix_CFont().Test(c.file));
    }
    EXPECT_EQ(182u, BmpBitCount0x0804().size());
    // A header of the same kind with its rows in the file loads, top-down too.
    for (uint32_t height : {2u, (uint32_t)-2}) {
        SCOPED_TRACE(std::to_string((int32_t)height) + " rows");
        WriteFile("whole.bmp", BmpBytes(3, height, 32, 3 * 2 * 4));
        EXPECT_EQ(1, IImage->isBMP("whole.bmp"));
        SDL_Surface* s = IImage->LoadBMP("whole.bmp");
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(3, s->w);
        EXPECT_EQ(2, s->h);
        SDL_FreeSurface(s);
    }
}

// A bit count SDL keeps only in part (0xD618: 24 bits claimed, 195 bytes per
// pixel, pitch 0) is refused by every call that loads an image file, with the
// loader's own error, with and without a screen.
TEST(BmpFiles, ImpossibleBitCountIsRefusedByEveryLoader) {
    const char* file = "bits_d618.bmp";
    WriteFile(file, BmpBitCount0xD618());
    const std::string unusable = "Error: unsupported image (pixel layout does not match its depth).\n";
    struct Loader {
        const char* what;
        std::function<bool()> refused;  // true when the call gave its failure result
        std::string message;            // what it logged
    } loaders[] = {
        {"LoadBMP", [&] { return IImage->LoadBMP(file) == nullptr; }, "[IImage->LoadBMP(bits_d618.bmp)] " + unusable},
        {"LoadIMG", [&] { return IImage->LoadIMG(file) == nullptr; }, "[IImage->LoadBMP(bits_d618.bmp)] " + unusable},
        {"Save of LoadBMP", [&] { return IImage->Save("d618.dpf", "a", IImage->LoadBMP(file)) == 0; },
         "Error: surface or name is null"},
        {"CTile::Create", [&] { return Kandorix_CTile().Create(file, "t") == 0; },
         "[CTile::Create('bits_d618.bmp','t')] Error: it was not possible to load the given image file"},
        {"CFont::Create", [&] { return Kandorix_CFont().Create(file) == 255; },
         "[CFont::Create('bits_d618.bmp')] Error: it was not possible to load the given image file"},
        {"CFont::Test", [&] { return Kandorix_CFont().Test(file) == 255; },
         "[CFont::Test('bits_d618.bmp')] " + unusable},
        {"CSprite::Create", [&] { return Kandorix_CSprite().Create(file, "s", 8, 8) == 0; },
         "[CSprite::Create('bits_d618.bmp','s')] Error: it was not possible to load the given image file"},
    };
    for (bool screen : {false, true}) {
        Library lib(screen);
        ASSERT_TRUE(lib.ok);
        LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
        for (const Loader& l : loaders) {
            SCOPED_TRACE(std::string(l.what) + (screen ? " with a screen" : " without a screen"));
            log.Reset();
            EXPECT_TRUE(l.refused());
            EXPECT_TRUE(log.Has(l.message)) << log.Tail();
        }
    }
}

// LoadIMG recognises a file by its content, whatever its name says, and
// decodes it once: the result is the one of LoadBMP or LoadPNG.
TEST(BmpFiles, LoadIMGPicksTheReaderByContent) {
    Library lib(true);
    ASSERT_TRUE(lib.ok);
    SDL_Surface* s = SDL_CreateRGBSurface(0, 5, 3, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(s, 0, SDL_MapRGB(s->format, 10, 200, 30));
    ASSERT_EQ(1, IImage->SaveBMP("bmp_named.png", s));
    ASSERT_EQ(0, IImage->SavePNG("png_named.bmp", s, 6));
    SDL_FreeSurface(s);
    WriteFile("bm_junk", "BM this is not a bitmap");
    for (const char* file : {"bmp_named.png", "png_named.bmp"}) {
        SCOPED_TRACE(file);
        SDL_Surface* back = IImage->LoadIMG(file);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(5, back->w);
        EXPECT_EQ(0x0AC81EFFu, RGBAAt(back, 4, 2));
        EXPECT_EQ(NO_COLORKEY, back->format->colorkey);
        SDL_FreeSurface(back);
    }
    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    EXPECT_EQ(nullptr, IImage->LoadIMG("bm_junk"));
    EXPECT_EQ("", log.Tail());  // not an image: null without a message
}

// A FIFO (or any file that is not a regular one) takes the loaders' "cannot
// be opened" path instead of blocking the caller.
TEST(ImageFiles, LoadersDoNotBlockOnAFifo) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    std::string fifo = ScratchDir("fifo") + "/image.png";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    int png = 0, bmp = 1;
    SDL_Surface *a = (SDL_Surface*)1, *b = (SDL_Surface*)1, *c = (SDL_Surface*)1;
    EXPECT_TRUE(ReturnsWithoutBlockingOn(fifo, [&] { png = IImage->isPNG(fifo.c_str()); }));
    EXPECT_TRUE(ReturnsWithoutBlockingOn(fifo, [&] { bmp = IImage->isBMP(fifo.c_str()); }));
    EXPECT_TRUE(ReturnsWithoutBlockingOn(fifo, [&] { a = IImage->LoadPNG(fifo.c_str()); }));
    EXPECT_TRUE(ReturnsWithoutBlockingOn(fifo, [&] { b = IImage->LoadBMP(fifo.c_str()); }));
    EXPECT_TRUE(ReturnsWithoutBlockingOn(fifo, [&] { c = IImage->LoadIMG(fifo.c_str()); }));
    int fontTest = 0;
    EXPECT_TRUE(ReturnsWithoutBlockingOn(fifo, [&] { fontTest = Kandorix_CFont().Test(fifo.c_str()); }));
    EXPECT_EQ(255, fontTest);
    EXPECT_TRUE(log.Has("[CFont::Test('" + fifo + "')] Error: it was not possible to load the given image file.\n"));
    EXPECT_EQ(-1, png);
    EXPECT_EQ(0, bmp);
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(nullptr, c);
    EXPECT_TRUE(log.Has("[IImage->LoadBMP(" + fifo + ")] Error: file not found.\n"));
    // A folder is no image either.
    EXPECT_EQ(-1, IImage->isPNG(ScratchDir("afolder").c_str()));
}

// Saves of an image without pixels are refused before any file is touched.
TEST(ImageFiles, EmptySurfacesAreNotSaved) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    SDL_Surface* empty = SDL_CreateRGBSurface(0, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(nullptr, empty);
    WriteFile("kept.png", "older picture");
    WriteFile("kept.bmp", "older picture");
    EXPECT_EQ(-1, IImage->SavePNG("kept.png", empty, 6));
    EXPECT_TRUE(log.Has(" \xB7 [IImage->SavePNG(kept.png)] Error: the surface is empty.\n"));
    EXPECT_EQ(0, IImage->SaveBMP("kept.bmp", empty));
    EXPECT_TRUE(log.Has(" \xB7 [IImage->SaveBMP(kept.bmp)] Error: the surface is empty.\n"));
    EXPECT_EQ("older picture", ReadFile("kept.png"));
    EXPECT_EQ("older picture", ReadFile("kept.bmp"));

    remove("empty.dpf");
    EXPECT_EQ(0, IImage->Save("empty.dpf", "nothing", empty));
    EXPECT_TRUE(log.Has(" \xB7 [IImage->Save('empty.dpf','nothing')] Error: the surface is empty.\n"));
    EXPECT_FALSE(FileExists("empty.dpf"));
    int dpf = IStuffDPF->Create("images.dpf");
    ASSERT_GT(dpf, 0);
    EXPECT_EQ(0, IImage->Save(dpf, "nothing", empty));
    EXPECT_TRUE(log.Has("[IImage->Save(" + std::to_string(dpf) + ",'nothing')] Error: the surface is empty.\n"));
    IStuffDPF->Close(dpf);
    SDL_FreeSurface(empty);
}

namespace {

// An image file as SDL decodes it, without any conversion.
SDL_Surface* ReadBack(const std::string& file, bool png) {
    if (!png) return SDL_LoadBMP(file.c_str());
    SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
    SDL_Surface* s = rw ? IImage->IInternal->LoadPNG_RW(rw) : 0;
    if (rw) SDL_RWclose(rw);
    return s;
}

}  // namespace

// A save that does not fit (in the middle of the writing, or only when the
// last buffered bytes reach the disk as the file is closed) fails with its
// error, leaves no partial file and keeps an older file of the name intact.
TEST(ImageFiles, SavesOnAFullDiskFailAndKeepTheOlderFile) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    std::string mnt = ScratchDir("fulldisk");
    if (system(("mount -t tmpfs -o size=64k tmpfs '" + mnt + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    SDL_Surface* small = SDL_CreateRGBSurface(0, 4, 4, 24, 0xFF, 0xFF00, 0xFF0000, 0);  // fits the stream's buffer
    SDL_Surface* big = SDL_CreateRGBSurface(0, 96, 96, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    for (int i = 0; i < 96 * 96; ++i) PutPixelAt(big, i % 96, i / 96, (Uint32)i * 2654435761u >> 8);
    SDL_SetColorKey(big, SDL_SRCCOLORKEY, PixelAt(big, 3, 0));
    WriteFile(mnt + "/old.png", "older picture");
    WriteFile(mnt + "/old.bmp", "older picture");
    ASSERT_TRUE(FillUp(mnt + "/filler"));
    const std::set<std::string> before = FolderEntries(mnt);

    struct Case {
        const char* what;
        bool png;
        SDL_Surface* surface;
        const char* name;
    } cases[] = {{"small PNG, fails at close", true, small, "new.png"},
                 {"small PNG over an older file", true, small, "old.png"},
                 {"big PNG, fails while written", true, big, "new.png"},
                 {"big PNG over an older file", true, big, "old.png"},
                 {"small BMP, fails at close", false, small, "new.bmp"},
                 {"small BMP over an older file", false, small, "old.bmp"},
                 {"big BMP through the plain copy", false, big, "new.bmp"},
                 {"big BMP over an older file", false, big, "old.bmp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = mnt + "/" + c.name;
        log.Reset();
        if (c.png) {
            EXPECT_EQ(-1, IImage->SavePNG(path.c_str(), c.surface, 6));
            EXPECT_TRUE(log.Has(" \xB7 [IImage->SavePNG(" + path + ")] Error: the file could not be written.\n"))
                << log.Tail();
        } else {
            EXPECT_EQ(0, IImage->SaveBMP(path.c_str(), c.surface));
            EXPECT_TRUE(log.Has(" \xB7 [IImage->SaveBMP(" + path + ")] Error: the file could not be written.\n"))
                << log.Tail();
        }
        EXPECT_EQ(before, FolderEntries(mnt));
        EXPECT_TRUE(ReadFile(mnt + "/old.png") == "older picture");
        EXPECT_TRUE(ReadFile(mnt + "/old.bmp") == "older picture");
    }

    // With room again the same saves replace the older files.
    remove((mnt + "/filler").c_str());
    EXPECT_EQ(0, IImage->SavePNG((mnt + "/old.png").c_str(), big, 6));
    EXPECT_EQ(1, IImage->SaveBMP((mnt + "/old.bmp").c_str(), big));
    EXPECT_EQ((std::set<std::string>{"old.bmp", "old.png"}), FolderEntries(mnt));
    for (bool png : {true, false}) {
        SDL_Surface* back = ReadBack(mnt + (png ? "/old.png" : "/old.bmp"), png);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(RGBAAt(big, 95, 95) | 0xFF, RGBAAt(back, 95, 95) | 0xFF);
        SDL_FreeSurface(back);
    }
    EXPECT_EQ(0, system(("umount '" + mnt + "'").c_str()));
    SDL_FreeSurface(small);
    SDL_FreeSurface(big);
}

// A save replaces the file a link names (the link stays), keeps the older
// file's permissions, and writes a device in place rather than replacing it.
TEST(ImageFiles, SavesReplaceWhatTheNameStandsFor) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    SDL_Surface* s = SDL_CreateRGBSurface(0, 3, 2, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    std::string dir = ScratchDir("replace");
    for (bool png : {true, false}) {
        SCOPED_TRACE(png ? "PNG" : "BMP");
        auto save = [&](const std::string& f) {
            return png ? IImage->SavePNG(f.c_str(), s, 6) == 0 : IImage->SaveBMP(f.c_str(), s) == 1;
        };
        const char* targetName = png ? "target.png" : "target.bmp";
        std::string target = dir + "/" + targetName;
        std::string link = dir + (png ? "/link.png" : "/link.bmp");
        WriteFile(target, "older picture");
        ASSERT_EQ(0, chmod(target.c_str(), 0640));
        ASSERT_EQ(0, symlink(targetName, link.c_str()));
        ASSERT_TRUE(save(link));
        struct stat st;
        ASSERT_EQ(0, lstat(link.c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(0, stat(target.c_str(), &st));
        EXPECT_EQ(0640u, st.st_mode & 07777);
        SDL_Surface* back = ReadBack(target, png);
        EXPECT_NE(nullptr, back);
        if (back) SDL_FreeSurface(back);

        if (FileExists("/dev/null")) {
            EXPECT_TRUE(save("/dev/null"));
            ASSERT_EQ(0, stat("/dev/null", &st));
            EXPECT_TRUE(S_ISCHR(st.st_mode));
        }
    }
    for (const std::string& name : FolderEntries(dir)) EXPECT_EQ(std::string::npos, name.find(".part")) << name;
    SDL_FreeSurface(s);
}

// A save to a FIFO or a folder fails at once, says why
// and leaves the name as it was. A FIFO that nobody read blocked every save
// for ever: the file was opened for writing as it stood.
TEST(ImageFiles, SavesRefuseWhatIsNoFileAtOnce) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    SDL_Surface* s = SDL_CreateRGBSurface(0, 3, 2, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    std::string dir = ScratchDir("nofile");
    std::string fifo = dir + "/pipe.img", folder = dir + "/folder.img";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    LogCapture log(kLogFile, LOG_LEVEL_INFO, "image tests");
    for (const std::string& target : {fifo, folder}) {
        SCOPED_TRACE(target);
        int png = 0, bmp = 1;
        log.Reset();
        EXPECT_TRUE(ReturnsWithoutBlockingOn(fifo, [&] { png = IImage->SavePNG(target.c_str(), s, 6); }));
        EXPECT_TRUE(ReturnsWithoutBlockingOn(fifo, [&] { bmp = IImage->SaveBMP(target.c_str(), s); }));
        EXPECT_EQ(-1, png);
        EXPECT_EQ(0, bmp);
        EXPECT_TRUE(log.Has(" \xB7 [IImage->SavePNG(" + target +
                            ")] Error: the file could not be written (not a regular file).\n"))
            << log.Tail();
        EXPECT_TRUE(log.Has(" \xB7 [IImage->SaveBMP(" + target +
                            ")] Error: the file could not be written (not a regular file).\n"));
    }
    struct stat st;
    ASSERT_EQ(0, stat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ((std::set<std::string>{"folder.img", "pipe.img"}), FolderEntries(dir));
    EXPECT_TRUE(FolderEntries(folder).empty());
    SDL_FreeSurface(s);
}

// New files get 0666 and new folders 0777, less the umask, as every tool
// makes them (they were their owner's alone: 0600 and 0700); a file saved
// over keeps its own mode.
TEST(ImageFiles, NewFilesAndFoldersFollowTheUmask) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    SDL_Surface* s = SDL_CreateRGBSurface(0, 3, 2, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    for (mode_t mask : {022, 077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        std::string dir = ScratchDir("umask");
        WriteFile(dir + "/old.png", "older");
        WriteFile(dir + "/old.bmp", "older");
        ASSERT_EQ(0, chmod((dir + "/old.png").c_str(), 0604));
        ASSERT_EQ(0, chmod((dir + "/old.bmp").c_str(), 0604));
        {
            UmaskScope scope(mask);
            EXPECT_EQ(0, IImage->SavePNG((dir + "/made/sub/new.png").c_str(), s, 6));
            EXPECT_EQ(1, IImage->SaveBMP((dir + "/other/new.bmp").c_str(), s));
            EXPECT_EQ(0, IImage->SavePNG((dir + "/old.png").c_str(), s, 6));
            EXPECT_EQ(1, IImage->SaveBMP((dir + "/old.bmp").c_str(), s));
        }
        EXPECT_EQ((int)(0777 & ~mask), PermissionsOf(dir + "/made"));
        EXPECT_EQ((int)(0777 & ~mask), PermissionsOf(dir + "/made/sub"));
        EXPECT_EQ((int)(0777 & ~mask), PermissionsOf(dir + "/other"));
        EXPECT_EQ((int)(0666 & ~mask), PermissionsOf(dir + "/made/sub/new.png"));
        EXPECT_EQ((int)(0666 & ~mask), PermissionsOf(dir + "/other/new.bmp"));
        EXPECT_EQ(0604, PermissionsOf(dir + "/old.png"));
        EXPECT_EQ(0604, PermissionsOf(dir + "/old.bmp"));
    }
    SDL_FreeSurface(s);
}

// What a file holds is the surface's own pixels, whatever its key, its
// alpha and its layout; the surface's settings are as they were afterwards.
// A BMP holds no alpha channel: per-pixel alpha keeps its colours there.
TEST(ImageFiles, SavedPixelsAreTheSurfaces) {
    Library lib(false);
    ASSERT_TRUE(lib.ok);
    const SDL_Color colours[8] = {{0, 0, 0, 0},     {200, 40, 16, 0}, {255, 255, 255, 0}, {8, 128, 248, 0},
                                  {96, 200, 64, 0}, {255, 0, 255, 0}, {40, 40, 40, 0},    {248, 252, 8, 0}};
    const Uint8 alphas[8] = {255, 0, 128, 1, 254, 64, 200, 32};
    struct Case {
        const char* what;
        int bpp;
        Uint32 r, g, b, a;
        bool key;  // the key is pixel 1's colour
        int surfaceAlpha;  // -1: none
    } cases[] = {
        {"32-bit, key", 32, 0xFF0000, 0xFF00, 0xFF, 0, true, -1},
        {"32-bit, surface alpha 128", 32, 0xFF0000, 0xFF00, 0xFF, 0, false, 128},
        {"32-bit, key and surface alpha", 32, 0xFF0000, 0xFF00, 0xFF, 0, true, 128},
        {"32-bit, per-pixel alpha", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false, 255},
        {"32-bit R,G,B,A bytes, per-pixel alpha", 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false, 255},
        {"24-bit B,G,R, key", 24, 0xFF0000, 0xFF00, 0xFF, 0, true, -1},
        {"24-bit R,G,B, surface alpha 100", 24, 0xFF, 0xFF00, 0xFF0000, 0, false, 100},
        {"16-bit 565, key and surface alpha", 16, 0xF800, 0x07E0, 0x001F, 0, true, 128},
        {"8-bit palette, key and surface alpha", 8, 0, 0, 0, 0, true, 128},
    };
    for (const Case& c : cases) {
        SDL_Surface* s = SDL_CreateRGBSurface(0, 4, 2, c.bpp, c.r, c.g, c.b, c.a);
        ASSERT_NE(nullptr, s);
        if (c.bpp == 8) SDL_SetColors(s, (SDL_Color*)colours, 0, 8);
        for (int i = 0; i < 8; ++i) {
            const SDL_Color& k = colours[i];
            PutPixelAt(s, i % 4, i / 4, c.bpp == 8 ? (Uint32)i : SDL_MapRGBA(s->format, k.r, k.g, k.b, alphas[i]));
        }
        if (c.key) SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, PixelAt(s, 1, 0));
        if (c.surfaceAlpha >= 0) SDL_SetAlpha(s, SDL_SRCALPHA, (Uint8)c.surfaceAlpha);
        const Uint32 flags = s->flags & (SDL_SRCALPHA | SDL_SRCCOLORKEY | SDL_RLEACCELOK);
        const Uint32 key = s->format->colorkey;
        const Uint8 alpha = s->format->alpha;
        for (bool png : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (png ? ", PNG" : ", BMP"));
            std::string file = png ? "own.png" : "own.bmp";
            if (png)
                ASSERT_EQ(0, IImage->SavePNG(file.c_str(), s, 6));
            else
                ASSERT_EQ(1, IImage->SaveBMP(file.c_str(), s));
            EXPECT_EQ(flags, s->flags & (SDL_SRCALPHA | SDL_SRCCOLORKEY | SDL_RLEACCELOK));
            EXPECT_EQ(key, s->format->colorkey);
            EXPECT_EQ(alpha, s->format->alpha);
            SDL_Surface* back = ReadBack(file, png);
            ASSERT_NE(nullptr, back);
            ASSERT_EQ(4, back->w);
            ASSERT_EQ(2, back->h);
            const bool alphaKept = png && c.a != 0;
            for (int i = 0; i < 8; ++i) {
                SCOPED_TRACE(i);
                Uint8 r, g, b, a, br, bg, bb, ba;
                SDL_GetRGBA(PixelAt(s, i % 4, i / 4), s->format, &r, &g, &b, &a);
                SDL_GetRGBA(PixelAt(back, i % 4, i / 4), back->format, &br, &bg, &bb, &ba);
                // Compared at the bits the surface holds (565 keeps 5 or 6 of 8).
                const SDL_PixelFormat* f = s->format;
                EXPECT_EQ(r >> f->Rloss, br >> f->Rloss);
                EXPECT_EQ(g >> f->Gloss, bg >> f->Gloss);
                EXPECT_EQ(b >> f->Bloss, bb >> f->Bloss);
                EXPECT_EQ(alphaKept ? alphas[i] : 255, ba);
            }
            SDL_FreeSurface(back);
        }
        SDL_FreeSurface(s);
    }
}
