// Block operations on an open archive: enumeration by marker scanning, search
// by name and type, loading (deciphering, unscrambling, decompression),
// appending, deletion marks, counts and sizes, password and access mode.
#include "archive/Archive.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <ucl/ucl.h>

#include <memory>
#include <new>

static const char kDeletedType[kBlkTypeSize] = {'D', 'E', 'L', 'E', 'T', 'E', 'D', 0};

// ---------------------------------------------------------------------------
// Headers
// ---------------------------------------------------------------------------
void DescribeBlock(const unsigned char* header, DPF_BlockData* out) {
    memset(out, 0, sizeof(*out));
    memcpy(out->name, header + kBlkName, kBlkNameSize);
    out->name[kBlkNameSize - 1] = 0;
    memcpy(out->type, header + kBlkType, kBlkTypeSize);
    out->type[kBlkTypeSize - 1] = 0;
    out->mode = header[kBlkMode];
    out->size = GetLE32(header + kBlkSize);
    out->storedSize = GetLE32(header + kBlkStoredSize);
    out->data = 0;
}

int PlausibleBlockHeader(const unsigned char* h) {
    static const unsigned char kZero[12] = {0};
    return memchr(h + kBlkName, 0, kBlkNameSize) && memchr(h + kBlkType, 0, kBlkTypeSize) && h[kBlkMode] <= 2 &&
           memcmp(h + kBlkMode + 1, kZero, 3) == 0 && memcmp(h + kBlkReserved, kZero, 12) == 0;
}

// A deleted block carries "DELETED" in its whole type field and "?" as the
// first character of its name; nothing else of the header changes.
void MarkBlockHeaderDeleted(const unsigned char* header, unsigned char* out) {
    memcpy(out, header, kDPFBlockHeaderSize);
    memcpy(out + kBlkType, kDeletedType, kBlkTypeSize);
    out[kBlkName] = '?';
}

// ---------------------------------------------------------------------------
// Enumeration
// ---------------------------------------------------------------------------
// Scans [pos, end) for the next block marker through a buffer (the same result
// as reading byte by byte): 1 with *at set, 0 at the end, 2 on error.
static int ScanForMarker(int fd, int64_t pos, int64_t end, int64_t* at) {
    unsigned char buf[4096];
    for (;;) {
        if (pos >= end) return 0;
        size_t want = end - pos < (int64_t)sizeof(buf) ? (size_t)(end - pos) : sizeof(buf);
        int64_t got = ReadFullAt(fd, buf, want, pos);
        if (got < 0) return 2;
        if (got == 0) return 0;
        size_t n = (size_t)got, off = 0;
        int refill = 0;
        while (off < n) {
            const unsigned char* hit = (const unsigned char*)memchr(buf + off, 0xB7, n - off);
            if (!hit) {
                off = n;
                break;
            }
            size_t i = (size_t)(hit - buf);
            if (n - i < (size_t)kDPFMarkerSize) {
                if (n < sizeof(buf)) return 0;  // the archive ends inside these bytes
                off = i;
                refill = 1;
                break;
            }
            if (memcmp(hit, kDPFBlockMarker, kDPFMarkerSize) == 0) {
                *at = pos + (int64_t)i;
                return 1;
            }
            off = i + 1;
        }
        if (!refill && n < sizeof(buf)) return 0;
        pos += (int64_t)off;
    }
}

int cInternalStuffDPF::Find(int dpf, DPF_BlockData* out, int next) {
    int s = SlotOf(dpf);
    if (s < 0) return 2;
    if (slot[s].isProtected && !passwordLength)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Find(%d)] Error: the given DPF is protected and the key was not set.\n",
                         dpf);
    memset(blockHeader, 0, sizeof(blockHeader));
    int64_t pos;
    if (!next) {
        cursor = 0;
        pos = kDPFFirstBlock;
    } else {
        if (!accessMode) cursor += currentStoredSize;
        pos = cursor < (int64_t)kDPFFirstBlock ? (int64_t)kDPFFirstBlock : cursor;
    }
    int fd = slot[s].fd;
    // A torn tail left by a killed writer is not part of the archive.
    int64_t end = slot[s].tailAt >= 0 ? slot[s].tailAt : INT64_MAX;
    int64_t at = 0;
    int r = ScanForMarker(fd, pos, end, &at);
    if (r != 1) return r;
    int64_t got = ReadFullAt(fd, blockHeader, kDPFBlockHeaderSize, at + kDPFMarkerSize);
    if (got != kDPFBlockHeaderSize) {
        memset(blockHeader, 0, sizeof(blockHeader));
        int r = got == 0 ? 0 : 2;
        if (next)
            return LogReturn(r, LOG_LEVEL_ERROR,
                             " \xB7 [IStuffDPF->FindNext(%d)] Error: the next block was unsuccessfully loaded.\n", dpf);
        return LogReturn(r, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->FindFirst(%d)] Error: the first block was unsuccessfully loaded.\n", dpf);
    }
    if (slot[s].isProtected) BFDecrypt(blockHeader, kDPFBlockHeaderSize / 8);
    if (out) DescribeBlock(blockHeader, out);
    cursor = at + kDPFBlockPrefix;
    currentStoredSize = GetLE32(blockHeader + kBlkStoredSize);
    return 1;
}

