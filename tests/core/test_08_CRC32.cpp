// CRC-32 values over buffers: the check value, agreement with a plain bitwise
// CRC for many lengths and alignments on every path this processor has (the
// table, the 128-bit and the 512-bit folding, and the seams between them and
// their tails), running values carried across pieces, and the empty cases.
#include <gtest/gtest.h>

#include <vector>

#include "core/CoreLocal.h"

namespace {

Uint32 BitwiseCRC(const unsigned char* p, size_t n) {
    Uint32 v = 0xFFFFFFFFu;
    while (n--) {
        v ^= *p++;
        for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
    }
    return v ^ 0xFFFFFFFFu;
}

TEST(CRC32, CheckValue) { EXPECT_EQ(0xCBF43926u, Kandorix.CRC32("123456789", 9)); }

TEST(CRC32, EmptyNegativeOrNullGivesZero) {
    EXPECT_EQ(0u, Kandorix.CRC32("abc", 0));
    EXPECT_EQ(0u, Kandorix.CRC32("abc", -5));
    EXPECT_EQ(0u, Kandorix.CRC32((const char*)0, 10));
}

TEST(CRC32, MatchesBitwiseReferenceOnManyLengthsAndAlignments) {
    std::vector<unsigned char> buf(70000 + 16);
    Uint32 s = 0x9E3779B9u;
    for (unsigned char& b : buf) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        b = (unsigned char)s;
    }
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 300; ++n) lengths.push_back(n);
    const size_t large[] = {1023, 1024, 4096 + 13, 65535, 65536, 70000};
    lengths.insert(lengths.end(), large, large + sizeof(large) / sizeof(large[0]));
    for (size_t n : lengths)
        for (size_t off = 0; off < 16; ++off) {
            const unsigned char* p = buf.data() + off;
            ASSERT_EQ(BitwiseCRC(p, n), Kandorix.CRC32((const char*)p, (int)n)) << "n=" << n << " off=" << off;
        }
}

// All-ones and all-zero buffers stress the reduction with extreme inputs.
TEST(CRC32, UniformBuffersMatchReference) {
    for (unsigned char fill : {0x00, 0xFF}) {
        std::vector<unsigned char> buf(4099, fill);
        for (size_t n : {64u, 65u, 128u, 4099u})
            EXPECT_EQ(BitwiseCRC(buf.data(), n), Kandorix.CRC32((const char*)buf.data(), (int)n))
                << (int)fill << " n=" << n;
    }
}

const char* kPathNames[] = {"table", "128-bit folding", "512-bit folding"};

std::vector<unsigned char> NoiseBuffer(size_t n) {
    std::vector<unsigned char> buf(n);
    Uint32 s = 0x2545F491u;
    for (unsigned char& b : buf) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        b = (unsigned char)s;
    }
    return buf;
}

// Every length up to past the 512-bit loop's prefetched part (it starts at
// 4 KiB + 256), at every alignment, against a bitwise CRC run along the same bytes.
TEST(CRC32, EveryPathMatchesBitwiseReferenceOnEveryLengthToFiveKiB) {
    const size_t kMax = 4096 + 4 * 256 + 3 * 64 + 2 * 16 + 15;
    std::vector<unsigned char> buf = NoiseBuffer(kMax + 16);
    for (int path = CRC_PATH_TABLE; path <= CRC_PATH_FOLD512; ++path) {
        if (!CRC32PathSupported(path)) continue;
        SCOPED_TRACE(kPathNames[path]);
        for (size_t off = 0; off < 16; ++off) {
            const unsigned char* p = buf.data() + off;
            Uint32 ref = 0xFFFFFFFFu;
            for (size_t n = 1; n <= kMax; ++n) {
                ref ^= p[n - 1];
                for (int k = 0; k < 8; ++k) ref = (ref & 1) ? (ref >> 1) ^ 0xEDB88320u : ref >> 1;
                ASSERT_EQ(ref, CRC32OnPath(path, 0xFFFFFFFFu, p, n)) << "n=" << n << " off=" << off;
            }
        }
    }
}

// Long runs, and a run cut into two pieces anywhere: the second piece starts
// from the first one's running value (as the archive and CRC32(file) do).
TEST(CRC32, EveryPathCarriesTheRunningValueAcrossPieces) {
    const size_t kLong = (1 << 20) + 256 + 64 + 16 + 7;
    std::vector<unsigned char> buf = NoiseBuffer(kLong + 8);
    const Uint32 whole = BitwiseCRC(buf.data(), kLong);
    const size_t cuts[] = {0, 1, 15, 16, 63, 64, 255, 256, 257, 1000, 65536, kLong - 300, kLong - 1, kLong};
    for (int path = CRC_PATH_TABLE; path <= CRC_PATH_FOLD512; ++path) {
        if (!CRC32PathSupported(path)) continue;
        SCOPED_TRACE(kPathNames[path]);
        for (size_t cut : cuts) {
            Uint32 first = CRC32OnPath(path, 0xFFFFFFFFu, buf.data(), cut);
            EXPECT_EQ(whole, CRC32OnPath(path, first, buf.data() + cut, kLong - cut) ^ 0xFFFFFFFFu) << "cut " << cut;
        }
        EXPECT_EQ(BitwiseCRC(buf.data() + 3, kLong - 8),
                  CRC32OnPath(path, 0xFFFFFFFFu, buf.data() + 3, kLong - 8) ^ 0xFFFFFFFFu);
    }
    // The fastest path this processor has is the one Kandorix.CRC32 takes.
    EXPECT_TRUE(CRC32PathSupported(CRC_PATH_TABLE));
    EXPECT_EQ(whole, Kandorix.CRC32((const char*)buf.data(), (int)kLong));
}

}  // namespace
