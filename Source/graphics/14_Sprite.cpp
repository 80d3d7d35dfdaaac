// Sprite model: the sheet (one animation per row, one frame per cell), the
// animation and frame records, creation from surfaces and image files,
// masters and their slaves, colour key, alpha and the dump (its archive
// blocks are 17_SpriteBlocks.cpp's). A master owns its sheet; a slave
// borrows it and is listed by its master.
#include "graphics/Graphics.h"

#include <math.h>

#include <new>

// Builds and describes sprites whose sheet is a grid of equal cells, with each row read as one
// looping animation that runs up to its first empty cell. Create checks and copies a surface,
// builds the animation records from it, converts the copy to the display format, and then applies
// the source's colour key and alpha to the result. Clone makes a slave that copies the master's
// settings and animation tables but borrows its sheet. The slave is pushed onto the master's list
// of slaves, and ValidateClone re-reads the master's sheet before each use. Clean, the destructor
// and Abandon undo this in order: unlink or orphan slaves first, then free surfaces, then free the
// animation tables. Cells must be at least kMinCell pixels on each side, and each new frame lasts
// kDefaultFrameMs.
static const int kMinCell = 8;
static const Uint16 kDefaultFrameMs = 100;

cInternalSprite::cInternalSprite()
    : bSmooth(0), fRenderX(0), fRenderY(0), fStepX(0), fStepY(0), fPosX(0), fPosY(0), fPrevX(0), fPrevY(0),
      fAnimFactor(1.0f), sSheet(0), sBackground(0), iFrameW(0), iFrameH(0), iState(SPRITE_EMPTY), iLastTick(0),
      cDir(1), bAutoRestore(0), bBGSaved(0), cSpriteType(SPRITE_NONE), bPerPixel(0), iAlpha(0), iColorKey(-1),
      pMaster(0), iCollisionMethod(-1), iEffect(0), bDirty(0), iEffectMode(0), dEffectParam1(0), dEffectParam2(0),
      sEffect(0), iNumAnims(0), iCurrentAnim(0), pAnims(0), pFirstSlave(0), pNextSlave(0) {
    // Zeroed so a sprite that was never created reports an empty last rectangle and effect cell.
    memset(&rLast, 0, sizeof(rLast));
    memset(&rEffectCell, 0, sizeof(rEffectCell));
    szName[0] = 0;
    SDL_Surface* scr = Kandorix.screen;
    // Background restore is on only when a screen exists and is single-buffered. With double
    // buffering each frame is redrawn whole, so saved backgrounds are not needed.
    bAutoRestore = scr && !(scr->flags & SDL_DOUBLEBUF);
}

// Order matters. A slave first takes itself off its master's list. Any slaves of this sprite are
// then orphaned before FreeSurfaces can free the sheet they borrow.
cInternalSprite::~cInternalSprite() {
    if (cSpriteType == SPRITE_SLAVE) Detach();
    ReleaseSlaves();
    FreeSurfaces();
    FreeAnims();
}

// The nothrow new can leave IInternal null. Every wrapper method checks it, and the live count
// still rises so the destructor's decrement balances it.
Kandorix_CSprite::Kandorix_CSprite() : IInternal(new (std::nothrow) cInternalSprite) {
    if (!IInternal) ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [CSprite] Error: not enough memory.\n");
    ++Kandorix.liveSpriteCount;
}

Kandorix_CSprite::~Kandorix_CSprite() {
    delete IInternal;
    IInternal = 0;
    --Kandorix.liveSpriteCount;
}

void cInternalSprite::FreeSurfaces() {
    // Only a master frees the sheet; a slave's pointer is borrowed from its master and is just
    // cleared.
    if (cSpriteType == SPRITE_MASTER && sSheet) SDL_FreeSurface(sSheet);
    sSheet = 0;
    if (sBackground) SDL_FreeSurface(sBackground);
    sBackground = 0;
    if (sEffect) SDL_FreeSurface(sEffect);
    sEffect = 0;
}

