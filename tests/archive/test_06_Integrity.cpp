// The archive's CRC kept current by every write, the recovery of archives
// whose writer was killed (torn tails, deletions cut short), writer processes
// killed with SIGKILL in the middle of their work, and the CRC pass in pieces
// shared with helper threads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveHelpers.h"
#include "ChildProcess.h"
#include "ProcessThreads.h"
#include "archive/Archive.h"
#include "TestSupport.h"

namespace {

const unsigned char kPw[] = "integrity password";
const int kPwLen = 18;

class Integrity : public ArchiveTest {
protected:
    Integrity() : ArchiveTest("integrity.log") {}

    Uint32 HeaderCRC(const std::string& path) { return GetLE32((const unsigned char*)Header(path).data() + kHdrCRC); }
    static Uint32 BlocksCRC(const std::string& f) {
        return f.size() > kDPFFirstBlock ? Kandorix.CRC32(f.data() + kDPFFirstBlock, (int)(f.size() - kDPFFirstBlock))
                                         : 0;
    }
    // An empty archive, plain or protected (the password is then set on dpf).
    std::string NewArchive(const std::string& name, bool prot) {
        std::string p = Path(name + ".dpf");
        dpf->Close(dpf->Create(p.c_str()));
        if (!prot) return p;
        EXPECT_EQ(dpf->Protect(p.c_str(), kPw, kPwLen), 1);
        dpf->SetPassword(kPw, kPwLen);
        return Path(name + "_secure.dpf");
    }
    // A fresh interface opens the file (so the table remembers nothing).
    int OpensFresh(const std::string& path, bool prot, std::vector<std::string>* names = nullptr) {
        Kandorix_IStuffDPF fresh;
        if (prot) fresh.SetPassword(kPw, kPwLen);
        int h = fresh.Open(path.c_str());
        if (h > 0 && names) *names = BlockNames(&fresh, h);
        if (h > 0) fresh.Close(h);
        return h;
    }
};

const char* Kind(bool prot) { return prot ? "protected" : "plain"; }

TEST_F(Integrity, HeaderCRCFollowsEveryAppendDeletionAndReplacement) {
    for (bool prot : {false, true}) {
        SCOPED_TRACE(Kind(prot));
        std::string p = NewArchive(std::string("crc_") + Kind(prot), prot);
        int h = dpf->Open(p.c_str());
        ASSERT_GT(h, 0);
        struct Step {
            const char* what;
            std::function<bool()> run;
        } steps[] = {
            {"add mode 0", [&] { return Add(h, "a", "FILE", 0, std::string(3000, 'a')) > 0; }},
            {"add mode 1", [&] { return Add(h, "b", "IMG", 1, "thirteen byte") > 0; }},
            {"add mode 2", [&] { return Add(h, "c", "SND", 2, std::string(77, 'c')) > 0; }},
            {"delete the middle", [&] { return Delete(h, "b", "IMG") == 1; }},
            {"replace the last",
             [&] {
                 const std::string bytes("replaced");
                 DPF_BlockData c = MakeBlock("c", "SND", DPF_MODE_STORED, bytes);
                 return dpf->IInternal->Replace(h, &c) > 0;
             }},
            {"delete the first", [&] { return Delete(h, "a", "FILE") == 1; }},
            {"add after a deletion", [&] { return Add(h, "d", "FILE", 1, "d") > 0; }},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            ASSERT_TRUE(step.run());
            EXPECT_EQ(HeaderCRC(p), BlocksCRC(ReadFile(p)));  // on disk, without a Close
        }
        EXPECT_EQ(Names(h), (std::vector<std::string>{"?", "?", "?", "c", "d"}));
        EXPECT_EQ(Load(h, "SND", "c"), "replaced");
        dpf->Close(h);
    }
}

// The states a writer killed inside AddData leaves: the old header (its CRC
// covers the blocks before) and any part of the new block behind them.
TEST_F(Integrity, TornTailsAreSetAsideAndCutOffAtTheFirstWrite) {
    for (bool prot : {false, true}) {
        SCOPED_TRACE(Kind(prot));
        std::string p = NewArchive(std::string("tail_") + Kind(prot), prot);
        int h = dpf->Open(p.c_str());
        Add(h, "one", "FILE", 0, std::string(500, '1'));
        Add(h, "two", "FILE", 1, "second block");
        dpf->Close(h);
        const std::string before = ReadFile(p);
        h = dpf->Open(p.c_str());
        Add(h, "torn", "FILE", 2, std::string(300, 't'));
        dpf->Close(h);
        const std::string block = ReadFile(p).substr(before.size());
        for (size_t kept : {(size_t)1, (size_t)9, (size_t)16, (size_t)40, (size_t)80, (size_t)100, block.size()}) {
            SCOPED_TRACE(kept);
            WriteFile(p, before + block.substr(0, kept));
            std::vector<std::string> names;
            ClearLog();
            ASSERT_GT(OpensFresh(p, prot, &names), 0);
            EXPECT_NE(LogText().find("Warning: the last block was not completely written"), std::string::npos);
            EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
            EXPECT_EQ(ReadFile(p).size(), before.size() + kept);  // reading alone cuts nothing
            Kandorix_IStuffDPF writer;
            if (prot) writer.SetPassword(kPw, kPwLen);
            h = writer.Open(p.c_str());
            EXPECT_EQ(writer.GetSize(h), (int)(before.size() / 1024));
            ASSERT_GT(AddBlockBytes(&writer, h, "after", "FILE", 1, "appended"), 0);
            EXPECT_EQ(ReadFile(p).size(), before.size() + kDPFBlockPrefix + 8);  // the tail is gone
            EXPECT_EQ(ReadFile(p).substr(kDPFFirstBlock, before.size() - kDPFFirstBlock),
                      before.substr(kDPFFirstBlock));
            writer.Close(h);
            ClearLog();
            ASSERT_GT(OpensFresh(p, prot, &names), 0);
            EXPECT_EQ(LogText().find("Warning:"), std::string::npos);
            EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "after"}));
        }
        // What no killed writer leaves stays refused: foreign bytes, two blocks
        // behind the verified end, a change inside the blocks.
        std::string damaged = before;
        damaged[before.size() - 3] ^= 1;
        const std::string refused[] = {before + "not a block at all", before + block + block.substr(0, 20), damaged};
        for (const std::string& f : refused) {
            WriteFile(p, f);
            ClearLog();
            EXPECT_EQ(OpensFresh(p, prot), 0);
            EXPECT_NE(LogText().find("Error: the given DPF is corrupted."), std::string::npos);
        }
    }
}

