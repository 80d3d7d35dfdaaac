// The block index of an open archive: the blocks that a normal-access walk
// finds, kept in memory so that Search and the counts do not rescan the file,
// checked against the file's length, time and identity before every use.
#include "archive/Archive.h"

#include <stdlib.h>
#include <sys/stat.h>

static const int kMaxIndexEntries = 1 << 16;  // about 9 MiB; beyond this, plain scanning

void cInternalStuffDPF::DropIndex(int s) {
    index[s].count = 0;
    index[s].valid = 0;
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
    index[s].length = (int64_t)st.st_size;
    index[s].mtimeSec = (int64_t)st.st_mtim.tv_sec;
    index[s].mtimeNsec = st.st_mtim.tv_nsec;
    index[s].inode = st.st_ino;
}

int cInternalStuffDPF::IndexIsCurrent(int s) {
    struct stat st;
    const sBlockIndex& ix = index[s];
    return ix.valid && fstat(slot[s].fd, &st) == 0 && (int64_t)st.st_size == ix.length &&
           (int64_t)st.st_mtim.tv_sec == ix.mtimeSec && st.st_mtim.tv_nsec == ix.mtimeNsec && st.st_ino == ix.inode;
}

static int GrowIndex(sBlockIndex& ix) {
    if (ix.count < ix.capacity) return 1;
    if (ix.capacity >= kMaxIndexEntries) return 0;
    int capacity = ix.capacity ? ix.capacity * 2 : 64;
    sIndexEntry* grown = (sIndexEntry*)realloc(ix.entries, sizeof(sIndexEntry) * (size_t)capacity);
    if (!grown) return 0;
    ix.entries = grown;
    ix.capacity = capacity;
    return 1;
}

// Builds the index with the very walk that Search would make, so that both
// give the same blocks; only normal access is indexed.
int cInternalStuffDPF::IndexUsable(int dpf, int s) {
    if (accessMode || (slot[s].isProtected && !passwordLength)) return 0;
    if (IndexIsCurrent(s)) return 1;
    DropIndex(s);
    sBlockIndex& ix = index[s];
    DPF_BlockData cur;
    int r = Find(dpf, &cur, 0);
    for (; r == 1; r = Find(dpf, &cur, 1)) {
        if (!GrowIndex(ix)) {
            DropIndex(s);
            return 0;
        }
        sIndexEntry& e = ix.entries[ix.count++];
        e.dataPos = cursor;
        memcpy(e.header, blockHeader, sizeof(e.header));
        e.desc = cur;
    }
    ix.endResult = r;
    ix.valid = 1;
    StampIndex(s);
    return ix.valid;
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
int cInternalStuffDPF::IndexCanExtend(int s, int64_t oldLength) {
    if (!IndexIsCurrent(s) || index[s].endResult != 0 || index[s].length != oldLength) return 0;
    const sBlockIndex& ix = index[s];
    if (ix.count == 0) return oldLength == kDPFFirstBlock;
    const sIndexEntry& last = ix.entries[ix.count - 1];
    int overflow;
    Uint32 padded = PaddedSize(last.desc.storedSize, &overflow);
    return !overflow && last.dataPos + (int64_t)padded == oldLength;
}

void cInternalStuffDPF::IndexAppended(int s, int64_t oldLength, int canExtend) {
    sBlockIndex& ix = index[s];
    if (!canExtend || !GrowIndex(ix)) {
        DropIndex(s);
        return;
    }
    sIndexEntry& e = ix.entries[ix.count++];
    e.dataPos = oldLength + kDPFBlockPrefix;
    memcpy(e.header, blockHeader, sizeof(e.header));
    memset(&e.desc, 0, sizeof(e.desc));
    memcpy(e.desc.name, blockHeader + kBlkName, kBlkNameSize);
    e.desc.name[kBlkNameSize - 1] = 0;
    memcpy(e.desc.type, blockHeader + kBlkType, kBlkTypeSize);
    e.desc.type[kBlkTypeSize - 1] = 0;
    e.desc.mode = blockHeader[kBlkMode];
    e.desc.size = GetLE32(blockHeader + kBlkSize);
    e.desc.storedSize = GetLE32(blockHeader + kBlkStoredSize);
    StampIndex(s);
}

void cInternalStuffDPF::IndexDeleted(int s) {
    sBlockIndex& ix = index[s];
    for (int i = 0; i < ix.count; ++i) {
        sIndexEntry& e = ix.entries[i];
        if (e.dataPos != cursor) continue;
        memcpy(e.header, blockHeader, sizeof(e.header));
        memcpy(e.desc.type, blockHeader + kBlkType, kBlkTypeSize);
        e.desc.type[kBlkTypeSize - 1] = 0;
        e.desc.name[0] = (char)blockHeader[kBlkName];
        StampIndex(s);
        return;
    }
    DropIndex(s);
}
