// Bitmap fonts: glyph detection from a marked (or markable) bitmap, the glyph
// tables, the font's properties, the bitmap test that writes
// "FontWithErrors.bmp", and "FONT2" archive blocks (older "FONT" blocks are
// upgraded in the archive on loading). The font owns its bitmap and tables.
#include "graphics/Graphics.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <new>

// FontBlock layout: head (size and format), the pixel rows, then the tail.
static const uint32_t kFontHead = 48;
static const uint32_t kFontTail = 132;  // kerning and 128 zero bytes
static const uint32_t kOffWidth = 0, kOffHeight = 4, kOffFormat = 8;
static const int kMarkerRuns = 95;
static const int kMarkTransitions = 189;  // 95 empty runs around 94 ink runs
static const int kFontBuilt = 96;
static const int kPipeGlyph = '|' - FONT_FIRST_CHAR;

cInternalFont::cInternalFont()
    : iAlpha(255), iHeight(0), sFont(0), pCharPos(0), pCharWidth(0), iLastChar(0), iSpaceWidth(0),
      iCursorOffset(0), iColorKey(0), bLoaded(0), bPerPixel(0), iKerning(0) {
    CopyBounded(szName, "Created on execution time", sizeof(szName));
    memset(aMarkStart, 0, sizeof(aMarkStart));
    memset(aMarkEnd, 0, sizeof(aMarkEnd));
}

cInternalFont::~cInternalFont() { Release(); }

void cInternalFont::FreeBitmap() {
    glyphs.Clear();
    if (sFont) SDL_FreeSurface(sFont);
    delete[] pCharPos;
    delete[] pCharWidth;
    sFont = 0;
    pCharPos = pCharWidth = 0;
    bLoaded = 0;
}

void cInternalFont::Release() {
    FreeBitmap();
    iHeight = iLastChar = iSpaceWidth = iCursorOffset = iColorKey = 0;
    bPerPixel = 0;
    iAlpha = 255;
}

Kandorix_CFont::Kandorix_CFont() : IInternal(new (std::nothrow) cInternalFont) {
    if (!IInternal) ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [CFont] Error: not enough memory.\n");
    ++Kandorix.liveFontCount;
}

Kandorix_CFont::~Kandorix_CFont() {
    delete IInternal;
    IInternal = 0;
    --Kandorix.liveFontCount;
}

// ---------------------------------------------------------------------------
// Pixel access
// ---------------------------------------------------------------------------

static Uint32 MarkerValue(const SDL_Surface* s) { return SDL_MapRGB(s->format, 255, 0, 255); }

// Rows are checked too: a bitmap of height 0 has no marker row to touch.
static int Inside(const SDL_Surface* s, int x, int y) { return s && x >= 0 && x < s->w && y >= 0 && y < s->h; }

Uint32 cInternalFont::CFontGetPixel(SDL_Surface* s, int x, int y) {
    if (!Inside(s, x, y))
        return LogReturn((Uint32)0, LOG_LEVEL_ERROR,
                         " \xB7 [CFont::CFontGetPixel(0x%lx,%d,%d)] Error: wrong function parameters.\n", PtrValue(s),
                         x, y);
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) < 0)
        return LogReturn((Uint32)0, LOG_LEVEL_ERROR, " \xB7 [CFont::CFontGetPixel(0x%lx,%d,%d)] Error: %s\n",
                         PtrValue(s), x, y, SDL_GetError());
    const Uint8* p = (const Uint8*)s->pixels + (size_t)y * s->pitch + (size_t)x * s->format->BytesPerPixel;
    Uint32 value = 0;
    int ok = 1;
    switch (s->format->BytesPerPixel) {
        case 1: value = *p; break;
        case 2: value = *(const Uint16*)p; break;
        case 3: {
            const SDL_PixelFormat* f = s->format;
            value = SDL_MapRGB(s->format, p[f->Rshift / 8], p[f->Gshift / 8], p[f->Bshift / 8]);
            break;
        }
        case 4: value = *(const Uint32*)p; break;
        default: ok = 0; break;
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (!ok)
        return LogReturn((Uint32)0, LOG_LEVEL_ERROR, " \xB7 [CFont::CFontGetPixel(0x%lx,%d,%d)] Error: loading font",
                         PtrValue(s), x, y);
    return value;
}

