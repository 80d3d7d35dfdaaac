// libFuzzer target: image and tile blocks taken from archive bytes. The first
// input byte picks the block type ("IMG", "TILE2" or the old "TILE" that the
// tile loader upgrades); the rest is stored unchanged as that block's data in
// a fresh archive, which the image or tile loader then reads.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Kandorix.h"

static const char* kArchive = "fuzz_blocks.dpf";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Kandorix.config.colorDepth = 32;  // a screen format, so the display-format step runs
    Kandorix.config.resolutionX = 64;
    Kandorix.config.resolutionY = 48;
    if (Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 1 || !Kandorix.SetVideoMode()) abort();
    return 0;
}

static void LoadAs(int dpf, int kind) {
    if (kind == 0) {
        sHeaderIPF header;
        SDL_Surface* s = IImage->Load(dpf, "b", &header);
        if (s) SDL_FreeSurface(s);
        return;
    }
    Kandorix_CTile tile;
    if (tile.Load(dpf, "b", "TILE")) {
        SDL_Surface* dst = SDL_CreateRGBSurface(0, 16, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        tile.Draw(dst, 1);
        tile.Draw(dst, 2);
        if (dst) SDL_FreeSurface(dst);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const char* kTypes[] = {"IMG", "TILE2", "TILE"};
    int kind = data[0] % 3;
    remove(kArchive);
    int dpf = IStuffDPF->Create(kArchive);
    if (dpf <= 0) return 0;
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    strcpy(blk.name, "b");
    strcpy(blk.type, kTypes[kind]);
    blk.mode = DPF_MODE_STORED;  // keeps the bytes as given and the run fast
    blk.size = (Uint32)(size - 1);
    blk.data = (char*)(data + 1);
    if (IStuffDPF->AddData(dpf, &blk) >= 0) LoadAs(dpf, kind);
    IStuffDPF->Close(dpf);
    return 0;
}