int cInternalStuffDPF::Search(int dpf, DPF_BlockData* query, int deferCheck) {
    searchSlot = searchEntry = -1;
    if (!query) return 2;
    int s = SlotOf(dpf);
    if (s >= 0 && IndexUsable(dpf, s)) {
        sBlockIndex& ix = index[s];
        int i = IndexFind(s, *query);
        // A hit is read back from the file (here, or by the caller with the
        // block's data): an in-place change made through another descriptor
        // within one time-stamp tick is caught there.
        if (i < 0 || deferCheck || IndexEntryOnDisk(s, ix.entries[i])) {
            searchSlot = s;
            searchEntry = i;
            if (i < 0) {
                IndexEndState(s);
                return ix.endResult;
            }
            const sIndexEntry& e = ix.entries[i];
            cursor = e.dataPos;
            currentStoredSize = e.desc.storedSize;
            memcpy(blockHeader, e.header, sizeof(blockHeader));
            memcpy(query, &e.desc, sizeof(*query));
            ix.lastHit = i;
            return 1;
        }
        DropIndex(s);
    }
    DPF_BlockData cur;
    int r = Find(dpf, &cur, 0);
    while (r == 1) {
        if (SameBlock(cur, *query)) {
            memcpy(query, &cur, sizeof(cur));
            return 1;
        }
        r = Find(dpf, &cur, 1);
    }
    return r;
}

int64_t cInternalStuffDPF::EndAfterSearch(int s) {
    return searchSlot == s && slot[s].tailAt < 0 ? index[s].stamp.size : ArchiveEnd(s);
}

// ---------------------------------------------------------------------------
// Checks before a write
// ---------------------------------------------------------------------------
// Walks the block headers from 520: 1 when the blocks follow one another to
// exactly the end of the archive (and, when asked, every header looks like
// one this library writes).
int cInternalStuffDPF::CheckBlockStructure(int s, int plausibleHeaders) {
    int fd = slot[s].fd;
    int64_t length = ArchiveEnd(s);
    if (length < kDPFFirstBlock) return 0;
    int64_t pos = kDPFFirstBlock;
    unsigned char prefix[kDPFBlockPrefix];
    while (pos < length) {
        if (ReadFullAt(fd, prefix, sizeof(prefix), pos) != (int64_t)sizeof(prefix)) return 0;
        if (memcmp(prefix, kDPFBlockMarker, kDPFMarkerSize) != 0) return 0;
        unsigned char* h = prefix + kDPFMarkerSize;
        if (slot[s].isProtected) BFDecrypt(h, kDPFBlockHeaderSize / 8);
        if (plausibleHeaders && !PlausibleBlockHeader(h)) return 0;
        int overflow;
        Uint32 padded = PaddedSize(GetLE32(h + kBlkStoredSize), &overflow);
        if (overflow || (int64_t)padded > length - pos - kDPFBlockPrefix) return 0;
        pos += kDPFBlockPrefix + (int64_t)padded;
    }
    return pos == length;
}

// A wrong password deciphers headers into noise; before anything is written
// to a protected archive every header must look like one this format writes
// and the blocks must tile the file exactly.
int cInternalStuffDPF::WrongPassword(int s, const char* op, const char* arg) {
    if (!slot[s].isProtected) return 0;
    int tiles = IndexUsable(slot[s].handle, s) ? IndexTiles(s, 1) : -1;  // every write then searches anyway
    if (tiles == 1 || (tiles < 0 && CheckBlockStructure(s, 1))) return 0;
    return LogReturn(
        1, LOG_LEVEL_ERROR,
        " \xB7 [IStuffDPF->%s(%s)] Error: the key does not fit the given DPF (wrong password or damaged blocks); nothing was written.\n",
        op, arg);
}

