// What the graphics room's files share: the 40-byte stored pixel format that
// image, tile, font and sprite blocks carry, checked surfaces built from block
// bytes and from files, the key-safe and display-format conversions, the one
// path for resources kept in archive blocks (with the upgrade of older block
// layouts), the image interface's private part and the raw pixel read.
#ifndef KANDORIX_GRAPHICS_H
#define KANDORIX_GRAPHICS_H

#include "archive/ArchiveAccess.h"
#include "core/Core.h"

#include <math.h>

// ---------------------------------------------------------------------------
// Graphics helpers (00_Surfaces.cpp): the 40-byte stored pixel format that IMG,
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

// Whether a surface decoded from a file can be used: width and height from 1
// to SDL's limits, a depth of 8, 15, 16, 24 or 32, a palette at 8 bits, the
// bytes per pixel of that depth, a pitch that holds a row and pixels. Null
// when it can; otherwise the reason, for the loader's message.
const char* FileSurfaceProblem(const SDL_Surface* surface);
// The same judgement, in the same order, of the fields a surface would have
// (all but its pitch and pixels), for a reader that judges before decoding.
const char* SurfaceShapeProblem(int64_t width, int64_t height, unsigned bitsPerPixel, unsigned bytesPerPixel,
                                int paletted);

// A BMP file as SDL decodes it, before any display-format step, from a
// regular file only (02_PNGBMP.cpp). Null when it cannot be used: *why then
// holds FileSurfaceProblem's reason, or null when the file could not be
// opened or read as a BMP.
SDL_Surface* ReadBMPFile(const char* file, const char** why);

// Per-pixel alpha: SDL_SRCALPHA set and the format's alpha 255.
int HasPerPixelAlpha(const SDL_Surface* surface);
// Gives a surface with an alpha channel the format alpha 255 that marks it as
// per-pixel, through SDL_SetAlpha (its RLE request kept). SDL 1.2.15's
// conversions leave 0 there; SDL blends such a surface by its channel either way.
void MarkPerPixelAlpha(SDL_Surface* surface);

// SDL_ConvertSurface for every internal conversion: a colour key that is
// NO_COLORKEY or outside the source's palette is dropped for the call (SDL
// would look it up in the palette), then put back on the source with
// SetSurfaceColorKey.
SDL_Surface* ConvertSurfaceKeySafe(SDL_Surface* src, SDL_PixelFormat* fmt, Uint32 flags);
// Switches a surface's colour key off for a scope (null: none) and puts it
// back with SetSurfaceColorKey at its end.
class ColorKeyOff {
public:
    explicit ColorKeyOff(SDL_Surface* s);
    ~ColorKeyOff();

private:
    SDL_Surface* surface;
    Uint32 flags;
    Uint32 key;
    ColorKeyOff(const ColorKeyOff&);
    ColorKeyOff& operator=(const ColorKeyOff&);
};
// What SDL_ConvertSurface does not carry from a source into its copy, as the
// kit reads it: the source's key value (set through SDL where the copy keys,
// else written as the field alone, such as NO_COLORKEY) and, when the source
// has SDL_SRCALPHA, its surface alpha.
void CarryKeyAndAlphaFields(SDL_Surface* copy, const SDL_Surface* source);
// SDL_SetColorKey of a key that a caller gives or that the kit puts back. A
// key beyond the bits of the surface's pixels (NO_COLORKEY below 32 bits, an
// index above 255) names no pixel: SDL 1.2.15 keeps it and keys nothing with
// it, while SDL2 beneath sdl12-compat refuses it at 8 bits (the key flag
// staying, with another value in the field) and keys its low bits at other
// depths. Such a key keys nothing on either SDL and ends in the key field:
// a paletted surface keeps the flag as SDL leaves it, any other loses it.
void SetSurfaceColorKey(SDL_Surface* s, Uint32 flags, Uint32 key);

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
// How an Info dump names the colour key of an 8-bit image: by its colour
// like any other (cursors, fonts), by its palette index (tiles), or by the
// index in the format's key field whether a key is set or not (sprites).
enum eKeyText { KEY_TEXT_COLOUR, KEY_TEXT_INDEX, KEY_TEXT_INDEX_ALWAYS };
// The colour key of a surface for Info dumps: "disabled" without
// SDL_SRCCOLORKEY, "palette color number n" at 8 bits as style asks,
// otherwise "RGB(r,g,b)".
void DescribeColorKey(const SDL_Surface* s, eKeyText style, char* out, size_t size);
// The lines of its image that the tile, font and sprite dumps share: its
// size and where it lies, and its alpha and colour key.
void LogImageMemory(const SDL_Surface* s);
void LogImageBlending(const SDL_Surface* s, eKeyText keyText);

