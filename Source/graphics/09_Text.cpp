// Text with a bitmap font: one line measured, drawn at a position (clipped
// to a rectangle when asked), centred on the destination, drawn with a caret,
// and the character under a pixel offset. Every glyph is one blit from the
// font's bitmap under the cursor's background protection.
#include "graphics/Graphics.h"

#include <emmintrin.h>

static const int kMeasuredChars = 255;
static const int kPipeGlyph = '|' - FONT_FIRST_CHAR;

// ---------------------------------------------------------------------------
// Keyed blits at a surface alpha
// ---------------------------------------------------------------------------
// SDL's generic keyed blit at a surface alpha turns each colour byte into
// d + (((s - d) * alpha + 255) >> 8) in unsigned 32-bit arithmetic and
// assembles the pixel from the three results shifted into place, with the
// pixel's other byte 0. Where a channel darkens by more than 255 / alpha the
// result carries 1 << 24: SDL keeps that bit only for the channel at bit 0,
// where it lands in byte 3. The loops below write exactly that, four pixels
// at a time, reading the bytes of all four lanes and keeping those of the
// colour channels.
namespace {

struct sKeyedBlend {
    Uint32 key, colour, carry;  // colour: the channels' bytes; carry: 1 << 24 when a channel sits at bit 0
    int alpha;
};

// Four bytes' ((s - d) * alpha + 255) >> 8 (signed) from their differences
// as 16-bit lanes: each multiply-add pairs a difference with 1.
inline __m128i Steps(__m128i diff, __m128i factors) {
    __m128i ones = _mm_set1_epi16(1);
    __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(diff, ones), factors), 8);
    __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(diff, ones), factors), 8);
    return _mm_packs_epi32(lo, hi);
}

// Four pixels blended; those equal to the key keep d.
inline __m128i BlendFour(__m128i s, __m128i d, __m128i keyed, const sKeyedBlend& b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i factors = _mm_set1_epi32((255 << 16) | b.alpha);  // (alpha, 255) per pair
    __m128i s0 = _mm_unpacklo_epi8(s, zero), s1 = _mm_unpackhi_epi8(s, zero);
    __m128i d0 = _mm_unpacklo_epi8(d, zero), d1 = _mm_unpackhi_epi8(d, zero);
    __m128i q0 = Steps(_mm_sub_epi16(s0, d0), factors), q1 = Steps(_mm_sub_epi16(s1, d1), factors);
    __m128i bytes = _mm_packus_epi16(_mm_add_epi16(d0, q0), _mm_add_epi16(d1, q1));
    // A negative step is a darkening that carries; byte 0's goes to bit 24.
    __m128i darker = _mm_cmplt_epi8(_mm_packs_epi16(q0, q1), zero);
    __m128i carried = _mm_slli_epi32(_mm_and_si128(darker, _mm_set1_epi32(1)), 24);
    __m128i out = _mm_or_si128(_mm_and_si128(bytes, _mm_set1_epi32((int)b.colour)),
                               _mm_and_si128(carried, _mm_set1_epi32((int)b.carry)));
    return _mm_or_si128(_mm_and_si128(keyed, d), _mm_andnot_si128(keyed, out));
}

inline __m128i BlendFourAt(Uint32* d, const Uint32* s, __m128i key, const sKeyedBlend& b) {
    __m128i sv = _mm_loadu_si128((const __m128i*)s);
    return BlendFour(sv, _mm_loadu_si128((const __m128i*)d), _mm_cmpeq_epi32(sv, key), b);
}

inline Uint32 BlendChannel(Uint32 s, Uint32 d, Uint32 alpha) { return (((s - d) * alpha + 255) >> 8) + d; }

// One pixel as the lanes above do it, for rows narrower than four pixels.
inline Uint32 BlendPixel(Uint32 s, Uint32 d, const sKeyedBlend& b) {
    if (s == b.key) return d;
    Uint32 out = 0, first = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        Uint32 t = BlendChannel((s >> shift) & 0xFF, (d >> shift) & 0xFF, (Uint32)b.alpha);
        if (shift == 0) first = t;
        out |= (t & 0xFF) << shift;
    }
    return (out & b.colour) | (first & b.carry);
}

