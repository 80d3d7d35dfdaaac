// libFuzzer target: XML descriptions fed to the converter's import. The input
// is written as "in.xml" and imported; image files made at start (a BMP and
// a PNG picture, a sprite sheet and a marked font bitmap of each kind) lie
// beside it, so that elements reach the image, tile, sprite and font builders.
// Inputs whose archive path is absolute are skipped, so that nothing is
// written outside the working folder, and everything an input made is
// removed before the next one runs.
#include <dirent.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "Kandorix.h"
#include "Tavrick.h"

static const char* kInput = "in.xml";
static std::set<std::string> gKeep;  // the fixtures and the input

static SDL_Surface* Pattern(int w, int h, bool alpha) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000 : 0);
    Uint32* p = (Uint32*)s->pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * s->pitch / 4 + x] = SDL_MapRGBA(s->format, x * 40, y * 30, 90, 60 + x * y);
    return s;
}

// 94 glyphs of two columns between one-column gaps marked magenta in row 0.
static SDL_Surface* FontBitmap(bool alpha) {
    int w = 94 * 3 + 1, h = 7;
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000 : 0);
    SDL_FillRect(s, 0, SDL_MapRGBA(s->format, 0, 0, 0, 0));
    Uint32* p = (Uint32*)s->pixels;
    int pitch = s->pitch / 4;
    for (int x = 0; x < w; ++x) {
        bool gap = x % 3 == 0;
        if (gap) p[x] = SDL_MapRGBA(s->format, 255, 0, 255, 255);
        for (int y = 1; !gap && y < h; ++y) p[y * pitch + x] = SDL_MapRGBA(s->format, 200, x % 256, 40, 255);
    }
    return s;
}

static void Keep(const char* file, SDL_Surface* s, bool png) {
    if (png)
        IImage->SavePNG(file, s, -1);
    else
        IImage->SaveBMP(file, s);
    SDL_FreeSurface(s);
    gKeep.insert(file);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!freopen("/dev/null", "w", stdout)) abort();  // the import's progress lines
    if (Kandorix.Init(0) != 1) abort();
    Keep("fx.bmp", Pattern(6, 5, false), false);
    Keep("fx.png", Pattern(4, 4, true), true);
    Keep("sheet.bmp", Pattern(24, 16, false), false);
    Keep("sheet.png", Pattern(24, 16, true), true);
    Keep("font.bmp", FontBitmap(false), false);
    Keep("font.png", FontBitmap(true), true);
    gKeep.insert(kInput);
    return 0;
}

// The archive path the input names, read as the import reads it.
static std::string Source() {
    std::string source;
    XMLHandle x = Kandorix.XMLOpen(kInput);
    char* v = 0;
    if (x && Kandorix.XMLNodePointTo(x, 1, "DPF_file") && Kandorix.XMLAttributeGet(x, "source", &v) && v) source = v;
    Kandorix.XMLClose(x);
    return source;
}

static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

// Removes whatever the last input made in the working folder.
static void CleanUp() {
    DIR* d = opendir(".");
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || gKeep.count(name)) continue;
        nftw(name.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    closedir(d);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(kInput, "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    std::string source = Source();
    // Folders are made with '\\' turned into '/', so both start an absolute path.
    if (!source.empty() && (source[0] == '/' || source[0] == '\\')) return 0;
    ImportXML(kInput);
    CleanUp();
    return 0;
}
