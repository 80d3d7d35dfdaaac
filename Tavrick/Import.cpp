// Import: every image, tile, sprite and font element of an XML description
// becomes one block of the archive that the description names (created when
// missing); a block of the same name and type is replaced. Pixels come from
// the image files the elements name, everything else from their attributes.
// The blocks go into a working copy that replaces the archive at the end.
#include <Kandorix.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "Tavrick.h"

namespace {

struct ImportRun {
    int dpf = 0;  // the working copy
    XMLHandle xml = 0;
    const ImportPlaces* places = 0;  // what the description's paths may reach
    int imported = 0, images = 0, tiles = 0, sprites = 0, fonts = 0;
    bool lost = false;  // a replaced block is missing from the copy: it must not take the archive's place
};

// What every kind of element carries.
struct Element {
    std::string name;   // the block name, ISO-8859-1
    std::string shown;  // the name as the description writes it, for messages
    std::string surface;
    std::string file;  // where surface leads (WhereItLeads)
    bool perPixel = false;
    int alpha = 255;
    int key = -1;
};

}  // namespace

// ---------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------
static int IntAttribute(XMLHandle x, const char* name, int missing) {
    int v = 0;
    return Kandorix.XMLAttributeGet(x, name, &v) ? v : missing;
}

static bool TextAttribute(XMLHandle x, const char* name, std::string* out) {
    char* v = 0;
    if (!Kandorix.XMLAttributeGet(x, name, &v) || !v) return false;
    *out = v;
    return true;
}

static void Problem(const Element& e, const char* what) {
    Say("\r - Warning: problem found importing '%s', %s.\n", Printable(e.shown).c_str(), what);
}

// Reads the attributes every kind shares; false, with a warning, when the
// element names no usable block name or image file.
static bool ReadElement(XMLHandle x, const ImportPlaces& places, Element* e) {
    if (!TextAttribute(x, "name", &e->shown)) {
        Say("\r - Warning: problem found importing a '%s' element, it has no name.\n",
            Printable(Kandorix.XMLNodeGetName(x)).c_str());
        return false;
    }
    if (!Utf8ToLatin1(e->shown, &e->name)) {
        Problem(*e, "its name is not ISO-8859-1 text");
        return false;
    }
    if (e->name.size() > 31) {
        Problem(*e, "its name is longer than 31 characters");
        return false;
    }
    if (!TextAttribute(x, "surface", &e->surface) || e->surface.empty()) {
        Problem(*e, "it names no image file");
        return false;
    }
    const char* refused = 0;
    switch (places.Judge(e->surface, &e->file)) {
    case ImportPlaces::PARENT:
        refused = "its image path has a '..' component";
        break;
    case ImportPlaces::ABSOLUTE_OUTSIDE:
        refused = "its image path is absolute and outside the description's folder";
        break;
    case ImportPlaces::UNFOLLOWABLE:
        refused = "its image path leads through a link or folder that cannot be followed";
        break;
    case ImportPlaces::OUTSIDE:
        refused = "its image path leads beyond the working folder and the description's folder";
        break;
    case ImportPlaces::FINE:
        break;
    }
    if (refused) {
        Problem(*e, refused);
        return false;
    }
    std::string blending;
    TextAttribute(x, "alphablending", &blending);
    e->perPixel = blending.compare(0, 9, "per-pixel") == 0;
    e->alpha = IntAttribute(x, "alphavalue", 255);
    e->key = IntAttribute(x, "colorkey", -1);
    return true;
}

// ---------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------
int DeleteBlock(int dpf, const char* type, const char* name) {
    if (dpf == -1) return 0;
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    snprintf(blk.name, sizeof(blk.name), "%s", name);
    snprintf(blk.type, sizeof(blk.type), "%s", type);
    return IStuffDPF->Delete(dpf, &blk);
}

// Replaces the block of that name and type by what save() stores: the old
// block is read first, so that it can be put back when the new one cannot be
// stored; one that cannot be put back (or did not load) marks the run lost.
// save()'s result.
template <class Save>
static int Replace(ImportRun& run, const Element& e, const char* type, Save save) {
    DPF_BlockData old;
    memset(&old, 0, sizeof(old));
    IStuffDPF->LoadBlock(run.dpf, type, e.name.c_str(), &old);
    bool deleted = DeleteBlock(run.dpf, type, e.name.c_str()) != 0;
    int r = deleted ? save() : 0;
    if (deleted && r <= 0 && (!old.data || IStuffDPF->AddData(run.dpf, &old) <= 0)) run.lost = true;
    IStuffDPF->FreeBlock(&old);
    return r;
}