// A writer killed between a deletion's CRC and its mark leaves the block live
// under the CRC of it deleted: the archive opens as it is, with the block.
TEST_F(Integrity, DeletionsCutShortOpenWithTheBlock) {
    for (bool prot : {false, true}) {
        SCOPED_TRACE(Kind(prot));
        std::string p = NewArchive(std::string("del_") + Kind(prot), prot);
        int h = dpf->Open(p.c_str());
        Add(h, "one", "FILE", 1, "1");
        Add(h, "two", "FILE", 0, std::string(900, '2'));
        Add(h, "three", "FILE", 1, "3");
        dpf->Close(h);
        const std::string live = ReadFile(p);
        h = dpf->Open(p.c_str());
        ASSERT_EQ(Delete(h, "two", "FILE"), 1);
        const std::string deleted = ReadFile(p);
        dpf->Close(h);
        // The header's CRC block (file offset 104) of the deleted state over the live blocks.
        std::string cut = live;
        cut.replace(kDPFIdSize + kHdrCRC, 8, deleted.substr(kDPFIdSize + kHdrCRC, 8));
        WriteFile(p, cut);
        std::vector<std::string> names;
        ClearLog();
        ASSERT_GT(OpensFresh(p, prot, &names), 0);
        EXPECT_NE(LogText().find("Warning: a deletion was not completed"), std::string::npos);
        EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
        // The first write brings the header's CRC up to date.
        Kandorix_IStuffDPF writer;
        if (prot) writer.SetPassword(kPw, kPwLen);
        h = writer.Open(p.c_str());
        ASSERT_EQ(DeleteBlock(&writer, h, "one", "FILE"), 1);
        EXPECT_EQ(HeaderCRC(p), BlocksCRC(ReadFile(p)));
        writer.Close(h);
    }
}

