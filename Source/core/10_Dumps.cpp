// Diagnostic dumps of the main object: the library's version, one surface,
// the audio driver with the mixer's format and the video driver with the
// screen, each written to the log at level 0, one message per line. Owns
// nothing.
#include "core/Core.h"

static const char* YesNo(int on) { return on ? "yes" : "no"; }

void Kandorix_Main::PrintVersion() {
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 %s\n%s\nCompiled on %s %s\n", IInternal->szVersion, IInternal->szCopyright,
                   __DATE__, __TIME__);
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------
struct sFlagName {
    Uint32 flag;
    const char* name;
};

// Each name ends with a blank so that names joined one after another stay apart.
static const sFlagName kSurfaceFlags[] = {
    {SDL_ASYNCBLIT, "SDL_ASYNCBLIT "}, {SDL_FULLSCREEN, "SDL_FULLSCREEN "},   {SDL_DOUBLEBUF, "SDL_DOUBLEBUF "},
    {SDL_HWACCEL, "SDL_HWACCEL "},     {SDL_SRCCOLORKEY, "SDL_SRCCOLORKEY "}, {SDL_RLEACCEL, "SDL_RLEACCEL "},
    {SDL_SRCALPHA, "SDL_SRCALPHA "},
};

// Every surface is listed as SDL_SWSURFACE first (its value is 0).
static void SurfaceFlagsText(Uint32 flags, char* out, size_t size) {
    snprintf(out, size, "SDL_SWSURFACE ");
    // The strncat limit leaves room for the terminator. All names together take 111 bytes, well
    // under the 160-byte buffer SurfaceInfo passes.
    for (size_t i = 0; i < sizeof(kSurfaceFlags) / sizeof(kSurfaceFlags[0]); ++i)
        if (flags & kSurfaceFlags[i].flag) strncat(out, kSurfaceFlags[i].name, size - strlen(out) - 1);
}

// An alpha of 255 with SDL_SRCALPHA set is reported as per-pixel. Any lower value is shown as a
// per-surface alpha, such as "per-surface (128)".
static void AlphaText(const SDL_Surface* s, char* out, size_t size) {
    if (!(s->flags & SDL_SRCALPHA))
        snprintf(out, size, "disabled");
    else if (s->format->alpha == 255)
        snprintf(out, size, "per-pixel");
    else
        snprintf(out, size, "per-surface (%d)", s->format->alpha);
}

// Each text ends with a newline because the colorkey finishes the line that the alpha text starts.
// An 8-bit key is a palette index; at any other depth it is decoded to its red, green and blue
// parts.
static void ColorKeyText(const SDL_Surface* s, char* out, size_t size) {
    const SDL_PixelFormat* f = s->format;
    if (!(s->flags & SDL_SRCCOLORKEY)) {
        snprintf(out, size, "disabled\n");
    } else if (f->BitsPerPixel == 8) {
        snprintf(out, size, "palette color number %d\n", (int)f->colorkey);
    } else {
        Uint8 r, g, b;
        // SDL_GetRGB takes a non-const format, hence the cast.
        SDL_GetRGB(f->colorkey, (SDL_PixelFormat*)f, &r, &g, &b);
        snprintf(out, size, "RGB(%d,%d,%d)\n", r, g, b);
    }
}

// A null surface logs one error and returns. Otherwise the three texts are built first, then
// written one message per line.
void Kandorix_Main::SurfaceInfo(SDL_Surface* s) {
    if (!s) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [Kandorix.SurfaceInfo()] Error: the surface is null.\n");
        return;
    }
    const SDL_PixelFormat* f = s->format;
    // Each size holds its text: the flag list takes at most 111 bytes and the colorkey text at
    // most 33.
    char flags[160], alpha[32], key[48];
    SurfaceFlagsText(s->flags, flags, sizeof(flags));
    AlphaText(s, alpha, sizeof(alpha));
    ColorKeyText(s, key, sizeof(key));
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Surface(0x%lx) info:\n", PtrValue(s));
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Flags: %s\n", flags);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Width: %d - Height: %d - Pitch: %d\n", s->w, s->h, s->pitch);
    // No newline here: the colorkey text in the next message completes this line.
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Alpha blending: %s", alpha);
    ILogSystem.Msg(LOG_LEVEL_ERROR, " - Colorkey: %s", key);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Palette: %lu - Bits(per each pixel): %d\n", PtrValue(f->palette),
                   f->BitsPerPixel);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Mask[%d,%d,%d,%d] - Shift[%d,%d,%d,%d]\n", (int)f->Rmask, (int)f->Gmask,
                   (int)f->Bmask, (int)f->Amask, f->Rshift, f->Gshift, f->Bshift, f->Ashift);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Loss[%d,%d,%d,%d] - Refcount: %d\n", f->Rloss, f->Gloss, f->Bloss, f->Aloss,
                   s->refcount);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> *pixels: 0x%lx\n", PtrValue(s->pixels));
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> ClipRegion (%d,%d) - (%d,%d)\n", s->clip_rect.x, s->clip_rect.y,
                   s->clip_rect.w, s->clip_rect.h);
    // SDL tells whether a surface is held locked, not how often: 1 while it is.
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Lock: %d - FormatV: %d\n", BlitTakesPair(s, s) ? 0 : 1,
                   (int)s->format_version);
}

