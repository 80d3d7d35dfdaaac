// PNG and BMP files for the image interface: the PNG reader and writer on SDL
// streams (libpng), BMP through SDL, and the loaders that bring file images
// into the screen's format.
#include "graphics/Graphics.h"

#include <errno.h>
#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

// ---------------------------------------------------------------------------
// libpng stream callbacks
// ---------------------------------------------------------------------------
void cInternalImage::png_read_data(png_struct_def* png, unsigned char* data, size_t length) {
    SDL_RWops* src = (SDL_RWops*)png_get_io_ptr(png);
    if (length == 0) return;
    // A short read must stop the decoder: the buffer would hold stale bytes.
    if (length > 0x7FFFFFFF || SDL_RWread(src, data, (int)length, 1) != 1) png_error(png, "Read error");
}

void cInternalImage::png_write_data(png_struct_def* png, unsigned char* data, size_t length) {
    SDL_RWops* dst = (SDL_RWops*)png_get_io_ptr(png);
    if (length == 0) return;
    if (length > 0x7FFFFFFF || SDL_RWwrite(dst, data, 1, (int)length) != (int)length) png_error(png, "Write error");
}

// libpng's default flush would treat the stream as a FILE*.
static void PngFlushNothing(png_structp) {}

// ---------------------------------------------------------------------------
// PNG reader
// ---------------------------------------------------------------------------
// Scales a tRNS sample of the file's bit depth to the 8-bit value the decoded
// rows hold (16-bit samples keep their high byte).
static Uint8 TransSampleTo8(png_uint_16 v, int bitDepth) {
    if (bitDepth == 16) return (Uint8)(v >> 8);
    if (bitDepth >= 8) return (Uint8)v;
    int maxv = (1 << bitDepth) - 1;
    return (Uint8)((v & maxv) * 255 / maxv);
}

// The palette's one fully transparent index when every other listed entry is
// opaque; -1 for none; -2 when the table needs a real alpha channel.
static int PaletteKeyFromTRNS(const png_byte* alpha, int count) {
    int key = -1;
    for (int i = 0; i < count; ++i) {
        if (alpha[i] == 0) {
            if (key != -1) return -2;
            key = i;
        } else if (alpha[i] != 255) {
            return -2;
        }
    }
    return key;
}

// The reader takes IHDR, PLTE, tRNS, IDAT and IEND and nothing else: every
// other chunk, known to libpng or not, is skipped unread. Left to libpng, a
// text or metadata chunk (tEXt, zTXt, iTXt, sPLT, pCAL, sCAL, iCCP...) got a
// zero-filled buffer of whatever length it claimed, up to 2 GiB, before the
// read found the file shorter. The size and allocation bounds are set here
// rather than left to how libpng was built, far above any real image.
static const png_uint_32 kPngMaxSide = 1000000;
static const png_alloc_size_t kPngMaxChunkAlloc = 1 << 20;

static void LimitReader(png_structp png) {
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, 0, -1);
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    png_set_chunk_malloc_max(png, kPngMaxChunkAlloc);
}

