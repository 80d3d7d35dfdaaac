// The main object's generator, CRC-32 over files, and the Windows-style path,
// string and file helpers with MakeDirectory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreLocal.h"
#include "TestSupport.h"

namespace {

// Straight transcription of the published MT19937 reference (2002 init), kept
// apart from the library's code so that both can be checked against each other.
class ReferenceMT {
public:
    explicit ReferenceMT(uint32_t seed) {
        mt_[0] = seed;
        for (int i = 1; i < 624; ++i) mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + (uint32_t)i;
        mti_ = 624;
    }
    uint32_t Next() {
        static const uint32_t mag01[2] = {0x0u, 0x9908b0dfu};
        uint32_t y;
        if (mti_ >= 624) {
            int kk;
            for (kk = 0; kk < 624 - 397; kk++) {
                y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
                mt_[kk] = mt_[kk + 397] ^ (y >> 1) ^ mag01[y & 0x1u];
            }
            for (; kk < 623; kk++) {
                y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
                mt_[kk] = mt_[kk + (397 - 624)] ^ (y >> 1) ^ mag01[y & 0x1u];
            }
            y = (mt_[623] & 0x80000000u) | (mt_[0] & 0x7fffffffu);
            mt_[623] = mt_[396] ^ (y >> 1) ^ mag01[y & 0x1u];
            mti_ = 0;
        }
        y = mt_[mti_++];
        y ^= (y >> 11);
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= (y >> 18);
        return y;
    }

private:
    uint32_t mt_[624];
    int mti_;
};

// Must stay the first test of this program: nothing may have drawn a number yet.
TEST(Random, FirstValueWithoutSeedingIsTheSeed5489Sequence) {
    ASSERT_EQ(Kandorix.IInternal->mti, 625);
    EXPECT_EQ(Kandorix.Rand(), 3499211612u);
    ReferenceMT ref(5489);
    ref.Next();
    for (int i = 1; i < 2000; ++i) ASSERT_EQ(Kandorix.Rand(), ref.Next()) << "value " << i;
}

TEST(Random, ReferenceImplementationMatchesKnownValues) {
    // Known outputs of MT19937: the tenth-thousandth value for 5489 is the C++
    // standard's check value; seed 1 starts with 1791095845.
    ReferenceMT a(5489), b(1);
    std::mt19937 stdA(5489), stdB(1);
    uint32_t last = 0;
    for (int i = 0; i < 10000; ++i) {
        last = a.Next();
        ASSERT_EQ(last, stdA());
        ASSERT_EQ(b.Next(), stdB());
    }
    EXPECT_EQ(last, 4123659995u);
    EXPECT_EQ(ReferenceMT(1).Next(), 1791095845u);
}

TEST(Random, SeededSequencesMatchTheReference) {
    const uint32_t seeds[] = {5489u, 1u, 0u, 0xFFFFFFFFu, 19650218u};
    for (uint32_t seed : seeds) {
        Kandorix.RandSeed(seed);
        ReferenceMT ref(seed);
        for (int i = 0; i < 1500; ++i) ASSERT_EQ(Kandorix.Rand(), ref.Next()) << "seed " << seed << " value " << i;
    }
    // Reseeding restarts the sequence wherever it stood.
    Kandorix.RandSeed(1);
    EXPECT_EQ(Kandorix.Rand(), 1791095845u);
    Kandorix.RandSeed(1);
    EXPECT_EQ(Kandorix.Rand(), 1791095845u);
}

TEST(Random, RandRealIsTheNextValueScaledToTheClosedUnitInterval) {
    Kandorix.RandSeed(77);
    ReferenceMT ref(77);
    for (int i = 0; i < 5000; ++i) {
        double r = Kandorix.RandReal();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
        ASSERT_DOUBLE_EQ(r, ref.Next() * (1.0 / 4294967295.0));
    }
}

TEST(Random, ConcurrentDrawsLoseAndRepeatNoState) {
    // The network threads draw and reseed while the application draws: every
    // value of the sequence must come out exactly once.
    const int kThreads = 4, kEach = 5000;
    Kandorix.RandSeed(4242);
    std::vector<std::vector<uint32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            for (int i = 0; i < kEach; ++i) got[t].push_back(Kandorix.Rand());
        });
    for (auto& th : threads) th.join();
    std::vector<uint32_t> all, expected;
    for (auto& v : got) all.insert(all.end(), v.begin(), v.end());
    ReferenceMT ref(4242);
    for (int i = 0; i < kThreads * kEach; ++i) expected.push_back(ref.Next());
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

// ---------------------------------------------------------------------------
// CRC-32 of files
// ---------------------------------------------------------------------------
std::string Bytes(size_t n, uint32_t seed) {
    ReferenceMT gen(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)(gen.Next() >> 24);
    return s;
}

Uint32 BufferCRC(const std::string& s) { return Kandorix.CRC32(s.data(), (int)s.size()); }

TEST(CRCFile, EqualsTheBufferValueAcrossChunkBoundaries) {
    std::string dir = ScratchDir("crcfile");
    const size_t sizes[] = {1, 9, 4095, 65535, 65536, 65537, 3 * 65536 + 17, 1000000};
    for (size_t n : sizes) {
        std::string path = dir + "/f" + std::to_string(n);
        std::string data = Bytes(n, (uint32_t)n);
        WriteFile(path, data);
        EXPECT_EQ(Kandorix.CRC32(path.c_str()), BufferCRC(data)) << n << " bytes";
    }
    WriteFile(dir + "/digits", "123456789");
    EXPECT_EQ(Kandorix.CRC32((dir + "/digits").c_str()), 0xCBF43926u);
}

TEST(CRCFile, ReadOnlyFilesAreRead) {
    std::string path = ScratchDir("crcro") + "/ro.bin";
    std::string data = Bytes(70000, 3);
    WriteFile(path, data);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(Kandorix.CRC32(path.c_str()), BufferCRC(data));
    chmod(path.c_str(), 0644);

    // A running executable cannot be opened for writing even by root.
    std::string self = ReadFile("/proc/self/exe");
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(Kandorix.CRC32("/proc/self/exe"), BufferCRC(self));
}

TEST(CRCFile, NothingToReadGivesZero) {
    std::string dir = ScratchDir("crcnone");
    WriteFile(dir + "/empty", "");
    EXPECT_EQ(Kandorix.CRC32((dir + "/empty").c_str()), 0u);
    EXPECT_EQ(Kandorix.CRC32((dir + "/missing").c_str()), 0u);
    EXPECT_EQ(Kandorix.CRC32(dir.c_str()), 0u);  // a folder
    // A FIFO without a writer is not waited for (the alarm ends a hang).
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    alarm(20);
    EXPECT_EQ(Kandorix.CRC32((dir + "/fifo").c_str()), 0u);
    alarm(0);
    EXPECT_EQ(Kandorix.CRC32((const char*)0), 0u);
}

}  // namespace
