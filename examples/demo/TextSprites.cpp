// Demo scene: a bitmap font and an animated sprite sheet, both made by code
// on the first run and stored in the demo archive ("FONT2" and "SPR2"
// blocks). Every run loads them back, sends a few clones of the sprite over
// the tiled background (smoothed between logic frames, each with its own
// animation) and writes a title, a measured line and a line with a caret.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "Demo.h"

namespace {

// Name under which Build stores the font and Load finds it again; Build also uses it to tell
// whether the archive was already built.
const char* kFontBlock = "demo-font";
// Name of the sprite sheet block; Save is given only the type "SPR2", so the name seems to come
// from Create, and Load asks for both.
const char* kSpriteBlock = "demo-sprites";
const int kScale = 2;  // each font pixel is 2 x 2 screen pixels
// Side of one sprite cell in pixels; the sheet is kFrames cells wide and two cells high (256 x
// 64).
const int kCell = 32;
const int kFrames = 8;
// Sprites besides g_master, so five are drawn in all and the loops run i from 0 to kClones
// inclusive.
const int kClones = 4;

// A 3 x 5 pixel font of the printable characters '!'..'~', one row per
// string part ('#' ink).
struct Glyph {
    char ch;
    // Five rows of three characters joined by '|', so pixel (x, y) sits at index y * 4 + x.
    const char* rows;
};
const Glyph kGlyphs[] = {
    {'!', ".#.|.#.|.#.|...|.#."}, {'"', "#.#|#.#|...|...|..."}, {'#', "#.#|###|#.#|###|#.#"},
    {'$', ".##|##.|.#.|.##|##."}, {'%', "#.#|..#|.#.|#..|#.#"}, {'&', ".#.|#.#|.#.|#.#|.##"},
    {'\'', ".#.|.#.|...|...|..."}, {'(', "..#|.#.|.#.|.#.|..#"}, {')', "#..|.#.|.#.|.#.|#.."},
    {'*', "...|#.#|.#.|#.#|..."}, {'+', "...|.#.|###|.#.|..."}, {',', "...|...|...|.#.|#.."},
    {'-', "...|...|###|...|..."}, {'.', "...|...|...|...|.#."}, {'/', "..#|..#|.#.|#..|#.."},
    {'0', "###|#.#|#.#|#.#|###"}, {'1', ".#.|##.|.#.|.#.|###"}, {'2', "###|..#|###|#..|###"},
    {'3', "###|..#|.##|..#|###"}, {'4', "#.#|#.#|###|..#|..#"}, {'5', "###|#..|###|..#|###"},
    {'6', "###|#..|###|#.#|###"}, {'7', "###|..#|.#.|.#.|.#."}, {'8', "###|#.#|###|#.#|###"},
    {'9', "###|#.#|###|..#|###"}, {':', "...|.#.|...|.#.|..."}, {';', "...|.#.|...|.#.|#.."},
    {'<', "..#|.#.|#..|.#.|..#"}, {'=', "...|###|...|###|..."}, {'>', "#..|.#.|..#|.#.|#.."},
    {'?', "###|..#|.#.|...|.#."}, {'@', "###|#.#|###|#..|###"}, {'A', ".#.|#.#|###|#.#|#.#"},
    {'B', "##.|#.#|##.|#.#|##."}, {'C', ".##|#..|#..|#..|.##"}, {'D', "##.|#.#|#.#|#.#|##."},
    {'E', "###|#..|##.|#..|###"}, {'F', "###|#..|##.|#..|#.."}, {'G', ".##|#..|#.#|#.#|.##"},
    {'H', "#.#|#.#|###|#.#|#.#"}, {'I', "###|.#.|.#.|.#.|###"}, {'J', "..#|..#|..#|#.#|.#."},
    {'K', "#.#|#.#|##.|#.#|#.#"}, {'L', "#..|#..|#..|#..|###"}, {'M', "#.#|###|###|#.#|#.#"},
    {'N', "##.|#.#|#.#|#.#|#.#"}, {'O', ".#.|#.#|#.#|#.#|.#."}, {'P', "##.|#.#|##.|#..|#.."},
    {'Q', ".#.|#.#|#.#|##.|.##"}, {'R', "##.|#.#|##.|#.#|#.#"}, {'S', ".##|#..|.#.|..#|##."},
    {'T', "###|.#.|.#.|.#.|.#."}, {'U', "#.#|#.#|#.#|#.#|###"}, {'V', "#.#|#.#|#.#|#.#|.#."},
    {'W', "#.#|#.#|###|###|#.#"}, {'X', "#.#|#.#|.#.|#.#|#.#"}, {'Y', "#.#|#.#|.#.|.#.|.#."},
    {'Z', "###|..#|.#.|#..|###"}, {'[', "##.|#..|#..|#..|##."}, {'\\', "#..|#..|.#.|..#|..#"},
    {']', ".##|..#|..#|..#|.##"}, {'^', ".#.|#.#|...|...|..."}, {'_', "...|...|...|...|###"},
    {'`', "#..|.#.|...|...|..."}, {'{', ".##|.#.|##.|.#.|.##"}, {'|', ".#.|.#.|.#.|.#.|.#."},
    {'}', "##.|.#.|.##|.#.|##."}, {'~', "...|.##|##.|...|..."},
};

// Lower case shows as capitals.
const char* Rows(char c) {
    // Subtracting 32 maps 'a'..'z' onto 'A'..'Z'; any character missing from kGlyphs, such as a
    // space, gets the blank pattern below.
    char up = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
    for (const Glyph& g : kGlyphs)
        if (g.ch == up) return g.rows;
    return "...|...|...|...|...";
}

bool Ink(const char* rows, int x, int y) { return rows[y * 4 + x] == '#'; }

// The glyph bitmap: row 0 carries a magenta marker between the glyphs (each
// trimmed to its inked columns), the background is black and keyed.
SDL_Surface* MakeFontBitmap() {
    struct Span {
        const char* rows;
        int left, width;
    } spans[94];
    // Starts at 1 for the marker after the last glyph; each glyph then adds its scaled width plus
    // its own leading marker.
    int total = 1;
    for (int c = '!'; c <= '~'; ++c) {
        Span& s = spans[c - '!'];
        s.rows = Rows((char)c);
        int first = 3, last = -1;
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 5; ++y)
                if (Ink(s.rows, x, y)) {
                    if (x < first) first = x;
                    if (x > last) last = x;
                }
        // A blank glyph keeps one column so it still takes space. For example '!' inks only column
        // 1, giving left 1 and width 1, so it adds 1 * 2 + 1 = 3 pixels to total.
        s.left = last < 0 ? 0 : first;
        s.width = last < 0 ? 1 : last - first + 1;
        total += s.width * kScale + 1;
    }
    // Height 5 * kScale + 2 = 12: row 0 for the markers, rows 1 to 10 for the scaled glyphs, and
    // one spare row below.
    SDL_Surface* bmp = SDL_CreateRGBSurface(SDL_SWSURFACE, total, 5 * kScale + 2, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(bmp, 0, 0);
    Uint32 marker = SDL_MapRGB(bmp->format, 255, 0, 255);
    int x = 0;
    // Runs 95 times to draw 95 markers, one before each of the 94 glyphs and one after the last;
    // the break at c == 94 skips drawing a glyph that does not exist.
    for (int c = 0; c <= 94; ++c) {
        IPrimitives->PutPixelColor(bmp, (Sint16)x, 0, marker, 1);  // the gap before glyph c
        ++x;
        if (c == 94) break;
        const Span& s = spans[c];
        for (int gx = 0; gx < s.width; ++gx)
            for (int gy = 0; gy < 5; ++gy) {
                if (!Ink(s.rows, s.left + gx, gy)) continue;
                // Shading fades from 255 on the top row to 183 on row 4 (18 per row), so every
                // glyph carries the same vertical gradient.
                Uint8 shade = (Uint8)(255 - gy * 18);
                IPrimitives->BoxRGBA(bmp, (Sint16)(x + gx * kScale), (Sint16)(1 + gy * kScale),
                                     (Sint16)(x + (gx + 1) * kScale), (Sint16)(1 + (gy + 1) * kScale), 255, shade,
                                     (Uint8)(shade / 2), 255);
            }
        // Advancing by width * kScale here plus 1 per marker adds up to exactly total.
        x += s.width * kScale;
    }
    return bmp;
}

// Two animations of kFrames cells: a spinning bar and a pulsing disc, on a
// magenta key.
SDL_Surface* MakeSpriteSheet() {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, kFrames * kCell, 2 * kCell, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    Uint32 key = SDL_MapRGB(s->format, 255, 0, 255);
    SDL_FillRect(s, 0, key);
    for (int f = 0; f < kFrames; ++f) {
        // A bar looks the same after half a turn, so eight steps of pi/8 cover 0 to 157.5 degrees
        // and the loop comes back to frame 0 without a jump.
        double a = f * M_PI / kFrames;
        Sint16 cx = (Sint16)(f * kCell + kCell / 2), cy = kCell / 2;
        // Five parallel lines, each offset by w along the bar's normal, make a bar 5 pixels thick
        // and 26 long.
        for (int w = -2; w <= 2; ++w)
            IPrimitives->LineRGBA(s, (Sint16)(cx - 13 * cos(a) + w * sin(a)), (Sint16)(cy - 13 * sin(a) - w * cos(a)),
                                  (Sint16)(cx + 13 * cos(a) + w * sin(a)), (Sint16)(cy + 13 * sin(a) - w * cos(a)), 80,
                                  200, 255, 255);
        // Radii for frames 0..7 are 6, 8, 10, 12, 14, 12, 10, 8, so the disc swells and shrinks;
        // its green part 120 + 8r tops out at 232 and stays within a byte.
        int r = 6 + (f < kFrames / 2 ? f : kFrames - f) * 2;
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r)
                    IPrimitives->PutPixelRGBA(s, (Sint16)(cx + x), (Sint16)(kCell + cy + y), 255,
                                              (Uint8)(120 + 8 * r), 40, 255, 1);
    }
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, key);
    return s;
}

