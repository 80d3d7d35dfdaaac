// Images: the image interface and its "IMG" archive blocks, plus the graphics
// helpers every block loader shares (the stored 40-byte pixel format, checked
// surfaces built from block bytes, key-safe conversions, the display-format step).
#include "Internal.h"

#include <stdint.h>

#include <new>

// ---------------------------------------------------------------------------
// Stored pixel format (40 bytes, little-endian)
// ---------------------------------------------------------------------------
void WriteStoredPixelFormat(unsigned char* out, const SDL_PixelFormat* fmt, Uint32 colorkey, Uint8 alpha) {
    // Bytes 4 to 13 take depth, bytes per pixel, then the R, G, B, A losses and shifts; 16 to 31
    // take the masks, 32 the key and 36 the alpha; all other bytes stay zero.
    memset(out, 0, STORED_FORMAT_SIZE);  // the pointer bytes mean nothing in a file
    out[4] = fmt->BitsPerPixel;
    out[5] = fmt->BytesPerPixel;
    out[6] = fmt->Rloss;
    out[7] = fmt->Gloss;
    out[8] = fmt->Bloss;
    out[9] = fmt->Aloss;
    out[10] = fmt->Rshift;
    out[11] = fmt->Gshift;
    out[12] = fmt->Bshift;
    out[13] = fmt->Ashift;
    PutLE32(out + 16, fmt->Rmask);
    PutLE32(out + 20, fmt->Gmask);
    PutLE32(out + 24, fmt->Bmask);
    PutLE32(out + 28, fmt->Amask);
    PutLE32(out + 32, colorkey);
    out[36] = alpha;
}

// Stores the format's own key and alpha; Save uses the longer form so that a surface without a key
// is stored as NO_COLORKEY.
void WriteStoredPixelFormat(unsigned char* out, const SDL_PixelFormat* fmt) {
    WriteStoredPixelFormat(out, fmt, fmt->colorkey, fmt->alpha);
}

// Reads back the fields at the offsets WriteStoredPixelFormat uses and ignores the zero bytes; in
// must hold at least 37 bytes.
void ReadStoredPixelFormat(const unsigned char* in, StoredPixelFormat* out) {
    out->BitsPerPixel = in[4];
    out->BytesPerPixel = in[5];
    out->Rloss = in[6];
    out->Gloss = in[7];
    out->Bloss = in[8];
    out->Aloss = in[9];
    out->Rshift = in[10];
    out->Gshift = in[11];
    out->Bshift = in[12];
    out->Ashift = in[13];
    out->Rmask = GetLE32(in + 16);
    out->Gmask = GetLE32(in + 20);
    out->Bmask = GetLE32(in + 24);
    out->Amask = GetLE32(in + 28);
    out->colorkey = GetLE32(in + 32);
    out->alpha = in[36];
}

// Four bytes per colour (r, g, b, unused); colours past 256 are dropped, and everything else, or
// all of it without a palette, stays zero.
void WriteStoredPalette(unsigned char* out, const SDL_Surface* surface) {
    memset(out, 0, STORED_PALETTE_SIZE);
    const SDL_Palette* pal = surface->format->palette;
    if (!pal) return;
    int n = pal->ncolors < 256 ? pal->ncolors : 256;
    for (int i = 0; i < n; ++i) {
        out[i * 4] = pal->colors[i].r;
        out[i * 4 + 1] = pal->colors[i].g;
        out[i * 4 + 2] = pal->colors[i].b;
        out[i * 4 + 3] = pal->colors[i].unused;
    }
}

// ---------------------------------------------------------------------------
// Surfaces built from block bytes
// ---------------------------------------------------------------------------
// SDL 1.2 keeps the pitch in 16 bits, rectangle sizes in 16 bits and the
// pixel buffer size in an int; beyond these its surfaces break silently.
static const uint64_t kMaxSide = 65535;
// The largest multiple of 4 that fits in 16 bits, since pitches here are rounded up to 4 bytes.
static const uint64_t kMaxPitch = 65532;
static const uint64_t kMaxPixelBytes = 0x7FFFFFFF;

