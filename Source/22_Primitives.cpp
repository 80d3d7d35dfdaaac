// Pixel access, lines, boxes and rectangles on SDL surfaces of any depth, in
// the surface's own pixel format. Boxes and rectangles take the software
// cursor's background protection; single pixels and lines do not.
#include "Internal.h"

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
    if (SDL_LockSurface(surface) < 0) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IPrimitives->Lock()] Error: %s\n", SDL_GetError());
        return 0;
    }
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

// A 3-byte pixel is read and written channel by channel at byte shift/8; a
// shift that points past the pixel (a format with Ashift 24) is left alone
// rather than touching the next pixel or the end of the buffer.
Uint32 Read24(const SDL_PixelFormat* f, const Uint8* p) {
    const Uint8 shifts[4] = {f->Rshift, f->Gshift, f->Bshift, f->Ashift};
    Uint32 value = 0;
    for (int i = 0; i < 4; ++i)
        if (shifts[i] < 24) value |= (Uint32)p[shifts[i] / 8] << shifts[i];
    return value;
}

void Write24(const SDL_PixelFormat* f, Uint8* p, Uint32 color) {
    const Uint8 shifts[4] = {f->Rshift, f->Gshift, f->Bshift, f->Ashift};
    for (int i = 0; i < 4; ++i)
        if (shifts[i] < 24) p[shifts[i] / 8] = (Uint8)((color >> shifts[i]) & 0xFF);
}

Uint32 ReadPixel(SDL_Surface* s, int x, int y) {
    Uint8* row = RowStart(s, y);
    switch (s->format->BytesPerPixel) {
        case 1: return row[x];
        case 2: return ((Uint16*)row)[x];
        case 3: return Read24(s->format, row + 3 * x);
        case 4: return ((Uint32*)row)[x];
    }
    return 0;
}

void WritePixel(SDL_Surface* s, int x, int y, Uint32 color) {
    Uint8* row = RowStart(s, y);
    switch (s->format->BytesPerPixel) {
        case 1: row[x] = (Uint8)color; break;
        case 2: ((Uint16*)row)[x] = (Uint16)color; break;
        case 3: Write24(s->format, row + 3 * x, color); break;
        case 4: ((Uint32*)row)[x] = color; break;
    }
}

bool InsideClip(SDL_Surface* s, int x, int y) {
    SDL_Rect clip;
    SDL_GetClipRect(s, &clip);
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

}  // namespace

// ---------------------------------------------------------------------------
// Single pixels
// ---------------------------------------------------------------------------
Uint32 Kandorix_IPrimitives::GetPixel(SDL_Surface* surface, Sint16 x, Sint16 y, Uint8 lock) {
    if (!InsideSurface(surface, x, y)) return 0;
    ScopedPixelLock guard(this, surface, lock);
    if (!guard.Usable()) return 0;
    return ReadPixel(surface, x, y);
}

void Kandorix_IPrimitives::PutPixelColor(SDL_Surface* surface, Sint16 x, Sint16 y, Uint32 color, Uint8 lock) {
    if (!InsideSurface(surface, x, y) || !InsideClip(surface, x, y)) return;
    ScopedPixelLock guard(this, surface, lock);
    if (!guard.Usable()) return;
    WritePixel(surface, x, y, color);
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
// Horizontal and vertical lines: one SDL fill each, clipped by SDL.
// ---------------------------------------------------------------------------
void Kandorix_IPrimitives::HLineColor(SDL_Surface* surface, Sint16 x1, Sint16 x2, Sint16 y, Uint32 color) {
    SDL_Rect r = MakeRect(x1, y, x2 - x1 + 1, 1);
    SDL_FillRect(surface, &r, color);
}

void Kandorix_IPrimitives::HLineRGBA(SDL_Surface* surface, Sint16 x1, Sint16 x2, Sint16 y, Uint8 r, Uint8 g, Uint8 b,
                                     Uint8 a) {
    HLineColor(surface, x1, x2, y, SDL_MapRGBA(surface->format, r, g, b, a));
}

void Kandorix_IPrimitives::VLineColor(SDL_Surface* surface, Sint16 x, Sint16 y1, Sint16 y2, Uint32 color) {
    SDL_Rect r = MakeRect(x, y1, 1, y2 - y1 + 1);
    SDL_FillRect(surface, &r, color);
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
    SDL_FillRect(surface, &box, color);
}

void Kandorix_IPrimitives::BoxRGBA(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g,
                                   Uint8 b, Uint8 a) {
    BoxColor(surface, x1, y1, x2, y2, SDL_MapRGBA(surface->format, r, g, b, a));
}

void Kandorix_IPrimitives::RectangleColor(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2,
                                          Uint32 color) {
    SDL_Rect area = MakeRect(x1, y1, x2 - x1, y2 - y1);
    CursorProtection protect(&area);
    HLineColor(surface, x1, x2, y1, color);
    HLineColor(surface, x1, x2, y2, color);
    VLineColor(surface, x1, y1, y2, color);
    VLineColor(surface, x2, y1, y2, color);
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

}  // namespace

void Kandorix_IPrimitives::LineColor(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 color) {
    SDL_Rect clip;
    SDL_GetClipRect(surface, &clip);
    int ax = ClampEnd(x1, surface->w, clip.x, clip.w), bx = ClampEnd(x2, surface->w, clip.x, clip.w);
    int ay = ClampEnd(y1, surface->h, clip.y, clip.h), by = ClampEnd(y2, surface->h, clip.y, clip.h);

    unsigned dx = (unsigned)(bx >= ax ? bx - ax : ax - bx);
    unsigned dy = (unsigned)(by >= ay ? by - ay : ay - by);
    int stepX = bx >= ax ? 1 : -1, stepY = by >= ay ? 1 : -1;
    // The major axis advances every point; the minor one on accumulator overflow.
    bool xMajor = dx >= dy;
    unsigned denominator = xMajor ? dx : dy, addend = xMajor ? dy : dx;
    unsigned accumulator = denominator / 2;

    if (!Lock(surface)) return;
    int x = ax, y = ay;
    for (unsigned i = 0; i <= denominator; ++i) {
        PutPixelColor(surface, (Sint16)x, (Sint16)y, color, 0);
        accumulator += addend;
        bool overflow = accumulator >= denominator;
        if (overflow) accumulator -= denominator;
        if (xMajor) {
            x += stepX;
            if (overflow) y += stepY;
        } else {
            y += stepY;
            if (overflow) x += stepX;
        }
    }
    UnLock(surface);
}

void Kandorix_IPrimitives::LineRGBA(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g,
                                    Uint8 b, Uint8 a) {
    LineColor(surface, x1, y1, x2, y2, SDL_MapRGBA(surface->format, r, g, b, a));
}
