// Tiles: one image (optionally cut into a tileset of equal cells) created from
// a surface or an image file, or loaded from a "TILE2"/"TILB2" archive block,
// drawn under the cursor's background protection. Version-1 "TILE"/"TILB"
// blocks are upgraded inside the archive the first time they are loaded.
#include "graphics/Graphics.h"

#include <memory>
#include <new>
#include <stdint.h>

// TileBlock layout: a 64-byte head, the pixel area (and palette), a 64-byte tail.
static const uint32_t kTileHead = 64;
static const uint32_t kTileTail = 64;
static const uint32_t kOffWidth = 0, kOffHeight = 4, kOffPosX = 8, kOffPosY = 12;
static const uint32_t kOffTileSet = 16, kOffTileW = 20, kOffFormat = 24;
static const uint32_t kOffStoredKey = kOffFormat + 32;  // colour key inside the stored format
static const size_t kMaxTypeLen = 7;                    // a block tag holds 7 characters

// The state behind a Kandorix_CTile: the image, where it is drawn, its blending values and an
// optional tileset grid. A tile counts as holding an image only while both bLoaded and sTile are
// set (see Holds).
class cInternalTile {
public:
    int iPosX;
    int iPosY;
    SDL_Surface* sTile;
    int iSizeX;
    int iSizeY;
    // Per-surface alpha, 0 to 255; 255 means opaque.
    int iAlpha;
    // A key value in the image's own pixel format; -1 means no colour key, which is also what
    // GetColorKey reports for an empty tile.
    int iColorKey;
    int bLoaded;
    // Room for 31 characters and the terminator; SetName ignores longer names.
    char szName[32];
    int bPerPixel;
    int bTileSet;
    // Grid columns and rows of a tileset; iNumTiles is their product. Draw numbers cells from 1,
    // row by row.
    int iTilesX;
    int iTilesY;
    int iNumTiles;
    // Cell width and height of the tileset; they are saved as the block's tile width and tile
    // height.
    int iOffsetX;
    int iOffsetY;

    // sTile is set before Reset so the object never holds an undefined pointer. The name is
    // cleared only here, because Reset keeps it.
    cInternalTile() : sTile(0) {
        szName[0] = 0;
        Reset();
    }
    // Every field but the name back to a new tile's value (the image is the
    // caller's to free).
    void Reset() {
        iPosX = iPosY = 0;
        sTile = 0;
        iSizeX = iSizeY = 0;
        iAlpha = 255;
        iColorKey = -1;
        bLoaded = 0;
        bPerPixel = 0;
        // An empty grid makes Draw blit the whole image.
        ClearTileSet();
    }
    void ClearTileSet() { bTileSet = iTilesX = iTilesY = iNumTiles = iOffsetX = iOffsetY = 0; }
};


// With nothrow, a failed allocation leaves IInternal null, and every method then returns its empty
// value early.
Kandorix_CTile::Kandorix_CTile() : IInternal(new (std::nothrow) cInternalTile) {
    if (!IInternal) ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [CTile] Error: not enough memory.\n");
    // The count goes up even when the allocation fails, so the destructor's decrement always
    // matches it.
    ++Kandorix.liveTileCount;
}

Kandorix_CTile::~Kandorix_CTile() {
    if (IInternal) {
        // The tile owns its surface, so it is freed together with the tile.
        if (IInternal->sTile) SDL_FreeSurface(IInternal->sTile);
        delete IInternal;
        IInternal = 0;
    }
    --Kandorix.liveTileCount;
}

// Every getter and setter checks this first and falls back to an empty value (0, -1 or null) for a
// tile that holds nothing.
static inline int Holds(const cInternalTile* in) { return in && in->bLoaded && in->sTile; }

// ---------------------------------------------------------------------------
// Creation from surfaces and image files
// ---------------------------------------------------------------------------

