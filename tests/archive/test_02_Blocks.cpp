// Block operations on plain and protected archives: enumeration, search,
// loading, appending, deletion marks, counts, passwords and hostile blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <ucl/ucl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "ArchiveKeys.h"
#include "archive/Archive.h"
#include "TestSupport.h"

// Block buffers are arrays from new[]: this suite watches the largest one the
// library asks for, so a test sees what a load reserves.
static std::atomic<size_t> gLargestArray(0);
static void NoteArray(size_t n) {
    size_t seen = gLargestArray.load();
    while (n > seen && !gLargestArray.compare_exchange_weak(seen, n)) {
    }
}
void* operator new[](size_t n) {
    NoteArray(n);
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    NoteArray(n);
    return malloc(n ? n : 1);
}
void operator delete[](void* p) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

namespace {

const unsigned char kPw[] = "correct horse battery";
const unsigned char kWrongPw[] = "wrong horse battery!!";
const int kPwLen = 21;

class DPF : public ArchiveTest {
protected:
    DPF() : ArchiveTest("dpf.log") {}

    // A protected, empty archive made the public way.
    std::string ProtectedArchive(const std::string& name) {
        std::string plain = Path(name + ".dpf");
        int h = dpf->Create(plain.c_str());
        EXPECT_GT(h, 0);
        EXPECT_EQ(dpf->Close(h), 0);
        EXPECT_EQ(dpf->Protect(plain.c_str(), kPw, kPwLen), 1);
        return Path(name + "_secure.dpf");
    }
};


// ---------------------------------------------------------------------------
// Block operations, plain and protected
// ---------------------------------------------------------------------------
TEST_F(DPF, EveryBlockOperationOnPlainAndProtectedArchives) {
    for (int prot = 0; prot < 2; ++prot) {
        SCOPED_TRACE(prot ? "protected" : "plain");
        std::string p;
        if (prot) {
            p = ProtectedArchive("sec");
            dpf->SetPassword(kPw, kPwLen);
        } else {
            p = Path("plain.dpf");
            dpf->Close(dpf->Create(p.c_str()));
        }
        int h = dpf->Open(p.c_str());
        ASSERT_GT(h, 0);
        EXPECT_EQ(dpf->IsProtected(), prot);
        DPF_BlockData b;
        EXPECT_EQ(dpf->FindFirst(h, &b), 0);
        std::string big(5000, 0);
        for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 7 % 251);
        EXPECT_GT(Add(h, "one", "IMG", 0, big), 0);
        EXPECT_EQ(Add(h, "two", "FILE", 1, "second block"), 12);
        EXPECT_EQ(Add(h, "three", "SND", 2, "third"), 5);
        EXPECT_EQ(Names(h), (std::vector<std::string>{"one", "two", "three"}));
        // Duplicates write nothing and leave the descriptor without data.
        std::string lenBefore = ReadFile(p);
        DPF_BlockData dup = MakeBlock("two", "FILE", DPF_MODE_STORED, "xyz", 3);
        EXPECT_EQ(dpf->AddData(h, &dup), -1);
        EXPECT_EQ(dup.data, nullptr);
        EXPECT_EQ(dup.size, 12u);
        EXPECT_EQ(ReadFile(p).size(), lenBefore.size());
        EXPECT_EQ(Load(h, "IMG", "one"), big);
        EXPECT_EQ(Load(h, "FILE", "two"), "second block");
        EXPECT_EQ(Load(h, "SND", "three"), "third");
        EXPECT_EQ(Load(h, "FILE", "one"), "");  // wrong type
        // LoadBlock of the block just found keeps an enumeration in step.
        ASSERT_EQ(dpf->FindFirst(h, &b), 1);
        EXPECT_EQ(Load(h, "IMG", "one"), big);
        ASSERT_EQ(dpf->FindNext(h, &b), 1);
        EXPECT_STREQ(b.name, "two");
        // Deletion marks the header only.
        size_t sizeBefore = ReadFile(p).size();
        DPF_BlockData del = MakeBlock("two", "FILE", DPF_MODE_UCL, "mine", 0);
        EXPECT_EQ(dpf->Delete(h, &del), 1);
        EXPECT_STREQ(del.data, "mine");
        EXPECT_EQ(dpf->Delete(h, &del), 0);
        EXPECT_EQ(ReadFile(p).size(), sizeBefore);
        EXPECT_EQ(Names(h), (std::vector<std::string>{"one", "?wo", "three"}));
        EXPECT_EQ(Load(h, "DELETED", "?wo"), "second block");
        EXPECT_EQ(dpf->Search(h, &del), 0);
        EXPECT_EQ(dpf->GetNumBlocks(h), 3);
        EXPECT_EQ(dpf->GetNumDelBlocks(h), 1);
        EXPECT_EQ(dpf->FindNext(h, &b), 0);  // the count ran the cursor to the end
        int64_t length = (int64_t)ReadFile(p).size();
        EXPECT_EQ(dpf->GetFragment(h), (int)(100 - 100 * 12 / length));
        EXPECT_EQ(dpf->Close(h), 0);
        // The rewritten archive opens again (CRC) and keeps its blocks.
        Kandorix_IStuffDPF fresh;
        if (prot) fresh.SetPassword(kPw, kPwLen);
        int h2 = fresh.Open(p.c_str());
        ASSERT_GT(h2, 0);
        EXPECT_EQ(fresh.GetNumBlocks(h2), 3);
        fresh.Close(h2);
    }
}