// The colour key a caller's surface really uses: only with SDL_SRCCOLORKEY
// set (a plain surface's key field is 0, which is not a key), not
// NO_COLORKEY, and inside the palette of a paletted surface. 1 with *key set.
int SurfaceColorKey(const SDL_Surface* s, Uint32* key);
// A paletted image's key is an index: one beyond the palette names no colour.
int KeyInPalette(const SDL_Surface* s, Uint32 key);
// A loaded block's stored key, or NO_COLORKEY with the loader's warning
// (naming its class, e.g. "CTile", and what it loads, e.g. "tile") when the
// key names no entry of the surface's palette.
Uint32 StoredKeyOrNone(const SDL_Surface* s, Uint32 key, const char* cls, const char* what, const char* arch,
                       const char* name, const char* type);
// Whether a tile's or sprite's copy of a caller's surface blends by its alpha
// channel: the source has one (an alpha mask) and SDL_SRCALPHA, with the
// surface alpha that marks per-pixel alpha (255) or the 0 that SDL 1.2.15's
// conversions leave on such a surface. A source alpha of 1 to 254 is a
// translucent image whose copy takes that alpha instead; without the mask
// an alpha of 0 is merely a fully transparent per-surface alpha.
int CopyHasPerPixelAlpha(const SDL_Surface* source);
// A 24-bit software copy (masks chosen by SDL) of a surface, whose alpha
// and colour key are switched off first so every pixel keeps its colour.
SDL_Surface* CopyTo24Bit(SDL_Surface* s);

// The per-surface alpha of a tile's or font's image (255: opaque), kept in
// *alpha: ignored outside 0..255 and for a per-pixel image. A change between
// opaque and translucent while the screen is a hardware surface converts the
// image again (SDL_DisplayFormat; the old image is kept when that fails) and
// returns 1, for the caller's on-the-fly conversion warning.
int SetImageAlpha(SDL_Surface** image, int* alpha, int perPixel, int to);

// An image from a TILE2 or SPR2 block without per-pixel alpha, before the
// display-format step: the stored key (a pixel of the stored format, or
// NO_COLORKEY) is decoded to its colour into *keyColour, a 32-bit image is
// replaced by a 24-bit copy, the stored alpha is applied and, without a key,
// the surface's key is removed. 0 when the copy could not be made.
int PrepareOpaqueBlockImage(SurfaceHolder* image, Uint8 alpha, Uint32 storedKey, SDL_Color* keyColour);
// After the display-format step: the key that the loaded image keeps. With
// NO_COLORKEY the format's key field is set to it; a per-pixel image keeps
// no key on its surface (the stored value is returned); otherwise the key
// colour is mapped into the final format and set with RLE acceleration.
Uint32 ApplyBlockImageKey(SDL_Surface* image, int perPixel, Uint32 storedKey, SDL_Color keyColour);

// ---------------------------------------------------------------------------
// Resources in archive blocks (00_Surfaces.cpp). A tile, font or sprite is
// stored under its current tag ("TILE2", "TILB2", ...); a block of the older
// tag is upgraded inside the archive the first time it is loaded: the new
// block is added with the old block's storage mode and, only when that
// succeeded, the old block is deleted.
//
// A component registers its upgrade with one row of kBlockUpgrades
// (00_Surfaces.cpp) and the upgrade function in its own file, declared below.
// ---------------------------------------------------------------------------

// Builds the current layout from the data of an older block: a buffer from
// new[] and its size in *newSize, or null when the old block is not a valid
// one of its kind (the old block then stays as it is).
typedef char* (*BlockUpgrade)(const DPF_BlockData* old, Uint32* newSize);

struct sBlockUpgrade {
    const char* oldTag;
    const char* newTag;
    BlockUpgrade upgrade;
};