static int IsStoredDepth(unsigned bpp) { return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32; }

// Gives the exact size a pixel area must have, or 0 for an unsupported depth or size. Rows are
// rounded up to 4 bytes: width 3 at 24 bits is 9 bytes, padded to 12, so a 3x2 image needs 24; an
// 8-bit image adds the palette.
uint64_t StoredAreaSize(uint64_t width, uint64_t height, unsigned bitsPerPixel) {
    if (!IsStoredDepth(bitsPerPixel) || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return 0;
    uint64_t pitch = (width * ((bitsPerPixel + 7) / 8) + 3) & ~(uint64_t)3;
    if (pitch > kMaxPitch || pitch * height > kMaxPixelBytes) return 0;
    return pitch * height + (bitsPerPixel == 8 ? STORED_PALETTE_SIZE : 0);
}

// Builds a new surface, owned by the caller, from a pixel area exactly StoredAreaSize long; on
// failure it returns null and sets *why, when why is given.
SDL_Surface* CreateSurfaceFromBlock(uint64_t width, uint64_t height, const StoredPixelFormat* fmt,
                                    const unsigned char* area, uint64_t areaSize, const char** why) {
    const char* dummy;
    if (!why) why = &dummy;
    if (!IsStoredDepth(fmt->BitsPerPixel)) {
        *why = "unsupported depth";
        return 0;
    }
    uint64_t expected = StoredAreaSize(width, height, fmt->BitsPerPixel);
    if (expected == 0) {
        *why = "unsupported size";
        return 0;
    }
    if (areaSize != expected) {
        *why = "pixel area does not match the image size";
        return 0;
    }
    SDL_Surface* s = SDL_CreateRGBSurface(0, (int)width, (int)height, fmt->BitsPerPixel, fmt->Rmask, fmt->Gmask,
                                          fmt->Bmask, fmt->Amask);
    if (!s) {
        *why = "surface could not be created";
        return 0;
    }
    // SDL picks its own pitch, so the size test is repeated with it: the memcpy then neither
    // overreads the area nor overruns the pixels.
    uint64_t pixelBytes = (uint64_t)s->pitch * height;
    int paletted = fmt->BitsPerPixel == 8;
    if (pixelBytes + (paletted ? STORED_PALETTE_SIZE : 0) != areaSize || (paletted && !s->format->palette)) {
        SDL_FreeSurface(s);
        *why = "pixel area does not match the image size";
        return 0;
    }
    memcpy(s->pixels, area, (size_t)pixelBytes);
    if (paletted) {
        SDL_Palette* pal = s->format->palette;
        const unsigned char* p = area + pixelBytes;
        int n = pal->ncolors < 256 ? pal->ncolors : 256;
        for (int i = 0; i < n; ++i) {
            pal->colors[i].r = p[i * 4];
            pal->colors[i].g = p[i * 4 + 1];
            pal->colors[i].b = p[i * 4 + 2];
            pal->colors[i].unused = p[i * 4 + 3];
        }
    }
    return s;
}

// Per-pixel alpha is recognised by SDL_SRCALPHA with surface alpha 255, which
// ConvertToDisplayFormat sets on its per-pixel results; null gives 0.
int HasPerPixelAlpha(const SDL_Surface* surface) {
    return surface && (surface->flags & SDL_SRCALPHA) && surface->format->alpha == 255;
}

// ---------------------------------------------------------------------------
// Key-safe conversions
// ---------------------------------------------------------------------------
// SDL_ConvertSurface reads a colour key through the source's palette; a key
// that names no entry (NO_COLORKEY above all) would read past its end.
class UnusableKeyDrop {
public:
    // Clears the key only when SDL_SRCCOLORKEY is set and the key is NO_COLORKEY or, with a
    // palette, at or past its colour count.
    explicit UnusableKeyDrop(SDL_Surface* s) : surface(0), flags(0), key(0) {
        if (!s || !(s->flags & SDL_SRCCOLORKEY)) return;
        const SDL_Palette* pal = s->format->palette;
        Uint32 k = s->format->colorkey;
        if (k != NO_COLORKEY && (!pal || k < (Uint32)pal->ncolors)) return;
        surface = s;
        flags = s->flags & (SDL_SRCCOLORKEY | SDL_RLEACCELOK);
        key = k;
        SDL_SetColorKey(s, 0, 0);
    }
    // Restores the key on every way out, so the caller's surface ends as it began even if the
    // conversion failed.
    ~UnusableKeyDrop() {
        if (surface) SDL_SetColorKey(surface, flags, key);
    }

private:
    SDL_Surface* surface;
    Uint32 flags;
    Uint32 key;
    UnusableKeyDrop(const UnusableKeyDrop&);
    UnusableKeyDrop& operator=(const UnusableKeyDrop&);
};

// Converts into a new surface owned by the caller; src keeps its key, which is dropped only while
// SDL_ConvertSurface runs.
SDL_Surface* ConvertSurfaceKeySafe(SDL_Surface* src, SDL_PixelFormat* fmt, Uint32 flags) {
    if (!src || !fmt) return 0;
    UnusableKeyDrop drop(src);
    return SDL_ConvertSurface(src, fmt, flags);
}

// Takes ownership: the input is freed whether or not the conversion worked, so callers keep only
// the returned pointer, null on failure.
SDL_Surface* ConvertToDisplayFormat(SDL_Surface* surface, int perPixel) {
    if (!surface) return 0;
    SDL_Surface* out;
    {
        // The guard has its own scope so it restores the key before the surface is freed, never
        // after.
        UnusableKeyDrop drop(surface);
        out = perPixel ? SDL_DisplayFormatAlpha(surface) : SDL_DisplayFormat(surface);
    }
    SDL_FreeSurface(surface);
    // Marks the per-pixel result so HasPerPixelAlpha recognises it.
    if (out && perPixel) out->format->alpha = 255;
    return out;
}

// When CheckSurfaceFormat returns 0 the surface comes back unchanged with *converted 0; otherwise
// it is consumed, and *converted is 1 only for a non-null result.
SDL_Surface* DisplayFormatStep(SDL_Surface* surface, int perPixel, int* converted) {
    if (converted) *converted = 0;
    if (!surface) return 0;
    if (!CheckSurfaceFormat(surface)) return surface;
    SDL_Surface* out = ConvertToDisplayFormat(surface, perPixel);
    if (out && converted) *converted = 1;
    return out;
}

// ---------------------------------------------------------------------------
// Image interface
// ---------------------------------------------------------------------------
static const unsigned kImageHeaderSize = 8 + STORED_FORMAT_SIZE;

Kandorix_IImage::Kandorix_IImage() : IInternal(new (std::nothrow) cInternalImage) {
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IImage] Interfaz created.\n");
}

