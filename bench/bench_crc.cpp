// Kandorix.CRC32 over a buffer against zlib's crc32 and against a plain read
// pass over the same bytes (the memory limit: every byte loaded once, nothing
// computed), in the same run: short lengths under 64 bytes, 4 and 64 KiB in the
// cache and 256 MiB, beyond the last-level cache, where the CRC and the read
// pass also run in turn. Before timing, the program checks that the library
// and zlib give the same value on the lengths it times, or it stops.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "BenchSupport.h"
#include "Kandorix.h"

namespace {

const size_t kLarge = 256u << 20;
const int64_t kShort[] = {1, 3, 4, 7, 8, 15, 16, 24, 31, 32, 48, 63};
unsigned char* g_buf;

// Loads every byte once and folds the loads together so none can be dropped:
// 64-byte vectors where the processor has them, else 32 or 8 bytes at a time.
uint64_t ReadPassScalar(const unsigned char* p, size_t n) {
    uint64_t a = 0, b = 0, c = 0, d = 0, w[4];
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        memcpy(w, p + i, 32);
        a ^= w[0], b ^= w[1], c ^= w[2], d ^= w[3];
    }
    for (; i < n; ++i) a ^= p[i];
    return a ^ b ^ c ^ d;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t ReadPassAVX2(const unsigned char* p, size_t n) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        a = _mm256_xor_si256(a, _mm256_loadu_si256((const __m256i*)(p + i)));
        b = _mm256_xor_si256(b, _mm256_loadu_si256((const __m256i*)(p + i + 32)));
        c = _mm256_xor_si256(c, _mm256_loadu_si256((const __m256i*)(p + i + 64)));
        d = _mm256_xor_si256(d, _mm256_loadu_si256((const __m256i*)(p + i + 96)));
    }
    a = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    uint64_t lanes[4];
    _mm256_storeu_si256((__m256i*)lanes, a);
    return lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3] ^ ReadPassScalar(p + i, n - i);
}

__attribute__((target("avx512f"))) uint64_t ReadPassAVX512(const unsigned char* p, size_t n) {
    __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a;
    size_t i = 0;
    for (; i + 256 <= n; i += 256) {
        a = _mm512_xor_si512(a, _mm512_loadu_si512(p + i));
        b = _mm512_xor_si512(b, _mm512_loadu_si512(p + i + 64));
        c = _mm512_xor_si512(c, _mm512_loadu_si512(p + i + 128));
        d = _mm512_xor_si512(d, _mm512_loadu_si512(p + i + 192));
    }
    a = _mm512_xor_si512(_mm512_xor_si512(a, b), _mm512_xor_si512(c, d));
    uint64_t lanes[8], folded = 0;
    _mm512_storeu_si512(lanes, a);
    for (uint64_t lane : lanes) folded ^= lane;
    return folded ^ ReadPassScalar(p + i, n - i);
}
#endif

uint64_t (*ChooseReadPass(const char** name))(const unsigned char*, size_t) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return *name = "64-byte loads", ReadPassAVX512;
    if (__builtin_cpu_supports("avx2")) return *name = "32-byte loads", ReadPassAVX2;
#endif
    *name = "8-byte loads";
    return ReadPassScalar;
}

const char* g_readPassName;
uint64_t (*g_readPass)(const unsigned char*, size_t) = ChooseReadPass(&g_readPassName);

void KandorixCRC(benchmark::State& state) {
    int n = (int)state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(Kandorix.CRC32((const char*)g_buf, n));
    state.SetBytesProcessed((int64_t)state.iterations() * n);
}

void ZlibCRC(benchmark::State& state) {
    uInt n = (uInt)state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, g_buf, n));
    state.SetBytesProcessed((int64_t)state.iterations() * n);
}

void ReadPass(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(g_readPass(g_buf, n));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
    state.SetLabel(g_readPassName);
}

// The processor's maker: the library's 512-bit fold prefetches with a hint
// chosen by it (bench/README.md).
const char* Maker() {
#if defined(__x86_64__)
    if (__builtin_cpu_is("amd")) return "AMD";
    if (__builtin_cpu_is("intel")) return "Intel";
#endif
    return "other maker";
}

// The CRC and the read pass in turn in every iteration (RunInTurn); the
// time reported is the CRC's, and the counter CRC_speed_per_read is the read
// pass's time over the CRC's (1 = as fast as the memory limit), held to at
// least 0.9 from memory.
void CRCThenReadPass(benchmark::State& state) {
    size_t n = (size_t)state.range(0);
    double crcSeconds = 0, readSeconds = 0;
    RunInTurn(
        state, [n] { benchmark::DoNotOptimize(Kandorix.CRC32((const char*)g_buf, (int)n)); },
        [n] { benchmark::DoNotOptimize(g_readPass(g_buf, n)); }, &crcSeconds, &readSeconds);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
    ReportTarget(state, "CRC_speed_per_read", crcSeconds > 0 ? readSeconds / crcSeconds : 0, 0.9, AT_LEAST);
    state.SetLabel(Maker());
}

}  // namespace

int main(int argc, char** argv) {
    g_buf = (unsigned char*)aligned_alloc(64, kLarge);
    if (!g_buf) return 1;
    unsigned v = 2463534242u;
    for (size_t i = 0; i < kLarge; ++i) {
        v ^= v << 13, v ^= v >> 17, v ^= v << 5;
        g_buf[i] = (unsigned char)v;
    }
    for (int64_t n : kShort) {
        benchmark::RegisterBenchmark("short/KandorixCRC", KandorixCRC)->Arg(n);
        benchmark::RegisterBenchmark("short/ZlibCRC", ZlibCRC)->Arg(n);
    }
    for (int64_t n : {(int64_t)4096, (int64_t)65536, (int64_t)kLarge}) {
        benchmark::RegisterBenchmark("long/KandorixCRC", KandorixCRC)->Arg(n);
        benchmark::RegisterBenchmark("long/ZlibCRC", ZlibCRC)->Arg(n);
        benchmark::RegisterBenchmark("long/ReadPass", ReadPass)->Arg(n);
    }
    benchmark::RegisterBenchmark("long/KandorixCRC_in_turn_with_ReadPass", CRCThenReadPass)
        ->Arg((int64_t)kLarge)
        ->UseManualTime();

    std::vector<size_t> checked(kShort, kShort + sizeof(kShort) / sizeof(kShort[0]));
    checked.insert(checked.end(), {64, 4096, kLarge - 5, kLarge});
    for (size_t n : checked) {
        unsigned long ours = Kandorix.CRC32((const char*)g_buf, (int)n);
        unsigned long ref = crc32(0L, g_buf, (uInt)n);
        if (ours != ref) {
            fprintf(stderr, "CRC mismatch on %zu bytes: Kandorix %08lx, zlib %08lx\n", n, ours, ref);
            abort();
        }
    }
    NameProcessor();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    free(g_buf);
    return 0;
}