SDL_Surface* cInternalImage::LoadPNG_RW(SDL_RWops* src) {
    if (!src) return 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
    if (!png) {
        SDL_SetError("Couldn't allocate memory for PNG file or incompatible PNG dll");
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        SDL_SetError("Couldn't create image information for PNG file");
        png_destroy_read_struct(&png, 0, 0);
        return 0;
    }
    // Changed after setjmp, read after a longjmp: volatile.
    SDL_Surface* volatile surface = 0;
    png_bytep* volatile rows = 0;
    if (setjmp(png_jmpbuf(png))) {
        SDL_SetError("Error reading the PNG file.");
        if (surface) SDL_FreeSurface(surface);
        free(rows);
        png_destroy_read_struct(&png, &info, 0);
        return 0;
    }

    png_set_read_fn(png, src, (png_rw_ptr)png_read_data);
    LimitReader(png);
    png_read_info(png, info);
    png_uint_32 width, height;
    int bitDepth, colorType, interlace;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, 0, 0);
    const int fileBitDepth = bitDepth;
    const int fileColorType = colorType;

    png_set_strip_16(png);
    png_set_packing(png);
    // Grey is widened to 8 bits without turning tRNS into alpha: the key is kept.
    if (colorType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);

    int key = -1;
    Uint8 keyR = 0, keyG = 0, keyB = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_bytep trans = 0;
        int numTrans = 0;
        png_color_16p transColor = 0;
        png_get_tRNS(png, info, &trans, &numTrans, &transColor);
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            key = trans ? PaletteKeyFromTRNS(trans, numTrans) : -1;
            if (key == -2) {
                key = -1;
                png_set_expand(png);  // partial transparency: becomes RGBA
            }
        } else if (transColor) {
            key = 0;
            if (colorType == PNG_COLOR_TYPE_GRAY) {
                keyR = keyG = keyB = TransSampleTo8(transColor->gray, fileBitDepth);
            } else {
                keyR = TransSampleTo8(transColor->red, fileBitDepth);
                keyG = TransSampleTo8(transColor->green, fileBitDepth);
                keyB = TransSampleTo8(transColor->blue, fileBitDepth);
            }
        }
    }
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);  // png_read_image needs it for interlaced files
    png_read_update_info(png, info);
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, 0, 0);
    int channels = png_get_channels(png, info);
    int depth = bitDepth * channels;

    // SDL 1.2 keeps the pitch in 16 bits: a wider image would overrun the rows.
    if (StoredAreaSize(width, height, depth) == 0) {
        SDL_SetError("PNG image too large for a surface");
        png_destroy_read_struct(&png, &info, 0);
        return 0;
    }
    Uint32 rmask = 0, gmask = 0, bmask = 0, amask = 0;
    if (colorType != PNG_COLOR_TYPE_PALETTE) {
        rmask = 0x000000FF;
        gmask = 0x0000FF00;
        bmask = 0x00FF0000;
        amask = channels == 4 ? 0xFF000000 : 0;
    }
    surface = SDL_CreateRGBSurface(0, (int)width, (int)height, depth, rmask, gmask, bmask, amask);
    if (!surface) {
        SDL_SetError("Out of memory");
        png_destroy_read_struct(&png, &info, 0);
        return 0;
    }

    // Palette before the key, so that a grey key finds its entry. It is set
    // through SDL, which makes every entry opaque where SDL2 reads the
    // fourth byte as alpha.
    SDL_Palette* pal = surface->format->palette;
    if (pal) {
        SDL_Color entries[256];
        memset(entries, 0, sizeof(entries));
        if (fileColorType == PNG_COLOR_TYPE_GRAY) {
            pal->ncolors = 256;
            for (int i = 0; i < 256; ++i) entries[i].r = entries[i].g = entries[i].b = (Uint8)i;
        } else {
            png_colorp colors = 0;
            int numColors = 0;
            // The palette keeps all 256 entries (the missing ones black, where
            // SDL2 starts a palette white): a pixel naming an entry past a
            // short PLTE would otherwise make SDL's colour maps, sized by
            // ncolors, read past their end.
            if (png_get_PLTE(png, info, &colors, &numColors) && colors) {
                if (numColors > pal->ncolors) numColors = pal->ncolors;
                for (int i = 0; i < numColors; ++i) {
                    entries[i].r = colors[i].red;
                    entries[i].g = colors[i].green;
                    entries[i].b = colors[i].blue;
                }
            }
        }
        SDL_SetColors(surface, entries, 0, pal->ncolors < 256 ? pal->ncolors : 256);
    }
    if (key != -1) {
        Uint32 k = (Uint32)key;
        if (fileColorType == PNG_COLOR_TYPE_GRAY)
            k = keyG;  // the grey level is its own palette index
        else if (fileColorType != PNG_COLOR_TYPE_PALETTE)
            k = SDL_MapRGB(surface->format, keyR, keyG, keyB);
        SDL_SetColorKey(surface, SDL_SRCCOLORKEY, k);
    }

    rows = (png_bytep*)malloc(sizeof(png_bytep) * height);
    if (!rows) {
        SDL_SetError("Out of memory");
        SDL_FreeSurface(surface);
        png_destroy_read_struct(&png, &info, 0);
        return 0;
    }
    for (png_uint_32 row = 0; row < height; ++row) rows[row] = (png_bytep)surface->pixels + row * surface->pitch;
    png_read_image(png, rows);

    png_destroy_read_struct(&png, &info, 0);
    free(rows);
    return surface;
}

