// The main object: its record and fields before start-up, Init and Quit with
// their exact messages, the video-mode paths that this machine can reach
// (dummy driver, an Xvfb server of our own, back ends that cannot start), the
// display-format test, FreeSurface, GetKeystate and CleanUp.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/CoreLocal.h"
#include "LogCapture.h"
#include "TestSupport.h"

// SDL asks malloc for the buffer of a mode that cannot be had: under
// AddressSanitizer that must fail (beyond 128 MiB, as AddressSpaceHeadroom
// makes it fail in a normal build) instead of stopping the suite.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=128"; }

namespace {
// The sizes the kit asked SDL for; with fakeLargeModes, one of more than 2^22
// pixels fails here instead of being made.
std::vector<std::pair<int, int>> modesAsked;
bool fakeLargeModes = false;
}  // namespace

extern "C" SDL_Surface* SDL_SetVideoMode(int w, int h, int bpp, Uint32 flags) {
    typedef SDL_Surface* (*SetModeFn)(int, int, int, Uint32);
    static SetModeFn real = (SetModeFn)dlsym(RTLD_NEXT, "SDL_SetVideoMode");
    modesAsked.push_back(std::make_pair(w, h));
    if (fakeLargeModes && (Uint32)w * (Uint32)h > ((Uint32)1 << 22)) {
        SDL_SetError("the test makes no mode this large");
        return 0;
    }
    return real ? real(w, h, bpp, flags) : 0;
}

namespace {

// While it lives, the process's address space may grow by about `bytes` only,
// so that larger allocations fail as on a machine without the memory (the
// sanitizer's limit above serves in its build, whose shadow memory this limit
// would hit).
class AddressSpaceHeadroom {
public:
    explicit AddressSpaceHeadroom(rlim_t bytes) {
        getrlimit(RLIMIT_AS, &old_);
#if !defined(__SANITIZE_ADDRESS__)
        unsigned long pages = 0;
        if (FILE* f = fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%lu", &pages) != 1) pages = 0;
            fclose(f);
        }
        struct rlimit lim = old_;
        lim.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + bytes;
        if (pages) setrlimit(RLIMIT_AS, &lim);
#else
        (void)bytes;
#endif
    }
    ~AddressSpaceHeadroom() { setrlimit(RLIMIT_AS, &old_); }

private:
    struct rlimit old_;
    AddressSpaceHeadroom(const AddressSpaceHeadroom&) = delete;
    AddressSpaceHeadroom& operator=(const AddressSpaceHeadroom&) = delete;
};

const char* kLogFile = "main.log";
const char* kDriverEnv = "SDL_VIDEODRIVER";

// Keeps the environment's video driver and the record as they were.
class Main : public ::testing::Test {
protected:
    void SetUp() override {
        const char* drv = getenv(kDriverEnv);
        hadDriver_ = drv != 0;
        if (drv) driver_ = drv;
        saved_ = Kandorix.config;
    }
    void TearDown() override {
        Kandorix.Quit();
        fakeLargeModes = false;
        Kandorix.config = saved_;
        if (hadDriver_)
            setenv(kDriverEnv, driver_.c_str(), 1);
        else
            unsetenv(kDriverEnv);
    }

