// The paced main-loop step: hands over pending events, runs the logic frames
// that elapsed time made due (input refresh, cursor coordinates, button state
// machine), renders at the render rate through the render callback and sleeps
// the configured milliseconds at the end of each cycle.
#include "core/CoreLocal.h"

#include <math.h>

// The event type Update hands over when nothing is due.
static const Uint8 kIdleEventType = 30;

void cInternalMain::RefreshInput(Kandorix_Main* m) {
    ITimeSystem->IncLF();
    SDL_PumpEvents();
    m->mousePrevButtons = m->mouseButtons;
    if (ICursor) ICursor->SaveCoordinates(m->mouseX, m->mouseY);
    m->mouseButtons = SDL_GetMouseState(&m->mouseX, &m->mouseY);
    keystate = SDL_GetKeyState(0);
    if (IButton) IButton->Update();
}

// Frames due over ms milliseconds at rate frames per second: exact for whole
// results, unlike a product with 0.001.
static double FramesDue(int rate, Sint32 ms) { return (double)rate * (double)ms / 1000.0; }

void cInternalMain::RenderStep(Kandorix_Main* m) {
    if (!m->screen) return;
    int rfr = ITimeSystem->GetDesiredRFR();
    if (rfr > 0) {
        iRenderTicks = SDL_GetTicks();
        Sint32 ms = (Sint32)(iRenderTicks - iRenderPrevTicks);
        fElapsed = ms / 1000.0;
        fFramesDue = FramesDue(rfr, ms);
        if (floor(fRenderTime + fFramesDue) - floor(fRenderTime) < 1) return;
        fRenderTime += fFramesDue;
        iRenderPrevTicks = iRenderTicks;
    }
    if (pRenderCallback) {
        pRenderCallback(iLogicState == 1 ? 1 : 0);
        iLogicState = 2;
        // The callback may have shut the library down (a "Quit" entry of the GUI).
        if (!m->screen || !ITimeSystem) return;
    }
    if (ICursor) ICursor->Update();
    SDL_Flip(m->screen);
    ITimeSystem->IncRF();
}

int Kandorix_Main::Update(SDL_Event* ev) {
    cInternalMain* in = IInternal;
    if (ev) {
        if (ITimeSystem && SDL_PollEvent(ev)) return 1;
        ev->type = kIdleEventType;
    }
    if (!ITimeSystem) return 1;  // not initialised: nothing to pace

    int lfr = ITimeSystem->GetDesiredLFR();
    if (lfr > 0) {
        if (in->iLogicState == 0) {
            in->iLogicTicks = SDL_GetTicks();
            Sint32 ms = (Sint32)(in->iLogicTicks - in->iLogicPrevTicks);
            in->fElapsed = ms / 1000.0;
            in->fFramesDue = FramesDue(lfr, ms);
            in->iLogicPending = (int)(floor(in->fLogicTime + in->fFramesDue) - floor(in->fLogicTime));
        }
        if (in->iLogicPending != 0) {
            --in->iLogicPending;
            in->iLogicState = 1;
            in->RefreshInput(this);
            return 0;
        }
        in->fLogicTime += in->fFramesDue;
        in->RenderStep(this);
    } else {
        in->RefreshInput(this);
        in->RenderStep(this);
    }
    if (!ITimeSystem) return 1;  // the render callback shut the library down

    ITimeSystem->Update();
    in->iLogicState = 0;
    in->iLogicPrevTicks = in->iLogicTicks;
    if (config.mtFriendly > 0) SDL_Delay((Uint32)config.mtFriendly);
    return ITimeSystem->GetDesiredLFR() > 0 ? 1 : 0;
}

void Kandorix_Main::SetRenderCallback(RenderCallback fn) { IInternal->pRenderCallback = fn; }

float Kandorix_Main::GetLogicTime() { return (float)IInternal->fLogicTime; }

Uint8 Kandorix_Main::GetKeystate(int key) {
    if (!IInternal->keystate || key < 0 || key >= SDLK_LAST) return 0;
    return IInternal->keystate[key];
}

char* Kandorix_Main::GetVersion() { return IInternal->szVersion; }

char* Kandorix_Main::GetCopyright() { return IInternal->szCopyright; }