void cInternalSprite::FreeAnims() {
    // Each animation owns its own frame table, so the tables are freed before the array that holds
    // them.
    if (pAnims)
        for (int i = 0; i < iNumAnims; ++i) delete[] pAnims[i].frameTable;
    delete[] pAnims;
    pAnims = 0;
    iNumAnims = 0;
}

// Returns null on failure. A zeroed record has no frame table, so FreeAnims can delete every entry
// even if building stopped partway.
sSpriteAnim* NewAnims(int n) {
    sSpriteAnim* a = new (std::nothrow) sSpriteAnim[n];
    if (!a) return 0;
    memset(a, 0, sizeof(sSpriteAnim) * n);
    return a;
}

sSpriteFrame* NewFrames(int n) {
    // At least one record is allocated, so a row with zero frames still gets a non-null table. A
    // null return here always means out of memory.
    sSpriteFrame* f = new (std::nothrow) sSpriteFrame[n > 0 ? n : 1];
    if (f) memset(f, 0, sizeof(sSpriteFrame) * (n > 0 ? n : 1));
    return f;
}

int cInternalSprite::CopyAnims(const cInternalSprite* from) {
    pAnims = NewAnims(from->iNumAnims);
    if (!pAnims) return 0;
    iNumAnims = from->iNumAnims;
    for (int i = 0; i < iNumAnims; ++i) {
        // The struct copy also copies the master's frameTable pointer. The next line replaces it
        // with a private copy so that each sprite frees only its own tables.
        pAnims[i] = from->pAnims[i];
        pAnims[i].frameTable = NewFrames(pAnims[i].frames);
        // Returns 0 on failure, and Clone then abandons the sprite.
        if (!pAnims[i].frameTable) return 0;
        memcpy(pAnims[i].frameTable, from->pAnims[i].frameTable, sizeof(sSpriteFrame) * pAnims[i].frames);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Masters and slaves
// ---------------------------------------------------------------------------

void cInternalSprite::AttachTo(Kandorix_CSprite* master) {
    // New slaves are pushed onto the front of the master's singly linked list, so the list runs
    // from newest to oldest.
    pMaster = master;
    cInternalSprite* m = master->IInternal;
    pNextSlave = m->pFirstSlave;
    m->pFirstSlave = this;
}

void cInternalSprite::Detach() {
    cInternalSprite* m = pMaster ? pMaster->IInternal : 0;
    if (m) {
        // Walking a pointer to each link lets the head and inner nodes be unlinked the same way.
        for (cInternalSprite** link = &m->pFirstSlave; *link; link = &(*link)->pNextSlave)
            if (*link == this) {
                *link = pNextSlave;
                break;
            }
    }
    pMaster = 0;
    pNextSlave = 0;
}

void cInternalSprite::ReleaseSlaves() {
    cInternalSprite* s = pFirstSlave;
    while (s) {
        cInternalSprite* next = s->pNextSlave;
        // An orphaned slave loses both its master and its borrowed sheet. After this, its
        // ValidateClone fails and logs instead of using a freed surface.
        s->pMaster = 0;
        s->pNextSlave = 0;
        s->sSheet = 0;
        s = next;
    }
    pFirstSlave = 0;
}

int cInternalSprite::ValidateClone() {
    // A master or unset sprite is valid just when it holds a sheet. A slave fetches the master's
    // current sheet on every call, so a sheet the master replaced is picked up.
    if (cSpriteType != SPRITE_SLAVE) return sSheet != 0;
    SDL_Surface* sheet = pMaster ? pMaster->GetSurface() : 0;
    if (!sheet) {
        sSheet = 0;
        return LogReturn(0, LOG_LEVEL_ERROR,
                         "\xB7 [CSprite::ValidateClone()] Error: '%s' slave sprite has lost its master sprite. Check "
                         "your code to avoid it.\n",
                         szName);
    }
    sSheet = sheet;
    return 1;
}

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

int cInternalSprite::MakeBackground(int w, int h, int bpp) {
    if (sBackground) SDL_FreeSurface(sBackground);
    sBackground = 0;
    // The background has no alpha and no colour key, so restoring it copies its pixels straight
    // back.
    SDL_Surface* bg = SDL_CreateRGBSurface(0, w, h, bpp, 0, 0, 0, 0);
    if (!bg) return 0;
    SDL_SetAlpha(bg, 0, 255);
    SDL_SetColorKey(bg, 0, 0);
    sBackground = DisplayFormatStep(bg, 0, 0);
    return sBackground != 0;
}

// Empty cell: every pixel that is not fully transparent equals the cell's
// top-left pixel. The sheet is locked by the caller.
int cInternalSprite::SearchFrame(SDL_Surface* sheet, int row, int cell) {
    // Cell coordinates become pixel coordinates. For example, with 16x16 cells, row 1 cell 2
    // starts at (32,16).
    int x0 = cell * iFrameW, y0 = row * iFrameH;
    Uint32 first = ReadSurfacePixel(sheet, x0, y0);
    for (int y = y0; y < y0 + iFrameH; ++y)
        for (int x = x0; x < x0 + iFrameW; ++x) {
            Uint32 v = ReadSurfacePixel(sheet, x, y);
            if (v == first) continue;
            Uint8 r, g, b, a;
            SDL_GetRGBA(v, sheet->format, &r, &g, &b, &a);
            // Any visible pixel that differs from the top-left one marks the cell as used. A cell
            // of one solid colour therefore counts as empty.
            if (a != 0) return 0;
        }
    return 1;
}

// One Loop animation per row, its frames up to the first empty cell.
static int BuildSheetAnims(cInternalSprite* in, SDL_Surface* sheet) {
    // For example, a 64x32 sheet with 16x16 cells gives 2 rows of 4 cells each.
    int rows = sheet->h / in->iFrameH, cells = sheet->w / in->iFrameW;
    in->pAnims = NewAnims(rows);
    if (!in->pAnims) return 0;
    in->iNumAnims = rows;
    // Pixels are read straight from memory, so a surface that needs locking is locked once around
    // the whole scan.
    if (SDL_MUSTLOCK(sheet) && SDL_LockSurface(sheet) < 0) return 0;
    int ok = 1;
    for (int r = 0; r < rows && ok; ++r) {
        sSpriteAnim* a = &in->pAnims[r];
        int frames = 0;
        while (frames < cells && !in->SearchFrame(sheet, r, frames)) ++frames;
        a->type = ANIM_LOOP;
        // Each row gets its own status value. The dump reads the high byte as the direction and
        // shows the low byte as a one-based number.
        a->status = (Uint16)(ANIM_NORMAL + r);
        a->frames = a->endFrame = (Uint16)frames;
        a->frameTable = NewFrames(frames);
        if (!a->frameTable) ok = 0;
        for (int f = 0; ok && f < frames; ++f) a->frameTable[f].ms = kDefaultFrameMs;
    }
    if (SDL_MUSTLOCK(sheet)) SDL_UnlockSurface(sheet);
    return ok;
}

// The type is forced to master just long enough for FreeSurfaces to free the sheet. A half-built
// sprite owns whatever sheet it holds.
void cInternalSprite::Abandon() {
    cSpriteType = SPRITE_MASTER;  // the sheet, if any, is its own
    FreeSurfaces();
    FreeAnims();
    cSpriteType = SPRITE_NONE;
    iState = SPRITE_EMPTY;
}

// Returns the number of animations, which is one per row of cells. It returns 0 on any failure,
// and each failure is logged.
int cInternalSprite::Create(SDL_Surface* surface, const char* name, int frameW, int frameH) {
    const char* nm = name ? name : "";
    if (!LibraryStarted())
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Create('%s',%d,%d)] Error: Kandorix was not initialized. Aborting the sprite "
                         "load.\n",
                         nm, frameW, frameH);
    if (iState != SPRITE_EMPTY)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [CSprite::Create('%s',%d,%d)] Warning: sprite already exists. It is not possible to "
                         "create another one.\n",
                         nm, frameW, frameH);
    if (!surface || !name)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Create('%s',%d,%d)] Error: sprite surface or name are null.\n", nm, frameW,
                         frameH);
    // Both cell sides must be at least kMinCell.
    if (frameW < kMinCell || frameH < kMinCell)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Create('%s',%d,%d)] Error: Offset X and/or Y are less than 8 pixels.\n", nm,
                         frameW, frameH);
    // A sheet narrower or lower than one cell yields no cells at all.
    if (surface->w < frameW || surface->w % frameW != 0)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Create('%s',%d,%d)] Error: Offset X does not split correctly the sprite "
                         "surface.\n",
                         nm, frameW, frameH);
    if (surface->h < frameH || surface->h % frameH != 0)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Create('%s',%d,%d)] Error: Offset Y does not split correctly the sprite "
                         "surface.\n",
                         nm, frameW, frameH);

    SurfaceHolder copy(ConvertSurfaceKeySafe(surface, surface->format, surface->flags));
    if (!copy.surface)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Create('%s',%d,%d)] Error: the surface could not be copied.\n", nm, frameW,
                         frameH);
    // Surface-wide alpha is carried onto the copy when it is translucent.
    if ((surface->flags & SDL_SRCALPHA) && surface->format->alpha != 255)
        SDL_SetAlpha(copy.surface, SDL_SRCALPHA, surface->format->alpha);
    int perPixel = CopyHasPerPixelAlpha(surface);

    iFrameW = frameW;
    iFrameH = frameH;
    fPosX = fPosY = 0;
    rLast.x = rLast.y = 0;
    rLast.w = (Uint16)iFrameW;
    rLast.h = (Uint16)iFrameH;
    CopyBounded(szName, name, sizeof(szName));
    // The animations are built from the unconverted copy, so SearchFrame reads pixels in the
    // source's own format.
    if (!BuildSheetAnims(this, copy.surface)) {
        Abandon();
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CSprite::Create('%s',%d,%d)] Error: not enough memory.\n", nm,
                         frameW, frameH);
    }
    iCurrentAnim = 0;

    Uint32 key;
    // The key and alpha are read from the source before conversion. The key is kept as RGB because
    // its pixel value changes with the format.
    int keyed = SurfaceColorKey(surface, &key);
    Uint8 kr = 0, kg = 0, kb = 0;
    if (keyed) SDL_GetRGB(key, surface->format, &kr, &kg, &kb);
    int alpha = surface->format->alpha;

    int converted = 0;
    // The converted result becomes the master's sheet. When converted is set, DisplayFormatStep's
    // conversion applies and triggers the per-pixel info message.
    sSheet = DisplayFormatStep(copy.Release(), perPixel, &converted);
    if (!sSheet) {
        Abandon();
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Create('%s',%d,%d)] Error: the conversion to the display format failed.\n",
                         nm, frameW, frameH);
    }
    if (perPixel) {
        MarkPerPixelAlpha(sSheet);
        if (converted)
            ILogSystem.Msg(LOG_LEVEL_INFO,
                           " \xB7 [CSprite->Create('%s',%d,%d)] Info: surface with alpha per pixel loaded, it could "
                           "slow down your graphics system.\n",
                           nm, frameW, frameH);
    }
    bPerPixel = perPixel;
    cSpriteType = SPRITE_MASTER;
    // The background buffer is always 32 bits deep and one cell in size, and it is made only when
    // auto-restore is on.
    if (bAutoRestore && !MakeBackground(iFrameW, iFrameH, 32)) {
        Abandon();
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CSprite::Create('%s',%d,%d)] Error: not enough memory.\n", nm,
                         frameW, frameH);
    }
    iState = SPRITE_ACTIVE;
    bBGSaved = 0;
    // The RGB key is mapped back into the converted sheet's format. If the source had no key, -1
    // clears it.
    SetColorKey(keyed ? (int)SDL_MapRGB(sSheet->format, kr, kg, kb) : -1);
    SetAlpha(alpha);
    return iNumAnims;
}

