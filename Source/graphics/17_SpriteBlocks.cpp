// Sprite blocks: the "SPR2" layout (a header, one record per animation with
// its frame records, the stored pixel format and the sheet's pixels), read
// and written here only, the upgrade of older "SPR" blocks inside the
// archive, and the sprite's Load and Save through archives and their files.
#include "graphics/Graphics.h"

#include <stdint.h>

#include <memory>
#include <new>

// Only tags of up to this many characters are accepted by Save.
static const size_t kMaxTypeLen = 7;  // a block tag holds 7 characters
// Byte offsets of the six 32-bit little-endian fields in the 24-byte header that both SPR and SPR2
// blocks begin with.
static const uint32_t kOffFrameW = 0, kOffFrameH = 4, kOffPosX = 8, kOffPosY = 12, kOffNumAnims = 16,
                      kOffSheetW = 20;
// Largest block either path builds, so the size fits both a Uint32 and a size_t.
static const uint32_t kMaxBlock = 0x7FFFFFFFu;

// Bytes of the records an SPR2 block holds before its pixel format, walked
// within the block; 0 when they do not fit. *frames = their frame count.
static uint64_t RecordBytes(const unsigned char* data, uint32_t size, uint32_t n, uint32_t animSize,
                            uint32_t frameSize, uint64_t* frames) {
    // Records start right after the header. Example with 64-byte records, 16-byte frames and two
    // animations of 3 and 1 frames: off = 24 + (64 + 48) + (64 + 16) = 216, *frames = 4.
    uint64_t off = SPRITE_HEAD_SIZE, total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Each step checks only that the next animation record lies within the block. Frame
        // records past the last one are left for the caller's test against the pixel format's end.
        if (off + animSize > size) return 0;
        // Both layouts keep an animation's frame count as a 16-bit value at offset 4 of its
        // record.
        uint32_t f = GetLE16(data + off + 4);
        // 64-bit sums, so a huge count cannot wrap the offset.
        off += animSize + (uint64_t)f * frameSize;
        total += f;
    }
    *frames = total;
    // A success is never 0, since off starts at the header size.
    return off;
}

// The header fields of a sprite block.
struct sSpriteHead {
    uint32_t frameW, frameH, n, sheetW;
    int32_t posX, posY;
};

// Fills *h and returns 1, or returns 0 with the reason in *why. Only the header is checked; the
// records and pixels are left to the callers.
static int ReadSpriteHead(const DPF_BlockData* blk, sSpriteHead* h, const char** why) {
    if (blk->size < SPRITE_HEAD_SIZE) {
        *why = "block too short";
        return 0;
    }
    const unsigned char* d = (const unsigned char*)blk->data;
    h->frameW = GetLE32(d + kOffFrameW);
    h->frameH = GetLE32(d + kOffFrameH);
    // Positions are signed; the other fields are unsigned.
    h->posX = (int32_t)GetLE32(d + kOffPosX);
    h->posY = (int32_t)GetLE32(d + kOffPosY);
    h->n = GetLE32(d + kOffNumAnims);
    h->sheetW = GetLE32(d + kOffSheetW);
    if (h->frameW < 1 || h->frameH < 1 || h->frameW > 0xFFFF || h->frameH > 0xFFFF) {
        *why = "frame size";
        return 0;
    }
    // Animations are stacked as rows, so the sheet is n * frameH high and must fit 16 bits.
    // Example: frameH 64 allows n up to 1023 (65472); 1024 gives 65536 and is refused.
    if (h->n < 1 || (uint64_t)h->n * h->frameH > 0xFFFF) {
        *why = "number of animations";
        return 0;
    }
    // A row must hold at least one frame cell.
    if (h->sheetW < h->frameW) {
        *why = "sheet narrower than a frame";
        return 0;
    }
    return 1;
}

