// Drawing of the controls: each shown control paints the image of its state
// and type (slider knobs, progress cells, input box text with its caret),
// controls in Action fire once per Action state (callbacks, check toggles),
// and a selected input box takes the keyboard for its text.
#include "gui/Gui.h"

// A held key repeats its edit after this many milliseconds.
static const Uint32 kEditRepeatMs = 150;
// The caret shows for the first 501 ms of every second.
static const Uint32 kCaretOnMs = 500;

// Indexes into keytimes: Delete/Backspace, Space, and k - 30 for key code k.
static const int kClassErase = 0, kClassSpace = 1, kClassOffset = 30;

static void DrawImage(Kandorix_CTile* t, int x, int y) {
    if (!t) return;
    t->SetPosition(x, y);
    t->Draw(0, 0);
}

static int KeyHeld(int code) { return Kandorix.GetKeystate(code) != 0; }

// ---------------------------------------------------------------------------
// Sliders and progress bars
// ---------------------------------------------------------------------------

// A slider without a usable scale (range 0 or below, or a Normal image of
// 50 pixels or less) keeps its knob at the left end of its box.
static int SliderScales(const IButtonData* b) { return b->range > 0 && cInternalButton::ImageW(b) > 50; }

void cInternalButton::DrawKnob(IButtonData* b) {
    if (!b->tilepress) return;
    int wN = ImageW(b), hN = ImageH(b);
    int wP = b->tilepress->GetSizeX(), hP = b->tilepress->GetSizeY();
    int x = b->xposition + 25;
    if (SliderScales(b)) {
        // Product and sum are 32-bit ones, as the knob positions were always
        // computed: a value read from a block may carry them past an int,
        // and they wrap.
        Sint32 product = (Sint32)((Uint32)b->value * (Uint32)(wN - wP - 50));
        x = (int)((Uint32)x + (Uint32)(product / b->range));
    }
    DrawImage(b->tilepress, x, hN / 2 - hP / 2 + b->yposition);
}

// The value under the mouse of a pressed slider.
static void SlideToMouse(IButtonData* b) {
    if (!SliderScales(b)) return;
    int span = cInternalButton::ImageW(b) - 50;
    int t = (int)((float)span / (float)b->range);
    int u = (Kandorix.mouseX - b->xposition - 25) + t / 2;
    b->value = (Sint32)((int64_t)b->range * u / span);
}

void cInternalButton::DrawCells(IButtonData* b) {
    int X = b->xposition, Y = b->yposition;
    if (b->state == BUTTON_STATE_DISABLED) {
        if (!b->tileoff) return;
        int w = b->tileoff->GetSizeX();
        for (int i = 0; i < b->range; ++i) DrawImage(b->tileoff, X + i * w, Y);
        b->tileoff->SetPosition(X, Y);
        return;
    }
    int w = ImageW(b);
    for (int i = 0; i < b->range; ++i) DrawImage(i < b->value ? b->tilenormal : b->tilepress, X + i * w, Y);
    if (b->tilenormal) b->tilenormal->SetPosition(X, Y);
    if (b->tilepress) b->tilepress->SetPosition(X, Y);
}

// ---------------------------------------------------------------------------
// Input boxes
// ---------------------------------------------------------------------------

static void PutText(IButtonData* b, int withCaret) {
    if (!b->font || !Kandorix.screen) return;
    SDL_Rect clip = b->textrect;
    if (withCaret) {
        unsigned char shown = SDL_GetTicks() % 1000 <= kCaretOnMs;
        b->font->PutStringWithCursor(Kandorix.screen, clip.x, clip.y, b->text, (int)strlen(b->text), &clip, shown);
    } else {
        b->font->PutString(Kandorix.screen, clip.x, clip.y, b->text, &clip);
    }
}

