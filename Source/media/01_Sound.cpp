// Sound system: opens and closes the audio device through SDL_mixer, owns the
// process-wide tables `tSound` (chunks) and `tMusic` (music slots with their
// streams and buffers), and forwards the channel and music controls to the
// mixer while the device is open. Loading and the Info, Import and Export
// operations are in 02_SoundResources.cpp.
#include "media/Media.h"

Mix_Chunk* tSound[SOUND_SLOTS];
sMusicSlot tMusic[MUSIC_SLOTS];

static int ValidSound(int id) { return id >= 0 && id < SOUND_SLOTS; }
static int ValidMusic(int id) { return id >= 0 && id < MUSIC_SLOTS; }

// ---------------------------------------------------------------------------
// Memory streams and the bytes of music slots
// ---------------------------------------------------------------------------
// SDL has no documented way to read back the buffer or the length behind a
// memory stream, so each music slot's bytes are kept here, beside `tMusic`.
struct sMusicBytes {
    char* bytes;
    int length;
};
static sMusicBytes g_musicBytes[MUSIC_SLOTS];

void KeepMusicBytes(int id, char* bytes, int length) {
    g_musicBytes[id].bytes = bytes;
    g_musicBytes[id].length = length;
}

// Some SDLs give no stream for no bytes (sdl12-compat returns null), so no
// stream is made of them anywhere: the callers treat empty data themselves.
SDL_RWops* OpenMemoryStream(const void* bytes, int length) {
    if (!bytes || length <= 0) {
        SDL_SetError("no bytes to read");
        return 0;
    }
    return SDL_RWFromConstMem(bytes, length);
}

// ---------------------------------------------------------------------------
// Interface object and device
// ---------------------------------------------------------------------------
Kandorix_ISoundFX::Kandorix_ISoundFX() {
    memset(tMusic, 0, sizeof(tMusic));
    memset(g_musicBytes, 0, sizeof(g_musicBytes));
    memset(tSound, 0, sizeof(tSound));
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ISoundFX] Interfaz created.\n");
    bInit = 0;
}

// Frees what the application left loaded (also after Quit: the tables do not
// depend on the device), closes the device and reports the leftovers.
Kandorix_ISoundFX::~Kandorix_ISoundFX() {
    int music = 0, sounds = 0;
    for (int id = 0; id < MUSIC_SLOTS; ++id)
        if (tMusic[id].used) {
            HandleDelete(id, 0);
            ++music;
        }
    for (int id = 0; id < SOUND_SLOTS; ++id)
        if (tSound[id]) {
            Mix_FreeChunk(tSound[id]);
            tSound[id] = 0;
            ++sounds;
        }
    Quit();
    if (sounds)
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [ISoundFX] Warning! your application has left %d sounds without deleting.", sounds);
    if (music)
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [ISoundFX] Warning! your application has left %d music without deleting.", music);
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ISoundFX] Interfaz deleted.\n");
}

void Kandorix_ISoundFX::NoInit() { bInit = 0; }

int Kandorix_ISoundFX::Initialized() { return bInit; }

// The configuration stores the sample format as 8 or 16 (bits); taken as SDL
// codes those would be the unsigned formats, which the mixer opens but cannot
// mix. Other values are SDL codes already.
static Uint16 MixerFormat(int configured) {
    if (configured == 8) return AUDIO_S8;
    if (configured == 16) return AUDIO_S16SYS;
    return (Uint16)configured;
}

// A decoded module belongs to the module player of the device that closes
// (it leaks and plays wrong after a reopening): it goes first, and is decoded
// again from the slot's bytes at its next MusicPlay.
static void FreeDecodedModules() {
    for (int id = 0; id < MUSIC_SLOTS; ++id) {
        sMusicSlot& slot = tMusic[id];
        if (slot.kind != 1 || !slot.decoded) continue;
        if (slot.music) Mix_FreeMusic(slot.music);
        slot.music = 0;
        slot.decoded = 0;
    }
}

// The mixer fades music in whole mixing steps of samples * 1000 / frequency
// milliseconds, truncated, and a fade-out that comes while a fade-in of no
// step is still pending divides by zero. Measured with a plain mixer program
// on the dummy and disk drivers (8000 to 48000 Hz, 256 to 4096 samples):
// every fade-in shorter than that step crashed a fade-out right after it,
// none of one step or more did. The step kept here is rounded up, from the
// frequency the device really runs at; 0 while the device is closed.
static int g_stepMs = 0;