char Kandorix_CTile::Create(SDL_Surface* surface, const char* name) {
    cInternalTile* in = IInternal;
    if (!in) return 0;
    if (!LibraryStarted())
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Create(0x%lx,'%s')] Error: Kandorix was not initialized. Aborting the tile "
                         "creation.\n",
                         PtrValue(surface), name ? name : "");
    if (!surface || !name) return 0;
    if (in->bLoaded)
        return LogReturn((char)0, LOG_LEVEL_WARNING,
                         " \xB7 [CTile::Create(0x%lx,'%s')] Warning: tile already exists. It is not possible to create "
                         "another one.\n",
                         PtrValue(surface), name);
    if (surface->w <= 0 || surface->h <= 0)  // such a tile could be saved but never loaded
        return LogReturn((char)0, LOG_LEVEL_ERROR, " \xB7 [CTile::Create(0x%lx,'%s')] Error: the image has no pixels.\n",
                         PtrValue(surface), name);
    // The tile works on its own copy, so the caller keeps ownership of the surface it passed in.
    SDL_Surface* copy = ConvertSurfaceKeySafe(surface, surface->format, surface->flags);
    if (!copy)
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Create(0x%lx,'%s')] Error: the surface could not be copied.\n",
                         PtrValue(surface), name);
    // Per-surface blending is carried onto the copy only when it is switched on and not fully
    // opaque.
    if ((surface->flags & SDL_SRCALPHA) && surface->format->alpha != 255)
        SDL_SetAlpha(copy, SDL_SRCALPHA, surface->format->alpha);
    // Per-pixel alpha is judged from the source surface, before any display-format conversion.
    int perPixel = CopyHasPerPixelAlpha(surface);
    // This may replace the copy with a display-format surface; a null result means the conversion
    // failed.
    copy = DisplayFormatStep(copy, perPixel, 0);
    if (!copy)
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Create(0x%lx,'%s')] Error: the conversion to the display format failed.\n",
                         PtrValue(surface), name);
    // bLoaded must be set before SetColorKey and SetAlpha run below, because both return early
    // unless Holds is true.
    in->sTile = copy;
    in->bPerPixel = perPixel;
    in->iSizeX = copy->w;
    in->iSizeY = copy->h;
    CopyBounded(in->szName, name, sizeof(in->szName));
    in->bLoaded = 1;

    Uint32 key;
    if (SurfaceColorKey(surface, &key)) {
        // The key travels by its colour: the tile's format may differ.
        Uint8 r, g, b;
        SDL_GetRGB(key, surface->format, &r, &g, &b);
        // For example, a magenta key in an 8-bit source becomes the magenta value of the copy's
        // 32-bit format.
        SetColorKey((int)SDL_MapRGB(copy->format, r, g, b));
    } else {
        SetColorKey(-1);
    }
    // This passes on the source's per-surface alpha, which is 255 when the source has none set.
    SetAlpha(surface->format->alpha);
    return 1;
}

char Kandorix_CTile::Create(const char* imagefile, const char* name) {
    cInternalTile* in = IInternal;
    if (!in) return 0;
    const char* file = imagefile ? imagefile : "";
    if (!LibraryStarted())
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Create('%s','%s')] Error: Kandorix was not initialized. Aborting the tile "
                         "creation.\n",
                         file, name ? name : "");
    if (!imagefile || !name) return 0;
    if (in->bLoaded)
        return LogReturn((char)0, LOG_LEVEL_WARNING,
                         " \xB7 [CTile::Create('%s','%s')] Warning: tile already exists. It is not possible to create "
                         "another one.\n",
                         file, name);
    // The holder keeps the loaded image only for this call, and Create works from a converted copy
    // of it.
    SurfaceHolder image(IImage && imagefile ? IImage->LoadIMG(imagefile) : 0);
    if (!image.surface)
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Create('%s','%s')] Error: it was not possible to load the given image file.\n",
                         file, name);
    // The surface overload runs the same checks again and does the actual work.
    return Create(image.surface, name);
}

// ---------------------------------------------------------------------------
// Loading from archives
// ---------------------------------------------------------------------------

