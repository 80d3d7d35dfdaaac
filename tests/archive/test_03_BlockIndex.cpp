// The block index behind Search, LoadBlock and AddData: its answers are those
// of walking the archive from its first block (the first block of a type and
// name in file order, the enumeration cursor left where the walk leaves it),
// through additions, deletions, repeated names and changes made elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "archive/Archive.h"
#include "TestSupport.h"

namespace {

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
};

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
