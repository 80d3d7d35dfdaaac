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
// (pCRCTable); seven more slices let the loop take eight bytes per step. On
// processors with carry-less multiplication long runs are folded 64 bytes at
// a time instead, which gives the same value several times faster.
// ---------------------------------------------------------------------------
static const int kCRCSlices = 8;

void cInternalMain::InitCRC32() {
    if (bCRCReady) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // this runs at load, maybe before the compiler's own feature probe
#endif
    Uint32* t = new Uint32[256 * kCRCSlices];
    for (Uint32 n = 0; n < 256; ++n) {
        Uint32 v = n;
        for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        t[n] = v;
    }
    for (int s = 1; s < kCRCSlices; ++s)
        for (int n = 0; n < 256; ++n) t[s * 256 + n] = (t[(s - 1) * 256 + n] >> 8) ^ t[t[(s - 1) * 256 + n] & 0xFF];
    pCRCTable = t;
    bCRCReady = 1;
}

#if defined(__x86_64__) || defined(__i386__)
// Folds len bytes (at least 64, a multiple of 16) into the running CRC with
// PCLMULQDQ: four 128-bit lanes are folded across 512 bits, joined, and the
// last 128 bits are reduced to 32 with a Barrett step. The constants are
// powers of x modulo the polynomial, bit-reflected.
__attribute__((target("pclmul,sse2"))) static Uint32 CRCFold(Uint32 v, const unsigned char* p, size_t len) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);  // fold across 512 bits
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);  // fold across 128 bits
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);                // 64 -> 32 bits
    const __m128i poly = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);  // Barrett: mu (high), P (low)
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x1 = _mm_loadu_si128((const __m128i*)p);
    __m128i x2 = _mm_loadu_si128((const __m128i*)(p + 16));
    __m128i x3 = _mm_loadu_si128((const __m128i*)(p + 32));
    __m128i x4 = _mm_loadu_si128((const __m128i*)(p + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)v));
    p += 64;
    len -= 64;
#define KDX_FOLD(x, k, next) \
    _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next)
    for (; len >= 64; p += 64, len -= 64) {
        x1 = KDX_FOLD(x1, k1k2, _mm_loadu_si128((const __m128i*)p));
        x2 = KDX_FOLD(x2, k1k2, _mm_loadu_si128((const __m128i*)(p + 16)));
        x3 = KDX_FOLD(x3, k1k2, _mm_loadu_si128((const __m128i*)(p + 32)));
        x4 = KDX_FOLD(x4, k1k2, _mm_loadu_si128((const __m128i*)(p + 48)));
    }
    x1 = KDX_FOLD(x1, k3k4, x2);
    x1 = KDX_FOLD(x1, k3k4, x3);
    x1 = KDX_FOLD(x1, k3k4, x4);
    for (; len >= 16; p += 16, len -= 16) x1 = KDX_FOLD(x1, k3k4, _mm_loadu_si128((const __m128i*)p));
#undef KDX_FOLD
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10), mask32);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, poly, 0x00));
    return (Uint32)_mm_cvtsi128_si32(_mm_srli_si128(x1, 4));
}
#endif

// Continues a running (uncomplemented) CRC over len bytes.
static Uint32 CRCUpdate(const Uint32* t, Uint32 v, const unsigned char* p, size_t len) {
#if defined(__x86_64__) || defined(__i386__)
    if (len >= 64 && __builtin_cpu_supports("pclmul")) {
        size_t folded = len & ~(size_t)15;
        v = CRCFold(v, p, folded);
        p += folded;
        len -= folded;
    }
#endif
    while (len >= 8) {
        Uint32 lo = v ^ GetLE32(p);
        Uint32 hi = GetLE32(p + 4);
        v = t[7 * 256 + (lo & 0xFF)] ^ t[6 * 256 + ((lo >> 8) & 0xFF)] ^ t[5 * 256 + ((lo >> 16) & 0xFF)] ^
            t[4 * 256 + (lo >> 24)] ^ t[3 * 256 + (hi & 0xFF)] ^ t[2 * 256 + ((hi >> 8) & 0xFF)] ^
            t[1 * 256 + ((hi >> 16) & 0xFF)] ^ t[hi >> 24];
        p += 8;
        len -= 8;
    }
    while (len--) v = (v >> 8) ^ t[(v ^ *p++) & 0xFF];
    return v;
}

Uint32 CRC32Continue(Uint32 running, const unsigned char* p, size_t len) {
    Kandorix.IInternal->InitCRC32();
    return CRCUpdate(Kandorix.IInternal->pCRCTable, running, p, len);
}

Uint32 Kandorix_Main::CRC32(const char* buf, int len) {
    if (!buf || len <= 0) return 0;
    IInternal->InitCRC32();
    return CRCUpdate(IInternal->pCRCTable, 0xFFFFFFFFu, (const unsigned char*)buf, (size_t)len) ^ 0xFFFFFFFFu;
}

Uint32 Kandorix_Main::CRC32(const char* file) {
    if (!file) return 0;
    FdHolder fd(OpenRegularFile(file));
    if (fd.fd < 0) return 0;
    IInternal->InitCRC32();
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
        v = CRCUpdate(IInternal->pCRCTable, v, chunk, (size_t)got);
        total += got;
        if ((size_t)got < kChunk) break;
    }
    delete[] chunk;
    return total ? v ^ 0xFFFFFFFFu : 0;
}
