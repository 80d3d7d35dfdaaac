// The main object: configuration record and shared fields, start-up of SDL and
// of every interface, the video mode, shut-down with its leak report, the
// cursor-safe screen blit and the display-format test (the main-loop step is
// 04_MainLoop.cpp). Owns the exported objects `ILogSystem` and `Kandorix` (built in that
// order, destroyed in the reverse one) and the interface pointers.
#include "core/CoreLocal.h"

#include <math.h>
#include <stdlib.h>
#include <ucl/ucl.h>

#include <string>

// Built in this order at load, destroyed in the reverse order at unload.
Kandorix_ILogSystem ILogSystem;
Kandorix_Main Kandorix;

Kandorix_IStuffDPF* IStuffDPF = 0;
Kandorix_IImage* IImage = 0;
Kandorix_ICursor* ICursor = 0;
Kandorix_IPrimitives* IPrimitives = 0;
Kandorix_IButton* IButton = 0;
Kandorix_IScreenFX* IScreenFX = 0;
Kandorix_ITimeSystem* ITimeSystem = 0;
Kandorix_INetwork* INetwork = 0;
Kandorix_IVideo* IVideo = 0;
Kandorix_ISoundFX* ISoundFX = 0;

thread_local bool tOnServerThread = false;

int iNumDisplays = 0;
int iNumDisplaysDone = 0;

static const char* kVersion = "Kandorix SDK Linux v4.99 (build 2800)";
static const char* kCopyright = "(c) 2026 The Kandorix team";

static void DefaultConfig(Kandorix_Main::sConfig& c) {
    c.title = "Kandorix SDK Application";
    c.icon = 0;
    c.mtFriendly = 0;
    c.renderer = 1;
    c.accel = 1;
    c.window = 1;
    c.colorDepth = 0;
    c.resolutionX = 640;
    c.resolutionY = 480;
    c.audioEnable = 0;
    c.audioFormat = 0x8008;
    c.audioFrequency = 11025;
    c.audioMode = 1;
    c.audioBuffer = 4096;
    c.musicVolume = 128;
    c.soundVolume = 128;
}

Kandorix_Main::Kandorix_Main() {
    IInternal = new cInternalMain;
    cInternalMain* in = IInternal;
    in->bInit = 0;
    in->bCRCReady = 0;
    in->pCRCTable = 0;
    in->iCRCPath = 0;
    in->mti = 625;
    memset(in->mt, 0, sizeof(in->mt));
    CopyBounded(in->szVersion, kVersion, sizeof(in->szVersion));
    CopyBounded(in->szCopyright, kCopyright, sizeof(in->szCopyright));
    screen = 0;
    mouseX = mouseY = 0;
    in->keystate = 0;
    liveTileCount = liveSpriteCount = liveFontCount = 0;
    mouseButtons = mousePrevButtons = 0;
    hwDirectX = 0;
    initTicks = 0xFFFFFFFF;
    memset(in->xml, 0, sizeof(in->xml));
    in->pRenderCallback = 0;
    DefaultConfig(config);
    in->iLogicState = 0;
    in->iLogicTicks = in->iLogicPrevTicks = 0;
    in->iLogicPending = 0;
    in->fElapsed = in->fFramesDue = in->fLogicTime = 0;
    in->iRenderTicks = in->iRenderPrevTicks = 0;
    in->fRenderTime = 0;
    // The CRC table is built here, at load, before any thread can ask for it.
    in->InitCRC32();
}

Kandorix_Main::~Kandorix_Main() {
    cInternalMain* in = IInternal;
    if (in->bCRCReady) delete[] in->pCRCTable;
    in->pCRCTable = 0;
    in->bCRCReady = 0;
    CloseXMLSlots(in);
    delete in;
    IInternal = 0;
}

// ---------------------------------------------------------------------------
// Start-up and shut-down
// ---------------------------------------------------------------------------
void StopFailedSubsystems(Uint32 flags) {
    std::string why = SDL_GetError();
    SDL_QuitSubSystem(flags);
    SDL_SetError("%s", why.c_str());
}