// Whether piece can be appended: it must fit the text rectangle in the
// font and the text's 31 characters (SDL names some keys with many). The
// width is a 64-bit one: a font's kerning may be any 32-bit value.
static int Fits(IButtonData* b, const char* piece) {
    size_t len = strlen(b->text);
    if (len + strlen(piece) > BUTTON_TEXT_MAX) return 0;
    Kandorix_CFont* f = b->font;
    int64_t width = (int64_t)f->StringWidth(b->text) + f->StringWidth(piece) + (int64_t)f->GetKerning() * (int64_t)len;
    return width < (int)(Uint16)b->textrect.w - 1;
}

static void Append(IButtonData* b, const char* piece) {
    size_t len = strlen(b->text);
    CopyBounded(b->text + len, piece, sizeof(b->text) - len);
}

void cInternalButton::EditText(IButtonData* b) {
    if (!b->font) return;
    if ((KeyHeld(SDLK_DELETE) || KeyHeld(SDLK_BACKSPACE)) && keytimes[kClassErase] + kEditRepeatMs < SDL_GetTicks()) {
        size_t len = strlen(b->text);
        if (len > 0) b->text[len - 1] = 0;
        keytimes[kClassErase] = SDL_GetTicks();
    }
    if (strlen(b->text) > BUTTON_TEXT_MAX - 1) return;
    if (KeyHeld(SDLK_SPACE) && keytimes[kClassSpace] + kEditRepeatMs < SDL_GetTicks()) {
        if (Fits(b, " ")) Append(b, " ");
        keytimes[kClassSpace] = SDL_GetTicks();
    }
    for (int k = 33; k <= 122; ++k) {
        if (k >= 65 && k <= 90) continue;  // SDL has no key codes for capitals
        Uint32& last = keytimes[k - kClassOffset];
        if (!KeyHeld(k) || last + kEditRepeatMs >= SDL_GetTicks()) continue;
        const char* name = SDL_GetKeyName((SDLKey)k);
        if (name && Fits(b, name)) Append(b, name);
        last = SDL_GetTicks();
    }
}

// ---------------------------------------------------------------------------
// One control
// ---------------------------------------------------------------------------

// The look of a check button: Normal while unchecked (1), Pressed otherwise.
static Kandorix_CTile* CheckLook(const IButtonData* b) { return b->range == 1 ? b->tilenormal : b->tilepress; }