int Kandorix_CSprite::Create(SDL_Surface* surface, const char* name, int frameW, int frameH) {
    return IInternal ? IInternal->Create(surface, name, frameW, frameH) : 0;
}

int Kandorix_CSprite::Create(const char* imagefile, const char* name, int frameW, int frameH) {
    cInternalSprite* in = IInternal;
    if (!in) return 0;
    const char* file = imagefile ? imagefile : "";
    if (!LibraryStarted())
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Create('%s','%s')] Error: Kandorix was not initialized. Aborting the sprite "
                         "creation.\n",
                         file, name ? name : "");
    // A null file or name fails without a log line.
    if (!imagefile || !name) return 0;
    if (in->iState != SPRITE_EMPTY)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [CSprite::Create('%s','%s')] Warning: sprite already exists. It is not possible to "
                         "create another one.\n",
                         file, name);
    SurfaceHolder image(IImage ? IImage->LoadIMG(imagefile) : 0);
    if (!image.surface)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CSprite::Create('%s','%s')] Error: it was not possible to load the given image "
                         "file.\n",
                         file, name);
    // The loaded image is only read by the internal Create, which works on its own copy.
    return in->Create(image.surface, name, frameW, frameH);
}

int Kandorix_CSprite::Clone(Kandorix_CSprite* master) {
    cInternalSprite* in = IInternal;
    if (!in || !master || !master->IInternal) return 0;
    const cInternalSprite* m = master->IInternal;
    if (in->iState != SPRITE_EMPTY)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [CSprite::Clone()] Warning: sprite already exists. It is not possible to create "
                         "another one.\n");
    // Only masters can be cloned, so slaves never form chains.
    if (m->cSpriteType == SPRITE_SLAVE)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [CSprite::Clone()] Warning: the given sprite is already a clone. You can only clone a "
                         "master sprite.\n");
    if (m->iState == SPRITE_EMPTY)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CSprite::Clone()] Error: the given master sprite is empty.\n");
    in->fAnimFactor = m->fAnimFactor;
    in->iFrameW = m->iFrameW;
    in->iFrameH = m->iFrameH;
    CopyBounded(in->szName, m->szName, sizeof(in->szName));
    in->bAutoRestore = m->bAutoRestore;
    in->iAlpha = m->iAlpha;
    in->iColorKey = m->iColorKey;
    in->bPerPixel = m->bPerPixel;
    in->fPosX = m->fPosX;
    in->fPosY = m->fPosY;
    // The slave gets its own animation tables and background. If either fails, only what this
    // sprite already made is freed.
    if (!in->CopyAnims(m) || (in->bAutoRestore && !in->MakeBackground(in->iFrameW, in->iFrameH, 32))) {
        in->Abandon();
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CSprite::Clone()] Error: not enough memory.\n");
    }
    in->sSheet = 0;  // taken from the master at each validation
    in->AttachTo(master);
    in->bBGSaved = 0;
    // The type is set to slave only after the tables are built. Abandon on failure therefore
    // treats the sprite as a master, while its sheet is still null.
    in->iState = m->iState;
    in->cSpriteType = SPRITE_SLAVE;
    return in->iNumAnims;
}