// A block appended behind a walk that does not end at the end of the archive
// (a header changed in place after the archive was verified) could never be
// found again: a plain archive takes writes only while its blocks tile it.
int cInternalStuffDPF::DamagedBlocks(int s, const char* op, const char* arg, int indexCurrent) {
    if (slot[s].isProtected) return 0;
    int tiles = IndexTiles(s, indexCurrent);
    if (tiles == 1 || (tiles < 0 && CheckBlockStructure(s, 0))) return 0;
    return LogReturn(
        1, LOG_LEVEL_ERROR,
        " \xB7 [IStuffDPF->%s(%s)] Error: the blocks of the given DPF do not end where the file ends (a damaged block); nothing was written.\n",
        op, arg);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------
// Decompresses a mode-0 block into a buffer of exactly blk.size bytes. The
// output starts at a size suggested by the stored bytes and grows fourfold only
// when UCL reports it full, up to the stated size: a header that claims
// gigabytes over a few stored bytes costs no more memory than those bytes.
static char* Decompress(const char* stored, const DPF_BlockData& blk) {
    const uint64_t kFirstGuess = (uint64_t)blk.storedSize * 8 + 256;
    uint64_t capacity = kFirstGuess < blk.size ? kFirstGuess : blk.size;
    for (;;) {
        std::unique_ptr<char[]> out(new (std::nothrow) char[capacity ? capacity : 1]);
        if (!out) return 0;
        ucl_uint outLen = (ucl_uint)capacity;
        int r = ucl_nrv2b_decompress_safe_8((const ucl_bytep)stored, blk.storedSize, (ucl_bytep)out.get(), &outLen, 0);
        if (r == UCL_E_OK) return outLen == blk.size ? out.release() : 0;
        if (r != UCL_E_OUTPUT_OVERRUN || capacity >= blk.size) return 0;
        capacity = capacity * 4 < blk.size ? capacity * 4 : blk.size;
    }
}

// Turns the stored bytes of the block just found into its data; frees
// `stored` on every path. Null on failure (the caller logs).
static char* DecodeBlock(char* stored, Uint32 padded, const DPF_BlockData& blk) {
    std::unique_ptr<char[]> held(stored);
    if (blk.mode == 2) {
        if (padded != blk.storedSize) {
            std::unique_ptr<char[]> exact(new (std::nothrow) char[blk.storedSize ? blk.storedSize : 1]);
            if (!exact) return 0;
            memcpy(exact.get(), stored, blk.storedSize);
            held.reset(exact.release());
        }
        cInternalStuffDPF::FastCrypt((unsigned char*)held.get(), blk.storedSize, ArchiveScrambleByte());
        return held.release();
    }
    if (blk.mode == 0) return Decompress(stored, blk);
    return held.release();
}

// Reads the stored bytes (with padding) of the block that Search just found
// into *stored. A hit of the index not yet read back is read with its marker
// and header in the same call and compared: -1 when they differ. 1 when read,
// 0 when the block's sizes are implausible or the read fell short.
int cInternalStuffDPF::ReadStored(int s, const DPF_BlockData* blk, std::unique_ptr<char[]>* stored, Uint32* padded) {
    int64_t dataPos = cursor;
    int64_t rest = EndAfterSearch(s) - dataPos;
    int overflow;
    *padded = PaddedSize(blk->storedSize, &overflow);
    int plausible = !overflow && blk->size <= (Uint32)INT_MAX && blk->storedSize <= (Uint32)INT_MAX &&
                    (int64_t)*padded <= rest && (blk->mode == 0 || blk->size <= blk->storedSize);
    int deferred = searchSlot == s && searchEntry >= 0;
    stored->reset(plausible ? new (std::nothrow) char[*padded ? *padded : 1] : 0);
    if (!*stored) return deferred && !IndexEntryOnDisk(s, index[s].entries[searchEntry]) ? -1 : 0;
    int fd = slot[s].fd;
    if (!deferred) return ReadFullAt(fd, stored->get(), *padded, dataPos) == (int64_t)*padded;
    unsigned char prefix[kDPFBlockPrefix];
    struct iovec parts[2] = {{prefix, sizeof(prefix)}, {stored->get(), *padded}};
    ssize_t got = preadv(fd, parts, 2, (off_t)(dataPos - kDPFBlockPrefix));
    if (got != (ssize_t)(sizeof(prefix) + *padded) &&
        (ReadFullAt(fd, prefix, sizeof(prefix), dataPos - kDPFBlockPrefix) != (int64_t)sizeof(prefix) ||
         ReadFullAt(fd, stored->get(), *padded, dataPos) != (int64_t)*padded))
        return -1;
    if (slot[s].isProtected) BFDecrypt(prefix + kDPFMarkerSize, kDPFBlockHeaderSize / 8);
    const sIndexEntry& e = index[s].entries[searchEntry];
    return memcmp(prefix, kDPFBlockMarker, kDPFMarkerSize) == 0 &&
                   memcmp(prefix + kDPFMarkerSize, e.header, kDPFBlockHeaderSize) == 0
               ? 1
               : -1;
}

int cInternalStuffDPF::LoadBlock(int dpf, const char* type, const char* name, DPF_BlockData* out) {
    if (!out) return 0;
    memset(out, 0, sizeof(*out));
    int s = SlotOf(dpf);
    if (s < 0) return 0;
    const char* path = slot[s].fileName;
    const char* t = type ? type : "";
    const char* n = name ? name : "";
    if (slot[s].isProtected && !passwordLength)
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [IStuffDPF->LoadBlock('%s','%s','%s')] Error: the given DPF is protected and the key was not set.\n",
            path, t, n);
    // A longer name or type names no block: it is never cut into another's.
    int fits = type && name && strlen(type) < sizeof(out->type) && strlen(name) < sizeof(out->name);
    if (fits) {
        CopyBounded(out->type, type, sizeof(out->type));
        CopyBounded(out->name, name, sizeof(out->name));
    }
    if (!fits || Search(dpf, out, 1) != 1)
        return LogReturn(
            0, LOG_LEVEL_WARNING,
            " \xB7 [IStuffDPF->LoadBlock('%s','%s','%s')] Warning: datablock was not found in the given DPF.\n", path,
            t, n);
    std::unique_ptr<char[]> stored;
    Uint32 padded = 0;
    int r = ReadStored(s, out, &stored, &padded);
    if (r < 0) {  // the index no longer matches the file: search it again
        DropIndex(s);
        DPF_BlockData again = {};
        memcpy(again.type, out->type, sizeof(again.type));
        memcpy(again.name, out->name, sizeof(again.name));
        *out = again;
        if (Search(dpf, out) != 1)
            return LogReturn(
                0, LOG_LEVEL_WARNING,
                " \xB7 [IStuffDPF->LoadBlock('%s','%s','%s')] Warning: datablock was not found in the given DPF.\n",
                path, t, n);
        r = ReadStored(s, out, &stored, &padded);
    }
    if (r != 1)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->LoadBlock('%s','%s','%s')] Error: datablock was not loaded successfully.\n",
                         path, t, n);
    if (slot[s].isProtected) BFDecrypt((unsigned char*)stored.get(), (int)(padded / 8));
    char* data = DecodeBlock(stored.release(), padded, *out);
    if (!data && out->mode == 0)
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [IStuffDPF->LoadBlock('%s','%s','%s')] Error: UCL failed to decompress the data block.\n", path, t,
            n);
    if (!data)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->LoadBlock('%s','%s','%s')] Error: datablock was not loaded successfully.\n",
                         path, t, n);
    out->data = data;
    return (int)out->size;
}

