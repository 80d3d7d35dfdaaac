// libFuzzer target: XML descriptions fed to the converter's import. The input
// is written as "in.xml" and imported; image files made at start (a BMP and
// a PNG picture, a sprite sheet and a marked font bitmap of each kind) lie
// beside it, so that elements reach the image, tile, sprite and font builders.
// An archive path that is absolute is refused by the import: the target
// aborts when such an archive appears. Everything an input made is removed
// before the next one runs, so the target starts only in a folder that holds
// nothing but what it makes itself (and libFuzzer's findings).
#include <dirent.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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

// Whether the working folder holds only the target's own files and findings:
// anything else would be removed by CleanUp.
static bool OnlyOwnFiles() {
    static const char* own[] = {"in.xml", "fx.bmp", "fx.png", "sheet.bmp", "sheet.png", "font.bmp", "font.png"};
    static const char* findings[] = {"crash-", "leak-", "timeout-", "oom-", "slow-unit-"};
    DIR* d = opendir(".");
    if (!d) return false;
    bool only = true;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        bool known = name == "." || name == "..";
        for (const char* o : own) known = known || name == o;
        for (const char* f : findings) known = known || name.compare(0, strlen(f), f) == 0;
        if (!known) {
            fprintf(stderr, "fuzz_import writes and removes files in its working folder; run it in an empty one "
                            "(this one holds '%s')\n", name.c_str());
            only = false;
            break;
        }
    }
    closedir(d);
    return only;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!OnlyOwnFiles()) exit(1);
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
    // Folders are made with '\\' turned into '/', so both start an absolute path.
    std::string outside = Source();
    for (char& c : outside) c = c == '\\' ? '/' : c;
    bool absolute = !outside.empty() && outside[0] == '/';
    bool existed = absolute && access(outside.c_str(), F_OK) == 0;
    ImportXML(kInput);
    if (absolute && !existed && access(outside.c_str(), F_OK) == 0) {
        remove(outside.c_str());
        abort();  // written outside the working folder
    }
    CleanUp();
    return 0;
}
