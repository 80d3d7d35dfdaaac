// Archive maintenance: compaction, protected and unprotected copies, and the
// conversion of version 3.0 files (both block header layouts), including the
// failures that must leave the source as it was.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucl/ucl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "ChildProcess.h"
#include "archive/Archive.h"
#include "TestSupport.h"
#include "WriteKill.h"

namespace {

const unsigned char kPw[] = "maintenance password";
const int kPwLen = 20;

// Files in a folder whose name starts with prefix.
int CountFiles(const std::string& dir, const std::string& prefix) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (struct dirent* e = readdir(d))
        if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) ++n;
    closedir(d);
    return n;
}

// Compacts the archive and makes a protected copy of it, as another user when
// the caller is root (args: path, "root" or "user"). The exit code is 2 when it
// compacted plus 1 when it copied, 9 when it could not change its user.
int CompactAsOtherUser(const std::vector<std::string>& args) {
    if (args.size() != 2 || ucl_init() != UCL_E_OK) return 8;
    if (args[1] == "root" && (setgid(65534) != 0 || setuid(65534) != 0)) return 9;
    Kandorix_IStuffDPF other;
    int compacted = other.Compact(args[0].c_str());
    int copied = other.Protect(args[0].c_str(), kPw, kPwLen);
    _exit(compacted * 2 + copied);  // a process that changed its user cannot be traced for leaks at exit
}
ChildRole compactAsOther("compact-as-other", CompactAsOtherUser);

// Says "compacting" and compacts the archive (args: path); 0 when it did.
int CompactRole(const std::vector<std::string>& args) {
    if (args.size() != 1 || ucl_init() != UCL_E_OK) return 2;
    printf("compacting\n");
    fflush(stdout);
    Kandorix_IStuffDPF other;
    return other.Compact(args[0].c_str()) == 1 ? 0 : 1;
}
ChildRole compactRole("compact", CompactRole);

// Protects the archive with its counted write n killing the process (args:
// path, n); 0 when the copy was written.
int ProtectKilledAt(const std::vector<std::string>& args) {
    if (args.size() != 2 || ucl_init() != UCL_E_OK) return 2;
    Kandorix_IStuffDPF other;
    WriteKill::Arm(atol(args[1].c_str()));
    int r = other.Protect(args[0].c_str(), kPw, kPwLen);
    WriteKill::Arm(0);
    return r == 1 ? 0 : 1;
}
ChildRole protectKilledAt("protect-killed-at", ProtectKilledAt);

// Opens the archive (a version 3.0 file is converted) with its counted write
// n killing the process (args: path, n); 0 when it opened.
int OpenKilledAt(const std::vector<std::string>& args) {
    if (args.size() != 2 || ucl_init() != UCL_E_OK) return 2;
    Kandorix_IStuffDPF other;
    WriteKill::Arm(atol(args[1].c_str()));
    int h = other.Open(args[0].c_str());
    WriteKill::Arm(0);
    if (h > 0) other.Close(h);
    return h > 0 ? 0 : 1;
}
ChildRole openKilledAt("open-killed-at", OpenKilledAt);

class Maintenance : public ArchiveTest {
protected:
    Maintenance() : ArchiveTest("dpf12.log") {}

    // one, two (deleted), three.
    std::string ThreeBlocks(const std::string& name) {
        std::string p = Path(name);
        int h = dpf->Create(p.c_str());
        Add(h, "one", "FILE", 0, std::string(3000, '1'));
        Add(h, "two", "IMG", 1, std::string(500, '2'));
        Add(h, "three", "SND", 2, std::string(77, '3'));
        Delete(h, "two", "IMG");
        EXPECT_EQ(dpf->Close(h), 0);
        return p;
    }
};

