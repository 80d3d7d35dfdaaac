// Surface transforms: resize (nearest or bilinear, mirrored by negative
// sizes), rotate-and-zoom, flip and mirror of an area of a surface into a new
// software surface, handed to the caller or drawn into a destination.
#include "graphics/Graphics.h"

#include <emmintrin.h>
#include <math.h>
#include <stdint.h>

#include <new>

namespace {

const Uint32 kRGBA[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
const int kMaxSide = 65535;

SDL_Rect MakeRect(int x, int y, int w, int h) {
    SDL_Rect r;
    r.x = (Sint16)x, r.y = (Sint16)y, r.w = (Uint16)w, r.h = (Uint16)h;
    return r;
}

// The caller's area (null: the whole source) clipped to the source; false
// when nothing is left. A negative start moves to 0 without shortening.
bool ClipArea(const SDL_Surface* src, const SDL_Rect* area, SDL_Rect* out) {
    if (!area) {
        *out = MakeRect(0, 0, src->w, src->h);
        return src->w > 0 && src->h > 0;
    }
    int x = area->x, y = area->y, w = area->w, h = area->h;
    if (x < 0)
        x = 0;
    else if (x > src->w)
        x = src->w;
    if (x + w > src->w) w = src->w - x > 0 ? src->w - x : 0;
    if (y < 0)
        y = 0;
    else if (y > src->h)
        y = src->h;
    if (y + h > src->h) h = src->h - y > 0 ? src->h - y : 0;
    *out = MakeRect(x, y, w, h);
    return w > 0 && h > 0;
}

int IsCoreDepth(const SDL_Surface* s) { return s->format->BitsPerPixel == 8 || s->format->BitsPerPixel == 32; }

// Working copy of an area for the zoom: 32-bit RGBA, a keyed pixel becoming
// transparent and a surface alpha multiplied into every pixel's own, so a
// keyed or translucent picture stays so. The source is only read.
SDL_Surface* CopyForZoom(SDL_Surface* src, const SDL_Rect& area) {
    SDL_Surface* copy = CreateSurfaceChecked(0, area.w, area.h, 32, kRGBA[0], kRGBA[1], kRGBA[2], kRGBA[3], 0);
    if (!copy) return 0;
    SurfaceLock lock(src);
    if (!lock.Held()) {
        SDL_FreeSurface(copy);
        return 0;
    }
    bool keyed = (src->flags & SDL_SRCCOLORKEY) != 0;
    Uint32 key = src->format->colorkey;
    unsigned surfaceAlpha = (src->flags & SDL_SRCALPHA) && !src->format->Amask ? src->format->alpha : 255;
    for (int y = 0; y < area.h; ++y) {
        Uint32* out = (Uint32*)((Uint8*)copy->pixels + (size_t)y * copy->pitch);
        for (int x = 0; x < area.w; ++x) {
            Uint32 v = ReadSurfacePixel(src, area.x + x, area.y + y);
            if (keyed && v == key) {
                out[x] = 0;
                continue;
            }
            Uint8 r, g, b, a;
            SDL_GetRGBA(v, src->format, &r, &g, &b, &a);
            a = (Uint8)(a * surfaceAlpha / 255);
            out[x] = (Uint32)r | ((Uint32)g << 8) | ((Uint32)b << 16) | ((Uint32)a << 24);
        }
    }
    SDL_SetAlpha(copy, SDL_SRCALPHA, 255);
    return copy;
}

// Working copy of an area for the rotation: SDL's default 32-bit layout
// without alpha, every pixel copied by its colour (keyed ones included, with
// no blending) and the key carried over by its colour.
SDL_Surface* CopyForRotation(SDL_Surface* src, const SDL_Rect& area) {
    SDL_Surface* copy = CreateSurfaceChecked(0, area.w, area.h, 32, 0, 0, 0, 0, 0);
    if (!copy) return 0;
    SurfaceLock lock(src);
    if (!lock.Held()) {
        SDL_FreeSurface(copy);
        return 0;
    }
    ChannelCodec in(src->format), out(copy->format);
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            Uint8 r, g, b;
            in.Split(ReadSurfacePixel(src, area.x + x, area.y + y), &r, &g, &b);
            ((Uint32*)((Uint8*)copy->pixels + (size_t)y * copy->pitch))[x] = out.Map(r, g, b);
        }
    if (src->flags & SDL_SRCCOLORKEY) {
        Uint8 r, g, b;
        SDL_GetRGB(src->format->colorkey, src->format, &r, &g, &b);
        SDL_SetColorKey(copy, SDL_SRCCOLORKEY | SDL_RLEACCEL, SDL_MapRGB(copy->format, r, g, b));
    }
    return copy;
}

// The colour key and surface alpha of src carried to a result of its format.
void CarryKeyAndAlpha(const SDL_Surface* src, SDL_Surface* result) {
    if (src->flags & SDL_SRCCOLORKEY) SetSurfaceColorKey(result, SDL_SRCCOLORKEY, src->format->colorkey);
    if ((src->flags & SDL_SRCALPHA) && src->format->alpha != 255)
        SDL_SetAlpha(result, SDL_SRCALPHA, src->format->alpha);
}

// Hands the result over, or draws it into dst at pos (centred on the area
// when asked) through the main blit, frees it and returns dst.
SDL_Surface* Output(SDL_Surface* result, const SDL_Rect& area, SDL_Surface* dst, const SDL_Rect* pos, bool centre) {
    if (!dst) return result;
    int x = pos ? pos->x : 0, y = pos ? pos->y : 0;
    if (centre) {
        x += (area.w - result->w) / 2;
        y += (area.h - result->h) / 2;
    }
    SDL_Rect placement = MakeRect(x, y, 0, 0);
    Kandorix.Blit(result, 0, dst, &placement);
    SDL_FreeSurface(result);
    return dst;
}

SDL_Surface* NoSurface(const char* op, int w, int h) {
    return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                     " \xB7 [IScreenFX->%s()] Error: a surface of %dx%d could not be created.\n", op, w, h);
}

