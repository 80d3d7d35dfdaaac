// Sound system: the device opened from the configuration or by hand, the
// sound and music tables with their limits, deferred music decoding, the
// channel and music controls, and the report of what was left loaded.
#include <SDL/SDL_mixer.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <functional>
#include <string>

#include "AudioFixtures.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace {

const char* kLogFile = "sound_log.txt";

// An environment variable set while it lives, as it was afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    std::string old_;
};

// The length in bytes of the buffers the mixer fills, as its post-mix
// callback (on the audio thread) sees them.
struct MixedBuffers {
    static void Seen(void* self, Uint8*, int len) {
        MixedBuffers* m = (MixedBuffers*)self;
        __atomic_store_n(&m->length, len, __ATOMIC_SEQ_CST);
        __atomic_add_fetch(&m->count, 1, __ATOMIC_SEQ_CST);
    }
    int Count() const { return __atomic_load_n(&count, __ATOMIC_SEQ_CST); }
    int Length() const { return __atomic_load_n(&length, __ATOMIC_SEQ_CST); }
    int length = 0, count = 0;
};

// The library with its timer only; the sound system opens in each test.
class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        Kandorix.config.audioEnable = 1;
        Kandorix.config.audioFormat = 16;
        Kandorix.config.audioFrequency = 22050;
        Kandorix.config.audioMode = 2;
        Kandorix.config.audioBuffer = 512;
        Kandorix.config.musicVolume = 128;
        Kandorix.config.soundVolume = 128;
        log.reset(new LogCapture(kLogFile, LOG_LEVEL_INFO, "sound"));
        ASSERT_EQ(1, Kandorix.Init(SDL_INIT_TIMER));
        ASSERT_NE(nullptr, ISoundFX);
        dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        WriteFile(Path("beep.wav"), MakeWAV(1, 22050, 16, 2205));
        WriteFile(Path("tune.mod"), MakeMOD());
        WriteFile(Path("tune.ogg"), MakeOgg(2, 22050, 22050));
    }
    void TearDown() override {
        Kandorix.Quit();
        Kandorix.config.audioEnable = 0;
        log.reset();
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    int LoadBeep() { return ISoundFX->SoundLoad(Path("beep.wav").c_str()); }
    int LoadMusic(const char* name) { return ISoundFX->MusicLoad(Path(name).c_str()); }
    // Music bytes handed over in a new[] buffer, as the loaders do.
    int InsertMusic(const std::string& bytes) {
        char* buf = new char[bytes.size()];
        memcpy(buf, bytes.data(), bytes.size());
        int id = HandleMusicInsert(buf, (int)bytes.size());
        if (id < 0) delete[] buf;
        return id;
    }
    static int MixerOpens() {
        int f = 0, c = 0;
        Uint16 fmt = 0;
        return Mix_QuerySpec(&f, &fmt, &c);
    }
    // Whether SDL's audio device opens with these channels, asked of the
    // mixer itself while the kit's device is closed: classic SDL 1.2 takes
    // 1, 2, 4 and 6 channels, SDL2 under sdl12-compat 1 to 8.
    static bool DeviceTakesChannels(int channels) {
        if (Mix_OpenAudio(22050, AUDIO_S16SYS, channels, 512) < 0) return false;
        Mix_CloseAudio();
        return true;
    }

    std::unique_ptr<LogCapture> log;
    std::string dir;
};

}  // namespace

TEST_F(Sound, NothingWorksBeforeTheDeviceOpens) {
    EXPECT_EQ(0, ISoundFX->Initialized());
    EXPECT_EQ(-1, LoadBeep());
    EXPECT_EQ(-1, LoadMusic("tune.mod"));
    EXPECT_EQ(0, ISoundFX->MusicPlay(0, 0));
    EXPECT_EQ(0, ISoundFX->ChannelFadeIn(0, 0, 0, 10));
    EXPECT_EQ(0, ISoundFX->IsPlaying());
    int f = -7;
    unsigned short fmt = 7;
    int ch = -7;
    ISoundFX->QuerySpec(&f, &fmt, &ch);  // left untouched while closed
    EXPECT_EQ(-7, f);
    EXPECT_EQ(7, fmt);
    EXPECT_EQ(-7, ch);
    EXPECT_FALSE(log->Has("Error"));
}

