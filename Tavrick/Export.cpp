// Export: every image, tile, sprite and font block of an archive becomes one
// element of an XML description (its name, alpha, colour key and the other
// properties an image file cannot hold) and one PNG or BMP file in a folder
// named after the archive. Buttons, sounds, music and files are not exported.
#include <Kandorix.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "Tavrick.h"

namespace {

// A block as the archive listed it, before anything was loaded.
struct BlockRef {
    std::string name;  // ISO-8859-1, as in the archive
    std::string type;
};

struct ExportRun {
    int dpf = 0;
    XMLHandle xml = 0;
    std::string base;  // the archive path without ".dpf": folder and description name
    bool ownFolder = false;  // false when base names no folder (an archive named ".dpf")
    std::string filePrefix;  // base + "/", or the archive's own folder without one
    std::set<std::string> usedPaths;
    int exported = 0, images = 0, tiles = 0, sprites = 0, fonts = 0;
    int unwritten = 0;  // blocks left out because their file could not be written
};

// How a block looks: its surface and what the image file cannot carry.
struct Look {
    SDL_Surface* surface;
    bool perPixel;
    int alpha;   // surface alpha of a per-surface look
    Uint32 key;  // in the surface's format, NO_COLORKEY for none
    std::vector<bool> markers;  // a font's marker columns, painted into row 0 of its file
};

}  // namespace

// ---------------------------------------------------------------------------
// Image files
// ---------------------------------------------------------------------------
// The surface's pixels in the layout that a BMP file holds (8 bits with the
// palette, else 24 bits), without key or surface alpha: the file is written
// from it, so the key value below is the pixel the file holds.
static SDL_Surface* BMPLayout(SDL_Surface* s) {
    SDL_Surface* copy = 0;
    if (s->format->BitsPerPixel == 8) {
        copy = SDL_ConvertSurface(s, s->format, SDL_SWSURFACE);
    } else {
        SDL_Surface* like = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 24, 0xFF0000, 0xFF00, 0xFF, 0);
        if (like) copy = SDL_ConvertSurface(s, like->format, SDL_SWSURFACE);
        if (like) SDL_FreeSurface(like);
    }
    if (!copy) return 0;
    SDL_SetColorKey(copy, 0, 0);
    SDL_SetAlpha(copy, 0, 255);
    return copy;
}

// The key as a pixel value of the BMP file, which is what loading that file
// gives back: an index at 8 bits, else the key pixel converted as the image's
// pixels were (SDL's own key mapping rounds 15- and 16-bit colours otherwise
// than its conversion of the pixels); -1 for none.
static int KeyOfBMP(SDL_Surface* s, Uint32 key) {
    if (key == NO_COLORKEY) return -1;
    const SDL_PixelFormat* f = s->format;
    if (f->BitsPerPixel == 8) return (int)key;
    SDL_Surface* one = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
    if (!one) return (int)key;
    Uint8* p = (Uint8*)one->pixels;
    for (int i = 0; i < f->BytesPerPixel; ++i) p[i] = (Uint8)(key >> (8 * i));  // pixels are little-endian here
    SDL_Surface* bmp = BMPLayout(one);
    SDL_FreeSurface(one);
    if (!bmp) return (int)key;
    const Uint8* q = (const Uint8*)bmp->pixels;
    int value = q[0] | (q[1] << 8) | (q[2] << 16);
    SDL_FreeSurface(bmp);
    return value;
}

// Magenta in row 0 over the marker columns, as a font bitmap marks its gaps.
static void PaintMarkers(SDL_Surface* s, const std::vector<bool>& markers) {
    Uint32 magenta = SDL_MapRGB(s->format, 255, 0, 255);
    int bytes = s->format->BytesPerPixel;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) < 0) return;
    Uint8* row = (Uint8*)s->pixels;
    for (int x = 0; x < s->w && x < (int)markers.size(); ++x)
        if (markers[x])
            for (int i = 0; i < bytes; ++i) row[x * bytes + i] = (Uint8)(magenta >> (8 * i));  // little-endian pixels
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}

static bool WriteImageFile(const Look& look, const std::string& path) {
    SDL_Surface* copy = look.perPixel ? SDL_ConvertSurface(look.surface, look.surface->format, SDL_SWSURFACE)
                                      : BMPLayout(look.surface);
    bool ok = copy != 0;
    if (ok) {
        PaintMarkers(copy, look.markers);
        if (look.perPixel)
            ok = IImage->SavePNG(path.c_str(), copy, -1) == 0;
        else
            ok = IImage->SaveBMP(path.c_str(), copy) == 1;
        SDL_FreeSurface(copy);
    }
    return ok;  // a failed save keeps the file it would have replaced
}

