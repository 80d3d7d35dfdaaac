// Pixel access, lines, boxes and rectangles on SDL surfaces of any depth, in
// the surface's own pixel format. Boxes and rectangles take the software
// cursor's background protection; single pixels and lines do not.
#include "graphics/Graphics.h"

#include <new>

Kandorix_IPrimitives::Kandorix_IPrimitives() {
    collisionStep = new (std::nothrow) int(1);
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IPrimitives] Interfaz created.\n");
}

Kandorix_IPrimitives::~Kandorix_IPrimitives() {
    delete collisionStep;
    collisionStep = 0;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IPrimitives] Interfaz deleted.\n");
}

// ---------------------------------------------------------------------------
// Locking
// ---------------------------------------------------------------------------
int Kandorix_IPrimitives::Lock(SDL_Surface* surface) {
    if (!SDL_MUSTLOCK(surface)) return 1;
    if (SDL_LockSurface(surface) < 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IPrimitives->Lock()] Error: %s\n", SDL_GetError());
    return 1;
}

void Kandorix_IPrimitives::UnLock(SDL_Surface* surface) {
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

namespace {

// Takes the lock an operation asked for (lock == 1) and releases it on every
// return; a lock that failed makes the access be skipped.
class ScopedPixelLock {
public:
    ScopedPixelLock(Kandorix_IPrimitives* p, SDL_Surface* s, Uint8 lock) : prim(p), surface(s), held(0), ok(1) {
        if (lock == 1) {
            ok = prim->Lock(surface);
            held = ok;
        }
    }
    ~ScopedPixelLock() {
        if (held) prim->UnLock(surface);
    }
    int Usable() const { return ok; }

private:
    Kandorix_IPrimitives* prim;
    SDL_Surface* surface;
    int held;
    int ok;
};

inline bool InsideSurface(const SDL_Surface* s, int x, int y) { return x >= 0 && y >= 0 && x < s->w && y < s->h; }

inline Uint8* RowStart(SDL_Surface* s, int y) { return (Uint8*)s->pixels + (size_t)y * s->pitch; }


// The clip rectangle is read from the surface itself (what SDL_GetClipRect
// copies out), since this runs for every pixel of a free line.
bool InsideClip(const SDL_Surface* s, int x, int y) {
    const SDL_Rect& clip = s->clip_rect;
    return x >= clip.x && x < clip.x + clip.w && y >= clip.y && y < clip.y + clip.h;
}

// The 16 pixels x..x+15 of row y exist in a 32-bit surface.
bool Has16Pixels(const SDL_Surface* s, int x, int y) {
    return s->format->BytesPerPixel == 4 && x >= 0 && y >= 0 && y < s->h && x + 16 <= s->w;
}

// Width and height of SDL rectangles are computed in 16 bits on purpose:
// a reversed span wraps to a long one that SDL then clips.
inline SDL_Rect MakeRect(Sint16 x, Sint16 y, int w, int h) {
    SDL_Rect r;
    r.x = x;
    r.y = y;
    r.w = (Uint16)w;
    r.h = (Uint16)h;
    return r;
}

// SDL_FillRect with SDL's own clipping. SDL fills each row with a string
// store whose start-up cost dominates narrow spans (vertical lines, the sides
// of rectangles), so narrow spans on plain 32-bit software surfaces are
// filled here with the same clipping; everything else goes to SDL.
void Fill(SDL_Surface* s, SDL_Rect* r, Uint32 color) {
    const int kNarrow = 16;
    bool plain = s->format->BytesPerPixel == 4 && !SDL_MUSTLOCK(s) && !(s->flags & SDL_HWSURFACE);
    if (!plain || r->w > kNarrow) {
        SDL_FillRect(s, r, color);
        return;
    }
    const SDL_Rect& c = s->clip_rect;
    int x0 = r->x > c.x ? r->x : c.x, x1 = r->x + r->w < c.x + c.w ? r->x + r->w : c.x + c.w;
    int y0 = r->y > c.y ? r->y : c.y, y1 = r->y + r->h < c.y + c.h ? r->y + r->h : c.y + c.h;
    if (x0 >= x1 || y0 >= y1) return;
    Uint8* row = RowStart(s, y0) + 4 * x0;
    if (x1 - x0 == 1) {  // a column: no inner loop to set up per row
        // One pointer walked to the last row's pixel, with no row counter
        // beside it: the loop is a store, an add and a compare per row.
        const size_t pitch = s->pitch;
        Uint8* const last = row + (size_t)(y1 - y0 - 1) * pitch;
        for (;; row += pitch) {
            *(Uint32*)row = color;
            if (row == last) return;
        }
    }
    for (int y = y0; y < y1; ++y, row += s->pitch) {
        Uint32* p = (Uint32*)row;
        for (int n = x1 - x0; n > 0; --n) *p++ = color;
    }
}

// The line and box spans shared by the public operations and the rectangle.
inline void FillHLine(SDL_Surface* s, Sint16 x1, Sint16 x2, Sint16 y, Uint32 color) {
    SDL_Rect r = MakeRect(x1, y, x2 - x1 + 1, 1);
    Fill(s, &r, color);
}

inline void FillVLine(SDL_Surface* s, Sint16 x, Sint16 y1, Sint16 y2, Uint32 color) {
    SDL_Rect r = MakeRect(x, y1, 1, y2 - y1 + 1);
    Fill(s, &r, color);
}

}  // namespace

// ---------------------------------------------------------------------------
// Single pixels
// ---------------------------------------------------------------------------
Uint32 Kandorix_IPrimitives::GetPixel(SDL_Surface* surface, Sint16 x, Sint16 y, Uint8 lock) {
    if (!InsideSurface(surface, x, y)) return 0;
    ScopedPixelLock guard(this, surface, lock);
    if (!guard.Usable()) return 0;
    return ReadSurfacePixel(surface, x, y);
}

void Kandorix_IPrimitives::PutPixelColor(SDL_Surface* surface, Sint16 x, Sint16 y, Uint32 color, Uint8 lock) {
    if (!InsideSurface(surface, x, y) || !InsideClip(surface, x, y)) return;
    ScopedPixelLock guard(this, surface, lock);
    if (!guard.Usable()) return;
    WriteSurfacePixel(surface, x, y, color);
}

void Kandorix_IPrimitives::PutPixelRGBA(SDL_Surface* surface, Sint16 x, Sint16 y, Uint8 r, Uint8 g, Uint8 b, Uint8 a,
                                        Uint8 lock) {
    PutPixelColor(surface, x, y, SDL_MapRGBA(surface->format, r, g, b, a), lock);
}

void Kandorix_IPrimitives::Get16Pixel(SDL_Surface* surface, Sint16 x, Sint16 y, Uint32* dst, Uint8 lock) {
    if (!Has16Pixels(surface, x, y)) return;
    ScopedPixelLock guard(this, surface, lock);
    if (!guard.Usable()) return;
    memcpy(dst, (Uint32*)RowStart(surface, y) + x, 16 * sizeof(Uint32));
}

void Kandorix_IPrimitives::Put16Pixel(SDL_Surface* surface, Sint16 x, Sint16 y, Uint32* src, Uint8 lock) {
    if (!Has16Pixels(surface, x, y)) return;
    ScopedPixelLock guard(this, surface, lock);
    if (!guard.Usable()) return;
    memcpy((Uint32*)RowStart(surface, y) + x, src, 16 * sizeof(Uint32));
}

// ---------------------------------------------------------------------------
// Horizontal and vertical lines: one fill each, clipped to the clip rectangle.
// ---------------------------------------------------------------------------
void Kandorix_IPrimitives::HLineColor(SDL_Surface* surface, Sint16 x1, Sint16 x2, Sint16 y, Uint32 color) {
    FillHLine(surface, x1, x2, y, color);
}

void Kandorix_IPrimitives::HLineRGBA(SDL_Surface* surface, Sint16 x1, Sint16 x2, Sint16 y, Uint8 r, Uint8 g, Uint8 b,
                                     Uint8 a) {
    HLineColor(surface, x1, x2, y, SDL_MapRGBA(surface->format, r, g, b, a));
}

void Kandorix_IPrimitives::VLineColor(SDL_Surface* surface, Sint16 x, Sint16 y1, Sint16 y2, Uint32 color) {
    FillVLine(surface, x, y1, y2, color);
}

void Kandorix_IPrimitives::VLineRGBA(SDL_Surface* surface, Sint16 x, Sint16 y1, Sint16 y2, Uint8 r, Uint8 g, Uint8 b,
                                     Uint8 a) {
    VLineColor(surface, x, y1, y2, SDL_MapRGBA(surface->format, r, g, b, a));
}

// ---------------------------------------------------------------------------
// Boxes and rectangles, under the cursor's background protection.
// ---------------------------------------------------------------------------
namespace {

// Takes the cursor off the area before drawing and saves the background
// again afterwards; without a cursor interface there is nothing to protect.
class CursorProtection {
public:
    explicit CursorProtection(SDL_Rect* area) : restored(ICursor ? ICursor->RestoreBG(area) : 0) {}
    ~CursorProtection() {
        if (restored == 1 && ICursor) ICursor->CopyBG();
    }

private:
    int restored;
};

}  // namespace

void Kandorix_IPrimitives::BoxColor(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 color) {
    SDL_Rect box = MakeRect(x1, y1, x2 - x1, y2 - y1);
    CursorProtection protect(&box);
    Fill(surface, &box, color);
}

void Kandorix_IPrimitives::BoxRGBA(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g,
                                   Uint8 b, Uint8 a) {
    BoxColor(surface, x1, y1, x2, y2, SDL_MapRGBA(surface->format, r, g, b, a));
}

void Kandorix_IPrimitives::RectangleColor(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2,
                                          Uint32 color) {
    // The outline covers the columns x1 and x2 and the rows y1 and y2, so the
    // protected area reaches them too: a cursor touched only by the last
    // column or row would otherwise keep a background without it.
    SDL_Rect area = MakeRect(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    CursorProtection protect(&area);
    FillHLine(surface, x1, x2, y1, color);
    FillHLine(surface, x1, x2, y2, color);
    FillVLine(surface, x1, y1, y2, color);
    FillVLine(surface, x2, y1, y2, color);
}

void Kandorix_IPrimitives::RectangleRGBA(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r,
                                         Uint8 g, Uint8 b, Uint8 a) {
    RectangleColor(surface, x1, y1, x2, y2, SDL_MapRGBA(surface->format, r, g, b, a));
}

// ---------------------------------------------------------------------------
// Free lines
// ---------------------------------------------------------------------------
namespace {

// Ends are moved onto the surface and its clip rectangle rather than the line
// being cut, so a clamped line may change its slope.
inline int ClampEnd(int v, int size, int clipStart, int clipSize) {
    if (v < 0) v = 0;
    if (v > size) v = size;
    if (v < clipStart) v = clipStart;
    if (v > clipStart + clipSize) v = clipStart + clipSize;
    return v;
}

// Steps along a line of dx/dy with an accumulator: the major axis advances
// every point, the minor one when the accumulator reaches the denominator.
struct LinePlan {
    int x, y, stepX, stepY;
    unsigned denominator, addend, accumulator;
    bool xMajor;
};

template <int BPP>
inline void Store(const SDL_PixelFormat* f, Uint8* p, Uint32 color) {
    if (BPP == 1) *p = (Uint8)color;
    if (BPP == 2) *(Uint16*)p = (Uint16)color;
    if (BPP == 3) WritePixel24(f, p, color);
    if (BPP == 4) *(Uint32*)p = color;
}

// Runs point() count times, four per round. With one loop branch per point
// (and the minor-step branch beside it) the branch history is too short for
// the predictor to see the end of lines past about 20 points coming; one loop
// branch per four points keeps lines of a few dozen points free of misses.
template <typename Point>
inline void RepeatPoints(int count, Point point) {
    for (; count >= 4; count -= 4) {
        point();
        point();
        point();
        point();
    }
    for (; count > 0; --count) point();
}

// Every point lies inside the writable window: walk a byte offset.
template <int BPP>
void PlotInside(SDL_Surface* s, const LinePlan& p, Uint32 color) {
    Uint8* base = (Uint8*)s->pixels;
    const SDL_PixelFormat* format = s->format;
    ptrdiff_t at = (ptrdiff_t)p.y * s->pitch + (ptrdiff_t)p.x * BPP;
    ptrdiff_t stepX = p.stepX * BPP, stepY = (ptrdiff_t)p.stepY * s->pitch;
    ptrdiff_t major = p.xMajor ? stepX : stepY, minor = p.xMajor ? stepY : stepX;
    // The accumulator is kept as its distance below the denominator, so the
    // overflow test is a sign test (coordinates are 16-bit: no int overflow).
    int below = (int)p.accumulator - (int)p.denominator, denominator = (int)p.denominator, addend = (int)p.addend;
    RepeatPoints(denominator + 1, [&]() {
        Store<BPP>(format, base + at, color);
        below += addend;
        at += major;
        if (below >= 0) {
            below -= denominator;
            at += minor;
        }
    });
}

// An end sits on the far edge of the surface or clip: each point gets
// PutPixelColor's tests (inside the surface, then inside the clip rectangle),
// here folded into one window, and refused points are dropped. Kept out of
// LineColor so that its common path stays small.
template <int BPP>
__attribute__((noinline)) void PlotChecked(SDL_Surface* s, const LinePlan& p, Uint32 color) {
    const SDL_Rect& clip = s->clip_rect;
    int xFrom = clip.x > 0 ? clip.x : 0, xTo = clip.x + clip.w < s->w ? clip.x + clip.w : s->w;
    int yFrom = clip.y > 0 ? clip.y : 0, yTo = clip.y + clip.h < s->h ? clip.y + clip.h : s->h;
    if (xTo <= xFrom || yTo <= yFrom) return;
    // Points are tracked relative to the window along the major and minor
    // axes, so one unsigned comparison per axis tells whether they are inside.
    unsigned xSpan = (unsigned)(xTo - xFrom), ySpan = (unsigned)(yTo - yFrom);
    unsigned majorSpan = p.xMajor ? xSpan : ySpan, minorSpan = p.xMajor ? ySpan : xSpan;
    int x = p.x - xFrom, y = p.y - yFrom;
    int major = p.xMajor ? x : y, minor = p.xMajor ? y : x;
    int majorStep = p.xMajor ? p.stepX : p.stepY, minorStep = p.xMajor ? p.stepY : p.stepX;
    Uint8* base = (Uint8*)s->pixels;
    const SDL_PixelFormat* format = s->format;
    ptrdiff_t at = (ptrdiff_t)p.y * s->pitch + (ptrdiff_t)p.x * BPP;
    ptrdiff_t stepX = p.stepX * BPP, stepY = (ptrdiff_t)p.stepY * s->pitch;
    ptrdiff_t majorAt = p.xMajor ? stepX : stepY, minorAt = p.xMajor ? stepY : stepX;
    int below = (int)p.accumulator - (int)p.denominator, denominator = (int)p.denominator, addend = (int)p.addend;
    RepeatPoints(denominator + 1, [&]() {
        if (((unsigned)major < majorSpan) & ((unsigned)minor < minorSpan)) Store<BPP>(format, base + at, color);
        below += addend;
        major += majorStep;
        at += majorAt;
        if (below >= 0) {
            below -= denominator;
            minor += minorStep;
            at += minorAt;
        }
    });
}

template <int BPP>
void Plot(SDL_Surface* s, const LinePlan& p, bool inside, Uint32 color) {
    if (inside)
        PlotInside<BPP>(s, p, color);
    else
        PlotChecked<BPP>(s, p, color);
}

}  // namespace

void Kandorix_IPrimitives::LineColor(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 color) {
    const SDL_Rect& clip = surface->clip_rect;
    int ax = ClampEnd(x1, surface->w, clip.x, clip.w), bx = ClampEnd(x2, surface->w, clip.x, clip.w);
    int ay = ClampEnd(y1, surface->h, clip.y, clip.h), by = ClampEnd(y2, surface->h, clip.y, clip.h);

    LinePlan plan;
    unsigned dx = (unsigned)(bx >= ax ? bx - ax : ax - bx);
    unsigned dy = (unsigned)(by >= ay ? by - ay : ay - by);
    plan.x = ax, plan.y = ay;
    plan.stepX = bx >= ax ? 1 : -1, plan.stepY = by >= ay ? 1 : -1;
    plan.xMajor = dx >= dy;
    plan.denominator = plan.xMajor ? dx : dy;
    plan.addend = plan.xMajor ? dy : dx;
    plan.accumulator = plan.denominator / 2;
    // Every point lies in the box of the ends, so when both ends can be drawn
    // every point can; else (an end on the far edge) each point is tested.
    int xLo = ax < bx ? ax : bx, xHi = ax > bx ? ax : bx, yLo = ay < by ? ay : by, yHi = ay > by ? ay : by;
    bool inside = xLo >= 0 && yLo >= 0 && xLo >= clip.x && yLo >= clip.y && xHi < surface->w && yHi < surface->h &&
                  xHi < clip.x + clip.w && yHi < clip.y + clip.h;

    bool mustLock = SDL_MUSTLOCK(surface);
    if (mustLock && !Lock(surface)) return;
    switch (surface->format->BytesPerPixel) {
        case 4: Plot<4>(surface, plan, inside, color); break;
        case 3: Plot<3>(surface, plan, inside, color); break;
        case 2: Plot<2>(surface, plan, inside, color); break;
        default: Plot<1>(surface, plan, inside, color); break;
    }
    if (mustLock) UnLock(surface);
}

void Kandorix_IPrimitives::LineRGBA(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g,
                                    Uint8 b, Uint8 a) {
    LineColor(surface, x1, y1, x2, y2, SDL_MapRGBA(surface->format, r, g, b, a));
}
