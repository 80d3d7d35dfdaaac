// The block index behind Search, LoadBlock and AddData: its answers are those
// of walking the archive from its first block (the first block of a type and
// name in file order, the enumeration cursor left where the walk leaves it),
// through additions, deletions, repeated names and changes made elsewhere;
// and an unchanged archive keeps its index from one opening to the next.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "archive/Archive.h"
#include "TestSupport.h"

namespace {

const unsigned char kPw[] = "index password";
const unsigned char kWrongPw[] = "wrong password";
const int kPwLen = 14;

class BlockIndex : public ArchiveTest {
protected:
    BlockIndex() : ArchiveTest("index.log") {}

    // The walk's answer: the position (from 0) of the first block with that
    // type and name, -1 when none has them, and the blocks in file order.
    int Walk(int h, const char* type, const char* name, std::vector<DPF_BlockData>* all) {
        all->clear();
        int first = -1;
        DPF_BlockData b;
        for (int r = dpf->FindFirst(h, &b); r == 1; r = dpf->FindNext(h, &b)) {
            if (first < 0 && strcmp(b.type, type) == 0 && strcmp(b.name, name) == 0) first = (int)all->size();
            all->push_back(b);
        }
        return first;
    }

    // Search must give the walk's block, and FindNext must go on after it
    // (after a miss, the enumeration is at its end).
    void ExpectWalkAnswer(int h, const char* type, const char* name) {
        SCOPED_TRACE(std::string(type) + "/" + name);
        std::vector<DPF_BlockData> all;
        int first = Walk(h, type, name, &all);
        DPF_BlockData q = MakeBlock(name, type);
        ASSERT_EQ(dpf->Search(h, &q), first >= 0 ? 1 : 0);
        DPF_BlockData next;
        if (first < 0) {
            EXPECT_EQ(dpf->FindNext(h, &next), 0);
            return;
        }
        EXPECT_EQ(memcmp(&q, &all[(size_t)first], sizeof(q)), 0);
        if ((size_t)first + 1 < all.size()) {
            ASSERT_EQ(dpf->FindNext(h, &next), 1);
            EXPECT_STREQ(next.name, all[(size_t)first + 1].name);
        } else {
            EXPECT_EQ(dpf->FindNext(h, &next), 0);
        }
    }