// A file path of the folder for the block that no other block of this run has.
static std::string UniquePath(ExportRun& run, const char* prefix, const std::string& name, const char* ext) {
    std::string stem = run.filePrefix + prefix + FileNameOf(name);
    std::string path = stem + ext;
    for (int n = 2; run.usedPaths.count(path); ++n) path = stem + "_" + std::to_string(n) + ext;
    run.usedPaths.insert(path);
    return path;
}

// ---------------------------------------------------------------------------
// Elements
// ---------------------------------------------------------------------------
// Writes the block's image file and adds its element with the attributes
// every kind shares (the colour key only when withKey); the new element is
// current. False, with a warning, when the file could not be written.
static bool BeginElement(ExportRun& run, const char* element, const char* prefix, const std::string& name,
                         const Look& look, bool withKey) {
    std::string shown = Printable(Latin1ToUtf8(name));
    std::string path = UniquePath(run, prefix, name, look.perPixel ? ".png" : ".bmp");
    if (path.size() > kMaxToolPath) {
        Say("\r - Warning: the file of block '%s' would have a path longer than 127 characters; block not "
            "exported.\n",
            shown.c_str());
        return false;
    }
    if (!WriteImageFile(look, path)) {
        Say("\r - Warning: could not write '%s'; block '%s' not exported.\n", Printable(path).c_str(), shown.c_str());
        ++run.unwritten;
        return false;
    }
    XMLHandle x = run.xml;
    Kandorix.XMLNodeCreate(x, element);
    Kandorix.XMLAttributeSet(x, "name", Latin1ToUtf8(name).c_str());
    Kandorix.XMLAttributeSet(x, "surface", path.c_str());
    Kandorix.XMLAttributeSet(x, "alphablending", look.perPixel ? "per-pixel" : "per-surface");
    if (!look.perPixel) {
        Kandorix.XMLAttributeSet(x, "alphavalue", look.alpha);
        if (withKey) Kandorix.XMLAttributeSet(x, "colorkey", KeyOfBMP(look.surface, look.key));
    }
    return true;
}

static void EndElement(ExportRun& run, int* kindCounter) {
    Kandorix.XMLNodeParent(run.xml);
    ++*kindCounter;
    ++run.exported;
}

static Uint32 KeyOf(int key) { return key == -1 ? NO_COLORKEY : (Uint32)key; }

static void ExportImage(ExportRun& run, const BlockRef& b) {
    SDL_Surface* s = IImage->Load(run.dpf, b.name.c_str(), 0);
    if (!s) return;
    Look look = {s, (s->flags & SDL_SRCALPHA) && s->format->alpha == 255, s->format->alpha,
                 (s->flags & SDL_SRCCOLORKEY) ? s->format->colorkey : NO_COLORKEY, {}};
    if (BeginElement(run, "image", "img_", b.name, look, true)) EndElement(run, &run.images);
    SDL_FreeSurface(s);
}

static void ExportTile(ExportRun& run, const BlockRef& b) {
    Kandorix_CTile tile;
    if (!tile.Load(run.dpf, b.name.c_str(), "TILE2")) return;
    Look look = {tile.GetSurface(), tile.GetAlpha() == 256, tile.GetAlpha(), KeyOf(tile.GetColorKey()), {}};
    if (!BeginElement(run, "tile", "tile_", b.name, look, true)) return;
    XMLHandle x = run.xml;
    int w = 0, h = 0;
    int tileset = tile.GetOffset(&w, &h);
    Kandorix.XMLAttributeSet(x, "xposition", tile.GetPosX());
    Kandorix.XMLAttributeSet(x, "yposition", tile.GetPosY());
    Kandorix.XMLAttributeSet(x, "tileset", tileset ? "enabled" : "disabled");
    if (tileset) {
        Kandorix.XMLAttributeSet(x, "xoffset", w);
        Kandorix.XMLAttributeSet(x, "yoffset", h);
    }
    EndElement(run, &run.tiles);
}

