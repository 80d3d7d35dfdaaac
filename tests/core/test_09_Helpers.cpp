// The Windows-style path, string and file helpers with MakeDirectory.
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
// ---------------------------------------------------------------------------
// _splitpath
// ---------------------------------------------------------------------------
struct SplitRow {
    // The path to split, whether a drive buffer is passed, and the four expected parts.
    const char* path;
    bool withDrive;
    const char *drive, *dir, *fname, *ext;
};

// Only the last dot starts the extension ("a.tar.gz" gives "a.tar" and ".gz"), and a dot inside a
// folder name does not ("dir.d/file"). Both slash kinds end the folder part, and a name that
// starts with a dot is all extension. A drive appears only in the rows that pass a drive buffer.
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
        // Buffers start as "?" so that a part the call never writes shows up as "?" instead of
        // passing as empty.
        char drive[8] = "?", dir[64] = "?", fname[64] = "?", ext[64] = "?";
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

// Any output pointer may be null, and a null path yields an empty folder part.
TEST(SplitPath, AnyBufferMayBeLeftOut) {
    char fname[16] = "?";
    _splitpath("p/q/r.s", 0, 0, fname, 0);
    EXPECT_STREQ(fname, "r");
    _splitpath("p/q/r.s", 0, 0, 0, 0);
    char dir[16] = "?";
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

// n counts the terminator, and when the digits do not fit the low ones are kept. For example,
// 123456 with n 4 leaves room for three digits, giving "456", and INT_MAX with n 10 keeps nine,
// giving "147483647"; 2000000000, whose nine low digits are zeros, gives "0". A sign takes one of
// the places, so -1234 with n 4 gives "-34". n 1 leaves room only for the terminator.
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
        // Filling with 'Z' lets the loop below catch any byte written at index n or beyond.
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
    // With n 0 the buffer is returned untouched for either sign, and a null buffer returns null.
    EXPECT_EQ(_itoa(123, buf, 0), buf);
    EXPECT_EQ(_itoa(-123, buf, 0), buf);
    for (char c : buf) EXPECT_EQ(c, 'Z');
    EXPECT_EQ(_itoa(5, 0, 10), (char*)0);
}

// ---------------------------------------------------------------------------
// Case conversion, file length, directories
// ---------------------------------------------------------------------------
TEST(CaseConversion, InPlaceAndReturnsItsArgument) {
    // Only letters change case: digits, punctuation and the byte outside ASCII stay as they were,
    // and both calls convert in place.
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
    // _filelength reports the byte size of the file behind a descriptor, and -1 for an invalid
    // one.
    EXPECT_EQ(_filelength(fd), 12345);
    close(fd);
    EXPECT_EQ(_filelength(-1), -1);
}

// Folders get every right less the umask, as every tool makes them (they
// were their owner's alone, 0700, whatever the umask).
TEST(Mkdir, FollowsTheUmaskAndFailsOnExisting) {
    // With umask 022 each folder gets 0755 and with 077 it gets 0700, both for _mkdir and for the
    // folders MakeDirectory adds. A second _mkdir on the same folder returns -1.
    for (mode_t mask : {022, 077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        std::string base = ScratchDir("mkdir");
        std::string dir = base + "/d";
        {
            UmaskScope scope(mask);
            EXPECT_EQ(_mkdir(dir.c_str()), 0);
            EXPECT_EQ(Kandorix.MakeDirectory((base + "/a/b/c.txt").c_str()), 1);
        }
        EXPECT_EQ(PermissionsOf(dir), (int)(0777 & ~mask));
        EXPECT_EQ(PermissionsOf(base + "/a"), (int)(0777 & ~mask));
        EXPECT_EQ(PermissionsOf(base + "/a/b"), (int)(0777 & ~mask));
        EXPECT_EQ(_mkdir(dir.c_str()), -1);
    }
}

// True only when stat succeeds and the path is a folder, so a file of that name does not count.
bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(MakeDirectory, Table) {
    std::string base = ScratchDir("makedir");
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    std::string abs = std::string(cwd) + "/" + base;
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
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(Kandorix.MakeDirectory(r.path.c_str()), r.result);
        for (const std::string& d : r.dirs) EXPECT_TRUE(IsDir(d)) << d;
    }
    // Only folders are made: the final component naming a file is never created, and nothing
    // appears under the regular file.
    EXPECT_FALSE(FileExists(base + "/a/b/c.txt"));  // the file itself is not made
    EXPECT_FALSE(FileExists(base + "/afile/sub"));
}

TEST(MakeDirectory, NothingToCreate) {
    ScratchDir("makedir_none");
    // Working inside an empty scratch folder lets the ls -A check catch anything created by a path
    // with no folder part, an empty path or a null one, each of which returns 0.
    ASSERT_EQ(chdir("scratch_makedir_none"), 0);
    EXPECT_EQ(Kandorix.MakeDirectory("file.txt"), 0);
    EXPECT_EQ(Kandorix.MakeDirectory(""), 0);
    EXPECT_EQ(Kandorix.MakeDirectory((const char*)0), 0);
    EXPECT_EQ(system("test -z \"$(ls -A)\""), 0) << "something was created";
    // Returning to the parent keeps the relative scratch paths of later tests pointing where they
    // expect.
    ASSERT_EQ(chdir(".."), 0);
}

}  // namespace