Kandorix_IImage::~Kandorix_IImage() {
    delete IInternal;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IImage] Interfaz deleted.\n");
}

// Stores 32-bit little-endian width and height, the stored pixel format, the rows at the copy's
// pitch and, for 8 bits, the palette; returns AddArchiveBlock's result or 0.
int Kandorix_IImage::Save(int dpf, const char* name, SDL_Surface* surface) {
    if (dpf < 1) return 0;
    if (!surface || !name) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IImage->Save(%d,'%s')] Error: surface or name is null.\n", dpf,
                       name ? name : "");
        return 0;
    }
    if (!IStuffDPF) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IImage->Save(%d,'%s')] Error: the archive interface does not exist.\n",
                       dpf, name);
        return 0;
    }
    if (strlen(name) > 31) {  // the block descriptor cannot carry it to AddData
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: name or type are too long. Maximum chars for name "
                       "is 32 and 8 for type.\n",
                       dpf, name);
        return 0;
    }
    // Same format and flags as the source, less SDL_HWSURFACE, so the pixels are read from a copy
    // in system memory.
    SurfaceHolder copy(ConvertSurfaceKeySafe(surface, surface->format, surface->flags & ~SDL_HWSURFACE));
    if (!copy.surface) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IImage->Save(%d,'%s')] Error: the surface could not be copied: %s.\n",
                       dpf, name, SDL_GetError());
        return 0;
    }
    SDL_Surface* c = copy.surface;

    // A surface without SDL_SRCCOLORKEY has key field 0, which would make
    // black transparent on loading: it is stored as having no key.
    Uint32 key = (surface->flags & SDL_SRCCOLORKEY) ? surface->format->colorkey : NO_COLORKEY;
    int paletted = c->format->BitsPerPixel == 8;
    uint64_t pixelBytes = (uint64_t)c->pitch * (uint64_t)c->h;
    // Header, padded rows and optional palette: a 3x2 24-bit copy with pitch 12 gives the header
    // plus 24 bytes.
    uint64_t size = kImageHeaderSize + pixelBytes + (paletted ? STORED_PALETTE_SIZE : 0);
    if (size > 0xFFFFFFFFu) return 0;
    unsigned char* buf = new (std::nothrow) unsigned char[(size_t)size];
    if (!buf) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IImage->Save(%d,'%s')] Error: out of memory.\n", dpf, name);
        return 0;
    }
    PutLE32(buf, (uint32_t)c->w);
    PutLE32(buf + 4, (uint32_t)c->h);
    // The key chosen above and the original surface's alpha are stored, not the copy's.
    WriteStoredPixelFormat(buf + 8, c->format, key, surface->format->alpha);
    if (SDL_LockSurface(c) != 0) {
        delete[] buf;
        return 0;
    }
    memcpy(buf + kImageHeaderSize, c->pixels, (size_t)pixelBytes);
    SDL_UnlockSurface(c);
    if (paletted) WriteStoredPalette(buf + kImageHeaderSize + pixelBytes, c);

    int result = AddArchiveBlock(dpf, name, "IMG", DPF_MODE_UCL, buf, (Uint32)size);
    delete[] buf;
    return result;
}