// The samples of one mixing step for the chunk size the mixer was opened
// with: for 0 SDL picks the power of two that covers about 46 ms.
static int64_t StepSamples(int frequency, int chunksize) {
    if (chunksize > 0) return chunksize;
    int64_t wanted = (int64_t)(frequency / 1000) * 46, power = 1;
    while (power < wanted) power *= 2;
    return power;
}

static void NoteMixingStep(int frequency, int chunksize) {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    g_stepMs = 0;
    if (!Mix_QuerySpec(&rate, &format, &channels) || rate <= 0) return;
    g_stepMs = (int)((StepSamples(frequency, chunksize) * 1000 + rate - 1) / rate);
}

// The chunk size the mixer is opened with: a power of two of samples. SDL2
// (under sdl12-compat) fills the audio buffer in whole powers of two and
// wrote past a buffer of 1000 samples into the heap. Other sizes round up,
// so that the buffering asked for against dropouts is never cut; above
// 32768 (the largest power of two that SDL's 16-bit count holds) they round
// down to it. 0, and a negative size, leave the choice to SDL, which makes
// it a power of two.
static int MixerChunkSize(int chunksize) {
    if (chunksize <= 0) return 0;
    int power = 1;
    while (power < chunksize && power < 32768) power *= 2;
    return power;
}

// The mixer counts its opens: an open device is closed before it opens again,
// so that one Quit really closes it.
static int OpenMixer(int bInit, int frequency, Uint16 format, int channels, int requested) {
    if (bInit) {
        FreeDecodedModules();
        Mix_CloseAudio();
    }
    g_stepMs = 0;
    int chunksize = MixerChunkSize(requested);
    bool deviceWasOpen = SDL_GetAudioStatus() != SDL_AUDIO_STOPPED;
    int result = Mix_OpenAudio(frequency, format, channels, chunksize);
    if (result >= 0)
        NoteMixingStep(frequency, chunksize);
    else if (!deviceWasOpen && SDL_WasInit(SDL_INIT_AUDIO))
        StopFailedSubsystems(SDL_INIT_AUDIO);  // nothing open to lose; the next open starts the driver again
    return result;
}

char Kandorix_ISoundFX::Init() {
    const Kandorix_Main::sConfig& c = Kandorix.config;
    if (!c.audioEnable)  // said aloud: every sound call after it does nothing
        return LogReturn((char)0, LOG_LEVEL_WARNING,
                         " \xB7 [ISoundFX->Init()] Warning: audio is disabled in the configuration "
                         "(config.audioEnable is 0); the device stays closed.\n");
    int wasOpen = bInit;
    if (OpenMixer(bInit, c.audioFrequency, MixerFormat(c.audioFormat), c.audioMode, c.audioBuffer) < 0) {
        if (wasOpen) bInit = 0;  // the old device was closed for the new one
        return -1;
    }
    bInit = 1;
    MusicVolume(c.musicVolume);
    ChannelVolume(-1, c.soundVolume);
    return 1;
}

char Kandorix_ISoundFX::Init(int frequency, unsigned short format, int channels, int chunksize) {
    if (OpenMixer(bInit, frequency, format, channels, chunksize) < 0) {
        bInit = 0;
        return 0;
    }
    bInit = 1;
    return 1;
}

void Kandorix_ISoundFX::Quit() {
    if (!bInit) return;
    FreeDecodedModules();
    Mix_CloseAudio();
    bInit = 0;
}

void Kandorix_ISoundFX::QuerySpec(int* frequency, unsigned short* format, int* channels) {
    if (bInit) Mix_QuerySpec(frequency, format, channels);
}

void Kandorix_ISoundFX::AllocateChannels(int n) {
    if (bInit) Mix_AllocateChannels(n);
}

// ---------------------------------------------------------------------------
// Table entries
// ---------------------------------------------------------------------------
// The mixer here neither takes over a music's stream nor releases the bytes
// behind it, so a slot of either kind frees them after the music. The stream
// is closed, not merely freed: under sdl12-compat it wraps an SDL2 stream
// that only a close releases.
void HandleDelete(int id, int isSound) {
    if (isSound) {
        if (!ValidSound(id) || !tSound[id]) return;
        Mix_FreeChunk(tSound[id]);
        tSound[id] = 0;
        return;
    }
    if (!ValidMusic(id) || !tMusic[id].used) return;
    sMusicSlot& slot = tMusic[id];
    if (slot.music) Mix_FreeMusic(slot.music);
    if (slot.stream) SDL_RWclose(slot.stream);
    delete[] g_musicBytes[id].bytes;
    KeepMusicBytes(id, 0, 0);
    slot.decoded = 0;
    slot.kind = 0;
    slot.used = 0;
    slot.music = 0;
    slot.stream = 0;
}

