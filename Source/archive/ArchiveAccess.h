// Shapes that every user of archives shares, built on the archive's public
// interface only: the archive name for messages, appending one block, running
// an operation on an archive file opened (or created) for it, and a holder
// that frees a loaded block's data on every return path. It lives with the
// archive, which defines what it declares; its users are the rooms above the
// archive and the core's XML documents, which may live in archive blocks (the
// one place the core reaches up, and only through these shapes).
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

// Defined by the archive itself: stores blk (as AddData does) in place of the
// live blocks of its name and type. The new block is written first and the old
// ones are marked deleted only then, so a process killed at any moment leaves a
// block of that name that loads, with the old content or the new, and a failed
// replacement leaves the old block the one that is read. The stored length, or
// 0 with the reason logged.
int ReplaceArchiveBlock(int dpf, DPF_BlockData* blk);

// How an operation on an archive file reaches it: the file must exist
// (ARCHIVE_OPEN), or it is created when it does not (ARCHIVE_OPEN_OR_CREATE).
enum eArchiveAccess { ARCHIVE_OPEN, ARCHIVE_OPEN_OR_CREATE };

// Opens (or creates) the archive file, runs op(handle) and closes it again:
// op's result, or `failure` when the file name is null, the archive interface
// does not exist or the archive cannot be opened or created.
template <typename R, typename Op>
R WithArchiveFile(const char* file, eArchiveAccess how, R failure, Op op) {
    if (!file || !IStuffDPF) return failure;
    int dpf =
        (how == ARCHIVE_OPEN_OR_CREATE && access(file, F_OK) != 0) ? IStuffDPF->Create(file) : IStuffDPF->Open(file);
    if (dpf <= 0) return failure;  // Create reports -1, Open 0
    R result = op(dpf);
    IStuffDPF->Close(dpf);
    return result;
}

// A block's data from LoadBlock (or a buffer that replaces it), freed when the
// holder ends. It releases the data as IStuffDPF->FreeBlock does (block data
// is an array from new[]), also when the archive interface is gone.
class BlockHolder {
public:
    BlockHolder() { memset(&blk, 0, sizeof(blk)); }
    ~BlockHolder() { Free(); }
    void Free() {
        delete[] blk.data;
        blk.data = 0;
    }
    // Frees the data held and takes `data` (from new[]) of `size` bytes instead.
    void Adopt(char* data, Uint32 size) {
        Free();
        blk.data = data;
        blk.size = size;
    }
    DPF_BlockData blk;

private:
    BlockHolder(const BlockHolder&);
    BlockHolder& operator=(const BlockHolder&);
};

#endif
