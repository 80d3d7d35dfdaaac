// Private declarations shared by the library's sources: the private classes
// that more than one file reaches, little-endian field helpers for every
// on-disk and on-wire record, and small holders that release foreign
// resources on every return path. Nothing here is part of the public header.
#ifndef KANDORIX_INTERNAL_H
#define KANDORIX_INTERNAL_H

#include "Kandorix.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

class TiXmlDocument;
class TiXmlElement;

// The middle dot that opens every log message (ISO-8859-1 byte 0xB7) is
// written as "\xB7" in the message literals.

// ---------------------------------------------------------------------------
// Main object's private part
// ---------------------------------------------------------------------------
struct sXMLSlot {
    TiXmlDocument* doc;
    TiXmlElement* node;
};

class cInternalMain {
public:
    Uint8* keystate;
    char szVersion[64];
    char szCopyright[32];
    Uint32* pCRCTable;
    Uint32 mt[624];
    int mti;
    sXMLSlot xml[10];
    Uint8 bInit;
    Uint8 bCRCReady;
    RenderCallback pRenderCallback;
    int iLogicState;
    Uint32 iLogicTicks;
    Uint32 iLogicPrevTicks;
    int iLogicPending;
    // Pacing accumulators are kept in double precision: in single precision
    // the logic clock drifts after minutes and stops after hours.
    double fElapsed;
    double fFramesDue;
    double fLogicTime;
    Uint32 iRenderTicks;
    Uint32 iRenderPrevTicks;
    double fRenderTime;

    int GetCPUFeatures();
    void InitCRC32();

    // Main-loop helpers (01_Main.cpp).
    void RefreshInput(Kandorix_Main* owner);
    void RenderStep(Kandorix_Main* owner);
};

// Frees every document still open in the XML slots (04_XML.cpp).
void CloseXMLSlots(cInternalMain* in);

