// Demo scene of the GUI controls: a small menu (two buttons, a slider, a
// check button, a progress bar and an input box) whose looks ("TILB2") and
// definitions ("BUT") are made by code on the first run and loaded from the
// demo archive on every run. A script of synthetic input plays it: the mouse
// is moved through SDL and clicks and keys are set the way the input
// refresh reads them, so the controls fire, toggle and take typed text.
#include <stdio.h>
#include <string.h>

#include "Demo.h"

namespace {

const int kLeft = 440, kTop = 64;
const int kCell = 10;
const int kCells = 17;

struct Control {
    const char* name;
    int type;
    int x, y;
    int wN, hN;  // the Normal look
    int wP, hP;  // the Pressed look (the slider's knob, the empty cell)
    int key;
    int range;
};
const Control kControls[] = {
    {"menu-play", BUTTON_NORMAL, kLeft, kTop, 84, 24, 84, 24, SDLK_RETURN, 0},
    {"menu-quit", BUTTON_COMPLEX, kLeft + 96, kTop, 84, 24, 84, 24, 0, 0},
    {"menu-volume", BUTTON_SLIDER, kLeft, kTop + 40, 180, 12, 12, 22, 0, 10},
    {"menu-sound", BUTTON_CHECK, kLeft, kTop + 76, 20, 20, 20, 20, 0, 0},
    {"menu-load", BUTTON_PROGRESSBAR, kLeft, kTop + 110, kCell, 12, kCell, 12, 0, kCells},
    {"menu-name", BUTTON_INPUTBOX, kLeft, kTop + 136, 180, 22, 180, 22, 0, 0},
};
const int kNumControls = sizeof(kControls) / sizeof(kControls[0]);
enum { kPlay, kQuit, kVolume, kSound, kLoad, kName };

int g_ids[kNumControls];
Kandorix_CFont* g_font = 0;  // the demo's font, stored by the text scene
int g_plays = 0;
// The script moves on only in logic frames that follow a rendered one: a
// control fires in the Draw after its Action frame, which a burst of logic
// frames catching up (at start-up, after a fade) would skip.
int g_scriptStep = 0;
bool g_drawn = false;

SDL_Surface* Face(int w, int h, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(s, 0, SDL_MapRGB(s->format, r, g, b));
    IPrimitives->RectangleRGBA(s, 0, 0, (Sint16)(w - 1), (Sint16)(h - 1), r / 2, g / 2, b / 2, 255);
    return s;
}

bool StoreLook(int dpf, const char* name, const char* suffix, SDL_Surface* face) {
    char block[32];
    snprintf(block, sizeof(block), "%s%s", name, suffix);
    Kandorix_CTile tile;
    bool ok = tile.Create(face, block) && tile.Save(dpf, "TILB2") > 0;
    SDL_FreeSurface(face);
    return ok;
}

// The looks of one control: Normal, Pressed, Disabled and (complex) Selected.
bool StoreLooks(int dpf, const Control& c) {
    bool ok = StoreLook(dpf, c.name, "_n", Face(c.wN, c.hN, 70, 90, 150)) &&
              StoreLook(dpf, c.name, "_p", Face(c.wP, c.hP, 230, 180, 60)) &&
              StoreLook(dpf, c.name, "_o", Face(c.wN, c.hN, 90, 90, 90));
    if (c.type == BUTTON_COMPLEX) ok = ok && StoreLook(dpf, c.name, "_s", Face(c.wN, c.hN, 110, 150, 230));
    return ok;
}

void Build(int dpf) {
    IButtonNew probe;
    if (IButton->LoadHeader(dpf, kControls[0].name, &probe)) return;  // built on an earlier run
    for (const Control& c : kControls) {
        IButtonNew def;
        memset(&def, 0, sizeof(def));
        def.type = (Uint8)c.type;
        def.xposition = (Sint16)c.x;
        def.yposition = (Sint16)c.y;
        def.key = (Uint16)c.key;
        def.range = (Sint16)c.range;
        def.colorselect = 0x00FFFF80;
        if (StoreLooks(dpf, c) && IButton->Save(dpf, c.name, &def) > 0) printf("archive: stored control '%s'\n", c.name);
    }
}

void Played(void* count, void*) {
    ++*(int*)count;
    printf("menu: 'Play' ran its callback (%d)\n", *(int*)count);
}

bool Load(int dpf) {
    for (int i = 0; i < kNumControls; ++i) {
        g_ids[i] = IButton->Load(dpf, kControls[i].name, 0);
        if (g_ids[i] < 0) return false;
    }
    IButton->SetFunction(g_ids[kPlay], Played, &g_plays, 0);
    g_font = new Kandorix_CFont;
    if (g_font->Load(dpf, "demo-font")) {
        IButton->SetTextFont(g_ids[kName], g_font);
    } else {
        delete g_font;  // the box then shows no text
        g_font = 0;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The script: what the user does, by logic frame
// ---------------------------------------------------------------------------
void PointAt(int control) {
    const Control& c = kControls[control];
    SDL_WarpMouse((Uint16)(c.x + c.wN / 2), (Uint16)(c.y + c.hN / 2));
}

// SDL keeps no button state it was not told of; the refresh after this frame
// reads the button as released, which is what a click's end looks like.
void ClickEnds() { Kandorix.mouseButtons = SDL_BUTTON_LMASK; }

void HoldKey(int key, bool held) { SDL_GetKeyState(0)[key] = held ? 1 : 0; }

void Script(int step) {
    switch (step) {
        case 5: PointAt(kPlay); break;
        case 8: ClickEnds(); break;
        case 18: PointAt(kSound); break;
        case 21: ClickEnds(); break;
        case 30: PointAt(kName); break;
        case 33: HoldKey(SDLK_k, true); break;  // each key held about 80 ms: typed once
        case 37: HoldKey(SDLK_k, false); break;
        case 39: HoldKey(SDLK_d, true); break;
        case 43: HoldKey(SDLK_d, false); break;
        case 45: HoldKey(SDLK_x, true); break;
        case 49: HoldKey(SDLK_x, false); break;
        case 53: SDL_WarpMouse(kLeft + 90, kTop + 200); break;  // away: the box lets the keys go again
        case 56: HoldKey(SDLK_RETURN, true); break;             // Play's key, held about 300 ms: fires, repeats
        case 71: HoldKey(SDLK_RETURN, false); break;
        case 74: PointAt(kQuit); break;
        case 77: ClickEnds(); break;
        case 84: PointAt(kSound); break;
        case 87: ClickEnds(); break;
    }
}

void Step(int frame) {
    if (g_drawn) Script(g_scriptStep++);
    g_drawn = false;
    IButton->SetValue(g_ids[kLoad], frame * kCells / 140);
    IButton->SetValue(g_ids[kVolume], (frame / 5) % 11);
    if (frame == 110) IButton->SetState(g_ids[kVolume], BUTTON_STATE_DISABLED);
    if (frame == 135) IButton->SetState(g_ids[kVolume], BUTTON_STATE_NORMAL);
}

void Draw(int) {
    g_drawn = true;
    IButton->ForceDraw();  // the background was painted over them
    int fired = IButton->Draw();
    if (fired >= 0) {
        printf("menu: '%s' fired", IButton->GetName(fired));
        if (fired == g_ids[kSound]) printf(", sound %s", IButton->GetState(fired) == 4 ? "on" : "off");
        printf("\n");
    }
    if (!g_font) return;
    SDL_Surface* screen = Kandorix.screen;
    g_font->PutString(screen, kLeft + 28, kTop + 80, "SOUND");
    g_font->PutString(screen, kLeft + 26, kTop + 6, "PLAY");
    g_font->PutString(screen, kLeft + 122, kTop + 6, "QUIT");
}

void Free() {
    printf("menu: the name box holds '%s'\n", IButton->GetText(g_ids[kName]));
    for (int id : g_ids) IButton->Remove(id);
    delete g_font;  // after the box that used it
    g_font = 0;
}

}  // namespace

extern const DemoScene kMenuScene = {"menu", Build, Load, Step, Draw, Free};
