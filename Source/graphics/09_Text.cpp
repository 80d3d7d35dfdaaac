// Text with a bitmap font: one line measured, drawn at a position (clipped
// to a rectangle when asked), centred on the destination, drawn with a caret,
// and the character under a pixel offset. Every glyph is one blit from the
// font's bitmap under the cursor's background protection.
#include "graphics/Graphics.h"

static const int kMeasuredChars = 255;
static const int kPipeGlyph = '|' - FONT_FIRST_CHAR;

static inline int Holds(const cInternalFont* in) { return in && in->bLoaded && in->sFont; }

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
static void BlitGlyph(cInternalFont* in, SDL_Surface* dst, SDL_Rect src, SDL_Rect d, const SDL_Rect* clip) {
    if (clip) in->sdcRects(&src, &d, *clip);
    int restored = ICursor ? ICursor->RestoreBG(&d) : 0;
    if (src.w && src.h) SDL_UpperBlit(in->sFont, &src, dst, &d);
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
        BlitGlyph(in, dst, src, d, clip);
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
        if (src.w && src.h) SDL_UpperBlit(in->sFont, &src, dst, &d);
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
