// Demo scene of the screen effects: a star that turns and pulses (rotated and
// zoomed every frame), a panel running the per-frame effects in turn, a block
// that turns red while it touches the star (pixel collision on the turned
// image), and a fade of the panel area into the star picture once.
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
SDL_Surface* g_block = 0;
int g_frame = 0;
int g_effect = 1;
bool g_touch = false;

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
    SDL_Surface* probe = IImage->Load(dpf, "fx-star");
    if (probe) {
        SDL_FreeSurface(probe);
        return;
    }
    SDL_Surface* star = MakeStar();
    if (IImage->Save(dpf, "fx-star", star) > 0) printf("archive: stored image 'fx-star'\n");
    SDL_FreeSurface(star);
}

bool Load(int dpf) {
    g_star = IImage->Load(dpf, "fx-star");
    g_panelSrc = NewSurface(kPanelW, kPanelH);
    g_panel = NewSurface(kPanelW, kPanelH);
    g_block = NewSurface(24, 24);
    if (!g_star || !g_panelSrc || !g_panel || !g_block) return false;
    // The loaded picture keeps its key by colour in the screen's format.
    SDL_SetColorKey(g_star, SDL_SRCCOLORKEY, SDL_MapRGB(g_star->format, 255, 0, 255));
    SDL_FillRect(g_block, 0, SDL_MapRGB(g_block->format, 240, 240, 240));
    // The panel shows a few stars on stripes.
    for (int y = 0; y < kPanelH; y += 8) {
        SDL_Rect stripe = {0, (Sint16)y, kPanelW, 8};
        SDL_FillRect(g_panelSrc, &stripe, SDL_MapRGB(g_panelSrc->format, 30 + y, 60, 160 - y));
    }
    for (int i = 0; i < 3; ++i) {
        SDL_Rect at = {(Sint16)(i * 52), (Sint16)(i * 24), 0, 0};
        SDL_BlitSurface(g_star, 0, g_panelSrc, &at);
    }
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
    SDL_Surface* screen = Kandorix.screen;
    // The star turns once every four seconds and pulses between 0.6 and 1.4.
    double angle = g_frame * 360.0 / 200, zoom = 1.0 + 0.4 * sin(g_frame * 0.08);
    SDL_Surface* turned = IScreenFX->RotateResize(g_star, 0, 1, angle, zoom);
    if (turned) {
        SDL_Rect at = {(Sint16)(160 - turned->w / 2), (Sint16)(330 - turned->h / 2), 0, 0};
        SDL_Rect box = {at.x, at.y, (Uint16)turned->w, (Uint16)turned->h};
        Kandorix.Blit(turned, 0, screen, &at);
        // The block sweeps across the star; it is red while they touch.
        SDL_Rect blockBox = {(Sint16)(60 + (g_frame * 3) % 200), 318, 24, 24};
        g_touch = IPrimitives->PixelCollision(turned, &box, g_block, &blockBox, 0, 0, 0) == 1;
        SDL_FillRect(g_block, 0, g_touch ? SDL_MapRGB(g_block->format, 230, 40, 40)
                                         : SDL_MapRGB(g_block->format, 240, 240, 240));
        Kandorix.Blit(g_block, 0, screen, &blockBox);
        SDL_FreeSurface(turned);
    }
    IScreenFX->RenderFX(g_panelSrc, g_panel, g_effect);
    SDL_Rect panelAt = {kPanelX, kPanelY, 0, 0};
    Kandorix.Blit(g_panel, 0, screen, &panelAt);
}

void Free() {
    SDL_Surface** all[] = {&g_star, &g_panelSrc, &g_panel, &g_block};
    for (SDL_Surface** s : all)
        if (*s) Kandorix.FreeSurface(*s);
}

}  // namespace

extern const DemoScene kEffectsScene = {"effects", Build, Load, Step, Draw, Free};