// A version-1 block ("TILE", "TILB") with the 64-byte tail appended: the tile
// height is the tile width, and a stored key of 0 meant "no key" then.
char* UpgradeTileBlock(const DPF_BlockData* old, Uint32* newSize) {
    // The returned buffer is the old block with its head kept and a zeroed 64-byte tail added at
    // old->size.
    unsigned char* buf = (unsigned char*)ExtendOldBlock(old, kTileHead, kOffFormat, kTileTail, newSize);
    if (!buf) return 0;
    // The tail begins at old->size, and its first field becomes the tile height. For example, a
    // version-1 tileset of 32-pixel cells gets 32 as its tile height.
    PutLE32(buf + old->size, GetLE32(buf + kOffTileW));
    // A stored key of 0 is replaced by NO_COLORKEY, so that black pixels are not treated as
    // transparent after the upgrade.
    if (GetLE32(buf + kOffStoredKey) == 0) PutLE32(buf + kOffStoredKey, NO_COLORKEY);
    return (char*)buf;
}

// The header and tail fields of a TileBlock.
struct sTileFields {
    // tileW comes from the head and tileH from the first field of the tail.
    int width, height, posX, posY, tileSet, tileW, tileH;
    StoredPixelFormat fmt;
};

// Builds the tile's surface from a TileBlock, checking every length against
// the shape it describes; null with a reason otherwise.
static SDL_Surface* SurfaceFromTileBlock(const DPF_BlockData* blk, sTileFields* f, const char** why) {
    // A block shorter than 128 bytes has no room for both the head fields and the tail.
    if (blk->size < kTileHead + kTileTail) {
        *why = "block too short";
        return 0;
    }
    const unsigned char* data = (const unsigned char*)blk->data;
    f->width = (int)GetLE32(data + kOffWidth);
    f->height = (int)GetLE32(data + kOffHeight);
    f->posX = (int)GetLE32(data + kOffPosX);
    f->posY = (int)GetLE32(data + kOffPosY);
    f->tileSet = (int)GetLE32(data + kOffTileSet);
    f->tileW = (int)GetLE32(data + kOffTileW);
    ReadStoredPixelFormat(data + kOffFormat, &f->fmt);
    // q is the pixel area (and palette) between head and tail. It is computed in 64 bits so a
    // short block cannot wrap it. For example, a 10,368-byte block gives q = 10,240.
    uint64_t q = (uint64_t)blk->size - kTileHead - kTileTail;
    SDL_Surface* s = CreateSurfaceFromBlock(GetLE32(data + kOffWidth), GetLE32(data + kOffHeight), &f->fmt,
                                            data + kTileHead, q, why);
    // The tile height is read only once the surface is built, because only then is q known to
    // match the described shape and the tail to lie inside the block.
    if (s) f->tileH = (int)GetLE32(data + kTileHead + q);
    return s;
}

