// libFuzzer target: font and sprite blocks taken from archive bytes. The
// first input byte picks the block type ("FONT2", the old "FONT", "SPR2" or
// the old "SPR", which the loaders upgrade); the rest is stored unchanged as
// that block's data in a fresh archive. A font that loads draws and measures
// text; a sprite that loads draws every frame of every animation (chosen by
// hand, so the clock plays no part) and is saved again.
#include "FuzzSupport.h"

static const char* kArchive = "fuzz_fontsprite.dpf";
static const int kMaxDraws = 64;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!OpenFuzzScreen()) abort();
    return 0;
}

static void UseFont(int dpf, SDL_Surface* dst) {
    Kandorix_CFont font;
    if (!font.Load(dpf, "b")) return;
    static const char kText[] = "Kandorix |~! \x7f\x80 text";
    SDL_Rect clip = {2, 1, 30, 9};
    font.StringWidth(kText);
    font.PutString(dst, -3, 2, kText, 0);
    font.PutString(dst, 5, -4, kText, &clip);
    font.PutStringXCenter(dst, 10, kText);
    font.PutStringWithCursor(dst, 0, 20, kText, 4, &clip, 1);
    font.SetCursorAt(kText, 17);
    font.Save(dpf, "again");
}

static void UseSprite(int dpf, SDL_Surface* dst) {
    Kandorix_CSprite sprite;
    int anims = sprite.Load(dpf, "b", "SPR2");
    if (anims <= 0) return;
    sprite.SetAnimFactor(0);  // never due: frames change only as chosen below
    sprite.SetPosition(-5, 7, 0);
    int draws = 0;
    for (int id = 1; id <= anims && draws < kMaxDraws; ++id) {
        unsigned short type = 0, status = 0, frames = 0, start = 0, end = 0;
        short hx = 0, hy = 0;
        sprite.GetAnimProperties(id, &type, &status, &frames, &hx, &hy, &start, &end);
        sprite.SelectAnim(status);
        for (int f = 0; f <= frames && draws < kMaxDraws; ++f, ++draws) {
            sprite.SelectFrame(f);
            sprite.Draw(draws % 2 ? dst : 0);
        }
    }
    Kandorix_CSprite slave;
    if (slave.Clone(&sprite)) slave.Draw(dst);
    sprite.SetName("again");
    sprite.Save(dpf, "SPR2");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const char* kTypes[] = {"FONT2", "FONT", "SPR2", "SPR"};
    int kind = data[0] % 4;
    int dpf = CreateFreshArchive(kArchive);
    if (dpf <= 0) return 0;
    if (AddStoredBlock(dpf, "b", kTypes[kind], data + 1, size - 1) >= 0) {
        SDL_Surface* dst = SDL_CreateRGBSurface(0, 40, 30, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        if (dst) {
            if (kind < 2)
                UseFont(dpf, dst);
            else
                UseSprite(dpf, dst);
            SDL_FreeSurface(dst);
        }
    }
    IStuffDPF->Close(dpf);
    return 0;
}