// ---------------------------------------------------------------------------
// Appending and deleting
// ---------------------------------------------------------------------------
// Fills the zero-padded stored form of blk into buf (capacity size + size/8 +
// 256) and returns its stored length, or -1 when compression fails.
static int64_t EncodeBlock(DPF_BlockData* blk, unsigned char* buf) {
    const unsigned char* src = blk->data ? (const unsigned char*)blk->data : buf;
    if (blk->mode == 0) {
        ucl_uint outLen = 0;
        int r = ucl_nrv2b_99_compress(src, blk->size, buf, &outLen, 0, 6, 0, 0);
        return r == UCL_E_OK ? (int64_t)outLen : -1;
    }
    if (blk->mode != 1) blk->mode = 2;
    if (blk->size) memcpy(buf, src, blk->size);
    if (blk->mode == 2) cInternalStuffDPF::FastCrypt(buf, blk->size, ArchiveScrambleByte());
    return (int64_t)blk->size;
}

int cInternalStuffDPF::AddData(int dpf, DPF_BlockData* blk) { return Append(dpf, blk, 0, 0); }

int cInternalStuffDPF::Append(int dpf, DPF_BlockData* blk, sBlockCopies* replaced, int64_t* at) {
    if (at) *at = -1;
    if (!blk) return 0;
    char name[sizeof(blk->name) + 1];
    memcpy(name, blk->name, sizeof(blk->name));
    name[sizeof(blk->name)] = 0;
    if (strnlen(blk->type, sizeof(blk->type)) > 7 || strnlen(blk->name, sizeof(blk->name)) > 31)
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: name or type are too long. Maximum chars for name is 32 and 8 for type.\n",
            dpf, name);
    int s = SlotOf(dpf);
    if (s < 0) return 0;
    if (slot[s].readOnly)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: the given DPF is read-only.\n",
                         dpf, name);
    if (slot[s].isProtected && !passwordLength)
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: the given DPF is protected and the key was not set.\n", dpf,
            name);
    char arg[64];
    snprintf(arg, sizeof(arg), "%d,'%s'", dpf, name);
    if (WrongPassword(s, "AddData", arg)) return 0;
    // Search overwrites the descriptor on a hit; the caller's data pointer
    // must survive a failure of any other kind.
    DPF_BlockData query = *blk;
    int r = replaced ? LiveCopies(dpf, s, *blk, replaced) : Search(dpf, &query);
    if (r == 1) {
        *blk = query;
        return LogReturn(-1, LOG_LEVEL_INFO, " \xB7 [IStuffDPF->AddData(%d,'%s')] Info: block already exists.\n", dpf,
                         name);
    }
    if (r == 2)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: it was not possible to access to the DPF.\n", dpf,
                         name);
    if (blk->size > (Uint32)INT_MAX || (blk->size && !blk->data))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: the data block is not valid.\n", dpf, name);
    // The marker and the header go in front of the stored data, so that the
    // whole block is one write and one stretch of the running CRC.
    size_t capacity = (size_t)blk->size + blk->size / 8 + 256;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kDPFBlockPrefix + capacity]);
    if (!block)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: out of memory.\n", dpf, name);
    memset(block.get(), 0, kDPFBlockPrefix + capacity);
    unsigned char* stored = block.get() + kDPFBlockPrefix;
    int64_t storedSize = EncodeBlock(blk, stored);
    if (storedSize < 0)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: UCL failed to compress the data block.\n", dpf,
                         name);
    unsigned char* h = blockHeader;
    memset(h, 0, kDPFBlockHeaderSize);
    memcpy(h + kBlkName, blk->name, strnlen(blk->name, sizeof(blk->name)));
    memcpy(h + kBlkType, blk->type, strnlen(blk->type, sizeof(blk->type)));
    h[kBlkMode] = blk->mode;
    PutLE32(h + kBlkSize, blk->size);
    PutLE32(h + kBlkStoredSize, (Uint32)storedSize);
    memcpy(block.get(), kDPFBlockMarker, kDPFMarkerSize);
    memcpy(block.get() + kDPFMarkerSize, h, kDPFBlockHeaderSize);
    int overflow;
    Uint32 padded = PaddedSize((Uint32)storedSize, &overflow);
    int indexed = searchSlot == s;  // the index was found current by the Search above
    int64_t oldLength = EndAfterSearch(s);
    if (oldLength < 0 || oldLength + kDPFBlockPrefix + (int64_t)padded >= kDPFMaxFileSize)
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: the DPF would reach 2 GiB; the block was not added.\n", dpf,
            name);
    if (DamagedBlocks(s, "AddData", arg, indexed)) return 0;
    if (slot[s].isProtected) {
        BFCrypt(block.get() + kDPFMarkerSize, kDPFBlockHeaderSize / 8);
        BFCrypt(stored, (int)(padded / 8));
    }
    size_t total = kDPFBlockPrefix + (size_t)padded;
    int fd = slot[s].fd;
    int extendIndex = CutTail(s) && IndexCanExtend(s, oldLength, indexed);
    // The block goes first and the header's CRC after it: a writer killed in
    // between leaves a tail that Open recognises and sets aside.
    if (slot[s].tailAt >= 0 || !WriteFullAt(fd, block.get(), total, oldLength) ||
        !CommitCRC(s, AppendedCRC(s, block.get(), total))) {
        // A torn block would hide every block after it: cut it away again.
        int err = errno;
        int cut = slot[s].tailAt < 0 && ftruncate(fd, (off_t)oldLength) == 0;
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: the block was not written (%s)%s.\n", dpf, name,
                         strerror(err), cut ? "" : "; the DPF could not be cut back");
    }
    slot[s].modified = 1;
    slot[s].fileSize += (int)total;
    IndexAppended(s, oldLength, extendIndex);
    searchSlot = -1;
    if (at) *at = oldLength;
    return (int)storedSize;
}