int Kandorix_Main::Init(unsigned int flags) {
    cInternalMain* in = IInternal;
    if (in->bInit)
        return LogReturn(1, LOG_LEVEL_WARNING,
                         " \xB7 [Kandorix.Init()] Warning: Kandorix is already initiated; call Quit first.\n");
    if (!in->GetCPUFeatures()) return -1;
    Uint32 running = SDL_WasInit(SDL_INIT_EVERYTHING);
    if (SDL_Init(flags) != 0) {
        StopFailedSubsystems(flags & ~running);  // only what was not running before this call
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [Kandorix.Init()] Error: Couldn\xB4t initialize SDL 1.2: %s\n",
                         SDL_GetError());
    }
    IStuffDPF = new Kandorix_IStuffDPF;
    IImage = new Kandorix_IImage;
    ICursor = new Kandorix_ICursor;
    IPrimitives = new Kandorix_IPrimitives;
    IButton = new Kandorix_IButton;
    IScreenFX = new Kandorix_IScreenFX;
    ITimeSystem = new Kandorix_ITimeSystem;
    INetwork = new Kandorix_INetwork;
    IVideo = new Kandorix_IVideo;
    ISoundFX = new Kandorix_ISoundFX;
    ISoundFX->NoInit();
    if (ucl_init() != UCL_E_OK)
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [Kandorix.Init()] Error: UCL failed to initiate\n");
    initTicks = SDL_GetTicks();
    in->bInit = 1;
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Kandorix successfully initiated.\n");
    return 1;
}

template <class T>
static void DeleteInterface(T*& p) {
    delete p;
    p = 0;
}

void Kandorix_Main::Quit() {
    cInternalMain* in = IInternal;
    if (!in->bInit) return;
    if (tOnServerThread) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [Kandorix.Quit()] Error: called on the network's server thread (from the "
                                        "CoreServer callback), whose network it would free; call it from the "
                                        "application's thread.\n");
        return;
    }
    DeleteInterface(ISoundFX);
    DeleteInterface(IVideo);
    DeleteInterface(INetwork);
    DeleteInterface(ITimeSystem);
    DeleteInterface(IScreenFX);
    DeleteInterface(IButton);
    DeleteInterface(IPrimitives);
    DeleteInterface(ICursor);
    DeleteInterface(IImage);
    DeleteInterface(IStuffDPF);
    if (config.icon) {
        SDL_FreeSurface(config.icon);
        config.icon = 0;
    }
    SDL_Quit();
    screen = 0;  // SDL_Quit freed it
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 [Debug] Info: Number of display formats %d - Done %d\n", iNumDisplays,
                   iNumDisplaysDone);
    if (liveTileCount)
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       "\n \xB7 [CTiles] Warning! your application have left %d tiles without deleting.",
                       liveTileCount);
    if (liveSpriteCount)
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       "\n \xB7 [CSprites] Warning! your application have left %d sprites without deleting.",
                       liveSpriteCount);
    if (liveFontCount)
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       "\n \xB7 [CFonts] Warning! your application have left %d fonts without deleting.",
                       liveFontCount);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Kandorix successfully closed.\n\n");
    in->bInit = 0;
}

void Kandorix_Main::CleanUp() {
    // SDL 1.2 does not export its keyboard reset: release every pressed key by hand.
    int count = 0;
    Uint8* keys = SDL_GetKeyState(&count);
    for (int k = 0; keys && k < count; ++k) {
        if (!keys[k]) continue;
        keys[k] = 0;
        SDL_Event up;
        memset(&up, 0, sizeof(up));
        up.type = SDL_KEYUP;
        up.key.type = SDL_KEYUP;
        up.key.state = SDL_RELEASED;
        up.key.keysym.sym = (SDLKey)k;
        SDL_PushEvent(&up);
    }
    SDL_SetModState(KMOD_NONE);
    if (ITimeSystem) ITimeSystem->Init(1);
}

// ---------------------------------------------------------------------------
// Video mode
// ---------------------------------------------------------------------------
struct sBackend {
    Uint8 code;
    const char* name;
};
static const sBackend kBackends[] = {{2, "windib"}, {4, "directx"}, {64, "glSDL"},
                                     {8, "x11"},    {16, "fbcon"},  {32, "dga"}};

static const char* BackendName(Uint8 code) {
    switch (code) {  // the back ends that can be asked for by name here
        case 8: return "x11";
        case 16: return "fbcon";
        case 32: return "dga";
        case 64: return "glSDL";
        default: return 0;
    }
}

static Uint32 SurfaceFlags(const Kandorix_Main::sConfig& c) {
    Uint32 flags = 0;
    if (c.accel == 2) flags = SDL_HWSURFACE | SDL_DOUBLEBUF;
    else if (c.accel == 3) flags = SDL_HWSURFACE;
    if (c.window == 0) flags |= SDL_FULLSCREEN;
    return flags;
}