void cInternalFont::CFontSetPixel(SDL_Surface* s, int x, int y, Uint32 color) {
    if (!Inside(s, x, y)) return;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) < 0) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [CFont::CFontSetPixel()] Error: %s\n", SDL_GetError());
        return;
    }
    Uint8* p = (Uint8*)s->pixels + (size_t)y * s->pitch + (size_t)x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
        case 1: *p = (Uint8)color; break;
        case 2: *(Uint16*)p = (Uint16)color; break;
        case 3: {
            Uint8 r, g, b;
            SDL_GetRGB(color, s->format, &r, &g, &b);
            p[s->format->Rshift / 8] = r;
            p[s->format->Gshift / 8] = g;
            p[s->format->Bshift / 8] = b;
            break;
        }
        case 4: *(Uint32*)p = color; break;
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}

int cInternalFont::DoStartNewChar(int x) {
    if (!sFont) return 0;
    return CFontGetPixel(sFont, x, 0) == MarkerValue(sFont);
}

// ---------------------------------------------------------------------------
// Marker row
// ---------------------------------------------------------------------------

// Ink is a pixel of value other than 0 whose alpha is not 0.
static int ColumnHasInk(const SDL_Surface* s, int x) {
    for (int y = 0; y < s->h; ++y) {
        Uint32 v = ReadSurfacePixel(s, x, y);
        if (v == 0) continue;
        Uint8 r, g, b, a;
        SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
        if (a != 0) return 1;
    }
    return 0;
}

int cInternalFont::CreateUpperMark(SDL_Surface* s) {
    int n = 0;
    if (s && s->w > 0 && s->h > 0 && (!SDL_MUSTLOCK(s) || SDL_LockSurface(s) == 0)) {
        // Ink is read with the surface locked once; the markers are written
        // afterwards, so a marker never counts as ink of its own column.
        int* empty = new (std::nothrow) int[s->w];
        int prevInk = 1;  // the column before x = 0 counts as ink
        for (int x = 0; empty && x < s->w; ++x) {
            int ink = ColumnHasInk(s, x);
            empty[x] = !ink;
            if (ink != prevInk) ++n;
            prevInk = ink;
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        Uint32 marker = MarkerValue(s);
        for (int x = 0; empty && x < s->w; ++x)
            if (empty[x]) CFontSetPixel(s, x, 0, marker);
        delete[] empty;
    }
    // The whole count decides: 445 transitions are not 189 in 8 bits.
    if (n != kMarkTransitions)
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [CFont::CreateUpperMark()] Warning: it was not possible to import bitmap with font "
                       "characters.\n");
    return n;
}

void cInternalFont::RemoveUpperMark() {
    if (!sFont) return;
    Uint32 marker = MarkerValue(sFont);
    for (int y = 0; y < sFont->h; ++y)
        for (int x = 0; x < sFont->w; ++x)
            if (CFontGetPixel(sFont, x, y) == marker) CFontSetPixel(sFont, x, y, (Uint32)iColorKey);
}

// The failure code of a generated marker row with n transitions, from its
// count in 8 bits as the code has always been reported.
static Uint8 MarkFailureCode(int n) {
    Uint8 low = (Uint8)n;
    return low == 0 ? 255 : (Uint8)(low / 2);
}

// ---------------------------------------------------------------------------
// Glyph detection
// ---------------------------------------------------------------------------

// The marker runs of row 0: centres and the widths between neighbouring
// runs (both arrays of FONT_TABLE_SIZE entries), and the columns each run
// covers (kept for saving); the run count, which may exceed the arrays (only
// the first entries are recorded).
static int ScanMarkerRuns(cInternalFont* in, int* centres, int* widths, int* lastStart) {
    int runs = 0, prevEnd = 0;
    int w = in->sFont->w;
    for (int x = 0; x < w; ++x) {
        if (!in->DoStartNewChar(x)) continue;
        int start = x, end = x;
        while (end < w - 1 && in->DoStartNewChar(end)) ++end;
        if (runs < FONT_TABLE_SIZE) centres[runs] = (start + end) / 2;
        if (runs > 0 && runs <= FONT_TABLE_SIZE) widths[runs - 1] = start - prevEnd + 1;
        if (runs < kMarkerRuns) {
            in->aMarkStart[runs] = start;
            in->aMarkEnd[runs] = (end == w - 1 && in->DoStartNewChar(end)) ? w : end;
        }
        *lastStart = start;
        prevEnd = end;
        ++runs;
        x = end;  // the loop's step continues at end + 1
    }
    return runs;
}