    Kandorix_Main::sConfig saved_;
    bool hadDriver_ = false;
    std::string driver_;
    LogCapture log_{kLogFile, 5, "main tests"};  // stops the log after TearDown
};

// The log lines that contain text, in their order.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

std::vector<std::string> InterfaceLines(const char* verb) {
    const char* order[] = {"IStuffDPF", "IImage", "ICursor", "IPrimitives", "IButton",
                           "IScreenFX", "ITimeSystem", "IVideo", "ISoundFX"};
    std::vector<std::string> out;
    for (const char* name : order) out.push_back(std::string(" \xB7 [") + name + "] Interfaz " + verb + ".");
    return out;
}

bool AllInterfacesNull() {
    return !IStuffDPF && !IImage && !ICursor && !IPrimitives && !IButton && !IScreenFX && !ITimeSystem && !INetwork &&
           !IVideo && !ISoundFX;
}

bool AllInterfacesSet() {
    return IStuffDPF && IImage && ICursor && IPrimitives && IButton && IScreenFX && ITimeSystem && INetwork && IVideo &&
           ISoundFX;
}

// Must stay the first test: nothing may have started the library yet.
TEST_F(Main, RecordAndFieldsBeforeInit) {
    EXPECT_EQ((void*)&Kandorix, (void*)&Kandorix.config);  // the object starts with its record
    EXPECT_EQ(Kandorix.initTicks, 0xFFFFFFFFu);
    EXPECT_EQ(Kandorix.screen, (SDL_Surface*)0);
    EXPECT_EQ(Kandorix.mouseX, 0);
    EXPECT_EQ(Kandorix.mouseY, 0);
    EXPECT_EQ(Kandorix.mouseButtons, 0);
    EXPECT_EQ(Kandorix.mousePrevButtons, 0);
    EXPECT_EQ(Kandorix.hwDirectX, 0);
    EXPECT_EQ(Kandorix.liveTileCount, 0);
    EXPECT_EQ(Kandorix.liveSpriteCount, 0);
    EXPECT_EQ(Kandorix.liveFontCount, 0);
    EXPECT_TRUE(AllInterfacesNull());
    EXPECT_EQ(Kandorix.GetLogicTime(), 0.0f);
    for (int key = 0; key < SDLK_LAST; ++key) ASSERT_EQ(Kandorix.GetKeystate(key), 0) << key;

    const Kandorix_Main::sConfig& c = Kandorix.config;
    EXPECT_STREQ(c.title, "Kandorix SDK Application");
    EXPECT_EQ(c.icon, (SDL_Surface*)0);
    EXPECT_EQ(c.mtFriendly, 0);
    EXPECT_EQ(c.renderer, 1);
    EXPECT_EQ(c.accel, 1);
    EXPECT_EQ(c.window, 1);
    EXPECT_EQ(c.colorDepth, 0);
    EXPECT_EQ(c.resolutionX, 640);
    EXPECT_EQ(c.resolutionY, 480);
    EXPECT_EQ(c.audioEnable, 0);
    EXPECT_EQ(c.audioFormat, 0x8008);
    EXPECT_EQ(c.audioFrequency, 11025);
    EXPECT_EQ(c.audioMode, 1);
    EXPECT_EQ(c.audioBuffer, 4096);
    EXPECT_EQ(c.musicVolume, 128);
    EXPECT_EQ(c.soundVolume, 128);

    cInternalMain* in = Kandorix.IInternal;
    ASSERT_TRUE(in);
    EXPECT_EQ(in->bInit, 0);
    EXPECT_EQ(in->mti, 625);
    EXPECT_EQ(in->keystate, (Uint8*)0);
    EXPECT_EQ(in->pRenderCallback, (RenderCallback)0);
    for (const sXMLSlot& slot : in->xml) {
        EXPECT_EQ(slot.doc, (TiXmlDocument*)0);
        EXPECT_EQ(slot.node, (TiXmlElement*)0);
    }
    EXPECT_STREQ(Kandorix.GetVersion(), "Kandorix SDK Linux v4.99 (build 2800)");
    EXPECT_GT(strlen(Kandorix.GetCopyright()), 0u);
    EXPECT_LE(strlen(Kandorix.GetCopyright()), 28u);
}

TEST_F(Main, InitWithoutSubsystemsAndQuitInOrder) {
    FakeClock::On(7777);
    ASSERT_EQ(Kandorix.Init(0), 1);
    FakeClock::Off();
    EXPECT_EQ(Kandorix.initTicks, 7777u);
    EXPECT_TRUE(AllInterfacesSet());
    EXPECT_EQ(ISoundFX->bInit, 0);
    std::string initLog = log_.Tail();
    EXPECT_EQ(LinesWith(initLog, "Interfaz"), InterfaceLines("created"));
    const std::string done = "\n \xB7 Kandorix successfully initiated.\n";
    ASSERT_GE(initLog.size(), done.size());
    EXPECT_EQ(initLog.substr(initLog.size() - done.size()), done);

    // Init(0) starts no SDL subsystem: no video mode.
    log_.Reset();
    EXPECT_EQ(Kandorix.SetVideoMode(), 0);
    EXPECT_EQ(log_.Tail(), " \xB7 [Kandorix.SetVideoMode()] Error: SDL_INIT_VIDEO was not initialized.\n");
    EXPECT_EQ(Kandorix.screen, (SDL_Surface*)0);

    log_.Reset();
    int displays = iNumDisplays, done2 = iNumDisplaysDone;
    Kandorix.Quit();
    EXPECT_TRUE(AllInterfacesNull());
    EXPECT_EQ(Kandorix.initTicks, 7777u);  // kept after Quit
    std::string quitLog = log_.Tail();
    std::vector<std::string> deleted = InterfaceLines("deleted");
    EXPECT_EQ(LinesWith(quitLog, "Interfaz"), std::vector<std::string>(deleted.rbegin(), deleted.rend()));
    std::string tail = "\n \xB7 [Debug] Info: Number of display formats " + std::to_string(displays) + " - Done " +
                       std::to_string(done2) + "\n\n \xB7 Kandorix successfully closed.\n\n";
    ASSERT_GE(quitLog.size(), tail.size());
    EXPECT_EQ(quitLog.substr(quitLog.size() - tail.size()), tail);

    // A second Quit, like a Quit before Init, does nothing.
    log_.Reset();
    Kandorix.Quit();
    EXPECT_EQ(log_.Tail(), "");
}

TEST_F(Main, QuitReportsOnlyTheLiveCountersThatAreNotZero) {
    struct Row {
        int tiles, sprites, fonts;
        std::string report;
    } rows[] = {
        {0, 0, 0, ""},
        {2, -1, 3,
         "\n \xB7 [CTiles] Warning! your application have left 2 tiles without deleting."
         "\n \xB7 [CSprites] Warning! your application have left -1 sprites without deleting."
         "\n \xB7 [CFonts] Warning! your application have left 3 fonts without deleting."},
        {0, 4, 0, "\n \xB7 [CSprites] Warning! your application have left 4 sprites without deleting."},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(Kandorix.Init(0), 1);
        Kandorix.liveTileCount = r.tiles;
        Kandorix.liveSpriteCount = r.sprites;
        Kandorix.liveFontCount = r.fonts;
        log_.Reset();
        Kandorix.Quit();
        Kandorix.liveTileCount = Kandorix.liveSpriteCount = Kandorix.liveFontCount = 0;
        std::string log = log_.Tail();
        size_t from = log.find(" - Done ");
        ASSERT_NE(from, std::string::npos);
        from = log.find('\n', from) + 1;
        EXPECT_EQ(log.substr(from), r.report + "\n \xB7 Kandorix successfully closed.\n\n");
    }
}

TEST_F(Main, FailedSDLStartCreatesNothingAndALaterStartWorks) {
    ASSERT_EQ(Kandorix.Init(0), 1);  // a known start tick
    Kandorix.Quit();
    Uint32 ticks = Kandorix.initTicks;
    setenv(kDriverEnv, "fbcon", 1);  // no frame buffer here
    log_.Reset();
    EXPECT_EQ(Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), -1);
    std::string log = log_.Tail();
    const std::string error = " \xB7 [Kandorix.Init()] Error: Couldn\xB4t initialize SDL 1.2: ";
    size_t at = log.find(error);
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(strlen(SDL_GetError()), 0u);
    EXPECT_EQ(log.substr(at + error.size()), std::string(SDL_GetError()) + "\n");
    EXPECT_EQ(log.find("Interfaz"), std::string::npos);
    EXPECT_TRUE(AllInterfacesNull());
    EXPECT_EQ(Kandorix.initTicks, ticks);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    log_.Reset();
    Kandorix.Quit();  // still down: nothing to do
    EXPECT_EQ(log_.Tail(), "");