// ---------------------------------------------------------------------------
// PNG writer
// ---------------------------------------------------------------------------
// What the writer must release or put back on every path, libpng errors
// included (members are changed after setjmp, hence volatile).
struct PngWriteState {
    png_bytep* volatile rows;
    png_colorp volatile palette;
    png_bytep volatile trans;
    SDL_Surface* volatile temp;
    SDL_Surface* volatile locked;
};

static void ReleaseWriteState(PngWriteState* st) {
    if (st->locked) SDL_UnlockSurface(st->locked);
    if (st->temp) SDL_FreeSurface(st->temp);
    free(st->rows);
    free(st->palette);
    free(st->trans);
}

static int HasRGBByteOrder(const SDL_PixelFormat* f) {
    if (f->Rmask != 0x000000FF || f->Gmask != 0x0000FF00 || f->Bmask != 0x00FF0000) return 0;
    return (f->BytesPerPixel == 3 && f->Amask == 0) || (f->BytesPerPixel == 4 && f->Amask == 0xFF000000);
}

// A software copy of the surface's own pixels in the layout given: the
// caller's alpha and key are switched off for the blit (so that alpha is
// copied, nothing is blended and key pixels keep their colour) and put back
// afterwards.
static SDL_Surface* MakePlainCopy(SDL_Surface* surface, int depth, Uint32 r, Uint32 g, Uint32 b, Uint32 a) {
    SDL_Surface* temp = SDL_CreateRGBSurface(0, surface->w, surface->h, depth, r, g, b, a);
    if (!temp) {
        SDL_SetError("Couldn't allocate temp surface");
        return 0;
    }
    Uint32 alphaFlags = surface->flags & (SDL_SRCALPHA | SDL_RLEACCELOK);
    Uint8 alpha = surface->format->alpha;
    Uint32 keyFlags = surface->flags & (SDL_SRCCOLORKEY | SDL_RLEACCELOK);
    Uint32 key = surface->format->colorkey;
    if (alphaFlags & SDL_SRCALPHA) SDL_SetAlpha(surface, 0, 255);
    if (keyFlags & SDL_SRCCOLORKEY) SDL_SetColorKey(surface, 0, 0);
    int failed = SDL_UpperBlit(surface, 0, temp, 0) != 0;
    if (keyFlags & SDL_SRCCOLORKEY) SetSurfaceColorKey(surface, keyFlags, key);
    if (alphaFlags & SDL_SRCALPHA) SDL_SetAlpha(surface, alphaFlags, alpha);
    if (failed) {
        SDL_SetError("Couldn't blit surface to temp surface");
        SDL_FreeSurface(temp);
        return 0;
    }
    return temp;
}

// A copy in red, green, blue[, alpha] byte order.
static SDL_Surface* MakeRGBCopy(SDL_Surface* surface) {
    int withAlpha = surface->format->Amask != 0;
    return MakePlainCopy(surface, withAlpha ? 32 : 24, 0x000000FF, 0x0000FF00, 0x00FF0000, withAlpha ? 0xFF000000 : 0);
}

static void SetCompression(png_structp png, int level) {
    if (level > 9) level = 9;
    if (level == 0) {
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_compression_level(png, 0);
    } else if (level < 0) {
        png_set_compression_level(png, -1);  // zlib's default
    } else {
        png_set_compression_level(png, level);
    }
}

