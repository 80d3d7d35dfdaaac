// GUI controls against Guichan on the same software screen (640 x 480 at 32
// bits, dummy video driver): one frame is the state machine plus drawing for
// 160 controls (five shown layers of 32). Ours: nothing changed (Draw paints
// nothing), a forced repaint of all, and the mouse moving onto another
// control every frame (two state changes, so a repaint of all). Guichan's
// logic and draw for 160 widgets, which paints every widget every frame,
// without input and with a mouse motion per frame. And the images a repaint
// writes, through SDL's blit and as plain row copies: the part of the figure
// that depends on the processor.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <guichan.hpp>
#include <guichan/sdl.hpp>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Kandorix.h"

namespace {

const int kControls = 160;
const int kColumns = 10;
const int kCellW = 64, kCellH = 30;

// The mix of every row of ten: five buttons, one complex button, a slider, a
// check button, a progress bar and an input box.
const int kRowTypes[kColumns] = {BUTTON_NORMAL, BUTTON_NORMAL,  BUTTON_NORMAL,      BUTTON_NORMAL,
                                 BUTTON_NORMAL, BUTTON_COMPLEX, BUTTON_SLIDER,      BUTTON_CHECK,
                                 BUTTON_PROGRESSBAR, BUTTON_INPUTBOX};

int CellX(int i) { return (i % kColumns) * kCellW + 4; }
int CellY(int i) { return (i / kColumns) * kCellH + 4; }

struct Scene {
    int ids[kControls];
    bool ok = false;

    static int StoreLook(int dpf, const std::string& name, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
        SDL_Surface* s = SDL_CreateRGBSurface(0, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(s, 0, SDL_MapRGB(s->format, r, g, b));
        Kandorix_CTile t;
        int stored = t.Create(s, name.c_str()) && t.Save(dpf, "TILB2") > 0;
        SDL_FreeSurface(s);
        return stored;
    }
    // Looks of each kind: 56 x 22 faces; the slider's knob and the progress
    // cells are narrower.
    static bool StoreLooks(int dpf, const char* name, int wP, int wN) {
        return StoreLook(dpf, std::string(name) + "_n", wN, 22, 160, 60, 60) &&
               StoreLook(dpf, std::string(name) + "_p", wP, 22, 60, 160, 60) &&
               StoreLook(dpf, std::string(name) + "_o", wN, 22, 60, 60, 160) &&
               StoreLook(dpf, std::string(name) + "_s", wN, 22, 160, 160, 60);
    }
    static const char* LookOf(int type) {
        switch (type) {
            case BUTTON_SLIDER: return "slider";
            case BUTTON_PROGRESSBAR: return "bar";
        }
        return "face";
    }

    bool Build() {
        if (!OpenBenchScreen()) return false;
        remove("bench_gui.dpf");
        int dpf = IStuffDPF->Create("bench_gui.dpf");
        if (dpf <= 0) return false;
        bool looks = StoreLooks(dpf, "face", 56, 56) && StoreLooks(dpf, "slider", 8, 60) && StoreLooks(dpf, "bar", 7, 7);
        for (int i = 0; looks && i < kControls; ++i) {
            IButton->SetLayer((char)(i / 32));
            IButtonNew d;
            memset(&d, 0, sizeof(d));
            d.type = (Uint8)kRowTypes[i % kColumns];
            d.xposition = (Sint16)CellX(i);
            d.yposition = (Sint16)CellY(i);
            d.range = 8;
            d.value = i % 9;
            d.colorselect = 0x00FFFFFF;
            ids[i] = IButton->Create(&d, LookOf(d.type), 0, dpf);
            if (ids[i] < 0) looks = false;
        }
        IStuffDPF->Close(dpf);
        for (char l = 0; l < 5; ++l) IButton->SetLayerVisibility(l, 1);
        ok = looks;
        return ok;
    }
    ~Scene() { Kandorix.Quit(); }
};

Scene* scene = 0;

// The mouse of one frame, as the main loop's input refresh leaves it.
void SetMouse(int x, int y) {
    Kandorix.mousePrevButtons = Kandorix.mouseButtons;
    Kandorix.mouseX = x;
    Kandorix.mouseY = y;
    Kandorix.mouseButtons = 0;
}

void BM_Kandorix_Unchanged(benchmark::State& state) {
    SetMouse(639, 479);  // over no control
    IButton->Update();
    IButton->ForceDraw();
    IButton->Draw();
    for (auto _ : state) {
        IButton->Update();
        benchmark::DoNotOptimize(IButton->Draw());
    }
}
BENCHMARK(BM_Kandorix_Unchanged);

void BM_Kandorix_ForcedRepaint(benchmark::State& state) {
    SetMouse(639, 479);  // over no control
    for (auto _ : state) {
        IButton->Update();
        IButton->ForceDraw();
        benchmark::DoNotOptimize(IButton->Draw());
    }
}
BENCHMARK(BM_Kandorix_ForcedRepaint);

void BM_Kandorix_OneChangePerFrame(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        i = (i + 1) % kColumns;  // the first row's buttons, one after the other
        SetMouse(CellX(i) + 20, CellY(i) + 10);
        IButton->Update();
        benchmark::DoNotOptimize(IButton->Draw());
    }
}
BENCHMARK(BM_Kandorix_OneChangePerFrame);

// What a repaint writes, without the controls' logic: the images it blits
// (each control's face at its place, the eight cells of a progress bar, a
// slider's knob), through SDL's own blit and as plain row copies. SDL copies
// an image that needs no conversion with 8-byte non-temporal stores, whose
// cost depends on the processor far more than cached copies do; the tiles
// now copy such images row by row themselves.
struct Blit {
    SDL_Surface* image;
    int x, y;
};

std::vector<Blit> RepaintBlits() {
    std::vector<Blit> blits;
    for (int i = 0; i < kControls; ++i) {
        int id = scene->ids[i], type = kRowTypes[i % kColumns];
        SDL_Surface* face = IButton->GetSurface(id, BUTTON_STATE_NORMAL);
        SDL_Surface* press = IButton->GetSurface(id, BUTTON_STATE_PRESSED);
        if (type == BUTTON_PROGRESSBAR) {
            for (int c = 0; c < 8; ++c) blits.push_back({c < i % 9 ? face : press, CellX(i) + c * face->w, CellY(i)});
            continue;
        }
        blits.push_back({face, CellX(i), CellY(i)});
        if (type == BUTTON_SLIDER) blits.push_back({press, CellX(i) + 25, CellY(i)});
    }
    return blits;
}

void BM_SDL_BlitRepaintImages(benchmark::State& state) {
    std::vector<Blit> blits = RepaintBlits();
    for (auto _ : state)
        for (const Blit& b : blits) {
            SDL_Rect at = {(Sint16)b.x, (Sint16)b.y, 0, 0};
            SDL_UpperBlit(b.image, 0, Kandorix.screen, &at);
        }
    state.counters["blits"] = (double)blits.size();
}
BENCHMARK(BM_SDL_BlitRepaintImages);

void BM_RowCopiesOfRepaintImages(benchmark::State& state) {
    std::vector<Blit> blits = RepaintBlits();
    SDL_Surface* screen = Kandorix.screen;
    for (auto _ : state)
        for (const Blit& b : blits) {
            int row = b.image->w * 4;
            Uint8* out = (Uint8*)screen->pixels + b.y * screen->pitch + b.x * 4;
            const Uint8* in = (const Uint8*)b.image->pixels;
            for (int r = 0; r < b.image->h; ++r, in += b.image->pitch, out += screen->pitch) memcpy(out, in, row);
            benchmark::ClobberMemory();
        }
    state.counters["blits"] = (double)blits.size();
}
BENCHMARK(BM_RowCopiesOfRepaintImages);

// Guichan: the same 160 places with widgets of the same kinds (a label
// stands for the progress bar, which Guichan lacks), drawn by its SDL
// back end onto the same screen.
struct GuichanScene {
    gcn::SDLGraphics graphics;
    gcn::SDLInput input;
    gcn::Gui gui;
    gcn::Container top;
    std::vector<std::unique_ptr<gcn::Widget>> widgets;

