// Sprite animation and drawing: animations and frames chosen by status code,
// their records read and changed, the time-driven animation step with the
// speed factor, placing (optionally smoothed between logic frames by the main
// loop's fractional logic time), and Draw with the hot spot, the cursor's
// protection and the auto-restore background kept on the screen.
#include "graphics/Graphics.h"

#include <math.h>

// ---------------------------------------------------------------------------
// The animation step
// ---------------------------------------------------------------------------

// Ping-Pong inside start..end-1: one frame stays, two alternate, longer
// ranges run forth and back touching each end once.
static void StepPingPong(sSpriteAnim* a, Sint8* dir) {
    // The range covers frames start..end-1, so e - s is the number of frames; a range of one frame
    // keeps that frame.
    int s = a->startFrame, e = a->endFrame, cur = a->curFrame;
    if (e - s == 1) {
        a->curFrame = (Uint16)s;
        return;
    }
    // With two frames the current frame simply swaps with the other one, and dir is set to the way
    // the step went.
    if (e - s == 2) {
        *dir = cur == s ? -1 : 1;
        a->curFrame = (Uint16)(cur == s ? s + 1 : s);
        return;
    }
    // Example with s=0, e=4: the frames run 0,1,2,3,2,1,0,1,… When the step passes the last frame
    // it turns back to e-2, and when it reaches s it turns forward again.
    int n = cur + *dir;
    if (n > e - 1) {
        cur = e - 2;
        *dir = -1;
    } else if (n <= s) {
        cur = s;
        *dir = 1;
    } else {
        cur = n;
    }
    a->curFrame = (Uint16)cur;
}

// Milliseconds the current frame stays, by the speed factor; a frame outside
// the table changes at once.
static Uint32 FrameWait(const sSpriteAnim* a, float factor) {
    // A wait of 0 means the frame is due as soon as any tick has passed since the last step.
    if (a->curFrame >= a->frames) return 0;
    // The division is done in long double so that a very small factor cannot overflow. Example:
    // ms=100 with factor 2 gives 50 ms, and with factor 0.5 gives 200 ms. Results at or past the
    // Uint32 range stop at 0xFFFFFFFF.
    long double q = (long double)a->frameTable[a->curFrame].ms / factor;
    return q >= 4294967295.0L ? 0xFFFFFFFFu : (Uint32)q;
}

