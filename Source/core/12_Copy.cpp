// The processor-tuned copy routines behind Kandorix_memcpy: one family of MMX
// block copies that differ in block size, prefetching and store kind, the core
// table that SelectCPUCore picks from, and the reversed scan-line copy.
#include "core/CoreLocal.h"

#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

namespace {

// An 8-byte MMX value at any address: MOVQ has no alignment requirement.
typedef __m64 UnalignedM64 __attribute__((__aligned__(1), __may_alias__));

inline __m64 Load8(const unsigned char* p) { return *(const UnalignedM64*)p; }
inline void Store8(unsigned char* p, __m64 v) { *(UnalignedM64*)p = v; }
// MOVNTQ: the row goes to memory without filling the cache.
inline void Stream8(unsigned char* p, __m64 v) { _mm_stream_pi((__m64*)p, v); }

// Non-temporal prefetch of an address ahead of the source; prefetches never
// fault, so reading past the end of the buffer is harmless.
inline void PrefetchAhead(const unsigned char* p, unsigned int ahead) {
    _mm_prefetch((const char*)((uintptr_t)p + ahead), _MM_HINT_NTA);
}

// The rest of a copy that does not fill a block, as one byte string move.
inline void ByteTail(unsigned char* d, const unsigned char* s, unsigned int n) {
    size_t count = n;
    __asm__ __volatile__("rep movsb" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
}

// 64-byte blocks: eight loads into eight registers, then eight stores.
// prefetchA/prefetchB are distances ahead of the source (0 = none).
template <bool kStream, unsigned int prefetchA, unsigned int prefetchB>
inline void* Copy64(void* dst, const void* src, unsigned int n) {
    unsigned char* d = (unsigned char*)dst;
    const unsigned char* s = (const unsigned char*)src;
    for (unsigned int blocks = n / 64; blocks; --blocks) {
        if (prefetchA) PrefetchAhead(s, prefetchA);
        if (prefetchB) PrefetchAhead(s, prefetchB);
        __m64 r0 = Load8(s), r1 = Load8(s + 8), r2 = Load8(s + 16), r3 = Load8(s + 24);
        __m64 r4 = Load8(s + 32), r5 = Load8(s + 40), r6 = Load8(s + 48), r7 = Load8(s + 56);
        if (kStream) {
            Stream8(d, r0), Stream8(d + 8, r1), Stream8(d + 16, r2), Stream8(d + 24, r3);
            Stream8(d + 32, r4), Stream8(d + 40, r5), Stream8(d + 48, r6), Stream8(d + 56, r7);
        } else {
            Store8(d, r0), Store8(d + 8, r1), Store8(d + 16, r2), Store8(d + 24, r3);
            Store8(d + 32, r4), Store8(d + 40, r5), Store8(d + 48, r6), Store8(d + 56, r7);
        }
        s += 64;
        d += 64;
    }
    // Non-temporal stores are weakly ordered: fence them before anyone reads the copy.
    if (kStream) _mm_sfence();
    _mm_empty();  // floating-point code may follow
    ByteTail(d, s, n % 64);
    return dst;
}

void* LibcCopy(void* dst, const void* src, unsigned int n) { return memcpy(dst, src, n); }

}  // namespace

KandorixCopyFn Kandorix_memcpy = LibcCopy;

// MMX-I: 32-byte blocks, two loads and two stores at a time.
void* memcpyMMX(void* dst, const void* src, unsigned int n) {
    unsigned char* d = (unsigned char*)dst;
    const unsigned char* s = (const unsigned char*)src;
    for (unsigned int blocks = n / 32; blocks; --blocks) {
        __m64 r0 = Load8(s), r1 = Load8(s + 8);
        Store8(d, r0), Store8(d + 8, r1);
        __m64 r2 = Load8(s + 16), r3 = Load8(s + 24);
        Store8(d + 16, r2), Store8(d + 24, r3);
        s += 32;
        d += 32;
    }
    _mm_empty();
    ByteTail(d, s, n % 32);
    return dst;
}

void* memcpyMMX2(void* dst, const void* src, unsigned int n) { return Copy64<false, 0, 0>(dst, src, n); }
void* memcpyMMX3(void* dst, const void* src, unsigned int n) { return Copy64<true, 0, 0>(dst, src, n); }
void* memcpyMMX4(void* dst, const void* src, unsigned int n) { return Copy64<true, 64, 96>(dst, src, n); }
void* memcpyMMX5(void* dst, const void* src, unsigned int n) { return Copy64<false, 512, 0>(dst, src, n); }
void* memcpySSEII(void* dst, const void* src, unsigned int n) { return Copy64<false, 0, 0>(dst, src, n); }
void* memcpyK7(void* dst, const void* src, unsigned int n) { return Copy64<false, 0, 0>(dst, src, n); }
void* memcpyAthlonCores(void* dst, const void* src, unsigned int n) { return Copy64<false, 0, 0>(dst, src, n); }
void* memcpyPentiumM(void* dst, const void* src, unsigned int n) { return Copy64<false, 512, 0>(dst, src, n); }
void* memcpyPentiumM2(void* dst, const void* src, unsigned int n) { return Copy64<false, 512, 0>(dst, src, n); }
void* memcpyWillamette(void* dst, const void* src, unsigned int n) { return Copy64<false, 0, 0>(dst, src, n); }
void* memcpyNorthwood(void* dst, const void* src, unsigned int n) { return Copy64<false, 0, 0>(dst, src, n); }
void* memcpyPrescott(void* dst, const void* src, unsigned int n) { return Copy64<false, 0, 0>(dst, src, n); }
void* memcpyPrescott2(void* dst, const void* src, unsigned int n) { return Copy64<false, 0, 0>(dst, src, n); }

// ---------------------------------------------------------------------------
// Core selection
// ---------------------------------------------------------------------------
namespace {

struct sCore {
    const char* name;  // 0: no entry
    KandorixCopyFn routine;
};

const sCore kCores[21] = {
    {"", LibcCopy},
    {"MMX-I", memcpyMMX},
    {"MMX-II", memcpyMMX2},
    {"MMX-III", memcpyMMX3},
    {"MMX-IV", memcpyMMX4},
    {"MMX-V", memcpyMMX5},
    {"SSE-2", memcpySSEII},
    {"K7", memcpyK7},
    {0, 0},
    {0, 0},
    {"Athlon", memcpyAthlonCores},
    {"AthlonXP", memcpyAthlonCores},
    {"Banias", memcpyPentiumM},
    {"Dothan", memcpyPentiumM2},
    {"PentiumIII", memcpyMMX2},
    {"P4 Willamette", memcpyWillamette},
    {"P4 Northwood", memcpyNorthwood},
    {"P4 Prescott", memcpyPrescott},
    {"P4 Prescott+", memcpyPrescott2},
    {"Athlon64", memcpyAthlonCores},
    {"Core/Core2", memcpyMMX2},
};

}  // namespace

int SelectCPUCore(int core) {
    // Compared unsigned, so negative ids fall out with the ones above 20.
    if ((unsigned int)core > 20u || !kCores[core].name) return 0;
    Kandorix_memcpy = kCores[core].routine;
    if (core == 0)
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 Selected normal code path.\n");
    else
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 Selected '%s' optimized code path.\n", kCores[core].name);
    return 1;
}

// ---------------------------------------------------------------------------
// Reversed scan line (horizontal mirror)
// ---------------------------------------------------------------------------
namespace {

// Pixels of a size known when compiling, last to first: each copy is one
// move (a copy of a size known only at run time is a byte loop).
template <size_t kSize>
void ReversePixels(unsigned char* d, const unsigned char* s, size_t width) {
    for (size_t i = 0; i < width; ++i) memcpy(d + (width - 1 - i) * kSize, s + i * kSize, kSize);
}

// 4-byte pixels eight at a time: two 16-byte loads, each turned end for end.
void ReversePixels32(unsigned char* d, const unsigned char* s, size_t width) {
    size_t i = 0;
    for (; i + 8 <= width; i += 8) {
        __m128i a = _mm_loadu_si128((const __m128i*)(s + 4 * i));
        __m128i b = _mm_loadu_si128((const __m128i*)(s + 4 * i + 16));
        _mm_storeu_si128((__m128i*)(d + 4 * (width - i - 4)), _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_storeu_si128((__m128i*)(d + 4 * (width - i - 8)), _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 1, 2, 3)));
    }
    ReversePixels<4>(d, s + 4 * i, width - i);
}

}  // namespace

void ReverseLineCopy(void* dst, const void* src, int width, int bpp) {
    if (!dst || !src || width <= 0 || bpp < 1 || bpp > 4) return;
    unsigned char* d = (unsigned char*)dst;
    const unsigned char* s = (const unsigned char*)src;
    size_t n = (size_t)width;
    switch (bpp) {
        case 1: ReversePixels<1>(d, s, n); break;
        case 2: ReversePixels<2>(d, s, n); break;
        case 3: ReversePixels<3>(d, s, n); break;
        default: ReversePixels32(d, s, n); break;
    }
}