// Stores through save(); a block of that name and type is replaced.
template <class Save>
static bool Store(ImportRun& run, const Element& e, const char* type, Save save) {
    int r = save();
    if (r == -1) r = Replace(run, e, type, save);
    if (r <= 0) Problem(e, "the block could not be stored");
    if (run.lost)
        Say("\r - Error: the block '%s' could not be stored, nor the previous one put back.\n",
            Printable(e.shown).c_str());
    return r > 0;
}

static void CannotLoad(const Element& e) {
    Say("\r - Warning: problem found importing '%s', the image file '%s' could not be loaded.\n",
        Printable(e.shown).c_str(), Printable(e.surface).c_str());
}

// The image file of an element as loaded, with the colour its file marks as
// transparent made its key (the kit's loaders leave that to their callers).
struct Loaded {
    SDL_Surface* surface = 0;
    bool fileKey = false;  // the file marked a key, now the surface's
    Uint32 key = 0;        // that key in the surface's format
};

// Sets the key that a PNG file marks on the surface loaded from it, when the
// surface took the file's pixels as that key expects: the entry of a palette
// image that stayed a palette image, or the colour of a grey or RGB image
// (the loader keys neither: that is left to its callers).
static bool KeyTheFileMarks(SDL_Surface* s, const std::string& file, Uint32* key) {
    PngKey marked;
    if (!ReadPngKey(file, &marked)) return false;
    const SDL_Palette* palette = s->format->palette;
    if (marked.kind == PngKey::INDEX && palette && marked.index < palette->ncolors)
        *key = (Uint32)marked.index;
    else if (marked.kind == PngKey::COLOUR && !palette)
        *key = SDL_MapRGB(s->format, marked.r, marked.g, marked.b);
    else
        return false;
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, *key);
    return true;
}

// The element's image file: a PNG for per-pixel alpha, else `other`'s kind.
static Loaded LoadImageFile(const Element& e, SDL_Surface* (Kandorix_IImage::*other)(const char*)) {
    Loaded l;
    l.surface = e.perPixel ? IImage->LoadPNG(e.file.c_str()) : (IImage->*other)(e.file.c_str());
    if (!l.surface)
        CannotLoad(e);
    else
        l.fileKey = KeyTheFileMarks(l.surface, e.file, &l.key);
    return l;
}

// Whether the description's key applies: a per-surface element's, unless
// it names none and the file marks one, which is then kept.
static bool DescriptionKeyApplies(const Element& e, const Loaded& l) {
    return !e.perPixel && !(e.key == -1 && l.fileKey);
}

// The file's key in the format of what was made from its surface (a tile's
// or a sprite's sheet): a palette entry stays that entry, which the key's
// colour would not name where the palette holds that colour twice.
static int FileKeyIn(const Loaded& l, SDL_Surface* made) {
    if (made->format->palette && l.surface->format->palette) return (int)l.key;
    Uint8 r, g, b;
    SDL_GetRGB(l.key, l.surface->format, &r, &g, &b);
    return (int)SDL_MapRGB(made->format, r, g, b);
}

// Colour key and surface alpha of a per-surface image, as the description
// gives them (the key only when it applies, DescriptionKeyApplies).
static void ApplyKeyAndAlpha(SDL_Surface* s, const Element& e, bool key) {
    if (key && e.key == -1) {
        SDL_SetColorKey(s, 0, 0);
        s->format->colorkey = NO_COLORKEY;
    } else if (key) {
        SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, (Uint32)e.key);
        // The block stores the key as given, also one that names no palette
        // entry: SDL2 (under sdl12-compat) refuses such a key and kept another.
        s->format->colorkey = (Uint32)e.key;
    }
    if (e.alpha == 255)
        SDL_SetAlpha(s, 0, 255);
    else
        SDL_SetAlpha(s, SDL_SRCALPHA, (Uint8)(e.alpha & 0xFF));
}

static bool ImportImage(ImportRun& run, const Element& e) {
    Loaded l = LoadImageFile(e, &Kandorix_IImage::LoadIMG);
    SDL_Surface* s = l.surface;
    if (!s) return false;
    if (!e.perPixel) ApplyKeyAndAlpha(s, e, DescriptionKeyApplies(e, l));
    bool stored = Store(run, e, "IMG", [&] { return IImage->Save(run.dpf, e.name.c_str(), s); });
    SDL_FreeSurface(s);
    return stored;
}

