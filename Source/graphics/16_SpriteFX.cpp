// Sprite special effects and collision: the current frame flipped, mirrored,
// resized or rotated by the screen-effects transforms into an effect surface
// the sprite owns and rebuilds only when its frame or effect changes, the hot
// spot moved to match, and pixel collision against rectangles and sprites.
#include "graphics/Graphics.h"

#include <math.h>

// ---------------------------------------------------------------------------
// Effect settings
// ---------------------------------------------------------------------------
void Kandorix_CSprite::SetEffect(int effect, int mode, double param1, double param2) {
    cInternalSprite* in = IInternal;
    if (!in || (unsigned)effect > SPRITE_FX_ROTATERESIZE) return;
    if (effect >= SPRITE_FX_RESIZE) {
        in->iEffectMode = mode < 0 ? 0 : (mode > 1 ? 1 : mode);
        in->dEffectParam1 = param1;
        if (effect != SPRITE_FX_ROTATE) in->dEffectParam2 = param2;
    }
    if (effect != in->iEffect) in->bDirty = 1;
    in->iEffect = effect;
}

void Kandorix_CSprite::SetCollisionMethod(int method) {
    if (IInternal) IInternal->iCollisionMethod = method < -1 ? -1 : method;
}

int Kandorix_CSprite::GetCollisionMethod() { return IInternal ? IInternal->iCollisionMethod : -1; }

// ---------------------------------------------------------------------------
// Frame preparation
// ---------------------------------------------------------------------------
static bool SameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// The cell transformed as the effect says, from the sheet carrying this
// sprite's own key and alpha (a slave shares the sheet with its master and
// the sprites that drew last); null when the transform yields nothing.
SDL_Surface* cInternalSprite::MakeEffectSurface(SDL_Rect* cell) {
    Kandorix_IScreenFX* fx = IScreenFX;
    if (!fx) return 0;
    SetColorKey(iColorKey);
    SetAlpha(iAlpha);
    SDL_Surface* sheet = sSheet;  // SetAlpha may have replaced it
    switch (iEffect) {
        case SPRITE_FX_FLIP: return fx->Flip(sheet, cell, 0, 0);
        case SPRITE_FX_MIRROR: return fx->Mirror(sheet, cell, 0, 0);
        case SPRITE_FX_RESIZE: return fx->Resize(sheet, cell, iEffectMode, dEffectParam1, dEffectParam2, 0, 0);
        case SPRITE_FX_ROTATE: return fx->Rotate(sheet, cell, iEffectMode, dEffectParam1, 0, 0);
        case SPRITE_FX_ROTATERESIZE:
            return fx->RotateResize(sheet, cell, iEffectMode, dEffectParam1, dEffectParam2, 0, 0);
    }
    return 0;
}

SDL_Surface* cInternalSprite::PreProcessFrame(SDL_Rect* src, int* effect) {
    const sSpriteAnim* a = Current();
    src->x = (Sint16)(a->curFrame * iFrameW);
    src->y = (Sint16)(iCurrentAnim * iFrameH);
    src->w = (Uint16)iFrameW;
    src->h = (Uint16)iFrameH;
    *effect = 0;
    if (iEffect == SPRITE_FX_NONE) return sSheet;
    // Rebuilt when asked for, and also when another cell is current than
    // the one it shows (a frame or animation selected by hand).
    if (bDirty || (sEffect && !SameRect(*src, rEffectCell))) {
        if (sEffect) SDL_FreeSurface(sEffect);
        SDL_Rect cell = *src;
        sEffect = MakeEffectSurface(&cell);
        // Kept and drawn many times: a keyed one is drawn run-length encoded,
        // as the sheet is (the picture does not change).
        if (sEffect && (sEffect->flags & SDL_SRCCOLORKEY) && !(sEffect->flags & SDL_RLEACCELOK))
            SDL_SetColorKey(sEffect, SDL_SRCCOLORKEY | SDL_RLEACCEL, sEffect->format->colorkey);
        rEffectCell = *src;
        bDirty = 0;
    }
    if (!sEffect) return 0;
    src->x = src->y = 0;
    src->w = (Uint16)sEffect->w;
    src->h = (Uint16)sEffect->h;
    *effect = 1;
    return sEffect;
}

