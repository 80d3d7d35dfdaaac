// CRC-32 values over buffers: the check value, agreement with a plain bitwise
// CRC for many lengths and alignments (the folded and the table paths and the
// seams between them), and the empty cases.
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

}  // namespace