char* UpgradeTileBlock(const DPF_BlockData* old, Uint32* newSize);  // 07_Tile.cpp: TILE/TILB
char* UpgradeFontBlock(const DPF_BlockData* old, Uint32* newSize);  // 08_Font.cpp: FONT
char* UpgradeSpriteBlock(const DPF_BlockData* old, Uint32* newSize);  // 17_SpriteBlocks.cpp: SPR

// The shared start of the version-1 upgrades whose block is a head (width at
// offset 0, height at 4, the stored format at formatAt) followed by the pixel
// area and nothing else: a new[] copy of the old bytes with `tail` zero bytes
// appended (*newSize set), or null when the old block is not exactly its head
// and the area that head describes.
char* ExtendOldBlock(const DPF_BlockData* old, Uint32 head, Uint32 formatAt, Uint32 tail, Uint32* newSize);

// What LoadResourceBlock found; the caller logs its own message for each.
enum eResourceLoad {
    RESOURCE_NOT_FOUND = 0,     // no block of the current tag nor of the older one
    RESOURCE_LOADED = 1,        // the block of the current tag
    RESOURCE_UPGRADED = 2,      // the older block, replaced in the archive by its upgrade
    RESOURCE_NOT_UPGRADED = 3,  // the older block exists but was not replaced; the archive is unchanged
    RESOURCE_NOT_STORED = 4,    // (keepUnstored only) the older block converted, but the archive
                                // refused the new one: *out holds the converted data, the archive is unchanged
};

// Loads the block of `tag` and `name` into *out, or else the block of the
// older tag that kBlockUpgrades names for `tag`, upgraded in the archive;
// *out then holds the upgraded data under `tag`. Holds no data unless the
// result is RESOURCE_LOADED or RESOURCE_UPGRADED. A tag that begins with a
// row's old tag without being its new tag (tile tags such as "TILEAB2")
// upgrades from that tag without its final '2', with that row's function.
// With keepUnstored, an upgrade that the archive does not take (a read-only
// archive) still hands over the converted data: RESOURCE_NOT_STORED.
int LoadResourceBlock(int dpf, const char* tag, const char* name, BlockHolder* out, int keepUnstored = 0);

// ---------------------------------------------------------------------------
// The image interface's private part: the PNG reader and writer on SDL
// streams (02_PNGBMP.cpp); no state.
// ---------------------------------------------------------------------------
struct png_struct_def;
class cInternalImage {
public:
    SDL_Surface* LoadPNG_RW(SDL_RWops* src);
    int SavePNG_RW(SDL_RWops* dst, SDL_Surface* surface, int level);
    static void png_read_data(png_struct_def* png, unsigned char* data, size_t length);
    static void png_write_data(png_struct_def* png, unsigned char* data, size_t length);
};

// ---------------------------------------------------------------------------
// Bitmap fonts (08_Font.cpp builds them, 09_Text.cpp draws with them): one
// glyph bitmap whose marker row separates the 94 characters '!'..'~'.
// ---------------------------------------------------------------------------
#define FONT_TABLE_SIZE 96   // glyph tables: 95 marker runs and the bitmap width
#define FONT_GLYPHS 94       // '!' .. '~'; code 127 has no glyph
#define FONT_FIRST_CHAR 33

class cInternalFont;

// SDL's blit of part of a colour-keyed 32-bit surface at a surface alpha of
// 1 to 254 onto a plain software surface of the same layout, at `at` and
// clipped as SDL_UpperBlit clips, with the very bytes SDL writes; 0 when the
// two surfaces are not such a pair (nothing is drawn: blit them with SDL).
int BlitKeyedAtSurfaceAlpha(SDL_Surface* src, const SDL_Rect& part, SDL_Surface* dst, SDL_Rect at);

