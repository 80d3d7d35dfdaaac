// Kandorix.CRC32 over a buffer against zlib's crc32 in the same run. The two
// must give the same value on the benchmark's buffer, or the program stops.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "Kandorix.h"

namespace {

const size_t kLarge = 16u << 20;
std::vector<unsigned char> g_buf;

void KandorixCRC(benchmark::State& state) {
    int n = (int)state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(Kandorix.CRC32((const char*)g_buf.data(), n));
    state.SetBytesProcessed((int64_t)state.iterations() * n);
}

void ZlibCRC(benchmark::State& state) {
    uInt n = (uInt)state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, g_buf.data(), n));
    state.SetBytesProcessed((int64_t)state.iterations() * n);
}

}  // namespace

BENCHMARK(KandorixCRC)->Arg(4096)->Arg((int64_t)kLarge);
BENCHMARK(ZlibCRC)->Arg(4096)->Arg((int64_t)kLarge);

int main(int argc, char** argv) {
    g_buf.resize(kLarge);
    unsigned v = 2463534242u;
    for (unsigned char& b : g_buf) {
        v ^= v << 13, v ^= v >> 17, v ^= v << 5;
        b = (unsigned char)v;
    }
    const size_t lengths[] = {4096, kLarge, kLarge - 5};
    for (size_t n : lengths) {
        unsigned long ours = Kandorix.CRC32((const char*)g_buf.data(), (int)n);
        unsigned long ref = crc32(0L, g_buf.data(), (uInt)n);
        if (ours != ref) {
            fprintf(stderr, "CRC mismatch on %zu bytes: Kandorix %08lx, zlib %08lx\n", n, ours, ref);
            abort();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