// A row's last four pixels are blended first, from the row as it was, and
// stored last: the groups before it write the same values where they overlap.
void BlendRow(Uint32* d, const Uint32* s, int n, const sKeyedBlend& b) {
    if (n < 4) {
        for (int i = 0; i < n; ++i) d[i] = BlendPixel(s[i], d[i], b);
        return;
    }
    const __m128i key = _mm_set1_epi32((int)b.key);
    __m128i last = BlendFourAt(d + n - 4, s + n - 4, key, b);
    for (int i = 0; i + 4 < n; i += 4) {
        __m128i sv = _mm_loadu_si128((const __m128i*)(s + i));
        __m128i keyed = _mm_cmpeq_epi32(sv, key);
        if (_mm_movemask_epi8(keyed) == 0xFFFF) continue;
        _mm_storeu_si128((__m128i*)(d + i), BlendFour(sv, _mm_loadu_si128((const __m128i*)(d + i)), keyed, b));
    }
    _mm_storeu_si128((__m128i*)(d + n - 4), last);
}

// An 8-bit channel on a byte boundary.
bool ByteChannel(Uint32 mask) { return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u; }

// The pair SDL blits with its generic keyed surface-alpha loop and the loops
// above reproduce: 32-bit pixels of 8-bit channels, no alpha channel, the
// same layout on both sides, a pair SDL would blit (neither held locked).
bool BlendsAlike(SDL_Surface* src, SDL_Surface* dst) {
    const SDL_PixelFormat* f = src->format;
    const SDL_PixelFormat* g = dst->format;
    if ((src->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA)) != (SDL_SRCCOLORKEY | SDL_SRCALPHA)) return false;
    if (f->alpha == 0 || f->alpha == 255 || f->BytesPerPixel != 4 || f->Amask) return false;
    if (!ByteChannel(f->Rmask) || !ByteChannel(f->Gmask) || !ByteChannel(f->Bmask)) return false;
    if (f->Rmask == f->Gmask || f->Gmask == f->Bmask || f->Rmask == f->Bmask) return false;
    if (!SameLayout(f, g)) return false;
    return PixelsInPlace(src) && PixelsInPlace(dst) && MemoryApart(src, dst) && BlitTakesPair(src, dst);
}

}  // namespace