// What text drawing keeps per glyph of a font's bitmap (09_Text.cpp), so that
// a glyph blit touches only the pixels it changes: the part of each glyph's
// rectangle that draws anything (its ink box) and, while the bitmap is an
// opaque colour-keyed software surface without an alpha channel, that part
// copied onto a surface of its own with SDL's RLE acceleration, which draws
// onto a surface of the bitmap's format several times faster than a keyed
// blit out of the wide bitmap. Both draw the very pixels of the plain blit:
// a pixel outside a box is one that every blit leaves alone (the key, or
// alpha 0), and a copy holds what the keyed blit writes, checked pixel by
// pixel when made. The data is made on the first drawing and again whenever
// the bitmap's surface, size, format, key, alpha or flags differ from what
// it was made from; the bitmap's pixels are read only then.
class cGlyphCache {
public:
    cGlyphCache();
    ~cGlyphCache();
    void Clear();
    // Brings the data up to date with the font's bitmap.
    void Refresh(const cInternalFont* font);
    // Draws src, a part of glyph k's rectangle in bitmap, with its top-left
    // at (at.x, at.y) of dst, as SDL_UpperBlit(bitmap, src, dst, at) does.
    void Blit(SDL_Surface* bitmap, int k, const SDL_Rect& src, SDL_Surface* dst, const SDL_Rect& at) const;

    // The bitmap's state that the data depends on.
    struct sState {
        const SDL_Surface* surface;
        const void* pixels;
        const int* charPos;
        int w, h, pitch, glyphHeight;
        Uint32 flags, colorkey, masks[4];
        Uint8 alpha, bits, bytes;
    };

private:
    int made;     // the data describes `state`
    int trimmed;  // boxes in force (plain blits otherwise)
    sState state;
    SDL_Rect box[FONT_GLYPHS];       // bitmap coordinates; w 0: nothing to draw
    SDL_Surface* copy[FONT_GLYPHS];  // the box's RLE copy, or null: from the bitmap
    cGlyphCache(const cGlyphCache&);
    cGlyphCache& operator=(const cGlyphCache&);
};

class cInternalFont {
public:
    int iAlpha;
    int iHeight;
    SDL_Surface* sFont;
    int* pCharPos;
    int* pCharWidth;
    int iLastChar;
    int iSpaceWidth;
    int iCursorOffset;
    int iColorKey;
    Uint8 bLoaded;
    Uint8 bPerPixel;
    int iKerning;
    char szName[32];
    // The columns of row 0 that each of the 95 marker runs covered (end
    // exclusive): Save writes them back as markers.
    int aMarkStart[95];
    int aMarkEnd[95];
    // Per-glyph drawing data (09_Text.cpp), emptied with the bitmap.
    cGlyphCache glyphs;

    cInternalFont();
    ~cInternalFont();

    // Glyph detection: 96 when built, else the failure code (255, the
    // transition count / 2 or the marker-run count).
    Uint8 Create(SDL_Surface* bitmap);
    // Marks every column without ink in row 0; the full transition count.
    int CreateUpperMark(SDL_Surface* s);
    void RemoveUpperMark();
    int DoStartNewChar(int x);
    Uint32 CFontGetPixel(SDL_Surface* s, int x, int y);
    void CFontSetPixel(SDL_Surface* s, int x, int y, Uint32 color);
    int StringWidth(const char* text);
    void sdcRects(SDL_Rect* src, SDL_Rect* dst, SDL_Rect clip);
    // Frees bitmap and tables (a failed creation).
    void FreeBitmap();
    // The same, and every field but name and kerning back to the empty values.
    void Release();
    // Table index of a text character, -1 for a character without a glyph
    // (the space included). Characters are signed 8-bit values.
    int GlyphIndex(char ch) const {
        int code = (signed char)ch;
        int k = code - FONT_FIRST_CHAR;
        return (code >= FONT_FIRST_CHAR && code <= iLastChar && k < FONT_GLYPHS) ? k : -1;
    }
    // Advance of a character without kerning: the space width, a glyph's
    // width, 0 for skipped characters.
    int Advance(char ch) const {
        if (ch == ' ') return iSpaceWidth;
        int k = GlyphIndex(ch);
        return k < 0 ? 0 : pCharWidth[k];
    }
    // Source rectangle of glyph k in the bitmap (row 0 is never drawn).
    SDL_Rect GlyphRect(int k) const {
        SDL_Rect r;
        r.x = (Sint16)pCharPos[k];
        r.y = 1;
        r.w = (Uint16)(pCharPos[k + 1] - pCharPos[k]);
        r.h = (Uint16)iHeight;
        return r;
    }
};

// A font that was created or loaded and not cleaned since.
static inline int Holds(const cInternalFont* in) { return in && in->bLoaded && in->sFont; }

