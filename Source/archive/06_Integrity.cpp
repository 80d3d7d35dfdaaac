// The archive's CRC kept current: the CRC pass of Open (in parts on several
// threads for large files, so that reading and checksumming overlap), the
// header's CRC brought up to date by every append and deletion without a
// rescan, and the recovery of an archive whose writer was killed mid-write.
#include "archive/Archive.h"

#include <errno.h>
#include <unistd.h>

#include <memory>
#include <new>

namespace {

const size_t kCRCChunk = (size_t)1 << 16;  // stays in the level-2 cache, and malloc reuses it without new pages
const int64_t kPartFrom = (int64_t)2 << 20;  // a part per 2 MiB: below, a thread costs more than it saves
const int kMaxParts = 4;

// ---------------------------------------------------------------------------
// CRC algebra. A CRC register is a polynomial over GF(2) in the reflected bit
// order of the standard CRC-32 (bit 31 holds x^0); P is 0xEDB88320.
// ---------------------------------------------------------------------------
Uint32 MultModP(Uint32 a, Uint32 b) {
    Uint32 product = 0;
    for (Uint32 m = 1u << 31; m; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// x^(8n) mod P: what n zero bytes do to a register.
Uint32 ZeroBytesOperator(uint64_t n) {
    Uint32 result = 1u << 31;  // x^0
    Uint32 square = 1u << 23;  // x^8
    for (; n; n >>= 1) {
        if (n & 1) result = MultModP(square, result);
        square = MultModP(square, square);
    }
    return result;
}

// The CRC of A followed by B from the CRCs of both and B's length.
Uint32 CombineCRC(Uint32 crcA, Uint32 crcB, uint64_t lengthB) {
    return MultModP(ZeroBytesOperator(lengthB), crcA) ^ crcB;
}

// How the CRC of a file changes when n bytes followed by `after` more bytes
// change from `before` to `now` (the CRC is linear in the changed bits).
Uint32 ChangeOfCRC(const unsigned char* before, const unsigned char* now, size_t n, uint64_t after) {
    unsigned char delta[kDPFBlockHeaderSize];
    if (n > sizeof(delta)) return 0;
    for (size_t i = 0; i < n; ++i) delta[i] = before[i] ^ now[i];
    return MultModP(ZeroBytesOperator(after), CRC32Continue(0, delta, n));
}

// ---------------------------------------------------------------------------
// The CRC pass
// ---------------------------------------------------------------------------
struct sCRCRange {
    int fd;
    int64_t from;
    int64_t length;
    Uint32 crc;
    int error;  // 0, an errno value, or -1 when the file ended early
};

int CRCOfRange(void* arg) {
    sCRCRange* r = (sCRCRange*)arg;
    size_t chunk = r->length < (int64_t)kCRCChunk ? (size_t)r->length : kCRCChunk;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[chunk ? chunk : 1]);
    if (!buf) {
        r->error = ENOMEM;
        return 0;
    }
    Uint32 v = 0xFFFFFFFFu;
    for (int64_t done = 0; done < r->length;) {
        size_t want = r->length - done < (int64_t)chunk ? (size_t)(r->length - done) : chunk;
        int64_t got = ReadFullAt(r->fd, buf.get(), want, r->from + done);
        if (got != (int64_t)want) {
            r->error = got < 0 ? errno : -1;
            return 0;
        }
        v = CRC32Continue(v, buf.get(), want);
        done += got;
    }
    r->crc = v ^ 0xFFFFFFFFu;
    return 1;
}

}  // namespace

// Large files are checksummed in up to four parts at once, each on a thread
// of its own that touches nothing but its descriptor and its buffer; the
// parts' CRCs combine into the file's.
int cInternalStuffDPF::CalculateCRC(int fd, Uint32* crc) {
    *crc = 0;
    if (fd < 0) return 1;
    int64_t length = FileLength(fd);
    if (length < 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->CalculateCRC('%d')] Error: %s\n", fd, strerror(errno));
    int64_t todo = length - kDPFFirstBlock;
    if (todo <= 0) return 1;
    int64_t parts = todo / kPartFrom < kMaxParts ? todo / kPartFrom : kMaxParts;
    if (parts < 1) parts = 1;
    int64_t step = (todo / parts + (int64_t)kCRCChunk - 1) / (int64_t)kCRCChunk * (int64_t)kCRCChunk;
    sCRCRange range[kMaxParts];
    SDL_Thread* helper[kMaxParts] = {0};
    for (int i = 0; i < parts; ++i) {
        int64_t from = i * step < todo ? i * step : todo;
        int64_t to = i + 1 < parts && (i + 1) * step < todo ? (i + 1) * step : todo;
        range[i] = sCRCRange{fd, kDPFFirstBlock + from, to - from, 0, 0};
        if (i > 0 && range[i].length > 0) helper[i] = SDL_CreateThread(CRCOfRange, &range[i]);
    }
    CRCOfRange(&range[0]);
    Uint32 v = range[0].crc;
    int error = range[0].error;
    for (int i = 1; i < parts; ++i) {
        if (helper[i])
            SDL_WaitThread(helper[i], 0);
        else if (range[i].length > 0)
            CRCOfRange(&range[i]);  // no thread could be started: this one does the part itself
        if (!error) error = range[i].error;
        v = CombineCRC(v, range[i].crc, (uint64_t)range[i].length);
    }
    if (error == ENOMEM)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->CalculateCRC('%d')] Error: out of memory\n", fd);
    if (error)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->CalculateCRC('%d')] Error: %s\n", fd,
                         error > 0 ? strerror(error) : "the file ended early");
    *crc = v;
    return 1;
}