char Kandorix_CTile::Load(int dpf, const char* name, const char* type) {
    cInternalTile* in = IInternal;
    // Bad arguments return 0 without a log message.
    if (!in || dpf < 1 || !name || !type) return 0;
    const char* arch = ArchiveFileName(dpf);
    if (!LibraryStarted())
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Load('%s','%s','%s')] Error: Kandorix was not initialized. Aborting the tile "
                         "creation.\n",
                         arch, name, type);
    if (in->bLoaded)
        return LogReturn(
            (char)0, LOG_LEVEL_WARNING,
            " \xB7 [CTile::Load('%s','%s','%s')] Warning: tile already exists. It is not possible to create "
            "another one.\n",
            arch, name, type);
    // The current tag is the given one with "2" appended (unless it ends in
    // '2' already); it must still fit a 7-character block tag.
    size_t len = strlen(type);
    // For example, "TILE" becomes "TILE2" and "TILB2" stays as it is. "TILEABC" (7 characters, no
    // trailing 2) is refused because adding "2" would make 8.
    int endsIn2 = len > 0 && type[len - 1] == '2';
    if ((strncmp(type, "TILE", 4) != 0 && strncmp(type, "TILB", 4) != 0) ||
        len > (endsIn2 ? kMaxTypeLen : kMaxTypeLen - 1))
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Load('%s','%s','%s')] Error: the typeblock is not supported.\n", arch, name,
                         type);
    char current[kMaxTypeLen + 1];
    // The buffer holds 7 characters and the terminator, which the length check above guarantees is
    // enough.
    snprintf(current, sizeof(current), endsIn2 ? "%s" : "%s2", type);
    if (!IStuffDPF)
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Load('%s','%s','%s')] Error: the archive interface does not exist.\n", arch,
                         name, type);

    BlockHolder blk;
    // Only the three listed results stop or log here; any other result goes on to build the tile
    // from blk.
    switch (LoadResourceBlock(dpf, current, name, &blk)) {
        case RESOURCE_NOT_FOUND:
            return LogReturn((char)0, LOG_LEVEL_ERROR, " \xB7 [CTile::Load('%s','%s','%s')] Error: tile not found.\n",
                             arch, name, type);
        case RESOURCE_NOT_UPGRADED:
            return LogReturn((char)0, LOG_LEVEL_ERROR,
                             " \xB7 [CTile::Load('%s','%s','%s')] Error: update to v2.0 was not possible.\n", arch,
                             name, type);
        case RESOURCE_UPGRADED:
            // An upgrade is logged at warning level even though the text says "Info".
            ILogSystem.Msg(LOG_LEVEL_WARNING,
                           " \xB7 [CTile::Load('%s','%s','%s')] Info: tile successfully updated from v1.0 to v2.0.\n",
                           ArchiveFileName(dpf), name, type);
            break;
    }

    sTileFields f;
    const char* why = "";
    SurfaceHolder s(SurfaceFromTileBlock(&blk.blk, &f, &why));
    // The archive block is no longer needed once the surface exists, so it is freed before the
    // conversions below.
    blk.Free();
    if (!s.surface)
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Load('%s','%s','%s')] Error: invalid tile block (%s).\n", arch, name, type,
                         why);
    // Per-pixel alpha counts only when the surface really has an alpha channel mask.
    int perPixel = HasPerPixelAlpha(s.surface) && s.surface->format->Amask != 0;
    Uint32 storedKey = StoredKeyOrNone(s.surface, f.fmt.colorkey, "CTile", "tile", arch, name, type);
    SDL_Color keyColour = {0, 0, 0, 0};
    // An opaque image gets its stored alpha and key here. keyColour keeps the key's colour so the
    // key can be mapped again after the format changes.
    if (!perPixel && !PrepareOpaqueBlockImage(&s, f.fmt.alpha, storedKey, &keyColour))
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Load('%s','%s','%s')] Error: the surface could not be converted.\n", arch, name,
                         type);
    int converted = 0;
    // Release hands the surface to DisplayFormatStep. converted tells whether a new format was
    // made, which is what the per-pixel note below depends on.
    SDL_Surface* fin = DisplayFormatStep(s.Release(), perPixel, &converted);
    if (!fin)
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Load('%s','%s','%s')] Error: the conversion to the display format failed.\n",
                         arch, name, type);
    if (perPixel && converted)
        ILogSystem.Msg(LOG_LEVEL_INFO,
                       " \xB7 [CTile::Load('%s','%s')] Info: surface with alpha per pixel loaded, it could slow down "
                       "your graphics system.\n",
                       arch, name);

    in->sTile = fin;
    in->bPerPixel = perPixel;
    in->iAlpha = f.fmt.alpha;
    // The key is applied to the final surface and its value in that surface's format is kept.
    in->iColorKey = (int)ApplyBlockImageKey(fin, perPixel, storedKey, keyColour);
    in->iPosX = f.posX;
    in->iPosY = f.posY;
    // The size comes from the head, which CreateSurfaceFromBlock used to shape the surface, so it
    // matches.
    in->iSizeX = f.width;
    in->iSizeY = f.height;
    in->bLoaded = 1;
    CopyBounded(in->szName, name, sizeof(in->szName));
    // This follows bLoaded being set because SetTileSet needs Holds. For example, a 128x64 image
    // with tile width and height 32 becomes a 4x2 grid of 8 tiles. Sizes that do not divide the
    // image leave the grid off, and the load still succeeds.
    if (f.tileSet && (f.tileW != 0 || f.tileH != 0))
        SetTileSet(1, f.tileW, f.tileH);
    else
        SetTileSet(0, 0, 0);
    return 1;
}