void Kandorix_ISoundFX::SoundFree(int id) {
    if (bInit) HandleDelete(id, 1);
}

void Kandorix_ISoundFX::MusicFree(int id) {
    if (bInit) HandleDelete(id, 0);
}

// ---------------------------------------------------------------------------
// Channels
// ---------------------------------------------------------------------------
// The sound of a valid, filled slot while the device is open; null otherwise
// (an id outside the table is reported with the caller's message).
static Mix_Chunk* PlayableSound(int bInit, int id, const char* outOfRange) {
    if (!bInit) return 0;
    if (!ValidSound(id)) return LogReturn((Mix_Chunk*)0, LOG_LEVEL_ERROR, outOfRange, id);
    return tSound[id];
}

void Kandorix_ISoundFX::SoundPlay(int channel, int id, int loops) {
    Mix_Chunk* chunk =
        PlayableSound(bInit, id, " \xB7 [ISoundFX->SoundPlay()] Error: sound id %d is out of range (0 to 255).\n");
    if (chunk) Mix_PlayChannelTimed(channel, chunk, loops, -1);
}

void Kandorix_ISoundFX::SoundVolume(int id, int volume) {
    Mix_Chunk* chunk =
        PlayableSound(bInit, id, " \xB7 [ISoundFX->SoundVolume()] Error: sound id %d is out of range (0 to 255).\n");
    if (chunk) Mix_VolumeChunk(chunk, volume);
}

// The mixer divides by a channel fade's length whenever it mixes within the
// millisecond the fade began, so a fade of no length is asked for as one of
// 1 ms, which it ends at its next mixing step much as it would end none.
static int ChannelFadeMs(int ms) { return ms == 0 ? 1 : ms; }

int Kandorix_ISoundFX::ChannelFadeIn(int channel, int id, int loops, int ms) {
    Mix_Chunk* chunk =
        PlayableSound(bInit, id, " \xB7 [ISoundFX->ChannelFadeIn()] Error: sound id %d is out of range (0 to 255).\n");
    return chunk ? Mix_FadeInChannelTimed(channel, chunk, loops, ChannelFadeMs(ms), -1) : 0;
}

// Whether a channel may go to the mixer while the device is open. The mixer
// takes -1 for every channel and ignores numbers past its last one, but
// these controls index its channel table with any other number below its
// count, negative ones too: those are refused with the caller's message.
static int MixerChannel(int bInit, int channel, const char* outOfRange) {
    if (!bInit) return 0;
    if (channel < -1) return LogReturn(0, LOG_LEVEL_ERROR, outOfRange, channel);
    return 1;
}

int Kandorix_ISoundFX::ChannelFadeOut(int channel, int ms) {
    if (!MixerChannel(bInit, channel,
                      " \xB7 [ISoundFX->ChannelFadeOut()] Error: channel %d is out of range (-1 for all, 0 and "
                      "above).\n"))
        return 0;
    return Mix_FadeOutChannel(channel, ChannelFadeMs(ms));
}

void Kandorix_ISoundFX::ChannelPause(int channel) {
    if (MixerChannel(bInit, channel,
                     " \xB7 [ISoundFX->ChannelPause()] Error: channel %d is out of range (-1 for all, 0 and above).\n"))
        Mix_Pause(channel);
}

void Kandorix_ISoundFX::ChannelResume(int channel) {
    if (MixerChannel(bInit, channel,
                     " \xB7 [ISoundFX->ChannelResume()] Error: channel %d is out of range (-1 for all, 0 and "
                     "above).\n"))
        Mix_Resume(channel);
}

int Kandorix_ISoundFX::ChannelIsPaused(int channel) { return bInit ? Mix_Paused(channel) : 0; }

void Kandorix_ISoundFX::ChannelStop(int channel) {
    if (MixerChannel(bInit, channel,
                     " \xB7 [ISoundFX->ChannelStop()] Error: channel %d is out of range (-1 for all, 0 and above).\n"))
        Mix_HaltChannel(channel);
}

void Kandorix_ISoundFX::ChannelVolume(int channel, int volume) {
    if (MixerChannel(bInit, channel,
                     " \xB7 [ISoundFX->ChannelVolume()] Error: channel %d is out of range (-1 for all, 0 and "
                     "above).\n"))
        Mix_Volume(channel, volume);
}

