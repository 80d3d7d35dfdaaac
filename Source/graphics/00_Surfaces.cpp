// The graphics helpers every loader shares: the stored 40-byte pixel format,
// checked surfaces built from block bytes or read from files, key-safe
// conversions, the display-format step, the alpha description of Info dumps,
// and the one path for resources in archive blocks with the table of upgrades.
#include "graphics/Graphics.h"

#include <stdint.h>

#include <memory>
#include <new>

// ---------------------------------------------------------------------------
// Stored pixel format (40 bytes, little-endian)
// ---------------------------------------------------------------------------
void WriteStoredPixelFormat(unsigned char* out, const SDL_PixelFormat* fmt, Uint32 colorkey, Uint8 alpha) {
    memset(out, 0, STORED_FORMAT_SIZE);  // the pointer bytes mean nothing in a file
    // Fixed layout: bytes 4 to 13 hold the depth, bytes per pixel, the four losses and the four
    // shifts; 16 to 31 the R, G, B and A masks; 32 the colour key; 36 the surface alpha. Bytes 0
    // to 3, 14, 15 and 37 to 39 stay zero.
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

// Stores the format's own colour key and surface alpha, as SDL 1.2 keeps them in the pixel format.
void WriteStoredPixelFormat(unsigned char* out, const SDL_PixelFormat* fmt) {
    WriteStoredPixelFormat(out, fmt, fmt->colorkey, fmt->alpha);
}

// Reads back the offsets WriteStoredPixelFormat writes and checks none of them; the zero bytes are
// ignored. The caller checks the depth and masks before they reach SDL.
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

// Four bytes per entry (r, g, b, unused), at most 256 entries; entries past ncolors, or every byte
// when the surface has no palette, stay zero.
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
// The largest multiple of 4 that fits in 16 bits, since every stored pitch is rounded up to 4.
static const uint64_t kMaxPitch = 65532;
static const uint64_t kMaxPixelBytes = 0x7FFFFFFF;

// 15 counts as a stored depth; it takes 2 bytes per pixel through (bits + 7) / 8.
static int IsStoredDepth(unsigned bpp) { return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32; }

// The pitch is the row's bytes rounded up to 4: width 5 at 24 bits gives 15, stored as 16; width
// 21844 at 24 bits gives exactly 65532, while 21845 gives 65536 and is refused. The 64-bit
// arithmetic cannot overflow, since both factors are at most 65535 and 4.
int SurfaceSizeFits(uint64_t width, uint64_t height, unsigned bitsPerPixel) {
    if (!IsStoredDepth(bitsPerPixel) || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return 0;
    uint64_t pitch = (width * ((bitsPerPixel + 7) / 8) + 3) & ~(uint64_t)3;
    return pitch <= kMaxPitch && pitch * height <= kMaxPixelBytes;
}

// 1 when the byte ranges [pixels, pixels + h * pitch) of the two surfaces do not overlap; ranges
// that only touch count as apart.
int MemoryApart(const SDL_Surface* a, const SDL_Surface* b) {
    uintptr_t a0 = (uintptr_t)a->pixels, a1 = a0 + (size_t)a->h * a->pitch;
    uintptr_t b0 = (uintptr_t)b->pixels, b1 = b0 + (size_t)b->h * b->pitch;
    return a1 <= b0 || b1 <= a0;
}

// 0 for any size or depth SurfaceSizeFits refuses; otherwise the stored rows, plus a palette for 8
// bits: 3 by 2 at 8 bits gives pitch 4, so 8 bytes and STORED_PALETTE_SIZE.
uint64_t StoredAreaSize(uint64_t width, uint64_t height, unsigned bitsPerPixel) {
    if (!SurfaceSizeFits(width, height, bitsPerPixel)) return 0;
    uint64_t pitch = (width * ((bitsPerPixel + 7) / 8) + 3) & ~(uint64_t)3;
    return pitch * height + (bitsPerPixel == 8 ? STORED_PALETTE_SIZE : 0);
}

// ---------------------------------------------------------------------------
// Surfaces the effects make, and their locks
// ---------------------------------------------------------------------------
SDL_Surface* CreateSurfaceChecked(Uint32 flags, uint64_t width, uint64_t height, int bitsPerPixel, Uint32 rmask,
                                  Uint32 gmask, Uint32 bmask, Uint32 amask, const SDL_Palette* palette) {
    // A depth of zero or below is refused before it is cast to unsigned for the size check.
    if (bitsPerPixel <= 0 || !SurfaceSizeFits(width, height, (unsigned)bitsPerPixel)) return 0;
    SDL_Surface* s =
        SDL_CreateRGBSurface(flags, (int)width, (int)height, bitsPerPixel, rmask, gmask, bmask, amask);
    if (!s) return 0;
    SDL_Palette* own = s->format->palette;
    // The given colours are copied into the surface's own palette, at most as many as it holds,
    // and ncolors shrinks to the copied count: 16 given into 256 leaves 16; none given leaves
    // ncolors as it was.
    if (own && palette && palette->colors) {
        int n = palette->ncolors < own->ncolors ? palette->ncolors : own->ncolors;
        if (n > 0) memcpy(own->colors, palette->colors, (size_t)n * sizeof(SDL_Color));
        own->ncolors = n > 0 ? n : own->ncolors;
    }
    return s;
}

// Same depth, masks and palette as like, at a new size; like must have a format.
SDL_Surface* CreateSurfaceLike(Uint32 flags, uint64_t width, uint64_t height, const SDL_Surface* like) {
    const SDL_PixelFormat* f = like->format;
    return CreateSurfaceChecked(flags, width, height, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask,
                                f->palette);
}

// Locks through IPrimitives when that interface exists, held when it returns 1; otherwise through
// SDL, where a surface that needs no lock counts as held at once.
SurfaceLock::SurfaceLock(SDL_Surface* s) : surface(s), held(false) {
    if (!s) return;
    if (IPrimitives)
        held = IPrimitives->Lock(s) == 1;
    else
        held = !SDL_MUSTLOCK(s) || SDL_LockSurface(s) == 0;
}

// The release always goes through SDL_UnlockSurface, and only for a surface SDL_MUSTLOCK says
// needs it.
SurfaceLock::~SurfaceLock() {
    if (held && SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

SDL_Surface* CreateSurfaceFromBlock(uint64_t width, uint64_t height, const StoredPixelFormat* fmt,
                                    const unsigned char* area, uint64_t areaSize, const char** why) {
    const char* dummy;
    // Every failure below writes *why, so a null why is pointed at a local that is then ignored.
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
    // The stored rows are copied with one memcpy, so SDL's own pitch must equal the stored one: 5
    // by 2 at 24 bits stores 16-byte rows, an area of 32, and any other pitch SDL chose makes the
    // sum differ and the surface is freed.
    uint64_t pixelBytes = (uint64_t)s->pitch * height;
    int paletted = fmt->BitsPerPixel == 8;
    if (pixelBytes + (paletted ? STORED_PALETTE_SIZE : 0) != areaSize || (paletted && !s->format->palette)) {
        SDL_FreeSurface(s);
        *why = "pixel area does not match the image size";
        return 0;
    }
    memcpy(s->pixels, area, (size_t)pixelBytes);
    // The palette follows the pixel rows, four bytes per entry in the order WriteStoredPalette
    // writes them.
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

static const char kLayoutProblem[] = "pixel layout does not match its depth";

// Null when the shape is usable, else the text of the first failed check: depth, size, a missing
// palette at 8 bits, then bytes per pixel. The signed width and height catch negatives before they
// are cast.
const char* SurfaceShapeProblem(int64_t width, int64_t height, unsigned bitsPerPixel, unsigned bytesPerPixel,
                                int paletted) {
    if (!IsStoredDepth(bitsPerPixel)) return "unsupported depth";
    if (width < 1 || height < 1 || StoredAreaSize((uint64_t)width, (uint64_t)height, bitsPerPixel) == 0)
        return "unsupported size";
    if (bitsPerPixel == 8 && !paletted) return "8-bit image without a palette";
    // SDL keeps an odd bit count only in part (24 bits, yet 195 bytes per
    // pixel and a pitch of 0): its blits then read and write past the rows.
    if (bytesPerPixel != (bitsPerPixel + 7) / 8) return kLayoutProblem;
    return 0;
}

const char* FileSurfaceProblem(const SDL_Surface* surface) {
    if (!surface || !surface->format) return "no image";
    const SDL_PixelFormat* f = surface->format;
    const char* why = SurfaceShapeProblem(surface->w, surface->h, f->BitsPerPixel, f->BytesPerPixel, f->palette != 0);
    if (why) return why;
    // Beyond the shape, each row must be at least w times the bytes per pixel and the pixels must
    // be present.
    if (surface->pitch < surface->w * (int)f->BytesPerPixel || !surface->pixels) return kLayoutProblem;
    return 0;
}

// Per-pixel alpha is marked in the kit by SDL_SRCALPHA with a surface alpha of 255, as
// MarkPerPixelAlpha sets it keeping any RLEACCELOK flag.
int HasPerPixelAlpha(const SDL_Surface* surface) {
    return surface && (surface->flags & SDL_SRCALPHA) && surface->format->alpha == 255;
}

void MarkPerPixelAlpha(SDL_Surface* surface) {
    SDL_SetAlpha(surface, SDL_SRCALPHA | (surface->flags & SDL_RLEACCELOK), 255);
}

// ---------------------------------------------------------------------------
// Key-safe conversions
// ---------------------------------------------------------------------------
// SDL_ConvertSurface reads a colour key through the source's palette; a key
// that names no entry (NO_COLORKEY above all) would read past its end.
class UnusableKeyDrop {
public:
    explicit UnusableKeyDrop(SDL_Surface* s) : surface(0), flags(0), key(0) {
        if (!s || !(s->flags & SDL_SRCCOLORKEY)) return;
        const SDL_Palette* pal = s->format->palette;
        Uint32 k = s->format->colorkey;
        // A key within the palette, or any key other than NO_COLORKEY on a surface without one, is
        // left alone. With 16 colours, key 20 is dropped for the conversion and put back by the
        // destructor through SetSurfaceColorKey.
        if (k != NO_COLORKEY && (!pal || k < (Uint32)pal->ncolors)) return;
        surface = s;
        flags = s->flags & (SDL_SRCCOLORKEY | SDL_RLEACCELOK);
        key = k;
        SDL_SetColorKey(s, 0, 0);
    }
    ~UnusableKeyDrop() {
        if (surface) SetSurfaceColorKey(surface, flags, key);
    }

private:
    SDL_Surface* surface;
    Uint32 flags;
    Uint32 key;
    UnusableKeyDrop(const UnusableKeyDrop&);
    UnusableKeyDrop& operator=(const UnusableKeyDrop&);
};

SDL_Surface* ConvertSurfaceKeySafe(SDL_Surface* src, SDL_PixelFormat* fmt, Uint32 flags) {
    if (!src || !fmt) return 0;
    UnusableKeyDrop drop(src);
    // SDL 1.2.15 keys the copy only as its source is keyed; sdl12-compat keys
    // it with 0 when the flags ask for a key that the source does not have.
    if (!(src->flags & SDL_SRCCOLORKEY)) flags &= ~SDL_SRCCOLORKEY;
    return SDL_ConvertSurface(src, fmt, flags);
}

// Takes ownership: the input is freed whether or not the conversion worked. The inner scope ends
// first, so the key is restored before the free.
SDL_Surface* ConvertToDisplayFormat(SDL_Surface* surface, int perPixel) {
    if (!surface) return 0;
    SDL_Surface* out;
    {
        UnusableKeyDrop drop(surface);
        out = perPixel ? SDL_DisplayFormatAlpha(surface) : SDL_DisplayFormat(surface);
    }
    SDL_FreeSurface(surface);
    if (out && perPixel) MarkPerPixelAlpha(out);
    return out;
}

SDL_Surface* DisplayFormatStep(SDL_Surface* surface, int perPixel, int* converted) {
    if (converted) *converted = 0;
    if (!surface) return 0;
    // When CheckSurfaceFormat gives 0 the same surface comes back unconverted and *converted stays
    // 0; otherwise the input is consumed and the result may be null.
    if (!CheckSurfaceFormat(surface)) return surface;
    SDL_Surface* out = ConvertToDisplayFormat(surface, perPixel);
    if (out && converted) *converted = 1;
    return out;
}

// Per-pixel alpha is tested first, since it also carries SDL_SRCALPHA.
void DescribeAlpha(const SDL_Surface* s, char* out, size_t size) {
    if (HasPerPixelAlpha(s))
        snprintf(out, size, "per-pixel");
    else if (s->flags & SDL_SRCALPHA)
        snprintf(out, size, "per-surface (%d)", s->format->alpha);
    else
        snprintf(out, size, "disabled");
}

void DescribeColorKey(const SDL_Surface* s, eKeyText style, char* out, size_t size) {
    int paletted = s->format->BitsPerPixel == 8;
    // KEY_TEXT_INDEX_ALWAYS prints an 8-bit surface's key field as an index even when no key is
    // set; KEY_TEXT_COLOUR always decodes a set key to RGB through the surface's format.
    if (style == KEY_TEXT_INDEX_ALWAYS && paletted) {
        snprintf(out, size, "palette color number %d", (int)s->format->colorkey);
    } else if (!(s->flags & SDL_SRCCOLORKEY)) {
        snprintf(out, size, "disabled");
    } else if (style != KEY_TEXT_COLOUR && paletted) {
        snprintf(out, size, "palette color number %d", (int)s->format->colorkey);
    } else {
        Uint8 r, g, b;
        SDL_GetRGB(s->format->colorkey, s->format, &r, &g, &b);
        snprintf(out, size, "RGB(%d,%d,%d)", r, g, b);
    }
}

void LogImageMemory(const SDL_Surface* s) {
    // Integer kilobytes: a pitch of 640 over 480 rows shows 300.
    ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Surface of %d Kb located at %s\n", s->pitch * s->h / 1024,
                   (s->flags & SDL_HWSURFACE) ? "video memory" : "system memory");
}

void LogImageBlending(const SDL_Surface* s, eKeyText keyText) {
    char alpha[32];
    DescribeAlpha(s, alpha, sizeof(alpha));
    char key[48];
    DescribeColorKey(s, keyText, key, sizeof(key));
    ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Alpha blending: %s - Colorkey: %s\n", alpha, key);
}

// ---------------------------------------------------------------------------
// Resources in archive blocks
// ---------------------------------------------------------------------------
// Older block tags and the upgrade of each to the current layout: one row per
// tag, the function in its component's file.
static const sBlockUpgrade kBlockUpgrades[] = {
    {"TILE", "TILE2", UpgradeTileBlock},
    {"TILB", "TILB2", UpgradeTileBlock},
    {"FONT", "FONT2", UpgradeFontBlock},
    {"SPR", "SPR2", UpgradeSpriteBlock},
};

// Tags fill the archive block's type field, so its size bounds every tag copied here.
static const size_t kTagSize = sizeof(((DPF_BlockData*)0)->type);

// The row that upgrades to `tag`, with the older tag in oldTag; null for none.
static const sBlockUpgrade* FindBlockUpgrade(const char* tag, char* oldTag) {
    // First an exact match on a current tag gives the row's older tag.
    for (const sBlockUpgrade& row : kBlockUpgrades) {
        if (strcmp(tag, row.newTag) == 0) {
            CopyBounded(oldTag, row.oldTag, kTagSize);
            return &row;
        }
    }
    size_t len = strlen(tag);
    // Then any tag ending in '2' whose start is a known older tag: "TILEB2" matches "TILE" and
    // copies len - 1 characters, giving "TILEB". A tag as long as the field is refused so the copy
    // fits.
    if (len < 2 || len >= kTagSize || tag[len - 1] != '2') return 0;
    for (const sBlockUpgrade& row : kBlockUpgrades) {
        if (strncmp(tag, row.oldTag, strlen(row.oldTag)) == 0) {
            CopyBounded(oldTag, tag, len);  // without the final '2'
            return &row;
        }
    }
    return 0;
}

// The block's data into *out; 0 (and no data) when it is missing or empty.
static int LoadBlockInto(int dpf, const char* tag, const char* name, BlockHolder* out) {
    out->Free();
    memset(&out->blk, 0, sizeof(out->blk));
    // A block that loads with no data counts as missing, and the holder is left empty either way.
    if (IStuffDPF->LoadBlock(dpf, tag, name, &out->blk) <= 0 || !out->blk.data) {
        out->Free();
        return 0;
    }
    return 1;
}

char* ExtendOldBlock(const DPF_BlockData* old, Uint32 head, Uint32 formatAt, Uint32 tail, Uint32* newSize) {
    // The old block starts with head bytes whose first 8 are the width and height and which
    // contain the stored format at formatAt; the pixel area follows. Example: head 48, 4 by 4 at
    // 32 bits gives area 64, so the old size must be 112 and tail 8 makes 120.
    if (old->size < head || head < formatAt + STORED_FORMAT_SIZE || head < 8) return 0;
    const unsigned char* src = (const unsigned char*)old->data;
    StoredPixelFormat fmt;
    ReadStoredPixelFormat(src + formatAt, &fmt);
    uint64_t area = StoredAreaSize(GetLE32(src), GetLE32(src + 4), fmt.BitsPerPixel);
    if (area == 0 || (uint64_t)old->size != head + area || (uint64_t)old->size + tail > 0xFFFFFFFFu) return 0;
    Uint32 size = old->size + tail;
    // The caller owns the new[] buffer; the appended tail bytes are zero.
    char* buf = new (std::nothrow) char[size];
    if (!buf) return 0;
    memcpy(buf, src, old->size);
    memset(buf + old->size, 0, tail);
    *newSize = size;
    return buf;
}

// Tries the current tag, then the older one; an old block is upgraded, added under the current tag
// and then deleted, so a failed add leaves the archive with the old block as it was.
int LoadResourceBlock(int dpf, const char* tag, const char* name, BlockHolder* out, int keepUnstored) {
    out->Free();
    if (!IStuffDPF || !tag || !name) return RESOURCE_NOT_FOUND;
    if (LoadBlockInto(dpf, tag, name, out)) return RESOURCE_LOADED;
    char oldTag[kTagSize];
    const sBlockUpgrade* row = FindBlockUpgrade(tag, oldTag);
    if (!row || !LoadBlockInto(dpf, oldTag, name, out)) return RESOURCE_NOT_FOUND;

    Uint32 size = 0;
    std::unique_ptr<char[]> upgraded(row->upgrade(&out->blk, &size));
    if (!upgraded) {
        out->Free();
        return RESOURCE_NOT_UPGRADED;
    }
    if (AddArchiveBlock(dpf, name, tag, out->blk.mode, upgraded.get(), size) <= 0) {
        // With keepUnstored the upgraded bytes are still handed to out under the current tag,
        // while the archive keeps only the old block.
        if (!keepUnstored) {
            out->Free();
            return RESOURCE_NOT_UPGRADED;
        }
        out->Adopt(upgraded.release(), size);
        CopyBounded(out->blk.type, tag, sizeof(out->blk.type));
        return RESOURCE_NOT_STORED;
    }
    DPF_BlockData old;
    memset(&old, 0, sizeof(old));
    CopyBounded(old.name, name, sizeof(old.name));
    CopyBounded(old.type, oldTag, sizeof(old.type));
    IStuffDPF->Delete(dpf, &old);
    out->Adopt(upgraded.release(), size);
    CopyBounded(out->blk.type, tag, sizeof(out->blk.type));
    return RESOURCE_UPGRADED;
}

// ---------------------------------------------------------------------------
// Keys and alpha of the surfaces that loaders copy
// ---------------------------------------------------------------------------
int SurfaceColorKey(const SDL_Surface* s, Uint32* key) {
    // 1 and the key only for a surface that is keyed with a real key lying within its palette.
    if (!(s->flags & SDL_SRCCOLORKEY) || s->format->colorkey == NO_COLORKEY) return 0;
    if (!KeyInPalette(s, s->format->colorkey)) return 0;
    *key = s->format->colorkey;
    return 1;
}

int KeyInPalette(const SDL_Surface* s, Uint32 key) {
    const SDL_Palette* pal = s->format->palette;
    // NO_COLORKEY and surfaces without a palette always pass; with 16 colours, key 15 passes and
    // 16 fails.
    return key == NO_COLORKEY || !pal || key < (Uint32)pal->ncolors;
}

Uint32 StoredKeyOrNone(const SDL_Surface* s, Uint32 key, const char* cls, const char* what, const char* arch,
                       const char* name, const char* type) {
    // A key outside the palette is logged once and replaced by NO_COLORKEY.
    if (KeyInPalette(s, key)) return key;
    return LogReturn(NO_COLORKEY, LOG_LEVEL_WARNING,
                     " \xB7 [%s::Load('%s','%s','%s')] Warning: the colour key %u is not in the palette; the %s has "
                     "no colour key.\n",
                     cls, arch, name, type, key, what);
}

int CopyHasPerPixelAlpha(const SDL_Surface* source) {
    Uint8 alpha = source->format->alpha;
    // Counts as per-pixel when the source blends, has an alpha mask and a surface alpha of 255 or
    // 0.
    return (source->flags & SDL_SRCALPHA) && source->format->Amask != 0 && (alpha == 255 || alpha == 0);
}

void CarryKeyAndAlphaFields(SDL_Surface* copy, const SDL_Surface* source) {
    Uint32 key = source->format->colorkey;
    // An unkeyed copy only gets the key field written; a keyed copy is rekeyed, keeping its flags,
    // when the source's key differs, is real and lies in the copy's palette.
    if (!(copy->flags & SDL_SRCCOLORKEY))
        copy->format->colorkey = key;  // a value the kit reads; SDL keys only with the flag
    else if (key != copy->format->colorkey && key != NO_COLORKEY && KeyInPalette(copy, key))
        SDL_SetColorKey(copy, copy->flags & (SDL_SRCCOLORKEY | SDL_RLEACCELOK), key);
    if (source->flags & SDL_SRCALPHA)
        SDL_SetAlpha(copy, SDL_SRCALPHA | (copy->flags & SDL_RLEACCELOK), source->format->alpha);
}

// Whether a key lies within the bits of the surface's pixels.
static int KeyFitsPixels(const SDL_Surface* s, Uint32 key) {
    unsigned bits = 8u * s->format->BytesPerPixel;
    // Two bytes per pixel allow keys below 65536; four bytes allow any key.
    return bits >= 32 || key < (1u << bits);
}

// Unkeys the surface for the holder's life and restores flags and key through SetSurfaceColorKey.
ColorKeyOff::ColorKeyOff(SDL_Surface* s) : surface(0), flags(0), key(0) {
    if (!s || !(s->flags & SDL_SRCCOLORKEY)) return;
    surface = s;
    flags = s->flags & (SDL_SRCCOLORKEY | SDL_RLEACCELOK);
    key = s->format->colorkey;
    SDL_SetColorKey(s, 0, 0);
}

ColorKeyOff::~ColorKeyOff() {
    if (surface) SetSurfaceColorKey(surface, flags, key);
}

void SetSurfaceColorKey(SDL_Surface* s, Uint32 flags, Uint32 key) {
    // Unkeying, or a key that fits the pixel bits, goes to SDL as it is.
    if (!(flags & SDL_SRCCOLORKEY) || KeyFitsPixels(s, key)) {
        SDL_SetColorKey(s, flags, key);
        return;
    }
    // A paletted surface keys nothing with it on either SDL, whether SDL took
    // it or refused it; any other would key the key's low bits on SDL2.
    if (s->format->palette)
        SDL_SetColorKey(s, flags, key);
    else
        SDL_SetColorKey(s, 0, 0);
    // The field keeps the asked key either way, so the kit reads it back: a 16-bit key of 0x10000
    // leaves the surface unkeyed with 0x10000 in the field.
    s->format->colorkey = key;
}

SDL_Surface* CopyTo24Bit(SDL_Surface* s) {
    SDL_Surface* out = SDL_CreateRGBSurface(0, s->w, s->h, 24, 0, 0, 0, 0);
    if (!out) return 0;
    // Alpha and key are cleared on the source so the blit copies raw colours; the source keeps
    // these changes.
    SDL_SetAlpha(s, 0, 255);
    SDL_SetColorKey(s, 0, 0);
    SDL_UpperBlit(s, 0, out, 0);
    return out;
}

int SetImageAlpha(SDL_Surface** image, int* alpha, int perPixel, int to) {
    // Out-of-range values and per-pixel images are refused; 255 turns surface alpha off.
    if (to < 0 || to > 255 || perPixel) return 0;
    if (to == 255)
        SDL_SetAlpha(*image, 0, 0);
    else
        SDL_SetAlpha(*image, SDL_SRCALPHA, (Uint8)to);
    int from = *alpha;
    *alpha = to;
    SDL_Surface* scr = Kandorix.screen;
    // Only a change across 255 counts: 255 to 128 crosses, 200 to 100 does not. Then, on a
    // hardware screen, the image is reconverted to the display format, and a failed conversion
    // keeps the old image.
    int crosses = (from == 255 && to <= 254) || (from <= 254 && to == 255);
    if (!scr || !(scr->flags & SDL_HWSURFACE) || !crosses) return 0;
    SDL_Surface* conv = SDL_DisplayFormat(*image);
    if (conv) {
        SDL_FreeSurface(*image);
        *image = conv;
    }
    return 1;
}

int PrepareOpaqueBlockImage(SurfaceHolder* image, Uint8 alpha, Uint32 storedKey, SDL_Color* keyColour) {
    memset(keyColour, 0, sizeof(*keyColour));
    // Decoded through the stored format, before the 24-bit copy changes what
    // a pixel value means.
    if (storedKey != NO_COLORKEY)
        SDL_GetRGB(storedKey, image->surface->format, &keyColour->r, &keyColour->g, &keyColour->b);
    // 32-bit images become a 24-bit copy, and the holder frees the original.
    if (image->surface->format->BitsPerPixel == 32) {
        SDL_Surface* s24 = CopyTo24Bit(image->surface);
        if (!s24) return 0;
        image->Reset(s24);
    }
    SDL_SetAlpha(image->surface, alpha == 255 ? 0 : SDL_SRCALPHA, alpha);
    if (storedKey == NO_COLORKEY) SDL_SetColorKey(image->surface, 0, 0);
    return 1;
}

Uint32 ApplyBlockImageKey(SDL_Surface* image, int perPixel, Uint32 storedKey, SDL_Color keyColour) {
    // Without a stored key only the field is set, so the kit reads NO_COLORKEY.
    if (storedKey == NO_COLORKEY) {
        image->format->colorkey = NO_COLORKEY;
        return NO_COLORKEY;
    }
    if (perPixel) return storedKey;
    // The key colour decoded before any 24-bit copy is mapped into the image's current format, so
    // it names the same colour there.
    Uint32 key = SDL_MapRGB(image->format, keyColour.r, keyColour.g, keyColour.b);
    SDL_SetColorKey(image, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
    return key;
}
