// Image fixtures for the graphics suites: PNG files written with libpng
// directly (so the library's reader is checked against an independent
// writer), a plain PNG decoder for checking what the library wrote, chunk
// access, hostile BMP headers, and small surface helpers.
#pragma once

#include <SDL/SDL.h>
#include <png.h>
#include <setjmp.h>
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

struct PngSpec {
    int width = 1;
    int height = 1;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    bool allowBadIndex = false;  // pixels may name entries past the palette
    std::vector<png_color> palette;
    std::vector<png_byte> trans;  // palette alpha table
    bool hasTransColor = false;
    png_color_16 transColor = {0, 0, 0, 0, 0};
    std::vector<unsigned char> rows;  // packed rows as stored in the file, height x rowbytes
};

namespace imgfix {
inline void AppendData(png_structp png, png_bytep data, size_t len) {
    std::string* out = (std::string*)png_get_io_ptr(png);
    out->append((const char*)data, len);
}
inline void NoFlush(png_structp) {}
struct MemReader {
    const std::string* src;
    size_t pos;
};
inline void ReadData(png_structp png, png_bytep data, size_t len) {
    MemReader* r = (MemReader*)png_get_io_ptr(png);
    if (r->pos + len > r->src->size()) png_error(png, "short");
    memcpy(data, r->src->data() + r->pos, len);
    r->pos += len;
}
}  // namespace imgfix

inline size_t PngRowBytes(const PngSpec& s) {
    int channels = s.colorType == PNG_COLOR_TYPE_RGB         ? 3
                   : s.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                   : s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                              : 1;
    return ((size_t)s.width * channels * s.bitDepth + 7) / 8;
}

// The PNG file bytes that the description asks for ("" when libpng refuses it).
inline std::string EncodePng(const PngSpec& s) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(s.height);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &out, imgfix::AppendData, imgfix::NoFlush);
    if (s.allowBadIndex) png_set_benign_errors(png, 1);  // a warning, not an error
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), (int)s.palette.size());
    if (!s.trans.empty() || s.hasTransColor)
        png_set_tRNS(png, info, s.trans.empty() ? 0 : s.trans.data(), (int)s.trans.size(),
                     s.hasTransColor ? &s.transColor : 0);
    png_write_info(png, info);
    size_t rb = PngRowBytes(s);
    for (int y = 0; y < s.height; ++y) rows[y] = (png_bytep)s.rows.data() + y * rb;
    if (s.interlaced) png_set_interlace_handling(png);
    png_write_image(png, rows.data());
    png_write_end(png, 0);
    png_destroy_write_struct(&png, &info);
    return out;
}

// What a PNG file holds, without transformations.
struct PngContent {
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    int colorType = -1, bitDepth = 0;
    std::vector<png_byte> trans;  // palette alpha table
    bool hasTransColor = false;
    std::vector<png_color> palette;
    std::vector<std::vector<unsigned char>> rows;
};

inline PngContent DecodePng(const std::string& bytes) {
    PngContent c;
    imgfix::MemReader reader = {&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, 0);
        PngContent none;
        return none;
    }
    png_set_read_fn(png, &reader, imgfix::ReadData);
    png_read_info(png, info);
    c.width = png_get_image_width(png, info);
    c.height = png_get_image_height(png, info);
    c.colorType = png_get_color_type(png, info);
    c.bitDepth = png_get_bit_depth(png, info);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_bytep t = 0;
        int n = 0;
        png_color_16p col = 0;
        png_get_tRNS(png, info, &t, &n, &col);
        if (t && c.colorType == PNG_COLOR_TYPE_PALETTE) c.trans.assign(t, t + n);
        c.hasTransColor = c.colorType != PNG_COLOR_TYPE_PALETTE;
    }
    png_colorp pal = 0;
    int npal = 0;
    if (png_get_PLTE(png, info, &pal, &npal)) c.palette.assign(pal, pal + npal);
    size_t rb = png_get_rowbytes(png, info);
    c.rows.assign(c.height, std::vector<unsigned char>(rb));
    std::vector<png_bytep> rp(c.height);
    for (png_uint_32 y = 0; y < c.height; ++y) rp[y] = c.rows[y].data();
    png_read_image(png, rp.data());
    png_destroy_read_struct(&png, &info, 0);
    c.ok = true;
    return c;
}