// A replacement appends the new block and only then marks deleted every live
// block of its name and type (a writer killed in the middle of an earlier one
// leaves two), in normal and lowlevel access, plain and protected.
TEST_F(DPF, ReplacementStoresTheNewBlockThenMarksEveryLiveCopy) {
    for (int prot = 0; prot < 2; ++prot) {
        for (int lowlevel = 0; lowlevel < 2; ++lowlevel) {
            SCOPED_TRACE(std::string(prot ? "protected" : "plain") + (lowlevel ? ", lowlevel" : ""));
            std::string p = Path("copies.dpf");
            int h = dpf->Create(p.c_str());
            Add(h, "keep", "FILE", 1, "kept");
            Add(h, "doc", "FILE", 0, std::string(300, '1'));
            Add(h, "doc", "IMG", 1, "image");
            Add(h, "dox", "FILE", 1, "second copy");
            dpf->Close(h);
            std::string f = ReadFile(p);
            size_t at = f.rfind("dox");
            ASSERT_NE(at, std::string::npos);
            f[at + 2] = 'c';
            WriteFile(p, f);
            FixCRC(p);
            if (prot) {
                ASSERT_EQ(dpf->Protect(p.c_str(), kPw, kPwLen), 1);
                p = Path("copies_secure.dpf");
                dpf->SetPassword(kPw, kPwLen);
            }
            dpf->SetAccessMode(lowlevel);
            h = dpf->Open(p.c_str());
            ASSERT_GT(h, 0);
            EXPECT_EQ(Load(h, "FILE", "doc"), std::string(300, '1'));
            const std::string third(500, '3'), added("added");
            DPF_BlockData b = MakeBlock("doc", "FILE", DPF_MODE_UCL, third);
            EXPECT_GT(dpf->IInternal->Replace(h, &b), 0);
            EXPECT_EQ(Names(h), (std::vector<std::string>{"keep", "?oc", "doc", "?oc", "doc"}));
            EXPECT_EQ(Load(h, "FILE", "doc"), third);
            EXPECT_EQ(Load(h, "IMG", "doc"), "image");
            EXPECT_EQ(dpf->GetNumDelBlocks(h), 2);
            // Without a block of that name and type it is an append.
            DPF_BlockData fresh = MakeBlock("new", "FILE", DPF_MODE_STORED, added);
            EXPECT_EQ(dpf->IInternal->Replace(h, &fresh), 5);
            EXPECT_EQ(Load(h, "FILE", "new"), "added");
            EXPECT_EQ(dpf->GetNumBlocks(h), 6);
            EXPECT_EQ(dpf->GetNumDelBlocks(h), 2);
            EXPECT_EQ(dpf->Close(h), 0);
            dpf->SetAccessMode(0);
            Kandorix_IStuffDPF other;  // a CRC pass over the file as it is now
            if (prot) other.SetPassword(kPw, kPwLen);
            h = other.Open(p.c_str());
            ASSERT_GT(h, 0);
            EXPECT_EQ(LoadBlockBytes(&other, h, "FILE", "doc"), third);
            other.Close(h);
            unlink(p.c_str());
            unlink(Path("copies.dpf").c_str());
        }
    }
}