// Returns 3 while paused, 2 when no frame was due, and 1 after a step. A paused or stopped sprite
// with an effect but no effect surface is still marked dirty, so the next draw builds that
// surface.
int cInternalSprite::Update() {
    if (iState == SPRITE_PAUSED) {
        if (iEffect && !sEffect) bDirty = 1;
        return 3;
    }
    sSpriteAnim* a = Current();
    // A range that ends at or before its start is stopped; a factor that is
    // not above 0 (or not a number) never makes a frame due.
    if (a->curFrame == a->endFrame || a->endFrame <= a->startFrame || !(fAnimFactor > 0)) {
        if (iEffect && !sEffect) bDirty = 1;
        return 2;
    }
    Uint32 now = SDL_GetTicks();
    // The first call only starts the clock, so the first frame gets its full wait.
    if (iLastTick == 0) iLastTick = now;
    // Elapsed time in modular arithmetic: the tick count may wrap.
    if ((Uint32)(now - iLastTick) <= FrameWait(a, fAnimFactor)) return 2;
    iLastTick = now;
    int cur = a->curFrame, end = a->endFrame;
    switch (a->type) {
        // Loop goes back to startFrame after end-1. One Shot stays on end-1, which IsFinished then
        // reports.
        case ANIM_LOOP: a->curFrame = (Uint16)(cur + 1 <= end - 1 ? cur + 1 : a->startFrame); break;
        case ANIM_ONESHOT: a->curFrame = (Uint16)(cur + 1 <= end - 1 ? cur + 1 : end - 1); break;
        case ANIM_PINGPONG: StepPingPong(a, &cDir); break;
        default: break;
    }
    // Each step marks the sprite dirty, so an effect surface is rebuilt for the new frame.
    bDirty = 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Placing
// ---------------------------------------------------------------------------

// One axis of the smoothed position: between prev and pos by the fraction t
// while that moves the image further from prev; the logical position once
// the fraction falls back.
static void SmoothAxis(double t, float prev, float pos, float* step, float* render) {
    // Example: prev=0, pos=10. With t=0.3 the image renders at 3 and step becomes 3. With t=0.7 it
    // renders at 7. When t wraps to 0.1, d=1 is not above 3, so the image renders at 10 and stays
    // there.
    double i = (1.0 - t) * prev + t * pos;
    double d = fabs(prev - i);
    // Once render has reached pos it stays there until SetPosition starts a new move. SetPosition
    // sets step to -1, so the first interpolation is always taken.
    if (d > *step && *render != pos) {
        *step = (float)d;
        *render = (float)i;
    } else {
        *render = pos;
    }
}

void cInternalSprite::RenderPosition() {
    if (!bSmooth) {
        fRenderX = fPosX;
        fRenderY = fPosY;
        return;
    }
    // Only the fractional part of the logic time is used, as the progress between two logic
    // frames.
    double logic = Kandorix.GetLogicTime();
    double t = logic - floor(logic);
    SmoothAxis(t, fPrevX, fPosX, &fStepX, &fRenderX);
    SmoothAxis(t, fPrevY, fPosY, &fStepY, &fRenderY);
}

void Kandorix_CSprite::SetPosition(int x, int y, int smooth) {
    cInternalSprite* in = IInternal;
    if (!Holds(in)) return;
    // The old logical position becomes the start of the smoothed move. Without smoothing, render
    // simply follows the position in RenderPosition.
    if (smooth > 0) {
        in->bSmooth = 1;
        in->fPrevX = in->fPosX;
        in->fPrevY = in->fPosY;
        in->fStepX = in->fStepY = -1.0f;
    } else {
        in->bSmooth = 0;
    }
    in->fPosX = (float)x;
    in->fPosY = (float)y;
}

// A sprite that is not held reports position 0.
int Kandorix_CSprite::GetPosX() { return Holds(IInternal) ? Floor16(IInternal->fPosX) : 0; }
int Kandorix_CSprite::GetPosY() { return Holds(IInternal) ? Floor16(IInternal->fPosY) : 0; }

// ---------------------------------------------------------------------------
// Frame preparation and drawing
// ---------------------------------------------------------------------------

// Puts the screen under the last drawing back (the auto-restore background).
static void RestoreLastBackground(cInternalSprite* in, SDL_Surface* screen) {
    // rLast supplies only the place. The size of the blit comes from the saved background.
    if (in->bAutoRestore && in->bBGSaved && in->sBackground) SDL_UpperBlit(in->sBackground, 0, screen, &in->rLast);
}

// The order matters. The cursor's background is taken off the area first, then the last background
// is put back. Next, what lies under the new place is saved, and only then is the frame blitted.
// Finally the cursor is redrawn if it was taken off. Returns Update's result, or 0 on failure.
int Kandorix_CSprite::Draw(SDL_Surface* dst) {
    cInternalSprite* in = IInternal;
    if (!Holds(in)) return 0;
    SDL_Surface* screen = Kandorix.screen;
    if (!dst) dst = screen;
    if (!dst)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [CSprite::Draw()] Error: Kandorix.screen was not initialized.\n");
    // Update and RenderPosition run before the frame is prepared, so the drawn cell and place
    // belong to this call.
    if (!in->ValidateClone()) return 0;
    int r = in->Update();
    in->RenderPosition();

    SDL_Rect src;
    int effect = 0;
    SDL_Surface* image = in->PreProcessFrame(&src, &effect);
    if (!image) {
        // Nothing to draw: the sprite's old image leaves the screen.
        if (screen && in->bBGSaved) {
            // A copy of rLast is handed to the cursor, so rLast itself is never passed out.
            SDL_Rect area = in->rLast;
            int restored = ICursor ? ICursor->RestoreBG(&area) : 0;
            RestoreLastBackground(in, screen);
            if (restored == 1 && ICursor) ICursor->CopyBG();
            // With nothing saved, later draws do not restore this area again.
            in->bBGSaved = 0;
        }
        return r;
    }
    const sSpriteAnim* a = in->Current();
    Sint16 hx = a->hotX, hy = a->hotY;
    if (effect) in->AdjustHotSpot(&hx, &hy);

    SDL_Rect d;
    // The hot spot is the point of the image placed at the sprite's position. Example: render
    // x=100 with hotX=16 draws from x=84.
    d.x = (Sint16)(Floor16(in->fRenderX) - hx);
    d.y = (Sint16)(Floor16(in->fRenderY) - hy);
    d.w = src.w;
    d.h = src.h;
    SDL_Rect area = d;
    int restored = ICursor ? ICursor->RestoreBG(&area) : 0;
    if (screen) {
        RestoreLastBackground(in, screen);
        in->rLast.x = d.x;
        in->rLast.y = d.y;
        if (in->bAutoRestore) {
            SDL_Surface* bg = in->sBackground;
            // An effect can change the image's size, so the background is rebuilt whenever the
            // size no longer matches.
            if (!bg || bg->w != d.w || bg->h != d.h) in->MakeBackground(d.w, d.h, 32);
            if (in->sBackground) {
                SDL_Rect under = d;
                // The screen is saved before the blit, so the background holds what lies under the
                // sprite and not the sprite itself.
                SDL_UpperBlit(screen, &under, in->sBackground, 0);
                in->bBGSaved = 1;
            } else {
                in->bBGSaved = 0;
            }
        }
    }
    if (!effect) {
        in->SetColorKey(in->iColorKey);
        in->SetAlpha(in->iAlpha);
        image = in->sSheet;  // a conversion by SetAlpha replaces the sheet
    }
    // A copy is used because SDL_UpperBlit writes the clipped rectangle back into its destination
    // rect.
    SDL_Rect to = d;
    SDL_UpperBlit(image, &src, dst, &to);
    if (restored == 1 && ICursor) ICursor->CopyBG();
    return r;
}

// ---------------------------------------------------------------------------
// Animations and frames
// ---------------------------------------------------------------------------

void Kandorix_CSprite::SetAnimFactor(float factor) {
    // Any value is stored. A factor that is not above 0 makes Update stop stepping.
    if (IInternal) IInternal->fAnimFactor = factor;
}

void Kandorix_CSprite::Pause() {
    if (Holds(IInternal)) IInternal->iState = SPRITE_PAUSED;
}

void Kandorix_CSprite::Resume() {
    if (Holds(IInternal)) IInternal->iState = SPRITE_ACTIVE;
}

int Kandorix_CSprite::IsFinished() {
    if (!Holds(IInternal)) return 1;
    const sSpriteAnim* a = IInternal->Current();
    // A sprite that is not held counts as finished. Loop and Ping-Pong animations never finish.
    return a->type == ANIM_ONESHOT && a->curFrame + 1 == a->endFrame;
}

int Kandorix_CSprite::GetFrame() { return Holds(IInternal) ? IInternal->Current()->curFrame : -1; }
int Kandorix_CSprite::GetAnim() { return Holds(IInternal) ? IInternal->Current()->status : -1; }

int Kandorix_CSprite::SelectAnim(int status) {
    cInternalSprite* in = IInternal;
    if (!Holds(in)) return 0;
    // The first animation with a matching status wins. Duplicate statuses after it are never
    // selected.
    for (int i = 0; i < in->iNumAnims; ++i) {
        sSpriteAnim* a = &in->pAnims[i];
        if (a->status != status) continue;
        // Each animation keeps its own current frame; a One Shot restarts.
        in->iCurrentAnim = i;
        if (a->type == ANIM_ONESHOT) a->curFrame = a->startFrame;
        return 1;
    }
    return LogReturn(0, LOG_LEVEL_WARNING, " \xB7 [CSprite::SelectAnim(%d)] Warning: animation not found.\n", status);
}

int Kandorix_CSprite::SelectFrame(int frame) {
    cInternalSprite* in = IInternal;
    if (!Holds(in)) return 0;
    sSpriteAnim* a = in->Current();
    // The frame is clamped into start..end-1. Example with start 2 and end 5: 9 becomes 4 and 0
    // becomes 2. If end is at or before start, the frame becomes start.
    if (frame > a->endFrame - 1) frame = a->endFrame - 1;
    if (frame < a->startFrame) frame = a->startFrame;
    a->curFrame = (Uint16)frame;
    return 1;
}

void Kandorix_CSprite::GetAnimProperties(int id, unsigned short* type, unsigned short* status, unsigned short* frames,
                                         short* hotX, short* hotY, unsigned short* startFrame,
                                         unsigned short* endFrame) {
    cInternalSprite* in = IInternal;
    // The id counts from 1. A bad id leaves every output untouched, and null outputs are skipped.
    if (!Holds(in) || id < 1 || id > in->iNumAnims) return;
    const sSpriteAnim* a = &in->pAnims[id - 1];
    if (type) *type = a->type;
    if (status) *status = a->status;
    if (frames) *frames = a->frames;
    if (hotX) *hotX = a->hotX;
    if (hotY) *hotY = a->hotY;
    if (startFrame) *startFrame = a->startFrame;
    if (endFrame) *endFrame = a->endFrame;
}

int Kandorix_CSprite::SetAnimProperties(int id, unsigned short type, unsigned short status, short hotX, short hotY,
                                        unsigned short startFrame, unsigned short endFrame) {
    cInternalSprite* in = IInternal;
    if (!Holds(in)) return 0;
    if (id < 1 || id > in->iNumAnims)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [CSprite::SetAnimProperties(%d,%d,%d,%d,%d,%d,%d)] Warning: animation not found.\n", id,
                         type, status, hotX, hotY, startFrame, endFrame);
    // UNCHANGED_ANIM_FIELD keeps a field as it is. Any other type outside the three kinds rejects
    // the whole call before anything is changed.
    if (type != UNCHANGED_ANIM_FIELD && type != ANIM_LOOP && type != ANIM_PINGPONG && type != ANIM_ONESHOT)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [CSprite::SetAnimProperties(%d,%d,%d,%d,%d,%d,%d)] Warning: wrong animation type.\n",
                         id, type, status, hotX, hotY, startFrame, endFrame);
    sSpriteAnim* a = &in->pAnims[id - 1];
    if (type != UNCHANGED_ANIM_FIELD) a->type = type;
    if (status != UNCHANGED_ANIM_FIELD) a->status = status;
    if (hotX != UNCHANGED_ANIM_FIELD) a->hotX = hotX;
    if (hotY != UNCHANGED_ANIM_FIELD) a->hotY = hotY;
    // The start is clamped first, to no more than the current end and the frame count. The end is
    // clamped afterwards, against the new start. Example with 8 frames and an old end of 5: start
    // 6 with end 7 first clamps start to 5, then sets end to 7. curFrame is not moved by this
    // call.
    if (startFrame != UNCHANGED_ANIM_FIELD) {
        unsigned s = startFrame;
        if (s > a->endFrame) s = a->endFrame;
        if (s > a->frames) s = a->frames;
        a->startFrame = (Uint16)s;
    }
    if (endFrame != UNCHANGED_ANIM_FIELD) {
        unsigned e = endFrame < a->startFrame ? a->startFrame : endFrame;
        if (e > a->frames) e = a->frames;
        a->endFrame = (Uint16)e;
    }
    return 1;
}