// ---------------------------------------------------------------------------
// Sprites (14_Sprite.cpp: model, masters and slaves; 15_SpriteAnim.cpp:
// animation, placing and drawing; 16_SpriteFX.cpp: effects and collision;
// 17_SpriteBlocks.cpp: SPR2 blocks). Every row of the sheet is one
// animation, every cell of a row one frame.
// ---------------------------------------------------------------------------
#define SPRITE_HEAD_SIZE 24      // SPR2/SPR header: frame size, position, count, sheet width
#define SPRITE_ANIM_SIZE 64      // one animation record in an SPR2 block
#define SPRITE_FRAME_SIZE 16     // one frame record in an SPR2 block
#define SPRITE_V1_ANIM_SIZE 12   // one animation record in an SPR block
#define SPRITE_V1_FRAME_SIZE 4   // one display time in an SPR block

enum SpriteType { SPRITE_NONE = 0, SPRITE_MASTER = 1, SPRITE_SLAVE = 2 };
enum SpriteState { SPRITE_EMPTY = 0, SPRITE_ACTIVE = 1, SPRITE_PAUSED = 2 };

struct sSpriteFrame {
    Uint32 ms;  // display time
};

// In memory only: blocks hold it as a 64-byte record (17_SpriteBlocks.cpp).
struct sSpriteAnim {
    Uint16 type;
    Uint16 status;
    Uint16 frames;
    Uint16 curFrame;
    sSpriteFrame* frameTable;  // `frames` entries, owned
    Uint16 startFrame;
    Uint16 endFrame;  // exclusive
    Sint16 hotX;
    Sint16 hotY;
};

class cInternalSprite {
public:
    int bSmooth;
    float fRenderX, fRenderY;
    float fStepX, fStepY;
    float fPosX, fPosY;
    float fPrevX, fPrevY;
    float fAnimFactor;
    SDL_Rect rLast;
    SDL_Surface* sSheet;       // owned by a master; a slave borrows its master's
    SDL_Surface* sBackground;  // owned
    int iFrameW, iFrameH;
    int iState;
    char szName[32];
    Uint32 iLastTick;
    Sint8 cDir;
    int bAutoRestore;
    Uint8 bBGSaved;
    Uint8 cSpriteType;
    int bPerPixel;
    int iAlpha;
    int iColorKey;
    Kandorix_CSprite* pMaster;
    int iCollisionMethod;
    int iEffect;
    int bDirty;
    int iEffectMode;
    double dEffectParam1, dEffectParam2;
    SDL_Surface* sEffect;  // owned
    SDL_Rect rEffectCell;  // the sheet cell sEffect was made from
    int iNumAnims;
    int iCurrentAnim;
    sSpriteAnim* pAnims;
    // A master knows its slaves (a list through pNextSlave), so that its
    // deletion or cleaning leaves them without a master instead of with a
    // dangling one.
    cInternalSprite* pFirstSlave;
    cInternalSprite* pNextSlave;

    cInternalSprite();
    ~cInternalSprite();

    // 14_Sprite.cpp
    int Create(SDL_Surface* surface, const char* name, int frameW, int frameH);
    void SetColorKey(int key);
    void SetAlpha(int alpha);
    int SearchFrame(SDL_Surface* sheet, int row, int cell);  // 1 when the cell is empty
    int ValidateClone();  // 1 when sSheet may be used
    int CopyAnims(const cInternalSprite* from);
    void FreeAnims();
    void AttachTo(Kandorix_CSprite* master);
    void Detach();          // a slave leaves its master's list
    void ReleaseSlaves();   // a master's slaves lose their master
    int MakeBackground(int w, int h, int bpp);
    void FreeSurfaces();    // sheet (a master's), background, effect surface
    void Abandon();         // frees what a failed creation or load built; the sprite stays empty

    // 17_SpriteBlocks.cpp
    int Load(int dpf, const char* name, const char* type);
    int Save(int dpf, const char* type);

    // 15_SpriteAnim.cpp
    int Update();  // the animation step: 1 changed, 2 unchanged, 3 paused
    void RenderPosition();

