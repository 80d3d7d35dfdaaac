// libFuzzer target: MPEG files as a game plays them. Every input goes through
// the kit's stream check; one that passes goes on to SMPEG, which decodes its
// pictures on this thread as fast as it can (no clock, no screen: SMPEG's own
// frame stepping) and its sound through SMPEG_playAudio. A crash, an exit or
// a hang there is a stream that the check should have refused.
#include <limits.h>
#include <smpeg/smpeg.h>

#include "FuzzSupport.h"
#include "media/Media.h"

// SMPEG moves the bytes left in its buffer to the buffer's start with memcpy,
// and on damaged slice data the two ranges overlap. glibc's memcpy moves as
// memmove does, so that report is no fault of a playback; every other report
// from SMPEG stays.
extern "C" const char* __asan_default_suppressions() { return "interceptor_via_fun:get_more_data\n"; }

static SDL_Surface* g_target = 0;

static void NoDisplay(SDL_Surface*, int, int, unsigned int, unsigned int) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!OpenFuzzScreen()) abort();
    g_target = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 48, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (!g_target) abort();
    return 0;
}

// Pictures larger than this are checked but not decoded, so that one input
// takes little time whatever size its stream claims.
static const long kMostDecodedPixels = 1024L * 1024L;

static void DecodePictures(const uint8_t* data, size_t size) {
    SMPEG_Info info;
    SMPEG* mpeg = SMPEG_new_data((void*)data, (int)size, &info, 0);
    if (!SMPEG_error(mpeg) && info.has_video && (long)info.width * info.height <= kMostDecodedPixels) {
        SMPEG_enableaudio(mpeg, 0);
        SMPEG_enablevideo(mpeg, 1);
        SMPEG_setdisplay(mpeg, g_target, 0, NoDisplay);
        if (!SMPEG_error(mpeg)) SMPEG_renderFrame(mpeg, 1 << 20);  // every picture, without waiting
    }
    SMPEG_delete(mpeg);
}

static void DecodeSound(const uint8_t* data, size_t size) {
    SMPEG_Info info;
    SMPEG* mpeg = SMPEG_new_data((void*)data, (int)size, &info, 0);
    if (!SMPEG_error(mpeg) && info.has_audio) {
        SMPEG_enablevideo(mpeg, 0);
        SMPEG_enableaudio(mpeg, 1);
        SDL_AudioSpec spec;
        memset(&spec, 0, sizeof(spec));
        if (SMPEG_wantedSpec(mpeg, &spec)) SMPEG_actualSpec(mpeg, &spec);
        SMPEG_play(mpeg);
        static Uint8 sound[4096];
        while (SMPEG_playAudio(mpeg, sound, sizeof(sound)) > 0) {
        }
        SMPEG_stop(mpeg);
    }
    SMPEG_delete(mpeg);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    cMPEGCheck check;
    check.Feed(data, size);
    if (!check.Finish()) return 0;
    DecodePictures(data, size);
    DecodeSound(data, size);
    return 0;
}