// The version-2 form of an "SPR" block: records widened, a stored key of 0
// (none in version 1) replaced by NO_COLORKEY. Null when the old block does
// not hold the records and the pixel area its header describes.
char* UpgradeSpriteBlock(const DPF_BlockData* old, Uint32* newSize) {
    sSpriteHead h;
    const char* why = "";
    if (!ReadSpriteHead(old, &h, &why)) return 0;
    const unsigned char* src = (const unsigned char*)old->data;
    uint64_t frames = 0;
    uint64_t recEnd = RecordBytes(src, old->size, h.n, SPRITE_V1_ANIM_SIZE, SPRITE_V1_FRAME_SIZE, &frames);
    // The old format record must follow the old records inside the block.
    if (recEnd == 0 || recEnd + STORED_FORMAT_SIZE > old->size) return 0;
    StoredPixelFormat fmt;
    ReadStoredPixelFormat(src + recEnd, &fmt);
    // The sheet is n rows of frameH pixels, so the area's height is n * frameH.
    uint64_t area = StoredAreaSize(h.sheetW, (uint64_t)h.n * h.frameH, fmt.BitsPerPixel);
    // A version-1 block is exactly header, records, format and area. Any byte missing or left over
    // refuses the upgrade.
    if (area == 0 || recEnd + STORED_FORMAT_SIZE + area != old->size) return 0;
    // The new size re-counts the records at their version-2 widths and keeps the format and area
    // sizes. Example: one animation of 2 frames gives 24 + 64 + 32 + 40 + area.
    uint64_t size = SPRITE_HEAD_SIZE + (uint64_t)h.n * SPRITE_ANIM_SIZE + frames * SPRITE_FRAME_SIZE +
                    STORED_FORMAT_SIZE + area;
    if (size > kMaxBlock) return 0;
    char* block = new (std::nothrow) char[(size_t)size];
    if (!block) return 0;
    unsigned char* buf = (unsigned char*)block;
    // Zeroing first leaves every field that version 1 lacks at 0: the start frame, the hot spot
    // and the last 12 bytes of each frame record.
    memset(buf, 0, (size_t)size);
    memcpy(buf, src, SPRITE_HEAD_SIZE);
    const unsigned char* in = src + SPRITE_HEAD_SIZE;
    unsigned char* out = buf + SPRITE_HEAD_SIZE;
    for (uint32_t i = 0; i < h.n; ++i) {
        Uint16 nf = GetLE16(in + 4);
        memcpy(out, in, 8);  // type, status, frames, current frame
        // The end frame sits at offset 14 of the 64-byte record. Setting it to the frame count
        // makes the whole row play; it is exclusive.
        PutLE16(out + 14, nf);  // start frame 0, end frame = frames, hot spot (0, 0)
        in += SPRITE_V1_ANIM_SIZE;
        out += SPRITE_ANIM_SIZE;
        for (Uint16 f = 0; f < nf; ++f) {
            // The 4-byte display time becomes the first 4 bytes of the 16-byte frame record.
            PutLE32(out, GetLE32(in));
            in += SPRITE_V1_FRAME_SIZE;
            out += SPRITE_FRAME_SIZE;
        }
    }
    // The stored pixel format and the pixel area are copied unchanged behind the widened records.
    memcpy(out, in, (size_t)(STORED_FORMAT_SIZE + area));
    // Offset 32 of the 40-byte format record holds the stored key.
    if (GetLE32(out + 32) == 0) PutLE32(out + 32, NO_COLORKEY);
    *newSize = (Uint32)size;
    return block;
}

// The frame fields of a stored record, clamped into its frame table.
static void ClampFrames(sSpriteAnim* a) {
    // Order matters: the end is bounded first, then the start by the end, then the current frame
    // by the count. Example: frames 5, end 9, start 7, cur 6 gives end 5, start 5, cur 4.
    if (a->endFrame > a->frames) a->endFrame = a->frames;
    if (a->startFrame > a->endFrame) a->startFrame = a->endFrame;
    if (a->frames == 0)
        a->curFrame = 0;
    else if (a->curFrame >= a->frames)
        a->curFrame = (Uint16)(a->frames - 1);
}