int cInternalStuffDPF::AddFile(int dpf, const char* file) {
    if (!file) return 0;
    FdHolder fd(OpenRegularFile(file));  // a FIFO or a device would block or never end
    if (fd.fd < 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddFile(%d,'%s')] Error: %s\n", dpf, file,
                         strerror(errno));
    int64_t length = FileLength(fd.fd);
    if (length < 0 || length > INT_MAX - 8)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddFile(%d,'%s')] Error: the file can not be read.\n",
                         dpf, file);
    std::unique_ptr<char[]> buf(new (std::nothrow) char[(size_t)length + 4]);
    if (!buf || ReadFullAt(fd.fd, buf.get(), (size_t)length, 0) != length)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddFile(%d,'%s')] Error: the file can not be read.\n",
                         dpf, file);
    memset(buf.get() + length, 0, 4);
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    // The path as passed: one of more than 31 characters meets AddData's refusal.
    memcpy(blk.name, file, strnlen(file, sizeof(blk.name)));
    memcpy(blk.type, "FILE", 5);
    blk.mode = 0;
    blk.size = (Uint32)length;
    blk.data = buf.get();
    return AddData(dpf, &blk);
}

int cInternalStuffDPF::Delete(int dpf, DPF_BlockData* blk) {
    if (dpf < 0 || !blk) return 0;
    int s = SlotOf(dpf);
    if (s >= 0 && slot[s].readOnly)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Delete(%d)] Error: the given DPF is read-only.\n", dpf);
    char arg[16];
    snprintf(arg, sizeof(arg), "%d", dpf);
    if (s >= 0 && passwordLength && WrongPassword(s, "Delete", arg)) return 0;
    DPF_BlockData query = *blk;
    if (Search(dpf, &query) != 1)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [IStuffDPF->Delete(%d)] Warning: datablock was not found in the given DPF.\n", dpf);
    int64_t dataPos = cursor;
    unsigned char found[kDPFBlockHeaderSize], marked[kDPFBlockHeaderSize];
    memcpy(found, blockHeader, sizeof(found));
    int indexed = searchSlot == s;  // the index was found current by the Search above
    int64_t end = EndAfterSearch(s);
    if (DamagedBlocks(s, "Delete", arg, indexed)) return 0;
    if (!MarkDeleted(s, dataPos, found, end, marked)) {
        int err = errno;
        DropIndex(s);
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Delete(%d)] Error: %s\n", dpf, strerror(err));
    }
    memcpy(blockHeader, marked, sizeof(marked));
    if (indexed)
        IndexDeleted(s, dataPos, marked);
    else
        DropIndex(s);
    searchSlot = -1;
    return 1;
}

