// Small services of the main object and the exported helpers: the MT19937
// generator (guarded by a lock: the network's server thread reseeds it), the
// standard CRC-32 over buffers and files, and Windows-style path, string and
// file helpers with MakeDirectory.
#include "core/CoreLocal.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>  // carry-less multiply for the CRC
#endif

#include <string>

// ---------------------------------------------------------------------------
// Mersenne Twister (MT19937, 2002 initialisation)
// ---------------------------------------------------------------------------
void MTSeed(Uint32* mt, int& mti, Uint32 seed) {
    mt[0] = seed;
    for (int i = 1; i < 624; ++i) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + (Uint32)i;
    mti = 624;
}

static void Regenerate(Uint32* mt) {
    static const Uint32 mag01[2] = {0, 0x9908B0DFu};
    const Uint32 upper = 0x80000000u, lower = 0x7FFFFFFFu;
    int k = 0;
    for (; k < 624 - 397; ++k) {
        Uint32 y = (mt[k] & upper) | (mt[k + 1] & lower);
        mt[k] = mt[k + 397] ^ (y >> 1) ^ mag01[y & 1];
    }
    for (; k < 623; ++k) {
        Uint32 y = (mt[k] & upper) | (mt[k + 1] & lower);
        mt[k] = mt[k + (397 - 624)] ^ (y >> 1) ^ mag01[y & 1];
    }
    Uint32 y = (mt[623] & upper) | (mt[0] & lower);
    mt[623] = mt[396] ^ (y >> 1) ^ mag01[y & 1];
}

