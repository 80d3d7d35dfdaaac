// Kandorix demo: a small game-like program on the public header alone.
//
// On its first run it builds its archive "demo.dpf": the settings as an XML
// document, a ball image ("IMG" block), a two-cell ground tileset ("TILE2")
// and a cursor image. Every run then loads all of it back from the archive,
// draws a tiled background, a ball bouncing at 50 logic frames per second
// (blended between logic frames while rendering at 60), a few primitives and
// the software cursor; it profiles its frame into the log, prints the
// measured rates and saves a PNG screenshot. It includes the public header
// alone; its one file that is not made by code, the video clip, lies beside
// its executable.
#include "Demo.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const int kLogicRate = 50;
static const int kRenderRate = 60;
static const Uint32 kRunMs = 3000;
static const int kBall = 48;
static const int kCell = 32;
static const char* kArchive = "demo.dpf";
static const char* kSetup = "setup.xml";

struct Ball {
    float x, y, prevX, prevY, dx, dy;
};
static Ball g_ball = {40, 60, 40, 60, 7, 5};

// The scenes of the later features, each in a file of its own (Demo.h).
extern const DemoScene kEffectsScene;
extern const DemoScene kTextSpritesScene;
extern const DemoScene kMediaScene;
extern const DemoScene kNetworkScene;
extern const DemoScene kMenuScene;
static const DemoScene* const kScenes[] = {&kEffectsScene, &kTextSpritesScene, &kMediaScene, &kNetworkScene, &kMenuScene};
static SDL_Surface* g_ballImage = 0;
static Kandorix_CTile* g_ground = 0;

// ---------------------------------------------------------------------------
// Building the archive's pictures (first run only)
// ---------------------------------------------------------------------------
static SDL_Surface* NewSurface(int w, int h) {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
}

// A shaded disc on a magenta background that the colour key makes transparent.
static SDL_Surface* MakeBallImage() {
    SDL_Surface* s = NewSurface(kBall, kBall);
    Uint32 key = SDL_MapRGB(s->format, 255, 0, 255);
    SDL_FillRect(s, 0, key);
    float r = kBall / 2.0f;
    for (int y = 0; y < kBall; ++y)
        for (int x = 0; x < kBall; ++x) {
            float dx = x + 0.5f - r, dy = y + 0.5f - r, d = sqrtf(dx * dx + dy * dy);
            if (d >= r - 1) continue;
            Uint8 shade = (Uint8)(255 - 150 * d / r);
            IPrimitives->PutPixelRGBA(s, (Sint16)x, (Sint16)y, shade, (Uint8)(shade * 0.7f), 40, 255, 1);
        }
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, key);
    return s;
}

// Two ground cells side by side: grass and stone.
static SDL_Surface* MakeGroundImage() {
    SDL_Surface* s = NewSurface(2 * kCell, kCell);
    IPrimitives->BoxRGBA(s, 0, 0, kCell, kCell, 40, 110, 50, 255);
    IPrimitives->BoxRGBA(s, kCell, 0, 2 * kCell, kCell, 90, 90, 100, 255);
    IPrimitives->RectangleRGBA(s, 0, 0, kCell - 1, kCell - 1, 30, 90, 40, 255);
    IPrimitives->RectangleRGBA(s, kCell, 0, 2 * kCell - 1, kCell - 1, 70, 70, 80, 255);
    return s;
}

// An arrow: white with a black outline on a transparent key colour.
static SDL_Surface* MakeCursorImage() {
    SDL_Surface* s = NewSurface(16, 16);
    Uint32 key = SDL_MapRGB(s->format, 255, 0, 255);
    SDL_FillRect(s, 0, key);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x <= y && x < 11; ++x) {
            bool edge = x == 0 || x == y || y == 15;
            IPrimitives->PutPixelColor(s, (Sint16)x, (Sint16)y,
                                       edge ? SDL_MapRGB(s->format, 0, 0, 0) : SDL_MapRGB(s->format, 255, 255, 255),
                                       1);
        }
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, key);
    return s;
}

static void StoreImage(int dpf, const char* name, SDL_Surface* image) {
    if (IImage->Save(dpf, name, image)) printf("archive: stored image '%s'\n", name);
    SDL_FreeSurface(image);
}

static void BuildPictures() {
    int dpf = IStuffDPF->Open(kArchive);
    if (dpf <= 0) return;
    for (const DemoScene* scene : kScenes)
        if (scene) scene->Build(dpf);
    if (HasBlock(dpf, "IMG", "ball")) {  // built on an earlier run
        IStuffDPF->Close(dpf);
        return;
    }
    StoreImage(dpf, "ball", MakeBallImage());
    StoreImage(dpf, "arrow", MakeCursorImage());
    Kandorix_CTile ground;
    SDL_Surface* cells = MakeGroundImage();
    if (ground.Create(cells, "ground") && ground.Save(dpf, "TILE2") > 0) printf("archive: stored tileset 'ground'\n");
    SDL_FreeSurface(cells);
    IStuffDPF->Close(dpf);
}

