// Writes the seed corpus of fuzz_image into the folder given: small PNG files
// of every colour type and bit depth (plain and interlaced, with and without
// transparency) and BMP files of 1 to 32 bits (bottom-up, top-down and with
// colour masks).
#include <png.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/Core.h"

static const int kW = 5, kH = 3;  // an odd width, so BMP rows carry padding

// Counts the seeds written; main fails when it stays 0.
static int g_written = 0;

static void Seed(const std::string& dir, const std::string& name, const std::string& bytes) {
    g_written += WriteSeedFile(dir, name, -1, bytes);
}

// ---------------------------------------------------------------------------
// PNG through libpng into memory
// ---------------------------------------------------------------------------
static void AppendBytes(png_structp png, png_bytep data, png_size_t len) {
    ((std::string*)png_get_io_ptr(png))->append((const char*)data, len);
}

// libpng asks for a flush function, but the output goes into a string, so there is nothing to
// flush.
static void NoFlush(png_structp) {}

// Any sample pattern will do; the value only has to vary across the image.
static std::string MakePNG(int colorType, int depth, bool interlaced, bool transparency) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
    png_infop info = png ? png_create_info_struct(png) : 0;
    // On any libpng error, control comes back here through longjmp. The structures are freed, and
    // the empty result makes PNGSeeds skip that variant.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, kW, kH, depth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Four palette colours. A 1-bit image can only index 0 and 1, so it gets two.
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {40, 80, 120}};
    // Palette images get alphas 0 and 128 for indices 0 and 1. Grey and RGB images instead get the
    // single transparent colour in key: grey 1 or RGB (1, 1, 1).
    png_byte alphas[2] = {0, 128};
    png_color_16 key = {0, 1, 1, 1, 1};
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, depth == 1 ? 2 : 4);
        if (transparency) png_set_tRNS(png, info, alphas, 2, 0);
    } else if (transparency) {
        png_set_tRNS(png, info, 0, 0, &key);
    }
    png_write_info(png, info);
    int channels = png_get_channels(png, info);
    // Bits per row, rounded up to bytes. For example, RGB at 16 bits is 5 × 3 × 16 = 240 bits, or
    // 30 bytes; grey at 1 bit is 5 bits, or 1 byte.
    size_t rowBytes = ((size_t)kW * channels * depth + 7) / 8;
    std::vector<png_byte> rows(rowBytes * kH);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = (png_byte)(i * 37 + 11);
    // Masking with 0x03 keeps an 8-bit index within 0..3; at 4 bits, 0x33 keeps both indices of a
    // byte within 0..3. Indices of 1 and 2 bits cannot pass 1 and 3, so they fit their palettes as
    // they are.
    if (colorType == PNG_COLOR_TYPE_PALETTE && depth >= 4)  // indices within the palette
        for (size_t i = 0; i < rows.size(); ++i) rows[i] &= depth == 8 ? 0x03 : 0x33;
    std::vector<png_bytep> pointers(kH);
    // All rows point into one buffer; png_write_image runs the Adam7 passes itself when
    // interlacing is set.
    for (int y = 0; y < kH; ++y) pointers[y] = &rows[y * rowBytes];
    png_write_image(png, pointers.data());
    png_write_end(png, 0);
    png_destroy_write_struct(&png, &info);
    return out;
}