int BlitKeyedAtSurfaceAlpha(SDL_Surface* src, const SDL_Rect& part, SDL_Surface* dst, SDL_Rect at) {
    if (!src || !dst || !BlendsAlike(src, dst)) return 0;
    // The part within src, then the destination within dst's clip rectangle,
    // in SDL_UpperBlit's order.
    int sx = part.x, sy = part.y, w = part.w, h = part.h;
    ClipSpan(&sx, &w, &at.x, src->w, dst->clip_rect.x, dst->clip_rect.w);
    ClipSpan(&sy, &h, &at.y, src->h, dst->clip_rect.y, dst->clip_rect.h);
    if (w <= 0 || h <= 0) return 1;
    sKeyedBlend b;
    const SDL_PixelFormat* f = src->format;
    b.key = f->colorkey;
    b.alpha = f->alpha;
    b.colour = f->Rmask | f->Gmask | f->Bmask;
    b.carry = (b.colour & 0xFF) ? 0x01000000u : 0;
    for (int r = 0; r < h; ++r) {
        const Uint32* s = (const Uint32*)((const Uint8*)src->pixels + (size_t)(sy + r) * src->pitch) + sx;
        Uint32* d = (Uint32*)((Uint8*)dst->pixels + (size_t)(at.y + r) * dst->pitch) + at.x;
        BlendRow(d, s, w, b);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Glyph cache
// ---------------------------------------------------------------------------
// Flags that change what a blit of the bitmap does, or how its pixels are held.
static const Uint32 kStateFlags = SDL_SRCCOLORKEY | SDL_SRCALPHA | SDL_HWSURFACE | SDL_RLEACCELOK | SDL_RLEACCEL;

// The pixel value as SDL's blitters read it (little-endian, 3-byte pixels too).
static Uint32 RawPixel(const SDL_Surface* s, int x, int y) {
    const Uint8* p = (const Uint8*)s->pixels + (size_t)y * s->pitch + (size_t)x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
        case 2: return *(const Uint16*)p;
        case 3: return (Uint32)p[0] | ((Uint32)p[1] << 8) | ((Uint32)p[2] << 16);
        case 4: return *(const Uint32*)p;
    }
    return *p;
}

static cGlyphCache::sState StateOf(const cInternalFont* font) {
    cGlyphCache::sState st;
    memset(&st, 0, sizeof(st));
    const SDL_Surface* s = font->sFont;
    st.surface = s;
    st.charPos = font->pCharPos;
    st.glyphHeight = font->iHeight;
    if (!s) return st;
    const SDL_PixelFormat* f = s->format;
    st.pixels = s->pixels;
    st.w = s->w;
    st.h = s->h;
    st.pitch = s->pitch;
    st.flags = s->flags & kStateFlags;
    st.colorkey = f->colorkey;
    st.masks[0] = f->Rmask;
    st.masks[1] = f->Gmask;
    st.masks[2] = f->Bmask;
    st.masks[3] = f->Amask;
    st.alpha = f->alpha;
    st.bits = f->BitsPerPixel;
    st.bytes = f->BytesPerPixel;
    return st;
}

static int SameState(const cGlyphCache::sState& a, const cGlyphCache::sState& b) {
    return a.surface == b.surface && a.pixels == b.pixels && a.charPos == b.charPos && a.w == b.w && a.h == b.h &&
           a.pitch == b.pitch && a.glyphHeight == b.glyphHeight && a.flags == b.flags && a.colorkey == b.colorkey &&
           memcmp(a.masks, b.masks, sizeof(a.masks)) == 0 && a.alpha == b.alpha && a.bits == b.bits &&
           a.bytes == b.bytes;
}

// Which pixels of the bitmap every blit leaves alone: those of alpha 0 while
// its alpha channel is in force (SDL then ignores key and surface alpha),
// otherwise those equal to the key; none when blits copy it whole.
enum { LEAVES_NONE, LEAVES_ALPHA_0, LEAVES_KEY };

static int PixelsLeftAlone(const SDL_Surface* s) {
    if ((s->flags & SDL_SRCALPHA) && s->format->Amask) return LEAVES_ALPHA_0;
    if (s->flags & SDL_SRCCOLORKEY) return LEAVES_KEY;
    return LEAVES_NONE;
}

// The smallest rectangle of r that holds every pixel a blit draws (w 0 for
// none); the bitmap is locked.
static SDL_Rect InkBox(const SDL_Surface* s, const SDL_Rect& r, int leaves) {
    int x0 = r.x + r.w, y0 = r.y + r.h, x1 = r.x - 1, y1 = r.y - 1;
    Uint32 amask = s->format->Amask, key = s->format->colorkey;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            Uint32 v = RawPixel(s, x, y);
            if (leaves == LEAVES_ALPHA_0 ? (v & amask) == 0 : v == key) continue;
            if (x < x0) x0 = x;
            if (x > x1) x1 = x;
            if (y < y0) y0 = y;
            if (y > y1) y1 = y;
        }
    SDL_Rect box = {r.x, r.y, 0, 0};
    if (x1 < x0) return box;
    box.x = (Sint16)x0;
    box.y = (Sint16)y0;
    box.w = (Uint16)(x1 - x0 + 1);
    box.h = (Uint16)(y1 - y0 + 1);
    return box;
}

