// MPEG video: plays an MPEG-1 file with SMPEG to the screen and blocks the
// caller until it ends, Escape is pressed or the window is closed. Owns the
// process-wide playback settings and state (place and size, effect, per-frame
// callback, the two frame surfaces while playing, the frame counters) and the
// lock that the decoder's display thread shares with the caller's thread.
#include <smpeg/smpeg.h>

#include "media/Media.h"

SDL_Rect rPosition = {0, 0, 0, 0};
int iFXVideo = 0;
void (*EachFrame)(int key) = 0;
SDL_Surface* sBackbuffer1 = 0;
SDL_Surface* sBackbuffer2 = 0;
int iCurrentFrame = 0;
int iOldFrame = 0;

// Held by the display callback for a whole frame (effect, blit, flip) and by
// the playback loop around the event poll and EachFrame, so the caller's
// drawing and the screen's events never run beside the decoder's blits.
static cMutex g_videoLock;

static void EndPlaybackFromCallback();

static int FramesShown() { return __atomic_load_n(&iCurrentFrame, __ATOMIC_ACQUIRE); }

static void ResetSettings() {
    cLock lock(g_videoLock);
    rPosition.x = rPosition.y = 0;
    rPosition.w = rPosition.h = 0;
    iFXVideo = 0;
    EachFrame = 0;
    iOldFrame = 0;
    __atomic_store_n(&iCurrentFrame, 0, __ATOMIC_RELEASE);
}

Kandorix_IVideo::Kandorix_IVideo() {
    ResetSettings();
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IVideo] Interfaz created.\n");
}

Kandorix_IVideo::~Kandorix_IVideo() {
    EndPlaybackFromCallback();
    ResetSettings();
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IVideo] Interfaz deleted.\n");
}

void Kandorix_IVideo::SetScale(int w, int h) {
    if (sBackbuffer1) return;  // a video plays at the size it started with
    cLock lock(g_videoLock);
    rPosition.w = (Uint16)(w < 0 ? 0 : w);
    rPosition.h = (Uint16)(h < 0 ? 0 : h);
}

void Kandorix_IVideo::SetPosition(int x, int y) {
    cLock lock(g_videoLock);
    rPosition.x = (Sint16)x;
    rPosition.y = (Sint16)y;
}

void Kandorix_IVideo::SetFX(int fx) {
    cLock lock(g_videoLock);
    iFXVideo = fx;
}

void Kandorix_IVideo::SetFunction(void (*f)(int)) {
    cLock lock(g_videoLock);
    EachFrame = f;
}

// ---------------------------------------------------------------------------
// Callbacks on the mixer's and the decoder's threads
// ---------------------------------------------------------------------------
void AudioHookMPEG(void* data, unsigned char* stream, int len) { SMPEG_playAudio((SMPEG*)data, stream, len); }

// The frame is in sBackbuffer1 whichever surface SMPEG was given to draw on
// (the screen, where the kit reads the frame itself: FrameReader below).
void VideoHookMPEG(SDL_Surface*, int, int, unsigned int, unsigned int) {
    cLock lock(g_videoLock);
    SDL_Surface* screen = Kandorix.screen;
    SDL_Surface* frame = sBackbuffer1;
    if (!screen || !frame) return;
    if (rPosition.x < 0) rPosition.x = (Sint16)(screen->w / 2 - rPosition.w / 2);
    if (rPosition.y < 0) rPosition.y = (Sint16)(screen->h / 2 - rPosition.h / 2);
    SDL_Surface* picture = frame;
    if (iFXVideo != 0 && iFXVideo != 5 && IScreenFX && sBackbuffer2) {
        IScreenFX->RenderFX(frame, sBackbuffer2, iFXVideo);
        picture = sBackbuffer2;
    }
    SDL_Rect at = rPosition;  // SDL clips the rectangle it is given: the stored size stays
    SDL_UpperBlit(picture, 0, screen, &at);
    SDL_Flip(screen);
    __atomic_fetch_add(&iCurrentFrame, 1, __ATOMIC_ACQ_REL);
}

