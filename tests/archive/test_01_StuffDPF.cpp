// Resource archive: byte layout, the table of open archives, block operations
// on plain and protected archives, passwords and hostile files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <ucl/ucl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "ArchiveKeys.h"
#include "archive/Archive.h"
#include "TestSupport.h"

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
// Layout
// ---------------------------------------------------------------------------
TEST_F(DPF, NewArchiveIs520BytesWithPlainHeaderFields) {
    std::string p = Path("sub/folder/new.dpf");  // missing folders are created
    int h = dpf->Create(p.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(dpf->Close(h), 0);
    std::string f = ReadFile(p);
    ASSERT_EQ(f.size(), 520u);
    EXPECT_EQ(f.substr(0, 8), std::string("DPFv4.0\0", 8));
    std::string hd = Header(p);
    EXPECT_STREQ(hd.c_str(), Kandorix.GetCopyright());
    EXPECT_EQ(std::string(hd.c_str() + 29), std::string(hd.c_str() + 61));  // created == last modified
    EXPECT_EQ(strlen(hd.c_str() + 29), 24u);                                 // asctime form
    EXPECT_EQ(hd[93], 0);
    EXPECT_EQ(GetLE32((const unsigned char*)hd.data() + 96), 0u);
    for (int i = 100; i < 510; ++i) EXPECT_NE((unsigned char)hd[i], 255) << i;
    EXPECT_EQ(hd[94] | hd[95] | hd[510] | hd[511], 0);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_STREQ(dpf->GetName(), "DPFv4.0");
}

TEST_F(DPF, BlocksOfEachModeOccupyMarkerHeaderAndPaddedData) {
    struct Case {
        int mode;
        std::string data;
        size_t occupied;  // 0: mode-0 blocks, checked by round trip only
    } cases[] = {{1, std::string(13, 'a'), 96}, {1, std::string(16, 'b'), 96}, {2, "scrambled!!!!", 96},
                 {1, std::string(), 80},        {0, std::string(1000, 'z'), 0}};
    int n = 0;
    for (const Case& c : cases) {
        std::string p = Path("mode" + std::to_string(n++) + ".dpf");
        int h = dpf->Create(p.c_str());
        ASSERT_GT(h, 0);
        int stored = Add(h, "blk", "FILE", c.mode, c.data);
        EXPECT_EQ(Load(h, "FILE", "blk"), c.data);
        EXPECT_EQ(dpf->Close(h), 0);
        std::string f = ReadFile(p);
        const unsigned char* b = (const unsigned char*)f.data() + 520;
        ASSERT_GE(f.size(), 600u);
        EXPECT_EQ(memcmp(b, kDPFBlockMarker, 16), 0);
        EXPECT_STREQ((const char*)b + 16, "blk");
        EXPECT_STREQ((const char*)b + 16 + 32, "FILE");
        EXPECT_EQ(b[16 + 40], c.mode);
        EXPECT_EQ(GetLE32(b + 16 + 44), c.data.size());
        EXPECT_EQ(GetLE32(b + 16 + 48), (Uint32)stored);
        for (int i = 52; i < 64; ++i) EXPECT_EQ(b[16 + i], 0);
        size_t padded = ((size_t)stored + 7) & ~(size_t)7;
        EXPECT_EQ(f.size(), 520 + 80 + padded);
        for (size_t i = (size_t)stored; i < padded; ++i) EXPECT_EQ(b[80 + i], 0) << "padding";
        if (c.occupied) {
            EXPECT_EQ(f.size() - 520, c.occupied);
            EXPECT_EQ(stored, (int)c.data.size());
        } else {
            EXPECT_LT(stored, 100);  // 1000 equal bytes compress well
        }
        if (c.mode == 2) {
            for (size_t i = 0; i < c.data.size(); ++i)
                EXPECT_EQ(b[80 + i], (unsigned char)c.data[i] ^ kArchiveScrambleByte);
        }
        // The header's CRC covers exactly the bytes from 520 to the end.
        std::string hd = Header(p);
        EXPECT_EQ(GetLE32((const unsigned char*)hd.data() + 96), Kandorix.CRC32(f.data() + 520, (int)f.size() - 520));
    }
}

TEST_F(DPF, ModeAboveOneIsStoredAsScrambledAndEmptyBlocksReturnZero) {
    std::string p = Path("m.dpf");
    int h = dpf->Create(p.c_str());
    DPF_BlockData b;
    memset(&b, 0, sizeof(b));
    strcpy(b.name, "seven");
    strcpy(b.type, "SND");
    b.mode = 7;
    b.size = 5;
    b.data = (char*)"hello";
    EXPECT_EQ(dpf->AddData(h, &b), 5);
    EXPECT_EQ(b.mode, 2);
    EXPECT_EQ(Load(h, "SND", "seven"), "hello");
    EXPECT_EQ(Add(h, "empty", "FILE", 1, ""), 0);  // as stored, indistinguishable from failure
    DPF_BlockData e;
    EXPECT_EQ(dpf->LoadBlock(h, "FILE", "empty", &e), 0);
    dpf->FreeBlock(&e);
    EXPECT_EQ(Add(h, "emptyz", "FILE", 0, ""), 8);  // UCL stores 0 bytes in 8
    EXPECT_EQ(dpf->GetNumBlocks(h), 3);
    dpf->Close(h);
}

// ---------------------------------------------------------------------------
// Table
// ---------------------------------------------------------------------------
TEST_F(DPF, OpenTwiceSharesTheHandleAndNeedsTwoCloses) {
    std::string p = Path("a.dpf");
    int h = dpf->Create(p.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(dpf->Open(p.c_str()), h);
    EXPECT_EQ(dpf->Close(h), 0);
    EXPECT_STREQ(dpf->GetFilename(h), p.c_str());  // still open
    EXPECT_EQ(dpf->Close(h), 0);
    EXPECT_EQ(dpf->GetFilename(h), nullptr);
    EXPECT_EQ(dpf->Close(h), 2);
    EXPECT_EQ(dpf->Close(0), 0);
    EXPECT_EQ(dpf->Close(-5), 0);
    EXPECT_EQ(dpf->Flush(h), 0);
    // Reopening gives the next handle; a second file the one after.
    int h2 = dpf->Open(p.c_str());
    EXPECT_EQ(h2, h + 1);
    std::string q = Path("b.dpf");
    int h3 = dpf->Create(q.c_str());
    EXPECT_EQ(h3, h + 2);
    dpf->Close(h2);
    dpf->Close(h3);
}

TEST_F(DPF, ThirdArchiveIsRefusedAndCreateRefusesAnOpenPath) {
    std::string a = Path("a.dpf"), b = Path("b.dpf"), c = Path("c.dpf");
    int ha = dpf->Create(a.c_str()), hb = dpf->Create(b.c_str());
    ASSERT_GT(ha, 0);
    ASSERT_GT(hb, 0);
    ASSERT_EQ(Add(ha, "keep", "FILE", 1, "data"), 4);
    ClearLog();
    EXPECT_EQ(dpf->Create(c.c_str()), 0);  // written, but not opened
    EXPECT_NE(LogText().find("Warning: reached maximum limit of DPF files opened(2)."), std::string::npos);
    // Creating over an open archive would destroy its blocks under the table.
    EXPECT_EQ(dpf->Create(a.c_str()), -1);
    EXPECT_EQ(Load(ha, "FILE", "keep"), "data");
    dpf->Close(ha);
    dpf->Close(hb);
    int hc = dpf->Open(c.c_str());
    EXPECT_GT(hc, 0);
    dpf->Close(hc);
}

TEST_F(DPF, CorruptedFileIsRefusedUnlessTheSameFileWasVerifiedBefore) {
    std::string p = Path("crc.dpf");
    int h = dpf->Create(p.c_str());
    Add(h, "one", "FILE", 1, std::string(200, 'x'));
    dpf->Close(h);
    // In-place change of the same file, same length: remembered, no CRC pass.
    h = dpf->Open(p.c_str());
    dpf->Close(h);
    {
        int fd = open(p.c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, "Q", 1, 620), 1);
        close(fd);
    }
    h = dpf->Open(p.c_str());
    EXPECT_GT(h, 0);
    dpf->Close(h);
    // Another file of the same name and length (a new inode) is checked.
    std::string bytes = ReadFile(p);
    WriteFile(p + ".new", bytes);
    ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
    ClearLog();
    EXPECT_EQ(dpf->Open(p.c_str()), 0);
    EXPECT_NE(LogText().find("Error: the given DPF is corrupted."), std::string::npos);
    // The same path text from another working directory is another file.
    Kandorix_IStuffDPF fresh;
    std::string good = Path("good.dpf");
    int g = fresh.Create(good.c_str());
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    strcpy(blk.name, "g");
    strcpy(blk.type, "FILE");
    blk.mode = 1;
    blk.size = 100;
    std::string payload(100, 'g');
    blk.data = &payload[0];
    fresh.AddData(g, &blk);
    fresh.Close(g);
    std::string copy = ReadFile(good);
    copy[610] ^= 1;
    ASSERT_EQ(mkdir(Path("other").c_str(), 0700), 0);
    WriteFile(Path("other/good.dpf"), copy);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    g = fresh.Open("good.dpf");
    EXPECT_GT(g, 0);
    fresh.Close(g);
    ASSERT_EQ(chdir("other"), 0);
    EXPECT_EQ(fresh.Open("good.dpf"), 0);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(DPF, DestructorClosesLeftoversAndRewritesModifiedHeaders) {
    std::string p = Path("left.dpf");
    {
        Kandorix_IStuffDPF other;
        int h = other.Create(p.c_str());
        DPF_BlockData b;
        memset(&b, 0, sizeof(b));
        strcpy(b.name, "n");
        strcpy(b.type, "FILE");
        b.mode = 1;
        b.size = 3;
        b.data = (char*)"abc";
        ASSERT_EQ(other.AddData(h, &b), 3);
        ClearLog();
    }
    EXPECT_NE(LogText().find("DPF file was not closed on your code. Doing it now!"), std::string::npos);
    int h = dpf->Open(p.c_str());  // passes the CRC check: the header was rewritten
    EXPECT_GT(h, 0);
    EXPECT_EQ(Load(h, "FILE", "n"), "abc");
    dpf->Close(h);
}

TEST_F(DPF, HeaderGettersStayReadableAfterARewrite) {
    std::string p = Path("g.dpf");
    int h = dpf->Create(p.c_str());
    Add(h, "x", "FILE", 1, "y");
    ASSERT_EQ(dpf->Flush(h), 1);
    EXPECT_STREQ(dpf->GetCopyright(), Kandorix.GetCopyright());
    EXPECT_EQ(strlen(dpf->GetLastModified()), 24u);
    EXPECT_EQ(dpf->IsProtected(), 0);
    EXPECT_EQ(dpf->GetSize(h), 0);
    dpf->Close(h);
}

TEST_F(DPF, CloseReportsAHeaderRewriteThatFails) {
    std::string p = Path("t.dpf");
    int h = dpf->Create(p.c_str());
    Add(h, "x", "FILE", 1, "y");
    ASSERT_EQ(truncate(p.c_str(), 100), 0);  // the header can no longer be read back
    ClearLog();
    EXPECT_EQ(dpf->Close(h), -1);
    EXPECT_NE(LogText().find("could not be rewritten"), std::string::npos);
}

TEST_F(DPF, ArchiveDescriptorIsNeverAStandardStream) {
    std::string p = Path("fd.dpf");
    int h = dpf->Create(p.c_str());
    dpf->Close(h);
    int saved = dup(0);
    close(0);
    h = dpf->Open(p.c_str());
    int fd = dpf->IInternal->GetIDFile(h);
    dup2(saved, 0);
    close(saved);
    EXPECT_GT(fd, 2);
    dpf->Close(h);
}

TEST_F(DPF, ReadOnlyMediaOpensForReadingAndRefusesWrites) {
    std::string mnt = Path("ro");
    mkdir(mnt.c_str(), 0700);
    if (system(("mount -t tmpfs -o size=1m tmpfs '" + mnt + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a read-only file system here";
    std::string p = mnt + "/ro.dpf";
    int h = dpf->Create(p.c_str());
    Add(h, "x", "FILE", 1, "payload");
    dpf->Close(h);
    std::string before = ReadFile(p);
    ASSERT_EQ(system(("mount -o remount,ro '" + mnt + "'").c_str()), 0);
    h = dpf->Open(p.c_str());
    EXPECT_GT(h, 0);
    EXPECT_EQ(Load(h, "FILE", "x"), "payload");
    EXPECT_EQ(Add(h, "y", "FILE", 1, "more"), 0);
    DPF_BlockData b;
    memset(&b, 0, sizeof(b));
    strcpy(b.name, "x");
    strcpy(b.type, "FILE");
    EXPECT_EQ(dpf->Delete(h, &b), 0);
    EXPECT_EQ(dpf->Flush(h), 0);
    EXPECT_EQ(dpf->Close(h), 0);
    EXPECT_EQ(ReadFile(p), before);
    EXPECT_EQ(system(("umount '" + mnt + "'").c_str()), 0);
}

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
        DPF_BlockData dup;
        memset(&dup, 0, sizeof(dup));
        strcpy(dup.name, "two");
        strcpy(dup.type, "FILE");
        dup.mode = 1;
        dup.size = 3;
        dup.data = (char*)"xyz";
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
        DPF_BlockData del;
        memset(&del, 0, sizeof(del));
        strcpy(del.name, "two");
        strcpy(del.type, "FILE");
        del.data = (char*)"mine";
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
    none.SetPassword((const unsigned char*)"short7!", 7);  // too short: ignored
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
    // Wrong password: not found; every write is refused before it happens.
    Kandorix_IStuffDPF wrong;
    wrong.SetPassword(kWrongPw, kPwLen);
    h = wrong.Open(p.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(wrong.LoadBlock(h, "FILE", "block", &b), 0);
    ClearLog();
    DPF_BlockData add;
    memset(&add, 0, sizeof(add));
    strcpy(add.name, "new");
    strcpy(add.type, "FILE");
    add.mode = 1;
    add.size = 4;
    add.data = (char*)"junk";
    EXPECT_EQ(wrong.AddData(h, &add), 0);
    EXPECT_NE(LogText().find("wrong password"), std::string::npos);
    strcpy(add.name, "block");
    EXPECT_EQ(wrong.Delete(h, &add), 0);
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
    DPF_BlockData b;
    memset(&b, 0, sizeof(b));
    memcpy(b.name, n32.data(), 32);  // no terminator in the field
    strcpy(b.type, "FILE");
    b.mode = 1;
    b.size = 1;
    b.data = (char*)"x";
    EXPECT_EQ(dpf->AddData(h, &b), 0);
    EXPECT_NE(LogText().find("Error: name or type are too long."), std::string::npos);
    memset(&b, 0, sizeof(b));
    strcpy(b.name, "t");
    memcpy(b.type, "12345678", 8);
    b.mode = 1;
    b.size = 1;
    b.data = (char*)"x";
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
    DPF_BlockData b;
    memset(&b, 0, sizeof(b));
    strcpy(b.name, "b");
    strcpy(b.type, "FILE");
    b.mode = 1;
    b.size = 6;
    b.data = (char*)"second";
    ASSERT_EQ(other.AddData(o, &b), 6);
    EXPECT_EQ(Load(h, "FILE", "b"), "second");
    // Same length, and likely the same time stamp: an in-place deletion.
    strcpy(b.name, "a");
    ASSERT_EQ(other.Delete(o, &b), 1);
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
// Hostile files
// ---------------------------------------------------------------------------
TEST_F(DPF, HostileIdentifiersAndTruncatedFilesAreRefused) {
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"", "it is not a valid DPF."},
        {"DPFx4.0", "it is not a valid DPF."},
        {std::string("DPFv5.0\0", 8) + std::string(512, 0), "version is not supported."},
        {"DPFv4xyz", "the given DPF is corrupted."},  // no header
        {std::string("DPFv4.0\0", 8) + std::string(300, 1), "the given DPF is corrupted."},
        {"DPFv9ABC", "'DPFv9ABC' version is not supported."},  // printed from a terminated copy
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string p = Path("bad" + std::to_string(n++) + ".dpf");
        WriteFile(p, c.bytes);
        ClearLog();
        EXPECT_EQ(dpf->Open(p.c_str()), 0) << n;
        EXPECT_NE(LogText().find(c.message), std::string::npos) << n << LogText();
    }
    // Any three bytes after "DPFv4" are read as version 4.0.
    std::string p = Path("ok.dpf");
    dpf->Close(dpf->Create(p.c_str()));
    std::string f = ReadFile(p);
    f.replace(5, 3, "abc");
    WriteFile(Path("ok2.dpf"), f);
    int h = dpf->Open(Path("ok2.dpf").c_str());
    EXPECT_GT(h, 0);
    EXPECT_STREQ(dpf->GetName(), "DPFv4abc");
    dpf->Close(h);
    // Archives of 2 GiB or more are refused before any pass over them (sparse file).
    std::string huge = Path("huge.dpf");
    dpf->Close(dpf->Create(huge.c_str()));
    ASSERT_EQ(truncate(huge.c_str(), (off_t)1 << 31), 0);
    ClearLog();
    EXPECT_EQ(dpf->Open(huge.c_str()), 0);
    EXPECT_NE(LogText().find("archives of 2 GiB or more are not supported."), std::string::npos);
    unlink(huge.c_str());
    std::string longPath(300, 'p');
    EXPECT_EQ(dpf->Open(longPath.c_str()), 0);
    EXPECT_EQ(dpf->Create(longPath.c_str()), -1);
}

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

TEST_F(DPF, FragmentIsComputedWithoutOverflowAndClamped) {
    std::string p = Path("frag.dpf");
    int h = dpf->Create(p.c_str());
    Add(h, "a", "FILE", 1, std::string(800, 'a'));
    Add(h, "b", "FILE", 1, std::string(200, 'b'));
    DPF_BlockData d;
    memset(&d, 0, sizeof(d));
    strcpy(d.name, "a");
    strcpy(d.type, "FILE");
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