// Rewrites the header of the block whose data starts at dataPos (plain: that
// header, deciphered) as deleted, together with the header's CRC; marked gets
// the new header. 0 (errno set) when it could not be written; the file is then
// as it was.
int cInternalStuffDPF::MarkDeleted(int s, int64_t dataPos, const unsigned char* plain, int64_t end,
                                   unsigned char* marked) {
    MarkBlockHeaderDeleted(plain, marked);
    unsigned char before[kDPFBlockHeaderSize], after[kDPFBlockHeaderSize];
    memcpy(before, plain, sizeof(before));
    memcpy(after, marked, sizeof(after));
    if (slot[s].isProtected) {
        BFCrypt(before, kDPFBlockHeaderSize / 8);
        BFCrypt(after, kDPFBlockHeaderSize / 8);
    }
    if (!CutTail(s) || !RewriteInPlace(s, dataPos - kDPFBlockHeaderSize, before, after, sizeof(after), end)) return 0;
    slot[s].modified = 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Replacing
// ---------------------------------------------------------------------------
int sBlockCopies::Add(int64_t pos) {
    if (count == capacity) {
        int grown = capacity ? capacity * 2 : 4;
        int64_t* more = (int64_t*)realloc(dataPos, sizeof(int64_t) * (size_t)grown);
        if (!more) return 0;
        dataPos = more;
        capacity = grown;
    }
    dataPos[count++] = pos;
    return 1;
}

// Collects the live blocks of query's name and type, in file order, with the
// walk that Search makes (leaving the state of a Search that found nothing):
// 0 when the walk reached the end of the archive, 2 when it did not (or memory
// ran out), so that a block appended behind it would be found.
int cInternalStuffDPF::LiveCopies(int dpf, int s, const DPF_BlockData& query, sBlockCopies* out) {
    searchSlot = searchEntry = -1;
    if (IndexUsable(dpf, s)) {
        for (int i = IndexFind(s, query); i >= 0; i = IndexFindAfter(s, i, query))
            if (!out->Add(index[s].entries[i].dataPos)) return 2;
        searchSlot = s;
        IndexEndState(s);
        return index[s].endResult;
    }
    DPF_BlockData cur;
    int r = Find(dpf, &cur, 0);
    for (; r == 1; r = Find(dpf, &cur, 1))
        if (SameBlock(cur, query) && !out->Add(cursor)) return 2;
    return r;
}

// Marks deleted the block whose data starts at dataPos, read again from the
// file; 1 when it is marked (or was already), 0 with errno set.
int cInternalStuffDPF::MarkCopyDeleted(int s, int64_t dataPos) {
    unsigned char plain[kDPFBlockHeaderSize], marked[kDPFBlockHeaderSize];
    errno = EIO;  // for a read that falls short
    if (ReadFullAt(slot[s].fd, plain, sizeof(plain), dataPos - kDPFBlockHeaderSize) != (int64_t)sizeof(plain))
        return 0;
    if (slot[s].isProtected) BFDecrypt(plain, kDPFBlockHeaderSize / 8);
    if (IsDeletedBlockType((const char*)plain + kBlkType)) return 1;
    if (!MarkDeleted(s, dataPos, plain, ArchiveEnd(s), marked)) {
        DropIndex(s);
        return 0;
    }
    if (index[s].valid) IndexDeleted(s, dataPos, marked);
    return 1;
}

// The new block goes to the end of the archive first; only then are the live
// blocks of its name and type marked deleted, the last one first. A process
// killed at any moment therefore leaves the first of them, which Search finds,
// or else the new block: a block of that name always loads. A later
// replacement marks every copy such a kill left behind.
int cInternalStuffDPF::Replace(int dpf, DPF_BlockData* blk) {
    sBlockCopies old;
    int64_t at;
    int stored = Append(dpf, blk, &old, &at);
    if (at < 0) return 0;  // nothing was written; Append said why
    int s = SlotOf(dpf);
    for (int i = old.count - 1; i >= 0; --i) {
        if (MarkCopyDeleted(s, old.dataPos[i])) continue;
        // The first old block is still live and found first: the new one goes.
        int err = errno;
        if (MarkCopyDeleted(s, at + kDPFBlockPrefix))
            return LogReturn(
                0, LOG_LEVEL_ERROR,
                " \xB7 [IStuffDPF->Replace(%d,'%s')] Error: the block it replaces could not be marked deleted (%s); the new block was marked deleted instead.\n",
                dpf, blk->name, strerror(err));
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [IStuffDPF->Replace(%d,'%s')] Error: the block it replaces could not be marked deleted (%s), nor the new block; the old one is still found first.\n",
            dpf, blk->name, strerror(err));
    }
    return stored;
}