// ---------------------------------------------------------------------------
// Lifecycle and properties
// ---------------------------------------------------------------------------

void Kandorix_CSprite::Clean() {
    cInternalSprite* in = IInternal;
    // Only active sprites are cleared. The name and colour key stay as they were.
    if (!in || in->iState != SPRITE_ACTIVE) return;
    // A slave unlinks itself from its master. A master orphans its slaves before FreeSurfaces
    // frees the sheet they borrow.
    if (in->cSpriteType == SPRITE_SLAVE)
        in->Detach();
    else
        in->ReleaseSlaves();
    in->FreeSurfaces();
    in->FreeAnims();
    in->iEffect = 0;
    in->bDirty = 0;
    in->cDir = 1;
    memset(&in->rLast, 0, sizeof(in->rLast));
    in->fPosX = in->fPosY = in->fPrevX = in->fPrevY = 0;
    in->fRenderX = in->fRenderY = in->fStepX = in->fStepY = 0;
    in->bSmooth = 0;
    in->iFrameW = in->iFrameH = 0;
    in->iCurrentAnim = 0;
    in->iLastTick = 0;
    in->iState = SPRITE_EMPTY;
    in->cSpriteType = SPRITE_NONE;
    in->bAutoRestore = 0;
    in->bBGSaved = 0;
    in->iAlpha = 0;
    in->bPerPixel = 0;
}