// ---------------------------------------------------------------------------
// The header's CRC, brought up to date by every write
// ---------------------------------------------------------------------------
int64_t cInternalStuffDPF::ArchiveEnd(int s) { return slot[s].tailAt >= 0 ? slot[s].tailAt : FileLength(slot[s].fd); }

int cInternalStuffDPF::CutTail(int s) {
    if (slot[s].tailAt < 0) return 1;
    int indexed = IndexIsCurrent(s);  // the blocks stay as they are; only the file's length changes
    if (ftruncate(slot[s].fd, (off_t)slot[s].tailAt) != 0) return 0;
    slot[s].tailAt = -1;
    if (indexed) StampIndex(s);
    return 1;
}

// The CRC sits in the header's 8-byte cipher block at record offset 96: only
// that block is enciphered again and written.
int cInternalStuffDPF::CommitCRC(int s, Uint32 crc) {
    unsigned char b[8];
    memcpy(b, slot[s].crcBlock, sizeof(b));
    PutLE32(b, crc);
    BFCryptHeader(b, 1);
    if (!WriteFullAt(slot[s].fd, b, sizeof(b), kDPFIdSize + kHdrCRC)) return 0;
    PutLE32(slot[s].crcBlock, crc);
    slot[s].crc = crc;
    return 1;
}

Uint32 cInternalStuffDPF::AppendedCRC(int s, const unsigned char* bytes, size_t n) {
    return CRC32Continue(slot[s].crc ^ 0xFFFFFFFFu, bytes, n) ^ 0xFFFFFFFFu;
}

Uint32 cInternalStuffDPF::PatchedCRC(int s, int64_t pos, const unsigned char* before, const unsigned char* after,
                                     size_t n, int64_t end) {
    return slot[s].crc ^ ChangeOfCRC(before, after, n, (uint64_t)(end - pos - (int64_t)n));
}

// Rewrites n bytes in place together with the header's CRC. A deletion writes
// the CRC first and a restoration the bytes first, so that a writer killed
// between the two leaves the block live on disk under the CRC of it deleted,
// which Open recognises. 0 (errno set) when either write failed; what was
// written is put back.
int cInternalStuffDPF::RewriteInPlace(int s, int64_t pos, const unsigned char* before, const unsigned char* after,
                                      size_t n, int crcFirst, int64_t end) {
    Uint32 oldCRC = slot[s].crc, newCRC = PatchedCRC(s, pos, before, after, n, end);
    int fd = slot[s].fd;
    if (crcFirst) {
        if (!CommitCRC(s, newCRC)) return 0;
        if (WriteFullAt(fd, after, n, pos)) return 1;
        int err = errno;
        CommitCRC(s, oldCRC);
        errno = err;
        return 0;
    }
    if (!WriteFullAt(fd, after, n, pos)) return 0;
    if (CommitCRC(s, newCRC)) return 1;
    int err = errno;
    WriteFullAt(fd, before, n, pos);
    errno = err;
    return 0;
}