    // 16_SpriteFX.cpp
    // The surface and source rectangle of the current frame; *effect = 1
    // when it is the effect surface (rebuilt first when due). Null when no
    // surface results.
    SDL_Surface* PreProcessFrame(SDL_Rect* src, int* effect);
    // Moves the hot spot to match an effect surface.
    void AdjustHotSpot(Sint16* hx, Sint16* hy);
    SDL_Surface* MakeEffectSurface(SDL_Rect* cell);

    sSpriteAnim* Current() { return &pAnims[iCurrentAnim]; }
};

// A sprite that was created, loaded or cloned and not cleaned since.
static inline int Holds(const cInternalSprite* in) { return in && in->iState != SPRITE_EMPTY; }

// New animation records, zeroed (no frame tables yet), and a zeroed frame
// table of n entries (at least one); null when memory is short (14_Sprite.cpp).
sSpriteAnim* NewAnims(int n);
sSpriteFrame* NewFrames(int n);

// Positions as SDL's 16-bit coordinates: floored, or truncated toward zero,
// then cut to 16 bits (never a float-to-integer overflow).
static inline Sint16 Floor16(float v) { return (Sint16)(long long)floor((double)v); }
static inline Sint16 Trunc16(float v) { return (Sint16)(long long)v; }

// ---------------------------------------------------------------------------
// Raw pixel access (primitives, collision, effects): the value at (x, y),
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

// The matching writes: a 3-byte pixel is stored channel by channel at byte
// shift/8, a shift past the pixel left alone.
static inline void WritePixel24(const SDL_PixelFormat* f, Uint8* p, Uint32 color) {
    const Uint8 shifts[4] = {f->Rshift, f->Gshift, f->Bshift, f->Ashift};
    for (int i = 0; i < 4; ++i)
        if (shifts[i] < 24) p[shifts[i] / 8] = (Uint8)((color >> shifts[i]) & 0xFF);
}

static inline void WriteSurfacePixel(SDL_Surface* s, int x, int y, Uint32 color) {
    Uint8* row = (Uint8*)s->pixels + (size_t)y * s->pitch;
    switch (s->format->BytesPerPixel) {
        case 1: row[x] = (Uint8)color; break;
        case 2: ((Uint16*)row)[x] = (Uint16)color; break;
        case 3: WritePixel24(s->format, row + 3 * x, color); break;
        case 4: ((Uint32*)row)[x] = color; break;
    }
}

// ---------------------------------------------------------------------------
// Surfaces the effects make and lock (00_Surfaces.cpp)
// ---------------------------------------------------------------------------
// 1 when SDL can hold a surface of that size and depth: sides 1..65535, a
// pitch that fits its 16 bits, pixel bytes that fit an int.
int SurfaceSizeFits(uint64_t width, uint64_t height, unsigned bitsPerPixel);

// 1 when the two surfaces' pixel memory does not overlap.
int MemoryApart(const SDL_Surface* a, const SDL_Surface* b);

// 1 when the pixels may be read and written in place: SDL needs no lock for
// them (no hardware, RLE or offset surface).
static inline int PixelsInPlace(const SDL_Surface* s) { return !SDL_MUSTLOCK(s) && s->pixels; }


// One axis of SDL_UpperBlit's clipping: the source span from *pos, *len long,
// cut to the source's size, then its place *at on the destination cut to the
// clip span from clipFrom, clipLen long (*pos moves past what is cut off
// before it). Nothing is drawn when *len ends at 0 or less.
static inline void ClipSpan(int* pos, int* len, Sint16* at, int size, int clipFrom, int clipLen) {
    if (*pos < 0) {
        *len += *pos;
        *at = (Sint16)(*at - *pos);
        *pos = 0;
    }
    if (size - *pos < *len) *len = size - *pos;
    int d = clipFrom - *at;
    if (d > 0) {
        *len -= d;
        *at = (Sint16)(*at + d);
        *pos += d;
    }
    d = *at + *len - clipFrom - clipLen;
    if (d > 0) *len -= d;
}

// 1 when two formats lay their pixels out alike: depth, size and masks.
static inline int SameLayout(const SDL_PixelFormat* a, const SDL_PixelFormat* b) {
    return a->BitsPerPixel == b->BitsPerPixel && a->BytesPerPixel == b->BytesPerPixel && a->Rmask == b->Rmask &&
           a->Gmask == b->Gmask && a->Bmask == b->Bmask && a->Amask == b->Amask;
}