static int RestartVideo(Kandorix_Main* m) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m->screen = 0;  // stopping the video subsystem freed it
    const char* name = BackendName(m->config.renderer);
    if (name) {
        setenv("SDL_VIDEODRIVER", name, 1);
        ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [Kandorix.SetVideoMode()] Info: setting '%s' backend for Linux\n", name);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == -1) {
        StopFailedSubsystems(SDL_INIT_VIDEO);
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.SetVideoMode()] Error: could not initialize SDL video system (%s).\n",
                         SDL_GetError());
    }
    return 1;
}

static void AdoptChosenBackend(Kandorix_Main::sConfig& c) {
    char name[20] = {0};
    if (!SDL_VideoDriverName(name, sizeof(name))) return;
    for (size_t i = 0; i < sizeof(kBackends) / sizeof(kBackends[0]); ++i)
        if (strcmp(name, kBackends[i].name) == 0) c.renderer = kBackends[i].code;
}

static void WarnAboutGivenMode(Kandorix_Main* m, Uint32 asked) {
    SDL_Surface* s = m->screen;
    if (s->format->BitsPerPixel == 24)
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [Kandorix.SetVideoMode()] Warning: your desktop is using 24bpp.\n   This color depth is "
                       "very slow and could cause problems. Try to change it or to run at fullscreen.\n");
    if (m->config.renderer == 4 && m->config.accel != 1) m->hwDirectX = 1;
    if ((asked & SDL_HWSURFACE) && !(s->flags & SDL_HWSURFACE))
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [Kandorix.SetVideoMode()] Warning: running on software mode instead "
                                          "of your requested hardware mode.\n");
    if ((asked & SDL_DOUBLEBUF) && !(s->flags & SDL_DOUBLEBUF))
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [Kandorix.SetVideoMode()] Warning: using a single-buffer instead of "
                                          "your requested double-buffer.\n");
    if ((s->flags & SDL_FULLSCREEN) && !(asked & SDL_FULLSCREEN))
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [Kandorix.SetVideoMode()] Warning: running on a full screen instead "
                                          "of your requested window mode.\n");
    if ((asked & SDL_FULLSCREEN) && !(s->flags & SDL_FULLSCREEN))
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [Kandorix.SetVideoMode()] Warning: running on a window mode instead "
                                          "of your requested full screen.\n");
}

// The largest screens the kit asks SDL for. 2^28 pixels is eight times a
// 7680 x 4320 display, and at 32 bits per pixel its buffer (1 GiB) still fits
// the int that SDL 1.2 computes it in: larger modes made classic SDL's dummy
// driver write past its buffer and sdl12-compat allocate and touch many
// gigabytes. A row's length must fit SDL 1.2's 16-bit pitch: a longer one
// wraps, and SDL draws past the screen's pixels (16384 pixels at 32 bits).
static const Uint32 kMostScreenPixels = (Uint32)1 << 28;
static const Uint32 kMostRowBytes = 65535;