// Whether SDL draws an RLE copy as it draws the keyed bitmap: an opaque key,
// no alpha channel, plain software pixels of 2 to 4 bytes.
static int CopiesDrawAlike(const SDL_Surface* s) {
    return (s->flags & kStateFlags) == SDL_SRCCOLORKEY && s->format->Amask == 0 && s->format->BytesPerPixel >= 2;
}

// Every pixel of the copy is the key exactly where the bitmap's is: the
// keyed blit wrote all the others, and wrote none of them as the key.
static int CopyKeepsTheKey(SDL_Surface* bitmap, const SDL_Rect& box, SDL_Surface* copy) {
    SurfaceLock lockBitmap(bitmap), lockCopy(copy);
    if (!lockBitmap.Held() || !lockCopy.Held()) return 0;
    Uint32 key = bitmap->format->colorkey;
    for (int y = 0; y < box.h; ++y)
        for (int x = 0; x < box.w; ++x)
            if ((RawPixel(bitmap, box.x + x, box.y + y) == key) != (RawPixel(copy, x, y) == key)) return 0;
    return 1;
}

// The box as the keyed blit writes it onto a surface of the bitmap's format,
// with the key where nothing was written, keyed with RLE acceleration; null
// when that cannot be made exactly (the bitmap is then drawn from).
static SDL_Surface* MakeCopy(SDL_Surface* bitmap, const SDL_Rect& box) {
    if (box.w == 0 || box.h == 0) return 0;
    const SDL_PixelFormat* f = bitmap->format;
    SurfaceHolder copy(SDL_CreateRGBSurface(0, box.w, box.h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask));
    if (!copy.surface || !SameLayout(copy.surface->format, f)) return 0;
    Uint32 key = f->colorkey;
    SDL_FillRect(copy.surface, 0, key);
    SDL_Rect from = box, at = {0, 0, 0, 0};
    if (SDL_UpperBlit(bitmap, &from, copy.surface, &at) != 0) return 0;
    if (!CopyKeepsTheKey(bitmap, box, copy.surface)) return 0;
    SDL_SetColorKey(copy.surface, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
    return copy.Release();
}

cGlyphCache::cGlyphCache() : made(0), trimmed(0) {
    memset(&state, 0, sizeof(state));
    memset(box, 0, sizeof(box));
    memset(copy, 0, sizeof(copy));
}

cGlyphCache::~cGlyphCache() { Clear(); }

void cGlyphCache::Clear() {
    for (SDL_Surface*& c : copy) {
        if (c) SDL_FreeSurface(c);
        c = 0;
    }
    made = trimmed = 0;
}

void cGlyphCache::Refresh(const cInternalFont* font) {
    sState now = StateOf(font);
    if (made && SameState(now, state)) return;
    Clear();
    state = now;
    made = 1;
    SDL_Surface* s = font->sFont;
    if (!s || !font->pCharPos) return;
    int leaves = PixelsLeftAlone(s);
    // Hardware and RLE bitmaps hold their pixels elsewhere: drawn plainly.
    int elsewhere = (s->flags & (SDL_HWSURFACE | SDL_RLEACCELOK | SDL_RLEACCEL)) != 0;
    if (leaves == LEAVES_NONE || elsewhere || s->format->BytesPerPixel < 2) return;
    {
        SurfaceLock lock(s);
        if (!lock.Held() || !s->pixels) return;
        for (int k = 0; k < FONT_GLYPHS; ++k) box[k] = InkBox(s, font->GlyphRect(k), leaves);
    }
    if (CopiesDrawAlike(s))
        for (int k = 0; k < FONT_GLYPHS; ++k) copy[k] = MakeCopy(s, box[k]);
    trimmed = 1;
}

static void PlainBlit(SDL_Surface* bitmap, const SDL_Rect& src, SDL_Surface* dst, const SDL_Rect& at) {
    SDL_Rect from = src, to = at;
    SDL_UpperBlit(bitmap, &from, dst, &to);
}

void cGlyphCache::Blit(SDL_Surface* bitmap, int k, const SDL_Rect& src, SDL_Surface* dst, const SDL_Rect& at) const {
    // Blits onto a palette map even the pixels they leave alone, and SDL2's
    // blends (beneath sdl12-compat) write the alpha channel of a destination
    // that has one beyond the pixels they draw: drawn plainly.
    if (!trimmed || k < 0 || k >= FONT_GLYPHS || dst->format->BytesPerPixel < 2 ||
        ((bitmap->flags & SDL_SRCALPHA) && dst->format->Amask))
        return PlainBlit(bitmap, src, dst, at);
    const SDL_Rect& b = box[k];
    int x0 = src.x > b.x ? src.x : b.x, y0 = src.y > b.y ? src.y : b.y;
    int x1 = src.x + src.w < b.x + b.w ? src.x + src.w : b.x + b.w;
    int y1 = src.y + src.h < b.y + b.h ? src.y + src.h : b.y + b.h;
    if (x1 <= x0 || y1 <= y0) return;  // only pixels the blit leaves alone
    int x = at.x + x0 - src.x, y = at.y + y0 - src.y;
    if (x > 32767 || y > 32767) return PlainBlit(bitmap, src, dst, at);  // beyond what a rectangle holds
    SDL_Rect to = {(Sint16)x, (Sint16)y, 0, 0};
    SDL_Rect part = {(Sint16)x0, (Sint16)y0, (Uint16)(x1 - x0), (Uint16)(y1 - y0)};
    SDL_Surface* c = copy[k];
    if (c && !(dst->flags & SDL_HWSURFACE) && SameLayout(dst->format, bitmap->format)) {
        part.x = (Sint16)(x0 - b.x);
        part.y = (Sint16)(y0 - b.y);
        SDL_UpperBlit(c, &part, dst, &to);
    } else if (!BlitKeyedAtSurfaceAlpha(bitmap, part, dst, to)) {
        SDL_UpperBlit(bitmap, &part, dst, &to);
    }
}

int cInternalFont::StringWidth(const char* text) {
    if (!text) return 0;
    int width = 0;
    for (int i = 0; i < kMeasuredChars && text[i]; ++i) width += Advance(text[i]);
    return width;
}

void cInternalFont::sdcRects(SDL_Rect* src, SDL_Rect* dst, SDL_Rect clip) {
    int sw = src->w, sh = src->h;
    int dx = clip.x - dst->x;
    if (dx > 0) {
        sw -= dx;
        src->x = (Sint16)(src->x + dx);
        dst->w = (Uint16)(dst->w - dx);
        dst->x = (Sint16)(dst->x + dx);
    }
    int dy = clip.y - dst->y;
    if (dy > 0) {
        sh -= dy;
        src->y = (Sint16)(src->y + dy);
        dst->h = (Uint16)(dst->h - dy);
        dst->y = (Sint16)(dst->y + dy);
    }
    int ex = dst->x + dst->w - (clip.x + clip.w);
    if (ex > 0) {
        dst->w = (Uint16)(dst->w - ex);
        sw -= ex;
    }
    int ey = dst->y + dst->h - (clip.y + clip.h);
    if (ey > 0) {
        dst->h = (Uint16)(dst->h - ey);
        sh -= ey;
    }
    src->w = (Uint16)(sw > 0 ? sw : 0);
    src->h = (Uint16)(sh > 0 ? sh : 0);
}

// One glyph blit under the cursor protection; an empty source (a glyph
// clipped away) draws nothing.
static void BlitGlyph(cInternalFont* in, SDL_Surface* dst, int k, SDL_Rect src, SDL_Rect d, const SDL_Rect* clip) {
    if (clip) in->sdcRects(&src, &d, *clip);
    int restored = ICursor ? ICursor->RestoreBG(&d) : 0;
    if (src.w && src.h) in->glyphs.Blit(in->sFont, k, src, dst, d);
    if (restored == 1 && ICursor) ICursor->CopyBG();
}

// Destination of glyph k with the pen at x: the source is centred on the advance.
// Pens are 64-bit: a kerning of any 32-bit value (a font block may store one)
// moves them without overflow, and a rectangle takes their low 16 bits.
static SDL_Rect GlyphDest(const cInternalFont* in, int k, const SDL_Rect& src, int64_t x, int y) {
    SDL_Rect d;
    d.x = (Sint16)(x - (src.w - in->pCharWidth[k]) / 2);
    d.y = (Sint16)y;
    d.w = src.w;
    d.h = (Uint16)in->iHeight;
    return d;
}

int Kandorix_CFont::StringWidth(const char* text) {
    if (!Holds(IInternal)) return 0;
    return IInternal->StringWidth(text);
}

void Kandorix_CFont::PutString(SDL_Surface* dst, int x, int y, const char* text, SDL_Rect* clip) {
    cInternalFont* in = IInternal;
    if (!Holds(in) || !dst || !text || !text[0]) return;
    in->glyphs.Refresh(in);
    int64_t pen = x;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ') {
            pen += in->iSpaceWidth;
            continue;
        }
        int k = in->GlyphIndex(*p);
        if (k < 0) continue;
        SDL_Rect src = in->GlyphRect(k);
        SDL_Rect d = GlyphDest(in, k, src, pen, y);
        pen += (int64_t)in->pCharWidth[k] + in->iKerning;
        BlitGlyph(in, dst, k, src, d, clip);
    }
}