TEST_F(DPF, MarkersAreTheSameInProtectedArchives) {
    std::string p = ProtectedArchive("mk");
    dpf->SetPassword(kPw, kPwLen);
    int h = dpf->Open(p.c_str());
    Add(h, "a", "FILE", 1, "abc");
    dpf->Close(h);
    std::string f = ReadFile(p);
    ASSERT_GT(f.size(), 600u);
    EXPECT_EQ(memcmp(f.data() + 520, kDPFBlockMarker, 16), 0);
    EXPECT_NE(f.substr(536, 3), "a\0\0");  // the header is enciphered
}

TEST_F(DPF, MissingAndWrongPasswords) {
    std::string p = ProtectedArchive("pw");
    dpf->SetPassword(kPw, kPwLen);
    int h = dpf->Open(p.c_str());
    Add(h, "block", "FILE", 1, "secret data");
    dpf->Close(h);
    std::string before = ReadFile(p);
    // No password: errors, nothing found, counts 0.
    Kandorix_IStuffDPF none;
    ClearLog();
    none.SetPassword((const unsigned char*)"short7!", 7);  // too short: refused with its reason
    EXPECT_TRUE(Contains(LogText(), "[IStuffDPF->SetPassword()] Error: the password must be 8 to 56 bytes long"));
    h = none.Open(p.c_str());
    ASSERT_GT(h, 0);
    ClearLog();
    DPF_BlockData b;
    EXPECT_EQ(none.FindFirst(h, &b), 0);
    EXPECT_EQ(none.LoadBlock(h, "FILE", "block", &b), 0);
    EXPECT_NE(LogText().find("the given DPF is protected and the key was not set."), std::string::npos);
    EXPECT_EQ(none.GetNumBlocks(h), 0);
    EXPECT_EQ(none.GetFragment(h), 100);
    none.Close(h);
    // A refused key leaves the one in force as it was.
    ClearLog();
    dpf->SetPassword(nullptr, kPwLen);
    const unsigned char tooLong[57] = {0};
    dpf->SetPassword(tooLong, sizeof(tooLong));
    EXPECT_TRUE(Contains(LogText(), "[IStuffDPF->SetPassword()] Error: no password was given"));
    EXPECT_TRUE(Contains(LogText(), "[IStuffDPF->SetPassword()] Error: the password must be 8 to 56 bytes long"));
    h = dpf->Open(p.c_str());
    EXPECT_EQ(Load(h, "FILE", "block"), "secret data");
    dpf->Close(h);
    // Wrong password: not found; every write is refused before it happens.
    Kandorix_IStuffDPF wrong;
    wrong.SetPassword(kWrongPw, kPwLen);
    h = wrong.Open(p.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(wrong.LoadBlock(h, "FILE", "block", &b), 0);
    ClearLog();
    DPF_BlockData add = MakeBlock("new", "FILE", DPF_MODE_STORED, "junk", 4);
    EXPECT_EQ(wrong.AddData(h, &add), 0);
    EXPECT_NE(LogText().find("wrong password"), std::string::npos);
    DPF_BlockData del = MakeBlock("block", "FILE", DPF_MODE_STORED, "junk", 4);
    EXPECT_EQ(wrong.Delete(h, &del), 0);
    wrong.Close(h);
    EXPECT_EQ(ReadFile(p), before);
    EXPECT_EQ(wrong.Compact(p.c_str()), 0);
    EXPECT_EQ(wrong.UnProtect(p.c_str(), kWrongPw, kPwLen), 0);
    EXPECT_EQ(ReadFile(p), before);
}

TEST_F(DPF, NameAndTypeLimits) {
    std::string p = Path("lim.dpf");
    int h = dpf->Create(p.c_str());
    std::string n31(31, 'n'), n32(32, 'n');
    EXPECT_EQ(Add(h, n31.c_str(), "1234567", 1, "ok"), 2);
    ClearLog();
    DPF_BlockData b = MakeBlock("", "FILE", DPF_MODE_STORED, "x", 1);
    memcpy(b.name, n32.data(), 32);  // no terminator in the field
    EXPECT_EQ(dpf->AddData(h, &b), 0);
    EXPECT_NE(LogText().find("Error: name or type are too long."), std::string::npos);
    b = MakeBlock("t", "", DPF_MODE_STORED, "x", 1);
    memcpy(b.type, "12345678", 8);
    EXPECT_EQ(dpf->AddData(h, &b), 0);
    // A longer name or type is never cut into the 31-character block's name.
    EXPECT_EQ(Load(h, "1234567", n31.c_str()), "ok");
    EXPECT_EQ(Load(h, "1234567", (n31 + "x").c_str()), "");
    EXPECT_EQ(Load(h, "12345678", n31.c_str()), "");
    EXPECT_EQ(dpf->AddFile(h, "/no/such/file"), 0);
    // AddFile names the block by the path: more than 31 characters are refused.
    std::string longName = Path(std::string(40, 'f') + ".txt");
    WriteFile(longName, "file contents");
    ClearLog();
    EXPECT_EQ(dpf->AddFile(h, longName.c_str()), 0);
    EXPECT_NE(LogText().find("Error: name or type are too long."), std::string::npos);
    dpf->Close(h);
}

TEST_F(DPF, AddFileStoresTheFileAsACompressedFileBlock) {
    WriteFile(Path("doc.xml"), "<a><b/></a>");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    int h = dpf->Create("x.dpf");
    EXPECT_GT(dpf->AddFile(h, "doc.xml"), 0);
    DPF_BlockData b;
    ASSERT_EQ(dpf->FindFirst(h, &b), 1);
    EXPECT_EQ(b.mode, 0);
    EXPECT_STREQ(b.type, "FILE");
    EXPECT_EQ(Load(h, "FILE", "doc.xml"), "<a><b/></a>");
    dpf->Close(h);
    ASSERT_EQ(chdir(".."), 0);
}

TEST_F(DPF, AddFileTakesOnlyRegularFiles) {
    std::string fifo = Path("fifo"), folder = Path("folder");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    int h = dpf->Create(Path("f.dpf").c_str());
    alarm(10);  // a FIFO without a writer would block the open for ever
    for (const std::string& name : {fifo, folder}) {
        SCOPED_TRACE(name);
        ClearLog();
        EXPECT_EQ(dpf->AddFile(h, name.c_str()), 0);
        EXPECT_NE(LogText().find("[IStuffDPF->AddFile(" + std::to_string(h) + ",'" + name + "')] Error: "),
                  std::string::npos);
    }
    alarm(0);
    EXPECT_EQ(dpf->GetNumBlocks(h), 0);
    dpf->Close(h);
}

// A header changed in place after the archive was verified (through another
// descriptor while it is open) leaves a walk that does not end at the end of
// the file: a block appended there could never be found, so writes are
// refused, in normal and lowlevel access alike.
TEST_F(DPF, WritesNeedBlocksThatEndWhereThePlainArchiveEnds) {
    std::string p = Path("walk.dpf");
    int h = dpf->Create(p.c_str());
    Add(h, "a", "FILE", 1, std::string(40, 'a'));
    Add(h, "b", "FILE", 1, std::string(24, 'b'));
    dpf->Close(h);
    const std::string good = ReadFile(p);
    const size_t lastStored = 520 + 80 + 40 + 16 + 48;
    struct Case {
        const char* what;
        Uint32 storedSize;
        bool refused;
    } cases[] = {{"as written", 24, false}, {"past the end", 4000, true}, {"short of the end", 8, true}};
    for (int lowlevel = 0; lowlevel < 2; ++lowlevel) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (lowlevel ? ", lowlevel" : ""));
            WriteFile(p, good);
            h = dpf->Open(p.c_str());  // verified now
            ASSERT_GT(h, 0);
            std::string f = good;
            PutLE32((unsigned char*)&f[lastStored], c.storedSize);
            {
                int fd = open(p.c_str(), O_WRONLY);  // in place: same file, same length
                ASSERT_EQ(pwrite(fd, f.data() + lastStored, 4, (off_t)lastStored), 4);
                close(fd);
            }
            dpf->SetAccessMode(lowlevel);
            ClearLog();
            EXPECT_EQ(Add(h, "new", "FILE", 1, "appended") > 0, !c.refused);
            EXPECT_EQ(Delete(h, "a", "FILE"), c.refused ? 0 : 1);
            if (c.refused) {
                EXPECT_NE(LogText().find("Error: the blocks of the given DPF do not end where the file ends"),
                          std::string::npos);
                EXPECT_EQ(ReadFile(p), f);
            } else {
                EXPECT_EQ(Load(h, "FILE", "new"), "appended");
            }
            dpf->Close(h);
            dpf->SetAccessMode(0);
        }
    }
}

