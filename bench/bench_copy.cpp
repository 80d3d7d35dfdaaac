// The tuned copy routines against glibc's memcpy in the same run: a 2,560-byte
// row (640 pixels of 4 bytes), a 640x480x4 frame and 16 MiB, with both
// pointers aligned and with the source at +1 and the destination at +3.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "Kandorix.h"

namespace {

const size_t kRow = 640 * 4;
const size_t kFrame = 640 * 480 * 4;
const size_t kLarge = 16u << 20;

unsigned char* g_src;
unsigned char* g_dst;

// Through a volatile pointer the reference is a real call, as ours is.
void* (*volatile g_glibcMemcpy)(void*, const void*, size_t) = memcpy;

void* GlibcCopy(void* dst, const void* src, unsigned int n) { return g_glibcMemcpy(dst, src, n); }

void* CoreZero(void* dst, const void* src, unsigned int n) { return Kandorix_memcpy(dst, src, n); }

struct Candidate {
    const char* name;
    KandorixCopyFn fn;
};

const Candidate kCandidates[] = {
    {"glibc_memcpy", GlibcCopy},
    {"core0_Kandorix_memcpy", CoreZero},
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

void RunCopy(benchmark::State& state, KandorixCopyFn fn, size_t n, size_t srcOff, size_t dstOff) {
    unsigned char* d = g_dst + dstOff;
    const unsigned char* s = g_src + srcOff;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(d, s, (unsigned int)n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}

}  // namespace

int main(int argc, char** argv) {
    g_src = (unsigned char*)aligned_alloc(64, kLarge + 64);
    g_dst = (unsigned char*)aligned_alloc(64, kLarge + 64);
    if (!g_src || !g_dst) return 1;
    for (size_t i = 0; i < kLarge + 64; ++i) g_src[i] = (unsigned char)(i * 131u + 7u);
    memset(g_dst, 0, kLarge + 64);
    SelectCPUCore(0);  // core 0: Kandorix_memcpy is the libc wrapper

    const struct {
        const char* name;
        size_t n;
    } sizes[] = {{"row2560", kRow}, {"frame640x480x4", kFrame}, {"16MiB", kLarge}};
    const struct {
        const char* name;
        size_t src, dst;
    } offsets[] = {{"aligned", 0, 0}, {"src+1_dst+3", 1, 3}};

    for (const auto& sz : sizes)
        for (const auto& off : offsets)
            for (const Candidate& c : kCandidates) {
                std::string name = std::string(sz.name) + "/" + off.name + "/" + c.name;
                benchmark::RegisterBenchmark(name.c_str(), RunCopy, c.fn, sz.n, off.src, off.dst);
            }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    free(g_src);
    free(g_dst);
    return 0;
}