// ---------------------------------------------------------------------------
// Frames read back from an overlay on the screen
// ---------------------------------------------------------------------------
// SMPEG draws every frame through a YUV overlay on the surface it is given.
// Classic SDL makes a software overlay on any surface and converts it into
// that surface; later SDL builds make overlays only on the screen, and show
// them there without ever writing the screen's pixels. There SMPEG gets the
// screen, with its overlay placed beyond the screen's edge so that SDL shows
// nothing of it, and a filter of the kit's own that runs the chosen filter
// into the overlay and then converts the overlay into sBackbuffer1 at the
// playback's size, on the decoder's thread, before VideoHookMPEG.
struct sFrameReader {
    SMPEG_Filter filter;  // what SMPEG runs; data points back here
    SMPEG_Filter* inner;  // SMPEG's own null or bilinear filter
    SDL_Surface* target;  // sBackbuffer1
};

static inline Uint8 Clamped(int v) { return (Uint8)(v < 0 ? 0 : v > 255 ? 255 : v); }

static void PutPixelValue(Uint8* at, int bytes, Uint32 v) {
    switch (bytes) {
    case 1: *at = (Uint8)v; break;
    case 2: *(Uint16*)at = (Uint16)v; break;
    case 3:
        if (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
            at[0] = (Uint8)v, at[1] = (Uint8)(v >> 8), at[2] = (Uint8)(v >> 16);
        } else {
            at[0] = (Uint8)(v >> 16), at[1] = (Uint8)(v >> 8), at[2] = (Uint8)v;
        }
        break;
    default: *(Uint32*)at = v; break;
    }
}

// A YV12 overlay (Y, then V and U at half size) scaled to the target's size by
// the nearest pixel, with the BT.601 video-range conversion that SDL's own
// software overlays use.
static void OverlayToSurface(SDL_Overlay* yuv, SDL_Surface* target) {
    if (yuv->format != SDL_YV12_OVERLAY || yuv->planes != 3 || yuv->w <= 0 || yuv->h <= 0) return;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) < 0) return;
    const int bytes = target->format->BytesPerPixel;
    for (int y = 0; y < target->h; ++y) {
        const int sy = (int)((long long)y * yuv->h / target->h);
        const Uint8* Y = yuv->pixels[0] + sy * yuv->pitches[0];
        const Uint8* V = yuv->pixels[1] + (sy / 2) * yuv->pitches[1];
        const Uint8* U = yuv->pixels[2] + (sy / 2) * yuv->pitches[2];
        Uint8* row = (Uint8*)target->pixels + y * target->pitch;
        for (int x = 0; x < target->w; ++x) {
            const int sx = (int)((long long)x * yuv->w / target->w);
            const int l = 76309 * (Y[sx] - 16) + 32768, u = U[sx / 2] - 128, v = V[sx / 2] - 128;
            Uint32 value = SDL_MapRGB(target->format, Clamped((l + 104597 * v) >> 16),
                                      Clamped((l - 25675 * u - 53279 * v) >> 16), Clamped((l + 132201 * u) >> 16));
            PutPixelValue(row + x * bytes, bytes, value);
        }
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
}

static void ReadFrame(SDL_Overlay* dest, SDL_Overlay* source, SDL_Rect* region, SMPEG_FilterInfo* info, void* data) {
    sFrameReader* reader = (sFrameReader*)data;
    reader->inner->callback(dest, source, region, info, reader->inner->data);
    OverlayToSurface(dest, reader->target);
}

// The reader belongs to the playback; SMPEG may only let go of it.
static void KeepReader(SMPEG_Filter*) {}

// Whether SDL makes a YUV overlay of the video's size on `surface`.
static int OverlayOn(SDL_Surface* surface, int w, int h) {
    SDL_Overlay* probe = SDL_CreateYUVOverlay(w, h, SDL_YV12_OVERLAY, surface);
    if (!probe) return 0;
    SDL_FreeYUVOverlay(probe);
    return 1;
}