// Reads the records of an SPR2 block into the sprite, checking every count
// against the block and the sheet; the offset of the stored pixel format,
// or 0 with a reason.
static uint64_t ReadSpriteRecords(cInternalSprite* in, const DPF_BlockData* blk, const sSpriteHead& h,
                                  const char** why) {
    const unsigned char* data = (const unsigned char*)blk->data;
    uint64_t frames = 0;
    // Same walk as the upgrade, at the version-2 record widths.
    uint64_t off = RecordBytes(data, blk->size, h.n, SPRITE_ANIM_SIZE, SPRITE_FRAME_SIZE, &frames);
    if (off == 0 || off + STORED_FORMAT_SIZE > blk->size) {
        *why = "records beyond the block";
        return 0;
    }
    // The record array is allocated and zeroed before any field is read. iNumAnims is set only
    // once that allocation succeeded.
    in->pAnims = NewAnims((int)h.n);
    if (!in->pAnims) {
        *why = "not enough memory";
        return 0;
    }
    in->iNumAnims = (int)h.n;
    // Whole frame cells per sheet row. Example: sheetW 100 and frameW 32 give 3 cells, so a
    // 4-frame animation is refused.
    uint32_t cells = h.sheetW / h.frameW;
    const unsigned char* p = data + SPRITE_HEAD_SIZE;
    for (uint32_t i = 0; i < h.n; ++i) {
        sSpriteAnim* a = &in->pAnims[i];
        a->type = GetLE16(p);
        a->status = GetLE16(p + 2);
        a->frames = GetLE16(p + 4);
        a->curFrame = GetLE16(p + 6);
        a->startFrame = GetLE16(p + 12);
        a->endFrame = GetLE16(p + 14);
        a->hotX = (Sint16)GetLE16(p + 16);
        a->hotY = (Sint16)GetLE16(p + 18);
        p += SPRITE_ANIM_SIZE;
        // Checked before the frame table is allocated, so an oversized count allocates nothing.
        if (a->frames > cells) {
            *why = "an animation has more frames than its row has cells";
            return 0;
        }
        a->frameTable = NewFrames(a->frames);
        if (!a->frameTable) {
            *why = "not enough memory";
            return 0;
        }
        // Only the first 4 bytes of each 16-byte frame record are read: its display time.
        for (int f = 0; f < a->frames; ++f, p += SPRITE_FRAME_SIZE) a->frameTable[f].ms = GetLE32(p);
        // Stored frame fields may be out of range; clamping keeps them inside the new table.
        ClampFrames(a);
    }
    return off;
}