// The configuration stores 8 or 16 bits; the mixer gets the signed formats.
TEST_F(Sound, InitFromTheConfiguration) {
    const bool three = DeviceTakesChannels(3);
    struct Case {
        int enable, format, channels;
        char result;
        Uint16 opened;
    } cases[] = {
        {0, 16, 2, 0, 0},
        {1, 16, 2, 1, AUDIO_S16SYS},
        {1, 8, 1, 1, AUDIO_S8},
        {1, AUDIO_S16LSB, 2, 1, AUDIO_S16LSB},
        // Three channels: as SDL's device takes them or refuses them.
        {1, 16, 3, (char)(three ? 1 : -1), (Uint16)(three ? AUDIO_S16SYS : 0)},
        {1, 16, 9, -1, 0},  // no SDL takes nine channels
    };
    for (const Case& c : cases) {
        Kandorix.config.audioEnable = (Uint8)c.enable;
        Kandorix.config.audioFormat = c.format;
        Kandorix.config.audioMode = c.channels;
        log->Reset();
        EXPECT_EQ(c.result, ISoundFX->Init()) << c.format << " " << c.channels;
        // A closed device makes every later sound call silent: the disabled case says why.
        EXPECT_EQ(c.enable == 0, log->Has("Warning: audio is disabled in the configuration"));
        EXPECT_EQ(c.result == 1, ISoundFX->Initialized() == 1);
        int f = 0, ch = 0;
        unsigned short fmt = 0;
        ISoundFX->QuerySpec(&f, &fmt, &ch);
        EXPECT_EQ(c.opened, fmt);
        if (c.result == 1) {
            EXPECT_EQ(c.channels, ch);
        }
        ISoundFX->Quit();
        EXPECT_EQ(0, MixerOpens());
        EXPECT_EQ(c.format, Kandorix.config.audioFormat);  // the stored value stays
    }
}

TEST_F(Sound, OnlyTheConfiguredInitAppliesVolumes) {
    Kandorix.config.musicVolume = 64;
    Kandorix.config.soundVolume = 32;
    ASSERT_EQ(1, ISoundFX->Init());
    EXPECT_EQ(64, Mix_VolumeMusic(-1));
    EXPECT_EQ(32, Mix_Volume(0, -1));
    EXPECT_EQ(32, Mix_Volume(7, -1));
    ISoundFX->Quit();
    ASSERT_EQ(1, ISoundFX->Init(22050, AUDIO_S16SYS, 2, 512));
    EXPECT_EQ(MIX_MAX_VOLUME, Mix_VolumeMusic(-1));
    EXPECT_EQ(MIX_MAX_VOLUME, Mix_Volume(0, -1));
}

// The mixer counts opens: a second Init must not leave it open after Quit.
TEST_F(Sound, InitTwiceThenQuitClosesTheMixer) {
    ASSERT_EQ(1, ISoundFX->Init());
    ASSERT_EQ(1, ISoundFX->Init(11025, AUDIO_S8, 1, 512));
    EXPECT_EQ(1, MixerOpens());
    int f = 0, ch = 0;
    unsigned short fmt = 0;
    ISoundFX->QuerySpec(&f, &fmt, &ch);
    EXPECT_EQ(11025, f);
    ISoundFX->Quit();
    EXPECT_EQ(0, MixerOpens());
    EXPECT_EQ(0, ISoundFX->Initialized());

    // A reopening that fails leaves the device closed, and says so.
    ASSERT_EQ(1, ISoundFX->Init());
    Kandorix.config.audioMode = 9;  // no SDL takes nine channels
    EXPECT_EQ(-1, ISoundFX->Init());
    EXPECT_EQ(0, ISoundFX->Initialized());
    EXPECT_EQ(0, MixerOpens());
    EXPECT_EQ(0, ISoundFX->Init(22050, AUDIO_S16SYS, 9, 512));
    EXPECT_EQ(0, ISoundFX->Initialized());
}

