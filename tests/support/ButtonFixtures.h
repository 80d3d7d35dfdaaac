// What the GUI suites share: solid-colour "TILB2" looks stored by code under
// a control's name, definitions of each type, input set the way the main
// loop's refresh leaves it (mouse fields and SDL's key array), a fixture
// with a 32 bpp screen, an archive per test and a log to search, and one that
// also owns a font for input boxes.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "FontFixtures.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "VideoFixture.h"
#include "gui/Gui.h"

// The colours of the four looks, distinct from each other and from black.
struct Rgb {
    Uint8 r, g, b;
};
const Rgb kNormalRgb = {200, 40, 40};
const Rgb kPressRgb = {40, 200, 40};
const Rgb kOffRgb = {40, 40, 200};
const Rgb kSelectRgb = {200, 200, 40};

// Sizes of a control's looks: Normal, Pressed (the knob, the empty cell),
// Disabled, and whether a Selected look ("_s", as big as Normal) is stored.
struct Looks {
    int wN = 40, hN = 20;
    int wP = 40, hP = 20;
    int wO = 40, hO = 20;
    bool select = true;
};

// One "TILB2" block of a solid colour; 1 when stored.
inline int StoreLook(int dpf, const std::string& block, int w, int h, Rgb c) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (!s) return 0;
    SDL_FillRect(s, 0, SDL_MapRGB(s->format, c.r, c.g, c.b));
    Kandorix_CTile t;
    int ok = t.Create(s, block.c_str()) && t.Save(dpf, "TILB2") > 0;
    SDL_FreeSurface(s);
    return ok;
}

inline int StoreLooks(int dpf, const std::string& name, const Looks& l = Looks()) {
    int ok = StoreLook(dpf, name + "_n", l.wN, l.hN, kNormalRgb) && StoreLook(dpf, name + "_p", l.wP, l.hP, kPressRgb) &&
             StoreLook(dpf, name + "_o", l.wO, l.hO, kOffRgb);
    if (l.select) ok = ok && StoreLook(dpf, name + "_s", l.wN, l.hN, kSelectRgb);
    return ok;
}

inline IButtonNew Def(int type, int x = 0, int y = 0, int range = 0, int value = 0, int key = 0, Uint32 color = 0) {
    IButtonNew d;
    memset(&d, 0, sizeof(d));
    d.type = (Uint8)type;
    d.xposition = (Sint16)x;
    d.yposition = (Sint16)y;
    d.range = (Sint16)range;
    d.value = value;
    d.key = (Uint16)key;
    d.colorselect = color;
    return d;
}

// SDL's key array, which the main object reads through its snapshot pointer
// (set by the input refresh, so set here too).
inline Uint8* Keys() {
    Uint8* keys = SDL_GetKeyState(0);
    Kandorix.IInternal->keystate = keys;
    return keys;
}
inline void ReleaseAllKeys() { memset(Keys(), 0, SDLK_LAST); }

// The mouse of one input refresh: the previous mask moves on, as the main
// loop does it.
inline void SetMouse(int x, int y, Uint8 buttons) {
    Kandorix.mousePrevButtons = Kandorix.mouseButtons;
    Kandorix.mouseX = x;
    Kandorix.mouseY = y;
    Kandorix.mouseButtons = buttons;
}

class ButtonTest : public ArchiveScreenTest {
protected:
    ButtonTest() : ArchiveScreenTest(320, 240) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ArchiveScreenTest::SetUp());
        logs.reset(new LogCapture((CurrentTestName() + ".log").c_str(), LOG_LEVEL_INFO, "gui"));
        ReleaseAllKeys();
        Kandorix.mouseX = Kandorix.mouseY = -1000;
        Kandorix.mouseButtons = Kandorix.mousePrevButtons = 0;
    }
    void TearDown() override {
        if (Kandorix.screen) ReleaseAllKeys();
        ArchiveScreenTest::TearDown();
    }

    // A control of that type whose looks are stored first; its ID.
    int Make(int type, const char* name, int x, int y, const Looks& looks = Looks(), int range = 0, int value = 0,
             int key = 0, Uint32 color = 0, unsigned char master = 0) {
        if (!StoreLooks(dpf, name, looks)) return -2;
        IButtonNew d = Def(type, x, y, range, value, key, color);
        return IButton->Create(&d, name, master, dpf);
    }
    cInternalButton* In() { return IButton->IInternal; }
    IButtonData* Slot(int id) { return In()->LookForButton(id); }

    // One logic frame of the state machine with this mouse.
    void Frame(int x, int y, Uint8 buttons) {
        SetMouse(x, y, buttons);
        IButton->Update();
    }
    Uint32 Pixel(int x, int y) {
        SDL_Surface* s = Kandorix.screen;
        return *(Uint32*)((Uint8*)s->pixels + y * s->pitch + x * 4);
    }
    Uint32 Map(Rgb c) { return SDL_MapRGB(Kandorix.screen->format, c.r, c.g, c.b); }
    void ClearScreen() { SDL_FillRect(Kandorix.screen, 0, 0); }

    std::unique_ptr<LogCapture> logs;
};

// A ButtonTest whose input boxes may use the suites' font, made on demand
// and deleted after the controls that point at it.
class ButtonFontTest : public ButtonTest {
protected:
    void TearDown() override {
        for (char l = 0; l < BUTTON_LAYERS; ++l) {  // the input boxes go before their font
            IButton->SetLayer(l);
            IButton->RemoveAll();
        }
        delete font;
        font = nullptr;
        ButtonTest::TearDown();
    }
    // The suites' font: its glyph bitmap is 12 pixels high.
    Kandorix_CFont* MakeFont() {
        FontLayout layout;
        FontBitmap bmp = MakeFontBitmap(layout);
        font = new Kandorix_CFont;
        EXPECT_EQ(96, font->Create(bmp.surface));
        SDL_FreeSurface(bmp.surface);
        EXPECT_EQ(12, font->GetSurface()->h);
        return font;
    }
    Kandorix_CFont* font = nullptr;
};