int ReplaceArchiveBlock(int dpf, DPF_BlockData* blk) {
    return IStuffDPF && IStuffDPF->IInternal ? IStuffDPF->IInternal->Replace(dpf, blk) : 0;
}

// ---------------------------------------------------------------------------
// Counts and sizes
// ---------------------------------------------------------------------------
// Walks every block; counts all of them or only the deleted ones, and sums
// the stored sizes of the deleted ones.
int cInternalStuffDPF::CountBlocks(int dpf, int* all, int* deleted, int64_t* deletedBytes) {
    *all = *deleted = 0;
    *deletedBytes = 0;
    int s = SlotOf(dpf);
    if (s < 0) return 0;
    if (IndexUsable(dpf, s)) {
        for (int i = 0; i < index[s].count; ++i) {
            const DPF_BlockData& d = index[s].entries[i].desc;
            ++*all;
            if (IsDeletedBlockType(d.type)) {
                ++*deleted;
                *deletedBytes += d.storedSize;
            }
        }
        IndexEndState(s);
        return 1;
    }
    DPF_BlockData cur;
    for (int r = Find(dpf, &cur, 0); r == 1; r = Find(dpf, &cur, 1)) {
        ++*all;
        if (IsDeletedBlockType(cur.type)) {
            ++*deleted;
            *deletedBytes += cur.storedSize;
        }
    }
    return 1;
}

int cInternalStuffDPF::GetFragment(int dpf) {
    int all, deleted;
    int64_t bytes;
    if (!CountBlocks(dpf, &all, &deleted, &bytes)) return -1;
    int64_t length = ArchiveEnd(SlotOf(dpf));
    if (length <= 0) return 100;
    int64_t live = 100 - (100 * bytes) / length;
    return live < 0 ? 0 : (live > 100 ? 100 : (int)live);
}

