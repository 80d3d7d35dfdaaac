// Demo scene of the screen effects: a twinkling star sprite that turns and
// pulses (its rotate-and-zoom effect takes new values at each frame change),
// a panel running the per-frame effects in turn, a block sprite that turns
// red while it touches the turned star (sprite collision), and a fade of the
// panel area into its picture once.
#include <math.h>
#include <stdio.h>

#include "Demo.h"

namespace {

const int kStar = 64;
const int kPanelW = 160, kPanelH = 120;
const int kPanelX = 460, kPanelY = 330;
const int kFadeFrame = 60;  // logic frame of the fade (50 per second)

SDL_Surface* g_star = 0;      // the picture, keyed on magenta
SDL_Surface* g_panelSrc = 0;  // what the per-frame effect reads
SDL_Surface* g_panel = 0;     // what it writes
Kandorix_CSprite* g_starSprite = 0;
Kandorix_CSprite* g_block = 0;
int g_frame = 0;
int g_effect = 1;

SDL_Surface* NewSurface(int w, int h) {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
}

// A five-pointed star with a colour wheel inside, on the key colour.
SDL_Surface* MakeStar() {
    SDL_Surface* s = NewSurface(kStar, kStar);
    Uint32 key = SDL_MapRGB(s->format, 255, 0, 255);
    SDL_FillRect(s, 0, key);
    for (int y = 0; y < kStar; ++y)
        for (int x = 0; x < kStar; ++x) {
            float dx = x + 0.5f - kStar / 2.0f, dy = y + 0.5f - kStar / 2.0f;
            float r = sqrtf(dx * dx + dy * dy), a = atan2f(dy, dx);
            float edge = kStar / 2.0f * (0.55f + 0.45f * cosf(5 * a));
            if (r > edge) continue;
            float hue = (a + 3.14159f) * 57.2958f, value = 1.0f - 0.5f * r / (kStar / 2.0f);
            Uint8 cr, cg, cb;
            IPrimitives->HSVtoRGB(hue, 0.8f, value, &cr, &cg, &cb);
            IPrimitives->PutPixelRGBA(s, (Sint16)x, (Sint16)y, cr, cg, cb, 255, 1);
        }
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, key);
    return s;
}

void Build(int dpf) {
    if (HasBlock(dpf, "IMG", "fx-star")) return;  // built on an earlier run
    SDL_Surface* star = MakeStar();
    if (IImage->Save(dpf, "fx-star", star) > 0) printf("archive: stored image 'fx-star'\n");
    SDL_FreeSurface(star);
}

// Two frames side by side: the star, and the star a little brighter.
SDL_Surface* StarSheet() {
    SDL_Surface* sheet = NewSurface(2 * kStar, kStar);
    SDL_Surface* bright = NewSurface(kStar, kStar);
    SDL_BlitSurface(g_star, 0, bright, 0);  // without the key: the magenta is copied too
    IScreenFX->GammaCorrect(bright, 130, 130, 130);  // magenta's channels lie outside the scaled range
    SDL_Rect second = {kStar, 0, 0, 0};
    SDL_SetColorKey(g_star, 0, 0);
    SDL_BlitSurface(g_star, 0, sheet, 0);
    SDL_SetColorKey(g_star, SDL_SRCCOLORKEY, SDL_MapRGB(g_star->format, 255, 0, 255));
    SDL_BlitSurface(bright, 0, sheet, &second);
    SDL_FreeSurface(bright);
    SDL_SetColorKey(sheet, SDL_SRCCOLORKEY, SDL_MapRGB(sheet->format, 255, 0, 255));
    return sheet;
}

// A white block over a red one: two animations of one frame.
SDL_Surface* BlockSheet() {
    SDL_Surface* sheet = NewSurface(24, 48);
    SDL_Rect top = {0, 0, 24, 24}, bottom = {0, 24, 24, 24};
    SDL_FillRect(sheet, &top, SDL_MapRGB(sheet->format, 240, 240, 240));
    SDL_FillRect(sheet, &bottom, SDL_MapRGB(sheet->format, 230, 40, 40));
    return sheet;
}