Uint32 MTNext(Uint32* mt, int& mti) {
    if (mti >= 624) {
        if (mti == 625) MTSeed(mt, mti, 5489u);
        Regenerate(mt);
        mti = 0;
    }
    Uint32 y = mt[mti++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

void Kandorix_Main::RandSeed(unsigned int seed) {
    cLock hold(IInternal->randLock);
    MTSeed(IInternal->mt, IInternal->mti, seed);
}

Uint32 Kandorix_Main::Rand() {
    cLock hold(IInternal->randLock);
    return MTNext(IInternal->mt, IInternal->mti);
}

double Kandorix_Main::RandReal() { return Rand() * (1.0 / 4294967295.0); }

// ---------------------------------------------------------------------------
// CRC-32 (reflected 0xEDB88320). The first 256 entries are the classic table
// (pCRCTable); seven more slices let the table take up to eight bytes in one
// step. On processors with carry-less multiplication long runs are folded
// instead, which gives the same value many times faster: 64 bytes at a time in
// four 128-bit lanes with PCLMULQDQ, or, where AVX-512 has VPCLMULQDQ, 256
// bytes at a time in four 512-bit registers (sixteen lanes). The path is
// chosen once, when the table is built.
// ---------------------------------------------------------------------------
static const int kCRCSlices = 8;

static int BestCRCPath() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // this runs at load, maybe before the compiler's own feature probe
    if (__builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw"))
        return CRC_PATH_FOLD512;
    if (__builtin_cpu_supports("pclmul")) return CRC_PATH_FOLD128;
#endif
    return CRC_PATH_TABLE;
}

void cInternalMain::InitCRC32() {
    if (bCRCReady) return;
    Uint32* t = new Uint32[256 * kCRCSlices];
    for (Uint32 n = 0; n < 256; ++n) {
        Uint32 v = n;
        for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        t[n] = v;
    }
    for (int s = 1; s < kCRCSlices; ++s)
        for (int n = 0; n < 256; ++n) t[s * 256 + n] = (t[(s - 1) * 256 + n] >> 8) ^ t[t[(s - 1) * 256 + n] & 0xFF];
    pCRCTable = t;
    iCRCPath = BestCRCPath();
    bCRCReady = 1;
}

// One table step over K (1 to 8) bytes: slice s holds the CRC of a byte followed
// by s zero bytes, so every byte is looked up at once and the lookups are XORed;
// the running value meets the first four bytes.
template <size_t K>
static inline Uint32 Slices(const Uint32* t, Uint32 v, const unsigned char* p) {
    Uint32 first = 0;  // the first bytes, little-endian (one load for four)
    if (K >= 4)
        first = GetLE32(p);
    else
        for (size_t i = 0; i < K; ++i) first |= (Uint32)p[i] << (8 * i);
    Uint32 head = v ^ first;
    Uint32 out = K < 4 ? (Uint32)((uint64_t)v >> (8 * K)) : 0;
    for (size_t i = 0; i < K; ++i) out ^= t[(K - 1 - i) * 256 + (i < 4 ? (head >> (8 * i)) & 0xFF : p[i])];
    return out;
}

// The last 0 to 7 bytes in one step.
static inline Uint32 TailSlices(const Uint32* t, Uint32 v, const unsigned char* p, size_t k) {
    switch (k) {
        case 1: return Slices<1>(t, v, p);
        case 2: return Slices<2>(t, v, p);
        case 3: return Slices<3>(t, v, p);
        case 4: return Slices<4>(t, v, p);
        case 5: return Slices<5>(t, v, p);
        case 6: return Slices<6>(t, v, p);
        case 7: return Slices<7>(t, v, p);
        default: return v;
    }
}

// Any run through the table alone: eight bytes a step, then the tail.
__attribute__((always_inline)) static inline Uint32 TableCRC(const Uint32* t, Uint32 v, const unsigned char* p,
                                                             size_t len) {
    for (; len >= 8; p += 8, len -= 8) v = Slices<8>(t, v, p);
    return TailSlices(t, v, p, len);
}

#if defined(__x86_64__) || defined(__i386__)
// Folding a 128-bit lane across d bits multiplies its low half by x^(d+32) and
// its high half by x^(d-32) modulo the polynomial (bit-reflected, 33 bits); the
// pairs are written (high half's, low half's) as _mm_set_epi64x takes them.
#define KDX_K128 0x0ccaa009eLL, 0x1751997d0LL   // across 128 bits
#define KDX_K512 0x1c6e41596LL, 0x154442bd4LL   // across 512 bits
#define KDX_K2048 0x1322d1430LL, 0x11542778aLL  // across 2048 bits

// x folded across the distance of k and XORed into next.
__attribute__((target("pclmul,sse2"))) static inline __m128i Fold128(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The last 128 bits (the running CRC folded in) reduced to the 32-bit CRC with
// a Barrett step.
__attribute__((target("pclmul,sse2"))) static inline Uint32 Reduce128(__m128i x) {
    const __m128i k128 = _mm_set_epi64x(KDX_K128);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);                // 64 -> 32 bits
    const __m128i poly = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);  // Barrett: mu (high), P (low)
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(k128, x, 0x01));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k5, 0x00));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), poly, 0x10), mask32);
    x = _mm_xor_si128(x, _mm_clmulepi64_si128(t, poly, 0x00));
    return (Uint32)_mm_cvtsi128_si32(_mm_srli_si128(x, 4));
}

static inline __m128i Load16(const unsigned char* p) { return _mm_loadu_si128((const __m128i*)p); }

// Folds len bytes (at least 64, a multiple of 16) into the running CRC with
// PCLMULQDQ: four 128-bit lanes are folded across 512 bits, joined, and the
// rest is folded in 16 bytes at a time.
__attribute__((target("pclmul,sse2"))) static Uint32 CRCFold128(Uint32 v, const unsigned char* p, size_t len) {
    const __m128i k512 = _mm_set_epi64x(KDX_K512);
    const __m128i k128 = _mm_set_epi64x(KDX_K128);
    __m128i x1 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128((int)v));
    __m128i x2 = Load16(p + 16), x3 = Load16(p + 32), x4 = Load16(p + 48);
    for (p += 64, len -= 64; len >= 64; p += 64, len -= 64) {
        x1 = Fold128(x1, k512, Load16(p));
        x2 = Fold128(x2, k512, Load16(p + 16));
        x3 = Fold128(x3, k512, Load16(p + 32));
        x4 = Fold128(x4, k512, Load16(p + 48));
    }
    x1 = Fold128(Fold128(Fold128(x1, k128, x2), k128, x3), k128, x4);
    for (; len >= 16; p += 16, len -= 16) x1 = Fold128(x1, k128, Load16(p));
    return Reduce128(x1);
}