inline const Uint8* RowOf(const SDL_Surface* s, int y) { return (const Uint8*)s->pixels + (size_t)y * s->pitch; }

// The destination rectangle clipped to its surface, never below 0.
void ClippedSize(const SDL_Surface* dst, const SDL_Rect* r, int* w, int* h) {
    int cw = dst->w - r->x, ch = dst->h - r->y;
    *w = r->w < cw ? r->w : (cw > 0 ? cw : 0);
    *h = r->h < ch ? r->h : (ch > 0 ? ch : 0);
}

// The bilinear mix of four pixels, each byte on its own, whatever channel it
// holds: t1 = ((tr - tl) ex >> 16) + tl, t2 likewise below, out = ((t2 - t1)
// ey >> 16) + t1, with signed differences and arithmetic shifts (rounding
// toward minus infinity). Done in 16-bit SSE2 lanes: the high half of the
// signed product d x f is floor(d f / 65536) when f is read as signed, and
// a fraction from 32768 up (negative as signed) is corrected by adding d.
// Every intermediate stays within 0..255, so the bytes need no masking.
inline __m128i FloorProduct(__m128i d, int f) {
    __m128i high = _mm_mulhi_epi16(d, _mm_set1_epi16((short)f));
    return _mm_add_epi16(high, _mm_and_si128(d, _mm_set1_epi16((short)-(f >> 15))));
}

inline Uint32 Bilinear(Uint32 tl, Uint32 tr, Uint32 bl, Uint32 br, int ex, int ey) {
    const __m128i zero = _mm_setzero_si128();
    // Lanes 0..3 the top pair's bytes, lanes 4..7 the bottom pair's.
    __m128i left = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)tl), _mm_cvtsi32_si128((int)bl)), zero);
    __m128i right = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)tr), _mm_cvtsi32_si128((int)br)), zero);
    __m128i across = _mm_add_epi16(left, FloorProduct(_mm_sub_epi16(right, left), ex));  // t1 | t2
    __m128i below = _mm_srli_si128(across, 8);
    __m128i out = _mm_add_epi16(across, FloorProduct(_mm_sub_epi16(below, across), ey));
    return (Uint32)_mm_cvtsi128_si32(_mm_packus_epi16(out, zero));
}