    GuichanScene() {
        graphics.setTarget(Kandorix.screen);
        gui.setGraphics(&graphics);
        gui.setInput(&input);
        top.setDimension(gcn::Rectangle(0, 0, 640, 480));
        gui.setTop(&top);
        for (int i = 0; i < kControls; ++i) {
            gcn::Widget* w;
            switch (kRowTypes[i % kColumns]) {
                case BUTTON_SLIDER: w = new gcn::Slider(0, 8); break;
                case BUTTON_CHECK: w = new gcn::CheckBox("on"); break;
                case BUTTON_PROGRESSBAR: w = new gcn::Label("5/8"); break;
                case BUTTON_INPUTBOX: w = new gcn::TextField(""); break;
                default: w = new gcn::Button("OK"); break;
            }
            w->setDimension(gcn::Rectangle(CellX(i), CellY(i), 56, 22));
            top.add(w);
            widgets.emplace_back(w);
        }
    }
    ~GuichanScene() { top.clear(); }
};

void BM_Guichan_LogicAndDraw(benchmark::State& state) {
    GuichanScene g;
    for (auto _ : state) {
        g.gui.logic();
        g.gui.draw();
    }
}
BENCHMARK(BM_Guichan_LogicAndDraw);

void BM_Guichan_LogicAndDrawMouseMoves(benchmark::State& state) {
    GuichanScene g;
    int i = 0;
    for (auto _ : state) {
        i = (i + 1) % kColumns;
        SDL_Event ev;
        memset(&ev, 0, sizeof(ev));
        ev.type = SDL_MOUSEMOTION;
        ev.motion.x = (Uint16)(CellX(i) + 20);
        ev.motion.y = (Uint16)(CellY(i) + 10);
        g.input.pushInput(ev);
        g.gui.logic();
        g.gui.draw();
    }
}
BENCHMARK(BM_Guichan_LogicAndDrawMouseMoves);

// A forced repaint of all 160 and Guichan's frame in turn (RunInTurn), onto
// the same screen; held to at most 1.0 times Guichan's.
void BM_Repaint_InTurn(benchmark::State& state) {
    GuichanScene g;
    SetMouse(639, 479);  // over no control
    double kit = 0, guichan = 0;
    RunInTurn(
        state,
        [] {
            IButton->Update();
            IButton->ForceDraw();
            benchmark::DoNotOptimize(IButton->Draw());
        },
        [&] {
            g.gui.logic();
            g.gui.draw();
        },
        &kit, &guichan);
    ReportTarget(state, "kit_per_Guichan", guichan > 0 ? kit / guichan : 0, 1.0);
}
BENCHMARK(BM_Repaint_InTurn)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    NameProcessor();
    benchmark::Initialize(&argc, argv);
    scene = new Scene;
    if (!scene->Build()) {
        fprintf(stderr, "bench_gui: the scene could not be built\n");
        delete scene;
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    delete scene;
    return 0;
}