void Build(int dpf) {
    // One check guards both blocks: once the font exists, the sprite sheet is not rebuilt either.
    if (HasBlock(dpf, "FONT2", kFontBlock)) return;  // built on an earlier run
    SDL_Surface* bitmap = MakeFontBitmap();
    Kandorix_CFont font;
    if (font.Create(bitmap) == 96 && font.Save(dpf, kFontBlock) > 0) printf("archive: stored font '%s'\n", kFontBlock);
    SDL_FreeSurface(bitmap);
    SDL_Surface* sheet = MakeSpriteSheet();
    Kandorix_CSprite sprite;
    if (sprite.Create(sheet, kSpriteBlock, kCell, kCell) == 2) {
        sprite.SetAnimProperties(2, ANIM_PINGPONG, ANIM_UP + 0, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD,
                                 UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD);
        sprite.SetAnimProperties(1, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD, kCell / 2, kCell / 2,
                                 UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD);
        sprite.SetAnimProperties(2, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD, kCell / 2, kCell / 2,
                                 UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD);
        // When the font fails to build or save, the sprite sheet is still attempted; the two
        // blocks are stored independently.
        sprite.SetFrameProperties(2, 0, 60);
        if (sprite.Save(dpf, "SPR2") > 0) printf("archive: stored sprite sheet '%s'\n", kSpriteBlock);
    }
    SDL_FreeSurface(sheet);
}