// Source column and fraction of each output column: x x step in 16.16.
struct ColumnTable {
    int* index;
    int* fraction;
    explicit ColumnTable(int n) : index(new (std::nothrow) int[n]), fraction(new (std::nothrow) int[n]) {}
    ~ColumnTable() {
        delete[] index;
        delete[] fraction;
    }
    bool Ready() const { return index && fraction; }
    void Fill(int n, int64_t step) {
        for (int i = 0; i < n; ++i) {
            int64_t at = (int64_t)i * step;
            index[i] = (int)(at >> 16);
            fraction[i] = (int)(at & 0xFFFF);
        }
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Zoom cores
// ---------------------------------------------------------------------------
int cInternalScreenFX::ResizeCore32(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst,
                                    const SDL_Rect* dstRect, int mirrorX, int mirrorY, int smooth) {
    int sw = srcRect->w, sh = srcRect->h, dw = dstRect->w, dh = dstRect->h, cw, ch;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
    ClippedSize(dst, dstRect, &cw, &ch);
    int64_t stepX = smooth ? ((int64_t)(sw - 1) << 16) / dw : ((int64_t)sw << 16) / dw;
    int64_t stepY = smooth ? ((int64_t)(sh - 1) << 16) / dh : ((int64_t)sh << 16) / dh;
    ColumnTable cols(cw > 0 ? cw : 1);
    if (!cols.Ready()) return -1;
    cols.Fill(cw, stepX);
    for (int y = 0; y < ch; ++y) {
        int64_t atY = (int64_t)y * stepY;
        int sy = (int)(atY >> 16), ey = (int)(atY & 0xFFFF);
        Uint32* out = (Uint32*)((Uint8*)dst->pixels + (size_t)(dstRect->y + y) * dst->pitch) + dstRect->x;
        if (!smooth) {
            if (mirrorY) sy = sh - 1 - sy;
            const Uint32* row = (const Uint32*)RowOf(src, srcRect->y + sy) + srcRect->x;
            if (mirrorX)
                for (int x = 0; x < cw; ++x) out[x] = row[sw - 1 - cols.index[x]];
            else
                for (int x = 0; x < cw; ++x) out[x] = row[cols.index[x]];
            continue;
        }
        // Bilinear: the mirror flags do not apply; a neighbour past a one
        // pixel wide (or high) area is the pixel itself.
        int sy1 = sy + 1 < sh ? sy + 1 : sh - 1;
        const Uint32* top = (const Uint32*)RowOf(src, srcRect->y + sy) + srcRect->x;
        const Uint32* bottom = (const Uint32*)RowOf(src, srcRect->y + sy1) + srcRect->x;
        for (int x = 0; x < cw; ++x) {
            int sx = cols.index[x], sx1 = sx + 1 < sw ? sx + 1 : sw - 1;
            out[x] = Bilinear(top[sx], top[sx1], bottom[sx], bottom[sx1], cols.fraction[x], ey);
        }
    }
    return 0;
}

int cInternalScreenFX::ResizeCore8(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst,
                                   const SDL_Rect* dstRect, int mirrorX, int mirrorY) {
    int sw = srcRect->w, sh = srcRect->h, dw = dstRect->w, dh = dstRect->h, cw, ch;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
    ClippedSize(dst, dstRect, &cw, &ch);
    int64_t stepX = ((int64_t)sw << 16) / dw, stepY = ((int64_t)sh << 16) / dh;
    ColumnTable cols(cw > 0 ? cw : 1);
    if (!cols.Ready()) return -1;
    cols.Fill(cw, stepX);
    for (int y = 0; y < ch; ++y) {
        int sy = (int)(((int64_t)y * stepY) >> 16);
        if (mirrorY) sy = sh - 1 - sy;
        const Uint8* row = RowOf(src, srcRect->y + sy) + srcRect->x;
        Uint8* out = (Uint8*)dst->pixels + (size_t)(dstRect->y + y) * dst->pitch + dstRect->x;
        for (int x = 0; x < cw; ++x) out[x] = row[mirrorX ? sw - 1 - cols.index[x] : cols.index[x]];
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Rotation cores: two 16.16 accumulators walk the source per destination
// pixel, the destination centre meeting the source centre. 64-bit sums.
// ---------------------------------------------------------------------------
namespace {

struct RotationWalk {
    int W, H, cw, ch, cx, cy;
    int64_t xd, yd, ax, ay, isin, icos;
    RotationWalk(const SDL_Rect* s, const SDL_Surface* dst, const SDL_Rect* d, int sin16, int cos16) {
        W = s->w, H = s->h;
        ClippedSize(dst, d, &cw, &ch);
        cx = d->w >> 1, cy = d->h >> 1;
        isin = sin16, icos = cos16;
        xd = (int64_t)(W - d->w) * 32768;
        yd = (int64_t)(H - d->h) * 32768;
        ax = (int64_t)cx * 65536 - icos * cx;
        ay = (int64_t)cy * 65536 - isin * cx;
    }
    int64_t StartX(int y) const { return ax + isin * (cy - y) + xd; }
    int64_t StartY(int y) const { return ay - icos * (cy - y) + yd; }
};

// The four corners of the bilinear mix at (sx, sy), sx in -1..W-1 and sy in
// -1..H-1: past an edge the nearest pixels stand in.
__attribute__((noinline)) Uint32 RotatedBilinear(const Uint8* base, int pitch, int W, int H, int sx, int sy, int ex, int ey) {
    int Wm = W - 1, Hm = H - 1;
    int x0 = sx < 0 ? 0 : sx, y0 = sy < 0 ? 0 : sy;
    int x1 = sx + 1 > Wm ? Wm : sx + 1, y1 = sy + 1 > Hm ? Hm : sy + 1;
    const Uint32* r0 = (const Uint32*)(base + (size_t)y0 * pitch);
    const Uint32* r1 = (const Uint32*)(base + (size_t)y1 * pitch);
    Uint32 tl, tr, bl, br;
    if (sx >= 0 && sx < Wm && sy >= 0 && sy < Hm) {
        tl = r0[sx], tr = r0[sx + 1], bl = r1[sx], br = r1[sx + 1];
    } else if ((sx == Wm || sx < 0) && (sy == Hm || sy < 0)) {
        tl = tr = bl = br = r0[x0];  // a corner
    } else if (sx < 0) {
        tl = tr = bl = r0[0], br = r1[0];
    } else if (sy < 0) {
        tl = tr = bl = r0[sx], br = r0[x1];
    } else if (sx == Wm) {
        tl = tr = r0[sx], bl = br = r1[sx];
    } else {  // sy == Hm
        tl = r0[sx], tr = bl = br = r0[x1];
    }
    return Bilinear(tl, tr, bl, br, ex, ey);
}

}  // namespace

namespace {

inline int64_t FloorDiv(int64_t a, int64_t m) { return a >= 0 ? a / m : -((-a + m - 1) / m); }  // m > 0
inline int64_t CeilDiv(int64_t a, int64_t m) { return -FloorDiv(-a, m); }

// Narrows the columns [lo, hi) of a row to those where low <= s0 + x k < high
// (16.16 values): a straight walk crosses a rectangle in one run of columns,
// found here once so the inner loops need no per-pixel test.
void Narrow(int64_t s0, int64_t k, int64_t low, int64_t high, int64_t* lo, int64_t* hi) {
    int64_t first, end;
    if (k == 0) {
        first = s0 >= low && s0 < high ? *lo : *hi;
        end = *hi;
    } else if (k > 0) {
        first = CeilDiv(low - s0, k);
        end = CeilDiv(high - s0, k);
    } else {
        first = FloorDiv(s0 - high, -k) + 1;
        end = FloorDiv(s0 - low, -k) + 1;
    }
    if (first > *lo) *lo = first;
    if (end < *hi) *hi = end;
    if (*hi < *lo) *hi = *lo;
}

// The run of columns of row y whose source point (sx, sy) lies in
// [from, W + extra) x [from, H + extra) in whole pixels.
void Run(const RotationWalk& walk, int y, int from, int extra, int64_t* lo, int64_t* hi) {
    *lo = 0;
    *hi = walk.cw;
    Narrow(walk.StartX(y), walk.icos, (int64_t)from * 65536, (int64_t)(walk.W + extra) * 65536, lo, hi);
    Narrow(walk.StartY(y), walk.isin, (int64_t)from * 65536, (int64_t)(walk.H + extra) * 65536, lo, hi);
}

// Nearest neighbour of any pixel size: destination pixels whose source point
// falls outside the area keep their value (the key fill).
template <typename Pixel>
void RotateNearest(const RotationWalk& walk, const Uint8* base, int pitch, SDL_Surface* dst, const SDL_Rect* dstRect) {
    for (int y = 0; y < walk.ch; ++y) {
        int64_t lo, hi;
        Run(walk, y, 0, 0, &lo, &hi);
        Pixel* out = (Pixel*)((Uint8*)dst->pixels + (size_t)(dstRect->y + y) * dst->pitch) + dstRect->x;
        int64_t sdx = walk.StartX(y) + lo * walk.icos, sdy = walk.StartY(y) + lo * walk.isin;
        for (int64_t x = lo; x < hi; ++x, sdx += walk.icos, sdy += walk.isin)
            out[x] = ((const Pixel*)(base + (size_t)(sdy >> 16) * pitch))[sdx >> 16];
    }
}

}  // namespace

int cInternalScreenFX::RotateCore32(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst,
                                    const SDL_Rect* dstRect, int isin, int icos, int smooth) {
    RotationWalk walk(srcRect, dst, dstRect, isin, icos);
    const Uint8* base = (const Uint8*)src->pixels + (size_t)srcRect->y * src->pitch + (size_t)srcRect->x * 4;
    if (!smooth) {
        RotateNearest<Uint32>(walk, base, src->pitch, dst, dstRect);
        return 1;
    }
    // Bilinear: points from -1 to the last pixel are drawn; those with all
    // four corners inside run without edge rules.
    for (int y = 0; y < walk.ch; ++y) {
        int64_t lo, hi, innerLo, innerHi;
        Run(walk, y, -1, 0, &lo, &hi);
        Run(walk, y, 0, -1, &innerLo, &innerHi);
        if (innerLo < lo) innerLo = lo;
        if (innerHi > hi) innerHi = hi;
        if (innerHi < innerLo) innerHi = innerLo;
        Uint32* out = (Uint32*)((Uint8*)dst->pixels + (size_t)(dstRect->y + y) * dst->pitch) + dstRect->x;
        int64_t sdx = walk.StartX(y) + lo * walk.icos, sdy = walk.StartY(y) + lo * walk.isin;
        for (int64_t x = lo; x < hi; ++x, sdx += walk.icos, sdy += walk.isin) {
            int sx = (int)(sdx >> 16), sy = (int)(sdy >> 16), ex = (int)(sdx & 0xFFFF), ey = (int)(sdy & 0xFFFF);
            if (x >= innerLo && x < innerHi) {
                const Uint32* r0 = (const Uint32*)(base + (size_t)sy * src->pitch) + sx;
                const Uint32* r1 = (const Uint32*)((const Uint8*)r0 + src->pitch);
                out[x] = Bilinear(r0[0], r0[1], r1[0], r1[1], ex, ey);
            } else {
                out[x] = RotatedBilinear(base, src->pitch, walk.W, walk.H, sx, sy, ex, ey);
            }
        }
    }
    return 1;
}

int cInternalScreenFX::RotateCore8(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst,
                                   const SDL_Rect* dstRect, int isin, int icos) {
    RotationWalk walk(srcRect, dst, dstRect, isin, icos);
    const Uint8* base = (const Uint8*)src->pixels + (size_t)srcRect->y * src->pitch + srcRect->x;
    RotateNearest<Uint8>(walk, base, src->pitch, dst, dstRect);
    return 1;
}

// The box of the turned and zoomed area: |cos z| W + |sin z| H wide and
// |sin z| W + |cos z| H high, rounded up (at least 1). A nearly exact cosine
// still counts: 10 x 10 turned by 180 degrees needs 11 x 11.
void cInternalScreenFX::RotateCoreCalculate(int width, int height, double angle, double zoom, int* dstWidth,
                                            int* dstHeight, double* cosZoom, double* sinZoom) {
    double theta = angle * 0.017453292519943295;
    double c = cos(theta) * zoom, s = sin(theta) * zoom, W = width, H = height;
    double mw = fmax(fmax(fabs(c * W + s * H), fabs(c * W - s * H)), fmax(fabs(-c * W + s * H), fabs(-c * W - s * H)));
    double mh = fmax(fmax(fabs(s * W + c * H), fabs(s * W - c * H)), fmax(fabs(-s * W + c * H), fabs(-s * W - c * H)));
    double w = ceil(mw), h = ceil(mh);
    *dstWidth = !(w <= kMaxSide) ? kMaxSide + 1 : (w < 1 ? 1 : (int)w);
    *dstHeight = !(h <= kMaxSide) ? kMaxSide + 1 : (h < 1 ? 1 : (int)h);
    *cosZoom = c;
    *sinZoom = s;
}

// ---------------------------------------------------------------------------
// Resize
// ---------------------------------------------------------------------------
SDL_Surface* Kandorix_IScreenFX::Resize(SDL_Surface* src, SDL_Rect* area, int smooth, int width, int height,
                                        SDL_Surface* dst, SDL_Rect* pos) {
    if (!src || src == dst) return 0;
    SDL_Rect clipped;
    if (!ClipArea(src, area, &clipped)) return 0;
    // Sizes are checked before they become 16-bit: 65536 must not become 0.
    int64_t w = width < 0 ? -(int64_t)width : width, h = height < 0 ? -(int64_t)height : height;
    if (w > kMaxSide || h > kMaxSide)
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                         " \xB7 [IScreenFX->Resize(%d,%d)] Error: the size is beyond what a surface can hold.\n",
                         width, height);
    if (w < 1) w = 1;
    if (h < 1) h = 1;

    SurfaceHolder copy;
    SDL_Surface* work = src;
    SDL_Rect srcRect = clipped;
    if (!IsCoreDepth(src)) {
        copy.Reset(CopyForZoom(src, clipped));
        if (!copy.surface) return NoSurface("Resize", clipped.w, clipped.h);
        work = copy.surface;
        srcRect = MakeRect(0, 0, clipped.w, clipped.h);
    }
    SurfaceHolder result(CreateSurfaceLike(0, w, h, work));
    if (!result.surface) return NoSurface("Resize", (int)w, (int)h);

    SDL_Rect dstRect = MakeRect(0, 0, (int)w, (int)h);
    {
        SurfaceLock lockWork(work), lockResult(result.surface);
        if (!lockWork.Held() || !lockResult.Held()) return 0;
        int drawn = work->format->BitsPerPixel == 32
                        ? IInternal->ResizeCore32(work, &srcRect, result.surface, &dstRect, width < 0, height < 0,
                                                  smooth)
                        : IInternal->ResizeCore8(work, &srcRect, result.surface, &dstRect, width < 0, height < 0);
        if (drawn < 0)
            return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                             " \xB7 [IScreenFX->Resize(%d,%d)] Error: out of memory for the step tables.\n", width,
                             height);
    }
    // A working copy carries key and alpha in its pixels already.
    if (!copy.surface) CarryKeyAndAlpha(src, result.surface);
    return Output(result.Release(), clipped, dst, pos, true);
}

SDL_Surface* Kandorix_IScreenFX::Resize(SDL_Surface* src, SDL_Rect* area, int smooth, double zoomX, double zoomY,
                                        SDL_Surface* dst, SDL_Rect* pos) {
    if (!src || src == dst) return 0;
    if (!isfinite(zoomX) || !isfinite(zoomY))
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                         " \xB7 [IScreenFX->Resize(%g,%g)] Error: the zoom factors must be finite numbers.\n", zoomX,
                         zoomY);
    SDL_Rect clipped;
    if (!ClipArea(src, area, &clipped)) return 0;
    double w = trunc(clipped.w * zoomX), h = trunc(clipped.h * zoomY);
    if (fabs(w) > kMaxSide || fabs(h) > kMaxSide)
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                         " \xB7 [IScreenFX->Resize(%g,%g)] Error: the size is beyond what a surface can hold.\n",
                         zoomX, zoomY);
    int width = w == 0 ? 1 : (int)w, height = h == 0 ? 1 : (int)h;
    return Resize(src, &clipped, smooth, width, height, dst, pos);
}