// ---------------------------------------------------------------------------
// Settings and resources
// ---------------------------------------------------------------------------
static void LoadSettings() {
    Kandorix.config.title = "Kandorix demo";
    Kandorix.config.resolutionX = 640;
    Kandorix.config.resolutionY = 480;
    Kandorix.config.colorDepth = 32;
    Kandorix.config.window = 1;
    if (access(kArchive, F_OK) != 0 && Kandorix.SaveConfig(kArchive, kSetup, 0))
        printf("archive: wrote %s into %s\n", kSetup, kArchive);
    if (Kandorix.LoadConfig(kArchive, kSetup, 0)) printf("settings: loaded %s from %s\n", kSetup, kArchive);
    // The stored record names a back end; let SDL choose here (dummy without a display).
    Kandorix.config.renderer = 1;
}

static bool LoadResources() {
    int dpf = IStuffDPF->Open(kArchive);
    if (dpf <= 0) return false;
    g_ballImage = IImage->Load(dpf, "ball");
    g_ground = new Kandorix_CTile;
    bool ok = g_ballImage && g_ground->Load(dpf, "ground", "TILE") && g_ground->SetTileSet(1, kCell, kCell);
    ICursor->Init();
    char arrow = ICursor->Load(dpf, "arrow", HOTSPOT_NORMAL);
    for (const DemoScene* scene : kScenes)
        if (scene && !scene->Load(dpf)) {
            fprintf(stderr, "demo: scene '%s' could not load its resources\n", scene->name);
            ok = false;
        }
    IStuffDPF->Close(dpf);
    if (arrow >= 0) {
        ICursor->Select(arrow);
        ICursor->Show();
    }
    return ok;
}

static void FreeResources() {
    for (const DemoScene* scene : kScenes)
        if (scene) scene->Free();
    if (g_ballImage) Kandorix.FreeSurface(g_ballImage);
    delete g_ground;
    g_ground = 0;
}

// ---------------------------------------------------------------------------
// Logic and rendering
// ---------------------------------------------------------------------------
static void StepLogic() {
    Ball& b = g_ball;
    b.prevX = b.x;
    b.prevY = b.y;
    b.x += b.dx;
    b.y += b.dy;
    if (b.x < 0 || b.x > Kandorix.config.resolutionX - kBall) b.dx = -b.dx;
    if (b.y < 0 || b.y > Kandorix.config.resolutionY - kBall) b.dy = -b.dy;
}

static void DrawBackground() {
    int w = Kandorix.config.resolutionX, h = Kandorix.config.resolutionY;
    for (int y = 0; y < h; y += kCell)
        for (int x = 0; x < w; x += kCell) {
            g_ground->SetPosition(x, y);
            g_ground->Draw(0, ((x / kCell + y / kCell) % 5 == 0) ? 2 : 1);
        }
}

static void Render(int logicRan) {
    ILogSystem.ProfileBegin("render");
    SDL_Surface* screen = Kandorix.screen;
    DrawBackground();
    IPrimitives->RectangleRGBA(screen, 8, 8, (Sint16)(screen->w - 9), (Sint16)(screen->h - 9), 250, 230, 120, 255);
    IPrimitives->BoxRGBA(screen, 16, 16, 16 + (Sint16)(Kandorix.GetLogicTime()) % 200, 28, 200, 60, 60, 255);
    // Draw the ball between its last two logic positions.
    float t = Kandorix.GetLogicTime();
    float frac = t - floorf(t);
    SDL_Rect r;
    r.x = (Sint16)(g_ball.prevX + (g_ball.x - g_ball.prevX) * frac);
    r.y = (Sint16)(g_ball.prevY + (g_ball.y - g_ball.prevY) * frac);
    Kandorix.Blit(g_ballImage, 0, screen, &r);
    IPrimitives->LineRGBA(screen, 320, 240, (Sint16)(r.x + kBall / 2), (Sint16)(r.y + kBall / 2), 255, 255, 255, 255);
    for (const DemoScene* scene : kScenes)
        if (scene) scene->Draw(logicRan);
    ILogSystem.ProfileEnd("render");
}

// The demo's own files (the video clip) lie beside its executable.
std::string DemoAsset(const char* file) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return file;
    std::string path(self, (size_t)n);
    return path.substr(0, path.rfind('/') + 1) + file;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--net-client") == 0) return NetworkClientMain((unsigned short)atoi(argv[2]));
    if (!getenv("DISPLAY") && !getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);

    ILogSystem.Init("demo.log", LOG_NEWFILE, LOG_LEVEL_INFO, "Kandorix demo",
                    "ball, effects, text and sprites, sound and video, network, menu", "3 seconds");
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
    BuildPictures();
    if (!LoadResources()) {
        fprintf(stderr, "demo: could not load the archive's pictures, see demo.log\n");
        FreeResources();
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
        for (const DemoScene* scene : kScenes)
            if (scene) scene->Step(logicFrames);
        ILogSystem.ProfileEnd("logic");
        if (++logicFrames % kLogicRate == 0) ILogSystem.ProfileShow();  // once a second, into the log
    }

    printf("logic frames: %d (%.1f per second), rendered frames: %d (%.1f per second)\n",
           ITimeSystem->GetLogicFrames(), ITimeSystem->GetLFR(), ITimeSystem->GetRenderedFrames(),
           ITimeSystem->GetRFR());
    ITimeSystem->Info();
    if (IImage->SavePNG("demo-screenshot.png", Kandorix.screen, 6) == 0) printf("screenshot: demo-screenshot.png\n");
    if (IImage->SaveBMP("demo-screenshot.bmp", Kandorix.screen)) printf("screenshot: demo-screenshot.bmp\n");
    FreeResources();
    Kandorix.Quit();
    printf("log: demo.log\n");
    return 0;
}
