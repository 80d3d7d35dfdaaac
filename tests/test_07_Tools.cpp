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

#include "Internal.h"
#include "TestSupport.h"

namespace {

// Straight transcription of the published MT19937 reference (2002 init), kept
// apart from the library's code so that both can be checked against each other.
class ReferenceMT {
public:
    // Fills the 624-word state from the seed with the standard recurrence. Setting mti_ to 624
    // makes the first Next() regenerate the whole state before it tempers a word.
    explicit ReferenceMT(uint32_t seed) {
        mt_[0] = seed;
        for (int i = 1; i < 624; ++i) mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + (uint32_t)i;
        mti_ = 624;
    }
    // When the index runs out, all 624 words are regenerated in three passes, because word kk
    // mixes with kk+1 and kk+397, both taken modulo 624. The low bit of y picks 0 or the twist
    // constant from mag01.
    uint32_t Next() {
        static const uint32_t mag01[2] = {0x0u, 0x9908b0dfu};
        uint32_t y;
        if (mti_ >= 624) {
            int kk;
            for (kk = 0; kk < 624 - 397; kk++) {
                y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
                mt_[kk] = mt_[kk + 397] ^ (y >> 1) ^ mag01[y & 0x1u];
            }
            // Here kk+397 would pass the end of the array, so kk+397-624 wraps back to its front.
            for (; kk < 623; kk++) {
                y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
                mt_[kk] = mt_[kk + (397 - 624)] ^ (y >> 1) ^ mag01[y & 0x1u];
            }
            // The last word pairs with word 0 and with word 396, which is 623+397 wrapped modulo
            // 624.
            y = (mt_[623] & 0x80000000u) | (mt_[0] & 0x7fffffffu);
            mt_[623] = mt_[396] ^ (y >> 1) ^ mag01[y & 0x1u];
            mti_ = 0;
        }
        y = mt_[mti_++];
        // Tempering applies four shift-and-mask steps to the raw state word before it is returned.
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
    // 625 is one past the 624 state words, the mark of a generator that has never been seeded or
    // drawn from. Any earlier test that drew a number would change it.
    ASSERT_EQ(Kandorix.IInternal->mti, 625);
    EXPECT_EQ(Kandorix.Rand(), 3499211612u);
    ReferenceMT ref(5489);
    // Rand() has already given the first value, so the reference skips that value to stay in step
    // for values 1 to 1999.
    ref.Next();
    for (int i = 1; i < 2000; ++i) ASSERT_EQ(Kandorix.Rand(), ref.Next()) << "value " << i;
}

TEST(Random, ReferenceImplementationMatchesKnownValues) {
    // Known outputs of MT19937: the tenth-thousandth value for 5489 is the C++
    // standard's check value; seed 1 starts with 1791095845.
    ReferenceMT a(5489), b(1);
    // std::mt19937 serves as a third implementation. Because the reference matches it for both
    // seeds, a later mismatch points at the library.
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
    // The seeds include both ends of the range, 0 and 0xFFFFFFFF. 1500 values per seed span three
    // regenerations of the state, at draws 0, 624 and 1248.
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
    // Reseeding with 77 puts the library back in step with a fresh reference, whatever earlier
    // tests drew.
    Kandorix.RandSeed(77);
    ReferenceMT ref(77);
    for (int i = 0; i < 5000; ++i) {
        double r = Kandorix.RandReal();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
        // Dividing by 4294967295 rather than 2^32 maps 0xFFFFFFFF to exactly 1.0, which makes the
        // interval closed at both ends.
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
    // The threads interleave in any order, so both lists are sorted and compared as multisets. A
    // lost state update would show up as a repeated value together with a missing one.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

// ---------------------------------------------------------------------------
// CRC-32 of files
// ---------------------------------------------------------------------------
std::string Bytes(size_t n, uint32_t seed) {
    // Each file size gets its own seed, so files of different sizes hold different bytes.
    ReferenceMT gen(seed);
    std::string s(n, '\0');
    // Only the top byte of each 32-bit output is kept.
    for (size_t i = 0; i < n; ++i) s[i] = (char)(gen.Next() >> 24);
    return s;
}

Uint32 BufferCRC(const std::string& s) { return Kandorix.CRC32(s.data(), (int)s.size()); }

TEST(CRCFile, EqualsTheBufferValueAcrossChunkBoundaries) {
    std::string dir = ScratchDir("crcfile");
    // The sizes sit one below, at, and one above 65536, plus some that span several multiples of
    // it. For each one the CRC of the file must equal the CRC of the same bytes as a buffer.
    const size_t sizes[] = {1, 9, 4095, 65535, 65536, 65537, 3 * 65536 + 17, 1000000};
    for (size_t n : sizes) {
        std::string path = dir + "/f" + std::to_string(n);
        std::string data = Bytes(n, (uint32_t)n);
        WriteFile(path, data);
        EXPECT_EQ(Kandorix.CRC32(path.c_str()), BufferCRC(data)) << n << " bytes";
    }
    WriteFile(dir + "/digits", "123456789");
    // 0xCBF43926 is the well-known CRC-32 check value for the nine ASCII digits.
    EXPECT_EQ(Kandorix.CRC32((dir + "/digits").c_str()), 0xCBF43926u);
}

TEST(CRCFile, ReadOnlyFilesAreRead) {
    std::string path = ScratchDir("crcro") + "/ro.bin";
    std::string data = Bytes(70000, 3);
    WriteFile(path, data);
    // With mode 0444 the file can only be read, so the CRC must come from a read-only open. The
    // mode is restored afterwards.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(Kandorix.CRC32(path.c_str()), BufferCRC(data));
    chmod(path.c_str(), 0644);

    // A running executable cannot be opened for writing even by root.
    std::string self = ReadFile("/proc/self/exe");
    // The expected value comes from the bytes read here, so this checks a large real file rather
    // than a fixed constant.
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(Kandorix.CRC32("/proc/self/exe"), BufferCRC(self));
}

TEST(CRCFile, NothingToReadGivesZero) {
    std::string dir = ScratchDir("crcnone");
    WriteFile(dir + "/empty", "");
    EXPECT_EQ(Kandorix.CRC32((dir + "/empty").c_str()), 0u);
    EXPECT_EQ(Kandorix.CRC32((dir + "/missing").c_str()), 0u);
    EXPECT_EQ(Kandorix.CRC32(dir.c_str()), 0u);  // a folder
    // The empty file, the missing file, the folder and the null path all give 0.
    EXPECT_EQ(Kandorix.CRC32((const char*)0), 0u);
}

// ---------------------------------------------------------------------------
// _splitpath
// ---------------------------------------------------------------------------
struct SplitRow {
    const char* path;
    bool withDrive;
    const char *drive, *dir, *fname, *ext;
};

// Both slash kinds separate directories. The extension starts at the last dot of the final
// component: "a.tar.gz" splits into "a.tar" and ".gz", ".hidden" is all extension, and a dot
// inside "b.c/" does not count.
const SplitRow kSplitRows[] = {
    {"data/img/a.png", false, "", "data/img/", "a", ".png"},
    {"a.tar.gz", false, "", "", "a.tar", ".gz"},
    {"dir.d/file", false, "", "dir.d/", "file", ""},
    {"/x/", false, "", "/x/", "", ""},
    {"", false, "", "", "", ""},
    {"file", false, "", "", "file", ""},
    {".hidden", false, "", "", "", ".hidden"},
    {"name.", false, "", "", "name", "."},
    {"a/b.c/d", false, "", "a/b.c/", "d", ""},
    {"a\\b\\c.txt", false, "", "a\\b\\", "c", ".txt"},
    {"a/b\\c.d", false, "", "a/b\\", "c", ".d"},
    {"/abs/path/f.tar.gz", false, "", "/abs/path/", "f.tar", ".gz"},
    {"dir/", false, "", "dir/", "", ""},
    {"C:\\games\\x.dat", true, "C:", "\\games\\", "x", ".dat"},
    {"D:file.txt", true, "D:", "", "file", ".txt"},
    {"x/y.z", true, "", "x/", "y", ".z"},
};

TEST(SplitPath, Table) {
    for (const SplitRow& r : kSplitRows) {
        // Every buffer starts as "?", so an output the call never wrote fails the comparison, even
        // where the expected text is empty.
        char drive[8] = "?", dir[64] = "?", fname[64] = "?", ext[64] = "?";
        // Rows without a drive pass a null drive buffer, so the drive is checked only for the rows
        // that ask for it.
        _splitpath(r.path, r.withDrive ? drive : 0, dir, fname, ext);
        SCOPED_TRACE(r.path);
        if (r.withDrive) {
            EXPECT_STREQ(drive, r.drive);
        }
        EXPECT_STREQ(dir, r.dir);
        EXPECT_STREQ(fname, r.fname);
        EXPECT_STREQ(ext, r.ext);
    }
}

TEST(SplitPath, AnyBufferMayBeLeftOut) {
    char fname[16] = "?";
    // With dir, drive and ext null, only fname is filled: "r" from "p/q/r.s".
    _splitpath("p/q/r.s", 0, 0, fname, 0);
    EXPECT_STREQ(fname, "r");
    _splitpath("p/q/r.s", 0, 0, 0, 0);
    char dir[16] = "?";
    // A null path still writes an empty dir, replacing the "?".
    _splitpath(0, 0, dir, 0, 0);
    EXPECT_STREQ(dir, "");
}

// ---------------------------------------------------------------------------
// _itoa: never more than n bytes, terminator included
// ---------------------------------------------------------------------------
struct ItoaRow {
    int value;
    unsigned n;
    const char* text;
};

// n counts the terminator. When the digits do not fit, only the trailing digits that fit are kept,
// read as a number: 123456 in 4 bytes keeps "456", 2000000000 in 10 bytes keeps nine zeros and
// prints "0", and -7 in 2 bytes leaves no room after the sign, giving "0".
const ItoaRow kItoaRows[] = {
    {123456, 4, "456"},       {-1234, 4, "-34"},         {2000000000, 10, "0"},      {0, 10, "0"},
    {42, 10, "42"},           {-42, 10, "-42"},          {123, 2, "3"},              {5, 2, "5"},
    {-5, 3, "-5"},            {-15, 3, "-5"},            {-7, 2, "0"},               {7, 1, ""},
    {-7, 1, ""},              {0, 1, ""},                {INT_MAX, 10, "147483647"}, {INT_MAX, 11, "2147483647"},
    {INT_MIN, 11, "-147483648"}, {INT_MIN, 12, "-2147483648"}, {INT_MIN, 20, "-2147483648"},
};

TEST(Itoa, Table) {
    for (const ItoaRow& r : kItoaRows) {
        char buf[40];
        // The 'Z' fill shows whether any byte from index n onward was touched.
        memset(buf, 'Z', sizeof(buf));
        char* out = _itoa(r.value, buf, r.n);
        SCOPED_TRACE(std::to_string(r.value) + " n " + std::to_string(r.n));
        EXPECT_EQ(out, buf);
        EXPECT_STREQ(buf, r.text);
        for (size_t i = r.n; i < sizeof(buf); ++i) ASSERT_EQ(buf[i], 'Z') << "byte " << i << " written";
    }
}

TEST(Itoa, SizeZeroWritesNothing) {
    char buf[4] = {'Z', 'Z', 'Z', 'Z'};
    // A size of 0 returns the buffer untouched, whatever the sign of the value.
    EXPECT_EQ(_itoa(123, buf, 0), buf);
    EXPECT_EQ(_itoa(-123, buf, 0), buf);
    for (char c : buf) EXPECT_EQ(c, 'Z');
    // A null buffer returns null.
    EXPECT_EQ(_itoa(5, 0, 10), (char*)0);
}

// ---------------------------------------------------------------------------
// Case conversion, file length, directories
// ---------------------------------------------------------------------------
TEST(CaseConversion, InPlaceAndReturnsItsArgument) {
    // Byte 0xE9 and the punctuation must come through both conversions unchanged; only ASCII
    // letters change case.
    char s[] = "Hello World 123 \xE9-_";
    EXPECT_EQ(_strupr(s), s);
    EXPECT_STREQ(s, "HELLO WORLD 123 \xE9-_");
    EXPECT_EQ(_strlwr(s), s);
    EXPECT_STREQ(s, "hello world 123 \xE9-_");
    char empty[] = "";
    EXPECT_EQ(_strupr(empty), empty);
    EXPECT_EQ(_strlwr(empty), empty);
    EXPECT_EQ(_strupr(0), (char*)0);
    EXPECT_EQ(_strlwr(0), (char*)0);
}

TEST(FileLength, SizeOfAnOpenFile) {
    std::string path = ScratchDir("flen") + "/f";
    WriteFile(path, std::string(12345, 'x'));
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_filelength(fd), 12345);
    close(fd);
    // An invalid descriptor gives -1 rather than a size.
    EXPECT_EQ(_filelength(-1), -1);
}

TEST(Mkdir, OwnerOnlyAndFailsOnExisting) {
    std::string dir = ScratchDir("mkdir") + "/d";
    EXPECT_EQ(_mkdir(dir.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The folder must be owner-only, 0700. A second _mkdir on the same path must fail with -1.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(_mkdir(dir.c_str()), -1);
}

bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(MakeDirectory, Table) {
    std::string base = ScratchDir("makedir");
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    // The absolute form lets one row check paths that start at the file-system root.
    std::string abs = std::string(cwd) + "/" + base;
    // afile is a plain file, which the last row tries to pass through as if it were a folder.
    WriteFile(base + "/afile", "x");

    struct Row {
        std::string path;
        int result;
        std::vector<std::string> dirs;  // must exist afterwards
    } rows[] = {
        {base + "/a/b/c.txt", 1, {base + "/a", base + "/a/b"}},
        {base + "/a/b/c.txt", 1, {base + "/a/b"}},  // existing folders are fine
        {base + "\\x\\y\\z.bin", 1, {base + "/x", base + "/x/y"}},
        {base + "/m\\n/o.bin", 1, {base + "/m/n"}},
        {base + "//p///q//r.txt", 1, {base + "/p/q"}},
        {base + "/only/dir/", 1, {base + "/only/dir"}},
        {abs + "/abs1/abs2/f.dat", 1, {abs + "/abs1/abs2"}},
        {"./" + base + "/dot/f", 1, {base + "/dot"}},
        {base + "/afile/sub/x.txt", 0, {}},  // a component is a file
    };
    // The rows run in order, so the second row finds the folders the first one made. MakeDirectory
    // returns 1 when every folder exists afterwards and 0 when a component cannot be a folder.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(Kandorix.MakeDirectory(r.path.c_str()), r.result);
        for (const std::string& d : r.dirs) EXPECT_TRUE(IsDir(d)) << d;
    }
    // Only the folders before the last component are created, never the named file itself.
    EXPECT_FALSE(FileExists(base + "/a/b/c.txt"));  // the file itself is not made
    EXPECT_FALSE(FileExists(base + "/afile/sub"));
}

TEST(MakeDirectory, NothingToCreate) {
    ScratchDir("makedir_none");
    ASSERT_EQ(chdir("scratch_makedir_none"), 0);
    EXPECT_EQ(Kandorix.MakeDirectory("file.txt"), 0);
    EXPECT_EQ(Kandorix.MakeDirectory(""), 0);
    EXPECT_EQ(Kandorix.MakeDirectory((const char*)0), 0);
    // ls -A also lists hidden entries, so an empty listing shows that a bare file name, an empty
    // path and a null path create nothing.
    EXPECT_EQ(system("test -z \"$(ls -A)\""), 0) << "something was created";
    ASSERT_EQ(chdir(".."), 0);
}

}  // namespace