struct Mover {
    float x, y, dx, dy;
};

Kandorix_CFont* g_font = 0;
Kandorix_CSprite* g_master = 0;
Kandorix_CSprite* g_clones[kClones] = {0};
Mover g_movers[kClones + 1];
int g_frame = 0;

bool Load(int dpf) {
    g_font = new Kandorix_CFont;
    g_master = new Kandorix_CSprite;
    // On failure the objects stay allocated; the caller runs Free even when Load fails, and Free
    // releases them.
    if (!g_font->Load(dpf, kFontBlock) || g_master->Load(dpf, kSpriteBlock, "SPR2") != 2) return false;
    g_font->SetKerning(1);
    g_master->AutoRestore(0);  // the tiled background is redrawn under every frame
    for (int i = 0; i <= kClones; ++i) {
        Kandorix_CSprite* s = g_master;
        if (i > 0) {
            // Clones share the master's loaded sheet and get their own animation state. Odd ones
            // (1 and 3) switch to ANIM_UP, and the speed factors come out as 0.9, 1.3, 1.7 and
            // 2.1.
            s = g_clones[i - 1] = new Kandorix_CSprite;
            if (s->Clone(g_master) != 2) return false;
            s->AutoRestore(0);
            if (i % 2) s->SelectAnim(ANIM_UP);
            s->SetAnimFactor(0.5f + 0.4f * i);
        }
        // Start spots are spread out: x from 60 to 460 in steps of 100, y cycling through 120, 170
        // and 220.
        g_movers[i].x = 60.0f + 100 * i;
        g_movers[i].y = 120.0f + 50 * (i % 3);
        g_movers[i].dx = 3.0f + i;
        g_movers[i].dy = 2.0f + (i % 2);
        // The first placement passes 0 as the last argument, where Step passes 1.
        s->SetPosition((int)g_movers[i].x, (int)g_movers[i].y, 0);
    }
    return true;
}

