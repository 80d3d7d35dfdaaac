// Shapes that every user of archives shares, built on the archive's public
// interface only: the archive name for messages, appending one block, and a
// holder that frees a loaded block's data on every return path.
#ifndef KANDORIX_ARCHIVE_ACCESS_H
#define KANDORIX_ARCHIVE_ACCESS_H

#include "core/Core.h"

// Archive file name for messages: empty for a handle that names no open
// archive, or when the archive interface does not exist.
static inline const char* ArchiveFileName(int dpf) {
    const char* name = IStuffDPF ? IStuffDPF->GetFilename(dpf) : 0;
    return name ? name : "";
}

// Appends one block through the archive interface; the AddData result.
static inline int AddArchiveBlock(int dpf, const char* name, const char* type, Uint8 mode, const void* data,
                                  Uint32 size) {
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    CopyBounded(blk.name, name, sizeof(blk.name));
    CopyBounded(blk.type, type, sizeof(blk.type));
    blk.mode = mode;
    blk.size = size;
    blk.data = (char*)data;
    return IStuffDPF->AddData(dpf, &blk);
}


// A loaded block whose data is freed when the holder ends (block data is an
// array from new[], which is what IStuffDPF->FreeBlock releases too).
class BlockHolder {
public:
    BlockHolder() { memset(&blk, 0, sizeof(blk)); }
    ~BlockHolder() { Free(); }
    void Free() {
        delete[] blk.data;
        blk.data = 0;
    }
    DPF_BlockData blk;

private:
    BlockHolder(const BlockHolder&);
    BlockHolder& operator=(const BlockHolder&);
};

#endif
