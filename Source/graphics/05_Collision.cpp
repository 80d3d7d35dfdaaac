// Pixel-exact collision of two images placed on the screen: bounding boxes
// first, then a scan of their overlap (every step-th pixel) for a point where
// both images are solid. The step is the one value the primitives keep.
#include "graphics/Graphics.h"

namespace {

// Solid means: per-pixel alpha surfaces need alpha != 0 and a colour other
// than black (opaque black counts as empty); others a value != the colour key.
class SolidRule {
public:
    explicit SolidRule(const SDL_PixelFormat* f, bool perPixelAlpha)
        : format(f), kind(!perPixelAlpha ? KEY : (!f->palette && ChannelsFitAByte(f) ? MASKS : CHANNELS)) {}

    bool Solid(Uint32 pixel) const {
        if (kind == KEY) return pixel != format->colorkey;
        // With channels of at most 8 bits SDL_GetRGBA gives a zero channel
        // exactly when the channel's bits are zero, so the masks answer alone.
        if (kind == MASKS)
            return (!format->Amask || (pixel & format->Amask)) &&
                   (pixel & (format->Rmask | format->Gmask | format->Bmask));
        // An index past a short palette has no colour: empty, and never read.
        if (format->palette && pixel >= (Uint32)format->palette->ncolors) return false;
        Uint8 r, g, b, a;
        SDL_GetRGBA(pixel, (SDL_PixelFormat*)format, &r, &g, &b, &a);
        return a != 0 && (r | g | b) != 0;
    }

private:
    enum Kind { KEY, MASKS, CHANNELS };
    static bool ChannelsFitAByte(const SDL_PixelFormat* f) {
        return (f->Rmask >> f->Rshift) <= 0xFF && (f->Gmask >> f->Gshift) <= 0xFF &&
               (f->Bmask >> f->Bshift) <= 0xFF && (f->Amask >> f->Ashift) <= 0xFF;
    }
    const SDL_PixelFormat* format;
    Kind kind;
};

// One image of the test: its surface, where the surface's (0, 0) lies on the
// screen, and its solid rule. The caller holds the surface's lock.
class Image {
public:
    Image(SDL_Surface* s, const SDL_Rect* box, const SDL_Rect* offset)
        : surface(s),
          originX(box->x - (offset ? offset->x : 0)),
          originY(box->y - (offset ? offset->y : 0)),
          rule(s->format, (s->flags & SDL_SRCALPHA) && s->format->alpha == 255) {}

    // Points outside the surface are empty.
    bool SolidAt(int screenX, int screenY) const {
        // The surface coordinates are 16-bit values, as every pixel access takes.
        Sint16 x = (Sint16)(screenX - originX), y = (Sint16)(screenY - originY);
        if (x < 0 || y < 0 || x >= surface->w || y >= surface->h) return false;
        return rule.Solid(ReadSurfacePixel(surface, x, y));
    }

    // The screen area left..right, top..bottom maps wholly into a 32-bit
    // surface (so no point is outside and no coordinate wraps).
    bool Holds32(int left, int top, int right, int bottom) const {
        return surface->format->BytesPerPixel == 4 && left - originX >= 0 && top - originY >= 0 &&
               right - originX < surface->w && bottom - originY < surface->h;
    }
    const Uint32* Row32(int screenY) const {
        return (const Uint32*)((const Uint8*)surface->pixels + (size_t)(screenY - originY) * surface->pitch) -
               originX;
    }
    const SolidRule& Rule() const { return rule; }

private:
    SDL_Surface* surface;
    int originX, originY;
    SolidRule rule;
};

// The scan, row by row from the top and left to right, stopping at the first
// point where both images are solid. Positions are 64-bit: a step of any int
// size moves past the overlap's end without overflowing.
int ScanGeneric(const Image& a, const Image& b, int left, int top, int right, int bottom, int step) {
    for (int64_t y = top; y <= bottom; y += step)
        for (int64_t x = left; x <= right; x += step)
            if (a.SolidAt((int)x, (int)y) && b.SolidAt((int)x, (int)y)) return 1;
    return 0;
}

// The same scan for the common case of two 32-bit sprites wholly covering
// the overlap: rows are addressed once and no point needs a bounds test.
int Scan32(const Image& a, const Image& b, int left, int top, int right, int bottom, int step) {
    for (int64_t y = top; y <= bottom; y += step) {
        const Uint32 *rowA = a.Row32((int)y), *rowB = b.Row32((int)y);
        for (int64_t x = left; x <= right; x += step)
            if (a.Rule().Solid(rowA[x]) && b.Rule().Solid(rowB[x])) return 1;
    }
    return 0;
}

inline int RightEnd(const SDL_Rect* r) { return r->x + r->w - 1; }
inline int BottomEnd(const SDL_Rect* r) { return r->y + r->h - 1; }

inline int Max(int a, int b) { return a > b ? a : b; }
inline int Min(int a, int b) { return a < b ? a : b; }

}  // namespace

void Kandorix_IPrimitives::SetCollisionMethod(int step) {
    if (collisionStep) *collisionStep = step < 0 ? 0 : step;
}

int Kandorix_IPrimitives::GetCollisionMethod() { return collisionStep ? *collisionStep : 1; }

int Kandorix_IPrimitives::PixelCollision(SDL_Surface* s1, SDL_Rect* box1, SDL_Surface* s2, SDL_Rect* box2,
                                         unsigned char debug, SDL_Rect* offset1, SDL_Rect* offset2) {
    // The debug outlines go to the screen; without one there is nothing to draw on.
    SDL_Surface* screen = debug ? Kandorix.screen : 0;
    if (screen) {
        RectangleRGBA(screen, box1->x, box1->y, RightEnd(box1), BottomEnd(box1), 0, 0, 255, 255);
        RectangleRGBA(screen, box2->x, box2->y, RightEnd(box2), BottomEnd(box2), 0, 0, 255, 255);
    }
    if (RightEnd(box2) < box1->x || RightEnd(box1) < box2->x || BottomEnd(box2) < box1->y ||
        BottomEnd(box1) < box2->y)
        return 0;
    if (GetCollisionMethod() == 0) return 1;

    int left = Max(box1->x, box2->x), right = Min(RightEnd(box1), RightEnd(box2));
    int top = Max(box1->y, box2->y), bottom = Min(BottomEnd(box1), BottomEnd(box2));
    if (screen) RectangleRGBA(screen, left, top, right, bottom, 255, 0, 0, 255);

    // Pixels that cannot be read (a failed lock) count as empty.
    if (!Lock(s1)) return 0;
    if (!Lock(s2)) {
        UnLock(s1);
        return 0;
    }
    Image image1(s1, box1, offset1), image2(s2, box2, offset2);
    int step = GetCollisionMethod();
    int hit = image1.Holds32(left, top, right, bottom) && image2.Holds32(left, top, right, bottom)
                  ? Scan32(image1, image2, left, top, right, bottom, step)
                  : ScanGeneric(image1, image2, left, top, right, bottom, step);
    UnLock(s1);
    UnLock(s2);
    return hit;
}