// Consecutive key pixels on the middle row from the '|' glyph's left edge.
static int CaretOffset(cInternalFont* in) {
    int x0 = in->pCharPos[kPipeGlyph];
    int limit = in->pCharWidth[kPipeGlyph] + 1;
    int y = in->iHeight / 2;
    int d = 0;
    while (d < limit && x0 + d < in->sFont->w && in->CFontGetPixel(in->sFont, x0 + d, y) == (Uint32)in->iColorKey)
        ++d;
    return d + 1;
}

static int SpaceWidth(const cInternalFont* in) {
    const char probes[] = {'a', 'A', '0'};
    for (char c : probes) {
        int w = in->pCharWidth[c - FONT_FIRST_CHAR];
        if (w != 0) return w;
    }
    return in->pCharPos[1] - in->pCharPos[0];
}

// Builds the tables from the runs of a marker row; 0 when memory is short.
static int BuildTables(cInternalFont* in, const int* centres, const int* widths, int lastStart) {
    in->pCharPos = new (std::nothrow) int[FONT_TABLE_SIZE]();
    in->pCharWidth = new (std::nothrow) int[FONT_TABLE_SIZE]();
    if (!in->pCharPos || !in->pCharWidth) return 0;
    for (int i = 0; i < kMarkerRuns; ++i) in->pCharPos[i] = centres[i];
    in->pCharPos[95] = in->sFont->w;
    for (int i = 0; i < FONT_GLYPHS; ++i) in->pCharWidth[i] = widths[i];
    in->pCharWidth[95] = in->sFont->w - lastStart;  // entry 94 (code 127) stays 0
    return 1;
}

Uint8 cInternalFont::Create(SDL_Surface* bitmap) {
    if (!LibraryStarted())
        return LogReturn((Uint8)255, LOG_LEVEL_ERROR,
                         " \xB7 [CFont::Create()] Error: Kandorix was not initialized. Aborting the font creation.\n");
    if (bLoaded)
        return LogReturn((Uint8)255, LOG_LEVEL_WARNING,
                         " \xB7 [CFont::Create()] Warning: font already exists. It is not possible to create another "
                         "one.\n");
    if (!bitmap) return LogReturn((Uint8)255, LOG_LEVEL_ERROR, " \xB7 [CFont::Create()] Error: font surface is null\n");
    if (bitmap->format->BitsPerPixel <= 8)
        return LogReturn((Uint8)255, LOG_LEVEL_WARNING,
                         " \xB7 [CFont::Create()] Warning: 8bits surface loaded is not supported to create a font.\n");

    sFont = ConvertSurfaceKeySafe(bitmap, bitmap->format, bitmap->flags);
    if (!sFont) return 255;
    CarryKeyAndAlphaFields(sFont, bitmap);

    Uint8 r, g, b;
    SDL_GetRGB(CFontGetPixel(sFont, 0, 0), sFont->format, &r, &g, &b);
    if (!(r == 255 && g == 0 && b == 255)) {
        int n = CreateUpperMark(sFont);
        if (n != kMarkTransitions) {
            FreeBitmap();
            return MarkFailureCode(n);
        }
    }

    if (iAlpha < 0) iAlpha = 0;
    if (iAlpha > 255) iAlpha = 255;
    bPerPixel = HasPerPixelAlpha(sFont) ? 1 : 0;
    if (!bPerPixel) SDL_SetAlpha(sFont, iAlpha == 255 ? 0 : SDL_SRCALPHA, (Uint8)iAlpha);
    iHeight = sFont->h - 1;

    int centres[FONT_TABLE_SIZE] = {0}, widths[FONT_TABLE_SIZE] = {0}, lastStart = 0;
    int runs = ScanMarkerRuns(this, centres, widths, &lastStart);
    if (runs != kMarkerRuns) {
        FreeBitmap();
        // The code is the run count in 8 bits, which alone does not tell
        // 96 runs from a built font.
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [CFont::Create()] Warning: the marker row holds %d runs instead of 95; the font is "
                       "empty.\n",
                       runs);
        return (Uint8)runs;
    }

    iLastChar = 128;
    iColorKey = (int)CFontGetPixel(sFont, 0, iHeight);
    if (!bPerPixel) SDL_SetColorKey(sFont, SDL_SRCCOLORKEY, (Uint32)iColorKey);
    RemoveUpperMark();
    if (!BuildTables(this, centres, widths, lastStart)) {
        FreeBitmap();
        return LogReturn((Uint8)255, LOG_LEVEL_ERROR, " \xB7 [CFont::Create()] Error: not enough memory.\n");
    }
    iSpaceWidth = SpaceWidth(this);
    iCursorOffset = CaretOffset(this);

    int converted = 0;
    sFont = DisplayFormatStep(sFont, bPerPixel, &converted);
    if (!sFont) {
        FreeBitmap();
        return LogReturn((Uint8)255, LOG_LEVEL_ERROR,
                         " \xB7 [CFont::Create()] Error: the conversion to the display format failed.\n");
    }
    if (converted && bPerPixel)
        ILogSystem.Msg(LOG_LEVEL_INFO,
                       " \xB7 [CFont->Create()] Info: surface with alpha per pixel loaded, it could slow down your "
                       "graphics system.\n");
    bLoaded = 1;
    return (Uint8)kFontBuilt;
}