bool Load(int dpf) {
    g_star = IImage->Load(dpf, "fx-star");
    g_panelSrc = NewSurface(kPanelW, kPanelH);
    g_panel = NewSurface(kPanelW, kPanelH);
    if (!g_star || !g_panelSrc || !g_panel) return false;
    // The loaded picture keeps its key by colour in the screen's format.
    SDL_SetColorKey(g_star, SDL_SRCCOLORKEY, SDL_MapRGB(g_star->format, 255, 0, 255));
    // The panel shows a few stars on stripes.
    for (int y = 0; y < kPanelH; y += 8) {
        SDL_Rect stripe = {0, (Sint16)y, kPanelW, 8};
        SDL_FillRect(g_panelSrc, &stripe, SDL_MapRGB(g_panelSrc->format, 30 + y, 60, 160 - y));
    }
    for (int i = 0; i < 3; ++i) {
        SDL_Rect at = {(Sint16)(i * 52), (Sint16)(i * 24), 0, 0};
        SDL_BlitSurface(g_star, 0, g_panelSrc, &at);
    }
    // The sprites: the star changes frame every 30 ms, so each drawing takes
    // the angle and zoom of the moment; its hot spot is its centre.
    SDL_Surface* stars = StarSheet();
    SDL_Surface* blocks = BlockSheet();
    g_starSprite = new Kandorix_CSprite;
    g_block = new Kandorix_CSprite;
    bool made = g_starSprite->Create(stars, "fx-star", kStar, kStar) == 1 &&
                g_block->Create(blocks, "fx-block", 24, 24) == 2;
    SDL_FreeSurface(stars);
    SDL_FreeSurface(blocks);
    if (!made) return false;
    g_starSprite->SetFrameProperties(1, 0, 30);
    g_starSprite->SetAnimProperties(1, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD, kStar / 2, kStar / 2,
                                    UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD);
    g_starSprite->SetPosition(160, 330, 0);
    return true;
}

void Step(int frame) {
    g_frame = frame;
    if (frame % 50 == 0) g_effect = g_effect % 12 + 1;  // a new effect every second
    if (frame == kFadeFrame) {
        SDL_Rect area = {kPanelX, kPanelY, kPanelW, kPanelH};
        IScreenFX->FadeToImage(g_panelSrc, 400, &area, 0);
    }
}

void Draw(int) {
    // The star turns once every four seconds and pulses between 0.6 and 1.4.
    double angle = g_frame * 360.0 / 200, zoom = 1.0 + 0.4 * sin(g_frame * 0.08);
    g_starSprite->SetEffect(SPRITE_FX_ROTATERESIZE, 1, angle, zoom);
    g_starSprite->Draw(0);
    // The block sweeps across the star; it is red while they touch.
    short x = (short)(60 + (g_frame * 3) % 200);
    g_block->SetPosition(x, 318, 0);
    int touch = g_block->Collision(g_starSprite, x, 318, -1, -1, 0);  // the star where it was just drawn
    g_block->SelectAnim(touch ? ANIM_NORMAL + 1 : ANIM_NORMAL);
    g_block->Draw(0);
    IScreenFX->RenderFX(g_panelSrc, g_panel, g_effect);
    SDL_Rect panelAt = {kPanelX, kPanelY, 0, 0};
    Kandorix.Blit(g_panel, 0, Kandorix.screen, &panelAt);
}

void Free() {
    delete g_block;
    delete g_starSprite;
    g_block = g_starSprite = 0;
    SDL_Surface** all[] = {&g_star, &g_panelSrc, &g_panel};
    for (SDL_Surface** s : all)
        if (*s) Kandorix.FreeSurface(*s);
}

}  // namespace

extern const DemoScene kEffectsScene = {"effects", Build, Load, Step, Draw, Free};