// ---------------------------------------------------------------------------
// Compaction
// ---------------------------------------------------------------------------
TEST_F(Maintenance, CompactDropsDeletedBlocksAndKeepsTheHeaderTexts) {
    std::string p = ThreeBlocks("c.dpf");
    std::string before = Header(p);
    size_t oldSize = ReadFile(p).size();
    FakeClock::On(1000);
    EXPECT_EQ(dpf->Compact(p.c_str()), 1);
    EXPECT_EQ(FakeClock::TotalDelay(), 30u);  // 10 ms after each of the three blocks
    FakeClock::Off();
    std::string after = Header(p);
    EXPECT_EQ(std::string(after.c_str()), std::string(before.c_str()));            // copyright
    EXPECT_EQ(std::string(after.c_str() + 29), std::string(before.c_str() + 29));  // created
    EXPECT_EQ(after.substr(100, 410), before.substr(100, 410));                    // filler
    EXPECT_EQ(ReadFile(p).size(), oldSize - 80 - 504);
    int h = dpf->Open(p.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(dpf->GetNumBlocks(h), 2);
    EXPECT_EQ(dpf->GetNumDelBlocks(h), 0);
    EXPECT_EQ(Load(h, "FILE", "one"), std::string(3000, '1'));
    EXPECT_EQ(Load(h, "SND", "three"), std::string(77, '3'));
    dpf->Close(h);
    EXPECT_EQ(CountFiles(dir, "dpf.tmp"), 0);
    EXPECT_NE(LogText().find("Info: process completed."), std::string::npos);
}

TEST_F(Maintenance, CompactRefusesWhatItNeedNotOrMustNotTouch) {
    std::string p = Path("n.dpf");
    int h = dpf->Create(p.c_str());
    Add(h, "a", "FILE", 1, "aaaa");
    dpf->Close(h);
    std::string bytes = ReadFile(p);
    ClearLog();
    EXPECT_EQ(dpf->Compact(p.c_str()), 0);
    EXPECT_NE(LogText().find("does not need a compact process."), std::string::npos);
    EXPECT_EQ(ReadFile(p), bytes);
    std::string q = ThreeBlocks("open.dpf");
    h = dpf->Open(q.c_str());
    ClearLog();
    EXPECT_EQ(dpf->Compact(q.c_str()), 0);
    EXPECT_NE(LogText().find("is already opened. We can not compact it."), std::string::npos);
    EXPECT_EQ(dpf->Protect(q.c_str(), kPw, kPwLen), 0);
    EXPECT_NE(LogText().find("We can not protect it."), std::string::npos);
    dpf->Close(h);
    EXPECT_EQ(dpf->Compact(Path("missing.dpf").c_str()), 0);
}

TEST_F(Maintenance, CompactWhoseWalkStopsEarlyKeepsTheSource) {
    // The middle block's stored size is stretched over the last block's
    // marker: the walk ends before the end of the file.
    std::string p = Path("s.dpf");
    int h = dpf->Create(p.c_str());
    Add(h, "gone", "FILE", 1, std::string(8, 'g'));
    Add(h, "mid", "FILE", 1, std::string(8, 'm'));
    Add(h, "tail", "FILE", 1, std::string(64, 't'));
    Delete(h, "gone", "FILE");
    dpf->Close(h);
    std::string f = ReadFile(p);
    size_t mid = 520 + 88 + 16;
    PutLE32((unsigned char*)&f[mid + 48], (Uint32)(f.size() - (mid + 64) - 8));
    WriteFile(p, f);
    FixCRC(p);
    std::string before = ReadFile(p);
    ClearLog();
    EXPECT_EQ(dpf->Compact(p.c_str()), 0);
    EXPECT_NE(LogText().find("compacted DPF has wrong structure, aborting process."), std::string::npos);
    EXPECT_EQ(ReadFile(p), before);
    EXPECT_EQ(CountFiles(dir, "dpf.tmp"), 0);
}

TEST_F(Maintenance, CompactLeavesOutATornTail) {
    // A writer killed inside its last AddData left a block cut short.
    std::string p = ThreeBlocks("t.dpf");
    std::string f = ReadFile(p);
    WriteFile(p, f + f.substr(kDPFFirstBlock, 40));
    ClearLog();
    EXPECT_EQ(dpf->Compact(p.c_str()), 1) << LogText();
    ClearLog();
    int h = dpf->Open(p.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(LogText().find("Warning:"), std::string::npos) << LogText();
    EXPECT_EQ(Names(h), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(Load(h, "SND", "three"), std::string(77, '3'));
    dpf->Close(h);
    EXPECT_EQ(CountFiles(dir, "dpf.tmp"), 0);
}

TEST_F(Maintenance, CompactWhoseRenameFailsKeepsTheSource) {
    // A bind mount over the archive's path makes the final rename fail (EBUSY).
    std::string src = ThreeBlocks("src.dpf");
    std::string p = Path("mounted.dpf");
    WriteFile(p, "");
    if (system(("mount --bind '" + src + "' '" + p + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot bind-mount here";
    std::string before = ReadFile(src);
    ClearLog();
    EXPECT_EQ(dpf->Compact(p.c_str()), 0);
    EXPECT_NE(LogText().find("Error: it was not possible to access to given DPF."), std::string::npos);
    EXPECT_EQ(system(("umount '" + p + "'").c_str()), 0);
    EXPECT_EQ(ReadFile(src), before);
    EXPECT_EQ(CountFiles(dir, "dpf.tmp"), 0);
}

TEST_F(Maintenance, CompactThroughASymlinkReplacesTheTarget) {
    std::string p = ThreeBlocks("real.dpf");
    ASSERT_EQ(symlink("real.dpf", Path("link.dpf").c_str()), 0);
    EXPECT_EQ(dpf->Compact(Path("link.dpf").c_str()), 1);
    struct stat st;
    ASSERT_EQ(lstat(Path("link.dpf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    int h = dpf->Open(p.c_str());
    EXPECT_EQ(dpf->GetNumBlocks(h), 2);
    dpf->Close(h);
}

// A 0444 archive of another user in a folder everybody may write: compacting
// it would hand the archive to the caller; copies beside it stay allowed.
TEST_F(Maintenance, CompactRefusesAnArchiveTheCallerMayNotWrite) {
    TempFolder temp("kandorix_compact");
    ASSERT_FALSE(temp.path.empty());
    std::string p = temp.path + "/theirs.dpf";
    int h = dpf->Create(p.c_str());
    Add(h, "one", "FILE", 1, "1");
    Add(h, "two", "FILE", 1, "2");
    Delete(h, "one", "FILE");
    dpf->Close(h);
    ASSERT_EQ(chmod(p.c_str(), 0444), 0);
    ASSERT_EQ(chmod(temp.path.c_str(), 0777), 0);
    const std::string before = ReadFile(p);
    // As root, a child process becomes another user; otherwise the caller is
    // one already (the file is its own, but 0444).
    ChildProcess other;
    ASSERT_TRUE(other.Start("compact-as-other", {p, geteuid() == 0 ? "root" : "user"}));
    int status = other.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 9) << "cannot become another user here";
    EXPECT_EQ(WEXITSTATUS(status), 1);  // not compacted; the protected copy written
    EXPECT_EQ(ReadFile(p), before);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_TRUE(FileExists(temp.path + "/theirs_secure.dpf"));
}

// Compaction processes killed at any moment leave the archive whole and no
// working file behind.
TEST_F(Maintenance, KilledCompactionsLeaveNoWorkingFiles) {
    const int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::string p = Path("killed.dpf");
        int h = dpf->Create(p.c_str());
        for (int i = 0; i < 12; ++i) Add(h, ("b" + std::to_string(i)).c_str(), "FILE", i % 3, std::string(700, 'a' + i));
        for (int i = 0; i < 12; i += 2) Delete(h, ("b" + std::to_string(i)).c_str(), "FILE");
        dpf->Close(h);
        // Killed 0 to 121 ms after it began to compact, however long its start took.
        ChildProcess compaction;
        ASSERT_TRUE(compaction.Start("compact", {p}));
        std::string line;
        EXPECT_TRUE(compaction.ReadLine(&line));
        usleep((useconds_t)(round * 11000));  // the compaction takes about 10 ms a block
        compaction.Kill();
        compaction.Wait();
        EXPECT_EQ(CountFiles(dir, "dpf.tmp"), 0);
        Kandorix_IStuffDPF fresh;
        h = fresh.Open(p.c_str());
        ASSERT_GT(h, 0);
        for (int i = 1; i < 12; i += 2)
            EXPECT_EQ(LoadBlockBytes(&fresh, h, "FILE", ("b" + std::to_string(i)).c_str()), std::string(700, 'a' + i));
        fresh.Close(h);
        unlink(p.c_str());
    }
}

// Working files of this library whose process is gone are removed by the next
// compaction in that folder; nothing else is.
TEST_F(Maintenance, StaleWorkingFilesOfDeadProcessesAreRemoved) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(0);
    waitpid(pid, 0, 0);  // a pid that is free now
    std::string stale = Path("dpf.tmp." + std::to_string(pid) + ".0000abcd");
    std::string mine = Path("dpf.tmp." + std::to_string(getpid()) + ".0000abcd");
    std::string other = Path("dpf.tmp.keepme");
    for (const std::string& f : {stale, mine, other}) WriteFile(f, "left behind");
    EXPECT_EQ(dpf->Compact(ThreeBlocks("c.dpf").c_str()), 1);
    EXPECT_FALSE(FileExists(stale));
    EXPECT_TRUE(FileExists(mine));
    EXPECT_TRUE(FileExists(other));
}

TEST_F(Maintenance, CompactOfAProtectedArchive) {
    std::string p = ThreeBlocks("pc.dpf");
    ASSERT_EQ(dpf->Protect(p.c_str(), kPw, kPwLen), 1);
    std::string s = Path("pc_secure.dpf");
    EXPECT_EQ(dpf->Compact(s.c_str()), 0);  // no password set
    dpf->SetPassword(kPw, kPwLen);
    EXPECT_EQ(dpf->Compact(s.c_str()), 1);
    int h = dpf->Open(s.c_str());
    EXPECT_EQ(dpf->GetNumBlocks(h), 2);
    EXPECT_EQ(Load(h, "SND", "three"), std::string(77, '3'));
    dpf->Close(h);
}

// ---------------------------------------------------------------------------
// Protection
// ---------------------------------------------------------------------------
TEST_F(Maintenance, ProtectAndUnprotectRoundTrip) {
    ASSERT_EQ(mkdir(Path("data").c_str(), 0700), 0);
    std::string p = ThreeBlocks("data/pack.dpf");
    std::string source = ReadFile(p);
    EXPECT_EQ(dpf->Protect(p.c_str(), kPw, kPwLen), 1);
    std::string s = Path("data/pack_secure.dpf");
    ASSERT_TRUE(FileExists(s));
    EXPECT_EQ(ReadFile(p), source);  // the source is never changed
    // The source still reads without a password; the copy only with it.
    int h = dpf->Open(p.c_str());
    EXPECT_EQ(Load(h, "FILE", "one"), std::string(3000, '1'));
    dpf->Close(h);
    h = dpf->Open(s.c_str());
    EXPECT_EQ(dpf->IsProtected(), 1);
    EXPECT_EQ(Load(h, "FILE", "one"), "");
    dpf->SetPassword(kPw, kPwLen);
    EXPECT_EQ(Load(h, "FILE", "one"), std::string(3000, '1'));
    EXPECT_EQ(Load(h, "DELETED", "?wo"), std::string(500, '2'));
    dpf->Close(h);
    EXPECT_EQ(dpf->UnProtect(s.c_str(), kPw, kPwLen), 1);
    std::string u = Path("data/pack_secure_unsecure.dpf");
    EXPECT_EQ(ReadFile(u).substr(520), source.substr(520));
    EXPECT_EQ(Header(u)[93], 0);
}

// A protected copy made before stays as it was while runs that would replace
// it fail at any write, or are killed at any write, until a run completes.
TEST_F(Maintenance, ProtectThatFailsOrIsKilledKeepsTheEarlierCopy) {
    std::string p = ThreeBlocks("k.dpf");
    ASSERT_EQ(dpf->Protect(p.c_str(), kPw, kPwLen), 1);
    std::string s = Path("k_secure.dpf");
    ASSERT_EQ(chmod(s.c_str(), 0640), 0);
    const std::string earlier = ReadFile(s);
    int h = dpf->Open(p.c_str());
    Add(h, "four", "FILE", 1, "4444");
    dpf->Close(h);
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "failing");
        WriteFile(s, earlier);
        long n = 1;
        for (bool completed = false; !completed && n < 100; ++n) {
            SCOPED_TRACE("write " + std::to_string(n));
            int status = 0;
            bool reached = true;  // the run came to write n
            if (kill) {
                ChildProcess child;
                ASSERT_TRUE(child.Start("protect-killed-at", {p, std::to_string(n)}));
                child.ReadRest();
                status = child.Wait();
                reached = WIFSIGNALED(status);
                completed = !reached && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            } else {
                WriteKill::Fail(n, 1);
                int r = dpf->Protect(p.c_str(), kPw, kPwLen);
                reached = WriteKill::Calls() >= n;
                WriteKill::Fail(0, 0);
                EXPECT_EQ(r, reached ? 0 : 1);
                completed = r == 1;
            }
            if (!completed) {
                EXPECT_EQ(ReadFile(s), earlier);
            }
        }
        EXPECT_LT(n, 100) << "the copy was never completed";
        EXPECT_EQ(CountFiles(dir, "dpf.tmp"), 0);
        struct stat st;
        ASSERT_EQ(stat(s.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        dpf->SetPassword(kPw, kPwLen);
        h = dpf->Open(s.c_str());
        EXPECT_EQ(Load(h, "FILE", "four"), "4444");
        dpf->Close(h);
    }
}

TEST_F(Maintenance, ProtectRefusalsKeepThePreviousPassword) {
    std::string p = ThreeBlocks("r.dpf");
    ASSERT_EQ(dpf->Protect(p.c_str(), kPw, kPwLen), 1);
    std::string s = Path("r_secure.dpf");
    const unsigned char other[] = "another password";
    dpf->SetPassword(kPw, kPwLen);
    ClearLog();
    EXPECT_EQ(dpf->Protect(s.c_str(), other, 16), 0);
    EXPECT_NE(LogText().find("Warning: the given DPF is already protected."), std::string::npos);
    int h = dpf->Open(s.c_str());
    EXPECT_EQ(Load(h, "FILE", "one"), std::string(3000, '1'));  // kPw still in force
    dpf->Close(h);
    EXPECT_EQ(dpf->UnProtect(p.c_str(), kPw, kPwLen), 0);  // not protected
    // Refused arguments: each says why, and nothing is written.
    const unsigned char longPw[57] = "a password of fifty-seven bytes is one byte too long...";
    std::string longPath = Path(std::string(250, 'n') + ".dpf");
    struct Refusal {
        const char* file;
        const unsigned char* pw;
        int len;
        const char* why;
    } refusals[] = {
        {p.c_str(), kPw, 7, "[IStuffDPF->Protect('%s')] Error: the password must be 8 to 56 bytes long."},
        {p.c_str(), longPw, 57, "[IStuffDPF->Protect('%s')] Error: the password must be 8 to 56 bytes long."},
        {p.c_str(), nullptr, kPwLen, "[IStuffDPF->Protect('%s')] Error: no password was given."},
        {"missing.dpf", kPw, kPwLen, "[IStuffDPF->Protect('%s')] Error: No such file or directory"},
        {nullptr, kPw, kPwLen, "[IStuffDPF->Protect('(null)')] Error: no file name was given."},
    };
    std::set<std::string> before = FolderEntries(dir);
    for (const Refusal& r : refusals) {
        char why[512];
        snprintf(why, sizeof(why), r.why, r.file);
        SCOPED_TRACE(why);
        ClearLog();
        EXPECT_EQ(dpf->Protect(r.file, r.pw, (unsigned char)r.len), 0);
        EXPECT_TRUE(Contains(LogText(), why));
    }
    WriteFile(longPath, ReadFile(p));
    ClearLog();
    EXPECT_EQ(dpf->UnProtect(longPath.c_str(), kPw, kPwLen), 0);
    EXPECT_TRUE(Contains(LogText(), "')] Error: the path is longer than 245 characters."));
    unlink(longPath.c_str());
    EXPECT_EQ(FolderEntries(dir), before);
    // A wrong password: the failure message and no output file.
    ClearLog();
    EXPECT_EQ(dpf->UnProtect(s.c_str(), other, 16), 0);
    EXPECT_NE(LogText().find("Error: process has failed. Is the password right?"), std::string::npos);
    EXPECT_FALSE(FileExists(Path("r_secure_unsecure.dpf")));
    h = dpf->Open(s.c_str());
    EXPECT_EQ(Load(h, "FILE", "one"), std::string(3000, '1'));
    dpf->Close(h);
}

TEST_F(Maintenance, OutputFilesAreNeverFollowedThroughLinksNorOpenArchives) {
    std::string p = ThreeBlocks("l.dpf");
    WriteFile(Path("victim"), "precious");
    ASSERT_EQ(symlink("victim", Path("l_secure.dpf").c_str()), 0);
    EXPECT_EQ(dpf->Protect(p.c_str(), kPw, kPwLen), 0);
    EXPECT_EQ(ReadFile(Path("victim")), "precious");
    unlink(Path("l_secure.dpf").c_str());
    // An output path that an open archive holds is refused.
    std::string held = Path("l_secure.dpf");
    int h = dpf->Create(held.c_str());
    std::string heldBytes = ReadFile(held);
    EXPECT_EQ(dpf->Protect(p.c_str(), kPw, kPwLen), 0);
    EXPECT_EQ(ReadFile(held), heldBytes);
    dpf->Close(h);
}

// ---------------------------------------------------------------------------
// Version 3.0 conversion
// ---------------------------------------------------------------------------
struct V3Block {
    std::string name, type;
    int mode;
    std::string stored;
    Uint32 size;
};

// A version 3.0 file, with packed (46-byte) or i386-aligned (48-byte) block headers.
std::string V3File(const std::vector<V3Block>& blocks, bool aligned) {
    std::string f(256, 0);
    memcpy(&f[0], "DPFv3.0", 7);
    memcpy(&f[8], "(c) old maker", 13);
    memcpy(&f[37], "Mon Jan  1 10:00:00 2001", 24);
    for (const V3Block& b : blocks) {
        f += "\xB7" "BlockData" "\xB7";
        std::string h(aligned ? 48 : 46, 0);
        memcpy(&h[0], b.name.data(), b.name.size());
        memcpy(&h[32], b.type.data(), b.type.size());
        h[37] = (char)b.mode;
        int at = aligned ? 40 : 38;
        PutLE32((unsigned char*)&h[at], b.size);
        PutLE32((unsigned char*)&h[at + 4], (Uint32)b.stored.size());
        f += h + b.stored;
    }
    return f;
}

std::string Compress(const std::string& s) {
    std::string out(s.size() + s.size() / 8 + 256, 0);
    ucl_uint n = 0;
    ucl_nrv2b_99_compress((const ucl_bytep)s.data(), s.size(), (ucl_bytep)&out[0], &n, 0, 6, 0, 0);
    out.resize(n);
    return out;
}

TEST_F(Maintenance, Version3FilesAreConvertedOnOpenInBothLayouts) {
    std::string text(700, 'q');
    std::vector<V3Block> blocks = {
        {"packed", "FILE", 0, Compress(text), (Uint32)text.size()},
        {"gone", "DELE", 1, "deleted", 7},
        {"plain", "IMG", 1, "thirteen byte", 13},
    };
    for (int aligned = 0; aligned < 2; ++aligned) {
        SCOPED_TRACE(aligned ? "aligned" : "packed");
        std::string name = aligned ? "al" : "pk";
        std::string p = Path(name + ".dpf");
        std::string v3 = V3File(blocks, aligned);
        WriteFile(p, v3);
        ClearLog();
        int h = dpf->Open(p.c_str());
        ASSERT_GT(h, 0) << LogText();
        EXPECT_NE(LogText().find("the given DPF was updated from v3.0 to v4.0."), std::string::npos);
        EXPECT_STREQ(dpf->GetCopyright(), "(c) old maker");
        EXPECT_STREQ(dpf->GetCreateDate(), "Mon Jan  1 10:00:00 2001");
        EXPECT_STREQ(dpf->GetName(), "DPFv4.0");
        EXPECT_EQ(dpf->GetNumBlocks(h), 2);
        EXPECT_EQ(Load(h, "FILE", "packed"), text);
        EXPECT_EQ(Load(h, "IMG", "plain"), "thirteen byte");
        dpf->Close(h);
        EXPECT_EQ(ReadFile(Path(name + "_v3.dpf")), v3);
        size_t expect = 520 + 80 + ((blocks[0].stored.size() + 7) & ~(size_t)7) + 96;
        EXPECT_EQ(ReadFile(p).size(), expect);
        EXPECT_EQ(CountFiles(dir, "dpf.tmp"), 0);
    }
}

TEST_F(Maintenance, ReplacedArchivesKeepTheirPermissions) {
    // The working file is private while it is written; the archive that
    // replaces the source must still be readable by whoever could read it.
    std::string c = ThreeBlocks("compacted.dpf");
    std::string v = Path("converted.dpf");
    WriteFile(v, V3File({{"a", "FILE", 1, "abcdef", 6}}, false));
    for (const std::string& p : {c, v}) ASSERT_EQ(chmod(p.c_str(), 0644), 0);
    EXPECT_EQ(dpf->Compact(c.c_str()), 1);
    int h = dpf->Open(v.c_str());
    ASSERT_GT(h, 0);
    dpf->Close(h);
    for (const std::string& p : {c, v}) {
        struct stat st;
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << p;
    }
}

// A first protected or unprotected copy is a new file: 0666 less the umask,
// as every tool makes one (it stayed 0600, its working file's mode). A later
// copy keeps the mode of the one it replaces.
TEST_F(Maintenance, NewCopiesFollowTheUmask) {
    for (mode_t mask : {022, 077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        std::string p = ThreeBlocks("u" + std::to_string(mask) + ".dpf");
        std::string s = Path("u" + std::to_string(mask) + "_secure.dpf");
        std::string u = Path("u" + std::to_string(mask) + "_secure_unsecure.dpf");
        {
            UmaskScope scope(mask);
            ASSERT_EQ(dpf->Protect(p.c_str(), kPw, kPwLen), 1);
            ASSERT_EQ(dpf->UnProtect(s.c_str(), kPw, kPwLen), 1);
        }
        EXPECT_EQ(PermissionsOf(s), (int)(0666 & ~mask));
        EXPECT_EQ(PermissionsOf(u), (int)(0666 & ~mask));
        ASSERT_EQ(chmod(s.c_str(), 0604), 0);
        {
            UmaskScope scope(mask);
            ASSERT_EQ(dpf->Protect(p.c_str(), kPw, kPwLen), 1);
        }
        EXPECT_EQ(PermissionsOf(s), 0604);
    }
}

TEST_F(Maintenance, DamagedVersion3FilesStayAsTheyWere) {
    std::vector<V3Block> one = {{"a", "FILE", 1, "abcdef", 6}};
    std::string good = V3File(one, false);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"truncated data", good.substr(0, good.size() - 2), "data block is corrupted."},
        {"wrong marker", good.substr(0, 256) + "XBlockDataX" + good.substr(267), "header block does not match."},
        {"huge stored size", [&] {
             std::string f = good;
             PutLE32((unsigned char*)&f[256 + 11 + 42], 0xFFFFFFF0u);
             return f;
         }(), "Error:"},
        {"short header", good.substr(0, 200), "it was not possible to update"},
        {"stray bytes after the last block", good + "junk", "header block does not match."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = Path("d" + std::to_string(n++) + ".dpf");
        WriteFile(p, c.bytes);
        ClearLog();
        EXPECT_EQ(dpf->Open(p.c_str()), 0);
        EXPECT_NE(LogText().find(c.message), std::string::npos) << LogText();
        EXPECT_NE(LogText().find("it was not possible to update the given DPF from v3.0 to v4.0."), std::string::npos);
        EXPECT_EQ(ReadFile(p), c.bytes);
        EXPECT_EQ(CountFiles(dir, "dpf.tmp"), 0);
    }
}

TEST_F(Maintenance, Version3FileStaysWhenItCannotBeMovedAside) {
    // A bind mount over the kept name makes the first rename fail (EBUSY).
    std::vector<V3Block> one = {{"a", "FILE", 1, "abcdef", 6}};
    std::string v3 = V3File(one, false);
    std::string p = Path("old.dpf"), kept = Path("old_v3.dpf"), other = Path("other");
    WriteFile(p, v3);
    WriteFile(kept, "");
    WriteFile(other, "keep me");
    if (system(("mount --bind '" + other + "' '" + kept + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot bind-mount here";
    ClearLog();
    EXPECT_EQ(dpf->Open(p.c_str()), 0);
    EXPECT_EQ(system(("umount '" + kept + "'").c_str()), 0);
    EXPECT_NE(LogText().find("it was not possible to update the given DPF from v3.0 to v4.0."), std::string::npos);
    EXPECT_EQ(ReadFile(p), v3);
    EXPECT_EQ(ReadFile(other), "keep me");
    EXPECT_EQ(CountFiles(dir, "dpf.tmp"), 0);
}

// A conversion killed at any write leaves the archive's path holding the
// version 3.0 file or the new one, never nothing; an older kept copy is
// replaced only by the version 3.0 file itself.
TEST_F(Maintenance, KilledConversionsLeaveAnArchiveAtItsPath) {
    std::vector<V3Block> blocks = {{"a", "FILE", 1, "abcdef", 6}, {"b", "IMG", 1, "ghij", 4}};
    const std::string v3 = V3File(blocks, false);
    std::string p = Path("conv.dpf"), kept = Path("conv_v3.dpf");
    long n = 1;
    for (bool converted = false; !converted && n < 100; ++n) {
        SCOPED_TRACE("killed at write " + std::to_string(n));
        WriteFile(p, v3);
        WriteFile(kept, "an older copy");
        ChildProcess child;
        ASSERT_TRUE(child.Start("open-killed-at", {p, std::to_string(n)}));
        child.ReadRest();
        int status = child.Wait();
        converted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ASSERT_TRUE(converted || WIFSIGNALED(status));
        ASSERT_TRUE(FileExists(p));
        std::string keptNow = ReadFile(kept);
        EXPECT_TRUE(keptNow == v3 || keptNow == "an older copy");
        Kandorix_IStuffDPF fresh;
        int h = fresh.Open(p.c_str());
        ASSERT_GT(h, 0);
        EXPECT_EQ(BlockNames(&fresh, h), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(LoadBlockBytes(&fresh, h, "FILE", "a"), "abcdef");
        fresh.Close(h);
        EXPECT_EQ(ReadFile(kept), v3);
    }
    EXPECT_LT(n, 100) << "the conversion never completed";
    EXPECT_EQ(CountFiles(dir, "dpf.tmp"), 0);
}

TEST_F(Maintenance, DumpCacheTableListsBothSlots) {
    std::string p = Path("t.dpf");
    int h = dpf->Create(p.c_str());
    ClearLog();
    dpf->IInternal->DumpCacheTable();
    EXPECT_NE(LogText().find("      -> Slot 0: " + std::to_string(h)), std::string::npos);
    EXPECT_NE(LogText().find("      -> Slot 1: 0 - 0 - '' - 0"), std::string::npos);
    dpf->Close(h);
}

}  // namespace
