// libFuzzer target: arbitrary bytes as an image file, read by each file loader
// of the image interface (LoadPNG, LoadBMP, and LoadIMG, which tells the kind
// from the content) and by the font's bitmap test, which copies a BMP as SDL
// decoded it, without the display-format step. An input is a plain image
// file, so a failing image goes into the regression folder as it is. A
// surface that a loader hands out must be usable: positive size and every row
// of its pixels readable.
#include "FuzzSupport.h"

static const char* kInput = "fuzz_image_input";
static volatile Uint8 g_sink;  // keeps the reads below from being optimised away

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!OpenFuzzScreen()) abort();
    return 0;
}

// Reads the first and the last byte of every row, so a surface whose size or
// pitch does not match its pixel buffer shows up under AddressSanitizer here.
static void CheckSurface(SDL_Surface* s) {
    if (s->w < 1 || s->h < 1 || !s->pixels || !s->format || s->pitch < s->w * s->format->BytesPerPixel) {
        fprintf(stderr, "loader returned an unusable surface %dx%d pitch %d\n", s->w, s->h, s->pitch);
        abort();
    }
    const Uint8* pixels = (const Uint8*)s->pixels;
    size_t rowBytes = (size_t)s->w * s->format->BytesPerPixel;
    for (int y = 0; y < s->h; ++y) {
        const Uint8* row = pixels + (size_t)y * s->pitch;
        g_sink += row[0];
        g_sink += row[rowBytes - 1];
    }
}

static void Check(SDL_Surface* s) {
    if (!s) return;
    CheckSurface(s);
    SDL_FreeSurface(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteWholeFile(kInput, data, size)) return 0;
    Check(IImage->LoadPNG(kInput));
    Check(IImage->LoadBMP(kInput));
    Check(IImage->LoadIMG(kInput));
    Kandorix_CFont().Test(kInput);
    return 0;
}