// PLTE and, for a key that names an entry, tRNS. 0 on allocation failure.
static int WritePaletteChunks(png_structp png, png_infop info, SDL_Surface* surface, PngWriteState* st) {
    const SDL_Palette* pal = surface->format->palette;
    int n = pal->ncolors < 256 ? pal->ncolors : 256;
    if (n < 1) n = 1;
    st->palette = (png_colorp)calloc(n, sizeof(png_color));
    if (!st->palette) {
        SDL_SetError("Couldn't create memory for palette");
        return 0;
    }
    for (int i = 0; i < n && i < pal->ncolors; ++i) {
        st->palette[i].red = pal->colors[i].r;
        st->palette[i].green = pal->colors[i].g;
        st->palette[i].blue = pal->colors[i].b;
    }
    png_set_PLTE(png, info, st->palette, n);
    Uint32 key = surface->format->colorkey;
    if ((surface->flags & SDL_SRCCOLORKEY) && key < (Uint32)n) {
        st->trans = (png_bytep)malloc(key + 1);
        if (!st->trans) {
            SDL_SetError("Couldn't create memory for palette transparency");
            return 0;
        }
        memset(st->trans, 255, key);
        st->trans[key] = 0;
        png_set_tRNS(png, info, st->trans, (int)key + 1, 0);
    }
    return 1;
}