char Kandorix_CTile::Load(const char* file, const char* name, const char* type) {
    if (!IInternal || !file || !name || !type) return 0;
    if (!IStuffDPF)
        return LogReturn((char)0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Load('%s','%s','%s')] Error: the archive interface does not exist.\n", file,
                         name, type);
    // The archive is opened for reading only, and the dpf overload does the loading inside it.
    return WithArchiveFile(file, ARCHIVE_OPEN, (char)0, [&](int dpf) { return Load(dpf, name, type); });
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

// Fills a TileBlock from the tile and a plain copy of its image.
static void FillTileBlock(unsigned char* buf, const cInternalTile* in, SDL_Surface* copy, uint64_t q) {
    // Zeroing first leaves the rest of the tail, and any unused bytes, as zero in every saved
    // block.
    memset(buf, 0, (size_t)(q + kTileHead + kTileTail));
    PutLE32(buf + kOffWidth, (uint32_t)in->iSizeX);
    PutLE32(buf + kOffHeight, (uint32_t)in->iSizeY);
    PutLE32(buf + kOffPosX, (uint32_t)in->iPosX);
    PutLE32(buf + kOffPosY, (uint32_t)in->iPosY);
    PutLE32(buf + kOffTileSet, (uint32_t)in->bTileSet);
    // The cell width goes in the head and the cell height at the start of the tail, where
    // SurfaceFromTileBlock reads them back.
    PutLE32(buf + kOffTileW, (uint32_t)in->iOffsetX);
    WriteStoredPixelFormat(buf + kOffFormat, copy->format, (Uint32)in->iColorKey, (Uint8)in->iAlpha);
    // Whole rows are stored, including the padding that pitch may add beyond w times bytes per
    // pixel.
    uint64_t pixels = (uint64_t)copy->pitch * in->iSizeY;
    memcpy(buf + kTileHead, copy->pixels, (size_t)pixels);
    // An 8-bit image's palette follows the rows; Save counts it in q.
    if (copy->format->BitsPerPixel == 8) WriteStoredPalette(buf + kTileHead + pixels, copy);
    PutLE32(buf + kTileHead + q, (uint32_t)in->iOffsetY);
}

int Kandorix_CTile::Save(int dpf, const char* type) {
    cInternalTile* in = IInternal;
    // An empty tile, or an archive handle below 1, saves nothing.
    if (!Holds(in) || dpf < 1) return 0;
    // The tag is stored as given, up to 7 characters, with no "2" appended.
    if (!type || strlen(type) > kMaxTypeLen)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CTile::Save(%d,'%s')] Error: the typeblock is not supported.\n",
                         dpf, type ? type : "");
    if (!IStuffDPF) return 0;
    // Clearing SDL_HWSURFACE gives a software copy whose pixels can be read from memory.
    SurfaceHolder copy(ConvertSurfaceKeySafe(in->sTile, in->sTile->format, in->sTile->flags & ~SDL_HWSURFACE));
    if (!copy.surface)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CTile::Save(%d,'%s')] Error: the image could not be copied.\n",
                         dpf, type);
    // For example, 100x50 pixels at 32 bits have a pitch of 400, so q = 20,000. An 8-bit image
    // adds STORED_PALETTE_SIZE.
    uint64_t q = (uint64_t)copy.surface->pitch * in->iSizeY;
    if (copy.surface->format->BitsPerPixel == 8) q += STORED_PALETTE_SIZE;
    uint64_t total = q + kTileHead + kTileTail;
    // Blocks larger than 0x7FFFFFFF bytes are refused without a log message, since the size is
    // passed on as a Uint32.
    if (total > 0x7FFFFFFFu) return 0;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[(size_t)total]);
    if (!buf)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CTile::Save(%d,'%s')] Error: not enough memory.\n", dpf, type);
    // Locking decodes an RLE-accelerated copy, so the plain rows are stored.
    if (SDL_MUSTLOCK(copy.surface) && SDL_LockSurface(copy.surface) < 0) return 0;
    FillTileBlock(buf.get(), in, copy.surface, q);
    if (SDL_MUSTLOCK(copy.surface)) SDL_UnlockSurface(copy.surface);
    // The block is stored under the tile's name with UCL compression.
    return AddArchiveBlock(dpf, in->szName, type, DPF_MODE_UCL, buf.get(), (Uint32)total);
}