// One "animation" child per row of the sheet, each with a "frame" child per frame.
static void ExportAnimations(ExportRun& run, Kandorix_CSprite& sprite, int rows) {
    XMLHandle x = run.xml;
    for (int a = 0; a < rows; ++a) {
        unsigned short type = 0, status = 0, frames = 0, start = 0, end = 0;
        short hotX = 0, hotY = 0;
        sprite.GetAnimProperties(a + 1, &type, &status, &frames, &hotX, &hotY, &start, &end);
        Kandorix.XMLNodeCreate(x, "animation");
        Kandorix.XMLAttributeSet(x, "id", a);
        Kandorix.XMLAttributeSet(x, "type", (int)type);
        Kandorix.XMLAttributeSet(x, "status", (int)status);
        Kandorix.XMLAttributeSet(x, "frames", (int)frames);
        Kandorix.XMLAttributeSet(x, "hotx", (int)hotX);
        Kandorix.XMLAttributeSet(x, "hoty", (int)hotY);
        Kandorix.XMLAttributeSet(x, "starframe", (int)start);
        Kandorix.XMLAttributeSet(x, "endframe", (int)end);
        for (int f = 0; f < frames; ++f) {
            unsigned int ms = 0;
            sprite.GetFrameProperties(a + 1, f + 1, &ms);
            Kandorix.XMLNodeCreate(x, "frame");
            Kandorix.XMLAttributeSet(x, "id", f);
            Kandorix.XMLAttributeSet(x, "ms", (int)ms);
            Kandorix.XMLNodeParent(x);
        }
        Kandorix.XMLNodeParent(x);
    }
}

static void ExportSprite(ExportRun& run, const BlockRef& b) {
    Kandorix_CSprite sprite;
    if (!sprite.Load(run.dpf, b.name.c_str(), "SPR2")) return;
    SDL_Surface* sheet = sprite.GetSurface();
    int frameW = 0, frameH = 0;
    sprite.GetOffset(&frameW, &frameH);
    if (!sheet) return;
    if (frameH <= 0) {
        Say("\r - Warning: sprite '%s' has a frame height of %d; block not exported.\n",
            Printable(Latin1ToUtf8(b.name)).c_str(), frameH);
        return;
    }
    Look look = {sheet, sprite.GetAlpha() == 256, sprite.GetAlpha(), KeyOf(sprite.GetColorKey()), {}};
    if (!BeginElement(run, "sprite", "sprite_", b.name, look, true)) return;
    Kandorix.XMLAttributeSet(run.xml, "xoffset", frameW);
    Kandorix.XMLAttributeSet(run.xml, "yoffset", frameH);
    ExportAnimations(run, sprite, sheet->h / frameH);
    EndElement(run, &run.sprites);
}

static Uint32 GetLE32(const Uint8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((Uint32)p[3] << 24); }

// The marker columns of a font block: the font's surface holds the key
// colour where its gaps were marked, and a bitmap without markers would have
// to be split at its empty columns again, which cuts glyphs with an empty
// column in two and fails on a background other than black. The block keeps
// the markers in row 0 of its bitmap (a 48-byte head of width, height and
// the 40-byte stored pixel format, the pixel rows, a 132-byte tail). Empty
// when the block carries none from column 0 on: the import then finds the
// gaps as the load did.
static std::vector<bool> FontMarkers(int dpf, const std::string& name, int width) {
    std::vector<bool> columns;
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    if (IStuffDPF->LoadBlock(dpf, "FONT2", name.c_str(), &blk) <= 0 || !blk.data) return columns;
    const Uint8* d = (const Uint8*)blk.data;
    if (blk.size >= 48 + 132 && (int)GetLE32(d) == width && GetLE32(d + 4) > 0) {
        int bytes = d[8 + 5];
        Uint32 magenta = GetLE32(d + 8 + 16) | GetLE32(d + 8 + 24) | GetLE32(d + 8 + 28);
        if (bytes >= 2 && bytes <= 4 && 48 + (Uint64)width * bytes <= blk.size - 132) {
            columns.resize(width);
            for (int x = 0; x < width; ++x) {
                Uint32 v = 0;
                for (int i = 0; i < bytes; ++i) v |= (Uint32)d[48 + x * bytes + i] << (8 * i);
                columns[x] = v == magenta;
            }
            if (!columns[0]) columns.clear();
        }
    }
    IStuffDPF->FreeBlock(&blk);
    return columns;
}

