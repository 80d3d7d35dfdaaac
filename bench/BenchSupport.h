// What the benchmarks share: a kit call and its reference run in turn; and
// for those that draw, the library started with video and timer on the dummy
// driver, with a software screen of 640 x 480 at 32 bits (depth 0 would give
// 8 bits there), a plain software cursor, and a scene built once for every
// benchmark of a program.
#pragma once

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "Kandorix.h"

// Runs ours and reference in turn in every iteration (their order swapped
// each time), so that both meet the same load from the rest of the machine;
// the time reported is ours (use UseManualTime), and the seconds each took in
// all are added to *oursSeconds and *referenceSeconds.
template <class Ours, class Reference>
void RunInTurn(benchmark::State& st, Ours ours, Reference reference, double* oursSeconds,
               double* referenceSeconds) {
    bool oursFirst = true;
    for (auto _ : st) {
        for (int step = 0; step < 2; ++step) {
            bool isOurs = (step == 0) == oursFirst;
            auto start = std::chrono::steady_clock::now();
            if (isOurs)
                ours();
            else
                reference();
            benchmark::ClobberMemory();
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            *(isOurs ? oursSeconds : referenceSeconds) += took;
            if (isOurs) st.SetIterationTime(took);
        }
        oursFirst = !oursFirst;
    }
}

// Starts the library and opens that screen; false when either step fails.
inline bool OpenBenchScreen() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    Kandorix.config.colorDepth = 32;
    Kandorix.config.resolutionX = 640;
    Kandorix.config.resolutionY = 480;
    return Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 1 && Kandorix.SetVideoMode();
}

// A 16 x 16 green software cursor with that hot spot, on a started cursor
// interface without smoothing; its ID, or -1.
inline char MakeBenchCursor(char hotspot) {
    ICursor->Init();
    ICursor->SetSmooth(0);
    SDL_Surface* c = SDL_CreateRGBSurface(0, 16, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(c, 0, SDL_MapRGB(c->format, 0, 255, 0));
    char cursor = ICursor->Create(c, hotspot);
    SDL_FreeSurface(c);
    return cursor;
}

// Builds a Scene (its Build() opens the screen and makes what the benchmarks
// draw) and runs the benchmarks with `current` pointing at it; 1, after
// `failure` on stderr when given, when the scene cannot be built.
template <class Scene>
int RunOnScene(Scene*& current, int argc, char** argv, const char* failure = 0) {
    Scene built;
    if (!built.Build()) {
        if (failure) fputs(failure, stderr);
        return 1;
    }
    current = &built;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    current = 0;
    return 0;
}