int Kandorix_CTile::Save(const char* file, const char* type) {
    if (!Holds(IInternal)) return 0;
    // Unlike loading, saving creates the archive file if it does not exist yet.
    return WithArchiveFile(file, ARCHIVE_OPEN_OR_CREATE, 0, [&](int dpf) { return Save(dpf, type); });
}

// ---------------------------------------------------------------------------
// Drawing and tilesets
// ---------------------------------------------------------------------------

// SDL's blit of an image that needs no conversion copies it with 8-byte
// non-temporal stores (a byte at a time for the rest of a row): for the short
// rows of tiles and button faces that costs several times a cached copy, and
// far more where streaming stores of part of a cache line are slow; it also
// leaves the screen out of the cache just before the flip reads it. Such a
// blit is done here with memcpy, row by row; everything else goes to SDL.

// Whether SDL would blit src onto dst as a plain copy of its bytes: the same
// format (16 bits or more), no colour key, no alpha blending (SDL skips an
// opaque per-surface alpha without an alpha channel), software surfaces that
// need no lock and that SDL would blit (none held locked), apart in memory.
static int BlitCopiesBytes(SDL_Surface* src, SDL_Surface* dst) {
    // Blitting a surface onto itself always goes to SDL.
    if (!src || !dst || src == dst) return 0;
    const SDL_PixelFormat* f = src->format;
    // 8-bit images go to SDL, which may need to map palettes between them.
    if (f->BytesPerPixel < 2 || !SameLayout(f, dst->format)) return 0;
    if (src->flags & SDL_SRCCOLORKEY) return 0;
    if ((src->flags & SDL_SRCALPHA) && (f->alpha != SDL_ALPHA_OPAQUE || f->Amask)) return 0;
    return PixelsInPlace(src) && PixelsInPlace(dst) && MemoryApart(src, dst) && BlitTakesPair(src, dst);
}

// SDL_UpperBlit with its clipping (*to set to what was drawn) and its result,
// copying the rows itself when that is all SDL would do.
static int BlitImage(SDL_Surface* src, const SDL_Rect& from, SDL_Surface* dst, SDL_Rect* to) {
    // from is const, so SDL receives a local copy it may change.
    if (!BlitCopiesBytes(src, dst)) {
        SDL_Rect area = from;
        return SDL_UpperBlit(src, &area, dst, to);
    }
    int x = from.x, y = from.y, w = from.w, h = from.h;
    const SDL_Rect& clip = dst->clip_rect;
    // ClipSpan trims the source span and the destination position to the image and the clip
    // rectangle, one axis per call.
    ClipSpan(&x, &w, &to->x, src->w, clip.x, clip.w);
    ClipSpan(&y, &h, &to->y, src->h, clip.y, clip.h);
    // A blit clipped away entirely reports an empty rectangle and 0, as SDL's blit does.
    if (w <= 0 || h <= 0) {
        to->w = to->h = 0;
        return 0;
    }
    to->w = (Uint16)w;
    to->h = (Uint16)h;
    int bpp = src->format->BytesPerPixel;
    // Both pointers start at the clipped corner; each row then steps by its own surface's pitch,
    // since the two pitches may differ.
    const Uint8* in = (const Uint8*)src->pixels + (size_t)y * src->pitch + (size_t)x * bpp;
    Uint8* out = (Uint8*)dst->pixels + (size_t)to->y * dst->pitch + (size_t)to->x * bpp;
    // For example, a 16x16 cell at 4 bytes per pixel copies 64 bytes per row, 16 times.
    for (int r = 0; r < h; ++r, in += src->pitch, out += dst->pitch) memcpy(out, in, (size_t)w * bpp);
    return 0;
}