// The concatenated data of every chunk of that type.
inline std::string PngChunkData(const std::string& bytes, const char* type) {
    std::string out;
    size_t pos = 8;
    while (pos + 12 <= bytes.size()) {
        const unsigned char* p = (const unsigned char*)bytes.data() + pos;
        size_t len = ((size_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (pos + 12 + len > bytes.size()) break;
        if (memcmp(p + 4, type, 4) == 0) out.append(bytes, pos + 8, len);
        pos += 12 + len;
    }
    return out;
}

// One chunk as a file holds it: length, type, data, CRC. `claimed` is the
// length field written (the data's own length unless given).
inline std::string PngChunk(const char* type, const std::string& data, int64_t claimed = -1) {
    uint32_t len = claimed < 0 ? (uint32_t)data.size() : (uint32_t)claimed;
    std::string c;
    for (int i = 3; i >= 0; --i) c += (char)(len >> (8 * i));
    std::string body = std::string(type, 4) + data;
    uint32_t crc = (uint32_t)crc32(0, (const Bytef*)body.data(), (uInt)body.size());
    c += body;
    for (int i = 3; i >= 0; --i) c += (char)(crc >> (8 * i));
    return c;
}

// The file with `chunks` placed right after its IHDR (where every ancillary
// chunk may stand).
inline std::string PngWithChunksAfterIHDR(const std::string& bytes, const std::string& chunks) {
    const size_t afterIHDR = 8 + 12 + 13;
    return bytes.substr(0, afterIHDR) + chunks + bytes.substr(afterIHDR);
}

// The file with all its image data in one IDAT chunk, as some writers make it.
inline std::string PngWithOneIDAT(const std::string& bytes) {
    std::string out = bytes.substr(0, 8), idat = PngChunkData(bytes, "IDAT");
    size_t pos = 8;
    bool placed = false;
    while (pos + 12 <= bytes.size()) {
        const unsigned char* p = (const unsigned char*)bytes.data() + pos;
        size_t len = ((size_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (memcmp(p + 4, "IDAT", 4) != 0)
            out.append(bytes, pos, 12 + len);
        else if (!placed)
            out += PngChunk("IDAT", idat), placed = true;
        pos += 12 + len;
    }
    return out;
}

// zlib's FLEVEL bits of the image data: 0 fastest, 1 fast, 2 default, 3 best.
inline int PngZlibLevelBits(const std::string& bytes) {
    std::string idat = PngChunkData(bytes, "IDAT");
    return idat.size() < 2 ? -1 : ((unsigned char)idat[1] >> 6);
}

// The filter byte of every row of a non-interlaced PNG.
inline std::vector<int> PngRowFilters(const std::string& bytes, size_t rowBytes, size_t rows) {
    std::string idat = PngChunkData(bytes, "IDAT");
    std::vector<unsigned char> raw((rowBytes + 1) * rows);
    uLongf len = raw.size();
    std::vector<int> filters;
    if (uncompress(raw.data(), &len, (const Bytef*)idat.data(), idat.size()) != Z_OK) return filters;
    for (size_t y = 0; y < rows; ++y) filters.push_back(raw[y * (rowBytes + 1)]);
    return filters;
}

// Pixel value at (x, y) of any depth, read with the surface locked.
inline Uint32 PixelAt(SDL_Surface* s, int x, int y) {
    SDL_LockSurface(s);
    const Uint8* p = (const Uint8*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
    Uint32 v = 0;
    switch (s->format->BytesPerPixel) {
        case 1: v = *p; break;
        case 2: v = *(const Uint16*)p; break;
        case 3: v = p[0] | (p[1] << 8) | (p[2] << 16); break;
        default: v = *(const Uint32*)p; break;
    }
    SDL_UnlockSurface(s);
    return v;
}

inline void PutPixelAt(SDL_Surface* s, int x, int y, Uint32 v) {
    SDL_LockSurface(s);
    Uint8* p = (Uint8*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
        case 1: *p = (Uint8)v; break;
        case 2: *(Uint16*)p = (Uint16)v; break;
        case 3: p[0] = (Uint8)v; p[1] = (Uint8)(v >> 8); p[2] = (Uint8)(v >> 16); break;
        default: *(Uint32*)p = v; break;
    }
    SDL_UnlockSurface(s);
}

// Red, green, blue, alpha of a pixel as one 0xRRGGBBAA value.
inline Uint32 RGBAAt(SDL_Surface* s, int x, int y) {
    Uint8 r, g, b, a;
    SDL_GetRGBA(PixelAt(s, x, y), s->format, &r, &g, &b, &a);
    return ((Uint32)r << 24) | (g << 16) | (b << 8) | a;
}

// A BMP file (BITMAPINFOHEADER, no palette, pixel data at offset 54) with the
// header fields given and `dataBytes` bytes of 0x5A after it: enough to write
// hostile headers that SDL's reader accepts.
inline std::string BmpBytes(uint32_t width, uint32_t height, uint16_t bitCount, size_t dataBytes) {
    std::string b(54 + dataBytes, '\x5A');
    auto put = [&b](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = (char)(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, (uint32_t)b.size(), 4);
    put(6, 0, 4);
    put(10, 54, 4);  // offset of the pixel data
    put(14, 40, 4);  // header size
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);  // planes
    put(28, bitCount, 2);
    put(30, 0, 4);  // no compression
    put(34, (uint32_t)dataBytes, 4);
    put(38, 2835, 4);
    put(42, 2835, 4);
    put(46, 0, 4);  // colours used
    put(50, 0, 4);
    return b;
}

// BMPs that SDL decodes into surfaces no conversion can use: a bit count of
// 0x0804 (a 4-bit surface without a palette, 182 bytes), a height of
// 0x80000000 (a negative surface height), and a bit count of 0xD618 on a
// 344 x 8 header without pixels (54 bytes: 24 bits per pixel claimed, 195
// bytes per pixel and a pitch of 0).
inline std::string BmpBitCount0x0804() { return BmpBytes(16, 16, 0x0804, 128); }
inline std::string BmpHeight0x80000000() { return BmpBytes(1, 0x80000000u, 24, 4); }
inline std::string BmpBitCount0xD618() { return BmpBytes(344, 8, 0xD618, 0); }
