// Copy routines: every core on many sizes and misalignments with guard bytes
// around the destination, the core selection and its messages, and the
// reversed scan-line copy.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "core/CoreLocal.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace {

const char* kLogFile = "copy.log";

// Pairs each routine with the name used in failure messages.
struct Routine {
    const char* name;
    KandorixCopyFn fn;
};

// The fourteen routines a core can select; core 0's routine is not among them, and the selection
// test relies on that.
const Routine kRoutines[] = {
    {"memcpyMMX", memcpyMMX},           {"memcpyMMX2", memcpyMMX2},
    {"memcpyMMX3", memcpyMMX3},         {"memcpyMMX4", memcpyMMX4},
    {"memcpyMMX5", memcpyMMX5},         {"memcpySSEII", memcpySSEII},
    {"memcpyK7", memcpyK7},             {"memcpyAthlonCores", memcpyAthlonCores},
    {"memcpyPentiumM", memcpyPentiumM}, {"memcpyPentiumM2", memcpyPentiumM2},
    {"memcpyWillamette", memcpyWillamette}, {"memcpyNorthwood", memcpyNorthwood},
    {"memcpyPrescott", memcpyPrescott}, {"memcpyPrescott2", memcpyPrescott2},
};

// Bytes of 0xA5 on each side of the destination reveal any write outside [d, d + n).
const size_t kGuard = 64;
const unsigned char kGuardByte = 0xA5;

// A 64-byte aligned source and destination so that offsets 0..15 are exact
// misalignments; the destination is surrounded by guard bytes.
class CopyBench {
public:
    // Sizes are rounded up to multiples of 64 because aligned_alloc expects the size to be a
    // multiple of the alignment; the extra 64 source bytes cover source offsets up to 15.
    explicit CopyBench(size_t maxSize) : max_(maxSize) {
        src_ = (unsigned char*)aligned_alloc(64, Round(max_ + 64));
        dst_ = (unsigned char*)aligned_alloc(64, Round(max_ + 64 + 2 * kGuard));
        unsigned v = 12345;
        for (size_t i = 0; i < max_ + 64; ++i) {
            // A fixed seed gives the same pseudo-random bytes on every run, so a copy from a wrong
            // offset differs from the expected bytes.
            v = v * 1103515245u + 12345u;
            src_[i] = (unsigned char)(v >> 16);
        }
    }
    ~CopyBench() {
        free(src_);
        free(dst_);
    }

    // One copy; returns "" when correct, else what went wrong.
    std::string Check(KandorixCopyFn fn, size_t n, size_t srcOff, size_t dstOff) {
        // Guard, up to 15 offset bytes, n bytes, guard; for example, n = 10 and dstOff = 3 give
        // span 154, with the copy in bytes 67..76.
        size_t span = n + 16 + 2 * kGuard;
        // Refilled on every call so bytes left by an earlier copy cannot hide or fake a failure.
        memset(dst_, kGuardByte, span);
        unsigned char* d = dst_ + kGuard + dstOff;
        const unsigned char* s = src_ + srcOff;
        void* r = fn(d, s, (unsigned int)n);
        // Like memcpy, each routine must return its destination pointer.
        if (r != d) return "result is not the destination";
        if (memcmp(d, s, n) != 0) return "copied bytes differ";
        for (size_t i = 0; i < kGuard + dstOff; ++i)
            if (dst_[i] != kGuardByte) return "guard before the destination written";
        for (size_t i = kGuard + dstOff + n; i < span; ++i)
            if (dst_[i] != kGuardByte) return "guard after the destination written";
        return "";
    }

private:
    static size_t Round(size_t n) { return (n + 63) / 64 * 64; }
    size_t max_;
    unsigned char* src_;
    unsigned char* dst_;
};

// Sizes just over 4096 and just over 1 MiB, each with an odd remainder, exercise both the long
// loops and the tail handling.
const size_t kLargeSizes[] = {4096 + 13, (1u << 20) + 7};
const size_t kSomeOffsets[] = {0, 1, 3, 7, 8, 15};