// A device that found no driver leaves no half-started audio behind: the
// next Init, on a driver that exists, opens. (Classic SDL marked its audio
// as started without a driver, and every later open failed.)
TEST_F(Sound, AFailedStartLeavesTheNextOneFree) {
    const char* driver = getenv("SDL_AUDIODRIVER");
    std::string saved = driver ? driver : "dummy";
    {
        ScopedEnv none("SDL_AUDIODRIVER", "no-such-driver");
        EXPECT_EQ(-1, ISoundFX->Init());
        EXPECT_EQ(0, ISoundFX->Init(22050, AUDIO_S16SYS, 2, 512));
    }
    ScopedEnv back("SDL_AUDIODRIVER", saved.c_str());
    EXPECT_EQ(1, ISoundFX->Init());
    EXPECT_EQ(1, MixerOpens());
}

// SDL2 (under sdl12-compat) fills the audio buffer in whole powers of two of
// samples: opened with 1000 it wrote 96 bytes past the mixer's 4000-byte
// buffer into the heap at every step. Each chunk size, from the configuration
// or given to Init, reaches the mixer as a power of two, rounded up and at
// most 32768; 0 and below leave it to SDL. The mixer's buffers show it.
TEST_F(Sound, ChunkSizesReachTheMixerAsPowersOfTwo) {
    struct {
        int requested, samples;
        bool configured;
    } cases[] = {
        {1000, 1024, true}, {1000, 1024, false}, {3000, 4096, true}, {513, 1024, false},
        {512, 512, false},  {1, 1, false},       {40000, 32768, false},
        {0, 2048, false},  // SDL's own at 44100 Hz
        {-1, 2048, true},
    };
    Kandorix.config.audioFormat = 16;
    Kandorix.config.audioMode = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.requested) + (c.configured ? " configured" : " given"));
        Kandorix.config.audioBuffer = c.requested;
        Kandorix.config.audioFrequency = 44100;
        if (c.configured) {
            ASSERT_EQ(1, ISoundFX->Init());
        } else {
            ASSERT_EQ(1, ISoundFX->Init(44100, AUDIO_S16SYS, 2, c.requested));
        }
        MixedBuffers mixed;
        Mix_SetPostMix(MixedBuffers::Seen, &mixed);
        EXPECT_TRUE(WaitUntil([&] { return mixed.Count() >= 1; }, 30000)) << "the mixer never ran";
        Mix_SetPostMix(nullptr, nullptr);
        EXPECT_EQ(c.samples * 4, mixed.Length());  // 16-bit stereo
        EXPECT_EQ(c.requested, Kandorix.config.audioBuffer);  // the stored value stays
        ISoundFX->Quit();
    }
}

TEST_F(Sound, ChannelsPlayPauseAndStop) {
    ASSERT_EQ(1, ISoundFX->Init());
    ISoundFX->AllocateChannels(4);
    EXPECT_EQ(4, Mix_AllocateChannels(-1));
    int id = LoadBeep();
    ASSERT_EQ(0, id);
    EXPECT_EQ(128, tSound[id]->volume);  // the configured sound volume
    ISoundFX->SoundVolume(id, 50);
    EXPECT_EQ(50, tSound[id]->volume);

    ISoundFX->SoundPlay(1, id, -1);
    EXPECT_EQ(1, ISoundFX->IsPlaying(1));
    EXPECT_EQ(0, ISoundFX->IsPlaying(2));
    ISoundFX->ChannelPause(1);
    EXPECT_EQ(1, ISoundFX->ChannelIsPaused(1));
    ISoundFX->ChannelResume(1);
    EXPECT_EQ(0, ISoundFX->ChannelIsPaused(1));
    ISoundFX->ChannelVolume(1, 20);
    EXPECT_EQ(20, Mix_Volume(1, -1));
    EXPECT_EQ(1, ISoundFX->ChannelFadeOut(1, 500));
    ISoundFX->ChannelStop(1);
    EXPECT_EQ(0, ISoundFX->IsPlaying(1));

    // Fade-ins: the channel played on, or 0 for an empty slot.
    EXPECT_EQ(2, ISoundFX->ChannelFadeIn(2, id, -1, 50));
    EXPECT_EQ(0, ISoundFX->ChannelFadeIn(3, 9, 0, 50));
    EXPECT_EQ(0, ISoundFX->IsPlaying(3));
    ISoundFX->SoundFree(id);
    EXPECT_EQ(nullptr, tSound[id]);
}