int cInternalImage::SavePNG_RW(SDL_RWops* dst, SDL_Surface* surface, int level) {
    if (!dst || !surface) return -1;
    PngWriteState st;
    st.rows = (png_bytep*)malloc(sizeof(png_bytep) * (surface->h > 0 ? surface->h : 1));
    st.palette = 0;
    st.trans = 0;
    st.temp = 0;
    st.locked = 0;
    if (!st.rows) {
        SDL_SetError("Couldn't allocate memory for rowpointers");
        return -1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
    if (!png) {
        SDL_SetError("Couldn't allocate memory for PNG file");
        ReleaseWriteState(&st);
        return -1;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        SDL_SetError("Couldn't allocate image information for PNG file");
        png_destroy_write_struct(&png, 0);
        ReleaseWriteState(&st);
        return -1;
    }
    if (setjmp(png_jmpbuf(png))) {
        SDL_SetError("Unknown error writing PNG");
        png_destroy_write_struct(&png, &info);
        ReleaseWriteState(&st);
        return -1;
    }
    png_set_write_fn(png, dst, (png_rw_ptr)png_write_data, PngFlushNothing);
    SetCompression(png, level);

    int paletted = surface->format->BitsPerPixel == 8 && surface->format->palette;
    if (paletted) {
        png_set_IHDR(png, info, surface->w, surface->h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!WritePaletteChunks(png, info, surface, &st)) {
            png_destroy_write_struct(&png, &info);
            ReleaseWriteState(&st);
            return -1;
        }
    } else {
        int colorType = surface->format->Amask ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        png_set_IHDR(png, info, surface->w, surface->h, 8, colorType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    }
    png_write_info(png, info);

    SDL_Surface* rowsOf = surface;
    if (!paletted && !HasRGBByteOrder(surface->format)) {
        st.temp = MakeRGBCopy(surface);
        if (!st.temp) {
            png_destroy_write_struct(&png, &info);
            ReleaseWriteState(&st);
            return -1;
        }
        rowsOf = st.temp;
    }
    // Locking also decodes an RLE-accelerated surface back to plain rows.
    if (SDL_LockSurface(rowsOf) != 0) {
        png_destroy_write_struct(&png, &info);
        ReleaseWriteState(&st);
        return -1;
    }
    st.locked = rowsOf;
    for (int row = 0; row < rowsOf->h; ++row) st.rows[row] = (png_bytep)rowsOf->pixels + row * rowsOf->pitch;
    png_write_image(png, st.rows);
    png_write_end(png, 0);

    png_destroy_write_struct(&png, &info);
    ReleaseWriteState(&st);
    return 0;
}

// ---------------------------------------------------------------------------
// Image interface: file operations
// ---------------------------------------------------------------------------
// Why a file could not be opened for reading, in SDL's error string: the
// loaders that log nothing leave their reason there.
static void SetOpenError(const char* file) {
    int err = errno;
    if (!file)
        SDL_SetError("No file name given");
    else if (err == EINVAL)  // OpenRegularFile's answer for a FIFO, a device, a socket
        SDL_SetError("Couldn't open %s: not a regular file", file);
    else
        SDL_SetError("Couldn't open %s: %s", file, strerror(err));
}

// The loaders read regular files only: a FIFO or a device would block or never
// end. The stream closes the file; null when it cannot be opened.
static SDL_RWops* OpenImageStream(const char* file) {
    FILE* f = OpenRegularStream(file);
    if (!f) {
        SetOpenError(file);
        return 0;
    }
    SDL_RWops* rw = SDL_RWFromFP(f, 1);
    if (!rw) fclose(f);
    return rw;
}

// Whether the stream's next four bytes are the start of the PNG signature
// (the stream is left where it was).
static int HasPngSignature(SDL_RWops* rw) {
    int at = SDL_RWtell(rw);
    unsigned char sig[4];
    int got = SDL_RWread(rw, sig, 1, 4);
    SDL_RWseek(rw, at, RW_SEEK_SET);
    return got == 4 && png_sig_cmp(sig, 0, 4) == 0;
}

int Kandorix_IImage::isPNG(const char* file) {
    FileHolder f(OpenRegularStream(file));
    if (!f.fp) {
        SetOpenError(file);
        return -1;
    }
    unsigned char sig[4];
    if (fread(sig, 1, 4, f.fp) == 4 && png_sig_cmp(sig, 0, 4) == 0) return 1;
    SDL_SetError("%s is not a PNG file", file);
    return 0;
}

// SDL's BMP reader makes the whole surface that a header describes before
// it reads a row, so a header of a few dozen bytes could make it allocate
// gigabytes. The header is judged first, as what its decode would come to:
// a surface that FileSurfaceProblem would refuse is refused with its reason
// (from the depth and bytes per pixel that SDL's format would hold), and
// a header cut short or pixel rows that run past the end of the stream are
// the read SDL would fail (*why null; SDL itself would go on with the bytes
// it did not read). 1 when SDL may decode the stream, which is left where
// it was; a stream that does not begin with "BM" is SDL's to refuse.
static int BMPHeaderAllowsDecode(SDL_RWops* rw, const char** why) {
    *why = 0;
    int at = SDL_RWtell(rw);
    unsigned char h[30];
    int got = SDL_RWread(rw, h, 1, sizeof(h));
    int end = SDL_RWseek(rw, 0, RW_SEEK_END);
    SDL_RWseek(rw, at, RW_SEEK_SET);
    if (got < 2 || h[0] != 'B' || h[1] != 'M' || at < 0 || end < at) return 1;
    int os2 = got >= 18 && GetLE32(h + 14) == 12;  // the OS/2 header: 16-bit sides
    if (got < (os2 ? 26 : 30)) return 0;
    int64_t width, height;
    unsigned bits;
    if (os2) {
        width = GetLE16(h + 18);
        height = GetLE16(h + 20);
        bits = GetLE16(h + 24);
    } else {
        width = (int32_t)GetLE32(h + 18);
        height = (int32_t)GetLE32(h + 22);
        bits = GetLE16(h + 28);
    }
    if (height < 0) height = -height;  // rows stored top-down
    // SDL expands 1 and 4 bits to a byte; its format keeps depth and bytes
    // per pixel in 8 bits each.
    unsigned depth = bits == 1 || bits == 4 ? 8 : bits;
    unsigned bytes = ((depth + 7) / 8) & 0xFF;
    *why = SurfaceShapeProblem(width, height, depth & 0xFF, bytes, 1);
    if (*why) return 0;
    // A row read: the file's padded row of 1 or 4 bits, else SDL's pitch.
    uint64_t rowBytes =
        bits < 8 ? ((uint64_t)width * bits + 31) / 32 * 4 : ((uint64_t)width * bytes + 3) & ~(uint64_t)3;
    return GetLE32(h + 10) + rowBytes * (uint64_t)height <= (uint64_t)(end - at);
}

int Kandorix_IImage::isBMP(const char* file) {
    if (!file) return 0;
    SDL_RWops* rw = OpenImageStream(file);
    const char* why;
    if (rw && !BMPHeaderAllowsDecode(rw, &why)) {
        SDL_RWclose(rw);
        return 0;
    }
    SDL_Surface* s = rw ? SDL_LoadBMP_RW(rw, 1) : 0;
    if (!s) return 0;
    SDL_FreeSurface(s);
    return 1;
}

// The file loaders' display-format step: a per-pixel-alpha image keeps its
// alpha channel, any other loses alpha and key before the conversion.
static SDL_Surface* FileDisplayFormat(SDL_Surface* s, int perPixel) {
    if (!CheckSurfaceFormat(s)) return s;
    if (!perPixel) {
        SDL_SetAlpha(s, 0, 0);
        SDL_SetColorKey(s, 0, 0);
    }
    return ConvertToDisplayFormat(s, perPixel);
}

// What LoadPNG does with the decoded image (null when decoding failed).
static SDL_Surface* FinishPNG(SDL_Surface* decoded, const char* file) {
    if (!decoded) return 0;
    SurfaceHolder held(decoded);
    const char* why = FileSurfaceProblem(decoded);
    if (why)
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR, " \xB7 [IImage->LoadPNG(%s)] Error: unsupported image (%s).\n",
                         file, why);
    SDL_Surface* s = FileDisplayFormat(held.Release(), (decoded->flags & SDL_SRCALPHA) != 0);
    if (!s)
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                         " \xB7 [IImage->LoadPNG(%s)] Error: the conversion to the display format failed.\n", file);
    // The key field says "none" from here on. An image the conversion left
    // keyed loses the flag too: a palette image's key would be looked up far
    // past the palette by SDL's conversions (a program's SDL_DisplayFormat),
    // and SDL2 (beneath sdl12-compat) keeps its own copy of the file's key
    // and blits by it whatever the field says.
    if (s->flags & SDL_SRCCOLORKEY) SDL_SetColorKey(s, 0, 0);
    s->format->colorkey = NO_COLORKEY;
    return s;
}