char* Kandorix_CSprite::GetName() { return Holds(IInternal) ? IInternal->szName : 0; }

void Kandorix_CSprite::SetName(const char* name) {
    // A name that does not fit is ignored whole rather than cut short.
    if (!Holds(IInternal) || !name || strlen(name) > sizeof(IInternal->szName) - 1) return;
    CopyBounded(IInternal->szName, name, sizeof(IInternal->szName));
}

SDL_Surface* Kandorix_CSprite::GetSurface() {
    // For a slave, this goes through ValidateClone, so it returns the master's current sheet or
    // null if the master is gone.
    if (!Holds(IInternal) || !IInternal->ValidateClone()) return 0;
    return IInternal->sSheet;
}

void Kandorix_CSprite::GetOffset(int* w, int* h) {
    if (!Holds(IInternal)) return;
    if (w) *w = IInternal->iFrameW;
    if (h) *h = IInternal->iFrameH;
}

// -1 means no key, or no internal sprite.
int Kandorix_CSprite::GetColorKey() { return Holds(IInternal) ? IInternal->iColorKey : -1; }

void cInternalSprite::SetColorKey(int key) {
    if (iState == SPRITE_EMPTY || !ValidateClone()) return;
    iColorKey = key;
    // Per-pixel alpha sheets keep the value here, but SDL gets no key for them.
    if (bPerPixel) return;  // the value is kept (and saved); the sheet gets no key
    if (key == -1)
        SDL_SetColorKey(sSheet, 0, 0);
    else
        SetSurfaceColorKey(sSheet, SDL_SRCCOLORKEY | SDL_RLEACCEL, (Uint32)key);
}