static void ExportFont(ExportRun& run, const BlockRef& b) {
    Kandorix_CFont font;
    if (!font.Load(run.dpf, b.name.c_str())) return;
    SDL_Surface* s = font.GetSurface();
    Look look = {s, font.GetAlpha() == 256, font.GetAlpha(), NO_COLORKEY, FontMarkers(run.dpf, b.name, s->w)};
    if (!BeginElement(run, "font", "font_", b.name, look, false)) return;
    Kandorix.XMLAttributeSet(run.xml, "kerning", font.GetKerning());
    EndElement(run, &run.fonts);
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------
static void ExportBlock(ExportRun& run, const BlockRef& b) {
    const char* t = b.type.c_str();
    if (strncmp(t, "IMG", 3) == 0)
        ExportImage(run, b);
    else if (strncmp(t, "TILE", 4) == 0)
        ExportTile(run, b);
    else if (strncmp(t, "SPR", 3) == 0)
        ExportSprite(run, b);
    else if (strncmp(t, "FONT", 4) == 0)
        ExportFont(run, b);
}

// Every block of the archive in its order. The loaders move the archive's
// one enumeration cursor and upgrade old blocks (appending the new one), so
// the list is complete before the first block is loaded.
static std::vector<BlockRef> ListBlocks(int dpf) {
    std::vector<BlockRef> blocks;
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    for (int r = IStuffDPF->FindFirst(dpf, &blk); r == 1; r = IStuffDPF->FindNext(dpf, &blk)) {
        BlockRef ref;
        ref.name.assign(blk.name, strnlen(blk.name, sizeof(blk.name)));
        ref.type.assign(blk.type, strnlen(blk.type, sizeof(blk.type)));
        blocks.push_back(ref);
    }
    return blocks;
}

static bool StartDescription(ExportRun& run, const char* path) {
    run.xml = Kandorix.XMLCreate("DPF_file");
    bool ok = run.xml != 0 && Kandorix.XMLAttributeSet(run.xml, "source", path) == 1;
    time_t now = time(0);
    const char* date = asctime(localtime(&now));
    Kandorix.XMLAttributeSet(run.xml, "date", date ? date : "");
    Kandorix.XMLAttributeSet(run.xml, "tavrick_version", TAVRICK_VERSION);
    // As open to others as the user's umask lets new folders be.
    if (run.ownFolder) mkdir(run.base.c_str(), 0777);
    return ok;
}

// Saves the description (or, with nothing exported, removes the empty
// folder); false when the description could not be written.
static bool FinishDescription(ExportRun& run) {
    Kandorix.XMLNodePointTo(run.xml, 1, "DPF_file");
    Kandorix.XMLAttributeSet(run.xml, "totalblocks", run.exported);
    bool ok = true;
    if (run.exported > 0)
        ok = Kandorix.XMLSave(run.xml, (run.base + ".xml").c_str()) == 1;
    else if (run.ownFolder)
        rmdir(run.base.c_str());
    Kandorix.XMLClose(run.xml);
    return ok;
}

int ExportDPF(const char* path) {
    std::string archive(path);
    if (archive.size() > kMaxToolPath || archive.size() < 4) {
        Say(" - Error: could not open the given DPF.\n");
        return 0;
    }
    if (!IsUtf8(archive)) {
        Say(" - Error: the DPF path is not UTF-8 text, which the XML cannot hold.\n");
        return 0;
    }
    ExportRun run;
    run.dpf = IStuffDPF->Open(path);
    if (run.dpf <= 0) {
        Say(" - Error: could not open the given DPF.\n");
        return 0;
    }
    int n = IStuffDPF->GetNumBlocks(run.dpf);
    if (n <= 0) {
        Say(" - Error: could not access to the given DPF. Is it password protected?\n");
        IStuffDPF->Close(run.dpf);
        return 0;
    }
    int total = n - IStuffDPF->GetNumDelBlocks(run.dpf);
    std::vector<BlockRef> blocks = ListBlocks(run.dpf);
    bool xmlError = false;
    if (!blocks.empty()) {
        run.base = archive.substr(0, archive.size() - 4);
        // ".dpf" or "dir/.dpf" leaves B naming no folder: the files go beside the archive.
        run.ownFolder = !run.base.empty() && run.base.back() != '/';
        run.filePrefix = run.ownFolder ? run.base + "/" : run.base;
        xmlError = !StartDescription(run, path);
        for (size_t i = 0; !xmlError && i < blocks.size(); ++i) {
            ExportBlock(run, blocks[i]);
            Say(" - Total blocks %d - Exported %d - Images %d - Tiles %d - Sprites %d - Fonts %d\r", total,
                run.exported, run.images, run.tiles, run.sprites, run.fonts);
        }
    }
    IStuffDPF->Close(run.dpf);
    if (xmlError && run.xml) Kandorix.XMLClose(run.xml);
    if (xmlError || (run.xml && !FinishDescription(run))) {
        Say(" - Error creating the output XML\n");
        return 0;
    }
    if (total != run.exported) {
        Say("\n - Warning: existing DPF blocks(%d) does not match with exported ones(%d).", total, run.exported);
        Say("\n - Info: remember that button,sound,music and files blocks are not exported.\n");
    }
    if (run.exported == 0 && run.unwritten > 0) {  // blocks to export, and nothing written
        Say(" - Error: no image file could be written, so no XML was written.\n");
        return 0;
    }
    return 1;
}
