// The screen-effects interface and its blocking fades: an area of the screen
// turns into an image or a colour frame by frame, the alpha step adapting to
// the time frames really take. A fade owns its surfaces for its call only.
#include "graphics/Graphics.h"

#include <new>

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------
Kandorix_IScreenFX::Kandorix_IScreenFX() : IInternal(0), bOwnPrimitives(0) {
    Kandorix_IPrimitives* own = 0;
    if (!IPrimitives) {
        own = new Kandorix_IPrimitives;
        IPrimitives = own;
        bOwnPrimitives = 1;
    }
    IInternal = new cInternalScreenFX;
    IInternal->ownPrimitives = own;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IScreenFX] Interfaz created.\n");
}

// Only the primitives object made by the constructor is deleted, and the
// global pointer is cleared only while it still names that object: another
// one may have been put there since (Kandorix.Init makes its own).
Kandorix_IScreenFX::~Kandorix_IScreenFX() {
    Kandorix_IPrimitives* own = IInternal ? IInternal->ownPrimitives : 0;
    if (bOwnPrimitives && own) {
        if (IPrimitives == own) IPrimitives = 0;
        delete own;
    }
    bOwnPrimitives = 0;
    delete IInternal;
    IInternal = 0;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IScreenFX] Interfaz deleted.\n");
}

int Kandorix_IScreenFX::FadeToImage(SDL_Surface* image, Uint32 ms, SDL_Rect* screenArea, SDL_Rect* imageArea) {
    if (!image) return 0;
    return IInternal->FadeSurface(0, 0, 0, image, ms, screenArea, imageArea);
}

int Kandorix_IScreenFX::FadeToColor(Uint8 r, Uint8 g, Uint8 b, Uint32 ms, SDL_Rect* screenArea) {
    return IInternal->FadeSurface(r, g, b, 0, ms, screenArea, 0);
}

// ---------------------------------------------------------------------------
// Fade loop
// ---------------------------------------------------------------------------
namespace {

SDL_Rect WholeOf(const SDL_Surface* s) {
    SDL_Rect r;
    r.x = r.y = 0;
    r.w = (Uint16)s->w;
    r.h = (Uint16)s->h;
    return r;
}

// SDL writes the clipped rectangle back into the one it is given; every
// blit of the fade gets a fresh copy so the areas stay as asked.
int BlitCopies(SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst, const SDL_Rect* dstRect) {
    SDL_Rect s, d;
    if (srcRect) s = *srcRect;
    if (dstRect) d = *dstRect;
    return SDL_UpperBlit(src, srcRect ? &s : 0, dst, dstRect ? &d : 0);
}

// Milliseconds since t0; a clock that went back counts as no time.
Uint32 TicksSince(Uint32 t0) {
    Sint32 d = (Sint32)(SDL_GetTicks() - t0);
    return d < 0 ? 0 : (Uint32)d;
}

}  // namespace

int cInternalScreenFX::FadeSurface(Uint8 r, Uint8 g, Uint8 b, SDL_Surface* image, Uint32 ms, SDL_Rect* screenArea,
                                   SDL_Rect* imageArea) {
    SDL_Surface* screen = Kandorix.screen;
    if (!screen) return 0;
    SDL_Rect areaA = screenArea ? *screenArea : WholeOf(screen);
    SDL_Rect areaB = imageArea ? *imageArea : WholeOf(image ? image : screen);
    if (areaA.w == 0 || areaA.h == 0 || areaB.w == 0 || areaB.h == 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IScreenFX->FadeSurface(%u)] Error: the fade area is empty.\n", ms);

    SurfaceHolder saved(CreateSurfaceLike(SDL_RLEACCEL, areaA.w, areaA.h, screen));
    if (!saved.surface)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IScreenFX->FadeSurface(%u)] Error: the fade surfaces could not be created (%ux%u).\n", ms,
                         areaA.w, areaA.h);
    BlitCopies(screen, &areaA, saved.surface, 0);

    // The foreground and the part of it that is shown (F).
    SurfaceHolder made;
    SDL_Surface* foreground = 0;
    SDL_Rect areaF;
    if (!image) {
        made.Reset(CreateSurfaceLike(SDL_RLEACCEL, areaA.w, areaA.h, screen));
        if (made.surface) SDL_FillRect(made.surface, 0, SDL_MapRGB(screen->format, r, g, b));
    } else if (HasPerPixelAlpha(image)) {
        // The surface alpha of a per-pixel image does not blend: fade to the
        // image already composed over the background instead.
        made.Reset(CreateSurfaceLike(SDL_RLEACCEL, areaA.w, areaA.h, screen));
        if (made.surface) {
            BlitCopies(saved.surface, 0, made.surface, 0);
            BlitCopies(image, &areaB, made.surface, 0);
        }
    } else if (image->flags & SDL_HWSURFACE) {
        made.Reset(CreateSurfaceLike(SDL_RLEACCEL, areaB.w, areaB.h, image));
        if (made.surface) BlitCopies(image, &areaB, made.surface, 0);
    } else {
        foreground = image;
        areaF = areaB;
    }
    if (!foreground) {
        if (!made.surface)
            return LogReturn(0, LOG_LEVEL_ERROR,
                             " \xB7 [IScreenFX->FadeSurface(%u)] Error: the fade surfaces could not be created (%ux%u).\n",
                             ms, areaA.w, areaA.h);
        foreground = made.surface;
        areaF = WholeOf(foreground);
    }

    // A palette screen cannot show the blend frames: only the last one.
    if (screen->format->BitsPerPixel > 8) {
        SurfaceHolder back;
        if (screen->flags & SDL_HWSURFACE) {
            back.Reset(CreateSurfaceLike(SDL_RLEACCEL, screen->w, screen->h, screen));
            if (!back.surface)
                return LogReturn(0, LOG_LEVEL_ERROR,
                                 " \xB7 [IScreenFX->FadeSurface(%u)] Error: the fade surfaces could not be created (%dx%d).\n",
                                 ms, screen->w, screen->h);
            BlitCopies(screen, 0, back.surface, 0);
        }
        int step = 2, alpha = 0;
        do {
            Uint32 t0 = SDL_GetTicks();
            SDL_SetAlpha(foreground, SDL_SRCALPHA, (Uint8)alpha);
            if (back.surface) {
                BlitCopies(saved.surface, 0, back.surface, &areaA);
                BlitCopies(foreground, &areaF, back.surface, &areaA);
                SDL_SetAlpha(back.surface, 0, 0);
                BlitCopies(back.surface, 0, screen, 0);
            } else {
                BlitCopies(saved.surface, 0, screen, &areaA);
                BlitCopies(foreground, &areaF, screen, &areaA);
            }
            // Show the frame for at least its share of the duration, by flipping again.
            Uint32 share = ms / (Uint32)(255 / step), elapsed;
            do {
                if ((screen->flags & SDL_DOUBLEBUF) && back.surface) BlitCopies(back.surface, 0, screen, 0);
                SDL_Flip(screen);
                elapsed = TicksSince(t0);
            } while (elapsed < share);
            // The remaining frames at this pace would overrun: larger steps.
            if ((uint64_t)elapsed * (uint64_t)((255 - alpha) / step) > ms) step += 2;
            alpha += step;
        } while (alpha <= 254);
    }

    SDL_SetAlpha(foreground, 0, 0);
    BlitCopies(foreground, &areaF, screen, &areaA);
    SDL_Flip(screen);
    return 1;
}
