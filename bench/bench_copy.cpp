// The tuned copy routines against glibc's memcpy in the same run: a 2,560-byte
// row (640 pixels of 4 bytes), a 640x480x4 frame and 256 MiB (beyond the
// last-level cache), with both pointers aligned and with the source at +1 and
// the destination at +3. "Init's choice" is Kandorix_memcpy as Kandorix.Init
// leaves it on this machine, called through the exported pointer as
// applications call it.
#include <benchmark/benchmark.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Kandorix.h"
#include "core/CoreLocal.h"

namespace {

const size_t kRow = 640 * 4;
const size_t kFrame = 640 * 480 * 4;
const size_t kLarge = 256u << 20;

unsigned char* g_src;
unsigned char* g_dst;

// Through a volatile pointer the reference is a real call, as ours are.
void* (*volatile g_glibcMemcpy)(void*, const void*, size_t) = memcpy;
KandorixCopyFn g_coreZero;

void* GlibcCopy(void* dst, const void* src, unsigned int n) { return g_glibcMemcpy(dst, src, n); }
void* InitChoice(void* dst, const void* src, unsigned int n) { return Kandorix_memcpy(dst, src, n); }
void* CoreZero(void* dst, const void* src, unsigned int n) { return g_coreZero(dst, src, n); }

struct Candidate {
    std::string name;
    KandorixCopyFn fn;
};

void RunCopy(benchmark::State& state, KandorixCopyFn fn, size_t n, size_t srcOff, size_t dstOff) {
    unsigned char* d = g_dst + dstOff;
    const unsigned char* s = g_src + srcOff;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(d, s, (unsigned int)n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}

// The core number and name that Init's processor description gives this
// machine, checked against the routine Init actually left in Kandorix_memcpy.
std::string InitChoiceName(KandorixCopyFn chosen) {
    char vendor[13] = {0};
    sCPUDescription cpu;
    memset(&cpu, 0, sizeof(cpu));
    if (CPU_haveCPUID() && CPU_GetString(vendor) > 0) {
        int signature = CPU_getCPUIDFamily();
        DescribeCPU(vendor, (signature >> 8) & 15, (signature >> 4) & 15, &cpu);
    }
    SelectCPUCore(cpu.core);
    bool same = Kandorix_memcpy == chosen;
    Kandorix_memcpy = chosen;
    if (!same) return "Init_choice_unidentified";
    return "Init_choice_core" + std::to_string(cpu.core) + "_" + (cpu.name[0] ? std::string(cpu.name) : "cpu");
}

}  // namespace

int main(int argc, char** argv) {
    g_src = (unsigned char*)aligned_alloc(64, kLarge + 64);
    g_dst = (unsigned char*)aligned_alloc(64, kLarge + 64);
    if (!g_src || !g_dst) return 1;
    for (size_t i = 0; i < kLarge + 64; ++i) g_src[i] = (unsigned char)(i * 131u + 7u);
    memset(g_dst, 0, kLarge + 64);

    if (Kandorix.Init(0) != 1) return 1;  // identifies the processor and chooses the core
    KandorixCopyFn chosen = Kandorix_memcpy;
    SelectCPUCore(0);
    g_coreZero = Kandorix_memcpy;
    Kandorix_memcpy = chosen;
    std::string choice;  // the name with one '_' for each run of other characters
    for (char c : InitChoiceName(chosen))
        if (isalnum((unsigned char)c))
            choice += c;
        else if (!choice.empty() && choice.back() != '_')
            choice += '_';
    while (!choice.empty() && choice.back() == '_') choice.pop_back();

    const std::vector<Candidate> candidates = {
        {"glibc_memcpy", GlibcCopy},
        {choice, InitChoice},
        {"core0_libc", CoreZero},
        {"memcpyMMX", memcpyMMX},
        {"memcpyMMX2", memcpyMMX2},
        {"memcpyMMX3", memcpyMMX3},
        {"memcpyMMX4", memcpyMMX4},
        {"memcpyMMX5", memcpyMMX5},
        {"memcpySSEII", memcpySSEII},
        {"memcpyK7", memcpyK7},
        {"memcpyAthlonCores", memcpyAthlonCores},
        {"memcpyPentiumM", memcpyPentiumM},
        {"memcpyPentiumM2", memcpyPentiumM2},
        {"memcpyWillamette", memcpyWillamette},
        {"memcpyNorthwood", memcpyNorthwood},
        {"memcpyPrescott", memcpyPrescott},
        {"memcpyPrescott2", memcpyPrescott2},
    };
    const struct {
        const char* name;
        size_t n;
    } sizes[] = {{"row2560", kRow}, {"frame640x480x4", kFrame}, {"256MiB", kLarge}};
    const struct {
        const char* name;
        size_t src, dst;
    } offsets[] = {{"aligned", 0, 0}, {"src+1_dst+3", 1, 3}};

    for (const auto& sz : sizes)
        for (const auto& off : offsets)
            for (const Candidate& c : candidates) {
                std::string name = std::string(sz.name) + "/" + off.name + "/" + c.name;
                benchmark::RegisterBenchmark(name.c_str(), RunCopy, c.fn, sz.n, off.src, off.dst);
            }

    NameProcessor();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Kandorix.Quit();
    free(g_src);
    free(g_dst);
    return 0;
}
