// What the sound, music and video files share: the mixer, the bytes of music
// slots, memory streams, and the mixer's per-format sample loaders that the
// sound Info readers use. Nothing here is public.
#ifndef KANDORIX_MEDIA_H
#define KANDORIX_MEDIA_H

#include <SDL/SDL_mixer.h>

#include "archive/ArchiveAccess.h"

// The mixer's AIFF, VOC and Ogg sample loaders: exported by SDL_mixer 1.2
// with the shape of SDL_LoadWAV_RW, but not declared in its header. Each
// decodes a whole stream into a buffer (freed with SDL_FreeWAV) and reports
// the stream's own frequency, format and channels.
extern "C" {
SDL_AudioSpec* Mix_LoadAIFF_RW(SDL_RWops* src, int freesrc, SDL_AudioSpec* spec, Uint8** buf, Uint32* len);
SDL_AudioSpec* Mix_LoadVOC_RW(SDL_RWops* src, int freesrc, SDL_AudioSpec* spec, Uint8** buf, Uint32* len);
SDL_AudioSpec* Mix_LoadOGG_RW(SDL_RWops* src, int freesrc, SDL_AudioSpec* spec, Uint8** buf, Uint32* len);
}

// Records the bytes (from new[]) and length of music slot id (01_Sound.cpp):
// the slot's stream reads them and the slot releases them. SDL does not tell
// them back from a stream, so the kit keeps them itself.
void KeepMusicBytes(int id, char* bytes, int length);

// A read-only memory stream over length bytes; null, with SDL's error set,
// for no bytes at all (not every SDL makes a stream of them).
SDL_RWops* OpenMemoryStream(const void* bytes, int length);

// Whether the mixer can convert every link of the Ogg Vorbis bytes of a
// streamed music to the open device's format, which it does on the audio
// thread as its playback reaches each link (02_SoundResources.cpp).
int StreamedMusicConvertible(const char* bytes, int length);

// The check an MPEG-1 stream passes before SMPEG sees it (04_MPEGCheck.cpp):
// its bytes in order, in pieces of any size, then Finish; Problem names the
// first thing found that the decoder would not survive.
class cMPEGCheck {
public:
    cMPEGCheck();
    ~cMPEGCheck();
    void Feed(const void* bytes, size_t n);
    int Failed() const;  // a problem is known already
    int Finish();        // 1 when the whole stream passed
    const char* Problem() const;

private:
    struct cState;
    cState* state;
    cMPEGCheck(const cMPEGCheck&);
    cMPEGCheck& operator=(const cMPEGCheck&);
};

// Reads `stream` from where it is to its end through the check: 1 when it
// passed, otherwise 0 with the reason in `why`.
int MPEGStreamPlayable(SDL_RWops* stream, char* why, size_t whySize);

// The sound system's device state: 1 while ISoundFX exists and is open.
static inline int SoundOpen() { return ISoundFX && ISoundFX->bInit; }

#endif