// Ids outside the tables touch nothing; the Free operations stay silent.
TEST_F(Sound, IdsOutsideTheTablesAreRefused) {
    ASSERT_EQ(1, ISoundFX->Init());
    ASSERT_EQ(0, LoadBeep());
    for (int id : {-1, 256, 100000}) {
        log->Reset();
        ISoundFX->SoundPlay(-1, id, 0);
        ISoundFX->SoundVolume(id, 10);
        EXPECT_EQ(0, ISoundFX->ChannelFadeIn(-1, id, 0, 10));
        EXPECT_EQ(0, ISoundFX->IsPlaying(-1));
        EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->SoundPlay()] Error: sound id " + std::to_string(id) +
                             " is out of range (0 to 255).\n"));
    }
    for (int id : {-1, 32, 4096}) {
        log->Reset();
        EXPECT_EQ(0, ISoundFX->MusicPlay(id, 0));
        EXPECT_EQ(0, ISoundFX->MusicFadeIn(id, 0, 10));
        EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->MusicPlay()] Error: music id " + std::to_string(id) +
                             " is out of range (0 to 31).\n"));
    }
    log->Reset();
    ISoundFX->SoundFree(256);
    ISoundFX->SoundFree(-1);
    ISoundFX->MusicFree(32);
    HandleDelete(256, 1);
    HandleDelete(-5, 0);
    EXPECT_EQ("", log->Tail());
    EXPECT_NE(nullptr, tSound[0]);
}

// The mixer indexes its channel table with a negative channel other than -1
// (every channel) in these controls: far below it crashed, nearer it wrote
// into the memory before the table. They refuse it with a message; -1 still
// reaches every channel and a number past the last one is the mixer's to
// ignore.
TEST_F(Sound, ChannelsBelowMinusOneAreRefused) {
    ASSERT_EQ(1, ISoundFX->Init());
    ISoundFX->AllocateChannels(4);
    int id = LoadBeep();
    ASSERT_EQ(0, id);
    ISoundFX->SoundPlay(1, id, -1);
    ASSERT_EQ(1, ISoundFX->IsPlaying(1));
    struct {
        const char* name;
        std::function<int(int)> call;  // its result, 0 for those without one
    } controls[] = {
        {"ChannelFadeOut", [](int c) { return ISoundFX->ChannelFadeOut(c, 10); }},
        {"ChannelPause", [](int c) { return ISoundFX->ChannelPause(c), 0; }},
        {"ChannelResume", [](int c) { return ISoundFX->ChannelResume(c), 0; }},
        {"ChannelStop", [](int c) { return ISoundFX->ChannelStop(c), 0; }},
        {"ChannelVolume", [](int c) { return ISoundFX->ChannelVolume(c, 10), 0; }},
        {"IsPlaying", [](int c) { return ISoundFX->IsPlaying(c); }},
    };
    for (const auto& control : controls) {
        for (int channel : {-2, -3, -10000000, INT_MIN}) {
            log->Reset();
            EXPECT_EQ(0, control.call(channel)) << control.name;
            EXPECT_EQ(" \xB7 [ISoundFX->" + std::string(control.name) + "()] Error: channel " +
                          std::to_string(channel) + " is out of range (-1 for all, 0 and above).\n",
                      log->Tail());
        }
        log->Reset();
        control.call(4);  // past the last channel
        EXPECT_EQ("", log->Tail()) << control.name;
    }
    EXPECT_EQ(1, ISoundFX->IsPlaying(1));
    EXPECT_EQ(128, Mix_Volume(1, -1));
    ISoundFX->ChannelVolume(-1, 30);
    EXPECT_EQ(30, Mix_Volume(1, -1));
    ISoundFX->ChannelPause(-1);
    EXPECT_EQ(1, ISoundFX->ChannelIsPaused(1));
    ISoundFX->ChannelResume(-1);
    EXPECT_EQ(0, ISoundFX->ChannelIsPaused(1));
    EXPECT_EQ(1, ISoundFX->IsPlaying(-1));
    ISoundFX->ChannelStop(-1);
    EXPECT_EQ(0, ISoundFX->IsPlaying(-1));
    ISoundFX->SoundFree(id);
}