    // A load by the archive's file name, as every loader given a file name
    // makes it: Open, LoadBlock, Close. The block's bytes, and in *reads what
    // the process read meanwhile.
    std::string LoadByName(const std::string& p, const char* name, ProcessReads* reads = nullptr) {
        ProcessReads before = ReadsSoFar();
        int h = dpf->Open(p.c_str());
        std::string got = h > 0 ? Load(h, "FILE", name) : "(not opened)";
        dpf->Close(h);
        ProcessReads after = ReadsSoFar();
        if (reads) *reads = {after.bytes - before.bytes, after.calls - before.calls};
        return got;
    }
};

// Opening an archive again used to walk every block header to rebuild the
// index, one read or two per block, for each load by file name.
TEST_F(BlockIndex, AnUnchangedArchiveKeepsItsIndexFromOneOpeningToTheNext) {
    const int kBlocks = 4096;
    std::string plain = Path("many.dpf");
    int h = dpf->Create(plain.c_str());
    for (int i = 0; i < kBlocks; ++i)
        ASSERT_GT(Add(h, ("b" + std::to_string(i)).c_str(), "FILE", 1, "v" + std::to_string(i)), 0);
    dpf->Close(h);
    ASSERT_EQ(dpf->Protect(plain.c_str(), kPw, kPwLen), 1);
    for (std::string p : {plain, Path("many_secure.dpf")}) {
        SCOPED_TRACE(p);
        if (p != plain) dpf->SetPassword(kPw, kPwLen);
        EXPECT_EQ(LoadByName(p, "b1"), "v1");  // the first opening of the protected copy checks and indexes it
        for (int i : {kBlocks - 1, 0, kBlocks / 2}) {
            ProcessReads reads;
            EXPECT_EQ(LoadByName(p, ("b" + std::to_string(i)).c_str(), &reads), "v" + std::to_string(i));
            EXPECT_LT(reads.calls, 16u);  // the identifier, the header and the block
            EXPECT_LT(reads.bytes, 64u * 1024);
        }
    }
}

// The index a slot keeps serves only the very file it was read from, as the
// password deciphered it: a change made elsewhere (even in place, with the
// times set back) or another password makes the next opening read it anew.
TEST_F(BlockIndex, AKeptIndexIsNeverUsedForAChangedFileOrAnotherPassword) {
    std::string p = Path("kept.dpf");
    auto setTimesBack = [&](const struct stat& was) {
        struct timespec times[2] = {was.st_atim, was.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* type;
        const char* name;  // a block whose answer the change alters
    } cases[] = {
        {"a block deleted in place through another opening",
         [&] {
             Kandorix_IStuffDPF other;
             int o = other.Open(p.c_str());
             ASSERT_EQ(DeleteBlock(&other, o, "b7", "FILE"), 1);
             other.Close(o);
         },
         "DELETED", "?7"},
        {"a copy with a block renamed, moved into place",
         [&] {
             std::string f = ReadFile(p);
             size_t at = f.find(std::string("b7\0", 3));
             ASSERT_NE(at, std::string::npos);
             f[at] = 'c';
             WriteFile(p + ".new", f);
             FixArchiveCRC(dpf, p + ".new");
             ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
         },
         "FILE", "c7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int h = dpf->Create(p.c_str());
        for (int i = 0; i < 20; ++i) Add(h, ("b" + std::to_string(i)).c_str(), "FILE", 1, "v" + std::to_string(i));
        dpf->Close(h);
        ASSERT_EQ(LoadByName(p, "b7"), "v7");  // kept from here on
        struct stat was;
        ASSERT_EQ(stat(p.c_str(), &was), 0);
        LetFileTimesMoveOn(p);
        c.change();
        setTimesBack(was);
        h = dpf->Open(p.c_str());
        ASSERT_GT(h, 0);
        ExpectWalkAnswer(h, c.type, c.name);
        ExpectWalkAnswer(h, "FILE", "b7");
        EXPECT_EQ(dpf->GetNumDelBlocks(h), strcmp(c.type, "DELETED") == 0 ? 1 : 0);
        dpf->Close(h);
    }
    // A protected archive indexed under its password, opened again under
    // another one, shows no block; under its own it shows them all again.
    ASSERT_EQ(dpf->Protect(p.c_str(), kPw, kPwLen), 1);
    std::string secure = Path("kept_secure.dpf");
    dpf->SetPassword(kPw, kPwLen);
    EXPECT_EQ(LoadByName(secure, "b3"), "v3");
    dpf->SetPassword(kWrongPw, kPwLen);
    EXPECT_EQ(LoadByName(secure, "b3"), "");
    dpf->SetPassword(kPw, kPwLen);
    EXPECT_EQ(LoadByName(secure, "b3"), "v3");
}

// Three archives of the same block names and lengths through the table's two
// slots: every load gives the bytes of the archive it names.
TEST_F(BlockIndex, KeptIndexesStayWithTheirArchivesThroughTheTwoSlots) {
    const char* archives[] = {"x.dpf", "y.dpf", "z.dpf"};
    for (const char* a : archives) {
        int h = dpf->Create(Path(a).c_str());
        for (int i = 0; i < 30; ++i)
            Add(h, ("n" + std::to_string(i)).c_str(), "FILE", 1, std::string(1, a[0]) + std::to_string(i % 10));
        dpf->Close(h);
    }
    for (int round = 0; round < 24; ++round) {
        const char* a = archives[(round * 5 / 3) % 3];
        int i = (round * 7) % 30;
        EXPECT_EQ(LoadByName(Path(a), ("n" + std::to_string(i)).c_str()), std::string(1, a[0]) + std::to_string(i % 10))
            << "round " << round;
    }
}

TEST_F(BlockIndex, AnswersAreThoseOfTheWalkThroughAddsDeletesAndRepeatedNames) {
    std::string p = Path("idx.dpf");
    int h = dpf->Create(p.c_str());
    const char* types[] = {"IMG", "FILE", "SND"};
    for (int i = 0; i < 400; ++i)
        ASSERT_GT(Add(h, ("n" + std::to_string(i % 150)).c_str(), types[i / 150], i % 3, std::string(i % 50 + 1, 'x')),
                  0);
    // Two live blocks of one type and name (as a foreign writer can leave):
    // the first in file order answers until it is deleted.
    dpf->Close(h);
    std::string f = ReadFile(p);
    Uint32 stored = GetLE32((const unsigned char*)f.data() + 520 + 16 + kBlkStoredSize);
    WriteFile(p, f + f.substr(520, 80 + ((stored + 7) & ~7u)));  // block 0 (n0/IMG) once more
    FixCRC(p);
    h = dpf->Open(p.c_str());
    ASSERT_GT(h, 0);
    ExpectWalkAnswer(h, "IMG", "n0");
    EXPECT_EQ(Load(h, "IMG", "n0"), "x");
    ASSERT_EQ(Delete(h, "n0", "IMG"), 1);
    ExpectWalkAnswer(h, "IMG", "n0");  // now the copy at the end
    ASSERT_EQ(Delete(h, "n0", "IMG"), 1);
    ExpectWalkAnswer(h, "IMG", "n0");
    // Deleted blocks share names: "?0" is now three blocks of type DELETED.
    ASSERT_EQ(Delete(h, "n0", "FILE"), 1);
    ExpectWalkAnswer(h, "DELETED", "?0");
    Uint32 x = 7;
    for (int step = 0; step < 600; ++step) {
        x = x * 1664525u + 1013904223u;
        std::string name = "n" + std::to_string((x >> 8) % 170);
        const char* type = types[(x >> 20) % 3];
        switch ((x >> 28) % 4) {
            case 0:
                Delete(h, name.c_str(), type);
                break;
            case 1:
                Add(h, name.c_str(), type, 1, name);
                break;
            default:
                break;
        }
        ExpectWalkAnswer(h, type, name.c_str());
        if (step % 50 == 0) ExpectWalkAnswer(h, "DELETED", ("?" + name.substr(1)).c_str());
        if (HasFatalFailure()) return;
    }
    dpf->Close(h);
}

TEST_F(BlockIndex, ChangesThroughAnotherOpeningAreSeen) {
    std::string p = Path("two.dpf");
    int h = dpf->Create(p.c_str());
    for (int i = 0; i < 50; ++i) Add(h, ("b" + std::to_string(i)).c_str(), "FILE", 1, "v1");
    ASSERT_EQ(dpf->Flush(h), 1);
    ExpectWalkAnswer(h, "FILE", "b7");
    Kandorix_IStuffDPF other;
    int o = other.Open(p.c_str());
    ASSERT_GT(o, 0);
    ASSERT_EQ(DeleteBlock(&other, o, "b7", "FILE"), 1);    // in place: same length
    ASSERT_GT(AddBlockBytes(&other, o, "b7", "FILE", 1, "v2"), 0);  // appended
    ExpectWalkAnswer(h, "FILE", "b7");
    EXPECT_EQ(Load(h, "FILE", "b7"), "v2");
    ASSERT_EQ(DeleteBlock(&other, o, "b9", "FILE"), 1);
    EXPECT_EQ(Load(h, "FILE", "b9"), "");  // the hit is read back before it is trusted
    ExpectWalkAnswer(h, "DELETED", "?9");
    EXPECT_EQ(dpf->GetNumDelBlocks(h), 2);
    other.Close(o);
    dpf->Close(h);
}

}  // namespace