    // The failure left nothing half started: with a driver that works, the
    // next start has video (sdl12-compat took the failed one for started and
    // then "started" nothing).
    setenv(kDriverEnv, "dummy", 1);
    ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO), 1);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    Kandorix.config.colorDepth = 32;
    EXPECT_EQ(Kandorix.SetVideoMode(), 1);
    EXPECT_TRUE(Kandorix.screen);
}

TEST_F(Main, SecondInitWarnsAndKeepsTheInterfaces) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    Kandorix_ITimeSystem* time = ITimeSystem;
    Kandorix_IStuffDPF* dpf = IStuffDPF;
    Uint32 ticks = Kandorix.initTicks;
    log_.Reset();
    EXPECT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    std::string log = log_.Tail();
    EXPECT_NE(log.find(" \xB7 [Kandorix.Init()] Warning: "), std::string::npos);
    EXPECT_EQ(log.find("Interfaz"), std::string::npos);
    EXPECT_EQ(ITimeSystem, time);
    EXPECT_EQ(IStuffDPF, dpf);
    EXPECT_EQ(Kandorix.initTicks, ticks);
    Kandorix.Quit();
    EXPECT_TRUE(AllInterfacesNull());
}

TEST_F(Main, SurvivesManyStartsAndStops) {
    Kandorix.config.colorDepth = 32;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 1) << "cycle " << i;
        ASSERT_EQ(Kandorix.SetVideoMode(), 1) << "cycle " << i;
        ASSERT_TRUE(Kandorix.screen);
        Kandorix.Quit();
        ASSERT_EQ(Kandorix.screen, (SDL_Surface*)0) << "cycle " << i;  // SDL_Quit freed it
        ASSERT_TRUE(AllInterfacesNull());
    }
}

