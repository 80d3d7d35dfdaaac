// Resource archive table: the byte layout of new archives and blocks, the
// table of open archives, opening, closing and hostile identifiers.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <ucl/ucl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "ArchiveKeys.h"
#include "archive/Archive.h"
#include "TestSupport.h"

namespace {

class DPF : public ArchiveTest {
protected:
    DPF() : ArchiveTest("dpf.log") {}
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
    EXPECT_STREQ(dpf->GetName(), "DPFv4.0");
}

// A new archive gets 0666 and its new folders 0777, less the umask, as every
// tool makes them (it was 0600 whatever the umask, so others could not read a
// game's data); an archive created over another keeps that one's mode.
TEST_F(DPF, NewArchivesAndTheirFoldersFollowTheUmask) {
    for (mode_t mask : {022, 077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        std::string base = ScratchDir("umask");
        std::string made = base + "/made/new.dpf", old = base + "/old.dpf";
        WriteFile(old, "older");
        ASSERT_EQ(0, chmod(old.c_str(), 0604));
        {
            UmaskScope scope(mask);
            for (const std::string& p : {made, old}) {
                int h = dpf->Create(p.c_str());
                ASSERT_GT(h, 0) << p;
                EXPECT_EQ(dpf->Close(h), 0);
            }
        }
        EXPECT_EQ(PermissionsOf(base + "/made"), (int)(0777 & ~mask));
        EXPECT_EQ(PermissionsOf(made), (int)(0666 & ~mask));
        EXPECT_EQ(PermissionsOf(old), 0604);
    }
}

// Create over something that is no file (a FIFO, a folder) fails at once
// with the reason and leaves it as it was: a FIFO that nobody read blocked
// Create for ever.
TEST_F(DPF, CreateRefusesWhatIsNoFileAtOnce) {
    std::string fifo = Path("pipe.dpf"), folder = Path("folder.dpf");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(system(("rm -rf '" + folder + "' && mkdir '" + folder + "'").c_str()), 0);
    for (const std::string& p : {fifo, folder}) {
        SCOPED_TRACE(p);
        ClearLog();
        int h = 0;
        EXPECT_TRUE(ReturnsWithoutBlockingOn(fifo, [&] { h = dpf->Create(p.c_str()); }));
        EXPECT_EQ(h, -1);
        EXPECT_TRUE(Contains(LogText(), " \xB7 [IStuffDPF->Create('" + p + "')] Error: not a regular file\n"))
            << LogText();
    }
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(FolderEntries(folder).empty());
    unlink(fifo.c_str());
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
    DPF_BlockData b = MakeBlock("seven", "SND", 7, "hello", 5);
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

// One file reached through a second path text, whole or with a torn tail, is
// one archive: a block added through each opening stays, and the file as a
// process killed before its Close leaves it opens with every block.
TEST_F(DPF, OneFileUnderTwoPathsIsOneArchive) {
    enum { DOT_PATH, HARD_LINK };
    for (bool torn : {false, true}) {
        for (int spelling : {DOT_PATH, HARD_LINK}) {
            std::string name = std::string(torn ? "torn" : "whole") + std::to_string(spelling);
            SCOPED_TRACE(name);
            std::string p = Path(name + ".dpf");
            int h = dpf->Create(p.c_str());
            ASSERT_EQ(Add(h, "base", "FILE", 1, "base"), 4);
            dpf->Close(h);
            std::string f = ReadFile(p);
            if (torn) WriteFile(p, f + f.substr(kDPFFirstBlock, 40));  // a block cut short
            std::string other = dir + "/./" + name + ".dpf";
            if (spelling == HARD_LINK) {
                other = Path(name + "_link.dpf");
                ASSERT_EQ(link(p.c_str(), other.c_str()), 0);
            }
            int h1 = dpf->Open(p.c_str());
            ASSERT_GT(h1, 0);
            int h2 = dpf->Open(other.c_str());
            EXPECT_EQ(h2, h1);
            ASSERT_EQ(Add(h1, "x", "FILE", 1, "xxxx"), 4);
            ASSERT_EQ(Add(h2, "y", "FILE", 1, "yyyy"), 4);
            EXPECT_EQ(Delete(h1, "x", "FILE"), 1);
            const std::vector<std::string> all = {"base", "?", "y"};
            WriteFile(Path("killed.dpf"), ReadFile(p));
            {
                Kandorix_IStuffDPF fresh;
                int k = fresh.Open(Path("killed.dpf").c_str());
                ASSERT_GT(k, 0) << LogText();
                EXPECT_EQ(BlockNames(&fresh, k), all);
                fresh.Close(k);
            }
            EXPECT_EQ(dpf->Close(h2), 0);
            EXPECT_EQ(dpf->Close(h1), 0);
            EXPECT_EQ(dpf->Close(h1), 2);
            h = dpf->Open(other.c_str());
            EXPECT_EQ(Names(h), all);
            EXPECT_EQ(Load(h, "FILE", "y"), "yyyy");
            dpf->Close(h);
        }
    }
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

// A Create over an archive that fails (a write limit below a header's length)
// leaves that archive as it was, and nothing beside it; one that works
// replaces it with an empty archive of the same permissions.
TEST_F(DPF, CreateThatFailsKeepsTheArchiveItWouldReplace) {
    std::string p = Path("kept.dpf");
    int h = dpf->Create(p.c_str());
    ASSERT_EQ(Add(h, "keep", "FILE", 1, "data"), 4);
    dpf->Close(h);
    ASSERT_EQ(chmod(p.c_str(), 0640), 0);
    const std::string before = ReadFile(p);
    {
        FileSizeLimit limit(100);
        EXPECT_EQ(dpf->Create(p.c_str()), -1);
    }
    EXPECT_EQ(ReadFile(p), before);
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> entries;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.' || (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0))
            entries.push_back(e->d_name);
    closedir(d);
    EXPECT_EQ(entries, std::vector<std::string>{"kept.dpf"});
    h = dpf->Create(p.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(dpf->GetNumBlocks(h), 0);
    dpf->Close(h);
    EXPECT_EQ(ReadFile(p).size(), 520u);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The table remembers the files it verified, so that opening one again makes
// no CRC pass, but only while it is exactly the file that was verified (or as
// the table's own writes left it). Any other change is checked, also one that
// keeps the length and sets the modification time back.
TEST_F(DPF, RememberedFileIsTrustedOnlyWhileItIsTheFileThatWasVerified) {
    std::string p = Path("crc.dpf");
    const std::string payload(1 << 20, 'x');  // a CRC pass reads all of it
    const off_t inPayload = 520 + 80 + 1000;
    auto writeByteInPlace = [&](char c) {
        struct stat st;
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        int fd = open(p.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, &c, 1, inPayload), 1);
        struct timespec times[2] = {st.st_atim, st.st_mtim};  // as a copy that keeps times leaves it
        ASSERT_EQ(futimens(fd, times), 0);
        close(fd);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        bool opens, checked;
    } cases[] = {
        {"unchanged", [] {}, true, false},
        {"written through the table",
         [&] {
             int h = dpf->Open(p.c_str());
             Add(h, "two", "FILE", 1, "22");
             dpf->Close(h);
         },
         true, false},
        {"the same byte written again in place", [&] { writeByteInPlace('x'); }, true, true},
        {"a byte changed in place, times set back", [&] { writeByteInPlace('Q'); }, false, true},
        {"a byte changed in place while the table had it open",
         [&] {
             int h = dpf->Open(p.c_str());
             writeByteInPlace('Q');
             dpf->Close(h);
         },
         false, true},
        {"a damaged copy renamed into place",
         [&] {
             std::string bytes = ReadFile(p);
             bytes[inPayload] = 'Q';
             WriteFile(p + ".new", bytes);
             ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int h = dpf->Create(p.c_str());
        Add(h, "one", "FILE", 1, payload);
        dpf->Close(h);
        h = dpf->Open(p.c_str());  // remembered: no CRC pass
        ASSERT_GT(h, 0);
        dpf->Close(h);
        LetFileTimesMoveOn(p);
        c.change();
        ClearLog();
        ProcessReads before = ReadsSoFar();
        h = dpf->Open(p.c_str());
        ProcessReads after = ReadsSoFar();
        EXPECT_EQ(h > 0, c.opens);
        EXPECT_EQ(after.bytes - before.bytes >= payload.size(), c.checked);
        EXPECT_EQ(Contains(LogText(), "Error: the given DPF is corrupted."), !c.opens);
        if (h > 0) {
            EXPECT_EQ(Load(h, "FILE", "one"), payload);
            dpf->Close(h);
        }
    }
}

// Damaged copies renamed over an archive that the table remembers, as a
// program that updates its data by renaming does: the freed inode numbers
// come back, and no copy may load other bytes than the archive's without an
// error.
TEST_F(DPF, RenamedDamagedCopiesNeverLoadOtherBytes) {
    std::string p = Path("flip.dpf");
    const std::string a(300, 'a'), b = std::string(200, 'b') + std::string(100, 'c');
    int h = dpf->Create(p.c_str());
    Add(h, "a", "FILE", 1, a);
    Add(h, "b", "FILE", 0, b);
    dpf->Close(h);
    const std::string good = ReadFile(p);
    for (size_t pos = 8; pos < good.size(); pos += 7) {
        SCOPED_TRACE("byte " + std::to_string(pos));
        WriteFile(p + ".new", good);
        ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
        h = dpf->Open(p.c_str());  // remembered from here on
        ASSERT_GT(h, 0);
        dpf->Close(h);
        std::string damaged = good;
        damaged[pos] ^= 0x5A;
        WriteFile(p + ".new", damaged);
        ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
        ClearLog();
        h = dpf->Open(p.c_str());
        if (h <= 0) continue;
        // The header is not in the CRC: a damaged one may make the blocks
        // unreadable (enciphered, as it now says), never other bytes.
        std::string gotA = Load(h, "FILE", "a"), gotB = Load(h, "FILE", "b");
        dpf->Close(h);
        bool refused = Contains(LogText(), "] Error: ") || Contains(LogText(), "] Warning: datablock was not found");
        EXPECT_TRUE(gotA == a || (gotA.empty() && refused));
        EXPECT_TRUE(gotB == b || (gotB.empty() && refused));
        if (HasFailure()) return;
    }
}

// The same path text from another working directory is another file.
TEST_F(DPF, SamePathTextFromAnotherFolderIsAnotherFile) {
    std::string good = Path("good.dpf");
    int g = dpf->Create(good.c_str());
    Add(g, "g", "FILE", 1, std::string(100, 'g'));
    dpf->Close(g);
    std::string copy = ReadFile(good);
    copy[610] ^= 1;
    ASSERT_EQ(mkdir(Path("other").c_str(), 0700), 0);
    WriteFile(Path("other/good.dpf"), copy);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    g = dpf->Open("good.dpf");
    EXPECT_GT(g, 0);
    dpf->Close(g);
    ASSERT_EQ(chdir("other"), 0);
    EXPECT_EQ(dpf->Open("good.dpf"), 0);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(DPF, DestructorClosesLeftoversAndRewritesModifiedHeaders) {
    std::string p = Path("left.dpf");
    {
        Kandorix_IStuffDPF other;
        int h = other.Create(p.c_str());
        DPF_BlockData b = MakeBlock("n", "FILE", DPF_MODE_STORED, "abc", 3);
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
    DPF_BlockData b = MakeBlock("x", "FILE");
    EXPECT_EQ(dpf->Delete(h, &b), 0);
    EXPECT_EQ(dpf->Flush(h), 0);
    EXPECT_EQ(dpf->Close(h), 0);
    EXPECT_EQ(ReadFile(p), before);
    EXPECT_EQ(system(("umount '" + mnt + "'").c_str()), 0);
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

}  // namespace