static bool ImportTile(ImportRun& run, const Element& e) {
    Loaded l = LoadImageFile(e, &Kandorix_IImage::LoadIMG);
    if (!l.surface) return false;
    Kandorix_CTile tile;
    bool made = tile.Create(l.surface, "temp");
    if (made && l.fileKey) tile.SetColorKey(FileKeyIn(l, tile.GetSurface()));
    SDL_FreeSurface(l.surface);
    if (!made) {
        Problem(e, "its image makes no tile");
        return false;
    }
    if (DescriptionKeyApplies(e, l)) tile.SetColorKey(e.key);
    if (!e.perPixel) tile.SetAlpha(e.alpha);
    XMLHandle x = run.xml;
    tile.SetPosition(IntAttribute(x, "xposition", 0), IntAttribute(x, "yposition", 0));
    std::string tileset;
    TextAttribute(x, "tileset", &tileset);
    if (tileset.compare(0, 7, "enabled") == 0 &&
        !tile.SetTileSet(1, IntAttribute(x, "xoffset", 0), IntAttribute(x, "yoffset", 0)))
        Problem(e, "its tile size does not split the image; stored without a tileset");
    tile.SetName(e.name.c_str());
    return Store(run, e, "TILE2", [&] { return tile.Save(run.dpf, "TILE2"); });
}

// A font keys its own background (the colour around its glyphs), so a key
// the file marks is not taken.
static bool ImportFont(ImportRun& run, const Element& e) {
    SDL_Surface* s = e.perPixel ? IImage->LoadPNG(e.file.c_str()) : IImage->LoadBMP(e.file.c_str());
    if (!s) {
        CannotLoad(e);
        return false;
    }
    Kandorix_CFont font;
    int code = font.Create(s);
    SDL_FreeSurface(s);
    if (code != 96) {
        std::string why = "its image holds no font (code " + std::to_string(code) + ")";
        Problem(e, why.c_str());
        return false;
    }
    if (!e.perPixel) font.SetAlpha(e.alpha);
    font.SetKerning(IntAttribute(run.xml, "kerning", 0));
    font.SetName(e.name.c_str());
    return Store(run, e, "FONT2", [&] { return font.Save(run.dpf, e.name.c_str()); });
}

// The warnings of a sprite whose animation or frame elements do not fit its sheet.
static void AnimationOutOfRange(const Element& e, int id, int rows) {
    Say("\r - Warning: problem found importing '%s' sprite, AnimID %d is out of range [0,%d].  \n",
        Printable(e.shown).c_str(), id, rows);
}
static void FrameOutOfRange(const Element& e, int a, int f, int frames) {
    Say("\r - Warning: problem found importing '%s' sprite, AnimID %d - FrameID %d is out of range [0,%d].  \n",
        Printable(e.shown).c_str(), a, f, frames);
}
static void FrameMissing(const Element& e, int a, int f) {
    Say("\r - Warning: problem found importing '%s' sprite, AnimID %d - FrameID %d.     \n",
        Printable(e.shown).c_str(), a, f);
}
static void AnimationMissing(const Element& e, int a) {
    Say("\r - Warning: problem found importing '%s' sprite, AnimID %d.     \n", Printable(e.shown).c_str(), a);
}

// The frame times of animation `id` (the a-th animation element, current).
static void ImportFrames(XMLHandle x, const Element& e, Kandorix_CSprite& sprite, int id, int a, int frames) {
    if (!Kandorix.XMLNodeChild(x)) {
        FrameMissing(e, a, -1);
        return;
    }
    int missing = -1;
    for (int f = 0; f < frames;) {
        int frame = IntAttribute(x, "id", 0);
        int ms = IntAttribute(x, "ms", 0);
        if (frame < 0 || frame > frames)
            FrameOutOfRange(e, a, frame, frames);
        else
            sprite.SetFrameProperties(id + 1, frame + 1, (unsigned int)ms);
        ++f;
        if (!Kandorix.XMLNodeNext(x)) {
            if (f < frames) missing = f;
            break;
        }
    }
    Kandorix.XMLNodeParent(x);
    if (missing >= 0) FrameMissing(e, a, missing);
}

// The animation elements of the current sprite element, one per sheet row.
static void ImportAnimations(XMLHandle x, const Element& e, Kandorix_CSprite& sprite, int rows) {
    if (!Kandorix.XMLNodeChild(x)) {
        AnimationMissing(e, -1);
        return;
    }
    int missing = -1;
    for (int a = 0; a < rows;) {
        int id = IntAttribute(x, "id", 0);
        int frames = IntAttribute(x, "frames", 0);
        if (id < 0 || id > rows) {
            AnimationOutOfRange(e, id, rows);
        } else {
            sprite.SetAnimProperties(id + 1, (unsigned short)IntAttribute(x, "type", 0),
                                     (unsigned short)IntAttribute(x, "status", 0), (short)IntAttribute(x, "hotx", 0),
                                     (short)IntAttribute(x, "hoty", 0), (unsigned short)IntAttribute(x, "starframe", 0),
                                     (unsigned short)IntAttribute(x, "endframe", 0));
            ImportFrames(x, e, sprite, id, a, frames);
        }
        ++a;
        if (!Kandorix.XMLNodeNext(x)) {
            if (a < rows) missing = a;
            break;
        }
    }
    Kandorix.XMLNodeParent(x);
    if (missing >= 0) AnimationMissing(e, missing);
}