// ---------------------------------------------------------------------------
// Writer processes killed with SIGKILL
// ---------------------------------------------------------------------------
Uint32 NameHash(const std::string& name) {
    Uint32 h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

// What a block of that name holds and how it is stored: text-like bytes.
std::string Payload(const std::string& name) {
    Uint32 x = NameHash(name);
    std::string s;
    size_t size = 1 + x % 2500;
    while (s.size() < size) {
        x = x * 1664525u + 1013904223u;
        s += name;
        s += (char)('a' + (x >> 24) % 26);
    }
    s.resize(size);
    return s;
}
int ModeOf(const std::string& name) { return (int)(NameHash(name) >> 8) % 3; }

void Say(int fd, char what, const std::string& name) {
    std::string line = what + name + "\n";
    if (write(fd, line.data(), line.size()) != (ssize_t)line.size()) _exit(6);
}

// Adds and deletes blocks until it is killed, telling before and after each
// operation. Its exit codes are failures: the parent only expects SIGKILL.
[[noreturn]] void RunWriter(const std::string& path, bool prot, int round, int out) {
    if (ucl_init() != UCL_E_OK) _exit(2);
    Kandorix_IStuffDPF dpf;
    if (prot) dpf.SetPassword(kPw, kPwLen);
    int h = dpf.Open(path.c_str());
    if (h <= 0) _exit(3);
    std::vector<std::string> live;
    DPF_BlockData b;
    for (int r = dpf.FindFirst(h, &b); r == 1; r = dpf.FindNext(h, &b))
        if (!IsDeletedBlockType(b.type) && std::string(b.type) == "FILE") live.push_back(b.name);
    Uint32 x = (Uint32)round * 2654435761u + 12345u;
    for (int i = 0;; ++i) {
        x = x * 1664525u + 1013904223u;
        if (live.size() > 20 || (!live.empty() && (x >> 20) % 3 == 0)) {
            size_t k = (x >> 4) % live.size();
            Say(out, '-', live[k]);
            if (DeleteBlock(&dpf, h, live[k].c_str(), "FILE") != 1) _exit(4);
            Say(out, 'D', live[k]);
            live.erase(live.begin() + (long)k);
        } else {
            std::string name = "r" + std::to_string(round) + "_" + std::to_string(i);
            Say(out, '+', name);
            if (AddBlockBytes(&dpf, h, name.c_str(), "FILE", ModeOf(name), Payload(name)) <= 0) _exit(5);
            Say(out, 'A', name);
            live.push_back(name);
        }
    }
}

// The writer in a process of its own: archive path, 1 when protected, round.
int WriterRole(const std::vector<std::string>& args) {
    if (args.size() != 3) return 2;
    RunWriter(args[0], args[1] == "1", atoi(args[2].c_str()), 1);
}
ChildRole writerRole("writer", WriterRole);

// The parent's account of one archive: blocks known live, and the block of an
// operation that the kill may have cut short (either outcome is right).
struct WriterModel {
    std::set<std::string> live;
    std::string uncertain;
    void Apply(const std::string& records) {
        uncertain.clear();
        size_t at = 0;
        for (size_t nl; (nl = records.find('\n', at)) != std::string::npos; at = nl + 1) {
            char what = records[at];
            std::string name = records.substr(at + 1, nl - at - 1);
            if (what == '+' || what == '-') uncertain = name;
            if (what == 'A') live.insert(name);
            if (what == 'D') live.erase(name);
            if (what == 'A' || what == 'D') uncertain.clear();
        }
    }
    // The check after a kill shows how the cut operation ended; later rounds
    // hold the archive to that outcome (a later writer may die before it
    // touches the archive at all).
    void Settle(bool uncertainBlockPresent) {
        if (uncertain.empty()) return;
        if (uncertainBlockPresent) live.insert(uncertain);
        else live.erase(uncertain);
        uncertain.clear();
    }
};

// Runs one writer on the archive and kills it inside its work: once it has
// started operation `startsBeforeKill` (counted from 1), after a pause of
// `pauseMicroseconds`. Its records up to its death; `status` is waitpid's.
std::string KillWriterInItsWork(const std::string& path, bool prot, int round, int startsBeforeKill,
                                useconds_t pauseMicroseconds, int* status) {
    ChildProcess writer;
    *status = -1;
    if (!writer.Start("writer", {path, prot ? "1" : "0", std::to_string(round)})) return std::string();
    std::string records, line;
    for (int starts = 0; starts < startsBeforeKill && writer.ReadLine(&line);) {
        records += line + "\n";
        if (line[0] == '+' || line[0] == '-') ++starts;
    }
    usleep(pauseMicroseconds);
    writer.Kill();
    records += writer.ReadRest();
    *status = writer.Wait();
    return records;
}

int KillRounds() {
    const char* env = getenv("KANDORIX_KILL_ROUNDS");
    return env && atoi(env) > 0 ? atoi(env) : 40;
}

TEST_F(Integrity, KilledWritersLeaveArchivesThatOpenWithEveryBlockTheyStored) {
    const bool kinds[] = {false, true};
    std::string paths[2];
    WriterModel models[2];
    // A stored block that no writer touches makes every archive large enough
    // for its CRC pass to be shared with helper threads, in each writer as in
    // this process.
    std::string ballast(320 * 1024, 0);
    for (size_t i = 0; i < ballast.size(); ++i) ballast[i] = (char)(i * 2654435761u >> 24);
    for (int k = 0; k < 2; ++k) {
        paths[k] = NewArchive(std::string("killed_") + Kind(kinds[k]), kinds[k]);
        int h = dpf->Open(paths[k].c_str());
        ASSERT_GT(Add(h, "ballast", "IMG", DPF_MODE_STORED, ballast), 0);
        dpf->Close(h);
    }
    int rounds = KillRounds(), refused = 0, recovered = 0, operations = 0;
    for (int round = 0; round < rounds; ++round) {
        int k = round % 2;
        bool prot = kinds[k];
        // A fresh process (not a fork of this one, whose threads it would
        // inherit without them): it is killed in its 1st to 8th operation,
        // 0 to 1.5 ms after that one started, however fast the machine is.
        int status = 0;
        std::string records = KillWriterInItsWork(paths[k], prot, round, 1 + (round * 5) % 8,
                                                  (useconds_t)((round * 7919u) % 1500u), &status);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
        operations += (int)std::count(records.begin(), records.end(), '\n') / 2;
        models[k].Apply(records);

        SCOPED_TRACE("round " + std::to_string(round) + ", " + Kind(prot));
        ClearLog();
        Kandorix_IStuffDPF check;
        if (prot) check.SetPassword(kPw, kPwLen);
        int h = check.Open(paths[k].c_str());
        if (h <= 0) {
            ++refused;
            ADD_FAILURE() << "the archive was refused: " << LogText();
            continue;
        }
        if (LogText().find("Warning:") != std::string::npos) ++recovered;
        WriterModel& m = models[k];
        for (const std::string& name : m.live) {
            if (name != m.uncertain) {
                EXPECT_EQ(LoadBlockBytes(&check, h, "FILE", name.c_str()), Payload(name)) << name;
            }
        }
        DPF_BlockData b;
        bool uncertainPresent = false;
        for (int r = check.FindFirst(h, &b); r == 1; r = check.FindNext(h, &b)) {
            if (!IsDeletedBlockType(b.type) && std::string(b.type) == "FILE") {
                EXPECT_TRUE(m.live.count(b.name) || b.name == m.uncertain) << "a block came back: " << b.name;
                if (b.name == m.uncertain) uncertainPresent = true;
            }
        }
        m.Settle(uncertainPresent);
        EXPECT_TRUE(LoadBlockBytes(&check, h, "IMG", "ballast") == ballast);
        check.Close(h);
    }
    std::cout << rounds << " writers killed after " << operations << " operations: " << refused
              << " archives refused, " << recovered << " opened after a recovery\n";
}

// ---------------------------------------------------------------------------
// The CRC pass
// ---------------------------------------------------------------------------
// Any program in a role of this suite's children: the role's arguments are
// the program and its own.
int ExecRole(const std::vector<std::string>& args) {
    if (args.empty()) return 127;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(0);
    execv(argv[0], argv.data());
    return 127;
}
ChildRole execRole("exec", ExecRole);

// The helpers end at Kandorix.Quit, and a second start and Open starts them
// again; a kit that is unloaded (dlclose) without Quit ends them at its unload.
// A program that loads the shared library counts its threads at each step (on
// sdl12-compat, helpers left running crashed at exit, after SDL2 was unloaded
// behind them, and on either SDL a helper still inside the unloaded library would).
TEST_F(Integrity, NoHelperOutlivesQuitOrTheUnloadedKit) {
    std::string p = Path("unload.dpf");
    int h = dpf->Create(p.c_str());
    ASSERT_GT(Add(h, "big", "FILE", DPF_MODE_STORED, std::string((size_t)1 << 20, 'u')), 0);
    dpf->Close(h);
    for (const char* mode : {"quit", "noquit"}) {
        SCOPED_TRACE(mode);
        ChildProcess kit;
        ASSERT_TRUE(kit.Start("exec", {KANDORIX_UNLOAD_KIT, KANDORIX_SHARED_LIBRARY, p, mode}));
        std::string line;
        kit.ReadLine(&line);
        int status = kit.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << "the program died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10-12, 30-32: no start, no Open, no helpers; 20, 40: threads after "
                                             "Quit; 51: threads after the unload";
        EXPECT_EQ(line, "unmapped");  // the library's code is gone: a helper left in it would crash
    }
}

// An application that forks after its helpers started: the child has none of
// their threads and starts helpers of its own at its first large Open, which
// check the whole file. (ThreadSanitizer refuses to start threads in a forked
// child of a process with threads, so its build leaves this case out.)
TEST_F(Integrity, AForkedChildChecksLargeArchivesWithHelpersOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts no thread in a forked child of a threaded process";
#endif
    std::string p = Path("forked.dpf"), bad = Path("forked_bad.dpf");
    int h = dpf->Create(p.c_str());
    std::string bytes((size_t)1 << 20, 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 2246822519u >> 24);
    ASSERT_GT(Add(h, "big", "FILE", DPF_MODE_STORED, bytes), 0);
    dpf->Close(h);
    std::string f = ReadFile(p);
    f[f.size() / 2] ^= 0x10;
    WriteFile(bad, f);
    ASSERT_GT(OpensFresh(p, false), 0);
    ASSERT_GT(ThreadsOfThisProcess(), 1);  // the helpers run from here on
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(120);  // a hung child dies
        int alone = ThreadsOfThisProcess();
        Kandorix_IStuffDPF in;
        int opened = in.Open(p.c_str());
        if (opened <= 0) _exit(1);
        in.Close(opened);
        if (in.Open(bad.c_str()) > 0) _exit(2);
        _exit(ThreadsOfThisProcess() > alone ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused the archive, 2: took the damaged one, 3: no helpers";
}

TEST_F(Integrity, LargeArchivesAreCheckedInPiecesThatAllCount) {
    std::string p = Path("large.dpf");
    int h = dpf->Create(p.c_str());
    std::string bytes(64 * 1024, 0);
    Uint32 x = 1;
    for (int i = 0; i < 100; ++i) {  // 6.4 MiB of stored bytes, above the size that splits the pass
        for (char& c : bytes) c = (char)((x = x * 1664525u + 1013904223u) >> 24);
        ASSERT_GT(Add(h, ("b" + std::to_string(i)).c_str(), "FILE", 1, bytes), 0);
    }
    dpf->Close(h);
    const std::string good = ReadFile(p);
    ASSERT_GT(good.size(), (size_t)6 << 20);
    EXPECT_EQ(HeaderCRC(p), BlocksCRC(good));
    EXPECT_GT(OpensFresh(p, false), 0);
    for (size_t at : {(size_t)kDPFFirstBlock + 100, good.size() / 2 - 1, good.size() / 2 + 300000, good.size() - 1}) {
        SCOPED_TRACE(at);
        std::string f = good;
        f[at] ^= 0x20;
        WriteFile(p, f);
        EXPECT_EQ(OpensFresh(p, false), 0);
    }
}

// The pass runs in 64 KiB pieces, shared with helper threads from four pieces
// on: archives ending just before, at and after a piece's end open, and a
// changed byte in the first or the last piece is seen.
TEST_F(Integrity, ArchivesEndingAroundAPieceBoundaryAreCheckedToTheLastByte) {
    const int64_t piece = 64 * 1024;
    for (int64_t pieces : {1, 3, 4, 5, 17}) {
        for (int64_t off : {-8, 0, 8}) {
            SCOPED_TRACE(std::to_string(pieces) + " pieces " + std::to_string(off));
            std::string p = Path("edge" + std::to_string(pieces) + "_" + std::to_string(off + 8) + ".dpf");
            int h = dpf->Create(p.c_str());
            std::string bytes((size_t)(pieces * piece + off - kDPFBlockPrefix), 0);
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 131 + pieces);
            ASSERT_GT(Add(h, "edge", "FILE", 1, bytes), 0);
            dpf->Close(h);
            const std::string good = ReadFile(p);
            ASSERT_EQ((int64_t)good.size(), kDPFFirstBlock + pieces * piece + off);
            EXPECT_GT(OpensFresh(p, false), 0);
            for (size_t at : {(size_t)kDPFFirstBlock + kDPFBlockPrefix + 1, good.size() - 1}) {
                std::string f = good;
                f[at] ^= 0x01;
                WriteFile(p, f);
                EXPECT_EQ(OpensFresh(p, false), 0) << at;
            }
        }
    }
}

// Helpers that have gone to sleep are woken by the next pass, helpers still
// watching join it at once: passes of either kind, in turn, see a changed byte
// in the last piece.
TEST_F(Integrity, PassesAfterTheHelpersSleptAndBackToBackCheckEveryPiece) {
    std::string p = Path("turns.dpf");
    int h = dpf->Create(p.c_str());
    std::string bytes((size_t)17 * 64 * 1024, 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 29);
    ASSERT_GT(Add(h, "turns", "FILE", 1, bytes), 0);
    dpf->Close(h);
    const std::string good = ReadFile(p);
    std::string bad = good;
    bad[bad.size() - 1] ^= 0x40;
    for (int turn = 0; turn < 8; ++turn) {
        SCOPED_TRACE(turn);
        // Longer than the helpers watch for work: a good file after it at
        // turns 0 and 6, a bad one at turn 3.
        if (turn % 3 == 0) usleep(5000);
        WriteFile(p, turn % 2 ? bad : good);
        EXPECT_EQ(OpensFresh(p, false) > 0, turn % 2 == 0);
    }
}

// Two threads open large archives at once (one pass holds the helpers, the
// other runs alone) while a third cuts one of the files short and puts it back:
// every Open answers a handle or 0, and the untouched archive always opens.
TEST_F(Integrity, PassesAtOnceAndAFileCutDuringThePassGiveAnswersNotCrashes) {
    std::string steady = Path("steady.dpf"), cut = Path("cut.dpf");
    int h = dpf->Create(steady.c_str());
    std::string bytes(64 * 1024, 0);
    for (int i = 0; i < 48; ++i) {
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = (char)(k * 7 + i);
        ASSERT_GT(Add(h, ("b" + std::to_string(i)).c_str(), "FILE", 1, bytes), 0);
    }
    dpf->Close(h);
    const std::string good = ReadFile(steady);
    WriteFile(cut, good);
    std::atomic<bool> stop(false);
    std::atomic<int> steadyFailed(0), cutOpened(0), cutRefused(0);
    std::thread cutter([&] {
        for (int i = 0; !stop; ++i) {
            FILE* f = fopen(cut.c_str(), "r+b");
            if (!f) continue;
            if (ftruncate(fileno(f), (off_t)(good.size() / (2 + i % 5))) != 0) ADD_FAILURE();
            fclose(f);
            WriteFile(cut, good);
        }
    });
    std::thread other([&] {
        for (int i = 0; i < 40; ++i)
            if (OpensFresh(steady, false) <= 0) steadyFailed++;
    });
    for (int i = 0; i < 40; ++i) (OpensFresh(cut, false) > 0 ? cutOpened : cutRefused)++;
    other.join();
    stop = true;
    cutter.join();
    EXPECT_EQ(steadyFailed.load(), 0);
    EXPECT_EQ(cutOpened + cutRefused, 40);
    WriteFile(cut, good);
    EXPECT_GT(OpensFresh(cut, false), 0);
}

}  // namespace
