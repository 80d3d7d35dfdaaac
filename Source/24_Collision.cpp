// Pixel-exact collision of two images placed on the screen: bounding boxes
// first, then a scan of their overlap (every step-th pixel) for a point where
// both images are solid. The step is the one value the primitives keep.
#include "Internal.h"

namespace {

// Solid means: per-pixel alpha surfaces need alpha != 0 and a colour other
// than black (opaque black counts as empty); others a value != the colour key.
// Points outside the surface are empty.
class SolidTest {
public:
    SolidTest(Kandorix_IPrimitives* p, SDL_Surface* s, const SDL_Rect* box, const SDL_Rect* offset)
        : prim(p),
          surface(s),
          originX(box->x - (offset ? offset->x : 0)),
          originY(box->y - (offset ? offset->y : 0)),
          perPixelAlpha((s->flags & SDL_SRCALPHA) && s->format->alpha == 255) {}

    bool At(int screenX, int screenY) const {
        // The surface coordinates are 16-bit values, as every pixel access takes.
        Sint16 x = (Sint16)(screenX - originX), y = (Sint16)(screenY - originY);
        if (x < 0 || y < 0 || x >= surface->w || y >= surface->h) return false;
        Uint32 pixel = prim->GetPixel(surface, x, y, 0);
        if (!perPixelAlpha) return pixel != surface->format->colorkey;
        Uint8 r, g, b, a;
        SDL_GetRGBA(pixel, surface->format, &r, &g, &b, &a);
        return a != 0 && (r | g | b) != 0;
    }

private:
    Kandorix_IPrimitives* prim;
    SDL_Surface* surface;
    int originX, originY;
    bool perPixelAlpha;
};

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
    SolidTest solid1(this, s1, box1, offset1), solid2(this, s2, box2, offset2);
    int hit = 0;
    for (int y = top; y <= bottom && !hit; y += Max(GetCollisionMethod(), 1))
        for (int x = left; x <= right; x += Max(GetCollisionMethod(), 1))
            if (solid1.At(x, y) && solid2.At(x, y)) {
                hit = 1;
                break;
            }
    UnLock(s1);
    UnLock(s2);
    return hit;
}