static bool ImportSprite(ImportRun& run, const Element& e) {
    XMLHandle x = run.xml;
    int frameW = IntAttribute(x, "xoffset", 0), frameH = IntAttribute(x, "yoffset", 0);
    if (frameH <= 0) {  // the sheet's rows are counted by it
        Problem(e, "its frame height (yoffset) is not above 0");
        return false;
    }
    Loaded l = LoadImageFile(e, &Kandorix_IImage::LoadIMG);
    if (!l.surface) return false;
    Kandorix_CSprite sprite;
    int made = sprite.Create(l.surface, "temp", frameW, frameH);
    if (made && l.fileKey) sprite.SetColorKey(FileKeyIn(l, sprite.GetSurface()));
    SDL_FreeSurface(l.surface);
    if (!made) {
        Problem(e, "its image and frame size make no sprite");
        return false;
    }
    if (DescriptionKeyApplies(e, l)) sprite.SetColorKey(e.key);
    if (!e.perPixel) sprite.SetAlpha(e.alpha);
    ImportAnimations(x, e, sprite, sprite.GetSurface()->h / frameH);
    sprite.SetName(e.name.c_str());
    return Store(run, e, "SPR2", [&] { return sprite.Save(run.dpf, "SPR2"); });
}

// Imports the current element when it is of a known kind; its counter rises
// when its block was stored.
static void ImportElement(ImportRun& run) {
    const char* kind = Kandorix.XMLNodeGetName(run.xml);
    if (!kind) return;
    int* counter = 0;
    bool (*import)(ImportRun&, const Element&) = 0;
    if (strncmp(kind, "image", 5) == 0) {
        counter = &run.images, import = ImportImage;
    } else if (strncmp(kind, "tile", 4) == 0) {
        counter = &run.tiles, import = ImportTile;
    } else if (strncmp(kind, "font", 4) == 0) {
        counter = &run.fonts, import = ImportFont;
    } else if (strncmp(kind, "sprite", 6) == 0) {
        counter = &run.sprites, import = ImportSprite;
    }
    if (!import) return;
    Element e;
    if (!ReadElement(run.xml, *run.places, &e) || !import(run, e)) return;
    ++*counter;
    ++run.imported;
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------
static void SayCounts(const ImportRun& run, int total) {
    Say(" - Total blocks %d - Imported %d - Images %d - Tiles %d - Sprites %d - Fonts %d\r", total, run.imported,
        run.images, run.tiles, run.sprites, run.fonts);
}

int ImportXML(const char* path) {
    ImportRun run;
    run.xml = Kandorix.XMLOpen(path);
    if (!run.xml) {
        Say(" - Error: could not open the given XML.\n");
        return 0;
    }
    if (!Kandorix.XMLNodePointTo(run.xml, 1, "DPF_file")) {
        Say(" - Error parsing the XML (1)\n");
        Kandorix.XMLClose(run.xml);
        return 0;
    }
    std::string source;
    TextAttribute(run.xml, "source", &source);
    int total = IntAttribute(run.xml, "totalblocks", 0);
    ImportPlaces places(path);
    run.places = &places;
    std::string real;
    const char* refused = SourcePathProblem(source, places, &real);
    if (refused) Say(" - Error: the DPF path of the XML is refused, %s.\n", refused);
    WorkCopy archive;
    run.dpf = refused ? 0 : archive.Open(source, real);
    if (!run.dpf) {
        Say(" - Error: could not open/create the desired DPF('%s').\n", Printable(source).c_str());
        Kandorix.XMLClose(run.xml);
        return 0;
    }
    Say(" - Trying to generate '%s' with %d blocks\n", source.c_str(), total);

    bool more = total > 0 && Kandorix.XMLNodeChild(run.xml);
    while (more && run.imported < total && !run.lost) {
        ImportElement(run);
        SayCounts(run, total);
        more = Kandorix.XMLNodeNext(run.xml);
    }
    Kandorix.XMLClose(run.xml);
    bool placed = false;
    if (run.lost)
        Say("\n - Error: the DPF('%s') was left as it was.\n", Printable(source).c_str());
    else
        placed = archive.Commit();
    if (!placed) {  // the archive is as it was: it holds none of the blocks counted
        run.imported = run.images = run.tiles = run.sprites = run.fonts = 0;
        SayCounts(run, total);
    }
    if (total != run.imported)
        Say("\n - Warning: existing XML blocks(%d) does not match with imported ones(%d).\n", total, run.imported);
    return placed ? 1 : 0;
}
