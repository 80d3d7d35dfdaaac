// MPEG video: settings, refusals, playback at the video's own size, scaled,
// centred and clipped, the per-frame effects, the per-frame callback with its
// keys, Escape and window closing, and the sound track through the mixer.
// The clips are made by fixtures/make_clips.sh: 64 x 48 pixels, half a
// second, the left half (48, 96, 192), the right half (224, 160, 32).
#include <SDL/SDL_mixer.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "LogCapture.h"
#include "MpegFixtures.h"
#include "SdlHooks.h"
#include "TestSupport.h"
#include "VideoFixture.h"

namespace {

const char* kLogFile = "video_log.txt";

std::string Clip(const char* name) {
    const char* src = getenv("KANDORIX_SOURCE_DIR");
    return std::string(src ? src : "../../../..") + "/tests/media/fixtures/" + name;
}

struct RGB {
    int r, g, b;
};
const RGB kLeft = {48, 96, 192};
const RGB kRight = {224, 160, 32};
const RGB kBlack = {0, 0, 0};

RGB ScreenPixel(int x, int y) {
    SDL_Surface* s = Kandorix.screen;
    Uint32 v = ((Uint32*)((Uint8*)s->pixels + y * s->pitch))[x];
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return {r, g, b};
}

// Decoded colours are near the encoded ones (YUV rounding and blocking).
::testing::AssertionResult Near(RGB want, RGB got) {
    const int tolerance = 16;
    if (abs(want.r - got.r) <= tolerance && abs(want.g - got.g) <= tolerance && abs(want.b - got.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.r << "," << got.g << "," << got.b << ") instead of (" << want.r
                                         << "," << want.g << "," << want.b << ")";
}

// The stored video rectangle: its position and its size.
::testing::AssertionResult PlacedAt(int x, int y, int w, int h) {
    if (rPosition.x == x && rPosition.y == y && rPosition.w == w && rPosition.h == h)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << rPosition.x << "," << rPosition.y << ") " << rPosition.w << "x"
                                         << rPosition.h << " instead of (" << x << "," << y << ") " << w << "x" << h;
}

RGB Negative(RGB c) { return {255 - c.r, 255 - c.g, 255 - c.b}; }

// What the per-frame callback saw; it runs on the caller's thread.
struct Seen {
    std::vector<int> keys;
    std::vector<int> frames;
    std::vector<void*> hooks;
    std::vector<int> audioStatus;
    std::vector<Uint16> sizes;
    std::vector<int> playing;
    std::function<void(int)> action;  // extra work per call (call number)
};
Seen g_seen;

void RecordFrame(int key) {
    g_seen.keys.push_back(key);
    g_seen.frames.push_back(iCurrentFrame);
    g_seen.hooks.push_back(Mix_GetMusicHookData());
    g_seen.audioStatus.push_back(SDL_GetAudioStatus());
    g_seen.sizes.push_back(rPosition.w);
    g_seen.playing.push_back(sBackbuffer1 != nullptr);
    if (g_seen.action) g_seen.action((int)g_seen.keys.size());
}

void PushKey(SDLKey key) {
    SDL_Event ev;
    memset(&ev, 0, sizeof(ev));
    ev.type = SDL_KEYDOWN;
    ev.key.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = key;
    SDL_PushEvent(&ev);
}

// A 160 x 120 screen of 32 bits, cleared to black, and the video's settings
// as a fresh interface leaves them.
class Video : public ::testing::Test {
protected:
    void SetUp() override {
        log.reset(new LogCapture(kLogFile, LOG_LEVEL_INFO, "video"));
        ASSERT_NO_FATAL_FAILURE(OpenDummyScreen(160, 120));
        ASSERT_NE(nullptr, IVideo);
        SDL_FillRect(Kandorix.screen, 0, 0);
        g_seen = Seen();
        IVideo->SetFunction(RecordFrame);
        log->Reset();
    }
    void TearDown() override {
        Kandorix.Quit();
        SdlHooks::Reset();
        log.reset();
    }
    int Play(const char* clip, char sound = 0, char filter = 0) {
        return IVideo->PlayMPEG(Clip(clip).c_str(), sound, filter);
    }
    std::unique_ptr<LogCapture> log;
};

}  // namespace

TEST_F(Video, SettingsAndTheirLimits) {
    IVideo->SetScale(-5, 100);
    EXPECT_EQ(0, rPosition.w);
    EXPECT_EQ(100, rPosition.h);
    IVideo->SetPosition(-1, 70000);  // stored as 16-bit values
    EXPECT_EQ(-1, rPosition.x);
    EXPECT_EQ((Sint16)70000, rPosition.y);
    IVideo->SetFX(6);
    EXPECT_EQ(6, iFXVideo);
    // A new interface starts from nothing.
    Kandorix.Quit();
    EXPECT_EQ(0, rPosition.w);
    EXPECT_EQ(0, iFXVideo);
    EXPECT_EQ(nullptr, EachFrame);
    ASSERT_NO_FATAL_FAILURE(OpenDummyScreen(160, 120));
    EXPECT_TRUE(log->Has(" \xB7 [IVideo] Interfaz deleted.\n"));
    EXPECT_TRUE(log->Has(" \xB7 [IVideo] Interfaz created.\n"));
}

TEST_F(Video, RefusesWithoutAScreenOrAFile) {
    Kandorix.Quit();
    ASSERT_EQ(1, Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER));  // no video mode
    EXPECT_EQ(0, Play("clip.m1v"));
    EXPECT_TRUE(log->Has(" \xB7 [IVideo->Play(" + Clip("clip.m1v") +
                         ",0,0)] Error: there is no screen; set the video mode first.\n"));
    ASSERT_EQ(1, Kandorix.SetVideoMode());
    log->Reset();
    EXPECT_EQ(0, IVideo->PlayMPEG("no/such/video.mpg", 0, 1));
    EXPECT_TRUE(log->Has(" \xB7 [IVideo->Play(no/such/video.mpg,0,1)] Error: "));
    EXPECT_EQ(nullptr, sBackbuffer1);
    EXPECT_TRUE(g_seen.keys.empty());
}

// The video's own size is taken and kept; the frames land at the position.
TEST_F(Video, PlaysAtItsOwnSizeAndKeepsIt) {
    IVideo->SetPosition(10, 20);
    ASSERT_EQ(1, Play("clip.m1v"));
    EXPECT_TRUE(PlacedAt(10, 20, 64, 48));
    EXPECT_EQ(nullptr, sBackbuffer1);
    EXPECT_EQ(nullptr, sBackbuffer2);
    ASSERT_FALSE(g_seen.frames.empty());
    EXPECT_GT(iCurrentFrame, 0);
    EXPECT_EQ(iOldFrame, g_seen.frames.back());
    for (size_t i = 0; i < g_seen.keys.size(); ++i) {
        EXPECT_EQ(0, g_seen.keys[i]);
        EXPECT_EQ(1, g_seen.playing[i]);
    }
    EXPECT_TRUE(Near(kLeft, ScreenPixel(10 + 8, 20 + 24)));
    EXPECT_TRUE(Near(kRight, ScreenPixel(10 + 56, 20 + 24)));
    EXPECT_TRUE(Near(kBlack, ScreenPixel(9, 20)));
    EXPECT_TRUE(Near(kBlack, ScreenPixel(10 + 64, 20 + 48)));
    EXPECT_TRUE(log->Has(" \xB7 [IVideo->Play()] Info: 64x48 video resolution.\n"));

    // The next playback keeps that size, also through SetScale from EachFrame.
    g_seen = Seen();
    g_seen.action = [](int) { IVideo->SetScale(32, 32); };
    ASSERT_EQ(1, Play("clip.m1v"));
    EXPECT_TRUE(PlacedAt(10, 20, 64, 48));
}

TEST_F(Video, ScaledAndFiltered) {
    IVideo->SetScale(128, 96);
    IVideo->SetPosition(0, 0);
    ASSERT_EQ(1, Play("clip.m1v", 0, 1));
    EXPECT_TRUE(PlacedAt(0, 0, 128, 96));
    EXPECT_TRUE(Near(kLeft, ScreenPixel(30, 50)));
    EXPECT_TRUE(Near(kRight, ScreenPixel(100, 50)));
    EXPECT_TRUE(Near(kBlack, ScreenPixel(140, 50)));
    EXPECT_TRUE(Near(kBlack, ScreenPixel(60, 100)));
}

// Where SDL makes YUV overlays only on the screen (as sdl12-compat does),
// the frames still land on the screen at their place and size, scaled,
// filtered and with their effect; where it makes none, the playback is
// refused with SDL's reason and leaves nothing behind.
TEST_F(Video, FramesWhereOverlaysAreMadeOnlyOnTheScreen) {
    SdlHooks::MakeOverlays(SdlHooks::OVERLAYS_ON_SCREEN_ONLY);
    struct Case {
        int x, y, w, h;
        char filter;
        int fx;
        RGB left, right;
        int leftX, rightX, midY;  // where the two halves show
        int outX, outY;           // a point beyond the video
    } cases[] = {
        {10, 20, 0, 0, 0, 0, kLeft, kRight, 18, 66, 44, 75, 69},
        {0, 0, 128, 96, 1, 6, Negative(kLeft), Negative(kRight), 30, 100, 50, 140, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fx);
        SDL_FillRect(Kandorix.screen, 0, 0);
        g_seen = Seen();
        IVideo->SetScale(c.w, c.h);
        IVideo->SetPosition(c.x, c.y);
        IVideo->SetFX(c.fx);
        ASSERT_EQ(1, Play("clip.m1v", 0, c.filter));
        EXPECT_GT(iCurrentFrame, 0);
        EXPECT_TRUE(PlacedAt(c.x, c.y, c.w ? c.w : 64, c.h ? c.h : 48));
        EXPECT_TRUE(Near(c.left, ScreenPixel(c.leftX, c.midY)));
        EXPECT_TRUE(Near(c.right, ScreenPixel(c.rightX, c.midY)));
        EXPECT_TRUE(Near(kBlack, ScreenPixel(c.outX, c.outY)));
    }
    EXPECT_FALSE(log->Has("Error"));

    SdlHooks::MakeOverlays(SdlHooks::OVERLAYS_NOWHERE);
    g_seen = Seen();
    EXPECT_EQ(0, Play("clip.mpg", 0, 1));
    EXPECT_TRUE(log->Has(" \xB7 [IVideo->Play(" + Clip("clip.mpg") +
                         ",0,1)] Error: SDL makes no YUV overlay for the video: overlay refused by the test.\n"));
    EXPECT_EQ(nullptr, sBackbuffer1);
    EXPECT_EQ(nullptr, sBackbuffer2);
    EXPECT_TRUE(g_seen.keys.empty());
}

TEST_F(Video, CentredAtTheFirstFrameAndStored) {
    IVideo->SetPosition(-1, -1);
    ASSERT_EQ(1, Play("clip.m1v"));
    EXPECT_TRUE(PlacedAt(160 / 2 - 64 / 2, 120 / 2 - 48 / 2, 64, 48));
    EXPECT_TRUE(Near(kLeft, ScreenPixel(48 + 4, 36 + 4)));
    EXPECT_TRUE(Near(kBlack, ScreenPixel(47, 36)));
}

// A video reaching past the screen's edge is clipped on each frame, and its
// stored size stays the video's.
TEST_F(Video, ClippedFramesKeepTheStoredRectangle) {
    IVideo->SetPosition(130, 100);
    ASSERT_EQ(1, Play("clip.m1v"));
    EXPECT_TRUE(PlacedAt(130, 100, 64, 48));
    EXPECT_TRUE(Near(kLeft, ScreenPixel(150, 110)));
    for (Uint16 w : g_seen.sizes) EXPECT_EQ(64, w);
}

TEST_F(Video, EffectsApplyToEveryFrameExceptFive) {
    struct Case {
        int fx;
        RGB left, right;
    } cases[] = {
        {6, Negative(kLeft), Negative(kRight)},
        {5, kLeft, kRight},  // counts as no effect here
        {0, kLeft, kRight},
        {9, {0, 0, 0}, {255, 255, 255}},  // black and white by mean
    };
    for (const Case& c : cases) {
        SDL_FillRect(Kandorix.screen, 0, 0);
        IVideo->SetPosition(0, 0);
        IVideo->SetFX(c.fx);
        ASSERT_EQ(1, Play("clip.m1v"));
        EXPECT_TRUE(Near(c.left, ScreenPixel(16, 24))) << "fx " << c.fx;
        EXPECT_TRUE(Near(c.right, ScreenPixel(48, 24))) << "fx " << c.fx;
    }
}

// The callback gets the last key pressed in its pass; Escape ends the
// playback after the pass that saw it.
TEST_F(Video, CallbackKeysAndEscape) {
    g_seen.action = [](int call) {
        if (call == 1) PushKey(SDLK_a);
        if (call == 2) {
            PushKey(SDLK_b);
            PushKey(SDLK_c);
        }
        if (call == 3) PushKey(SDLK_ESCAPE);
    };
    ASSERT_EQ(1, Play("clip.m1v"));
    ASSERT_EQ(4u, g_seen.keys.size());
    EXPECT_EQ(0, g_seen.keys[0]);
    EXPECT_EQ(SDLK_a, g_seen.keys[1]);
    EXPECT_EQ(SDLK_c, g_seen.keys[2]);
    EXPECT_EQ(27, g_seen.keys[3]);
    EXPECT_LT(iCurrentFrame, 12);
    EXPECT_EQ(nullptr, sBackbuffer1);
}

// Closing the window stops the playback and the request reaches the
// application's own event loop afterwards.
TEST_F(Video, WindowCloseIsHandedBack) {
    g_seen.action = [](int call) {
        if (call != 1) return;
        SDL_Event quit;
        memset(&quit, 0, sizeof(quit));
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    };
    ASSERT_EQ(1, Play("clip.m1v"));
    EXPECT_EQ(2u, g_seen.keys.size());
    SDL_Event ev;
    int quits = 0;
    while (SDL_PollEvent(&ev)) quits += ev.type == SDL_QUIT;
    EXPECT_EQ(1, quits);
}

// Escape and the window's close end a stream that shows no frame at all (a
// minute of sound alone) long before its end: the wait for the next frame
// takes the events too. The event comes from SDL's timer thread 300 ms
// into the playback; the bound only tells "ended early" from "played on".
Uint32 PushEventLater(Uint32, void* event) {
    SDL_PushEvent((SDL_Event*)event);
    return 0;
}

TEST_F(Video, EscapeAndCloseEndAStreamWithoutFrames) {
    WriteFile("minute.mp2", mpeg_fixture::SilentLayerTwo(60000));
    ASSERT_EQ(1, ISoundFX->Init(48000, AUDIO_S16SYS, 2, 1024));
    struct Case {
        const char* what;
        Uint8 type;
        int key;
    } cases[] = {{"Escape", SDL_KEYDOWN, 27}, {"window closed", SDL_QUIT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_seen = Seen();
        SDL_Event event;
        memset(&event, 0, sizeof(event));
        event.type = c.type;
        event.key.keysym.sym = (SDLKey)c.key;
        SDL_TimerID timer = SDL_AddTimer(300, PushEventLater, &event);
        ASSERT_NE(nullptr, timer);
        const Uint32 start = SDL_GetTicks();
        ASSERT_EQ(1, IVideo->PlayMPEG("minute.mp2", 1, 0));
        const Uint32 took = SDL_GetTicks() - start;
        SDL_RemoveTimer(timer);
        EXPECT_LT(took, 15000u) << "the playback went on after the event";
        ASSERT_EQ(1u, g_seen.keys.size());  // the pass that saw the event
        EXPECT_EQ(c.key, g_seen.keys[0]);
        EXPECT_NE(nullptr, g_seen.hooks[0]) << "the sound was not playing";
        SDL_Event ev;
        int quits = 0;
        while (SDL_PollEvent(&ev)) quits += ev.type == SDL_QUIT;
        EXPECT_EQ(c.type == SDL_QUIT ? 1 : 0, quits);
    }
    EXPECT_TRUE(log->Has(" \xB7 [IVideo->Play()] Info: MPEG-1 Layer 2 64kbit/s 48000Hz mono system audio.\n"));
    ISoundFX->Quit();
}

// With the mixer open the sound track comes through its music hook when the
// mixer runs signed 16-bit at the stream's rate (44100) or half of it;
// otherwise the video plays silently with a warning.
TEST_F(Video, SoundTrackThroughTheMixer) {
    struct Case {
        int frequency;
        Uint16 format;
        int channels;
        bool hooked;
    } cases[] = {
        {44100, AUDIO_S16SYS, 2, true}, {22050, AUDIO_S16SYS, 1, true},  {11025, AUDIO_S16SYS, 2, false},
        {44100, AUDIO_U8, 2, false},    {44100, AUDIO_S16SYS, 4, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, ISoundFX->Init(c.frequency, c.format, c.channels, 1024));
        g_seen = Seen();
        log->Reset();
        ASSERT_EQ(1, Play("clip.mpg", 1));
        ASSERT_FALSE(g_seen.hooks.empty());
        EXPECT_EQ(c.hooked, g_seen.hooks.back() != nullptr) << c.frequency << " " << c.format;
        EXPECT_EQ(nullptr, Mix_GetMusicHookData());  // removed at the end
        EXPECT_EQ(!c.hooked, log->Has("Warning: the mixer runs at")) << c.frequency << " " << c.format;
        EXPECT_TRUE(log->Has(" \xB7 [IVideo->Play()] Info: MPEG-1 Layer 2 64kbit/s 44100Hz mono system audio.\n"));
        ISoundFX->Quit();
    }
}

// Without the mixer, sound 1 lets the decoder open the audio device itself;
// sound 0 plays silently; a video without sound needs no hook.
TEST_F(Video, SoundWithoutTheMixer) {
    ASSERT_EQ(1, Play("clip.mpg", 1));
    ASSERT_FALSE(g_seen.audioStatus.empty());
    EXPECT_EQ(SDL_AUDIO_PLAYING, g_seen.audioStatus.back());
    EXPECT_EQ(nullptr, g_seen.hooks.back());

    g_seen = Seen();
    ASSERT_EQ(1, Play("clip.mpg", 0));
    EXPECT_NE(SDL_AUDIO_PLAYING, g_seen.audioStatus.back());

    ASSERT_EQ(1, ISoundFX->Init(44100, AUDIO_S16SYS, 2, 1024));
    g_seen = Seen();
    log->Reset();
    ASSERT_EQ(1, Play("clip.m1v", 1));
    EXPECT_EQ(nullptr, g_seen.hooks.back());
    EXPECT_FALSE(log->Has("Warning"));
    ISoundFX->Quit();

    // No audio device for the decoder (a machine without a sound card): the
    // decoder gives no text of its own, so the log carries SDL's reason. SDL
    // 1.2 stops its audio when the device closes; sdl12-compat keeps it
    // running, and an audio already running would not read the driver again.
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    const char* driver = getenv("SDL_AUDIODRIVER");
    std::string saved = driver ? driver : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    log->Reset();
    EXPECT_EQ(0, Play("clip.mpg", 1));
    EXPECT_TRUE(log->Has(",1,0)] Error: "));
    EXPECT_FALSE(log->Has("Error: .\n")) << "the failure was logged without a reason";
    if (driver) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(1, Play("clip.mpg", 0));
    // The failed start left the audio free for the next one, with its own device.
    ASSERT_EQ(1, Play("clip.mpg", 1));
}

// A callback that shuts the library down ends the playback there: the
// decoder stops while SDL still runs (its thread draws through SDL), the
// call returns, and the library starts and plays again. With the sound
// through the mixer, through the decoder's own device, and without sound.
TEST_F(Video, ACallbackThatQuitsEndsThePlaybackAndTheKitStartsAgain) {
    struct Case {
        const char* what;
        const char* clip;
        bool mixer;
        char sound;
    } cases[] = {
        {"sound through the mixer", "clip.mpg", true, 1},
        {"sound through the decoder", "clip.mpg", false, 1},
        {"no sound", "clip.m1v", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mixer) {
            ASSERT_EQ(1, ISoundFX->Init(44100, AUDIO_S16SYS, 2, 1024));
        }
        g_seen = Seen();
        g_seen.action = [](int call) {
            if (call != 2) return;
            SDL_Delay(150);  // the decoder's next frame now waits for the callback
            Kandorix.Quit();
        };
        IVideo->SetFunction(RecordFrame);
        ASSERT_EQ(1, Play(c.clip, c.sound));
        EXPECT_EQ(2u, g_seen.keys.size());  // nothing more after the shut-down
        EXPECT_EQ(nullptr, sBackbuffer1);
        EXPECT_EQ(nullptr, Kandorix.screen);

        ASSERT_NO_FATAL_FAILURE(OpenDummyScreen(160, 120));
        g_seen = Seen();
        IVideo->SetFunction(RecordFrame);
        ASSERT_EQ(1, Play(c.clip, c.sound));
        EXPECT_FALSE(g_seen.keys.empty());
        EXPECT_TRUE(Near(kLeft, ScreenPixel(10, 24)));
    }
}