int Kandorix_CFont::Create(SDL_Surface* bitmap) {
    if (!IInternal) return 255;
    return (int)IInternal->Create(bitmap);
}

int Kandorix_CFont::Create(const char* imagefile) {
    if (!IInternal || !imagefile) return 255;
    if (!LibraryStarted()) return IInternal->Create(0);  // its "not initialized" error
    SurfaceHolder image(IImage ? IImage->LoadIMG(imagefile) : 0);
    if (!image.surface)
        return LogReturn(255, LOG_LEVEL_ERROR,
                         " \xB7 [CFont::Create('%s')] Error: it was not possible to load the given image file.\n",
                         imagefile);
    return Create(image.surface);
}

// ---------------------------------------------------------------------------
// The bitmap test
// ---------------------------------------------------------------------------

// The marked copy goes to "FontWithErrors.bmp" in the working folder, written
// beside it and renamed into place once whole. Something there that is no
// file (a FIFO) is refused at once instead of blocking the test.
static void WriteMarkedCopy(SDL_Surface* marked) {
    ReplacementFile out;
    FILE* fp = out.Open("FontWithErrors.bmp");
    SDL_RWops* rw = fp ? SDL_RWFromFP(fp, 0) : 0;
    int ok = rw && SDL_SaveBMP_RW(marked, rw, 0) == 0;
    int err = errno;
    if (rw) SDL_RWclose(rw);
    if (ok && out.Commit()) return;
    if (ok) err = errno;  // the last bytes did not reach the disk
    ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [CFont::Test()] Error: 'FontWithErrors.bmp' could not be written (%s).\n",
                   fp ? strerror(err) : out.Reason());
}

int Kandorix_CFont::Test(SDL_Surface* bitmap) {
    if (!bitmap) return 255;
    if (bitmap->format->BitsPerPixel <= 8)
        return LogReturn(255, LOG_LEVEL_WARNING,
                         " \xB7 [CFont::Test()] Warning: 8bits surface loaded is not supported to create a font.\n");
    SurfaceHolder copy(ConvertSurfaceKeySafe(bitmap, bitmap->format, bitmap->flags));
    if (!copy.surface) return 255;
    cInternalFont scratch;
    int n = scratch.CreateUpperMark(copy.surface);
    if (n == kMarkTransitions) return 0;
    WriteMarkedCopy(copy.surface);
    return MarkFailureCode(n);
}

int Kandorix_CFont::Test(const char* bmpfile) {
    if (!bmpfile) return 255;
    const char* why;
    SurfaceHolder image(ReadBMPFile(bmpfile, &why));
    if (why)
        return LogReturn(255, LOG_LEVEL_ERROR, " \xB7 [CFont::Test('%s')] Error: unsupported image (%s).\n", bmpfile,
                         why);
    if (!image.surface)
        return LogReturn(255, LOG_LEVEL_ERROR,
                         " \xB7 [CFont::Test('%s')] Error: it was not possible to load the given image file.\n",
                         bmpfile);
    return Test(image.surface);
}

// ---------------------------------------------------------------------------
// FONT2 blocks
// ---------------------------------------------------------------------------

// A version-1 block followed by the 132 bytes it lacks (kerning 0 and the
// zero area); null when its pixel area does not fit its head.
char* UpgradeFontBlock(const DPF_BlockData* old, Uint32* newSize) {
    return ExtendOldBlock(old, kFontHead, kOffFormat, kFontTail, newSize);
}