static void PNGSeeds(const std::string& dir) {
    struct Kind {
        const char* name;
        int colorType;
        int depths[5];
    } kinds[] = {{"gray", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
                 {"graya", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
                 {"rgb", PNG_COLOR_TYPE_RGB, {8, 16}},
                 {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
                 {"palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}}};
    for (const Kind& k : kinds)
        for (int depth : k.depths) {
            // depths is zero-padded to five entries, so the first 0 ends that kind's list.
            if (!depth) break;
            bool alpha = (k.colorType & PNG_COLOR_MASK_ALPHA) != 0;
            // The PNG standard forbids tRNS on colour types with an alpha channel, so those types
            // get only the two interlace variants. The others also get transparency, giving names
            // such as png_gray4_adam7_trns.
            for (int variant = 0; variant < (alpha ? 2 : 4); ++variant) {
                bool interlaced = variant & 1, transparency = (variant & 2) != 0;
                std::string name = std::string("png_") + k.name + std::to_string(depth) + (interlaced ? "_adam7" : "") +
                                   (transparency ? "_trns" : "");
                std::string bytes = MakePNG(k.colorType, depth, interlaced, transparency);
                if (bytes.empty()) continue;
                Seed(dir, name + ".png", bytes);
            }
        }
}

// ---------------------------------------------------------------------------
// BMP written field by field
// ---------------------------------------------------------------------------
static void Put16(std::string& s, uint16_t v) {
    unsigned char b[2];
    PutLE16(b, v);
    s.append((const char*)b, 2);
}

static void Put32(std::string& s, uint32_t v) {
    unsigned char b[4];
    PutLE32(b, v);
    s.append((const char*)b, 4);
}

// A BMP with a 40-byte info header; masks (red, green, blue) select
// BI_BITFIELDS; topDown stores a negative height.
static std::string MakeBMP(int bits, bool topDown, const uint32_t* masks) {
    // Depths of 1, 4 and 8 bits get 2, 16 and 256 palette entries; deeper images get none.
    int colors = bits <= 8 ? (1 << bits) : 0;
    // Rows pad to 4 bytes. At 24 bits a row is 5 × 24 = 120 bits, or 15 bytes, stored as 16; at 1
    // bit it is 5 bits, stored as 4 bytes.
    size_t rowBytes = (((size_t)kW * bits + 31) / 32) * 4;
    // The pixels start after the 14-byte file header, the 40-byte info header, 12 bytes of masks
    // if any, and 4 bytes per palette entry: at 8 bits, 14 + 40 + 1024 = 1078.
    uint32_t offset = 14 + 40 + (masks ? 12 : 0) + colors * 4;
    std::string s;
    s += "BM";
    Put32(s, offset + (uint32_t)(rowBytes * kH));
    Put32(s, 0);
    Put32(s, offset);
    Put32(s, 40);
    Put32(s, kW);
    // A negative height marks top-down rows; cast to uint32, it is stored in two's complement.
    Put32(s, topDown ? (uint32_t)-kH : (uint32_t)kH);
    Put16(s, 1);
    Put16(s, (uint16_t)bits);
    Put32(s, masks ? 3 : 0);  // BI_BITFIELDS or BI_RGB
    Put32(s, (uint32_t)(rowBytes * kH));
    // 2835 pixels per metre is about 72 dpi, both horizontally and vertically.
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, colors);
    Put32(s, 0);
    if (masks)
        for (int i = 0; i < 3; ++i) Put32(s, masks[i]);
    for (int i = 0; i < colors; ++i) Put32(s, (uint32_t)(i * 0x00102030u) & 0x00FFFFFF);
    for (size_t i = 0; i < rowBytes * kH; ++i) s += (char)(i * 29 + 7);
    return s;
}

static void BMPSeeds(const std::string& dir) {
    // Red, green and blue masks: 5-6-5 at 16 bits and 8-8-8 at 32 bits.
    static const uint32_t k565[3] = {0xF800, 0x07E0, 0x001F};
    static const uint32_t k8888[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    const int bits[] = {1, 4, 8, 16, 24, 32};
    // Six depths, each bottom-up and top-down, plus the two BI_BITFIELDS files make 14 BMP seeds.
    for (int b : bits) {
        std::string name = "bmp" + std::to_string(b);
        Seed(dir, name + ".bmp", MakeBMP(b, false, 0));
        Seed(dir, name + "_topdown.bmp", MakeBMP(b, true, 0));
    }
    Seed(dir, "bmp16_bitfields.bmp", MakeBMP(16, false, k565));
    Seed(dir, "bmp32_bitfields.bmp", MakeBMP(32, false, k8888));
}

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    PNGSeeds(dir);
    BMPSeeds(dir);
    printf("%d seeds\n", g_written);
    return g_written > 0 ? 0 : 1;
}
