// What the benchmarks share: the processor named in every program's output;
// a kit call and its reference run in turn, with the target its figure is
// held to and whether it holds on this machine; and for those that draw,
// the library started with video and timer on the dummy driver, with a
// software screen of 640 x 480 at 32 bits (depth 0 would give 8 bits
// there), a plain software cursor, and a scene built once for every
// benchmark of a program.
#pragma once

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "Kandorix.h"

// Puts the processor into the context that heads the program's output: its
// brand text, and the kit's own description of it (which names the copy
// routine Init chooses there). Call before benchmark::Initialize.
inline void NameProcessor() {
    char brand[49] = "unknown";
#if defined(__x86_64__) || defined(__i386__)
    unsigned int regs[12];
    if (__get_cpuid_max(0x80000000u, 0) >= 0x80000004u) {
        for (unsigned int leaf = 0; leaf < 3; ++leaf)
            __get_cpuid(0x80000002u + leaf, &regs[4 * leaf], &regs[4 * leaf + 1], &regs[4 * leaf + 2],
                        &regs[4 * leaf + 3]);
        memcpy(brand, regs, 48);
        brand[48] = 0;
    }
#endif
    std::string name(brand);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    benchmark::AddCustomContext("processor", name);
    char kits[64] = "";
    Kandorix.GetCPUName(kits);
    benchmark::AddCustomContext("processor, as the kit describes it", kits);
}

enum TargetKind { AT_MOST, AT_LEAST };

// The figure a target is set in, under its own counter name, with the target
// and whether it holds in this run (1 or 0), so that every run shows the
// targets that do not hold on its machine.
inline void ReportTarget(benchmark::State& st, const char* figureName, double figure, double target,
                         TargetKind kind = AT_MOST) {
    st.counters[figureName] = figure;
    st.counters["target"] = target;
    st.counters["holds"] = figure > 0 && (kind == AT_MOST ? figure <= target : figure >= target) ? 1 : 0;
}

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
    NameProcessor();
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
