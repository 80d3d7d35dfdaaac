// Writes the seed corpus of fuzz_blocks into the folder given: valid "IMG",
// "TILE2" and old-style "TILE" blocks of several depths and "BUT" definitions
// of every control type, each as the type byte the target expects followed
// by the block's data.
#include "FuzzSupport.h"

static int Export(int dpf, const std::string& dir, const char* type, const char* name, int kind, const char* file) {
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    if (IStuffDPF->LoadBlock(dpf, type, name, &blk) <= 0 || !blk.data) return 0;
    int ok = WriteSeedFile(dir, file, kind, std::string(blk.data, blk.size));
    if (kind == 1) {  // the same tile without its 64-byte tail is an old "TILE"
        if (blk.size > 64) blk.size -= 64;
        ok &= WriteSeedFile(dir, std::string("old_") + file, 2, std::string(blk.data, blk.size));
    }
    IStuffDPF->FreeBlock(&blk);
    return ok;
}

// A control's definition as Save stores it (Save wants the looks beside it).
static int ExportButton(int dpf, const std::string& dir, int type, int x, int y, int range, int value, int key) {
    std::string name = "t" + std::to_string(type) + "_" + std::to_string(range);
    static const char* kSuffixes[] = {"_n", "_p", "_o", "_s"};
    for (const char* suffix : kSuffixes) {
        SDL_Surface* s = SDL_CreateRGBSurface(0, 8, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        Kandorix_CTile tile;
        if (s && tile.Create(s, (name + suffix).c_str())) tile.Save(dpf, "TILB2");
        if (s) SDL_FreeSurface(s);
    }
    IButtonNew def;
    memset(&def, 0, sizeof(def));
    def.type = (Uint8)type;
    def.xposition = (Sint16)x;
    def.yposition = (Sint16)y;
    def.range = (Sint16)range;
    def.value = value;
    def.key = (Uint16)key;
    def.colorselect = 0x00FFFF00;
    if (IButton->Save(dpf, name.c_str(), &def) <= 0) return 0;
    return Export(dpf, dir, "BUT", name.c_str(), 3, ("but_" + name).c_str());
}

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 1) return 1;
    int dpf = CreateFreshArchive("seeds.dpf");
    if (dpf <= 0) return 1;
    int written = 0;
    for (size_t i = 0; i < kSeedDepthCount; ++i) {
        const SeedDepth& d = kSeedDepths[i];
        SDL_Surface* s = SeedSurface(d, 6, 4);
        if (!s) continue;
        if (i == 1) SDL_SetColorKey(s, SDL_SRCCOLORKEY, SDL_MapRGB(s->format, 40, 80, 120));
        std::string name = "img" + std::to_string(i);
        IImage->Save(dpf, name.c_str(), s);
        written += Export(dpf, dir, "IMG", name.c_str(), 0, name.c_str());

        Kandorix_CTile tile;
        std::string tname = "tile" + std::to_string(i);
        if (tile.Create(s, tname.c_str())) {
            tile.SetTileSet(1, 3, 2);
            tile.Save(dpf, "TILE2");
            written += Export(dpf, dir, "TILE2", tname.c_str(), 1, tname.c_str());
        }
        SDL_FreeSurface(s);
    }
    struct {
        int type, x, y, range, value, key;
    } buttons[] = {{BUTTON_NORMAL, 0, 0, 0, 0, SDLK_RETURN}, {BUTTON_COMPLEX, 5, 6, 0, 0, SDLK_a},
                   {BUTTON_SLIDER, 10, 10, 10, 5, 0},        {BUTTON_SLIDER, 10, 10, 0, 0, 0},
                   {BUTTON_PROGRESSBAR, 2, 3, 255, 100, 0},  {BUTTON_CHECK, 0, 0, 0, 0, SDLK_SPACE},
                   {BUTTON_INPUTBOX, 4, 4, 0, 0, 0}};
    for (const auto& b : buttons) written += ExportButton(dpf, dir, b.type, b.x, b.y, b.range, b.value, b.key);
    IStuffDPF->Close(dpf);
    Kandorix.Quit();
    printf("%d seeds\n", written);
    return written > 0 ? 0 : 1;
}