int cInternalSprite::Load(int dpf, const char* name, const char* type) {
    const char* arch = ArchiveFileName(dpf);
    if (!LibraryStarted())
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Load('%s','%s','%s')] Error: Kandorix was not initialized. Aborting the "
                         "sprite load.\n",
                         arch, name ? name : "", type ? type : "");
    if (dpf < 1 || !name || !type) return 0;
    if (iState != SPRITE_EMPTY)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [CSprite::Load('%s','%s','%s')] Warning: sprite already exists. It is not possible to "
                         "create another one.\n",
                         arch, name, type);
    if (!IStuffDPF) return 0;

    // An old block that the archive cannot take back (read-only) still
    // loads from its converted data.
    BlockHolder blk;
    // keepUnstored is 1, so an upgrade that the archive refused still hands back the converted
    // data.
    switch (LoadResourceBlock(dpf, "SPR2", name, &blk, 1)) {
        case RESOURCE_LOADED: break;
        case RESOURCE_UPGRADED:
            ILogSystem.Msg(LOG_LEVEL_WARNING,
                           " \xB7 [CSprite::Load('%s','%s','%s')] Info: sprite successfully updated from v1.0 to "
                           "v2.0.\n",
                           ArchiveFileName(dpf), name, type);
            break;
        // The error is logged, but the load goes on from the converted data in blk.
        case RESOURCE_NOT_STORED:
            ILogSystem.Msg(LOG_LEVEL_ERROR,
                           " \xB7 [CSprite::Load('%s','%s','%s')] Error: update to v2.0 was not possible.\n", arch,
                           name, type);
            break;
        case RESOURCE_NOT_FOUND:
            return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CSprite::Load('%s','%s','%s')] Error: sprite not found\n",
                             arch, name, type);
        // RESOURCE_NOT_UPGRADED and any other result end the load.
        default:
            return LogReturn(0, LOG_LEVEL_ERROR,
                             " \xB7 [CSprite::Load('%s','%s','%s')] Error: update to v2.0 was not possible.\n", arch,
                             name, type);
    }

    const char* why = "";
    sSpriteHead h;
    // An fmtOff of 0 means the header or the records were refused, and why names the reason.
    uint64_t fmtOff = ReadSpriteHead(&blk.blk, &h, &why) ? ReadSpriteRecords(this, &blk.blk, h, &why) : 0;
    SDL_Surface* sheet = 0;
    StoredPixelFormat fmt;
    memset(&fmt, 0, sizeof(fmt));
    if (fmtOff) {
        const unsigned char* data = (const unsigned char*)blk.blk.data;
        ReadStoredPixelFormat(data + fmtOff, &fmt);
        uint64_t areaOff = fmtOff + STORED_FORMAT_SIZE;
        // Everything after the format record is passed as the area. CreateSurfaceFromBlock wants
        // exactly pitch x height (plus 1024 at 8 bits), so trailing bytes refuse the block.
        sheet = CreateSurfaceFromBlock(h.sheetW, (uint64_t)h.n * h.frameH, &fmt, data + areaOff,
                                       blk.blk.size - areaOff, &why);
    }
    // The surface holds its own copy of the pixels, so the block can go before the surface is
    // used.
    blk.Free();
    if (!sheet) {
        Abandon();
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CSprite::Load('%s','%s','%s')] Error: invalid sprite block (%s).\n",
                         arch, name, type, why);
    }
    SurfaceHolder s(sheet);
    // Per-pixel alpha needs both the per-pixel flag and a real alpha mask in the stored format.
    int perPixel = HasPerPixelAlpha(sheet) && sheet->format->Amask != 0;
    // A key outside the surface's palette becomes NO_COLORKEY, with a warning.
    Uint32 storedKey = StoredKeyOrNone(sheet, fmt.colorkey, "CSprite", "sprite", arch, name, type);
    SDL_Color keyColour = {0, 0, 0, 0};
    // Only images without per-pixel alpha are prepared: key colour decoded, 32 bits turned into
    // 24, and the stored alpha applied.
    if (!perPixel && !PrepareOpaqueBlockImage(&s, fmt.alpha, storedKey, &keyColour)) {
        Abandon();
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Load('%s','%s','%s')] Error: the surface could not be converted.\n", arch,
                         name, type);
    }

    iFrameW = (int)h.frameW;
    iFrameH = (int)h.frameH;
    fPosX = (float)h.posX;
    fPosY = (float)h.posY;
    iAlpha = fmt.alpha;
    // Provisional; replaced at the end by the key the final surface keeps.
    iColorKey = (int)storedKey;
    rLast.x = Floor16(fPosX);
    rLast.y = Floor16(fPosY);
    rLast.w = (Uint16)iFrameW;
    rLast.h = (Uint16)iFrameH;
    iCurrentAnim = 0;
    // The first animation starts at its start frame. Clamping again matters when that start equals
    // the count: frames 3 and start 3 give curFrame 2.
    pAnims[0].curFrame = pAnims[0].startFrame;
    ClampFrames(&pAnims[0]);
    CopyBounded(szName, name, sizeof(szName));
    cSpriteType = SPRITE_MASTER;
    // The background surface is built only for sprites that restore what they cover.
    if (bAutoRestore && !MakeBackground(iFrameW, iFrameH, 24)) {
        Abandon();
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CSprite::Load('%s','%s','%s')] Error: not enough memory.\n", arch,
                         name, type);
    }

    int converted = 0;
    // Ownership of the surface passes to DisplayFormatStep, which frees the original even when the
    // conversion fails.
    sSheet = DisplayFormatStep(s.Release(), perPixel, &converted);
    if (!sSheet) {
        Abandon();
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Load('%s','%s','%s')] Error: the conversion to the display format failed.\n",
                         arch, name, type);
    }
    // The info is logged only when an actual conversion happened.
    if (perPixel && converted)
        ILogSystem.Msg(LOG_LEVEL_INFO,
                       " \xB7 [CSprite->Load('%s','%s')] Info: surface with alpha per pixel loaded, it could slow down "
                       "your graphics system.\n",
                       arch, name);
    if (perPixel) MarkPerPixelAlpha(sSheet);
    iColorKey = (int)ApplyBlockImageKey(sSheet, perPixel, storedKey, keyColour);
    bPerPixel = perPixel;
    iState = SPRITE_ACTIVE;
    bBGSaved = 0;
    // A successful load returns the animation count, which is at least 1.
    return iNumAnims;
}

int Kandorix_CSprite::Load(int dpf, const char* name, const char* type) {
    return IInternal ? IInternal->Load(dpf, name, type) : 0;
}

int Kandorix_CSprite::Load(const char* file, const char* name, const char* type) {
    if (!IInternal) return 0;
    // The lambda hands the opened archive to the dpf overload.
    return WithArchiveFile(file, ARCHIVE_OPEN, 0, [&](int dpf) { return Load(dpf, name, type); });
}