int cInternalButton::DrawControl(IButtonData* b, int l, int* result, const sDrawGuard& guard) {
    int X = b->xposition, Y = b->yposition;
    int type = b->type;
    switch (b->state) {
        case BUTTON_STATE_NORMAL:
            if (type == BUTTON_SLIDER) {
                DrawImage(b->tilenormal, X, Y);
                DrawKnob(b);
            } else if (type == BUTTON_PROGRESSBAR) {
                DrawCells(b);
            } else if (type == BUTTON_CHECK) {
                DrawImage(CheckLook(b), X, Y);
            } else if (type == BUTTON_INPUTBOX) {
                DrawImage(b->tilenormal, X, Y);
                PutText(b, 0);
            } else {
                DrawImage(b->tilenormal, X, Y);
            }
            break;
        case BUTTON_STATE_SELECTED:
            if (type == BUTTON_COMPLEX) {
                DrawImage(b->tileselect, X, Y);
            } else if (type == BUTTON_CHECK) {
                DrawImage(CheckLook(b), X, Y);
            } else if (type == BUTTON_NORMAL || type == BUTTON_ICON) {
                DrawImage(b->tilenormal, X, Y);
                if (b->colorselect != 0 && IPrimitives && Kandorix.screen)
                    IPrimitives->RectangleColor(Kandorix.screen, b->x1, b->y1, b->x2, b->y2, b->colorselect);
            } else if (type == BUTTON_INPUTBOX) {
                EditText(b);
                DrawImage(b->tilepress, X, Y);
                PutText(b, 1);
                redraw = 1;  // the caret blinks and typed keys show
                inputfocus = 1;
            } else if (type == BUTTON_SLIDER) {
                DrawImage(b->tilenormal, X, Y);
                DrawKnob(b);
            } else if (type == BUTTON_PROGRESSBAR) {
                DrawImage(b->tilenormal, X, Y);
            }
            break;
        case BUTTON_STATE_PRESSED:
            if (type == BUTTON_SLIDER) {
                DrawImage(b->tilenormal, X, Y);
                SlideToMouse(b);
                DrawKnob(b);
            } else if (type == BUTTON_CHECK) {
                DrawImage(CheckLook(b), X, Y);
            } else if (type == BUTTON_INPUTBOX) {
                DrawImage(b->tilepress, X, Y);
                PutText(b, 0);
            } else if (type != BUTTON_PROGRESSBAR) {
                DrawImage(b->tilepress, X, Y);
            }
            break;
        case BUTTON_STATE_ACTION:
            if (type == BUTTON_CHECK) {
                // It toggles once per Action state; every painting of that
                // state shows the look from before the toggle.
                if (!b->fired) {
                    b->fired = 1;
                    b->range = b->range == 1 ? 4 : 1;
                    *result = b->id;
                }
                DrawImage(b->range == 4 ? b->tilenormal : b->tilepress, X, Y);
            } else if (type == BUTTON_PROGRESSBAR) {
                DrawImage(b->tilenormal, X, Y);
            } else {
                if (!b->fired) {
                    b->fired = 1;
                    *result = b->id;
                    if (b->function) {
                        Uint32 serial = b->serial;
                        b->function(b->param1, b->param2);
                        if (!guard.alive) return 0;  // it ended the interface: b and this are gone
                        // The callback may have removed, replaced or hidden the control.
                        if (b->free || b->serial != serial || !b->visible || !layervisible[l]) return 1;
                    }
                }
                DrawImage(b->tilenormal, b->xposition, b->yposition);
                if (b->type == BUTTON_SLIDER) DrawKnob(b);
            }
            break;
        case BUTTON_STATE_DISABLED:
            if (type == BUTTON_PROGRESSBAR)
                DrawCells(b);
            else
                DrawImage(b->tileoff, X, Y);
            break;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The interface
// ---------------------------------------------------------------------------

int Kandorix_IButton::Draw() {
    cInternalButton* in = IInternal;
    if (!in) return -1;
    SDL_Surface* screen = Kandorix.screen;
    if (!screen)
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IButton->Draw()] Error: Kandorix.screen was not initialized.\n");
    if (screen->flags & SDL_DOUBLEBUF) in->redraw = 1;
    if (!in->redraw) return -1;
    in->redraw = 0;
    in->inputfocus = 0;
    int result = -1;
    sDrawGuard guard = {1, in->drawing};
    in->drawing = &guard;
    // Layer and slot are tested afresh at every step: a callback may remove
    // controls or switch layers while the scan goes on.
    for (int l = 0; l < BUTTON_LAYERS; ++l)
        for (int s = 0; s < BUTTON_SLOTS && in->layervisible[l]; ++s) {
            IButtonData* b = &in->layer[l][s];
            if (b->free || !b->visible) continue;
            if (!in->DrawControl(b, l, &result, guard)) return result;
        }
    in->drawing = guard.outer;
    return result;
}

void Kandorix_IButton::ForceDraw() {
    if (IInternal) IInternal->redraw = 1;
}

int Kandorix_IButton::WhoIsSelected() {
    cInternalButton* in = IInternal;
    if (!in) return -1;
    for (int l = 0; l < BUTTON_LAYERS; ++l) {
        if (!in->layervisible[l]) continue;
        for (int s = 0; s < BUTTON_SLOTS; ++s) {
            IButtonData* b = &in->layer[l][s];
            if (b->free || !b->visible) continue;
            if (b->state == BUTTON_STATE_SELECTED || b->state == BUTTON_STATE_PRESSED) return b->id;
            if (b->state == BUTTON_STATE_DISABLED && MouseInside(b)) return b->id;
        }
    }
    return -1;
}
