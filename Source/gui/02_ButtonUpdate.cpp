// The controls' state machine, run once per logic frame by the main loop
// after the input refresh: each shown, working control becomes Normal,
// Selected, Pressed or Action from the mouse and its associated key, and a
// change of state asks Draw for a repaint.
#include "gui/Gui.h"

// A key fires its control once it has been held longer than this.
static const Uint32 kKeyRepeatMs = 120;

static int UsesKey(int type) {
    return type == BUTTON_NORMAL || type == BUTTON_ICON || type == BUTTON_COMPLEX || type == BUTTON_CHECK;
}

// The state the mouse gives a control (Normal when it is outside).
static Sint8 MouseState(cInternalButton* in, IButtonData* b, int l, int s) {
    if (!MouseInside(b)) return BUTTON_STATE_NORMAL;
    Uint8 now = Kandorix.mouseButtons, before = Kandorix.mousePrevButtons;
    if (now == 0 && (before & SDL_BUTTON_LMASK)) return BUTTON_STATE_ACTION;
    if (now & SDL_BUTTON_LMASK) {
        if (b->type == BUTTON_SLIDER) in->redraw = 1;  // the knob follows the mouse
        return BUTTON_STATE_PRESSED;
    }
    if (now == 0) return BUTTON_STATE_SELECTED;
    ILogSystem.Msg(LOG_LEVEL_WARNING,
                   " \xB7 [IButton->Update()] Warning: (layer %d - button %d) has produced an unknown state.\n", l, s);
    return BUTTON_STATE_NORMAL;
}

static void UpdateControl(cInternalButton* in, IButtonData* b, int l, int s) {
    b->laststate = b->state;
    b->fired = 0;  // a new Action state fires anew
    b->state = MouseState(in, b, l, s);
    if (UsesKey(b->type)) {
        if (b->key != 0 && Kandorix.GetKeystate(b->key) != 0 && !in->inputfocus) {
            if (b->keytime == 0) b->keytime = SDL_GetTicks();
            Uint32 now = SDL_GetTicks();
            if (b->keytime + kKeyRepeatMs < now) {
                b->state = BUTTON_STATE_ACTION;
                b->keytime = 0;
            } else {
                b->state = BUTTON_STATE_PRESSED;
            }
        } else {
            b->keytime = 0;
        }
    }
    if (b->state != b->laststate) in->redraw = 1;
}

void Kandorix_IButton::Update() {
    cInternalButton* in = IInternal;
    if (!in) return;
    for (int l = 0; l < BUTTON_LAYERS; ++l) {
        if (!in->layervisible[l]) continue;
        for (int s = 0; s < BUTTON_SLOTS; ++s) {
            IButtonData* b = &in->layer[l][s];
            if (b->free || !b->visible || b->state == BUTTON_STATE_DISABLED) continue;
            UpdateControl(in, b, l, s);
        }
    }
}