// A scaled hot spot follows the scaled image; a rotated image stays centred
// on the unrotated frame.
void cInternalSprite::AdjustHotSpot(Sint16* hx, Sint16* hy) {
    if (!sEffect) return;
    int w = sEffect->w, h = sEffect->h, x = *hx, y = *hy;
    switch (iEffect) {
        case SPRITE_FX_RESIZE:
            x = w * x / iFrameW;
            y = h * y / iFrameH;
            break;
        case SPRITE_FX_ROTATE:
            x -= (iFrameW - w) / 2;
            y -= (iFrameH - h) / 2;
            break;
        case SPRITE_FX_ROTATERESIZE: {
            long double z = dEffectParam2, fw = iFrameW * z, fh = iFrameH * z;
            long double sx = truncl(x * fw / iFrameW), sy = truncl(y * fh / iFrameH);
            long double nx = truncl(sx - 0.5L * (fw - w)), ny = truncl(sy - 0.5L * (fh - h));
            // A hot spot far outside the 16-bit range stops at its end.
            x = nx < -32768 ? -32768 : (nx > 32767 ? 32767 : (int)nx);
            y = ny < -32768 ? -32768 : (ny > 32767 ? 32767 : (int)ny);
            break;
        }
        default: break;
    }
    *hx = (Sint16)x;
    *hy = (Sint16)y;
}

// ---------------------------------------------------------------------------
// Collision
// ---------------------------------------------------------------------------
namespace {

// A sprite's current image ready for the test: its surface, the tested part
// of it (offset) and where that part lies on the screen (box).
struct SpriteImage {
    SDL_Surface* surface;
    SDL_Rect offset, box;
};

// The image of in at (x, y), -1 meaning its render position; the tested
// part is cut to what lies on the surface. False when nothing is left.
bool PrepareImage(cInternalSprite* in, short x, short y, SpriteImage* out) {
    int effect = 0;
    out->surface = in->PreProcessFrame(&out->offset, &effect);
    if (!out->surface) return false;
    const sSpriteAnim* a = in->Current();
    Sint16 hx = a->hotX, hy = a->hotY;
    if (effect) in->AdjustHotSpot(&hx, &hy);
    Sint16 px = x == -1 ? Floor16(in->fRenderX) : x, py = y == -1 ? Floor16(in->fRenderY) : y;
    SDL_Rect& o = out->offset;
    int x0 = o.x > 0 ? o.x : 0, y0 = o.y > 0 ? o.y : 0;
    int x1 = o.x + o.w < out->surface->w ? o.x + o.w : out->surface->w;
    int y1 = o.y + o.h < out->surface->h ? o.y + o.h : out->surface->h;
    if (x1 <= x0 || y1 <= y0) return false;
    out->box.x = (Sint16)(px - hx + (x0 - o.x));
    out->box.y = (Sint16)(py - hy + (y0 - o.y));
    out->box.w = (Uint16)(x1 - x0);
    out->box.h = (Uint16)(y1 - y0);
    o.x = (Sint16)x0, o.y = (Sint16)y0, o.w = out->box.w, o.h = out->box.h;
    return true;
}

// Puts the sprite's own collision step in place of the primitives' for one
// test and restores theirs afterwards.
class StepSwap {
public:
    StepSwap(Kandorix_IPrimitives* p, int method) : prim(p), kept(0), swapped(method != -1) {
        if (!swapped) return;
        kept = prim->GetCollisionMethod();
        prim->SetCollisionMethod(method);
    }
    ~StepSwap() {
        if (swapped) prim->SetCollisionMethod(kept);
    }

private:
    Kandorix_IPrimitives* prim;
    int kept;
    bool swapped;
};

}  // namespace

int Kandorix_CSprite::Collision(SDL_Surface* surface, SDL_Rect* rect, short x, short y, unsigned char debug) {
    cInternalSprite* in = IInternal;
    Kandorix_IPrimitives* prim = IPrimitives;
    if (!Holds(in) || !surface || !rect || !prim || !in->ValidateClone()) return 0;
    SpriteImage image;
    if (!PrepareImage(in, x, y, &image)) return 0;
    // The other image's box reaches no further than its surface.
    SDL_Rect other = *rect;
    if (other.w > surface->w) other.w = (Uint16)surface->w;
    if (other.h > surface->h) other.h = (Uint16)surface->h;
    if (other.w == 0 || other.h == 0) return 0;
    StepSwap step(prim, in->iCollisionMethod);
    return prim->PixelCollision(image.surface, &image.box, surface, &other, debug, &image.offset, 0);
}

int Kandorix_CSprite::Collision(Kandorix_CSprite* other, short x1, short y1, short x2, short y2, unsigned char debug) {
    cInternalSprite* in = IInternal;
    cInternalSprite* them = other ? other->IInternal : 0;
    Kandorix_IPrimitives* prim = IPrimitives;
    if (!Holds(in) || !Holds(them) || !prim || !in->ValidateClone() || !them->ValidateClone()) return 0;
    SpriteImage mine, theirs;
    if (!PrepareImage(in, x1, y1, &mine) || !PrepareImage(them, x2, y2, &theirs)) return 0;
    StepSwap step(prim, in->iCollisionMethod);
    return prim->PixelCollision(mine.surface, &mine.box, theirs.surface, &theirs.box, debug, &mine.offset,
                                &theirs.offset);
}