// Sizes 0..300 with every pair of misalignments, then a few large sizes.
void CheckRoutine(CopyBench& bench, const char* name, KandorixCopyFn fn, bool allPairs) {
    // Includes n = 0; with allPairs this is 301 × 16 × 16 = 77056 checks, and otherwise
    // destination offsets 0, 5, 10 and 15 give 19264 checks.
    for (size_t n = 0; n <= 300; ++n)
        for (size_t so = 0; so < 16; ++so)
            for (size_t d = 0; d < 16; d += allPairs ? 1 : 5) {
                std::string err = bench.Check(fn, n, so, d);
                if (!err.empty()) {
                    // Stops at the first failure, so a broken routine reports once instead of
                    // thousands of times.
                    ADD_FAILURE() << name << " n=" << n << " src+" << so << " dst+" << d << ": " << err;
                    return;
                }
            }
    for (size_t n : kLargeSizes)
        for (size_t so : kSomeOffsets)
            for (size_t d : kSomeOffsets) {
                std::string err = bench.Check(fn, n, so, d);
                if (!err.empty()) {
                    ADD_FAILURE() << name << " n=" << n << " src+" << so << " dst+" << d << ": " << err;
                    return;
                }
            }
}

TEST(CopyRoutines, EveryRoutineCopiesExactlyAndReturnsTheDestination) {
    // Large enough for the largest size, (1 << 20) + 7.
    CopyBench bench((1u << 20) + 64);
    for (const Routine& r : kRoutines) CheckRoutine(bench, r.name, r.fn, true);
}

// EMMS at the end of every routine: x87 arithmetic right after a copy works.
TEST(CopyRoutines, FloatingPointWorksAfterEveryRoutine) {
    unsigned char src[200], dst[200];
    memset(src, 7, sizeof(src));
    for (const Routine& r : kRoutines) {
        r.fn(dst, src, sizeof(src));
        // volatile keeps the arithmetic from being folded away at compile time, so it runs after
        // the copy: 1.5 × 2 + 0.25 = 3.25.
        volatile long double x = 1.5L;
        x = x * 2.0L + 0.25L;
        EXPECT_EQ(3.25L, (long double)x) << r.name;
    }
}

struct CoreCase {
    int core;
    const char* name;  // 0: core 0's message
    KandorixCopyFn routine;
};

// Every id SelectCPUCore accepts; ids 10, 11 and 19 share one routine, and ids 14 and 20 share
// another.
const CoreCase kCores[] = {
    {0, 0, 0},
    {1, "MMX-I", memcpyMMX},
    {2, "MMX-II", memcpyMMX2},
    {3, "MMX-III", memcpyMMX3},
    {4, "MMX-IV", memcpyMMX4},
    {5, "MMX-V", memcpyMMX5},
    {6, "SSE-2", memcpySSEII},
    {7, "K7", memcpyK7},
    {10, "Athlon", memcpyAthlonCores},
    {11, "AthlonXP", memcpyAthlonCores},
    {12, "Banias", memcpyPentiumM},
    {13, "Dothan", memcpyPentiumM2},
    {14, "PentiumIII", memcpyMMX2},
    {15, "P4 Willamette", memcpyWillamette},
    {16, "P4 Northwood", memcpyNorthwood},
    {17, "P4 Prescott", memcpyPrescott},
    {18, "P4 Prescott+", memcpyPrescott2},
    {19, "Athlon64", memcpyAthlonCores},
    {20, "Core/Core2", memcpyMMX2},
};

TEST(SelectCPUCore, EachCoreSetsItsRoutineAndLogsItsName) {
    for (const CoreCase& c : kCores) {
        SCOPED_TRACE(c.core);
        LogCapture log(kLogFile, 5, "Copy tests");
        ASSERT_EQ(1, SelectCPUCore(c.core));
        if (c.name) {
            EXPECT_EQ(std::string(" \xB7 Selected '") + c.name + "' optimized code path.\n", log.Tail());
            EXPECT_EQ(c.routine, Kandorix_memcpy);
        } else {
            EXPECT_EQ(" \xB7 Selected normal code path.\n", log.Tail());
            // Core 0 must select a routine that is none of the fourteen.
            for (const Routine& r : kRoutines) EXPECT_NE(r.fn, Kandorix_memcpy) << r.name;
        }
    }
}