// The depths SDL 1.2 draws in. Classic SDL's dummy driver sizes its screen
// in whole bytes per pixel, so at 12, 15, 17 or 31 bits its fills and blits
// write past the pixels; the other drivers take 15 bits.
static bool DrawnDepth(Uint32 depth) {
    if (depth == 15) {
        char driver[16] = {0};
        return !SDL_VideoDriverName(driver, sizeof(driver)) || strcmp(driver, "dummy") != 0;
    }
    return depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Why SDL is not asked for the mode (null: it is asked). depth 0 is the desktop's.
static const char* ModeBeyondLimits(const Kandorix_Main::sConfig& c, const SDL_VideoInfo* info) {
    Uint32 depth = c.colorDepth;
    if (depth == 0) depth = info && info->vfmt ? info->vfmt->BitsPerPixel : 32;
    if (!DrawnDepth(depth)) return "a colour depth this video driver cannot draw in";
    if ((Uint32)c.resolutionX * c.resolutionY > kMostScreenPixels)
        return "more than 268435456 pixels (16384 x 16384), which no display has";
    if ((Uint32)c.resolutionX * ((depth + 7) / 8) > kMostRowBytes)
        return "a row of more than 65535 bytes, which SDL 1.2 cannot hold";
    return 0;
}

// SDL 1.2's drivers release the old mode's pixels before they try a new mode,
// and a try that fails leaves SDL's screen holding the released pixels, which
// SDL_Quit would free a second time. So after a failure the mode that SDL had
// is set again: SDL holds a consistent screen of its own, while the library's
// screen stays null, as the failure says.
struct sVideoMode {
    int w, h, bpp;
    Uint32 flags;
};

static bool CurrentMode(sVideoMode* out) {
    const SDL_Surface* s = SDL_GetVideoSurface();
    if (!s) return false;
    out->w = s->w;
    out->h = s->h;
    out->bpp = s->format->BitsPerPixel;
    out->flags = s->flags & (SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_FULLSCREEN);
    return true;
}

int Kandorix_Main::SetVideoMode() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.SetVideoMode()] Error: SDL_INIT_VIDEO was not initialized.\n");
    if (config.renderer != 1) {
        if (!RestartVideo(this)) return 0;
    } else {
        AdoptChosenBackend(config);
    }
    Uint32 flags = SurfaceFlags(config);
    if (config.icon) SDL_WM_SetIcon(config.icon, 0);
    SDL_WM_SetCaption(config.title ? config.title : "", 0);
    if (config.colorDepth == 24) {
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [Kandorix.SetVideoMode()] Warning: a you have tried to set a video "
                                          "mode with 24bpp.\n   It was changed to 32bpp.\n");
        config.colorDepth = 32;
    }
    if (config.window == 0 && config.colorDepth == 0) config.colorDepth = 32;
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (config.window != 0 && config.colorDepth != 0 && info && info->vfmt &&
        info->vfmt->BitsPerPixel != config.colorDepth)
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [Kandorix.SetVideoMode()] Warning: running in window mode using different color depth "
                       "of your desktop will slow down the application.\n");
    if (const char* beyond = ModeBeyondLimits(config, info)) {
        screen = 0;  // as when SDL refuses a mode
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.SetVideoMode()] Error: Couldn\xB4t set video mode %dx%d with %dbpp: %s\n",
                         config.resolutionX, config.resolutionY, config.colorDepth, beyond);
    }
    sVideoMode previous;
    bool hadMode = CurrentMode(&previous);
    screen = SDL_SetVideoMode(config.resolutionX, config.resolutionY, config.colorDepth, flags);
    if (!screen) {
        std::string why = SDL_GetError();
        if (hadMode) SDL_SetVideoMode(previous.w, previous.h, previous.bpp, previous.flags);
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.SetVideoMode()] Error: Couldn\xB4t set video mode %dx%d with %dbpp: %s\n",
                         config.resolutionX, config.resolutionY, config.colorDepth, why.c_str());
    }
    // A new screen starts black on every SDL (sdl12-compat leaves its pixels as they were).
    SDL_FillRect(screen, 0, 0);
    WarnAboutGivenMode(this, flags);
    return 1;
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------
int BlitTakesPair(SDL_Surface* src, SDL_Surface* dst) {
    SDL_Rect none = {0, 0, 0, 0}, at = {0, 0, 0, 0};
    return SDL_UpperBlit(src, &none, dst, &at) == 0;
}

void Kandorix_Main::FreeSurface(SDL_Surface*& surface) {
    if (!surface)
        return ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [Kandorix.FreeSurface()] Warning: an attempt to free twice a "
                                                 "surface was detected and avoided.\n");
    SDL_FreeSurface(surface);
    surface = 0;
}

// The area a blit covers, as the cursor's protection must see it: SDL reads
// only x and y of the destination rectangle (none: 0, 0) and takes the size
// from the source rectangle, or the whole source.
static SDL_Rect BlitArea(const SDL_Surface* src, const SDL_Rect* srcRect, const SDL_Rect* dstRect) {
    SDL_Rect area;
    area.x = dstRect ? dstRect->x : 0;
    area.y = dstRect ? dstRect->y : 0;
    area.w = srcRect ? srcRect->w : (Uint16)src->w;
    area.h = srcRect ? srcRect->h : (Uint16)src->h;
    return area;
}

int Kandorix_Main::Blit(SDL_Surface* src, SDL_Rect* srcRect, SDL_Surface* dst, SDL_Rect* dstRect) {
    if (!screen || dst != screen || !ICursor || !src) return SDL_UpperBlit(src, srcRect, dst, dstRect);
    SDL_Rect area = BlitArea(src, srcRect, dstRect);
    int restored = ICursor->RestoreBG(&area);
    int result = SDL_UpperBlit(src, srcRect, dst, dstRect);
    if (restored) ICursor->CopyBG();
    return result;
}

int CheckSurfaceFormat(SDL_Surface* surface) {
    ++iNumDisplays;
    SDL_Surface* scr = Kandorix.screen;
    if (!scr || !surface || SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0;
    const SDL_PixelFormat* a = surface->format;
    const SDL_PixelFormat* b = scr->format;
    if (a->BytesPerPixel == b->BytesPerPixel && a->Rmask == b->Rmask && a->Gmask == b->Gmask &&
        a->Bmask == b->Bmask && a->Amask == b->Amask)
        return 0;
    ++iNumDisplaysDone;
    return 1;
}
