// What the fuzz targets and their seed writers share: the library started on
// the dummy drivers (with or without a small 32 bpp screen), a fresh archive
// with one block stored unchanged, and whole files read and written.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Kandorix.h"

// The library started with the timer alone; false when that fails.
inline bool StartWithoutScreen() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return Kandorix.Init(SDL_INIT_TIMER) == 1;
}

// The library started with a 64 x 48 screen of 32 bpp, so that loaders meet a
// screen format and their display-format step runs (depth 0 would give the
// dummy driver's 8 bpp); false when either step fails.
inline bool OpenFuzzScreen() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Kandorix.config.colorDepth = 32;
    Kandorix.config.resolutionX = 64;
    Kandorix.config.resolutionY = 48;
    return Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 1 && Kandorix.SetVideoMode();
}

// A new empty archive at path (an old file there is removed first); its
// handle, or what Create gives on failure.
inline int CreateFreshArchive(const char* path) {
    remove(path);
    return IStuffDPF->Create(path);
}

// Adds the bytes as block name/type, stored as given (which also keeps the
// run fast); AddData's result.
inline int AddStoredBlock(int dpf, const char* name, const char* type, const void* data, size_t size) {
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    strcpy(blk.name, name);
    strcpy(blk.type, type);
    blk.mode = DPF_MODE_STORED;
    blk.size = (Uint32)size;
    blk.data = (char*)data;
    return IStuffDPF->AddData(dpf, &blk);
}

// Writes the bytes to path; true when all of them reached the file.
inline bool WriteWholeFile(const char* path, const void* data, size_t size) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// The bytes of the file at path ("" when it cannot be read).
inline std::string ReadWholeFile(const char* path) {
    std::string s;
    FILE* f = fopen(path, "rb");
    if (!f) return s;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;) s.append(buf, n);
    fclose(f);
    return s;
}

// Writes seed dir/name: the leading byte a target reads first (none when
// `lead` is negative), then the bytes; 1 when the whole seed was written.
inline int WriteSeedFile(const std::string& dir, const std::string& name, int lead, const std::string& bytes) {
    std::string seed = lead < 0 ? bytes : std::string(1, (char)lead) + bytes;
    return WriteWholeFile((dir + "/" + name).c_str(), seed.data(), seed.size()) ? 1 : 0;
}

// The pixel formats the seed writers cover: 8-bit palette, 16-bit 565, 24 and
// 32 bits in either channel order, and 32 bits with alpha.
struct SeedDepth {
    int bpp;
    Uint32 r, g, b, a;
};
const SeedDepth kSeedDepths[] = {{8, 0, 0, 0, 0},
                                 {16, 0xF800, 0x07E0, 0x001F, 0},
                                 {24, 0xFF, 0xFF00, 0xFF0000, 0},
                                 {32, 0xFF0000, 0xFF00, 0xFF, 0},
                                 {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
const size_t kSeedDepthCount = sizeof(kSeedDepths) / sizeof(kSeedDepths[0]);

// A w x h surface of that format filled with (40, 80, 120); null when SDL
// cannot make it. An 8-bit one also holds black and (200, 10, 10).
inline SDL_Surface* SeedSurface(const SeedDepth& d, int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, w, h, d.bpp, d.r, d.g, d.b, d.a);
    if (!s) return 0;
    if (d.bpp == 8) {  // SDL refuses to copy a surface whose palette is all black
        SDL_Color cols[3] = {{0, 0, 0, 0}, {40, 80, 120, 0}, {200, 10, 10, 0}};
        SDL_SetColors(s, cols, 0, 3);
    }
    SDL_FillRect(s, 0, SDL_MapRGB(s->format, 40, 80, 120));
    return s;
}
