// Text with a bitmap font: one line measured, drawn at a position (clipped
// to a rectangle when asked), centred on the destination, drawn with a caret,
// and the character under a pixel offset. Every glyph is one blit from the
// font's bitmap under the cursor's background protection.
#include "graphics/Graphics.h"

static const int kMeasuredChars = 255;
static const int kPipeGlyph = '|' - FONT_FIRST_CHAR;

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

static int SameLayout(const SDL_PixelFormat* a, const SDL_PixelFormat* b) {
    return a->BitsPerPixel == b->BitsPerPixel && a->BytesPerPixel == b->BytesPerPixel && a->Rmask == b->Rmask &&
           a->Gmask == b->Gmask && a->Bmask == b->Bmask && a->Amask == b->Amask;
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
    // Blits onto a palette map even the pixels they leave alone: drawn plainly.
    if (!trimmed || k < 0 || k >= FONT_GLYPHS || dst->format->BytesPerPixel < 2) return PlainBlit(bitmap, src, dst, at);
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
    } else {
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
static SDL_Rect GlyphDest(const cInternalFont* in, int k, const SDL_Rect& src, int x, int y) {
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
    int pen = x;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ') {
            pen += in->iSpaceWidth;
            continue;
        }
        int k = in->GlyphIndex(*p);
        if (k < 0) continue;
        SDL_Rect src = in->GlyphRect(k);
        SDL_Rect d = GlyphDest(in, k, src, pen, y);
        pen += in->pCharWidth[k] + in->iKerning;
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
        int pen = x;
        for (int i = 0; text[i] && i != pos; ++i) {
            if (text[i] == ' ')
                pen += in->iSpaceWidth;
            else if (in->GlyphIndex(text[i]) >= 0)
                pen += in->Advance(text[i]) + in->iKerning;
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
    int width = 0;
    int i = 0;
    for (; text[i]; ++i) {
        int prev = width;
        width += in->Advance(text[i]);
        if (px < (prev + width) / 2) return i;
    }
    return i;
}
