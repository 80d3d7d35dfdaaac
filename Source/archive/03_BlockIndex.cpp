// The block index of an archive: the blocks that a normal-access walk finds,
// in file order and hashed by (type, name), kept in memory so that Search,
// the counts and the checks before a write do not rescan the file, also across
// a Close and the next Open of a file that did not change. It is checked
// against the file's stamp (identity, length and times) before every use.
#include "archive/Archive.h"

#include <stdlib.h>
#include <sys/stat.h>

static const int kMaxIndexEntries = 1 << 16;  // about 10 MiB; beyond this, plain scanning

// FNV-1a over the type and the name, each within its field.
static Uint32 KeyHash(const DPF_BlockData& d) {
    Uint32 h = 2166136261u;
    for (size_t i = 0; i < sizeof(d.type) && d.type[i]; ++i) h = (h ^ (unsigned char)d.type[i]) * 16777619u;
    h = (h ^ 0xFFu) * 16777619u;  // no name byte is 0xFF's stand-in for the end of the type
    for (size_t i = 0; i < sizeof(d.name) && d.name[i]; ++i) h = (h ^ (unsigned char)d.name[i]) * 16777619u;
    return h;
}

// Bucket chains hold their entries in file order, so the first entry of a
// chain with the asked type and name is the first such block of the file.
static void LinkEntry(sBlockIndex& ix, int i) {
    sIndexEntry& e = ix.entries[i];
    int* at = &ix.buckets[e.hash & (Uint32)(ix.bucketCount - 1)];
    while (*at >= 0 && *at < i) at = &ix.entries[*at].next;
    e.next = *at;
    *at = i;
}

static void UnlinkEntry(sBlockIndex& ix, int i) {
    int* at = &ix.buckets[ix.entries[i].hash & (Uint32)(ix.bucketCount - 1)];
    while (*at >= 0 && *at != i) at = &ix.entries[*at].next;
    if (*at == i) *at = ix.entries[i].next;
}

// Keeps at most one entry per bucket on average once `entries` are indexed,
// relinking the entries already there on growth.
static int GrowBuckets(sBlockIndex& ix, int entries) {
    if (entries <= ix.bucketCount) return 1;
    int n = ix.bucketCount ? ix.bucketCount * 2 : 64;
    int* grown = (int*)realloc(ix.buckets, sizeof(int) * (size_t)n);
    if (!grown) return 0;
    ix.buckets = grown;
    ix.bucketCount = n;
    for (int b = 0; b < n; ++b) ix.buckets[b] = -1;
    for (int i = 0; i < ix.count; ++i) LinkEntry(ix, i);
    return 1;
}

static int GrowEntries(sBlockIndex& ix) {
    if (ix.count < ix.capacity) return 1;
    if (ix.capacity >= kMaxIndexEntries) return 0;
    int capacity = ix.capacity ? ix.capacity * 2 : 64;
    sIndexEntry* grown = (sIndexEntry*)realloc(ix.entries, sizeof(sIndexEntry) * (size_t)capacity);
    if (!grown) return 0;
    ix.entries = grown;
    ix.capacity = capacity;
    return 1;
}

// Appends the block whose deciphered header is given; 0 when memory ran out.
static int AppendEntry(sBlockIndex& ix, int64_t dataPos, const unsigned char* header) {
    if (!GrowEntries(ix) || !GrowBuckets(ix, ix.count + 1)) return 0;
    sIndexEntry& e = ix.entries[ix.count];
    e.dataPos = dataPos;
    memcpy(e.header, header, sizeof(e.header));
    DescribeBlock(header, &e.desc);
    e.hash = KeyHash(e.desc);
    LinkEntry(ix, ix.count++);
    return 1;
}

void cInternalStuffDPF::DropIndex(int s) {
    if (searchSlot == s) searchSlot = -1;
    index[s].count = 0;
    index[s].valid = 0;
    index[s].lastHit = -1;
    for (int b = 0; b < index[s].bucketCount; ++b) index[s].buckets[b] = -1;
}

void cInternalStuffDPF::DropAllIndexes() {
    for (int i = 0; i < kDPFSlots; ++i) DropIndex(i);
}

void cInternalStuffDPF::StampIndex(int s) {
    struct stat st;
    if (fstat(slot[s].fd, &st) != 0) {
        DropIndex(s);
        return;
    }
    index[s].stamp = StampOf(st);
}

int cInternalStuffDPF::IndexIsCurrent(int s) {
    struct stat st;
    const sBlockIndex& ix = index[s];
    return ix.valid && fstat(slot[s].fd, &st) == 0 && SameStamp(StampOf(st), ix.stamp);
}

// Builds the index with the very walk that Search would make, so that both
// give the same blocks; only normal access is indexed.
int cInternalStuffDPF::IndexUsable(int dpf, int s) {
    if (accessMode || (slot[s].isProtected && !passwordLength)) return 0;
    if (IndexIsCurrent(s)) return 1;
    DropIndex(s);
    sBlockIndex& ix = index[s];
    ix.contiguous = ix.plausible = 1;
    int64_t expected = kDPFFirstBlock;  // where the next block starts when the blocks tile the file
    DPF_BlockData cur;
    int r = Find(dpf, &cur, 0);
    for (; r == 1; r = Find(dpf, &cur, 1)) {
        if (!AppendEntry(ix, cursor, blockHeader)) {
            DropIndex(s);
            return 0;
        }
        int overflow;
        Uint32 padded = PaddedSize(cur.storedSize, &overflow);
        if (overflow || cursor - kDPFBlockPrefix != expected) ix.contiguous = 0;
        if (!PlausibleBlockHeader(blockHeader)) ix.plausible = 0;
        expected = cursor + (int64_t)padded;
    }
    ix.endResult = r;
    ix.contiguous = ix.contiguous && r == 0 && expected == ArchiveEnd(s);
    ix.valid = 1;
    StampIndex(s);
    return ix.valid;
}