// ---------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------
// What one playback holds; released in reverse order on every return path.
struct sPlayback {
    SMPEG* mpeg;
    int hooked;             // the mixer's music hook feeds the sound track
    sFrameReader reader;    // SMPEG's filter when it draws on the screen
    SMPEG_Filter* inner;    // the filter the reader runs, freed after SMPEG
    sPlayback();
    ~sPlayback();
    void Release();
};

// The playback under way, and whether its per-frame callback is running on
// the playing thread (which then holds g_videoLock once).
static sPlayback* g_playback = 0;
static int g_inCallback = 0;

sPlayback::sPlayback() : mpeg(0), hooked(0), inner(0) {
    memset(&reader, 0, sizeof(reader));
    g_playback = this;
}

sPlayback::~sPlayback() {
    Release();
    g_playback = 0;
}

void sPlayback::Release() {
    if (hooked) Mix_HookMusic(0, 0);
    hooked = 0;
    if (mpeg) SMPEG_delete(mpeg);
    mpeg = 0;
    if (inner && inner->destroy) inner->destroy(inner);
    inner = 0;
    if (sBackbuffer2) SDL_FreeSurface(sBackbuffer2);
    if (sBackbuffer1) SDL_FreeSurface(sBackbuffer1);
    sBackbuffer1 = sBackbuffer2 = 0;
}

// The library shuts down from the per-frame callback: the decoder is stopped
// and the playback released while SDL still runs, since the decoder's thread
// draws through SDL. Its next frame may be waiting for the lock the callback
// holds, so the lock is let go meanwhile, as at the end of a playback.
static void EndPlaybackFromCallback() {
    if (!g_playback || !g_inCallback || !g_playback->mpeg) return;
    SDL_mutexV(g_videoLock.mutex);
    SMPEG_stop(g_playback->mpeg);
    g_playback->Release();
    SDL_mutexP(g_videoLock.mutex);
}

// SMPEG converts its sound only to signed 16-bit at the stream's rate or half
// of it, mono or stereo; any other mixer format gives noise and stalls.
static int MixerTakesTheSound(SMPEG* mpeg, int frequency, Uint16 format, int channels) {
    SDL_AudioSpec wanted;
    memset(&wanted, 0, sizeof(wanted));
    if (!SMPEG_wantedSpec(mpeg, &wanted)) return 0;
    int rate = frequency == wanted.freq || frequency / 100 == (wanted.freq / 2) / 100;
    return format == AUDIO_S16SYS && rate && channels >= 1 && channels <= 2;
}

// Installs `filter` and destroys the one it replaces through that filter's own
// destroy function.
static void InstallFilter(SMPEG* mpeg, SMPEG_Filter* filter) {
    SMPEG_Filter* old = SMPEG_filter(mpeg, filter);
    if (old && old->destroy) old->destroy(old);
}

// Gives SMPEG the surface it draws the frames on: sBackbuffer1 where SDL
// makes an overlay on it, otherwise the screen through the frame reader.
// 0 when SDL makes an overlay on neither.
static int SetDisplay(sPlayback& play, SDL_Surface* screen, const SMPEG_Info& info, char filter) {
    SMPEG* mpeg = play.mpeg;
    if (!info.has_video || OverlayOn(sBackbuffer1, info.width, info.height)) {
        if (filter) InstallFilter(mpeg, SMPEGfilter_bilinear());
        SMPEG_setdisplay(mpeg, sBackbuffer1, 0, VideoHookMPEG);
        return 1;
    }
    if (!OverlayOn(screen, info.width, info.height)) return 0;
    play.inner = filter ? SMPEGfilter_bilinear() : SMPEGfilter_null();
    if (!play.inner) return 0;
    play.reader.filter.flags = play.inner->flags;
    play.reader.filter.data = &play.reader;
    play.reader.filter.callback = ReadFrame;
    play.reader.filter.destroy = KeepReader;
    play.reader.inner = play.inner;
    play.reader.target = sBackbuffer1;
    InstallFilter(mpeg, &play.reader.filter);
    SMPEG_setdisplay(mpeg, screen, 0, VideoHookMPEG);
    SMPEG_move(mpeg, screen->w, screen->h);  // SDL's own showing of the overlay falls outside
    return 1;
}