// ---------------------------------------------------------------------------
// Video mode
// ---------------------------------------------------------------------------
TEST_F(Main, DummyDriverKeepsRendererOneAndOtherCodesSetNothing) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO), 1);
    Kandorix.config.colorDepth = 32;
    log_.Reset();
    ASSERT_EQ(Kandorix.SetVideoMode(), 1);
    ASSERT_TRUE(Kandorix.screen);
    EXPECT_EQ(Kandorix.config.renderer, 1);  // "dummy" has no code
    EXPECT_EQ(Kandorix.screen->w, 640);
    EXPECT_EQ(Kandorix.screen->h, 480);
    EXPECT_EQ(Kandorix.screen->format->BitsPerPixel, 32);
    EXPECT_EQ(Kandorix.screen, SDL_GetVideoSurface());
    EXPECT_FALSE(log_.Has("Error"));

    // windib (2) names no Linux back end: the video restarts with the driver unchanged.
    Kandorix.config.renderer = 2;
    Kandorix.config.resolutionX = 320;
    Kandorix.config.resolutionY = 200;
    log_.Reset();
    ASSERT_EQ(Kandorix.SetVideoMode(), 1);
    EXPECT_EQ(Kandorix.config.renderer, 2);
    EXPECT_STREQ(getenv(kDriverEnv), "dummy");
    EXPECT_FALSE(log_.Has("Info: setting"));
    ASSERT_TRUE(Kandorix.screen);
    EXPECT_EQ(Kandorix.screen, SDL_GetVideoSurface());
    EXPECT_EQ(Kandorix.screen->w, 320);
    EXPECT_EQ(Kandorix.hwDirectX, 0);
}

TEST_F(Main, BackEndsThatCannotStartLeaveNoScreen) {
    struct Row {
        Uint8 code;
        const char* name;
    } rows[] = {{16, "fbcon"}, {32, "dga"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        setenv(kDriverEnv, "dummy", 1);
        ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO), 1);
        Kandorix.config.renderer = 1;
        ASSERT_EQ(Kandorix.SetVideoMode(), 1);
        ASSERT_TRUE(Kandorix.screen);

        Kandorix.config.renderer = r.code;
        log_.Reset();
        EXPECT_EQ(Kandorix.SetVideoMode(), 0);
        EXPECT_EQ(Kandorix.screen, (SDL_Surface*)0);  // the restart freed the old one
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
        EXPECT_STREQ(getenv(kDriverEnv), r.name);
        std::string log = log_.Tail();
        std::string info = std::string(" \xB7 [Kandorix.SetVideoMode()] Info: setting '") + r.name +
                           "' backend for Linux\n";
        std::string error = " \xB7 [Kandorix.SetVideoMode()] Error: could not initialize SDL video system (";
        ASSERT_EQ(log.substr(0, info.size()), info);
        EXPECT_EQ(log.substr(info.size(), error.size()), error);
        EXPECT_EQ(log.substr(log.size() - 3), ").\n");

        // The application starts the video again itself, with a driver that works.
        setenv(kDriverEnv, "dummy", 1);
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
        Kandorix.config.renderer = 1;
        EXPECT_EQ(Kandorix.SetVideoMode(), 1);
        EXPECT_TRUE(Kandorix.screen);
        Kandorix.Quit();
    }
}