TEST_F(DPF, FailedAppendIsCutBackAndLaterBlocksStayVisible) {
    std::string p = Path("full.dpf");
    int h = dpf->Create(p.c_str());
    Add(h, "first", "FILE", 1, "1111");
    size_t len = ReadFile(p).size();
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old, lim;
    getrlimit(RLIMIT_FSIZE, &old);
    lim = old;
    lim.rlim_cur = len + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    ClearLog();
    int r = Add(h, "torn", "FILE", 1, std::string(4000, 't'));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(r, 0);
    EXPECT_NE(LogText().find("the block was not written"), std::string::npos);
    // A new archive whose header cannot be written is removed again.
    lim.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    signal(SIGXFSZ, SIG_IGN);
    int c = dpf->Create(Path("partial.dpf").c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(c, -1);
    EXPECT_FALSE(FileExists(Path("partial.dpf")));
    EXPECT_EQ(ReadFile(p).size(), len);
    Add(h, "after", "FILE", 1, "2222");
    EXPECT_EQ(Names(h), (std::vector<std::string>{"first", "after"}));
    EXPECT_EQ(dpf->Close(h), 0);
    h = dpf->Open(p.c_str());
    EXPECT_EQ(Load(h, "FILE", "after"), "2222");
    dpf->Close(h);
}

TEST_F(DPF, SearchesSeeChangesMadeThroughAnotherOpening) {
    // The block list that speeds up Search must never hide a change of the file.
    std::string p = Path("shared.dpf");
    int h = dpf->Create(p.c_str());
    Add(h, "a", "FILE", 1, "first");
    EXPECT_EQ(Load(h, "FILE", "a"), "first");
    EXPECT_EQ(dpf->GetNumBlocks(h), 1);
    ASSERT_EQ(dpf->Flush(h), 1);  // so that the second opening passes its CRC check
    Kandorix_IStuffDPF other;
    int o = other.Open(p.c_str());
    ASSERT_GT(o, 0);
    DPF_BlockData b = MakeBlock("b", "FILE", DPF_MODE_STORED, "second", 6);
    ASSERT_EQ(other.AddData(o, &b), 6);
    EXPECT_EQ(Load(h, "FILE", "b"), "second");
    // Same length, and likely the same time stamp: an in-place deletion.
    DPF_BlockData a = MakeBlock("a", "FILE");
    ASSERT_EQ(other.Delete(o, &a), 1);
    EXPECT_EQ(Load(h, "FILE", "a"), "");
    EXPECT_EQ(Load(h, "DELETED", "?"), "first");
    EXPECT_EQ(dpf->GetNumDelBlocks(h), 1);
    other.Close(o);
    dpf->Close(h);
}

TEST_F(DPF, LowlevelAccessFindsMarkersInsideData) {
    std::string p = Path("ll.dpf");
    int h = dpf->Create(p.c_str());
    std::string inner(16, 0);
    memcpy(&inner[0], kDPFBlockMarker, 16);
    inner += std::string(64, 0);
    memcpy(&inner[16], "inner", 5);
    Add(h, "outer", "FILE", 1, inner);
    EXPECT_EQ(Names(h), (std::vector<std::string>{"outer"}));
    dpf->SetAccessMode(1);
    EXPECT_EQ(Names(h), (std::vector<std::string>{"outer", "inner"}));
    dpf->SetAccessMode(0);
    dpf->Close(h);
}

// ---------------------------------------------------------------------------
// Hostile blocks
// ---------------------------------------------------------------------------
TEST_F(DPF, HostileBlockHeadersGiveErrorsNotCrashes) {
    std::string p = Path("host.dpf");
    int h = dpf->Create(p.c_str());
    Add(h, "victim", "FILE", 1, std::string(40, 'v'));
    Add(h, "packed", "FILE", 0, std::string(400, 'p'));
    dpf->Close(h);
    const std::string good = ReadFile(p);
    const size_t first = 520 + 16, second = 520 + 80 + 40 + 16;
    struct Case {
        const char* what;
        size_t at;
        std::vector<unsigned char> bytes;
        const char* loadType;
        const char* loadName;
    } cases[] = {
        {"stored size past the end", first + 48, {0x00, 0x10, 0x00, 0x00}, "FILE", "victim"},
        {"stored size above INT_MAX", first + 48, {0xF0, 0xFF, 0xFF, 0xFF}, "FILE", "victim"},
        {"size above INT_MAX", first + 44, {0x00, 0x00, 0x00, 0x90}, "FILE", "victim"},
        {"size larger than stored in mode 1", first + 44, {0x00, 0x01, 0x00, 0x00}, "FILE", "victim"},
        {"mode-0 size that does not decompress", second + 44, {0x10, 0x00, 0x00, 0x00}, "FILE", "packed"},
        {"mode-0 data damaged", second + 64 + 2, {0xFF, 0xFF, 0xFF, 0xFF}, "FILE", "packed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string f = good;
        for (size_t i = 0; i < c.bytes.size(); ++i) f[c.at + i] = (char)c.bytes[i];
        WriteFile(p, f);
        FixCRC(p);
        Kandorix_IStuffDPF fresh;
        int fh = fresh.Open(p.c_str());
        ASSERT_GT(fh, 0);
        DPF_BlockData b;
        ClearLog();
        EXPECT_EQ(fresh.LoadBlock(fh, c.loadType, c.loadName, &b), 0);
        EXPECT_EQ(b.data, nullptr);
        EXPECT_NE(LogText().find("Error:"), std::string::npos);
        fresh.GetNumBlocks(fh);
        fresh.GetFragment(fh);
        fresh.Close(fh);
    }
    // Names and types without a terminator come out terminated.
    std::string f = good;
    memset(&f[first], 'N', 32);
    memset(&f[first + 32], 'T', 8);
    WriteFile(p, f);
    FixCRC(p);
    h = dpf->Open(p.c_str());
    DPF_BlockData b;
    ASSERT_EQ(dpf->FindFirst(h, &b), 1);
    EXPECT_EQ(std::string(b.name), std::string(31, 'N'));
    EXPECT_EQ(std::string(b.type), std::string(7, 'T'));
    DPF_BlockData q;
    memset(q.name, 'N', sizeof(q.name));  // unterminated query: compared within the field only
    memset(q.type, 'T', sizeof(q.type));
    EXPECT_EQ(dpf->Search(h, &q), 0);
    dpf->Close(h);
}

// A mode-0 block's stated size is only a claim until its bytes decompress: the
// load reserves by the stored bytes and grows only while UCL fills the output.
TEST_F(DPF, ModeZeroLoadsReserveByTheStoredBytesAndGrowToAnyStatedSize) {
    std::string p = Path("grow.dpf");
    int h = dpf->Create(p.c_str());
    std::string zeros(4 << 20, 0), text;
    for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    ASSERT_GT(Add(h, "zeros", "FILE", 0, zeros), 0);  // far more than eight times its stored bytes
    ASSERT_GT(Add(h, "text", "FILE", 0, text), 0);
    ASSERT_GT(Add(h, "claim", "FILE", 0, std::string(1000, 'p')), 0);
    EXPECT_EQ(Load(h, "FILE", "zeros"), zeros);
    EXPECT_EQ(Load(h, "FILE", "text"), text);
    dpf->Close(h);
    // The last block claims 1.5 GiB over the stored bytes of 1000.
    std::string f = ReadFile(p);
    size_t last = f.rfind(std::string((const char*)kDPFBlockMarker, kDPFMarkerSize));
    PutLE32((unsigned char*)&f[last + 16 + 44], 0x60000000u);
    WriteFile(p, f);
    FixCRC(p);
    h = dpf->Open(p.c_str());
    ASSERT_GT(h, 0);
    ClearLog();
    gLargestArray = 0;
    DPF_BlockData b;
    EXPECT_EQ(dpf->LoadBlock(h, "FILE", "claim", &b), 0);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_LT(gLargestArray.load(), (size_t)1 << 20);
    EXPECT_NE(LogText().find("Error: UCL failed to decompress the data block."), std::string::npos);
    EXPECT_EQ(Load(h, "FILE", "zeros"), zeros);
    dpf->Close(h);
}

TEST_F(DPF, FragmentIsComputedWithoutOverflowAndClamped) {
    std::string p = Path("frag.dpf");
    int h = dpf->Create(p.c_str());
    Add(h, "a", "FILE", 1, std::string(800, 'a'));
    Add(h, "b", "FILE", 1, std::string(200, 'b'));
    DPF_BlockData d = MakeBlock("a", "FILE");
    dpf->Delete(h, &d);
    int64_t len = (int64_t)ReadFile(p).size();
    EXPECT_EQ(dpf->GetFragment(h), (int)(100 - 100 * 800 / len));
    dpf->Close(h);
    // A deleted block that claims more than the file holds gives 0, not a wrapped value.
    std::string f = ReadFile(p);
    PutLE32((unsigned char*)&f[520 + 16 + 48], 0x7FFFFFF0u);
    WriteFile(p, f);
    FixCRC(p);
    h = dpf->Open(p.c_str());
    EXPECT_EQ(dpf->GetFragment(h), 0);
    dpf->Close(h);
}

}  // namespace