// The glyph bitmap a FontBlock holds, with its kerning and alpha; null with
// a reason when the pixel area is not exactly the bitmap's pitch x height.
static SDL_Surface* SurfaceFromFontBlock(const DPF_BlockData* blk, int* kerning, int* alpha, const char** why) {
    if (blk->size < kFontHead + kFontTail) {
        *why = "block too short";
        return 0;
    }
    const unsigned char* data = (const unsigned char*)blk->data;
    StoredPixelFormat fmt;
    ReadStoredPixelFormat(data + kOffFormat, &fmt);
    uint64_t area = (uint64_t)blk->size - kFontHead - kFontTail;
    SDL_Surface* s = CreateSurfaceFromBlock(GetLE32(data + kOffWidth), GetLE32(data + kOffHeight), &fmt,
                                            data + kFontHead, area, why);
    if (!s) return 0;
    *kerning = (int)GetLE32(data + kFontHead + area);
    *alpha = fmt.alpha;
    return s;
}

int Kandorix_CFont::Load(int dpf, const char* name) {
    cInternalFont* in = IInternal;
    if (!in || dpf <= 0) return 0;
    const char* arch = ArchiveFileName(dpf);
    const char* blockName = name ? name : "";
    if (!LibraryStarted())
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [CFont::Load('%s','%s')] Error: Kandorix was not initialized. Aborting the font load.\n",
                         arch, blockName);
    if (in->bLoaded)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [CFont::Load('%s','%s')] Warning: font already exists. It is not possible to create "
                         "another one.\n",
                         arch, blockName);
    if (!name || !IStuffDPF) return 0;

    BlockHolder blk;
    switch (LoadResourceBlock(dpf, "FONT2", name, &blk)) {
        case RESOURCE_LOADED: break;
        case RESOURCE_UPGRADED:
            ILogSystem.Msg(LOG_LEVEL_WARNING,
                           " \xB7 [CFont::Load('%s','%s')] Info: font successfully updated from v1.0 to v2.0.\n",
                           ArchiveFileName(dpf), name);
            break;
        case RESOURCE_NOT_FOUND:
            return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CFont::Load('%s','%s')] Error: font not found\n", arch, name);
        default:
            return LogReturn(0, LOG_LEVEL_ERROR,
                             " \xB7 [CFont::Load('%s','%s')] Error: update to v2.0 was not possible.\n", arch, name);
    }

    int kerning = 0, alpha = 255;
    const char* why = "";
    SurfaceHolder bitmap(SurfaceFromFontBlock(&blk.blk, &kerning, &alpha, &why));
    blk.Free();
    if (!bitmap.surface)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CFont::Load('%s','%s')] Error: invalid font block (%s).\n", arch,
                         name, why);
    in->iKerning = kerning;
    in->iAlpha = alpha;
    int r = in->Create(bitmap.surface);
    CopyBounded(in->szName, name, sizeof(in->szName));
    if (!in->bLoaded)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CFont::Load('%s','%s')] Error: internal failure (%d).\n", arch,
                         name, r);
    return 1;
}

int Kandorix_CFont::Load(const char* file, const char* name) {
    if (!IInternal) return 0;
    return WithArchiveFile(file, ARCHIVE_OPEN, 0, [&](int dpf) { return Load(dpf, name); });
}

// A plain software copy of the bitmap: 8-bit bitmaps (an 8-bit screen's
// display format) are stored as 32-bit ones, copied with key and alpha off
// so that every pixel keeps its colour.
static SDL_Surface* PlainCopy(SDL_Surface* s) {
    if (s->format->BitsPerPixel == 8) {
        SDL_Surface* out = SDL_CreateRGBSurface(0, s->w, s->h, 32, 0, 0, 0, 0);
        if (!out) return 0;
        Uint32 keyFlags = s->flags & (SDL_SRCCOLORKEY | SDL_RLEACCELOK), key = s->format->colorkey;
        Uint32 alphaFlags = s->flags & (SDL_SRCALPHA | SDL_RLEACCELOK);
        Uint8 alpha = s->format->alpha;
        SDL_SetColorKey(s, 0, 0);
        SDL_SetAlpha(s, 0, 255);
        SDL_UpperBlit(s, 0, out, 0);
        SDL_SetAlpha(s, alphaFlags, alpha);
        SetSurfaceColorKey(s, keyFlags, key);
        return out;
    }
    return ConvertSurfaceKeySafe(s, s->format, s->flags & ~SDL_HWSURFACE);
}