Kandorix_CSprite* SpriteAt(int i) { return i == 0 ? g_master : g_clones[i - 1]; }

void Step(int frame) {
    g_frame = frame;
    int w = Kandorix.config.resolutionX, h = Kandorix.config.resolutionY;
    for (int i = 0; i <= kClones; ++i) {
        Mover& m = g_movers[i];
        m.x += m.dx;
        m.y += m.dy;
        // The bounds are checked after moving, so a sprite may overshoot by one step before it
        // turns. With w = 640, x = 620 and dx = 7 gives 627 > 624, so dx flips to -7.
        if (m.x < kCell / 2 || m.x > w - kCell / 2) m.dx = -m.dx;
        // The top bound of 60 keeps sprites below the title, which is drawn at y 30.
        if (m.y < 60 || m.y > h - kCell / 2) m.dy = -m.dy;
        SpriteAt(i)->SetPosition((int)m.x, (int)m.y, 1);  // drawn between logic frames
    }
}

void Draw(int) {
    SDL_Surface* screen = Kandorix.screen;
    // Sprites are drawn first, so the text lies on top of them.
    for (int i = 0; i <= kClones; ++i) SpriteAt(i)->Draw(0);
    g_font->PutStringXCenter(screen, 30, "Kandorix: sprites and text");
    char line[64];
    snprintf(line, sizeof(line), "Logic frame %d - %d sprites, one sheet", g_frame, kClones + 1);
    // Measuring with the kerning that Load set makes the dark box below fit the line, with 2
    // pixels of margin on each side.
    int width = g_font->StringWidth(line);
    IPrimitives->BoxRGBA(screen, 18, (Sint16)(screen->h - 44), (Sint16)(22 + width), (Sint16)(screen->h - 28), 20,
                         20, 40, 255);
    g_font->PutString(screen, 20, screen->h - 42, line);
    const char* edit = "Type here: hello";
    // The caret sits after the last character and toggles every 15 logic frames, which is 0.3 s at
    // the demo's 50 logic frames per second.
    g_font->PutStringWithCursor(screen, 20, screen->h - 24, edit, (int)strlen(edit), 0,
                                (unsigned char)((g_frame / 15) % 2));
}

void Free() {
    // Pointers are reset to 0 so a repeated Free does nothing; the clones are deleted before the
    // master they were cloned from.
    for (Kandorix_CSprite*& s : g_clones) {
        delete s;
        s = 0;
    }
    delete g_master;
    g_master = 0;
    delete g_font;
    g_font = 0;
}

}  // namespace

// The demo calls Build while making the archive, Load while loading resources, Step each logic
// frame, Draw from its render callback, and Free at shutdown.
extern const DemoScene kTextSpritesScene = {"text and sprites", Build, Load, Step, Draw, Free};