#define KDX_WIDE_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse2")))

KDX_WIDE_TARGET static inline __m512i Fold512(__m512i x, __m512i k, __m512i next) {
    // 0x96: the three-way XOR of the two products and next.
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11),
                                     next, 0x96);
}

// Folds the four registers across the next 256 bytes at p.
KDX_WIDE_TARGET static inline void Fold256(__m512i* x, __m512i k, const unsigned char* p) {
    for (int i = 0; i < 4; ++i) x[i] = Fold512(x[i], k, _mm512_loadu_si512(p + 64 * i));
}

// The 256 bytes `ahead` past p asked for ahead of the folding, which alone
// keeps fewer reads on their way than a plain read pass. With kHalfNonTemporal
// two lines of every four are asked for with the non-temporal hint: AMD's
// processors read fastest so (measured on family 1Ah). Elsewhere every line is
// asked for into every cache level: on Intel's the non-temporal hint keeps the
// lines out of the second-level cache, whose own prefetcher then falls behind
// (0.42 of a read pass).
template <bool kHalfNonTemporal>
KDX_WIDE_TARGET static inline void PrefetchAhead(const unsigned char* p, size_t ahead) {
    if (kHalfNonTemporal) {
        _mm_prefetch((const char*)p + ahead, _MM_HINT_NTA);
        _mm_prefetch((const char*)p + ahead + 128, _MM_HINT_NTA);
    } else {
        for (int i = 0; i < 4; ++i) _mm_prefetch((const char*)p + ahead + 64 * i, _MM_HINT_T0);
    }
}

// Folds len bytes (at least 256, a multiple of 16) with VPCLMULQDQ: four
// 512-bit registers (sixteen 128-bit lanes) are folded across 2048 bits, joined
// across 512 bits, the rest folded in 64 and then 16 bytes at a time, and the
// four lanes of the last register joined across 384, 256 and 128 bits. Runs
// longer than 4 KiB are prefetched 4 KiB ahead.
template <bool kHalfNonTemporal>
KDX_WIDE_TARGET static Uint32 CRCFold512(Uint32 v, const unsigned char* p, size_t len) {
    const size_t kAhead = 4096;
    const __m512i k2048 = _mm512_set_epi64(KDX_K2048, KDX_K2048, KDX_K2048, KDX_K2048);
    const __m512i k512 = _mm512_set_epi64(KDX_K512, KDX_K512, KDX_K512, KDX_K512);
    __m512i r[4];
    for (int i = 0; i < 4; ++i) r[i] = _mm512_loadu_si512(p + 64 * i);
    r[0] = _mm512_xor_si512(r[0], _mm512_maskz_mov_epi32(1, _mm512_set1_epi32((int)v)));
    for (p += 256, len -= 256; len >= kAhead + 256; p += 256, len -= 256) {
        PrefetchAhead<kHalfNonTemporal>(p, kAhead);
        Fold256(r, k2048, p);
    }
    for (; len >= 256; p += 256, len -= 256) Fold256(r, k2048, p);
    __m512i x0 = Fold512(Fold512(Fold512(r[0], k512, r[1]), k512, r[2]), k512, r[3]);
    for (; len >= 64; p += 64, len -= 64) x0 = Fold512(x0, k512, _mm512_loadu_si512(p));
    // Lane i (of 0 to 2) is folded across (3 - i) * 128 bits; lane 3 stays.
    const __m512i kLanes = _mm512_set_epi64(0, 0, KDX_K128, 0x15a546366LL, 0x0f1da05aaLL, 0x174359406LL,
                                            0x03db1ecdcLL);
    // Through memory: gcc 12's lane-extract intrinsics draw false "uninitialised" warnings.
    __m128i lanes[4];
    _mm512_storeu_si512(lanes, _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x0, kLanes, 0x00),
                                                         _mm512_clmulepi64_epi128(x0, kLanes, 0x11),
                                                         _mm512_maskz_mov_epi64(0xC0, x0), 0x96));
    __m128i x = _mm_xor_si128(_mm_xor_si128(lanes[0], lanes[1]), _mm_xor_si128(lanes[2], lanes[3]));
    const __m128i k128 = _mm_set_epi64x(KDX_K128);
    for (; len >= 16; p += 16, len -= 16) x = Fold128(x, k128, Load16(p));
    return Reduce128(x);
}
#endif