void Kandorix_CSprite::GetFrameProperties(int id, int frame, unsigned int* ms) {
    cInternalSprite* in = IInternal;
    if (!Holds(in) || id < 1 || id > in->iNumAnims || !ms) return;
    const sSpriteAnim* a = &in->pAnims[id - 1];
    // The frame counts from 1. An invalid frame leaves *ms untouched.
    if (frame < 1 || frame > a->frames) return;
    *ms = a->frameTable[frame - 1].ms;
}

int Kandorix_CSprite::SetFrameProperties(int id, int frame, unsigned int ms) {
    cInternalSprite* in = IInternal;
    if (!Holds(in)) return 0;
    if (id < 1 || id > in->iNumAnims)
        return LogReturn(0, LOG_LEVEL_WARNING, " \xB7 [CSprite::SetFrame(%d,%d,%d)] Warning: animation not found.\n", id,
                         frame, (int)ms);
    sSpriteAnim* a = &in->pAnims[id - 1];
    if (frame < 0 || frame > a->frames)
        return LogReturn(0, LOG_LEVEL_WARNING, " \xB7 [CSprite::SetFrame(%d,%d,%d)] Warning: frame not found.\n", id,
                         frame, (int)ms);
    // Frame 0 gives the same wait to every frame of the animation.
    if (frame == 0)
        for (int f = 0; f < a->frames; ++f) a->frameTable[f].ms = ms;
    else
        a->frameTable[frame - 1].ms = ms;
    return 1;
}

void Kandorix_CSprite::AutoRestore(char on) {
    cInternalSprite* in = IInternal;
    if (!Holds(in)) return;
    int want = on ? 1 : 0;
    // Asking for the state already in place does nothing, so an existing background is kept.
    if (want == in->bAutoRestore) return;
    if (!want) {
        if (in->sBackground) SDL_FreeSurface(in->sBackground);
        in->sBackground = 0;
    } else {
        // The background starts at the frame size, and Draw resizes it as needed. bBGSaved is
        // cleared so nothing is restored before the first save. If memory runs out, auto-restore
        // stays off.
        if (!in->MakeBackground(in->iFrameW, in->iFrameH, 32)) {
            ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [CSprite::AutoRestore(%d)] Error: not enough memory.\n", want);
            return;
        }
        in->bBGSaved = 0;
    }
    in->bAutoRestore = want;
}