TEST_F(Sound, TablesHoldAtMost256SoundsAnd32Music) {
    ASSERT_EQ(1, ISoundFX->Init());
    for (int i = 0; i < SOUND_SLOTS; ++i) ASSERT_EQ(i, LoadBeep());
    log->Reset();
    EXPECT_EQ(-1, LoadBeep());
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX] Warning: reached maximum limit of sound objects opened(256)\n"));
    ISoundFX->SoundFree(17);
    EXPECT_EQ(17, LoadBeep());  // the lowest free slot

    for (int i = 0; i < MUSIC_SLOTS; ++i) ASSERT_EQ(i, LoadMusic("tune.mod"));
    log->Reset();
    EXPECT_EQ(-1, LoadMusic("tune.mod"));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX] Warning: reached maximum limit of music objects opened(32)\n"));
    EXPECT_TRUE(log->Has("Error: music format unknown ("));
    for (int i = 0; i < SOUND_SLOTS; ++i) ISoundFX->SoundFree(i);
    for (int i = 0; i < MUSIC_SLOTS; ++i) ISoundFX->MusicFree(i);
}

// Only one deferred music is decoded at a time; its bytes stay in the slot.
TEST_F(Sound, DeferredMusicDecodesWhenPlayed) {
    ASSERT_EQ(1, ISoundFX->Init());
    int a = LoadMusic("tune.mod");
    int b = LoadMusic("tune.mod");
    ASSERT_EQ(0, a);
    ASSERT_EQ(1, b);
    EXPECT_EQ(1, tMusic[a].kind);
    EXPECT_EQ(nullptr, tMusic[a].music);
    EXPECT_EQ(0, ISoundFX->MusicFadeIn(a, 0, 10));  // not decoded yet: nothing plays
    EXPECT_EQ(0, ISoundFX->IsPlaying());

    EXPECT_EQ(0, ISoundFX->MusicPlay(a, -1));
    EXPECT_EQ(1, ISoundFX->IsPlaying());
    EXPECT_EQ(1, tMusic[a].decoded);
    EXPECT_NE(nullptr, tMusic[a].music);

    EXPECT_EQ(0, ISoundFX->MusicPlay(b, -1));
    EXPECT_EQ(0, tMusic[a].decoded);
    EXPECT_EQ(nullptr, tMusic[a].music);
    EXPECT_NE(nullptr, tMusic[a].stream);
    EXPECT_EQ(1, tMusic[b].decoded);

    EXPECT_EQ(0, ISoundFX->MusicPlay(a, 0));  // decoded anew
    EXPECT_NE(nullptr, tMusic[a].music);
    EXPECT_EQ(nullptr, tMusic[b].music);
    EXPECT_EQ(0, ISoundFX->MusicFadeIn(a, 0, 10));

    ISoundFX->MusicPause();
    EXPECT_EQ(1, ISoundFX->MusicIsPaused());
    ISoundFX->MusicResume();
    ISoundFX->MusicRewind();
    ISoundFX->MusicVolume(33);
    EXPECT_EQ(33, Mix_VolumeMusic(-1));
    ISoundFX->MusicStop();
    EXPECT_EQ(0, ISoundFX->IsPlaying());
    ISoundFX->MusicFree(a);
    ISoundFX->MusicFree(b);
    EXPECT_EQ(0, tMusic[a].used);
    EXPECT_EQ(nullptr, tMusic[a].stream);
}

// The close function of a stream, counted: it calls the stream's own.
struct CountedClose {
    static int (*original)(SDL_RWops*);
    static int closes;
    static int Close(SDL_RWops* stream) {
        ++closes;
        return original(stream);
    }
    static void Wrap(SDL_RWops* stream) {
        original = stream->close;
        closes = 0;
        stream->close = Close;
    }
};
int (*CountedClose::original)(SDL_RWops*) = nullptr;
int CountedClose::closes = 0;