int cInternalStuffDPF::GetSize(int dpf) {
    int s = SlotOf(dpf);
    if (s < 0) return -1;
    int64_t length = ArchiveEnd(s);
    return length < 0 ? -1 : (int)(length / 1024);
}

void cInternalStuffDPF::SetAccessMode(char mode) {
    if ((signed char)mode > 0) {
        accessMode = 1;
        ILogSystem.Msg(
            LOG_LEVEL_INFO,
            " \xB7 [IStuffDPF->SetAccessMode()] Info: lowlevel access to data blocks in DPF was selected.\n");
    } else {
        accessMode = 0;
        ILogSystem.Msg(LOG_LEVEL_INFO,
                       " \xB7 [IStuffDPF->SetAccessMode()] Info: normal access to data blocks in DPF was selected.\n");
    }
}

// ---------------------------------------------------------------------------
// Public interface: forwards onto the private state
// ---------------------------------------------------------------------------
int Kandorix_IStuffDPF::FindFirst(int dpf, DPF_BlockData* out) { return IInternal ? IInternal->Find(dpf, out, 0) : 2; }

int Kandorix_IStuffDPF::FindNext(int dpf, DPF_BlockData* out) { return IInternal ? IInternal->Find(dpf, out, 1) : 2; }

int Kandorix_IStuffDPF::Search(int dpf, DPF_BlockData* query) { return IInternal ? IInternal->Search(dpf, query) : 2; }

int Kandorix_IStuffDPF::LoadBlock(int dpf, const char* type, const char* name, DPF_BlockData* out) {
    return IInternal ? IInternal->LoadBlock(dpf, type, name, out) : 0;
}

int Kandorix_IStuffDPF::FreeBlock(DPF_BlockData* blk) {
    if (blk) {
        delete[] blk->data;
        blk->data = 0;
    }
    return 1;
}

int Kandorix_IStuffDPF::AddData(int dpf, DPF_BlockData* blk) { return IInternal ? IInternal->AddData(dpf, blk) : 0; }

int Kandorix_IStuffDPF::AddFile(int dpf, const char* file) { return IInternal ? IInternal->AddFile(dpf, file) : 0; }

int Kandorix_IStuffDPF::Delete(int dpf, DPF_BlockData* blk) { return IInternal ? IInternal->Delete(dpf, blk) : 0; }

int Kandorix_IStuffDPF::GetNumBlocks(int dpf) {
    int all, deleted;
    int64_t bytes;
    return IInternal && IInternal->CountBlocks(dpf, &all, &deleted, &bytes) ? all : -1;
}

int Kandorix_IStuffDPF::GetNumDelBlocks(int dpf) {
    int all, deleted;
    int64_t bytes;
    return IInternal && IInternal->CountBlocks(dpf, &all, &deleted, &bytes) ? deleted : -1;
}

int Kandorix_IStuffDPF::GetFragment(int dpf) { return IInternal ? IInternal->GetFragment(dpf) : -1; }

int Kandorix_IStuffDPF::GetSize(int dpf) { return IInternal ? IInternal->GetSize(dpf) : -1; }

static char sNoText[1];
char* Kandorix_IStuffDPF::GetName() { return IInternal ? IInternal->idText : sNoText; }
char* Kandorix_IStuffDPF::GetCopyright() { return IInternal ? IInternal->copyright : sNoText; }
char* Kandorix_IStuffDPF::GetCreateDate() { return IInternal ? IInternal->createDate : sNoText; }
char* Kandorix_IStuffDPF::GetLastModified() { return IInternal ? IInternal->lastModified : sNoText; }
int Kandorix_IStuffDPF::IsProtected() { return IInternal ? (int)(signed char)IInternal->header[kHdrIsProtected] : 0; }

void Kandorix_IStuffDPF::SetPassword(const unsigned char* pw, unsigned char len) {
    if (!IInternal) return;
    if (!pw) {
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [IStuffDPF->SetPassword()] Error: no password was given; the key was not changed.\n");
        return;
    }
    if (len < kDPFMinPassword || len > kDPFMaxPassword) {
        ILogSystem.Msg(
            LOG_LEVEL_ERROR,
            " \xB7 [IStuffDPF->SetPassword()] Error: the password must be %d to %d bytes long; the key was not changed.\n",
            kDPFMinPassword, kDPFMaxPassword);
        return;
    }
    IInternal->SetPasswordBytes(pw, len);
}

void Kandorix_IStuffDPF::SetAccessMode(char mode) {
    if (IInternal) IInternal->SetAccessMode(mode);
}
