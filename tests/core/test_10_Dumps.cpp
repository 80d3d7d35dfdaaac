// Diagnostic dumps: the exact lines of the version, a surface, the audio
// driver and the video driver with the screen, before and after start-up.
#include <gtest/gtest.h>

#include <regex>

#include "LogCapture.h"
#include "TestSupport.h"
#include "VideoFixture.h"

namespace {

// Each test's capture writes here.
const char* kLogFile = "dumps_log.txt";

// Formats an address as the surface dump prints it: 0x followed by lowercase hex.
std::string Hex(const void* p) {
    char buf[32];
    snprintf(buf, sizeof(buf), "0x%lx", (unsigned long)(uintptr_t)p);
    return buf;
}

class Dumps : public ::testing::Test {
protected:
    // A new capture is made for each test. TearDown calls Quit so a test that started the main
    // object leaves nothing running for the next.
    void SetUp() override { log.reset(new LogCapture(kLogFile, LOG_LEVEL_ERROR, "dumps")); }
    void TearDown() override {
        Kandorix.Quit();
        log.reset();
    }
    std::unique_ptr<LogCapture> log;
};

}  // namespace

TEST_F(Dumps, VersionWithBuildDateAndTime) {
    Kandorix.PrintVersion();
    // The version lines are fixed; only the compile date and time may vary, in the month-name,
    // day, year and time form the pattern accepts.
    std::regex line(
        "\n \xB7 Kandorix SDK Linux v4\\.99 \\(build 2800\\)\n\\(c\\) 2026 The Kandorix team\n"
        "Compiled on [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    EXPECT_TRUE(std::regex_match(log->Tail(), line)) << log->Tail();
}

TEST_F(Dumps, SurfaceLines) {
    // A 20 by 10 surface at 32 bits gives pitch 80 (20 times 4 bytes). With no alpha mask the dump
    // shows alpha loss 8, and the red mask 0x00FF0000 prints as 16711680 with shift 16.
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 20, 10, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    ASSERT_NE(nullptr, s);
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, SDL_MapRGB(s->format, 10, 20, 30));
    SDL_SetAlpha(s, SDL_SRCALPHA, 77);
    // A null rectangle clips to the whole surface, shown as (0,0) - (20,10).
    SDL_SetClipRect(s, nullptr);
    Kandorix.SurfaceInfo(s);
    EXPECT_EQ("\n \xB7 Surface(" + Hex(s) +
                  ") info:\n"
                  "   -> Flags: SDL_SWSURFACE SDL_SRCCOLORKEY SDL_SRCALPHA \n"
                  "   -> Width: 20 - Height: 10 - Pitch: 80\n"
                  "   -> Alpha blending: per-surface (77) - Colorkey: RGB(10,20,30)\n"
                  "   -> Palette: 0 - Bits(per each pixel): 32\n"
                  "   -> Mask[16711680,65280,255,0] - Shift[16,8,0,0]\n"
                  "   -> Loss[0,0,0,8] - Refcount: 1\n"
                  "   -> *pixels: " +
                  Hex(s->pixels) +
                  "\n"
                  "   -> ClipRegion (0,0) - (20,10)\n"
                  "   -> Lock: 0 - FormatV: " +
                  std::to_string(s->format_version) + "\n",
              log->Tail());

    // A surface held locked, as SDL tells it.
    ASSERT_EQ(0, SDL_LockSurface(s));
    // Reset empties the captured tail so the next dump is matched on its own.
    log->Reset();
    Kandorix.SurfaceInfo(s);
    SDL_UnlockSurface(s);
    EXPECT_TRUE(log->Has("   -> Lock: 1 - FormatV: ")) << log->Tail();

    // Every flag in its order, "SDL_SWSURFACE " first even on a hardware
    // surface; per-pixel alpha and no key.
    log->Reset();
    // The real flags are kept and put back right after the dump, so the freeing below sees the
    // surface as it was made. With SDL_SRCALPHA set and alpha at 255 the dump reads per-pixel, and
    // without SDL_SRCCOLORKEY the key reads disabled.
    Uint32 flags = s->flags;
    s->flags =
        SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_FULLSCREEN | SDL_DOUBLEBUF | SDL_HWACCEL | SDL_RLEACCEL | SDL_SRCALPHA;
    s->format->alpha = 255;
    Kandorix.SurfaceInfo(s);
    s->flags = flags;
    EXPECT_TRUE(
        log->Has("   -> Flags: SDL_SWSURFACE SDL_ASYNCBLIT SDL_FULLSCREEN SDL_DOUBLEBUF SDL_HWACCEL "
                 "SDL_RLEACCEL SDL_SRCALPHA \n"));
    EXPECT_TRUE(log->Has("   -> Alpha blending: per-pixel - Colorkey: disabled\n"));
    SDL_FreeSurface(s);

    // An 8-bit surface shows its key as a palette index and its palette's address.
    log->Reset();
    // At 8 bits the key prints as a palette index, and the palette address prints as a decimal
    // number, unlike the hex pixel address.
    SDL_Surface* p = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 8, 0, 0, 0, 0);
    SDL_SetColorKey(p, SDL_SRCCOLORKEY, 3);
    Kandorix.SurfaceInfo(p);
    EXPECT_TRUE(log->Has("   -> Alpha blending: disabled - Colorkey: palette color number 3\n"));
    EXPECT_TRUE(log->Has("   -> Palette: " + std::to_string((unsigned long)(uintptr_t)p->format->palette) +
                         " - Bits(per each pixel): 8\n"));
    SDL_FreeSurface(p);

    log->Reset();
    // A null surface logs only the error line.
    Kandorix.SurfaceInfo(nullptr);
    EXPECT_EQ(" \xB7 [Kandorix.SurfaceInfo()] Error: the surface is null.\n", log->Tail());
}