int Kandorix_CTile::Draw(SDL_Surface* dst, int tile) {
    cInternalTile* in = IInternal;
    if (!Holds(in)) return 0;
    // A null target means the screen.
    if (!dst) dst = Kandorix.screen;
    if (!dst)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CTile::Draw()] Error: the given surface or Kandorix.screen are null.\n");
    SDL_Rect src;
    if (!in->bTileSet) {
        src.x = 0;
        src.y = 0;
        src.w = (Uint16)in->iSizeX;
        src.h = (Uint16)in->iSizeY;
    } else {
        // Cells are numbered from 1. A number above the count warns, while 0 or a negative number
        // draws nothing and logs nothing.
        if (tile > in->iNumTiles)
            return LogReturn(0, LOG_LEVEL_WARNING,
                             " \xB7 [CTileEngine::Draw(%d)] Warning: the given tile number does not exist in current "
                             "tileset.\n",
                             tile);
        if (tile <= 0) return 0;
        // For example, with 4 columns of 32x32 cells, tile 6 starts at x = (5 % 4) * 32 = 32 and y
        // = (5 / 4) * 32 = 32.
        src.x = (Sint16)((tile - 1) % in->iTilesX * in->iOffsetX);
        src.y = (Sint16)((tile - 1) / in->iTilesX * in->iOffsetY);
        // These equal iOffsetX and iOffsetY, because SetTileSet accepts only sizes that divide the
        // image exactly.
        src.w = (Uint16)(in->iSizeX / in->iTilesX);
        src.h = (Uint16)(in->iSizeY / in->iTilesY);
    }
    SDL_Rect area;
    // Every cell is drawn at the tile's one position.
    area.x = (Sint16)in->iPosX;
    area.y = (Sint16)in->iPosY;
    area.w = src.w;
    area.h = src.h;
    // d receives the clipped rectangle from BlitImage, while area stays whole for the cursor.
    SDL_Rect d = area;
    // The cursor's saved background goes back over the area first, and CopyBG captures it again
    // after the blit, but only when a restore took place.
    int restored = ICursor ? ICursor->RestoreBG(&area) : 0;
    // The blit result is ignored, so Draw returns 1 even when the cell is clipped away.
    BlitImage(in->sTile, src, dst, &d);
    if (restored && ICursor) ICursor->CopyBG();
    return 1;
}

int Kandorix_CTile::SetTileSet(int enable, int tileW, int tileH) {
    cInternalTile* in = IInternal;
    if (!Holds(in)) return 0;
    if (!enable) {
        // Turning the tileset off clears the grid yet returns 0.
        in->ClearTileSet();
        return 0;
    }
    if (tileW < 0 || tileH < 0)
        return LogReturn(0, LOG_LEVEL_WARNING, " \xB7 [CTile::SetTileSet(%d,%d,%d)] Warning: negative tile size.\n",
                         enable, tileW, tileH);
    // A size of 0 becomes 1-pixel cells.
    if (tileW == 0) tileW = 1;
    if (tileH == 0) tileH = 1;
    // Sizes that do not divide the image are refused silently and the previous grid stays. For
    // example, a width of 100 with 32-pixel cells is refused.
    if (in->iSizeX % tileW != 0 || in->iSizeY % tileH != 0) return 0;
    in->iTilesX = in->iSizeX / tileW;
    in->iTilesY = in->iSizeY / tileH;
    in->iNumTiles = in->iTilesX * in->iTilesY;
    in->iOffsetX = tileW;
    in->iOffsetY = tileH;
    in->bTileSet = 1;
    return 1;
}