void Kandorix_CSprite::SetColorKey(int key) {
    if (IInternal) IInternal->SetColorKey(key);
}

void Kandorix_CSprite::SetColorKey(int r, int g, int b) {
    cInternalSprite* in = IInternal;
    if (!Holds(in)) return;
    // Any component of -1 clears the key.
    if (r == -1 || g == -1 || b == -1) {
        in->SetColorKey(-1);
        return;
    }
    if (!in->ValidateClone()) return;
    // Components are cast to Uint8, so for example 256 maps as 0.
    in->SetColorKey((int)SDL_MapRGB(in->sSheet->format, (Uint8)r, (Uint8)g, (Uint8)b));
}

int Kandorix_CSprite::GetAlpha() {
    if (!Holds(IInternal)) return -1;
    // 256 stands for per-pixel alpha, which a single surface-wide value cannot describe.
    return IInternal->bPerPixel ? 256 : IInternal->iAlpha;
}

void cInternalSprite::SetAlpha(int alpha) {
    // The unsigned cast rejects negatives and values over 255 in one test. For example, -1 becomes
    // a very large value.
    if ((unsigned)alpha > 255u || iState == SPRITE_EMPTY || !ValidateClone() || bPerPixel) return;
    int previous = sSheet->format->alpha;
    // Draw applies the alpha before every blit: a call that changes nothing
    // is skipped, since SDL would still undo the sheet's RLE encoding (which
    // the next blit redoes) when the key asked for it.
    int translucent = (sSheet->flags & SDL_SRCALPHA) != 0;
    // A value of 255 means opaque. The surface-wide alpha flag is dropped rather than set to 255.
    if (alpha == 255) {
        if (translucent) SDL_SetAlpha(sSheet, 0, 0);
    } else if (!translucent || previous != alpha) {
        SDL_SetAlpha(sSheet, SDL_SRCALPHA, (Uint8)alpha);
    }
    SDL_Surface* scr = Kandorix.screen;
    // The surface is reconverted only when the value crosses between opaque and translucent on a
    // hardware screen. For example, going from 255 to 128 crosses, but 128 to 64 does not.
    int crosses = (previous == 255 && alpha <= 254) || (previous <= 254 && alpha == 255);
    if (scr && (scr->flags & SDL_HWSURFACE) && crosses) {
        SDL_Surface* conv = SDL_DisplayFormat(sSheet);
        if (conv) {
            // The sheet is the master's: a slave hands the new one back to it.
            if (cSpriteType == SPRITE_SLAVE) {
                SDL_FreeSurface(sSheet);
                pMaster->IInternal->sSheet = conv;
            } else {
                SDL_FreeSurface(sSheet);
            }
            sSheet = conv;
        }
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [CSprite::SetAlpha(%d)] Warning: on-the-fly surface conversion. It may affect to the "
                       "performance.\n",
                       alpha);
    }
    // The value is stored even when no call to SDL was needed, so GetAlpha and Info report it.
    iAlpha = alpha;
}