// ---------------------------------------------------------------------------
// Recovery at Open
// ---------------------------------------------------------------------------
namespace {

// The start of a torn tail: the last block start (8-aligned, where the marker,
// or as much of it as the file still holds, begins) up to which the file's CRC
// is the header's. -1 when there is none.
int64_t TornTailStart(int fd, int64_t length, Uint32 stored) {
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kCRCChunk + kDPFMarkerSize]);
    if (!buf) return -1;
    Uint32 v = 0xFFFFFFFFu;
    int64_t crcPos = kDPFFirstBlock, best = -1;
    for (int64_t pos = kDPFFirstBlock; pos < length; pos += (int64_t)kCRCChunk) {
        size_t n = length - pos < (int64_t)kCRCChunk ? (size_t)(length - pos) : kCRCChunk;
        size_t want =
            length - pos < (int64_t)(kCRCChunk + kDPFMarkerSize) ? (size_t)(length - pos) : kCRCChunk + kDPFMarkerSize;
        if (ReadFullAt(fd, buf.get(), want, pos) != (int64_t)want) return -1;
        for (size_t off = 0; off < n; ++off) {
            const unsigned char* hit = (const unsigned char*)memchr(buf.get() + off, kDPFBlockMarker[0], n - off);
            if (!hit) break;
            off = (size_t)(hit - buf.get());
            int64_t p = pos + (int64_t)off;
            size_t avail = want - off < (size_t)kDPFMarkerSize ? want - off : (size_t)kDPFMarkerSize;
            if (p % 8 != 0 || memcmp(hit, kDPFBlockMarker, avail) != 0) continue;
            v = CRC32Continue(v, buf.get() + (crcPos - pos), (size_t)(p - crcPos));
            crcPos = p;
            if ((v ^ 0xFFFFFFFFu) == stored) best = p;
        }
        v = CRC32Continue(v, buf.get() + (crcPos - pos), (size_t)(pos + (int64_t)n - crcPos));
        crcPos = pos + (int64_t)n;
    }
    return best;
}

// A tail holds at most the one block that starts it (a protected header is
// read only with a password set; a wrong one gives a size that passes).
int TailIsOneBlock(cInternalStuffDPF* in, int fd, int64_t at, int64_t length, int isProtected) {
    unsigned char h[kDPFBlockHeaderSize];
    if ((isProtected && !in->passwordLength) || length - at < kDPFBlockPrefix) return 1;
    if (ReadFullAt(fd, h, sizeof(h), at + kDPFMarkerSize) != (int64_t)sizeof(h)) return 0;
    if (isProtected) in->BFDecrypt(h, kDPFBlockHeaderSize / 8);
    int overflow;
    Uint32 padded = PaddedSize(GetLE32(h + kBlkStoredSize), &overflow);
    return overflow || at + kDPFBlockPrefix + (int64_t)padded >= length;
}

}  // namespace

// A live block whose header, marked deleted, gives the header's CRC: its
// writer was killed between the CRC and the mark of a deletion (or between the
// header and the CRC of a restoration).
static int PendingDeletion(cInternalStuffDPF* in, int fd, int isProtected, Uint32 fileCRC, Uint32 stored) {
    if (isProtected && !in->passwordLength) return 0;
    int64_t length = FileLength(fd);
    unsigned char prefix[kDPFBlockPrefix];
    for (int64_t pos = kDPFFirstBlock; pos + kDPFBlockPrefix <= length;) {
        if (ReadFullAt(fd, prefix, sizeof(prefix), pos) != (int64_t)sizeof(prefix) ||
            memcmp(prefix, kDPFBlockMarker, kDPFMarkerSize) != 0)
            return 0;
        unsigned char* onDisk = prefix + kDPFMarkerSize;
        unsigned char plain[kDPFBlockHeaderSize], marked[kDPFBlockHeaderSize];
        memcpy(plain, onDisk, sizeof(plain));
        if (isProtected) in->BFDecrypt(plain, kDPFBlockHeaderSize / 8);
        int overflow;
        Uint32 padded = PaddedSize(GetLE32(plain + kBlkStoredSize), &overflow);
        if (overflow) return 0;
        if (!IsDeletedBlockType((const char*)plain + kBlkType)) {
            MarkBlockHeaderDeleted(plain, marked);
            if (isProtected) in->BFCrypt(marked, kDPFBlockHeaderSize / 8);
            int64_t after = length - pos - kDPFBlockPrefix;
            if ((fileCRC ^ ChangeOfCRC(onDisk, marked, sizeof(marked), (uint64_t)after)) == stored) return 1;
        }
        pos += kDPFBlockPrefix + (int64_t)padded;
    }
    return 0;
}

int cInternalStuffDPF::Recover(const char* file, int fd, const unsigned char* hdr, Uint32 fileCRC, int64_t* tailAt) {
    Uint32 stored = GetLE32(hdr + kHdrCRC);
    int isProtected = (signed char)hdr[kHdrIsProtected] != 0;
    int64_t length = FileLength(fd);
    int64_t at = TornTailStart(fd, length, stored);
    if (at >= 0 && TailIsOneBlock(this, fd, at, length, isProtected)) {
        *tailAt = at;
        return LogReturn(
            1, LOG_LEVEL_WARNING,
            " \xB7 [IStuffDPF->Open('%s')] Warning: the last block was not completely written; the DPF is opened without its last %d bytes, which the next change cuts off.\n",
            file, (int)(length - at));
    }
    if (PendingDeletion(this, fd, isProtected, fileCRC, stored))
        return LogReturn(
            2, LOG_LEVEL_WARNING,
            " \xB7 [IStuffDPF->Open('%s')] Warning: a deletion was not completed; the DPF is opened with the block still in it.\n",
            file);
    return 0;
}