// The first entry from i on along its chain with query's type and name, -1.
static int MatchFrom(const sBlockIndex& ix, int i, Uint32 h, const DPF_BlockData& query) {
    for (; i >= 0; i = ix.entries[i].next)
        if (ix.entries[i].hash == h && SameBlock(ix.entries[i].desc, query)) return i;
    return -1;
}

int cInternalStuffDPF::IndexFind(int s, const DPF_BlockData& query) {
    const sBlockIndex& ix = index[s];
    if (!ix.bucketCount) return -1;
    Uint32 h = KeyHash(query);
    return MatchFrom(ix, ix.buckets[h & (Uint32)(ix.bucketCount - 1)], h, query);
}

int cInternalStuffDPF::IndexFindAfter(int s, int entry, const DPF_BlockData& query) {
    const sBlockIndex& ix = index[s];
    return MatchFrom(ix, ix.entries[entry].next, KeyHash(query), query);
}

int cInternalStuffDPF::IndexEntryOnDisk(int s, const sIndexEntry& e) {
    unsigned char prefix[kDPFBlockPrefix];
    if (ReadFullAt(slot[s].fd, prefix, sizeof(prefix), e.dataPos - kDPFBlockPrefix) != (int64_t)sizeof(prefix))
        return 0;
    if (slot[s].isProtected) BFDecrypt(prefix + kDPFMarkerSize, kDPFBlockHeaderSize / 8);
    return memcmp(prefix, kDPFBlockMarker, kDPFMarkerSize) == 0 &&
           memcmp(prefix + kDPFMarkerSize, e.header, kDPFBlockHeaderSize) == 0;
}

// After a walk that ran past the last block: the state that FindNext leaves.
void cInternalStuffDPF::IndexEndState(int s) {
    const sBlockIndex& ix = index[s];
    memset(blockHeader, 0, sizeof(blockHeader));
    if (ix.count == 0) {
        cursor = 0;
        return;
    }
    const sIndexEntry& last = ix.entries[ix.count - 1];
    cursor = last.dataPos + last.desc.storedSize;
    currentStoredSize = last.desc.storedSize;
}

// An append extends the index only when the walk ended cleanly at the old
// end of the file, where a rescan would find the new block next.
int cInternalStuffDPF::IndexCanExtend(int s, int64_t oldLength, int current) {
    if (!current || index[s].endResult != 0 || index[s].stamp.size != oldLength) return 0;
    const sBlockIndex& ix = index[s];
    if (ix.count == 0) return oldLength == kDPFFirstBlock;
    const sIndexEntry& last = ix.entries[ix.count - 1];
    int overflow;
    Uint32 padded = PaddedSize(last.desc.storedSize, &overflow);
    return !overflow && last.dataPos + (int64_t)padded == oldLength;
}

// The appended block's header is in blockHeader; it is plausible and follows
// the last block, so the structure flags stay as they were.
void cInternalStuffDPF::IndexAppended(int s, int64_t oldLength, int canExtend) {
    if (!canExtend || !AppendEntry(index[s], oldLength + kDPFBlockPrefix, blockHeader)) {
        DropIndex(s);
        return;
    }
    StampIndex(s);
}

// The entry of the block whose data starts at dataPos (the last Search hit,
// or found among the entries, which are in file order), -1 when none.
static int EntryAt(const sBlockIndex& ix, int64_t dataPos) {
    if (ix.lastHit >= 0 && ix.lastHit < ix.count && ix.entries[ix.lastHit].dataPos == dataPos) return ix.lastHit;
    int lo = 0, hi = ix.count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int64_t at = ix.entries[mid].dataPos;
        if (at == dataPos) return mid;
        if (at < dataPos)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// The block whose data starts at dataPos was marked deleted (header: its new
// header): it moves to the chain of its new type and name.
void cInternalStuffDPF::IndexDeleted(int s, int64_t dataPos, const unsigned char* header) {
    sBlockIndex& ix = index[s];
    int i = EntryAt(ix, dataPos);
    if (i < 0) {
        DropIndex(s);
        return;
    }
    UnlinkEntry(ix, i);
    sIndexEntry& e = ix.entries[i];
    memcpy(e.header, header, sizeof(e.header));
    DescribeBlock(header, &e.desc);
    e.hash = KeyHash(e.desc);
    LinkEntry(ix, i);
    StampIndex(s);
}

// `current`: the index was found current in this operation. Never builds the
// index itself: that walk would move the shared cursor.
int cInternalStuffDPF::IndexTiles(int s, int current) {
    if (accessMode || !current || !index[s].valid) return -1;
    return index[s].contiguous && (!slot[s].isProtected || index[s].plausible);
}