TEST_F(Main, FailedModeChangeAfterASuccessLeavesEveryLaterCallSafe) {
    // SDL cannot give a mode whose pixels do not fit the memory after it gave
    // a smaller one (its drivers release the old pixels first), nor a depth
    // it does not know. Each row is what the application does next; every
    // path ends in Quit.
    enum Next { kQuit, kSmallAgain, kOtherRenderer, kFailAgain };
    struct Failure {
        Uint16 w, h;
        Uint8 depth;
    } failures[] = {{8192, 8192, 32}, {320, 240, 7}};
    for (const Failure& f : failures) {
        for (Next next : {kQuit, kSmallAgain, kOtherRenderer, kFailAgain}) {
            SCOPED_TRACE(std::to_string(f.w) + "x" + std::to_string(f.h) + "x" + std::to_string(f.depth) + ", next " +
                         std::to_string(next));
            ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO), 1);
            Kandorix.config.renderer = 1;
            Kandorix.config.colorDepth = 32;
            Kandorix.config.resolutionX = 320;
            Kandorix.config.resolutionY = 240;
            ASSERT_EQ(Kandorix.SetVideoMode(), 1);
            Kandorix.config.resolutionX = f.w;
            Kandorix.config.resolutionY = f.h;
            Kandorix.config.colorDepth = f.depth;
            log_.Reset();
            {
                AddressSpaceHeadroom headroom((rlim_t)64 << 20);  // 256 MiB of pixels do not fit
                EXPECT_EQ(Kandorix.SetVideoMode(), 0);
                if (next == kFailAgain) {
                    EXPECT_EQ(Kandorix.SetVideoMode(), 0);
                }
            }
            EXPECT_EQ(Kandorix.screen, (SDL_Surface*)0);
            EXPECT_TRUE(log_.Has(" \xB7 [Kandorix.SetVideoMode()] Error: Couldn\xB4t set video mode " +
                                 std::to_string(f.w) + "x" + std::to_string(f.h) + " with " + std::to_string(f.depth) +
                                 "bpp: "));
            EXPECT_EQ(CheckSurfaceFormat(0), 0);
            Kandorix.config.colorDepth = 32;
            if (next == kSmallAgain || next == kOtherRenderer) {
                if (next == kOtherRenderer) Kandorix.config.renderer = 2;  // restarts the video subsystem
                Kandorix.config.resolutionX = 200;
                Kandorix.config.resolutionY = 100;
                ASSERT_EQ(Kandorix.SetVideoMode(), 1);
                ASSERT_TRUE(Kandorix.screen);
                EXPECT_EQ(Kandorix.screen->w, 200);
                EXPECT_EQ(SDL_FillRect(Kandorix.screen, 0, 0x123456), 0);  // its pixels are its own
            }
            Kandorix.Quit();
            EXPECT_TRUE(AllInterfacesNull());
        }
    }
}