// A music's stream is closed when the music goes, not merely freed: under
// sdl12-compat it wraps an SDL2 stream that only its close releases (72
// bytes lost at every MusicFree before).
TEST_F(Sound, FreedMusicClosesItsStream) {
    ASSERT_EQ(1, ISoundFX->Init());
    for (const char* name : {"tune.ogg", "tune.mod"}) {
        SCOPED_TRACE(name);
        int id = LoadMusic(name);
        ASSERT_EQ(0, id);
        ASSERT_NE(nullptr, tMusic[id].stream);
        EXPECT_EQ(0, ISoundFX->MusicPlay(id, 0));
        CountedClose::Wrap(tMusic[id].stream);
        ISoundFX->MusicFree(id);
        EXPECT_EQ(1, CountedClose::closes);
        EXPECT_EQ(nullptr, tMusic[id].stream);
    }
}

TEST_F(Sound, DamagedModuleLoadsButDoesNotPlay) {
    ASSERT_EQ(1, ISoundFX->Init());
    int id = InsertMusic("not a module");
    ASSERT_EQ(0, id);
    EXPECT_EQ(-1, ISoundFX->MusicPlay(id, 0));
    EXPECT_EQ(1, tMusic[id].used);
    EXPECT_EQ(1, tMusic[id].decoded);
    EXPECT_EQ(nullptr, tMusic[id].music);
    EXPECT_EQ(-1, ISoundFX->MusicPlay(id, 0));  // tried again
    EXPECT_EQ(0, ISoundFX->MusicPlay(5, 0));    // unused slot
}

TEST_F(Sound, OggMusicIsDecodedWhenLoaded) {
    ASSERT_EQ(1, ISoundFX->Init());
    int id = LoadMusic("tune.ogg");
    ASSERT_EQ(0, id);
    EXPECT_EQ(0, tMusic[id].kind);
    EXPECT_NE(nullptr, tMusic[id].music);
    EXPECT_EQ(0, ISoundFX->MusicFadeIn(id, -1, 500));
    EXPECT_EQ(1, ISoundFX->IsPlaying());
    EXPECT_EQ(1, ISoundFX->MusicFadeOut(10));
}

// An Ogg music, with nothing else playing, reaches the device: SDL's disk
// driver writes the mix to a file, which holds sound after MusicPlay, not
// silence. Under sdl12-compat no Ogg music started: the kit looked for the
// bytes behind the music's memory stream in SDL's private fields, which are
// empty there, and refused every one.
TEST_F(Sound, OggMusicIsHeardOnTheDiskDriver) {
    const std::string mix = Path("mix.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk"), file("SDL_DISKAUDIOFILE", mix.c_str()),
        delay("SDL_DISKAUDIODELAY", "1");
    ASSERT_EQ(1, ISoundFX->Init(22050, AUDIO_S16SYS, 2, 512));
    int id = LoadMusic("tune.ogg");
    ASSERT_EQ(0, id);
    const size_t before = ReadFile(mix).size();
    ASSERT_EQ(0, ISoundFX->MusicPlay(id, -1));
    // Half a second of mix after the start (the file lags a buffer or two).
    const size_t wanted = before + 22050 * 2;
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(mix).size() >= wanted; }, 60000)) << "the disk driver stalled";
    EXPECT_EQ(1, ISoundFX->IsPlaying());
    ISoundFX->Quit();  // closes the file whole
    const std::string bytes = ReadFile(mix);
    ASSERT_GE(bytes.size(), wanted);
    size_t heard = 0;
    for (size_t i = before; i < bytes.size(); ++i) heard += bytes[i] != 0;
    EXPECT_GT(heard, (bytes.size() - before) / 2) << "the music is silent";
    ISoundFX->MusicFree(id);
}