TEST_F(Dumps, AudioLinesFollowTheState) {
    // Before Init the dump says the main object is not running. After an Init with only the timer,
    // it says the sound system is not running.
    Kandorix.AudioInfo();
    EXPECT_EQ("\n \xB7 Audio driver info: Kandorix was not initiated.\n", log->Tail());

    ASSERT_EQ(1, Kandorix.Init(SDL_INIT_TIMER));
    log->Reset();
    Kandorix.AudioInfo();
    EXPECT_EQ("\n \xB7 Audio driver info: Sound system was not initiated.\n", log->Tail());

    struct Case {
        int frequency, channels;
        unsigned short format;
        const char* line;
    } cases[] = {
        {22050, 2, AUDIO_S16SYS, "   -> Frequency: 22050Hz - Format: 16bit - Mode: Stereo\n"},
        {11025, 1, AUDIO_U8, "   -> Frequency: 11025Hz - Format: 8bit - Mode: Mono\n"},
        {44100, 4, AUDIO_S16SYS, "   -> Frequency: 44100Hz - Format: 16bit - Mode: Multichannel\n"},
    };
    // Each format is set up through ISoundFX and shut down again before the next, so each dump
    // reads a freshly opened device. 2 channels print as Stereo, 1 as Mono and 4 as Multichannel.
    for (const Case& c : cases) {
        ASSERT_EQ(1, ISoundFX->Init(c.frequency, c.format, c.channels, 512));
        log->Reset();
        Kandorix.AudioInfo();
        EXPECT_EQ(std::string("\n \xB7 Audio driver info: \n   -> Driver: dummy\n") + c.line, log->Tail());
        ISoundFX->Quit();
    }
    // After Quit the first message returns.
    Kandorix.Quit();
    log->Reset();
    Kandorix.AudioInfo();  // stopped again
    EXPECT_EQ("\n \xB7 Audio driver info: Kandorix was not initiated.\n", log->Tail());
}

// Turns an SDL capability bit into the word the dump prints.
static const char* YesNo(Uint32 bit) { return bit ? "yes" : "no"; }

TEST_F(Dumps, VideoLinesWithAndWithoutTheScreen) {
    // The dummy screen size is requested before Init, so the mode set below is 64 by 48.
    RequestDummyScreen(64, 48);
    ASSERT_EQ(1, Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER));
    // What the driver offers is SDL's to say: classic SDL's dummy driver has no
    // video memory, sdl12-compat reports 256 MB for it.
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    ASSERT_NE(nullptr, info);
    // The expected driver lines are built from SDL's own answers, with video memory divided by
    // 1024 before the Mb label, so the test holds for whatever the SDL build reports.
    const std::string driver = "\n \xB7 Graphics renderer info:\n"
                               "   -> Renderer: dummy\n"
                               "   -> Video memory: " + std::to_string(info->video_mem / 1024) + " Mb\n" +
                               "   -> Hardware surfaces: " + YesNo(info->hw_available) + "\n" +
                               "   -> Hardware color fill: " + YesNo(info->blit_fill) + "\n" +
                               "   -> Hardware normal blits: " + YesNo(info->blit_hw) + "\n" +
                               "   -> Hardware colorkey blits: " + YesNo(info->blit_hw_CC) + "\n" +
                               "   -> Hardware alpha blending blits: " + YesNo(info->blit_hw_A) + "\n";
    log->Reset();
    Kandorix.VideoInfo();
    EXPECT_EQ(driver, log->Tail());

    // Once a mode is set, the screen section follows the driver lines and describes the 32-bit
    // window in system memory.
    ASSERT_EQ(1, Kandorix.SetVideoMode());
    log->Reset();
    Kandorix.VideoInfo();
    EXPECT_EQ(driver +
                  "\n   \xB7 Main screen surface info:\n"
                  "     -> Resolution: 64 x 48 with 32 bits.\n"
                  "     -> Surface is stored on system memory(RAM) and window screen\n",
              log->Tail());

    // A hardware screen is described by its buffering (flags set by hand:
    // the dummy drivers make no hardware screen).
    log->Reset();
    // The flags are restored right after the dump so that Quit sees the screen as it was created.
    Uint32 flags = Kandorix.screen->flags;
    Kandorix.screen->flags |= SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_FULLSCREEN;
    Kandorix.VideoInfo();
    Kandorix.screen->flags = flags;
    EXPECT_TRUE(
        log->Has("     -> Surface is stored on video memory(VRAM) with double-buffer enabled and full "
                 "screen.\n"));
}

TEST_F(Dumps, VideoBeforeStartUpHasNoDriver) {
    // Before start-up the renderer name is empty, and neither the capability lines nor the screen
    // section appear.
    Kandorix.VideoInfo();
    EXPECT_EQ("\n \xB7 Graphics renderer info:\n   -> Renderer: \n", log->Tail());
}