// A missing file is created, an existing one opened; the archive is closed again whatever Save
// returned.
int Kandorix_IImage::Save(const char* file, const char* name, SDL_Surface* surface) {
    if (!file || !IStuffDPF) return 0;
    int dpf = access(file, F_OK) != 0 ? IStuffDPF->Create(file) : IStuffDPF->Open(file);
    if (dpf <= 0) return 0;
    int result = Save(dpf, name, surface);
    IStuffDPF->Close(dpf);
    return result;
}

// Applies the stored alpha and key to a surface built from a block.
static void ApplyStoredAlphaAndKey(SDL_Surface* s, const StoredPixelFormat* fmt) {
    // SDL_SRCALPHA already set with a stored alpha of 255 means per-pixel alpha, so neither
    // surface alpha nor key is touched.
    if ((s->flags & SDL_SRCALPHA) && fmt->alpha == 255) return;  // per-pixel alpha: neither
    // Stored 255 switches surface alpha off; any other value becomes per-surface alpha, so 128
    // gives a half-transparent image.
    if (fmt->alpha == 255)
        SDL_SetAlpha(s, 0, 255);
    else
        SDL_SetAlpha(s, SDL_SRCALPHA, fmt->alpha);
    if (fmt->colorkey != NO_COLORKEY) {
        SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, fmt->colorkey);
    } else {
        // SDL_SetColorKey with flag 0 leaves key 0; NO_COLORKEY is written over it so later
        // readers see no key rather than colour 0.
        SDL_SetColorKey(s, 0, 0);
        s->format->colorkey = NO_COLORKEY;
    }
}