TEST(SelectCPUCore, IdsWithoutEntryChangeNothingAndLogNothing) {
    // Selecting 13 first makes an unchanged pointer recognisable as memcpyPentiumM2.
    ASSERT_EQ(1, SelectCPUCore(13));
    // INT_MIN is written as -2147483647 - 1 because 2147483648 alone is not an int literal.
    const int bad[] = {8, 9, 21, 100, -1, -2147483647 - 1};
    for (int core : bad) {
        LogCapture log(kLogFile, 5, "Copy tests");
        EXPECT_EQ(0, SelectCPUCore(core)) << core;
        EXPECT_EQ("", log.Tail()) << core;
        EXPECT_EQ((KandorixCopyFn)memcpyPentiumM2, Kandorix_memcpy) << core;
    }
}

// The pointer behind every selection copies correctly, core 0 included.
TEST(SelectCPUCore, KandorixMemcpyCopiesAfterEverySelection) {
    CopyBench bench((1u << 20) + 64);
    ILogSystem.Init(0, 0, 0, 0);
    for (const CoreCase& c : kCores) {
        ASSERT_EQ(1, SelectCPUCore(c.core));
        std::string name = "Kandorix_memcpy after core " + std::to_string(c.core);
        // Destination offsets step by 5 here, which keeps 19 cores at 19264 checks each.
        CheckRoutine(bench, name.c_str(), Kandorix_memcpy, false);
    }
}

// Every width up to past a few eight-pixel steps, at unaligned addresses:
// whole pixels reversed, nothing written past the row.
TEST(ReverseLineCopy, ReversesWholePixelsForOneToFourBytes) {
    // 41 covers five eight-pixel steps plus one leftover pixel.
    const int kMaxWidth = 41;
    for (int bpp = 1; bpp <= 4; ++bpp)
        for (int width = 1; width <= kMaxWidth; ++width)
            for (int off = 0; off < 4; ++off) {
                SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(width) + " offset " +
                             std::to_string(off));
                unsigned char src[4 * kMaxWidth + 4], dst[4 * kMaxWidth + 16];
                for (size_t i = 0; i < sizeof(src); ++i) src[i] = (unsigned char)(i * 7 + 1);
                memset(dst, 0xEE, sizeof(dst));
                // The source is misaligned by 3 - off and the destination by off, so each pass
                // tries a different pair; off 0 uses src + 3 and dst + 0.
                ReverseLineCopy(dst + off, src + 3 - off, width, bpp);
                for (int i = 0; i < off; ++i) ASSERT_EQ(0xEE, dst[i]) << i;
                for (int px = 0; px < width; ++px)
                    for (int b = 0; b < bpp; ++b)
                        ASSERT_EQ(src[3 - off + (width - 1 - px) * bpp + b], dst[off + px * bpp + b]) << px;
                // Every byte after the row must still be 0xEE.
                for (size_t i = (size_t)(off + width * bpp); i < sizeof(dst); ++i) ASSERT_EQ(0xEE, dst[i]) << i;
            }
}

TEST(ReverseLineCopy, UnsupportedDepthOrEmptyWidthCopiesNothing) {
    struct {
        int width, bpp;
    } cases[] = {{3, 5}, {3, 0}, {3, -1}, {0, 4}, {-2, 3}};
    for (auto& c : cases) {
        unsigned char src[32], dst[32];
        memset(src, 1, sizeof(src));
        memset(dst, 0xEE, sizeof(dst));
        // A depth outside 1..4 or a width of zero or less must leave dst unchanged.
        ReverseLineCopy(dst, src, c.width, c.bpp);
        for (unsigned char b : dst) ASSERT_EQ(0xEE, b) << c.width << "x" << c.bpp;
    }
}

}  // namespace