// SDL's decode of a BMP stream, refused (null, the reason in *why) when it
// is not a surface that can be used; *why stays null when SDL read no BMP.
static SDL_Surface* DecodeBMP(SDL_RWops* rw, int freesrc, const char** why) {
    *why = 0;
    if (rw && !BMPHeaderAllowsDecode(rw, why)) {
        if (freesrc) SDL_RWclose(rw);
        return 0;
    }
    SurfaceHolder s(rw ? SDL_LoadBMP_RW(rw, freesrc) : 0);
    if (!s.surface) return 0;
    *why = FileSurfaceProblem(s.surface);
    return *why ? 0 : s.Release();
}

SDL_Surface* ReadBMPFile(const char* file, const char** why) {
    SDL_RWops* rw = OpenImageStream(file);
    return DecodeBMP(rw, 1, why);
}

// What LoadBMP does with a decode of DecodeBMP.
static SDL_Surface* FinishBMP(SDL_Surface* decoded, const char* why, const char* file) {
    if (why)
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR, " \xB7 [IImage->LoadBMP(%s)] Error: unsupported image (%s).\n",
                         file, why);
    SDL_Surface* s = FileDisplayFormat(decoded, 0);
    if (!s)
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                         " \xB7 [IImage->LoadBMP(%s)] Error: the conversion to the display format failed.\n", file);
    s->format->colorkey = NO_COLORKEY;
    return s;
}

SDL_Surface* Kandorix_IImage::LoadPNG(const char* file) {
    SDL_RWops* rw = OpenImageStream(file);
    if (!rw) return 0;
    SDL_Surface* s = IInternal ? IInternal->LoadPNG_RW(rw) : 0;
    SDL_RWclose(rw);
    return FinishPNG(s, file);
}

SDL_Surface* Kandorix_IImage::LoadBMP(const char* file) {
    const char* why;
    SDL_Surface* s = ReadBMPFile(file, &why);
    if (!s && !why)
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR, " \xB7 [IImage->LoadBMP(%s)] Error: file not found.\n",
                         file ? file : "");
    return FinishBMP(s, why, file);
}

