// Kandorix demo: a small game-like loop on the public header alone.
// A square bounces across the window at 50 logic frames per second while the
// screen is rendered at 60 frames per second; the logic position is blended
// with the fractional logic time so the motion stays smooth between frames.
#include <Kandorix.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static const int kLogicRate = 50;
static const int kRenderRate = 60;
static const Uint32 kRunMs = 3000;
static const int kSize = 48;
static const char* kArchive = "demo.dpf";
static const char* kSetup = "setup.xml";

struct Ball {
    float x, y, prevX, prevY, dx, dy;
};
static Ball g_ball = {40, 60, 40, 60, 7, 5};

static void StepLogic() {
    Ball& b = g_ball;
    b.prevX = b.x;
    b.prevY = b.y;
    b.x += b.dx;
    b.y += b.dy;
    if (b.x < 0 || b.x > Kandorix.config.resolutionX - kSize) b.dx = -b.dx;
    if (b.y < 0 || b.y > Kandorix.config.resolutionY - kSize) b.dy = -b.dy;
}

static void Render(int /*logicRan*/) {
    ILogSystem.ProfileBegin("render");
    SDL_Surface* screen = Kandorix.screen;
    SDL_FillRect(screen, 0, SDL_MapRGB(screen->format, 16, 24, 48));
    // Draw between the last two logic positions.
    float t = Kandorix.GetLogicTime();
    float frac = t - floorf(t);
    SDL_Rect r;
    r.x = (Sint16)(g_ball.prevX + (g_ball.x - g_ball.prevX) * frac);
    r.y = (Sint16)(g_ball.prevY + (g_ball.y - g_ball.prevY) * frac);
    r.w = r.h = kSize;
    SDL_FillRect(screen, &r, SDL_MapRGB(screen->format, 240, 180, 40));
    ILogSystem.ProfileEnd("render");
}

// The demo keeps its settings as an XML document inside its archive: the first
// run writes the defaults there, every run loads them back.
static void LoadSettings() {
    Kandorix.config.title = "Kandorix demo";
    Kandorix.config.resolutionX = 640;
    Kandorix.config.resolutionY = 480;
    Kandorix.config.colorDepth = 32;
    Kandorix.config.window = 1;
    if (access(kArchive, F_OK) != 0 && Kandorix.SaveConfig(kArchive, kSetup, 0))
        printf("settings: wrote %s into %s\n", kSetup, kArchive);
    if (Kandorix.LoadConfig(kArchive, kSetup, 0)) printf("settings: loaded %s from %s\n", kSetup, kArchive);
    // The stored record names a back end; let SDL choose here (dummy without a display).
    Kandorix.config.renderer = 1;
}

int main() {
    if (!getenv("DISPLAY") && !getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);

    ILogSystem.Init("demo.log", LOG_NEWFILE, LOG_LEVEL_INFO, "Kandorix demo", "bouncing square", "3 seconds");
    if (Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 1) {
        fprintf(stderr, "demo: Init failed, see demo.log\n");
        return 1;
    }
    LoadSettings();
    if (!Kandorix.SetVideoMode()) {
        fprintf(stderr, "demo: no video mode, see demo.log\n");
        Kandorix.Quit();
        return 1;
    }
    ITimeSystem->Init(0);
    ITimeSystem->SetRate(kRenderRate, kLogicRate);
    Kandorix.SetRenderCallback(Render);

    Uint32 start = SDL_GetTicks();
    SDL_Event ev;
    bool running = true;
    int logicFrames = 0;
    while (running && SDL_GetTicks() - start < kRunMs) {
        if (Kandorix.Update(&ev) == 1) {
            if (ev.type == SDL_QUIT) running = false;
            continue;
        }
        ILogSystem.ProfileBegin("logic");
        StepLogic();
        ILogSystem.ProfileEnd("logic");
        if (++logicFrames % kLogicRate == 0) ILogSystem.ProfileShow();  // once a second, into the log
    }

    printf("logic frames: %d (%.1f per second), rendered frames: %d (%.1f per second)\n",
           ITimeSystem->GetLogicFrames(), ITimeSystem->GetLFR(), ITimeSystem->GetRenderedFrames(),
           ITimeSystem->GetRFR());
    ITimeSystem->Info();
    if (SDL_SaveBMP(Kandorix.screen, "demo-screenshot.bmp") == 0)
        printf("screenshot: demo-screenshot.bmp\n");
    Kandorix.Quit();
    printf("log: demo.log\n");
    return 0;
}