// Continues a running (uncomplemented) CRC over len bytes on the given path.
static Uint32 CRCUpdate(const Uint32* t, int path, Uint32 v, const unsigned char* p, size_t len) {
#if defined(__x86_64__) || defined(__i386__)
    size_t folded = len & ~(size_t)15;
    if (path == CRC_PATH_FOLD512 && len >= 256)
        v = __builtin_cpu_is("amd") ? CRCFold512<true>(v, p, folded) : CRCFold512<false>(v, p, folded);
    else if (path != CRC_PATH_TABLE && len >= 64)
        v = CRCFold128(v, p, folded);
    else
        folded = 0;
    p += folded;
    len -= folded;
#else
    (void)path;
#endif
    return TableCRC(t, v, p, len);
}

static inline const cInternalMain* CRCReady() {
    cInternalMain* in = Kandorix.IInternal;
    if (!in->bCRCReady) in->InitCRC32();
    return in;
}

Uint32 CRC32Continue(Uint32 running, const unsigned char* p, size_t len) {
    const cInternalMain* in = CRCReady();
    return CRCUpdate(in->pCRCTable, in->iCRCPath, running, p, len);
}

int CRC32PathSupported(int path) {
    const cInternalMain* in = CRCReady();
    return path >= CRC_PATH_TABLE && path <= in->iCRCPath;
}

Uint32 CRC32OnPath(int path, Uint32 running, const unsigned char* p, size_t len) {
    const cInternalMain* in = CRCReady();
    return CRCUpdate(in->pCRCTable, CRC32PathSupported(path) ? path : CRC_PATH_TABLE, running, p, len);
}

// Runs worth folding, and any run before the table is built (only after unload:
// the main object builds it at load).
__attribute__((noinline)) static Uint32 FoldedCRC32(cInternalMain* in, const unsigned char* p, size_t len) {
    if (!in->bCRCReady) in->InitCRC32();
    return CRCUpdate(in->pCRCTable, in->iCRCPath, 0xFFFFFFFFu, p, len) ^ 0xFFFFFFFFu;
}

Uint32 Kandorix_Main::CRC32(const char* buf, int len) {
    if (!buf || len <= 0) return 0;
    cInternalMain* in = IInternal;
    const unsigned char* p = (const unsigned char*)buf;
    // Runs too short to fold go straight to the table, without the path choice.
    if (len < 64 && in->bCRCReady) return TableCRC(in->pCRCTable, 0xFFFFFFFFu, p, (size_t)len) ^ 0xFFFFFFFFu;
    return FoldedCRC32(in, p, (size_t)len);
}

Uint32 Kandorix_Main::CRC32(const char* file) {
    if (!file) return 0;
    FdHolder fd(OpenRegularFile(file));
    if (fd.fd < 0) return 0;
    const cInternalMain* in = CRCReady();
    static const size_t kChunk = 1 << 16;
    unsigned char* chunk = new unsigned char[kChunk];
    Uint32 v = 0xFFFFFFFFu;
    int64_t total = 0;
    for (;;) {
        int64_t got = ReadFullAt(fd.fd, chunk, kChunk, total);
        if (got < 0) {
            total = 0;  // a failed read gives no value rather than a wrong one
            break;
        }
        v = CRCUpdate(in->pCRCTable, in->iCRCPath, v, chunk, (size_t)got);
        total += got;
        if ((size_t)got < kChunk) break;
    }
    delete[] chunk;
    return total ? v ^ 0xFFFFFFFFu : 0;
}