// Modes beyond 2^28 pixels, with rows longer than SDL 1.2's 16-bit pitch, or
// at a depth SDL does not draw in are refused before SDL sees them (SDL's
// dummy drivers wrote past their buffers or took the machine's memory for
// them); the modes at the bounds are asked of SDL (which the test then makes
// fail instead of allocating them).
TEST_F(Main, ModesBeyondTheBoundsNeverReachSDL) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO), 1);
    const char* kPixels = "more than 268435456 pixels (16384 x 16384), which no display has";
    const char* kRow = "a row of more than 65535 bytes, which SDL 1.2 cannot hold";
    const char* kDepth = "a colour depth this video driver cannot draw in";
    const char* kDesktopDecides = "";
    struct Row {
        Uint16 w, h;
        Uint8 depth, window;
        const char* refused;  // null: SDL is asked
    } rows[] = {
        {65535, 65535, 32, 1, kPixels},
        {60000, 60000, 8, 1, kPixels},
        {16385, 16384, 8, 1, kPixels},
        {16384, 16384, 8, 1, 0},
        {65535, 4096, 8, 1, 0},            // 2^28 - 4096 pixels in rows of 65535 bytes
        {16384, 16, 32, 1, kRow},
        {16383, 16, 32, 1, 0},
        {32768, 16, 16, 1, kRow},
        {16384, 16, 0, 0, kRow},           // a full screen at depth 0 has 32 bits
        {16384, 16, 0, 1, kDesktopDecides},  // a window at the depth SDL has now
        {640, 480, 12, 1, kDepth},         // depths SDL draws past its screen in
        {640, 480, 15, 1, kDepth},         // (on the dummy driver, which sizes it in bytes)
        {640, 480, 17, 1, kDepth},
        {640, 480, 31, 1, kDepth},
        {640, 480, 7, 1, kDepth},
        {640, 480, 33, 1, kDepth},
        {640, 480, 16, 1, 0},
    };
    fakeLargeModes = true;
    for (const Row& r : rows) {
        std::string mode = std::to_string(r.w) + "x" + std::to_string(r.h);
        SCOPED_TRACE(mode + " depth " + std::to_string(r.depth) + (r.window ? " window" : " full screen"));
        Kandorix.config.resolutionX = r.w;
        Kandorix.config.resolutionY = r.h;
        Kandorix.config.colorDepth = r.depth;
        Kandorix.config.window = r.window;
        const char* refused = r.refused;
        if (refused == kDesktopDecides) {
            const SDL_VideoInfo* info = SDL_GetVideoInfo();
            ASSERT_TRUE(info && info->vfmt);
            refused = info->vfmt->BytesPerPixel >= 4 ? kRow : 0;  // classic: 8 bits, sdl12-compat: 32
        }
        modesAsked.clear();
        log_.Reset();
        int result = Kandorix.SetVideoMode();
        bool asked = std::find(modesAsked.begin(), modesAsked.end(), std::make_pair((int)r.w, (int)r.h)) !=
                     modesAsked.end();
        if (refused) {
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(asked);
            EXPECT_EQ(Kandorix.screen, (SDL_Surface*)0);
            EXPECT_TRUE(log_.Has(" \xB7 [Kandorix.SetVideoMode()] Error: Couldn\xB4t set video mode " + mode + " with " +
                                 std::to_string(Kandorix.config.colorDepth) + "bpp: " + refused + "\n"))
                << log_.Tail();
        } else {
            EXPECT_TRUE(asked);
            EXPECT_EQ(result, r.w * r.h > (1 << 22) ? 0 : 1);
        }
    }
}

// Every new screen starts black, also one that takes the place of a screen
// the program drew on (sdl12-compat hands its pixels back as they were).
TEST_F(Main, ANewScreenStartsBlack) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO), 1);
    Kandorix.config.resolutionX = 64;
    Kandorix.config.resolutionY = 48;
    Kandorix.config.colorDepth = 32;
    for (int mode = 0; mode < 3; ++mode) {
        ASSERT_EQ(Kandorix.SetVideoMode(), 1);
        SDL_Surface* s = Kandorix.screen;
        ASSERT_EQ(0, SDL_LockSurface(s));
        int lit = 0;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) lit += ((Uint32*)((Uint8*)s->pixels + y * s->pitch))[x] != 0;
        SDL_UnlockSurface(s);
        EXPECT_EQ(0, lit) << "mode " << mode;
        SDL_FillRect(s, 0, 0xFFFFFF);
        SDL_Flip(s);
    }
}

TEST_F(Main, NoVideoSubsystem) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    Kandorix.config.renderer = 8;  // not even tried
    log_.Reset();
    EXPECT_EQ(Kandorix.SetVideoMode(), 0);
    EXPECT_EQ(log_.Tail(), " \xB7 [Kandorix.SetVideoMode()] Error: SDL_INIT_VIDEO was not initialized.\n");
    EXPECT_EQ(Kandorix.screen, (SDL_Surface*)0);
    EXPECT_EQ(Kandorix.config.renderer, 8);
}