int Kandorix_CTile::GetOffset(int* w, int* h) {
    cInternalTile* in = IInternal;
    if (!Holds(in)) return 0;
    // Gives the cell size with a tileset, otherwise the whole image size; returns 1 only when a
    // tileset is on.
    if (w) *w = in->bTileSet ? in->iOffsetX : in->iSizeX;
    if (h) *h = in->bTileSet ? in->iOffsetY : in->iSizeY;
    return in->bTileSet ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------

void Kandorix_CTile::Clean() {
    cInternalTile* in = IInternal;
    if (!Holds(in)) return;
    // Reset keeps the name, but GetName returns null anyway once the tile holds nothing.
    SDL_FreeSurface(in->sTile);
    in->Reset();
}

void Kandorix_CTile::SetPosition(int x, int y) {
    if (!Holds(IInternal)) return;
    IInternal->iPosX = x;
    IInternal->iPosY = y;
}

int Kandorix_CTile::GetPosX() { return Holds(IInternal) ? IInternal->iPosX : 0; }
int Kandorix_CTile::GetPosY() { return Holds(IInternal) ? IInternal->iPosY : 0; }
int Kandorix_CTile::GetSizeX() { return Holds(IInternal) ? IInternal->iSizeX : 0; }
int Kandorix_CTile::GetSizeY() { return Holds(IInternal) ? IInternal->iSizeY : 0; }

int Kandorix_CTile::GetAlpha() {
    if (!Holds(IInternal)) return -1;
    // 256 lies outside 0 to 255 and marks per-pixel alpha.
    return IInternal->bPerPixel ? 256 : IInternal->iAlpha;
}

int Kandorix_CTile::GetColorKey() { return Holds(IInternal) ? IInternal->iColorKey : -1; }
SDL_Surface* Kandorix_CTile::GetSurface() { return Holds(IInternal) ? IInternal->sTile : 0; }
char* Kandorix_CTile::GetName() { return Holds(IInternal) ? IInternal->szName : 0; }

void Kandorix_CTile::SetName(const char* name) {
    // A name of 32 characters or more is ignored, not cut short.
    if (!Holds(IInternal) || !name || strlen(name) > sizeof(IInternal->szName) - 1) return;
    CopyBounded(IInternal->szName, name, sizeof(IInternal->szName));
}

void Kandorix_CTile::SetColorKey(int key) {
    cInternalTile* in = IInternal;
    if (!Holds(in)) return;
    in->iColorKey = key;
    if (in->bPerPixel) return;  // the field is kept (and saved), the surface gets no key
    // -1 removes the key from the surface.
    if (key == -1)
        SDL_SetColorKey(in->sTile, 0, 0);
    else
        SetSurfaceColorKey(in->sTile, SDL_SRCCOLORKEY | SDL_RLEACCEL, (Uint32)key);
}

void Kandorix_CTile::SetColorKey(int r, int g, int b) {
    if (!Holds(IInternal)) return;
    // Any component of -1 removes the key. The others are cast to Uint8 and mapped in the tile's
    // own format.
    if (r == -1 || g == -1 || b == -1) {
        SetColorKey(-1);
        return;
    }
    SetColorKey((int)SDL_MapRGB(IInternal->sTile->format, (Uint8)r, (Uint8)g, (Uint8)b));
}

void Kandorix_CTile::SetAlpha(int alpha) {
    // SetImageAlpha receives the surface pointer, so it may replace the surface. A nonzero result
    // means it converted the image, which is then logged as a warning.
    if (Holds(IInternal) && SetImageAlpha(&IInternal->sTile, &IInternal->iAlpha, IInternal->bPerPixel, alpha))
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [CTile::SetAlpha(%d)] Warning: on-the-fly surface conversion. It may "
                       "affect to the performance.\n", alpha);
}

void Kandorix_CTile::Info() {
    cInternalTile* in = IInternal;
    if (!Holds(in)) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Tile information: current tile is empty.\n");
        return;
    }
    SDL_Surface* s = in->sTile;
    // Every line of the report goes out at LOG_LEVEL_ERROR.
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Tile information of '%s':\n", in->szName);
    LogImageMemory(s);
    // The size shown is the surface's, which matches iSizeX and iSizeY.
    ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Tile size: %dx%d - Color depth: %dbits - Position: (%d,%d)\n", s->w, s->h,
                   s->format->BitsPerPixel, in->iPosX, in->iPosY);
    LogImageBlending(s, KEY_TEXT_INDEX);
    if (in->bTileSet)
        ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Tileset: enabled - OffsetX: %d - OffsetY: %d - Number of tiles: %d\n",
                       in->iOffsetX, in->iOffsetY, in->iNumTiles);
    else
        ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Tileset: disabled\n");
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n");
}