static SDL_Surface* FrameSurface(const SDL_Surface* screen) {
    const SDL_PixelFormat* f = screen->format;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, rPosition.w, rPosition.h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask,
                                0);
}

// Takes every pending event: a key press leaves its key in *key (the last one
// wins), Escape and the window's close give 1 (the latter also sets
// *windowClosed); every other event is dropped.
static int TakeEvents(int* key, int* windowClosed) {
    cLock lock(g_videoLock);
    int quit = 0;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_KEYDOWN) {
            *key = ev.key.keysym.sym;
            if (*key == SDLK_ESCAPE) quit = 1;
        } else if (ev.type == SDL_QUIT) {
            quit = 1;
            *windowClosed = 1;
        }
    }
    return quit;
}

// One pass of the playback loop: the pending events, then the wait for a new
// frame, then the per-frame callback. 1 when the user asked to stop. The
// wait keeps taking events, so that Escape and the window's close end a
// stream that shows no new frame for a long time (a sound track alone).
static int PlaybackPass(SMPEG* mpeg, int* windowClosed) {
    int key = 0;
    int quit = TakeEvents(&key, windowClosed);
    while (!quit && FramesShown() == iOldFrame && SMPEG_status(mpeg) == SMPEG_PLAYING) {
        SDL_Delay(20);
        quit = TakeEvents(&key, windowClosed);
    }
    iOldFrame = FramesShown();
    cLock lock(g_videoLock);
    g_inCallback = 1;
    if (EachFrame) EachFrame(key);
    g_inCallback = 0;
    return quit;
}

// Opens the file as SMPEG would, reads it through the stream check, and gives
// the same open file to SMPEG only when it passed: a hostile file crashed,
// stopped or hung the decoder (and with it the game) while it read it.
static int OpenChecked(sPlayback& play, const char* file, SMPEG_Info* info, int audio, int filter) {
    SDL_RWops* stream = SDL_RWFromFile(file, "rb");
    if (!stream)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error: %s.\n", file, audio, filter,
                         SDL_GetError());
    char why[256];
    if (!MPEGStreamPlayable(stream, why, sizeof(why))) {
        SDL_RWclose(stream);
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error: %s.\n", file, audio, filter, why);
    }
    if (SDL_RWseek(stream, 0, RW_SEEK_SET) != 0) {
        SDL_RWclose(stream);
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error: %s.\n", file, audio, filter,
                         SDL_GetError());
    }
    play.mpeg = SMPEG_new_rwops(stream, info, audio);  // closes the stream when deleted
    if (!play.mpeg) {
        SDL_RWclose(stream);
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error: %s.\n", file, audio, filter,
                         SDL_GetError());
    }
    return 1;
}

// A decoder that failed on the way, or a video of which no frame reached the
// screen although nobody stopped it, is logged; the playback ran all the same.
static void LogPlaybackFailure(SMPEG* mpeg, const SMPEG_Info& info, int stopped, const char* file, int audio,
                               int filter) {
    if (const char* why = SMPEG_error(mpeg))
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error: %s.\n", file, audio, filter,
                       *why ? why : SDL_GetError());
    else if (SMPEG_status(mpeg) == SMPEG_ERROR)
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error: the decoder failed.\n", file, audio,
                       filter);
    else if (info.has_video && !stopped && FramesShown() == 0)
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error: no frame of the video was shown.\n",
                       file, audio, filter);
}