// ---------------------------------------------------------------------------
// Audio and video drivers
// ---------------------------------------------------------------------------
static const char* ChannelMode(int channels) {
    // Zero or a negative count gives "Null"; three or more give "Multichannel".
    if (channels <= 0) return "Null";
    if (channels == 1) return "Mono";
    if (channels == 2) return "Stereo";
    return "Multichannel";
}

// The header is written first, so each early exit finishes its line. The library's start-up is
// checked first, then whether the sound system exists and is initialised.
void Kandorix_Main::AudioInfo() {
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Audio driver info: ");
    if (!IInternal->bInit) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, "Kandorix was not initiated.\n");
        return;
    }
    if (!ISoundFX || !ISoundFX->Initialized()) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, "Sound system was not initiated.\n");
        return;
    }
    char driver[20] = {0};
    // The name is cut to fit the 20-byte buffer; if it cannot be read, an empty name is logged.
    if (!SDL_AudioDriverName(driver, sizeof(driver))) driver[0] = 0;
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n   -> Driver: %s\n", driver);
    int frequency = 0, channels = 0;
    unsigned short format = 0;
    ISoundFX->QuerySpec(&frequency, &format, &channels);
    // The low byte of an SDL audio format is its sample size in bits: AUDIO_S16LSB, 0x8010, shows
    // as 16.
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Frequency: %dHz - Format: %dbit - Mode: %s\n", frequency, format & 0xFF,
                   ChannelMode(channels));
}

void Kandorix_Main::VideoInfo() {
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Graphics renderer info:\n");
    // Same 20-byte driver name as in AudioInfo; a name that cannot be read is logged as empty.
    char driver[20] = {0};
    if (!SDL_VideoDriverName(driver, sizeof(driver))) driver[0] = 0;
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Renderer: %s\n", driver);
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (!info) return;  // the video subsystem is not running
    // video_mem counts kilobytes, so 65536 shows as 64 Mb.
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Video memory: %d Mb\n", (int)(info->video_mem / 1024));
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Hardware surfaces: %s\n", YesNo(info->hw_available));
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Hardware color fill: %s\n", YesNo(info->blit_fill));
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Hardware normal blits: %s\n", YesNo(info->blit_hw));
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Hardware colorkey blits: %s\n", YesNo(info->blit_hw_CC));
    ILogSystem.Msg(LOG_LEVEL_ERROR, "   -> Hardware alpha blending blits: %s\n", YesNo(info->blit_hw_A));
    // Without a screen surface, only the driver capabilities are logged.
    if (!screen) return;
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n   \xB7 Main screen surface info:\n");
    ILogSystem.Msg(LOG_LEVEL_ERROR, "     -> Resolution: %d x %d with %d bits.\n", screen->w, screen->h,
                   screen->format->BitsPerPixel);
    const char* window = (screen->flags & SDL_FULLSCREEN) ? "full screen" : "window screen";
    // Double buffering is reported only for a hardware surface. A system-memory screen only tells
    // whether it is full screen or windowed.
    if (screen->flags & SDL_HWSURFACE)
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       "     -> Surface is stored on video memory(VRAM) with double-buffer %s and %s.\n",
                       (screen->flags & SDL_DOUBLEBUF) ? "enabled" : "disabled", window);
    else
        ILogSystem.Msg(LOG_LEVEL_ERROR, "     -> Surface is stored on system memory(RAM) and %s\n", window);
}