int Kandorix_CFont::Save(int dpf, const char* name) {
    cInternalFont* in = IInternal;
    if (!Holds(in) || dpf <= 0 || !name || strlen(name) > 31 || !IStuffDPF) return 0;
    SurfaceHolder copy(PlainCopy(in->sFont));
    if (!copy.surface) return 0;
    SDL_Surface* c = copy.surface;
    uint64_t pixels = (uint64_t)c->pitch * c->h;
    uint64_t total = kFontHead + pixels + kFontTail;
    if (total > 0x7FFFFFFFu) return 0;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[(size_t)total]);
    unsigned char* buf = block.get();
    if (!buf) return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CFont::Save(%d,'%s')] Error: not enough memory.\n", dpf, name);
    // Locking decodes an RLE-accelerated copy, so the plain rows are stored.
    if (SDL_MUSTLOCK(c) && SDL_LockSurface(c) < 0) return 0;
    memset(buf, 0, (size_t)total);
    PutLE32(buf + kOffWidth, (uint32_t)c->w);
    PutLE32(buf + kOffHeight, (uint32_t)c->h);
    // SDL's copy of a per-pixel bitmap carries alpha 0; the font's own value is stored.
    WriteStoredPixelFormat(buf + kOffFormat, c->format, c->format->colorkey, (Uint8)(in->bPerPixel ? 255 : in->iAlpha));
    // The marker row goes back into the stored bitmap, so that a load finds
    // the very runs again (a row of key pixels would make the load guess
    // them from empty columns, and glyphs with an empty column inside, such
    // as '"', would come back split).
    Uint32 marker = MarkerValue(c);
    for (int run = 0; run < kMarkerRuns; ++run)
        for (int x = in->aMarkStart[run]; x < in->aMarkEnd[run]; ++x) in->CFontSetPixel(c, x, 0, marker);
    memcpy(buf + kFontHead, c->pixels, (size_t)pixels);
    PutLE32(buf + kFontHead + pixels, (uint32_t)in->iKerning);
    if (SDL_MUSTLOCK(c)) SDL_UnlockSurface(c);
    return AddArchiveBlock(dpf, name, "FONT2", DPF_MODE_UCL, buf, (Uint32)total);
}

int Kandorix_CFont::Save(const char* file, const char* name) {
    if (!Holds(IInternal)) return 0;
    return WithArchiveFile(file, ARCHIVE_OPEN_OR_CREATE, 0, [&](int dpf) { return Save(dpf, name); });
}

// ---------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------

void Kandorix_CFont::Clean() {
    if (IInternal) IInternal->Release();
}

void Kandorix_CFont::SetAlpha(int alpha) {
    if (Holds(IInternal) && SetImageAlpha(&IInternal->sFont, &IInternal->iAlpha, IInternal->bPerPixel, alpha))
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [CFont::SetAlpha(%d)] Warning: on-the-fly surface conversion. It may "
                       "affect to the performance.\n", alpha);
}

int Kandorix_CFont::GetAlpha() {
    if (!Holds(IInternal)) return -1;
    return IInternal->bPerPixel ? 256 : IInternal->iAlpha;
}

SDL_Surface* Kandorix_CFont::GetSurface() { return Holds(IInternal) ? IInternal->sFont : 0; }

void Kandorix_CFont::SetKerning(int pixels) {
    if (Holds(IInternal)) IInternal->iKerning = pixels;
}

int Kandorix_CFont::GetKerning() { return Holds(IInternal) ? IInternal->iKerning : 0; }

void Kandorix_CFont::SetName(const char* name) {
    if (!Holds(IInternal) || !name || strlen(name) > sizeof(IInternal->szName) - 1) return;
    CopyBounded(IInternal->szName, name, sizeof(IInternal->szName));
}

char* Kandorix_CFont::GetName() { return Holds(IInternal) ? IInternal->szName : 0; }

void Kandorix_CFont::Info() {
    cInternalFont* in = IInternal;
    if (!Holds(in)) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Font information: current font is empty.\n");
        return;
    }
    SDL_Surface* s = in->sFont;
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Font information of '%s':\n", in->szName);
    LogImageMemory(s);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Font size: %dx%d - Color depth: %dbits - Kerning: %d\n", s->w, s->h,
                   s->format->BitsPerPixel, in->iKerning);
    LogImageBlending(s, KEY_TEXT_COLOUR);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n");
}
