// Writes the seed corpus of fuzz_fontsprite into the folder given: valid
// "FONT2" and "SPR2" blocks (fonts with and without an alpha channel, sprite
// sheets of several depths; the library saves what it holds in the screen's
// format, so the other depths get their image put in by hand) and their old
// "FONT" / "SPR" forms, each as the type byte the target expects followed by
// the block's data.
#include "FuzzSupport.h"
#include "graphics/Graphics.h"

static std::string Block(int dpf, const char* type, const char* name) {
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    if (IStuffDPF->LoadBlock(dpf, type, name, &blk) <= 0 || !blk.data) return std::string();
    std::string out(blk.data, blk.size);
    IStuffDPF->FreeBlock(&blk);
    return out;
}

static uint32_t Get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | (unsigned char)b[at + i];
    return v;
}

// The old layout of a sprite block: 12-byte animations, 4-byte display
// times, and 0 for "no key".
static std::string SpriteV1(const std::string& v2) {
    uint32_t n = Get32(v2, 16);
    std::string out = v2.substr(0, 24);
    size_t at = 24;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t frames = (unsigned char)v2[at + 4] | ((unsigned char)v2[at + 5] << 8);
        out += v2.substr(at, 8) + std::string(4, '\0');
        at += 64;
        for (uint32_t f = 0; f < frames; ++f, at += 16) out += v2.substr(at, 4);
    }
    std::string format = v2.substr(at, 40);
    if (Get32(format, 32) == 0xFFFFFFFFu) format.replace(32, 4, std::string(4, '\0'));
    return out + format + v2.substr(at + 40);
}

// The stored format, the pixel rows and (at 8 bits) the palette of a surface.
static std::string StoredImage(SDL_Surface* s, Uint32 key, Uint8 alpha) {
    std::string out(STORED_FORMAT_SIZE, '\0');
    WriteStoredPixelFormat((unsigned char*)&out[0], s->format, key, alpha);
    SDL_LockSurface(s);
    out.append((const char*)s->pixels, (size_t)s->pitch * s->h);
    SDL_UnlockSurface(s);
    if (s->format->BitsPerPixel == 8) {
        std::string pal(STORED_PALETTE_SIZE, '\0');
        WriteStoredPalette((unsigned char*)&pal[0], s);
        out += pal;
    }
    return out;
}

// A sprite block with its image replaced by the given sheet.
static std::string WithSheet(const std::string& v2, SDL_Surface* sheet, Uint32 key) {
    uint32_t n = Get32(v2, 16);
    size_t at = 24;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t frames = (unsigned char)v2[at + 4] | ((unsigned char)v2[at + 5] << 8);
        at += 64 + 16 * frames;
    }
    return v2.substr(0, at) + StoredImage(sheet, key, 255);
}

// 94 glyphs of 1 to 3 columns between magenta runs of 2 columns, on black
// or (with alpha) on a transparent background.
static SDL_Surface* FontBitmap(bool alpha) {
    int w = 2;
    for (int k = 0; k < 94; ++k) w += 1 + k % 3 + 2;
    SDL_Surface* s = SDL_CreateRGBSurface(0, w, 9, 32, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000 : 0);
    SDL_FillRect(s, 0, SDL_MapRGBA(s->format, 0, 0, 0, 0));
    int x = 0;
    for (int k = 0; k <= 94; ++k) {
        SDL_Rect gap = {(Sint16)x, 0, 2, 1};
        SDL_FillRect(s, &gap, SDL_MapRGBA(s->format, 255, 0, 255, 255));
        x += 2;
        if (k == 94) break;
        SDL_Rect ink = {(Sint16)x, 1, (Uint16)(1 + k % 3), 8};
        SDL_FillRect(s, &ink, SDL_MapRGBA(s->format, 200, 200, (Uint8)k, 255));
        x += 1 + k % 3;
    }
    return s;
}

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    if (!OpenFuzzScreen()) return 1;
    int dpf = CreateFreshArchive("seeds.dpf");
    if (dpf <= 0) return 1;
    int written = 0;

    for (int alpha = 0; alpha < 2; ++alpha) {
        SDL_Surface* bitmap = FontBitmap(alpha != 0);
        Kandorix_CFont font;
        std::string name = "font" + std::to_string(alpha);
        if (font.Create(bitmap) == 96) {
            font.SetKerning(alpha ? -1 : 2);
            font.Save(dpf, name.c_str());
            std::string b = Block(dpf, "FONT2", name.c_str());
            if (b.size() > 132) {
                written += WriteSeedFile(dir, name, 0, b);
                written += WriteSeedFile(dir, "old_" + name, 1, b.substr(0, b.size() - 132));
            }
            // The same glyphs in 24 and 16 bits.
            for (int bpp : {24, 16}) {
                if (alpha) break;
                SDL_Surface* s = SDL_CreateRGBSurface(0, bitmap->w, bitmap->h, bpp, 0, 0, 0, 0);
                if (!s) continue;
                SDL_UpperBlit(bitmap, 0, s, 0);
                std::string head = b.substr(0, 8);
                std::string tail = b.substr(b.size() - 132);
                written += WriteSeedFile(dir, name + "_" + std::to_string(bpp), 0, head + StoredImage(s, 0, 255) + tail);
                SDL_FreeSurface(s);
            }
        }
        SDL_FreeSurface(bitmap);
    }

    for (size_t i = 0; i < kSeedDepthCount; ++i) {
        const SeedDepth& d = kSeedDepths[i];
        SDL_Surface* s = SeedSurface(d, 24, 16);
        if (!s) continue;
        for (int c = 0; c < 3; ++c) {  // a dot per cell, and an empty last cell in row 1
            SDL_Rect dot = {(Sint16)(c * 8 + 3), 3, 2, 2};
            SDL_FillRect(s, &dot, SDL_MapRGB(s->format, 200, 10, 10));
            if (c < 2) {
                dot.y = 11;
                SDL_FillRect(s, &dot, SDL_MapRGB(s->format, 200, 10, 10));
            }
        }
        if (i == 1) SDL_SetColorKey(s, SDL_SRCCOLORKEY, SDL_MapRGB(s->format, 40, 80, 120));
        Kandorix_CSprite sprite;
        std::string name = "spr" + std::to_string(i);
        if (sprite.Create(s, name.c_str(), 8, 8) > 0) {
            sprite.SetAnimProperties(1, ANIM_PINGPONG, UNCHANGED_ANIM_FIELD, 2, -1, 0, 3);
            sprite.SetAnimProperties(2, ANIM_ONESHOT, 0x1001, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD, 1, 2);
            sprite.SetPosition(3, -2, 0);
            sprite.Save(dpf, "SPR2");
            std::string b = Block(dpf, "SPR2", name.c_str());
            if (!b.empty() && d.bpp != 32) b = WithSheet(b, s, i == 1 ? s->format->colorkey : NO_COLORKEY);
            if (!b.empty()) {
                written += WriteSeedFile(dir, name, 2, b);
                written += WriteSeedFile(dir, "old_" + name, 3, SpriteV1(b));
            }
        }
        SDL_FreeSurface(s);
    }
    IStuffDPF->Close(dpf);
    Kandorix.Quit();
    printf("%d seeds\n", written);
    return written > 0 ? 0 : 1;
}