TEST_F(Main, ColourDepths) {
    const std::string k24 =
        " \xB7 [Kandorix.SetVideoMode()] Warning: a you have tried to set a video mode with 24bpp.\n   It was changed "
        "to 32bpp.\n";
    const std::string kDesktop =
        " \xB7 [Kandorix.SetVideoMode()] Warning: running in window mode using different color depth of your desktop "
        "will slow down the application.\n";
    // The dummy driver's desktop has 8 bits per pixel on classic SDL, 32 on sdl12-compat.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    ASSERT_TRUE(info && info->vfmt);
    const Uint8 desktop = info->vfmt->BitsPerPixel;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const Uint8 other = desktop == 16 ? 8 : 16;
    struct Row {
        Uint8 depth, window;
        Uint8 depthAfter;
        bool warn24, warnDesktop;
    } rows[] = {
        {24, 1, 32, true, desktop != 32},
        {0, 1, 0, false, false},              // a window at the desktop's depth
        {desktop, 1, desktop, false, false},  // the desktop's depth asked explicitly
        {0, 0, 32, false, false},             // full screen at depth 0 asks for 32
        {other, 1, other, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.depth) + (r.window ? " window" : " full screen"));
        ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO), 1);
        Kandorix.config.colorDepth = r.depth;
        Kandorix.config.window = r.window;
        log_.Reset();
        ASSERT_EQ(Kandorix.SetVideoMode(), 1);
        EXPECT_EQ(Kandorix.config.colorDepth, r.depthAfter);
        if (r.depthAfter) {
            EXPECT_EQ(Kandorix.screen->format->BitsPerPixel, r.depthAfter);
        }
        EXPECT_EQ(log_.Has(k24), r.warn24);
        EXPECT_EQ(log_.Has(kDesktop), r.warnDesktop);
        EXPECT_EQ(log_.Has("instead of your requested"), false);
        Kandorix.Quit();
    }
}

TEST_F(Main, X11ThroughAnXvfbServerOfOurOwn) {
    XvfbServer xvfb;
    if (!xvfb.Running()) GTEST_SKIP() << "Xvfb could not be started";

    // Renderer 8 asks for x11 by name.
    ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO), 1);
    Kandorix.config.renderer = 8;
    Kandorix.config.colorDepth = 32;
    log_.Reset();
    ASSERT_EQ(Kandorix.SetVideoMode(), 1);
    const std::string info = " \xB7 [Kandorix.SetVideoMode()] Info: setting 'x11' backend for Linux\n";
    EXPECT_EQ(log_.Tail().substr(0, info.size()), info);
    EXPECT_STREQ(getenv(kDriverEnv), "x11");
    char name[20];
    ASSERT_TRUE(SDL_VideoDriverName(name, sizeof(name)));
    EXPECT_STREQ(name, "x11");
    ASSERT_TRUE(Kandorix.screen);
    EXPECT_EQ(Kandorix.screen->w, 640);
    Kandorix.Quit();
    EXPECT_EQ(Kandorix.screen, (SDL_Surface*)0);

    // Renderer 1 with a display and no driver asked: SDL picks x11, which reads back as 8.
    unsetenv(kDriverEnv);
    ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO), 1);
    Kandorix.config.renderer = 1;
    log_.Reset();
    ASSERT_EQ(Kandorix.SetVideoMode(), 1);
    EXPECT_EQ(Kandorix.config.renderer, 8);
    EXPECT_FALSE(log_.Has("Info: setting"));
    EXPECT_EQ(getenv(kDriverEnv), (char*)0);
    Kandorix.Quit();
}