// Rebuilds a surface from an "IMG" block, applies the stored alpha and key and converts non-8-bit
// images to the display format; returns a caller-owned surface or null with an error logged.
SDL_Surface* Kandorix_IImage::Load(int dpf, const char* name, sHeaderIPF* header) {
    if (dpf < 1 || !name) return 0;
    unsigned long hdr = (unsigned long)(uintptr_t)header;
    if (!IStuffDPF) {
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [IImage->Load('%s','%s',0x%lx)] Error: the archive interface does not exist.\n", "",
                       name, hdr);
        return 0;
    }
    DPF_BlockData blk;
    // Zeroed so that after a failed LoadBlock data is null and the delete[] below does nothing.
    memset(&blk, 0, sizeof(blk));
    if (IStuffDPF->LoadBlock(dpf, "IMG", name, &blk) <= 0 || !blk.data) {
        delete[] blk.data;
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IImage->Load('%s','%s',0x%lx)] Error: image not found.\n",
                       ArchiveFileName(dpf), name, hdr);
        return 0;
    }
    const unsigned char* data = (const unsigned char*)blk.data;
    StoredPixelFormat fmt;
    memset(&fmt, 0, sizeof(fmt));
    uint32_t width = 0, height = 0;
    SDL_Surface* s = 0;
    const char* why = "block too short";
    if (blk.size >= kImageHeaderSize) {
        width = GetLE32(data);
        height = GetLE32(data + 4);
        ReadStoredPixelFormat(data + 8, &fmt);
        s = CreateSurfaceFromBlock(width, height, &fmt, data + kImageHeaderSize, blk.size - kImageHeaderSize, &why);
    }
    // The block bytes are freed on every path; the surface holds its own copy of the pixels.
    delete[] blk.data;
    if (!s) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IImage->Load('%s','%s',0x%lx)] Error: invalid image block (%s).\n",
                       ArchiveFileName(dpf), name, hdr, why);
        return 0;
    }
    // Taken before ApplyStoredAlphaAndKey changes the flags, from the SDL_SRCALPHA the new surface
    // got at creation.
    int perPixel = (s->flags & SDL_SRCALPHA) && fmt.alpha == 255;
    ApplyStoredAlphaAndKey(s, &fmt);

    if (fmt.BitsPerPixel == 8) {
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [IImage->Load('%s','%s',0x%lx)] Warning: 8bits surface loaded, it could be a different "
                       "screen format.\n",
                       ArchiveFileName(dpf), name, hdr);
    } else {
        int converted = 0;
        // DisplayFormatStep may free s, so only its result is used; on failure there is nothing
        // left to free.
        s = DisplayFormatStep(s, perPixel, &converted);
        if (!s) {
            ILogSystem.Msg(LOG_LEVEL_ERROR,
                           " \xB7 [IImage->Load('%s','%s',0x%lx)] Error: the conversion to the display format "
                           "failed.\n",
                           ArchiveFileName(dpf), name, hdr);
            return 0;
        }
        if (converted && perPixel)
            ILogSystem.Msg(LOG_LEVEL_INFO,
                           " \xB7 [IImage->Load('%s','%s',0x%lx)] Info: surface with alpha per pixel loaded, it could "
                           "slow down your graphics system.\n",
                           ArchiveFileName(dpf), name, hdr);
    }
    // Written again after the conversion so a keyless image reads as keyless, as
    // ApplyStoredAlphaAndKey left it.
    if (fmt.colorkey == NO_COLORKEY) s->format->colorkey = NO_COLORKEY;

    // The header gets the stored values, not the converted surface's: bpp stays the stored depth.
    if (header) {
        header->width = width;
        header->height = height;
        header->bpp = fmt.BitsPerPixel;
        header->alpha = fmt.alpha;
        header->colorkey = fmt.colorkey;
        CopyBounded(header->name, name, sizeof(header->name));
    }
    return s;
}

SDL_Surface* Kandorix_IImage::Load(const char* file, const char* name, sHeaderIPF* header) {
    if (!file || !IStuffDPF) return 0;
    int dpf = IStuffDPF->Open(file);
    if (dpf <= 0) return 0;
    SDL_Surface* s = Load(dpf, name, header);
    IStuffDPF->Close(dpf);
    return s;
}

// Writes one of three descriptions, truncated to size; s must not be null, since the second test
// reads its flags.
void DescribeAlpha(const SDL_Surface* s, char* out, size_t size) {
    if (HasPerPixelAlpha(s))
        snprintf(out, size, "per-pixel");
    else if (s->flags & SDL_SRCALPHA)
        snprintf(out, size, "per-surface (%d)", s->format->alpha);
    else
        snprintf(out, size, "disabled");
}