// One open and one decode: a file that SDL reads as a BMP is finished as
// LoadBMP would; otherwise a file with the PNG signature goes to the PNG
// reader. Anything else (a missing file included) gives null silently.
SDL_Surface* Kandorix_IImage::LoadIMG(const char* file) {
    SDL_RWops* rw = OpenImageStream(file);
    if (!rw) return 0;
    const char* why;
    SDL_Surface* s = DecodeBMP(rw, 0, &why);
    if (s || why) {
        SDL_RWclose(rw);
        return FinishBMP(s, why, file);
    }
    SDL_RWseek(rw, 0, RW_SEEK_SET);
    if (!HasPngSignature(rw))
        SDL_SetError("%s is neither a BMP nor a PNG file", file);  // replaces the BMP reader's
    else if (IInternal)
        s = IInternal->LoadPNG_RW(rw);
    SDL_RWclose(rw);
    return FinishPNG(s, file);
}

// An image without pixels cannot be written in any format that reads back.
static int IsEmptySurface(const SDL_Surface* s) { return s->w <= 0 || s->h <= 0; }

// The stream of a save: a new file that takes the name only once complete.
static SDL_RWops* OpenSaveStream(ReplacementFile* out, const char* file) {
    FILE* f = out->Open(file);
    return f ? SDL_RWFromFP(f, 0) : 0;
}

int Kandorix_IImage::SavePNG(const char* file, SDL_Surface* surface, int level) {
    if (!file || !surface || !IInternal) return -1;
    if (IsEmptySurface(surface))
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IImage->SavePNG(%s)] Error: the surface is empty.\n", file);
    Kandorix.MakeDirectory(file);
    ReplacementFile out;
    SDL_RWops* rw = OpenSaveStream(&out, file);
    if (!rw)
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IImage->SavePNG(%s)] Error: the file could not be written (%s).\n",
                         file, out.Reason());
    int result = IInternal->SavePNG_RW(rw, surface, level);
    SDL_RWclose(rw);
    // The last bytes may reach the disk only now (a full disk shows here).
    if (result == 0 && !out.Commit()) {
        SDL_SetError("Unknown error writing PNG");
        result = -1;
    }
    if (result != 0)
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IImage->SavePNG(%s)] Error: the file could not be written.\n",
                         file);
    return 0;
}

// SDL's BMP writer stores an 8-bit paletted or a 24-bit blue, green, red
// surface as it is; anything else it blits into a 24-bit copy with the
// surface's alpha and key in force, which blends the pixels and leaves the
// keyed ones black. Those surfaces are handed to it as a plain copy. (SDL2's
// writer beneath sdl12-compat stores a keyed surface as 32 bits with its
// keyed pixels transparent: the key is off while it writes.)
static int BmpWriterKeepsPixels(const SDL_PixelFormat* f) {
    if (f->palette) return 1;  // other paletted depths are SDL's to refuse
    return f->BitsPerPixel == 24 && f->Rmask == 0x00FF0000 && f->Gmask == 0x0000FF00 && f->Bmask == 0x000000FF;
}

int Kandorix_IImage::SaveBMP(const char* file, SDL_Surface* surface) {
    if (!surface)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IImage->SaveBMP(%s,%d)] Error: surface is null.\n",
                         file ? file : "", 0);
    if (IsEmptySurface(surface))
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IImage->SaveBMP(%s)] Error: the surface is empty.\n",
                         file ? file : "");
    SurfaceHolder plain;
    SDL_Surface* written = surface;
    if (!BmpWriterKeepsPixels(surface->format)) {
        plain.Reset(MakePlainCopy(surface, 24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0));
        written = plain.surface;
    }
    Kandorix.MakeDirectory(file);
    ReplacementFile out;
    SDL_RWops* rw = written ? OpenSaveStream(&out, file) : 0;
    if (written && !rw)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IImage->SaveBMP(%s)] Error: the file could not be written (%s).\n",
                         file ? file : "", out.Reason());
    // SDL's writer reports failure through a non-empty error string.
    SDL_ClearError();
    int ok;
    {
        ColorKeyOff keyOff(written);
        ok = rw && SDL_SaveBMP_RW(written, rw, 0) == 0;
    }
    if (rw) SDL_RWclose(rw);
    if (!ok || !out.Commit())
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IImage->SaveBMP(%s)] Error: the file could not be written.\n",
                         file ? file : "");
    return 1;
}