int Kandorix_ISoundFX::IsPlaying(int channel) {
    if (!MixerChannel(bInit, channel,
                      " \xB7 [ISoundFX->IsPlaying()] Error: channel %d is out of range (-1 for all, 0 and above).\n"))
        return 0;
    return Mix_Playing(channel);
}

int Kandorix_ISoundFX::IsPlaying() { return bInit ? Mix_PlayingMusic() : 0; }

// ---------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------
// At most one deferred music is decoded: the first other decoded one goes.
static void FreeOtherDecodedMusic(int id) {
    for (int other = 0; other < MUSIC_SLOTS; ++other) {
        sMusicSlot& slot = tMusic[other];
        if (other == id || slot.kind != 1 || slot.decoded != 1) continue;
        if (slot.music) Mix_FreeMusic(slot.music);
        slot.music = 0;
        slot.decoded = 0;
        return;
    }
}

// Whether a streamed music may go to the mixer: a link at a rate or channel
// count that SDL's converter cannot take to the device's format makes the
// mixer write past the converter's filter table on the audio thread, and
// the device may have been opened anew since the music was loaded. The
// refusal is logged with the caller's message.
static int StreamConvertible(const sMusicSlot& slot, int id, const char* refusal) {
    if (slot.kind != 0 || StreamedMusicConvertible(g_musicBytes[id].bytes, g_musicBytes[id].length)) return 1;
    return LogReturn(0, LOG_LEVEL_ERROR, refusal, id);
}

// A deferred music's module from its stream, which a music of no bytes has
// not: null then, as for bytes the module player cannot read.
static Mix_Music* DecodeModule(SDL_RWops* stream) {
    if (!stream) {
        Mix_SetError("the music holds no bytes");
        return 0;
    }
    SDL_RWseek(stream, 0, RW_SEEK_SET);
    // Straight to the module player: the mixer's own sniffing would send
    // "RIFF" bytes to its wave streamer, which hangs on damaged chunk headers.
    return Mix_LoadMUSType_RW(stream, MUS_MOD, 0);
}

int Kandorix_ISoundFX::MusicPlay(int id, int loops) {
    if (!bInit) return 0;
    if (!ValidMusic(id))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [ISoundFX->MusicPlay()] Error: music id %d is out of range (0 to 31).\n", id);
    sMusicSlot& slot = tMusic[id];
    if (!slot.used) return 0;
    if (!StreamConvertible(slot, id,
                           " \xB7 [ISoundFX->MusicPlay()] Error: music %d is at a rate or channel count that the "
                           "mixer cannot convert to the device's.\n"))
        return -1;
    if (slot.kind == 1) {
        FreeOtherDecodedMusic(id);
        if (!slot.music) {
            slot.music = DecodeModule(slot.stream);
            slot.decoded = 1;  // also after a failure: the next play tries again
        }
    }
    return Mix_PlayMusic(slot.music, loops);
}

int Kandorix_ISoundFX::MusicFadeIn(int id, int loops, int ms) {
    if (!bInit) return 0;
    if (!ValidMusic(id))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [ISoundFX->MusicFadeIn()] Error: music id %d is out of range (0 to 31).\n", id);
    Mix_Music* music = tMusic[id].music;
    if (!music) return 0;
    if (!StreamConvertible(tMusic[id], id,
                           " \xB7 [ISoundFX->MusicFadeIn()] Error: music %d is at a rate or channel count that the "
                           "mixer cannot convert to the device's.\n"))
        return -1;
    // A fade-in shorter than one mixing step (or negative) would be one of no
    // step, which a fade-out during it turns into a division by zero: it
    // plays at once, as the mixer would play it anyway.
    if (ms < g_stepMs) return Mix_PlayMusic(music, loops);
    return Mix_FadeInMusic(music, loops, ms);
}

int Kandorix_ISoundFX::MusicFadeOut(int ms) { return bInit ? Mix_FadeOutMusic(ms) : 0; }

void Kandorix_ISoundFX::MusicPause() {
    if (bInit) Mix_PauseMusic();
}

void Kandorix_ISoundFX::MusicResume() {
    if (bInit) Mix_ResumeMusic();
}

int Kandorix_ISoundFX::MusicIsPaused() { return bInit ? Mix_PausedMusic() : 0; }

void Kandorix_ISoundFX::MusicRewind() {
    if (bInit) Mix_RewindMusic();
}

void Kandorix_ISoundFX::MusicStop() {
    if (bInit) Mix_HaltMusic();
}

void Kandorix_ISoundFX::MusicVolume(int volume) {
    if (bInit) Mix_VolumeMusic(volume);
}