// ---------------------------------------------------------------------------
// Little-endian fields: every stored record is read and written through these.
// ---------------------------------------------------------------------------
static inline void PutLE16(unsigned char* p, uint16_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
static inline void PutLE32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}
static inline uint16_t GetLE16(const unsigned char* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
static inline uint32_t GetLE32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// ---------------------------------------------------------------------------
// Resource holders
// ---------------------------------------------------------------------------
class FileHolder {
public:
    explicit FileHolder(FILE* f = 0) : fp(f) {}
    ~FileHolder() { Reset(0); }
    void Reset(FILE* f) {
        if (fp) fclose(fp);
        fp = f;
    }
    FILE* Release() {
        FILE* f = fp;
        fp = 0;
        return f;
    }
    FILE* fp;

private:
    FileHolder(const FileHolder&);
    FileHolder& operator=(const FileHolder&);
};

class FdHolder {
public:
    explicit FdHolder(int f = -1) : fd(f) {}
    ~FdHolder() { Reset(-1); }
    void Reset(int f) {
        if (fd >= 0) close(fd);
        fd = f;
    }
    int Release() {
        int f = fd;
        fd = -1;
        return f;
    }
    int fd;

private:
    FdHolder(const FdHolder&);
    FdHolder& operator=(const FdHolder&);
};

class SurfaceHolder {
public:
    explicit SurfaceHolder(SDL_Surface* s = 0) : surface(s) {}
    ~SurfaceHolder() { Reset(0); }
    void Reset(SDL_Surface* s) {
        if (surface) SDL_FreeSurface(surface);
        surface = s;
    }
    SDL_Surface* Release() {
        SDL_Surface* s = surface;
        surface = 0;
        return s;
    }
    SDL_Surface* surface;

private:
    SurfaceHolder(const SurfaceHolder&);
    SurfaceHolder& operator=(const SurfaceHolder&);
};

// Bounded copy that always terminates (n is the destination's size).
static inline void CopyBounded(char* dst, const char* src, size_t n) {
    if (n == 0) return;
    if (!src) src = "";
    size_t len = strnlen(src, n - 1);
    memcpy(dst, src, len);
    dst[len] = 0;
}

// ---------------------------------------------------------------------------
// Processor description (05_CPU.cpp): the log pieces, GetCPUName's text (without
// the feature names) and the copy core for a vendor text, family and model.
// ---------------------------------------------------------------------------
struct sCPUDescription {
    char logVendor[64];  // " \xB7 Running on ..." piece
    char logModel[48];   // model piece; empty for a vendor other than 'A' or 'G'
    char name[48];
    int core;
};
void DescribeCPU(const char* vendor, int family, int model, sCPUDescription* out);

// Running CRC-32 for data read in pieces: start with 0xFFFFFFFF, complement
// the end value; equals Kandorix.CRC32 over the whole (07_Tools.cpp).
Uint32 CRC32Continue(Uint32 running, const unsigned char* p, size_t len);

// ---------------------------------------------------------------------------
// Graphics helpers (20_Image.cpp): the 40-byte stored pixel format that IMG,
// TILE2/TILB2, FONT2 and SPR2 blocks carry, the checked surface built from a
// block, and the conversions every image loader shares.
// ---------------------------------------------------------------------------
#define STORED_FORMAT_SIZE 40
#define STORED_PALETTE_SIZE 1024  // 256 entries of red, green, blue, unused

// The record's fields; the pointer bytes and the padding are not kept.
struct StoredPixelFormat {
    Uint8 BitsPerPixel;
    Uint8 BytesPerPixel;
    Uint8 Rloss, Gloss, Bloss, Aloss;
    Uint8 Rshift, Gshift, Bshift, Ashift;
    Uint32 Rmask, Gmask, Bmask, Amask;
    Uint32 colorkey;
    Uint8 alpha;
};

// Writes fmt as the 40-byte record at out (pointer bytes and padding zero).
void WriteStoredPixelFormat(unsigned char* out, const SDL_PixelFormat* fmt);
// Same, with the colour key and alpha given instead of fmt's.
void WriteStoredPixelFormat(unsigned char* out, const SDL_PixelFormat* fmt, Uint32 colorkey, Uint8 alpha);
void ReadStoredPixelFormat(const unsigned char* in, StoredPixelFormat* out);

// Writes the 256 palette entries (1024 bytes) of an 8-bit surface; entries the
// palette lacks are zero.
void WriteStoredPalette(unsigned char* out, const SDL_Surface* surface);

// Builds the software surface (flags 0) that a block describes and copies
// its pixel rows and, at 8 bits per pixel, the 256 palette entries that
// follow them. area/areaSize are the block's bytes from the first pixel row
// on through the palette (nothing after it). Refuses, with null and a reason
// for the caller's message in *why: width or height 0 or beyond SDL's limits,
// a depth other than 8, 15, 16, 24, 32, or an areaSize other than
// pitch x height (+1024 at 8 bits per pixel). Colour key and alpha untouched.
SDL_Surface* CreateSurfaceFromBlock(uint64_t width, uint64_t height, const StoredPixelFormat* fmt,
                                    const unsigned char* area, uint64_t areaSize, const char** why);

// Bytes from the first pixel row through the palette that such a surface
// needs (0 for a shape SDL cannot hold), in 64-bit arithmetic.
uint64_t StoredAreaSize(uint64_t width, uint64_t height, unsigned bitsPerPixel);

// Per-pixel alpha: SDL_SRCALPHA set and the format's alpha 255.
int HasPerPixelAlpha(const SDL_Surface* surface);

// SDL_ConvertSurface for every internal conversion: a colour key that is
// NO_COLORKEY or outside the source's palette is dropped for the call (SDL
// would look it up in the palette), then put back on the source unchanged.
SDL_Surface* ConvertSurfaceKeySafe(SDL_Surface* src, SDL_PixelFormat* fmt, Uint32 flags);

// The display-format step: when CheckSurfaceFormat reports another format,
// converts with SDL_DisplayFormatAlpha (perPixel; the result's format alpha
// set to 255) or SDL_DisplayFormat, guarded like ConvertSurfaceKeySafe, and
// frees the original. Returns the surface to use; null when the conversion
// failed (the original is freed too). *converted (may be null) = 1 when a
// conversion took place.
SDL_Surface* DisplayFormatStep(SDL_Surface* surface, int perPixel, int* converted);
// The conversion alone, without the CheckSurfaceFormat test (for loaders
// that change the surface only when it is converted); same results.
SDL_Surface* ConvertToDisplayFormat(SDL_Surface* surface, int perPixel);
// The alpha kind of a surface for Info dumps: "per-pixel", "per-surface (a)" or "disabled".
void DescribeAlpha(const SDL_Surface* s, char* out, size_t size);

// The image interface's private part: the PNG reader and writer on SDL
// streams (21_PNGBMP.cpp); no state.
struct png_struct_def;
class cInternalImage {
public:
    SDL_Surface* LoadPNG_RW(SDL_RWops* src);
    int SavePNG_RW(SDL_RWops* dst, SDL_Surface* surface, int level);
    static void png_read_data(png_struct_def* png, unsigned char* data, size_t length);
    static void png_write_data(png_struct_def* png, unsigned char* data, size_t length);
};


// Archive file name for messages: empty for a handle that names no open
// archive, or when the archive interface does not exist.
static inline const char* ArchiveFileName(int dpf) {
    const char* name = IStuffDPF ? IStuffDPF->GetFilename(dpf) : 0;
    return name ? name : "";
}

// Appends one block through the archive interface; the AddData result.
static inline int AddArchiveBlock(int dpf, const char* name, const char* type, Uint8 mode, const void* data,
                                  Uint32 size) {
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    CopyBounded(blk.name, name, sizeof(blk.name));
    CopyBounded(blk.type, type, sizeof(blk.type));
    blk.mode = mode;
    blk.size = size;
    blk.data = (char*)data;
    return IStuffDPF->AddData(dpf, &blk);
}

// ---------------------------------------------------------------------------
// Raw pixel read (22_Primitives.cpp, 24_Collision.cpp): the value at (x, y),
// which the caller keeps inside a surface it has locked. A 3-byte pixel is
// built channel by channel from byte shift/8; a shift past the pixel (Ashift
// 24 in a 24-bit format) is skipped rather than read from the next pixel.
// ---------------------------------------------------------------------------
static inline Uint32 ReadSurfacePixel(const SDL_Surface* s, int x, int y) {
    const Uint8* row = (const Uint8*)s->pixels + (size_t)y * s->pitch;
    switch (s->format->BytesPerPixel) {
        case 1: return row[x];
        case 2: return ((const Uint16*)row)[x];
        case 3: {
            const Uint8* p = row + 3 * x;
            const SDL_PixelFormat* f = s->format;
            const Uint8 shifts[4] = {f->Rshift, f->Gshift, f->Bshift, f->Ashift};
            Uint32 value = 0;
            for (int i = 0; i < 4; ++i)
                if (shifts[i] < 24) value |= (Uint32)p[shifts[i] / 8] << shifts[i];
            return value;
        }
        case 4: return ((const Uint32*)row)[x];
    }
    return 0;
}

#endif