// SDL_CreateRGBSurface after that test; null when the size does not fit or
// SDL fails. At 8 bits per pixel the palette's entries and colour count are
// copied from palette when one is given.
SDL_Surface* CreateSurfaceChecked(Uint32 flags, uint64_t width, uint64_t height, int bitsPerPixel, Uint32 rmask,
                                  Uint32 gmask, Uint32 bmask, Uint32 amask, const SDL_Palette* palette);
// The same in the format of like (its depth, masks and palette).
SDL_Surface* CreateSurfaceLike(Uint32 flags, uint64_t width, uint64_t height, const SDL_Surface* like);

// Holds the lock of a surface for a scope, taken through the primitives'
// Lock (which logs a failure); a surface that needs no lock counts as held.
class SurfaceLock {
public:
    explicit SurfaceLock(SDL_Surface* s);
    ~SurfaceLock();
    bool Held() const { return held; }

private:
    SDL_Surface* surface;
    bool held;
    SurfaceLock(const SurfaceLock&);
    SurfaceLock& operator=(const SurfaceLock&);
};

// Channels split and mapped on one format with the results of SDL_GetRGB
// and SDL_MapRGB; formats of 8-bit channels without a palette are done
// inline, every other one through SDL.
class ChannelCodec {
public:
    explicit ChannelCodec(SDL_PixelFormat* f)
        : format(f),
          direct(!f->palette && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 && f->Rmask == (0xFFu << f->Rshift) &&
                 f->Gmask == (0xFFu << f->Gshift) && f->Bmask == (0xFFu << f->Bshift)) {}
    void Split(Uint32 pixel, Uint8* r, Uint8* g, Uint8* b) const {
        if (direct) {
            *r = (Uint8)(pixel >> format->Rshift);
            *g = (Uint8)(pixel >> format->Gshift);
            *b = (Uint8)(pixel >> format->Bshift);
        } else {
            SDL_GetRGB(pixel, format, r, g, b);
        }
    }
    Uint32 Map(Uint8 r, Uint8 g, Uint8 b) const {
        if (direct)
            return ((Uint32)r << format->Rshift) | ((Uint32)g << format->Gshift) | ((Uint32)b << format->Bshift) |
                   format->Amask;
        return SDL_MapRGB(format, r, g, b);
    }
    // True when every channel is a whole byte of the pixel (done inline).
    bool Direct() const { return direct; }

private:
    SDL_PixelFormat* format;
    bool direct;
};

// ---------------------------------------------------------------------------
// Screen effects' private part (10_ScreenFX.cpp fades, 11_FrameFX.cpp
// per-frame effects, 12_Filters.cpp, 13_Transforms.cpp)
// ---------------------------------------------------------------------------
class cInternalScreenFX {
public:
    cInternalScreenFX() : ownPrimitives(0) {}

    // The primitives object the interface created itself, or null.
    Kandorix_IPrimitives* ownPrimitives;

    int FadeSurface(Uint8 r, Uint8 g, Uint8 b, SDL_Surface* image, Uint32 ms, SDL_Rect* screenArea,
                    SDL_Rect* imageArea);

    Uint32 Blur_GetPixel(SDL_Surface* surface, int x, int y);

    // Zoom cores: 0 drawn, -1 when their step tables cannot be allocated.
    int ResizeCore32(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst, const SDL_Rect* dstRect,
                     int mirrorX, int mirrorY, int smooth);
    int ResizeCore8(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst, const SDL_Rect* dstRect, int mirrorX,
                    int mirrorY);
    // Rotation cores: 16.16 steps isin, icos per destination pixel.
    int RotateCore32(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst, const SDL_Rect* dstRect, int isin,
                     int icos, int smooth);
    int RotateCore8(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst, const SDL_Rect* dstRect, int isin,
                    int icos);
    // Size of the rotated and zoomed box; a side beyond 65535 comes out as 65536.
    void RotateCoreCalculate(int width, int height, double angle, double zoom, int* dstWidth, int* dstHeight,
                             double* cosZoom, double* sinZoom);
};

// The per-frame effects' phase (11_FrameFX.cpp): read and set by tests.
int FrameEffectPhase();
void SetFrameEffectPhase(int phase);

#endif