// ---------------------------------------------------------------------------
// Rotations
// ---------------------------------------------------------------------------
SDL_Surface* Kandorix_IScreenFX::RotateResize(SDL_Surface* src, SDL_Rect* area, int smooth, double angle,
                                              double zoom, SDL_Surface* dst, SDL_Rect* pos) {
    if (!src || src == dst) return 0;
    if (!isfinite(angle) || !isfinite(zoom))
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                         " \xB7 [IScreenFX->RotateResize(%g,%g)] Error: the angle and zoom must be finite numbers.\n",
                         angle, zoom);
    if (fabs(angle) < 0.001) return Resize(src, area, smooth, zoom, zoom, dst, pos);
    SDL_Rect clipped;
    if (!ClipArea(src, area, &clipped)) return 0;

    SurfaceHolder copy;
    SDL_Surface* work = src;
    SDL_Rect srcRect = clipped;
    if (!IsCoreDepth(src)) {
        copy.Reset(CopyForRotation(src, clipped));
        if (!copy.surface) return NoSurface("RotateResize", clipped.w, clipped.h);
        work = copy.surface;
        srcRect = MakeRect(0, 0, clipped.w, clipped.h);
    }
    if (zoom < 0.001) zoom = 0.001;
    int w, h;
    double cosZoom, sinZoom;
    IInternal->RotateCoreCalculate(clipped.w, clipped.h, angle, zoom, &w, &h, &cosZoom, &sinZoom);
    if (w > kMaxSide || h > kMaxSide)
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                         " \xB7 [IScreenFX->RotateResize(%g,%g)] Error: the size is beyond what a surface can hold.\n",
                         angle, zoom);
    double zoomInv = 65536.0 / (zoom * zoom);
    int isin = (int)(sinZoom * zoomInv), icos = (int)(cosZoom * zoomInv);

    SurfaceHolder result(CreateSurfaceLike(0, w, h, work));
    if (!result.surface) return NoSurface("RotateResize", w, h);
    // A picture without an alpha channel gets a keyed background: the
    // working surface's key, else index 0xFF or magenta; and the source's
    // surface alpha.
    if (!HasPerPixelAlpha(result.surface)) {
        Uint32 key = (work->flags & SDL_SRCCOLORKEY) ? work->format->colorkey
                                                     : (work->format->BitsPerPixel == 8 ? 0xFF : 0xFF00FF);
        SetSurfaceColorKey(result.surface, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
        if (src->flags & SDL_SRCALPHA) SDL_SetAlpha(result.surface, SDL_SRCALPHA, src->format->alpha);
        SDL_FillRect(result.surface, 0, key);
    }

    SDL_Rect dstRect = MakeRect(0, 0, w, h);
    {
        SurfaceLock lockWork(work), lockResult(result.surface);
        if (!lockWork.Held() || !lockResult.Held()) return 0;
        if (work->format->BitsPerPixel == 32)
            IInternal->RotateCore32(work, &srcRect, result.surface, &dstRect, isin, icos, smooth);
        else
            IInternal->RotateCore8(work, &srcRect, result.surface, &dstRect, isin, icos);
    }
    return Output(result.Release(), clipped, dst, pos, true);
}