// Writes the header and records of an SPR2 block; the offset after them.
static uint64_t WriteSpriteRecords(unsigned char* buf, const cInternalSprite* in, int sheetW) {
    PutLE32(buf + kOffFrameW, (uint32_t)in->iFrameW);
    PutLE32(buf + kOffFrameH, (uint32_t)in->iFrameH);
    // Positions are floored to 16 bits, then sign-extended to 32, as ReadSpriteHead reads them
    // back.
    PutLE32(buf + kOffPosX, (uint32_t)(int32_t)Floor16(in->fPosX));
    PutLE32(buf + kOffPosY, (uint32_t)(int32_t)Floor16(in->fPosY));
    PutLE32(buf + kOffNumAnims, (uint32_t)in->iNumAnims);
    PutLE32(buf + kOffSheetW, (uint32_t)sheetW);
    unsigned char* p = buf + SPRITE_HEAD_SIZE;
    for (int i = 0; i < in->iNumAnims; ++i) {
        const sSpriteAnim* a = &in->pAnims[i];
        PutLE16(p, a->type);
        PutLE16(p + 2, a->status);
        PutLE16(p + 4, a->frames);
        PutLE16(p + 6, a->curFrame);
        // Bytes 20 to 63 of each record, and 12 of each 16-byte frame record, stay zero from
        // Save's memset.
        PutLE32(p + 8, 0);  // the frame table pointer means nothing in a block
        PutLE16(p + 12, a->startFrame);
        PutLE16(p + 14, a->endFrame);
        PutLE16(p + 16, (uint16_t)a->hotX);
        PutLE16(p + 18, (uint16_t)a->hotY);
        p += SPRITE_ANIM_SIZE;
        for (int f = 0; f < a->frames; ++f, p += SPRITE_FRAME_SIZE) PutLE32(p, a->frameTable[f].ms);
    }
    return (uint64_t)(p - buf);
}

int cInternalSprite::Save(int dpf, const char* type) {
    // ValidateClone must confirm that sSheet may be used before it is read.
    if (iState == SPRITE_EMPTY || dpf < 1 || !ValidateClone()) return 0;
    if (!type || strlen(type) > kMaxTypeLen)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CSprite::Save(%d,'%s')] Error: the typeblock is not supported.\n",
                         dpf, type ? type : "");
    if (!IStuffDPF) return 0;
    // Pixels are read from a software copy (the hardware flag is cleared), made through the
    // key-safe conversion.
    SurfaceHolder copy(ConvertSurfaceKeySafe(sSheet, sSheet->format, sSheet->flags & ~SDL_HWSURFACE));
    if (!copy.surface) return 0;
    SDL_Surface* c = copy.surface;
    uint64_t frames = 0;
    for (int i = 0; i < iNumAnims; ++i) frames += pAnims[i].frames;
    // Only the rows of the n animations are stored, pitch padding included. Example: pitch 400,
    // frameH 32 and 3 animations give 38400 bytes.
    uint64_t pixels = (uint64_t)c->pitch * iFrameH * iNumAnims;
    // Refuses a sheet shorter than n * frameH rows.
    if (pixels > (uint64_t)c->pitch * c->h) return 0;
    // At 8 bits per pixel, the 1024-byte palette follows the rows, as CreateSurfaceFromBlock
    // expects.
    uint64_t area = pixels + (c->format->BitsPerPixel == 8 ? STORED_PALETTE_SIZE : 0);
    uint64_t total = SPRITE_HEAD_SIZE + (uint64_t)iNumAnims * SPRITE_ANIM_SIZE + frames * SPRITE_FRAME_SIZE +
                     STORED_FORMAT_SIZE + area;
    if (total > kMaxBlock) return 0;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[(size_t)total]);
    unsigned char* buf = block.get();
    if (!buf)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CSprite::Save(%d,'%s')] Error: not enough memory.\n", dpf, type);
    // Locking decodes an RLE-accelerated copy, so the plain rows are stored.
    if (SDL_MUSTLOCK(c) && SDL_LockSurface(c) < 0) return 0;
    memset(buf, 0, (size_t)total);
    // The stored sheet width is the copy's, so Load's cell count is computed from it.
    uint64_t off = WriteSpriteRecords(buf, this, c->w);
    // The key and alpha saved are the sprite's own fields, not the copy's surface fields.
    WriteStoredPixelFormat(buf + off, c->format, (Uint32)iColorKey, (Uint8)iAlpha);
    off += STORED_FORMAT_SIZE;
    memcpy(buf + off, c->pixels, (size_t)pixels);
    if (c->format->BitsPerPixel == 8) WriteStoredPalette(buf + off + pixels, c);
    if (SDL_MUSTLOCK(c)) SDL_UnlockSurface(c);
    return AddArchiveBlock(dpf, szName, type, DPF_MODE_UCL, buf, (Uint32)total);
}

int Kandorix_CSprite::Save(int dpf, const char* type) { return IInternal ? IInternal->Save(dpf, type) : 0; }

int Kandorix_CSprite::Save(const char* file, const char* type) {
    // Unlike Load by file, an empty sprite is refused here before any archive is opened or
    // created.
    if (!Holds(IInternal)) return 0;
    return WithArchiveFile(file, ARCHIVE_OPEN_OR_CREATE, 0, [&](int dpf) { return Save(dpf, type); });
}