// ---------------------------------------------------------------------------
// Surfaces, keys, CleanUp
// ---------------------------------------------------------------------------
TEST_F(Main, CheckSurfaceFormatCountsEveryCall) {
    SDL_Surface* same = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_Surface* rgb565 = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 16, 0xF800, 0x7E0, 0x1F, 0);
    SDL_Surface* alpha = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    SDL_Surface* bgr = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 32, 0xFF, 0xFF00, 0xFF0000, 0);
    ASSERT_TRUE(same && rgb565 && alpha && bgr);

    int n = iNumDisplays, done = iNumDisplaysDone;
    EXPECT_EQ(CheckSurfaceFormat(rgb565), 0);  // no screen yet
    EXPECT_EQ(iNumDisplays, n + 1);
    EXPECT_EQ(iNumDisplaysDone, done);

    ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO), 1);
    Kandorix.config.colorDepth = 32;
    ASSERT_EQ(Kandorix.SetVideoMode(), 1);
    SDL_PixelFormat* f = Kandorix.screen->format;
    SDL_Surface* like = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 32, f->Rmask, f->Gmask, f->Bmask, f->Amask);
    struct Row {
        SDL_Surface* s;
        int result;
    } rows[] = {{like, 0}, {rgb565, 1}, {alpha, 1}, {bgr, f->Rmask == 0xFF ? 0 : 1}};
    for (const Row& r : rows) {
        n = iNumDisplays;
        done = iNumDisplaysDone;
        EXPECT_EQ(CheckSurfaceFormat(r.s), r.result);
        EXPECT_EQ(iNumDisplays, n + 1);
        EXPECT_EQ(iNumDisplaysDone, done + r.result);
    }
    Kandorix.Quit();
    n = iNumDisplays;
    EXPECT_EQ(CheckSurfaceFormat(rgb565), 0);  // after Quit there is no screen again
    EXPECT_EQ(iNumDisplays, n + 1);
    SDL_FreeSurface(same);
    SDL_FreeSurface(rgb565);
    SDL_FreeSurface(alpha);
    SDL_FreeSurface(bgr);
    SDL_FreeSurface(like);
}

TEST_F(Main, FreeSurfaceClearsThePointerAndWarnsTheSecondTime) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0, 0, 0, 0);
    ASSERT_TRUE(s);
    Kandorix.FreeSurface(s);
    EXPECT_EQ(s, (SDL_Surface*)0);
    EXPECT_EQ(log_.Tail(), "");
    Kandorix.FreeSurface(s);
    EXPECT_EQ(log_.Tail(),
              " \xB7 [Kandorix.FreeSurface()] Warning: an attempt to free twice a surface was detected and "
              "avoided.\n");
}

TEST_F(Main, GetKeystateReadsTheSnapshotWithinTheKeyRange) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO), 1);
    Uint8* keys = SDL_GetKeyState(0);
    SDL_Event ev;
    Kandorix.Update(&ev);  // the unstarted time system refreshes the input at every call
    keys[SDLK_a] = 1;
    keys[SDLK_LAST - 1] = 1;
    EXPECT_EQ(Kandorix.GetKeystate(SDLK_a), 1);
    EXPECT_EQ(Kandorix.GetKeystate(SDLK_b), 0);
    EXPECT_EQ(Kandorix.GetKeystate(SDLK_LAST - 1), 1);
    for (int key : {-1, (int)SDLK_LAST, (int)SDLK_LAST + 1, INT_MAX, INT_MIN}) EXPECT_EQ(Kandorix.GetKeystate(key), 0) << key;
    keys[SDLK_a] = 0;
    keys[SDLK_LAST - 1] = 0;
}

TEST_F(Main, CleanUpReleasesEveryPressedKey) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 1);
    Kandorix.config.colorDepth = 32;
    ASSERT_EQ(Kandorix.SetVideoMode(), 1);
    ITimeSystem->Init(0);
    ITimeSystem->SetRate(30, 50);
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
    Uint8* keys = SDL_GetKeyState(0);
    keys[SDLK_a] = 1;
    keys[SDLK_LSHIFT] = 1;
    SDL_SetModState(KMOD_LSHIFT);

    Kandorix.CleanUp();
    EXPECT_EQ(keys[SDLK_a], 0);
    EXPECT_EQ(keys[SDLK_LSHIFT], 0);
    EXPECT_EQ(SDL_GetModState(), KMOD_NONE);
    std::vector<int> released;
    while (SDL_PollEvent(&ev)) {
        ASSERT_EQ(ev.type, SDL_KEYUP);
        EXPECT_EQ(ev.key.state, SDL_RELEASED);
        released.push_back(ev.key.keysym.sym);
    }
    EXPECT_EQ(released, (std::vector<int>{SDLK_a, SDLK_LSHIFT}));
    EXPECT_EQ(ITimeSystem->GetDesiredRFR(), 30);  // the time system keeps its state
    EXPECT_EQ(ITimeSystem->GetDesiredLFR(), 50);

    // After Quit there is nothing to release into and no time system: no crash.
    Kandorix.Quit();
    keys[SDLK_z] = 1;
    Kandorix.CleanUp();
    EXPECT_EQ(keys[SDLK_z], 0);
}

}  // namespace