SDL_Surface* Kandorix_IScreenFX::Rotate(SDL_Surface* src, SDL_Rect* area, int smooth, double angle, SDL_Surface* dst,
                                        SDL_Rect* pos) {
    return RotateResize(src, area, smooth, angle, 1.0, dst, pos);
}

// ---------------------------------------------------------------------------
// Flip and mirror: whole rows in the source's own format, any depth.
// ---------------------------------------------------------------------------
namespace {

enum RowOrder { UPSIDE_DOWN, LEFT_TO_RIGHT };

// Result row r (of the clipped area) comes from this source row.
inline int SourceRow(const SDL_Rect& area, RowOrder order, int r) {
    return order == UPSIDE_DOWN ? area.y + area.h - 1 - r : area.y + r;
}

// Writes `width` pixels of result row r, starting at result column `from`,
// to out: a plain copy for a flip, the source's columns reversed for a mirror.
void CopyResultRow(SDL_Surface* src, const SDL_Rect& area, RowOrder order, int r, int from, int width,
                   Uint8* out) {
    int bpp = src->format->BytesPerPixel;
    const Uint8* row = RowOf(src, SourceRow(area, order, r));
    if (order == UPSIDE_DOWN)
        Kandorix_memcpy(out, row + (size_t)(area.x + from) * bpp, (unsigned)(bpp * width));
    else
        ReverseLineCopy(out, row + (size_t)(area.x + area.w - from - width) * bpp, width, bpp);
}

bool SamePalette(const SDL_Palette* src, const SDL_Palette* dst) {
    if (!src || !dst || !src->colors || !dst->colors || src->ncolors <= 0 || src->ncolors > 256) return false;
    return src->ncolors <= dst->ncolors &&
           memcmp(src->colors, dst->colors, (size_t)src->ncolors * sizeof(SDL_Color)) == 0;
}

bool ClipInside(const SDL_Surface* s) {
    const SDL_Rect& c = s->clip_rect;
    return c.x >= 0 && c.y >= 0 && c.x + c.w <= s->w && c.y + c.h <= s->h;
}

// True when the result of a flip or mirror of the area would reach dst through
// the main blit as a plain copy of its bytes, so the rows may go to dst
// straight away: the result could be made; it would carry no key and no
// alpha; dst has the same format (at 8 bits the same colours, so SDL maps
// nothing), is not the screen (whose cursor the main blit protects), needs no
// lock, is one SDL would blit onto (not held locked), and shares no pixel
// memory with src. Everything else goes through the result and the blit.
bool BlitWouldCopy(const SDL_Surface* src, const SDL_Rect& area, SDL_Surface* dst) {
    const SDL_PixelFormat* f = src->format;
    const SDL_PixelFormat* g = dst->format;
    if (!SurfaceSizeFits(area.w, area.h, f->BitsPerPixel)) return false;
    if ((src->flags & SDL_SRCCOLORKEY) || ((src->flags & SDL_SRCALPHA) && f->alpha != 255) || f->Amask) return false;
    if (!SameLayout(f, g)) return false;
    if (f->BytesPerPixel == 1 && !SamePalette(f->palette, g->palette)) return false;
    if (dst == Kandorix.screen || !PixelsInPlace(dst)) return false;
    return ClipInside(dst) && MemoryApart(src, dst) && BlitTakesPair(dst, dst);
}

// The area's rows drawn at pos into dst, clipped to dst's clip rectangle as
// SDL_UpperBlit clips the result; dst, or null when src cannot be locked.
SDL_Surface* CopyRowsInto(SDL_Surface* src, const SDL_Rect& area, SDL_Surface* dst, const SDL_Rect* pos,
                          RowOrder order) {
    SDL_Rect at = MakeRect(pos ? pos->x : 0, pos ? pos->y : 0, 0, 0);
    int from = 0, top = 0, w = area.w, h = area.h;  // the result's columns and rows that are drawn
    ClipSpan(&from, &w, &at.x, area.w, dst->clip_rect.x, dst->clip_rect.w);
    ClipSpan(&top, &h, &at.y, area.h, dst->clip_rect.y, dst->clip_rect.h);
    SurfaceLock lockSrc(src);
    if (!lockSrc.Held()) return 0;
    for (int r = 0; r < h && w > 0; ++r) {
        Uint8* out = (Uint8*)dst->pixels + (size_t)(at.y + r) * dst->pitch + (size_t)at.x * dst->format->BytesPerPixel;
        CopyResultRow(src, area, order, top + r, from, w, out);
    }
    return dst;
}

SDL_Surface* CopyRows(SDL_Surface* src, SDL_Rect* area, SDL_Surface* dst, SDL_Rect* pos, RowOrder order,
                      const char* op) {
    if (!src || src == dst) return 0;
    SDL_Rect clipped;
    if (!ClipArea(src, area, &clipped)) return 0;
    if (dst && BlitWouldCopy(src, clipped, dst)) return CopyRowsInto(src, clipped, dst, pos, order);
    SurfaceHolder result(CreateSurfaceLike(0, clipped.w, clipped.h, src));
    if (!result.surface) return NoSurface(op, clipped.w, clipped.h);
    {
        SurfaceLock lockSrc(src), lockResult(result.surface);
        if (!lockSrc.Held() || !lockResult.Held()) return 0;
        for (int r = 0; r < clipped.h; ++r)
            CopyResultRow(src, clipped, order, r, 0, clipped.w,
                          (Uint8*)result.surface->pixels + (size_t)r * result.surface->pitch);
    }
    CarryKeyAndAlpha(src, result.surface);
    return Output(result.Release(), clipped, dst, pos, false);
}

}  // namespace

SDL_Surface* Kandorix_IScreenFX::Flip(SDL_Surface* src, SDL_Rect* area, SDL_Surface* dst, SDL_Rect* pos) {
    return CopyRows(src, area, dst, pos, UPSIDE_DOWN, "Flip");
}

SDL_Surface* Kandorix_IScreenFX::Mirror(SDL_Surface* src, SDL_Rect* area, SDL_Surface* dst, SDL_Rect* pos) {
    return CopyRows(src, area, dst, pos, LEFT_TO_RIGHT, "Mirror");
}