void Kandorix_CSprite::SetAlpha(int alpha) {
    if (IInternal) IInternal->SetAlpha(alpha);
}

// ---------------------------------------------------------------------------
// The dump
// ---------------------------------------------------------------------------

static const char* DirectionName(int high) {
    // The argument is the high byte of an animation status. An unlisted value gives null, and
    // LogAnimation then prints the raw status.
    switch (high) {
        case 0x80: return "Normal";
        case 0x40: return "Up";
        case 0x20: return "Down";
        case 0x10: return "Left";
        case 0x08: return "Right";
        case 0x04: return "UpLeft";
        case 0x02: return "UpRight";
        case 0x01: return "DownLeft";
        case 0xC0: return "DownRight";
    }
    return 0;
}

static const char* AnimTypeName(int type) {
    switch (type) {
        // The names end in a newline because they close the header line that LogAnimation prints.
        case ANIM_LOOP: return "Loop\n";
        case ANIM_PINGPONG: return "Ping-Pong\n";
        case ANIM_ONESHOT: return "One Shot\n";
    }
    return "";
}

static void LogAnimation(const sSpriteAnim* a) {
    const char* dir = DirectionName(a->status >> 8);
    if (dir)
        ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> State animation %s(%d) - Type %s", dir, (a->status & 0xFF) + 1,
                       AnimTypeName(a->type));
    else
        ILogSystem.Msg(LOG_LEVEL_ERROR, "  \xB7 [CSprite::Info()] unknown state %d.\n%s", a->status,
                       AnimTypeName(a->type));
    ILogSystem.Msg(LOG_LEVEL_ERROR, "         \xB7 Status: %d - Number of frames: %d - Current frame: %d\n", a->status,
                   a->frames, a->curFrame);
    ILogSystem.Msg(LOG_LEVEL_ERROR,
                   "         \xB7 HotSpot X: %d - HotSpot Y: %d - Start frame: %d - End frame: %d\n", a->hotX, a->hotY,
                   a->startFrame + 1, a->endFrame);
    for (int f = 0; f < a->frames; ++f)
        ILogSystem.Msg(LOG_LEVEL_ERROR, "         \xB7 Frame %d - Time %d ms \n", f + 1, (int)a->frameTable[f].ms);
}

void Kandorix_CSprite::Info() {
    cInternalSprite* in = IInternal;
    if (!Holds(in)) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Sprite information: current sprite is empty.\n");
        return;
    }
    // A slave that has lost its master prints nothing more after ValidateClone's own error.
    if (!in->ValidateClone()) return;
    // The stored key and alpha are reapplied first, so the blending shown matches what the sprite
    // holds.
    in->SetColorKey(in->iColorKey);
    in->SetAlpha(in->iAlpha);
    SDL_Surface* s = in->sSheet;
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Sprite information of '%s':\n", in->szName);
    LogImageMemory(s);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> AutoRestore: %s - Sprite type: %s - Special Effect: %s\n",
                   in->bAutoRestore ? "On" : "Off", in->cSpriteType == SPRITE_MASTER ? "Master" : "Slave",
                   in->iEffect == 0 ? "None" : "Yes");
    ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Frame size: %dx%d - Color depth: %dbits - Position: (%d,%d)\n",
                   in->iFrameW, in->iFrameH, s->format->BitsPerPixel, (int)Trunc16(in->fPosX),
                   (int)Trunc16(in->fPosY));
    LogImageBlending(s, KEY_TEXT_INDEX_ALWAYS);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Number of animations: %d - Current animation: %d\n", in->iNumAnims,
                   in->iCurrentAnim + 1);
    for (int i = 0; i < in->iNumAnims; ++i) LogAnimation(&in->pAnims[i]);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n");
}