void Kandorix_CFont::PutStringXCenter(SDL_Surface* dst, int y, const char* text, SDL_Rect* clip) {
    if (!Holds(IInternal) || !dst) return;
    PutString(dst, dst->w / 2 - IInternal->StringWidth(text) / 2, y, text, clip);
}

void Kandorix_CFont::PutStringYCenter(SDL_Surface* dst, int x, const char* text, SDL_Rect* clip) {
    if (!Holds(IInternal) || !dst || !text) return;
    PutString(dst, x, dst->h / 2 - IInternal->sFont->h / 2, text, clip);
}

void Kandorix_CFont::PutStringWithCursor(SDL_Surface* dst, int x, int y, const char* text, int pos, SDL_Rect* clip,
                                         unsigned char show) {
    cInternalFont* in = IInternal;
    if (!Holds(in) || !dst || !text) return;
    if (show && in->iLastChar > '{') {
        int64_t pen = x;
        for (int i = 0; text[i] && i != pos; ++i) {
            if (text[i] == ' ')
                pen += in->iSpaceWidth;
            else if (in->GlyphIndex(text[i]) >= 0)
                pen += (int64_t)in->Advance(text[i]) + in->iKerning;
        }
        SDL_Rect src = in->GlyphRect(kPipeGlyph);
        SDL_Rect d;
        d.x = (Sint16)(pen - in->iCursorOffset - (src.w - in->pCharWidth[kPipeGlyph]) / 2 + 2);
        d.y = (Sint16)y;
        d.w = src.w;
        d.h = (Uint16)in->iHeight;
        if (clip) in->sdcRects(&src, &d, *clip);
        // The caret protects the whole screen and saves it again whatever
        // the restore did.
        if (ICursor) ICursor->RestoreBG(0);
        in->glyphs.Refresh(in);
        if (src.w && src.h) in->glyphs.Blit(in->sFont, kPipeGlyph, src, dst, d);
        if (ICursor) ICursor->CopyBG();
    }
    PutString(dst, x, y, text, clip);
}

int Kandorix_CFont::SetCursorAt(const char* text, int px) {
    cInternalFont* in = IInternal;
    if (!Holds(in) || px <= 0 || !text || !text[0]) return 0;
    int64_t width = 0;  // the text may be of any length
    int i = 0;
    for (; text[i]; ++i) {
        int64_t prev = width;
        width += in->Advance(text[i]);
        if (px < (prev + width) / 2) return i;
    }
    return i;
}