int Kandorix_IVideo::PlayMPEG(const char* file, char sound, char filter) {
    SDL_Surface* screen = Kandorix.screen;
    int viaMixer = sound && ISoundFX && ISoundFX->Initialized();
    int audio = viaMixer ? 0 : sound;
    if (!file || !screen)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IVideo->Play(%s,%d,%d)] Error: there is no screen; set the video mode first.\n",
                         file ? file : "", audio, filter);
    if (sBackbuffer1)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error: a video is playing already.\n",
                         file, audio, filter);
    sPlayback play;
    SMPEG_Info info;
    memset(&info, 0, sizeof(info));
    if (!OpenChecked(play, file, &info, audio, filter)) return 0;
    if (const char* why = SMPEG_error(play.mpeg)) {
        // The decoder reports a failed audio open with an empty text; SDL holds the reason.
        if (!*why) why = SDL_GetError();
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error: %s.\n", file, audio, filter, why);
    }
    SMPEG* mpeg = play.mpeg;
    SMPEG_enableaudio(mpeg, audio);
    SMPEG_enablevideo(mpeg, 1);
    SMPEG_setvolume(mpeg, 100);

    if (viaMixer && info.has_audio) {
        int frequency = 0, channels = 0;
        unsigned short format = 0;
        ISoundFX->QuerySpec(&frequency, &format, &channels);
        if (MixerTakesTheSound(mpeg, frequency, format, channels)) {
            SDL_AudioSpec spec;
            memset(&spec, 0, sizeof(spec));
            spec.freq = frequency;
            spec.format = format;
            spec.channels = (Uint8)channels;
            SMPEG_actualSpec(mpeg, &spec);
            Mix_HookMusic(AudioHookMPEG, mpeg);
            play.hooked = 1;
            SMPEG_enableaudio(mpeg, 1);
        } else {
            ILogSystem.Msg(LOG_LEVEL_WARNING,
                           " \xB7 [IVideo->Play(%s,%d,%d)] Warning: the mixer runs at %dHz with format 0x%x and %d "
                           "channels, which the video's sound cannot take: it plays without sound.\n",
                           file, audio, filter, frequency, format, channels);
        }
    }
    {
        cLock lock(g_videoLock);
        if (rPosition.w == 0) rPosition.w = (Uint16)info.width;
        if (rPosition.h == 0) rPosition.h = (Uint16)info.height;
    }
    SMPEG_scaleXY(mpeg, rPosition.w, rPosition.h);

    if (info.has_video)
        ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IVideo->Play()] Info: %dx%d video resolution.\n", info.width,
                       info.height);
    if (info.has_audio)
        ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IVideo->Play()] Info: %s system audio.\n", info.audio_string);
    if (info.total_time != 0)
        ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IVideo->Play()] Info: %f time.\n", info.total_time);

    sBackbuffer1 = FrameSurface(screen);
    if (!sBackbuffer1)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error creating video surface.\n", file,
                         audio, filter);
    sBackbuffer2 = FrameSurface(screen);
    if (!sBackbuffer2)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error creating FX surface.\n", file, audio,
                         filter);

    if (!SetDisplay(play, screen, info, filter))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IVideo->Play(%s,%d,%d)] Error: SDL makes no YUV overlay for the video: %s.\n", file,
                         audio, filter, SDL_GetError());
    if (const char* why = SMPEG_error(mpeg))
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IVideo->Play(%s,%d,%d)] Error: %s.\n", file, audio, filter,
                         *why ? why : SDL_GetError());
    __atomic_store_n(&iCurrentFrame, 0, __ATOMIC_RELEASE);
    SMPEG_play(mpeg);
    int windowClosed = 0, stopped = 0;
    // A callback that shut the library down has released the playback.
    while (play.mpeg && SMPEG_status(play.mpeg) == SMPEG_PLAYING)
        if ((stopped = PlaybackPass(play.mpeg, &windowClosed))) break;
    if (play.mpeg) {
        SMPEG_stop(play.mpeg);
        LogPlaybackFailure(play.mpeg, info, stopped, file, audio, filter);
    }
    if (windowClosed) {  // the application's loop still has to see it
        SDL_Event quit;
        memset(&quit, 0, sizeof(quit));
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    return 1;
}