// The mixer builds SDL's converter for each link of an Ogg stream when its
// playback reaches it, on the audio thread: a link whose identification
// header states 1, 8 or 2^31 - 1 Hz made the converter write past its filter
// table there, and the audio thread crashed. Such music still loads (its
// bytes are Vorbis) but neither plays nor fades in, also as the second link
// of a chain, and the device may have been opened anew since loading: the
// rates are judged against the device as it is when the music starts.
TEST_F(Sound, OggMusicTheMixerCannotConvertDoesNotStart) {
    ASSERT_EQ(1, ISoundFX->Init(22050, AUDIO_S16SYS, 2, 512));
    const std::string tone = MakeOgg(1, 22050, 2205), slow = MakeOgg(2, 8000, 800);
    struct {
        const char* name;
        std::string bytes;
        bool starts;
    } cases[] = {
        {"22050 Hz", tone, true},
        {"8000 Hz", slow, true},
        {"1 Hz", WithVorbisRate(tone, 1), false},
        {"8 Hz", WithVorbisRate(tone, 8), false},
        {"2^31 - 1 Hz", WithVorbisRate(tone, 0x7FFFFFFF), false},
        {"1 Hz after a link at 22050 Hz", tone + WithVorbisRate(MakeOgg(1, 22050, 2205, 0, 99), 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int id = InsertMusic(c.bytes);
        ASSERT_GE(id, 0);
        log->Reset();
        EXPECT_EQ(c.starts ? 0 : -1, ISoundFX->MusicPlay(id, 0));
        EXPECT_EQ(c.starts ? 0 : -1, ISoundFX->MusicFadeIn(id, 0, 100));
        EXPECT_EQ(c.starts ? 1 : 0, ISoundFX->IsPlaying());
        const std::string why = " is at a rate or channel count that the mixer cannot convert to the device's.\n";
        EXPECT_EQ(c.starts ? "" : " \xB7 [ISoundFX->MusicPlay()] Error: music " + std::to_string(id) + why +
                                      " \xB7 [ISoundFX->MusicFadeIn()] Error: music " + std::to_string(id) + why,
                  log->Tail());
        ISoundFX->MusicStop();
        ISoundFX->MusicFree(id);
    }
    // 8000 Hz is beyond the reach of a device opened at 192000 Hz after loading.
    int id = InsertMusic(slow);
    ASSERT_EQ(1, ISoundFX->Init(192000, AUDIO_S16SYS, 2, 512));
    EXPECT_EQ(-1, ISoundFX->MusicPlay(id, 0));
    ASSERT_EQ(1, ISoundFX->Init(22050, AUDIO_S16SYS, 2, 512));
    EXPECT_EQ(0, ISoundFX->MusicPlay(id, 0));
    ISoundFX->MusicStop();
    ISoundFX->MusicFree(id);
}

// The mixer fades in whole mixing steps (samples * 1000 / frequency ms,
// truncated); a fade-out that comes while a fade-in of no step is pending
// divides by zero (SIGFPE). Holding the audio lock keeps the mixer from
// running in between, so each fade-in here is followed by its fade-out before
// a single step: the fault happens every time unless the kit avoided it.
// From one step (rounded up) on a fade-in fades; below, it plays at once.
TEST_F(Sound, FadeInsFromOneMixingStepOnFadeAndNoShorterOneBreaksAFadeOut) {
    struct {
        const char* driver;
        int frequency, samples;
        int step;  // one mixing step in whole milliseconds, rounded up
    } devices[] = {
        {"dummy", 22050, 1024, 47}, {"dummy", 44100, 512, 12}, {"dummy", 8000, 256, 32},
        // 1000 samples are opened as 1024; 0: SDL picks 1024 samples at 22050 Hz.
        {"dummy", 11025, 1000, 93}, {"dummy", 22050, 0, 47},
        {"disk", 22050, 1024, 47},  {"disk", 48000, 2048, 43},
    };
    const char* driver = getenv("SDL_AUDIODRIVER");
    std::string saved = driver ? driver : "";
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    for (const auto& d : devices) {
        SCOPED_TRACE(std::string(d.driver) + " " + std::to_string(d.frequency) + " Hz, " + std::to_string(d.samples) +
                     " samples");
        setenv("SDL_AUDIODRIVER", d.driver, 1);
        ASSERT_EQ(1, ISoundFX->Init(d.frequency, AUDIO_S16SYS, 2, d.samples));
        int id = LoadMusic("tune.ogg");
        ASSERT_EQ(0, id);
        struct {
            int ms;
            bool fades;
        } fades[] = {{d.step - 1, false}, {1, false}, {-5, false}, {0, false}, {d.step, true}, {d.step * 3, true}};
        for (const auto& f : fades) {
            SDL_LockAudio();
            EXPECT_EQ(0, ISoundFX->MusicFadeIn(id, -1, f.ms)) << f.ms;
            EXPECT_EQ(f.fades, Mix_FadingMusic() == MIX_FADING_IN) << f.ms;
            EXPECT_EQ(1, ISoundFX->MusicFadeOut(100)) << f.ms;
            SDL_UnlockAudio();
            ISoundFX->MusicStop();
        }
        ISoundFX->MusicFree(id);
        ISoundFX->Quit();
    }
    if (driver)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

// A channel fade of no length makes the mixer divide by zero on its own
// thread whenever it mixes within the millisecond the fade began (a plain
// mixer program died within a few dozen such fades at 256 samples a step):
// a few hundred fade-ins and fade-outs of 0 ms, a millisecond apart, with
// mixing steps of under 6 ms, leave the mixer running.
TEST_F(Sound, ChannelFadesOfNoLengthLeaveTheMixerRunning) {
    ASSERT_EQ(1, ISoundFX->Init(44100, AUDIO_S16SYS, 2, 256));
    int id = LoadBeep();
    ASSERT_EQ(0, id);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(0, ISoundFX->ChannelFadeIn(0, id, 0, 0));
        SDL_Delay(1);
        ISoundFX->SoundPlay(1, id, 0);
        ASSERT_EQ(1, ISoundFX->ChannelFadeOut(1, 0));
        SDL_Delay(1);
        ISoundFX->ChannelStop(-1);
    }
}

// Sounds and music stay loaded across Quit and Init and play again (checked
// for leaks and stale module data under AddressSanitizer).
TEST_F(Sound, TablesSurviveReopening) {
    ASSERT_EQ(1, ISoundFX->Init());
    int s = LoadBeep();
    int m = LoadMusic("tune.mod");
    int o = LoadMusic("tune.ogg");
    ASSERT_EQ(0, ISoundFX->MusicPlay(m, -1));
    ISoundFX->Quit();
    // The decoded module went with the device's module player; its bytes stay.
    EXPECT_EQ(nullptr, tMusic[m].music);
    EXPECT_EQ(0, tMusic[m].decoded);
    EXPECT_NE(nullptr, tMusic[m].stream);
    EXPECT_NE(nullptr, tMusic[o].music);
    EXPECT_EQ(0, ISoundFX->MusicPlay(m, 0));  // closed: nothing plays
    EXPECT_EQ(0, ISoundFX->IsPlaying());
    ASSERT_EQ(1, ISoundFX->Init());
    ISoundFX->SoundPlay(0, s, 0);
    EXPECT_EQ(1, ISoundFX->IsPlaying(0));
    EXPECT_EQ(0, ISoundFX->MusicPlay(m, 0));
    EXPECT_EQ(0, ISoundFX->MusicPlay(o, 0));
    EXPECT_EQ(1, ISoundFX->IsPlaying());
}

// What was left loaded is freed at shut-down, also when the device was
// closed first, and reported on one line: sounds, then music.
TEST_F(Sound, LeftoversAreFreedAndReportedAtQuit) {
    ASSERT_EQ(1, ISoundFX->Init());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(i, LoadBeep());
    ASSERT_EQ(0, LoadMusic("tune.ogg"));
    ISoundFX->Quit();
    log->Reset();
    Kandorix.Quit();
    EXPECT_TRUE(
        log->Has(" \xB7 [ISoundFX] Warning! your application has left 3 sounds without deleting."
                 " \xB7 [ISoundFX] Warning! your application has left 1 music without deleting."
                 " \xB7 [ISoundFX] Interfaz deleted.\n"));
    for (int i = 0; i < MUSIC_SLOTS; ++i) {
        EXPECT_EQ(0, tMusic[i].used);
        EXPECT_EQ(nullptr, tMusic[i].stream);
    }
    for (int i = 0; i < SOUND_SLOTS; ++i) EXPECT_EQ(nullptr, tSound[i]);

    // Nothing left: no warning at all.
    ASSERT_EQ(1, Kandorix.Init(SDL_INIT_TIMER));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX] Interfaz created.\n"));
    log->Reset();
    Kandorix.Quit();
    EXPECT_FALSE(log->Has("Warning!"));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX] Interfaz deleted.\n"));
}
