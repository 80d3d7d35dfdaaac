// The resource archive: a table of at most two open archives of named, typed
// blocks, with opening (CRC check), closing (header rewrite) and the block
// operations (enumeration, search, load, append, deletion marks, counts).
#include "archive/Archive.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <ucl/ucl.h>

#include <memory>
#include <new>

const unsigned char kDPFBlockMarker[kDPFMarkerSize] = {0xB7, 0xAE, 0xCE, 'B', 'l', 'o', 'c', 'k',
                                                       '-',  'D',  'a',  't', 'a', 0xCE, 0xAF, 0xB7};
static const char kDeletedType[kBlkTypeSize] = {'D', 'E', 'L', 'E', 'T', 'E', 'D', 0};

// ---------------------------------------------------------------------------
// Helpers shared by the archive sources
// ---------------------------------------------------------------------------
// The asctime text without its newline, built by hand so that it holds for
// any year and never depends on the locale.
void LocalTimeText(char* out, size_t n) {
    static const char kDays[] = "SunMonTueWedThuFriSat";
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    time_t now = time(0);
    struct tm t;
    if (!localtime_r(&now, &t)) memset(&t, 0, sizeof(t));
    int wday = (t.tm_wday >= 0 && t.tm_wday < 7) ? t.tm_wday : 0;
    int mon = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
    snprintf(out, n, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays + 3 * wday, kMonths + 3 * mon, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec, 1900 + t.tm_year);
}

Uint32 PaddedSize(Uint32 storedSize, int* overflow) {
    *overflow = storedSize > 0xFFFFFFF8u;
    return *overflow ? 0 : (storedSize + 7u) & ~7u;
}


// ---------------------------------------------------------------------------
// Construction and the table
// ---------------------------------------------------------------------------
cInternalStuffDPF::cInternalStuffDPF() {
    accessMode = 0;
    currentStoredSize = 0;
    cursor = 0;
    passwordLength = 0;
    memset(password, 0, sizeof(password));
    srand(SDL_GetTicks());
    do {
        nextHandle = rand() % 333666;
    } while (nextHandle < 1);
    victimSlot = 0;
    memset(slot, 0, sizeof(slot));
    memset(id, 0, sizeof(id));
    memset(idText, 0, sizeof(idText));
    memset(header, 0, sizeof(header));
    memset(copyright, 0, sizeof(copyright));
    memset(createDate, 0, sizeof(createDate));
    memset(lastModified, 0, sizeof(lastModified));
    memset(blockHeader, 0, sizeof(blockHeader));
    memset(index, 0, sizeof(index));
    BuildSchedules();
}

cInternalStuffDPF::~cInternalStuffDPF() {
    for (int i = 0; i < kDPFSlots; ++i) free(index[i].entries);
    WipeSecrets();
}

void cInternalStuffDPF::SetId(const char* bytes) {
    memcpy(id, bytes, kDPFIdSize);
    memcpy(idText, bytes, kDPFIdSize);
    idText[kDPFIdSize] = 0;
}

// `header` always holds the deciphered record; the getters read terminated
// copies of its texts, whatever bytes a file brought.
void cInternalStuffDPF::SetHeader(const unsigned char* plain) {
    memcpy(header, plain, kDPFHeaderSize);
    memcpy(copyright, plain + kHdrCopyright, kHdrCopyrightSize);
    copyright[kHdrCopyrightSize] = 0;
    memcpy(createDate, plain + kHdrCreateDate, kHdrDateSize);
    createDate[kHdrDateSize] = 0;
    memcpy(lastModified, plain + kHdrLastModified, kHdrDateSize);
    lastModified[kHdrDateSize] = 0;
}

void cInternalStuffDPF::BuildNewHeader(unsigned char* out, const char* copyrightText, const char* createText,
                                       const char* now) {
    memset(out, 0, kDPFHeaderSize);
    CopyBounded((char*)out + kHdrCopyright, copyrightText, kHdrCopyrightSize);
    CopyBounded((char*)out + kHdrCreateDate, createText, kHdrDateSize);
    CopyBounded((char*)out + kHdrLastModified, now, kHdrDateSize);
    srand(SDL_GetTicks());
    for (int i = 0; i < kHdrFillerSize; ++i) out[kHdrFiller + i] = (unsigned char)(rand() % 255);
}

int cInternalStuffDPF::SlotOf(int handle) {
    if (handle < 1) return -1;
    for (int i = 0; i < kDPFSlots; ++i)
        if (slot[i].handle == handle) return i;
    return -1;
}

int cInternalStuffDPF::GetIDFile(int handle) {
    int s = SlotOf(handle);
    return s < 0 ? -1 : slot[s].fd;
}

char* cInternalStuffDPF::GetFileName(int handle) {
    int s = SlotOf(handle);
    return s < 0 ? 0 : slot[s].fileName;
}

int cInternalStuffDPF::GetSecure(int handle) {
    int s = SlotOf(handle);
    return s < 0 ? -1 : slot[s].isProtected;
}

int cInternalStuffDPF::GetModifyFlag(int handle) {
    int s = SlotOf(handle);
    return s < 0 ? -1 : slot[s].modified;
}

void cInternalStuffDPF::SetModifyFlag(int handle) {
    int s = SlotOf(handle);
    if (s >= 0) slot[s].modified = 1;
}

void cInternalStuffDPF::UpdateFileSize(int handle, int bytes) {
    int s = SlotOf(handle);
    if (s >= 0) slot[s].fileSize += bytes;
}

static int SameFile(const sSlotDPF& s, const char* file, int size, dev_t dev, ino_t ino) {
    return s.fileSize == size && strcmp(s.fileName, file) == 0 && s.device == dev && s.inode == ino;
}

int cInternalStuffDPF::LookForFile(const char* file, int size, dev_t dev, ino_t ino) {
    for (int i = 0; i < kDPFSlots; ++i) {
        if (slot[i].fileSize == 0) break;
        if (SameFile(slot[i], file, size, dev, ino)) return i;
    }
    return -1;
}

int cInternalStuffDPF::OpenSlotHolds(const char* file) {
    struct stat st;
    int known = stat(file, &st) == 0;
    for (int i = 0; i < kDPFSlots; ++i) {
        if (!slot[i].handle) continue;
        if (strcmp(slot[i].fileName, file) == 0) return 1;
        if (known && slot[i].device == st.st_dev && slot[i].inode == st.st_ino) return 1;
    }
    return 0;
}

int cInternalStuffDPF::InsertIDFile(int fd, int isProtected, const char* file, int size, int remembered, dev_t dev,
                                    ino_t ino, int readOnly) {
    if (fd < 1) return -1;
    if (!remembered) {
        int chosen = -1;
        if (slot[0].fileSize == 0) {
            chosen = 0;
        } else if (slot[1].fileSize == 0) {
            chosen = 1;
        } else {
            for (int k = 0; k < kDPFSlots && chosen < 0; ++k) {
                int i = (victimSlot + k) % kDPFSlots;
                if (slot[i].handle == 0) chosen = i;
            }
            if (chosen < 0) {
                ILogSystem.Msg(LOG_LEVEL_WARNING,
                               " \xB7 [IStuffDPF] Warning: reached maximum limit of DPF files opened(%d).\n", kDPFSlots);
                return -1;
            }
            victimSlot = (victimSlot + 1) % kDPFSlots;
        }
        slot[chosen].fileSize = size;
        CopyBounded(slot[chosen].fileName, file, sizeof(slot[chosen].fileName));
        slot[chosen].device = dev;
        slot[chosen].inode = ino;
        slot[chosen].openCount = 0;
    }
    int s = LookForFile(file, size, dev, ino);
    if (s < 0) return -1;
    sSlotDPF& e = slot[s];
    DropIndex(s);
    if (e.fd == 0) {
        e.modified = 0;
        e.handle = nextHandle++;
        e.fd = fd;
    } else {
        close(e.fd);
        e.fd = fd;
    }
    e.openCount++;
    e.isProtected = isProtected;
    e.readOnly = readOnly;
    return e.handle;
}

int cInternalStuffDPF::CalculateCRC(int fd, Uint32* crc) {
    *crc = 0;
    if (fd < 0) return 1;
    int64_t length = FileLength(fd);
    if (length < 0) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->CalculateCRC('%d')] Error: %s\n", fd, strerror(errno));
        return 0;
    }
    int64_t todo = length - kDPFFirstBlock;
    if (todo <= 0) return 1;
    const size_t kChunk = todo < (1 << 18) ? (size_t)todo : (size_t)1 << 18;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunk]);
    if (!chunk) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->CalculateCRC('%d')] Error: out of memory\n", fd);
        return 0;
    }
    Uint32 v = 0xFFFFFFFFu;
    int64_t pos = kDPFFirstBlock;
    while (todo > 0) {
        size_t want = todo < (int64_t)kChunk ? (size_t)todo : kChunk;
        int64_t got = ReadFullAt(fd, chunk.get(), want, pos);
        if (got != (int64_t)want) {
            ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->CalculateCRC('%d')] Error: %s\n", fd,
                           got < 0 ? strerror(errno) : "the file ended early");
            return 0;
        }
        v = CRC32Continue(v, chunk.get(), want);
        pos += got;
        todo -= got;
    }
    *crc = v ^ 0xFFFFFFFFu;
    return 1;
}

int cInternalStuffDPF::Modify(int fd) {
    char now[kHdrDateSize];
    LocalTimeText(now, sizeof(now));
    if (fd < 0) return 0;
    for (int i = 0; i < kDPFSlots; ++i) {
        if (slot[i].handle && slot[i].fd == fd && slot[i].readOnly) {
            ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Modify('%s')] Error: the DPF is read-only.\n",
                           slot[i].fileName);
            return 0;
        }
    }
    unsigned char hdr[kDPFHeaderSize];
    if (ReadFullAt(fd, hdr, sizeof(hdr), kDPFIdSize) != (int64_t)sizeof(hdr)) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Modify(%d)] Error: the header could not be read.\n", fd);
        return 0;
    }
    BFDecryptHeader(hdr, kDPFHeaderSize / 8);
    int indexed = -1;  // a header rewrite leaves the blocks, and so the index, as they are
    for (int i = 0; i < kDPFSlots; ++i)
        if (slot[i].handle && slot[i].fd == fd && IndexIsCurrent(i)) indexed = i;
    memset(hdr + kHdrLastModified, 0, kHdrDateSize);
    CopyBounded((char*)hdr + kHdrLastModified, now, kHdrDateSize);
    Uint32 crc;
    if (!CalculateCRC(fd, &crc)) return 0;  // never store a failed pass: the next Open would refuse the file
    PutLE32(hdr + kHdrCRC, crc);
    SetHeader(hdr);
    BFCryptHeader(hdr, kDPFHeaderSize / 8);
    if (!WriteFullAt(fd, hdr, sizeof(hdr), kDPFIdSize)) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Modify(%d)] Error: %s\n", fd, strerror(errno));
        return 0;
    }
    for (int i = 0; i < kDPFSlots; ++i)
        if (slot[i].handle && slot[i].fd == fd) slot[i].modified = 0;
    if (indexed >= 0) StampIndex(indexed);
    return 1;
}

int cInternalStuffDPF::Open(const char* file) {
    if (!file) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('(null)')] Error: no file name was given.\n");
        return 0;
    }
    if (strlen(file) > kDPFMaxPath) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: the path is longer than %d characters.\n",
                       file, kDPFMaxPath);
        return 0;
    }
    int readOnly = 0;
    int raw = open(file, O_RDWR | O_CLOEXEC);
    if (raw < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        raw = open(file, O_RDONLY | O_CLOEXEC);
        readOnly = raw >= 0;
    }
    if (raw < 0) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: %s\n", file, strerror(errno));
        return 0;
    }
    FdHolder fd(MoveFdAboveStdio(raw));
    if (fd.fd < 0) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: %s\n", file, strerror(errno));
        return 0;
    }
    char ident[kDPFIdSize] = {0};
    int64_t got = ReadFullAt(fd.fd, ident, sizeof(ident), 0);
    if (got < 5 || memcmp(ident, "DPFv", 4) != 0) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: it is not a valid DPF.\n", file);
        return 0;
    }
    SetId(ident);
    if (ident[4] == '3') {
        fd.Reset(-1);
        int converted = Update3to4(file);
        if (converted <= 0) {
            ILogSystem.Msg(LOG_LEVEL_ERROR,
                           " \xB7 [IStuffDPF->Open('%s')] Error: it was not possible to update the given DPF from v3.0 "
                           "to v4.0.\n",
                           file);
            return 0;
        }
        ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IStuffDPF->Open('%s')] Info: the given DPF was updated from v3.0 to v4.0.\n",
                       file);
        fd.Reset(MoveFdAboveStdio(converted));
        readOnly = 0;
        if (fd.fd < 0) return 0;
    } else if (ident[4] != '4') {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: '%s' version is not supported.\n", file,
                       idText);
        return 0;
    }
    unsigned char hdr[kDPFHeaderSize];
    if (ReadFullAt(fd.fd, hdr, sizeof(hdr), kDPFIdSize) != (int64_t)sizeof(hdr)) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: the given DPF is corrupted.\n", file);
        return 0;
    }
    BFDecryptHeader(hdr, kDPFHeaderSize / 8);
    SetHeader(hdr);
    struct stat st;
    if (fstat(fd.fd, &st) != 0) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: %s\n", file, strerror(errno));
        return 0;
    }
    if ((int64_t)st.st_size >= kDPFMaxFileSize) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: archives of 2 GiB or more are not supported.\n",
                       file);
        return 0;
    }
    int length = (int)st.st_size;
    int remembered = LookForFile(file, length, st.st_dev, st.st_ino) != -1;
    if (!remembered) {
        Uint32 crc;
        if (!CalculateCRC(fd.fd, &crc) || crc != GetLE32(hdr + kHdrCRC)) {
            ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: the given DPF is corrupted.\n", file);
            return 0;
        }
    }
    int handle = InsertIDFile(fd.fd, (signed char)hdr[kHdrIsProtected], file, length, remembered, st.st_dev,
                              st.st_ino, readOnly);
    if (handle == -1) return 0;
    fd.Release();
    if (readOnly)
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [IStuffDPF->Open('%s')] Warning: the DPF is read-only; it can not be changed.\n",
                       file);
    return handle;
}

int cInternalStuffDPF::Create(const char* file) {
    if (!file || strlen(file) > kDPFMaxPath) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Create('%s')] Error: the path is missing or too long.\n",
                       file ? file : "(null)");
        return -1;
    }
    if (OpenSlotHolds(file)) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Create('%s')] Error: the given DPF is opened; it can not be replaced.\n",
                       file);
        return -1;
    }
    char now[kHdrDateSize];
    LocalTimeText(now, sizeof(now));
    Kandorix.MakeDirectory(file);
    FdHolder fd(open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.fd < 0) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Create('%s')] Error: %s\n", file, strerror(errno));
        return -1;
    }
    unsigned char out[kDPFFirstBlock];
    memcpy(out, "DPFv4.0", kDPFIdSize);  // the literal's terminator is the eighth byte
    SetId((const char*)out);
    BuildNewHeader(out + kDPFIdSize, Kandorix.GetCopyright(), now, now);
    SetHeader(out + kDPFIdSize);
    BFCryptHeader(out + kDPFIdSize, kDPFHeaderSize / 8);
    int written = WriteFullAt(fd.fd, out, sizeof(out), 0);
    int err = errno;
    int closed = close(fd.Release()) == 0;
    if (!written || !closed) {
        unlink(file);
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Create('%s')] Error: %s\n", file,
                       strerror(written ? errno : err));
        return -1;
    }
    return Open(file);
}

int cInternalStuffDPF::RemoveID(int handle, int forced) {
    if (handle < 1) return 0;
    int s = SlotOf(handle);
    if (s < 0) return 2;
    sSlotDPF& e = slot[s];
    e.openCount--;
    if (e.openCount >= 1 && !forced) return 0;
    int rewritten = e.modified != 1 || Modify(e.fd);
    DropIndex(s);
    int closed = close(e.fd);
    int err = errno;
    e.fd = e.handle = e.modified = e.isProtected = e.openCount = e.readOnly = 0;
    if (!rewritten) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Close(%d)] Error: the header of '%s' could not be rewritten.\n",
                       handle, e.fileName);
        return -1;
    }
    if (closed != 0)
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Close(%d)] Error: %s\n", handle, strerror(err));
    return closed;
}

// ---------------------------------------------------------------------------
// Enumeration
// ---------------------------------------------------------------------------
// Scans from pos for the next block marker through a buffer (the same
// result as reading byte by byte): 1 with *at set, 0 at the end, 2 on error.
static int ScanForMarker(int fd, int64_t pos, int64_t* at) {
    unsigned char buf[4096];
    for (;;) {
        int64_t got = ReadFullAt(fd, buf, sizeof(buf), pos);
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
                if (n < sizeof(buf)) return 0;  // the file ends inside these bytes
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
    if (slot[s].isProtected && !passwordLength) {
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [IStuffDPF->Find(%d)] Error: the given DPF is protected and the key was not set.\n", dpf);
        return 0;
    }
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
    int64_t at = 0;
    int r = ScanForMarker(fd, pos, &at);
    if (r != 1) return r;
    int64_t got = ReadFullAt(fd, blockHeader, kDPFBlockHeaderSize, at + kDPFMarkerSize);
    if (got != kDPFBlockHeaderSize) {
        memset(blockHeader, 0, sizeof(blockHeader));
        if (next)
            ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->FindNext(%d)] Error: the next block was unsuccessfully loaded.\n",
                           dpf);
        else
            ILogSystem.Msg(LOG_LEVEL_ERROR,
                           " \xB7 [IStuffDPF->FindFirst(%d)] Error: the first block was unsuccessfully loaded.\n", dpf);
        return got == 0 ? 0 : 2;
    }
    if (slot[s].isProtected) BFDecrypt(blockHeader, kDPFBlockHeaderSize / 8);
    if (out) {
        memset(out, 0, sizeof(*out));
        memcpy(out->name, blockHeader + kBlkName, kBlkNameSize);
        out->name[kBlkNameSize - 1] = 0;
        memcpy(out->type, blockHeader + kBlkType, kBlkTypeSize);
        out->type[kBlkTypeSize - 1] = 0;
        out->mode = blockHeader[kBlkMode];
        out->size = GetLE32(blockHeader + kBlkSize);
        out->storedSize = GetLE32(blockHeader + kBlkStoredSize);
        out->data = 0;
    }
    cursor = at + kDPFBlockPrefix;
    currentStoredSize = GetLE32(blockHeader + kBlkStoredSize);
    return 1;
}

// Names and tags are compared within their fields, so an unterminated query
// never runs past them and a longer name never matches a shorter one.
static int SameBlock(const DPF_BlockData& a, const DPF_BlockData& b) {
    return strncmp(a.name, b.name, sizeof(a.name)) == 0 && strncmp(a.type, b.type, sizeof(a.type)) == 0;
}

int cInternalStuffDPF::Search(int dpf, DPF_BlockData* query) {
    if (!query) return 2;
    int s = SlotOf(dpf);
    if (s >= 0 && IndexUsable(dpf, s)) {
        const sBlockIndex& ix = index[s];
        int i = 0;
        while (i < ix.count && !SameBlock(ix.entries[i].desc, *query)) ++i;
        // A hit is read back from the file: an in-place change made through
        // another descriptor within one time-stamp tick is caught here.
        if (i < ix.count && !IndexEntryOnDisk(s, ix.entries[i])) {
            DropIndex(s);
            i = -1;
        }
        for (; i >= 0 && i < ix.count; ++i) {
            const sIndexEntry& e = ix.entries[i];
            if (SameBlock(e.desc, *query)) {
                cursor = e.dataPos;
                currentStoredSize = e.desc.storedSize;
                memcpy(blockHeader, e.header, sizeof(blockHeader));
                memcpy(query, &e.desc, sizeof(*query));
                return 1;
            }
        }
        if (i >= 0) {
            IndexEndState(s);
            return ix.endResult;
        }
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

// A wrong password deciphers headers into noise; before anything is written
// to a protected archive every header must look like one this format writes
// and the blocks must tile the file exactly.
int cInternalStuffDPF::CheckBlockStructure(int s) {
    int fd = slot[s].fd;
    int64_t length = FileLength(fd);
    if (length < kDPFFirstBlock) return 0;
    int64_t pos = kDPFFirstBlock;
    unsigned char prefix[kDPFBlockPrefix];
    static const unsigned char kZero[12] = {0};
    while (pos < length) {
        if (ReadFullAt(fd, prefix, sizeof(prefix), pos) != (int64_t)sizeof(prefix)) return 0;
        if (memcmp(prefix, kDPFBlockMarker, kDPFMarkerSize) != 0) return 0;
        unsigned char* h = prefix + kDPFMarkerSize;
        if (slot[s].isProtected) BFDecrypt(h, kDPFBlockHeaderSize / 8);
        if (!memchr(h + kBlkName, 0, kBlkNameSize) || !memchr(h + kBlkType, 0, kBlkTypeSize)) return 0;
        if (h[kBlkMode] > 2 || memcmp(h + kBlkMode + 1, kZero, 3) != 0 || memcmp(h + kBlkReserved, kZero, 12) != 0)
            return 0;
        int overflow;
        Uint32 padded = PaddedSize(GetLE32(h + kBlkStoredSize), &overflow);
        if (overflow || (int64_t)padded > length - pos - kDPFBlockPrefix) return 0;
        pos += kDPFBlockPrefix + (int64_t)padded;
    }
    return pos == length;
}

int cInternalStuffDPF::WrongPassword(int s, const char* op, const char* arg) {
    if (!slot[s].isProtected || CheckBlockStructure(s)) return 0;
    ILogSystem.Msg(LOG_LEVEL_ERROR,
                   " \xB7 [IStuffDPF->%s(%s)] Error: the key does not fit the given DPF (wrong password or damaged "
                   "blocks); nothing was written.\n",
                   op, arg);
    return 1;
}

// ---------------------------------------------------------------------------
// Block index
// ---------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------
// Public interface: table
// ---------------------------------------------------------------------------
Kandorix_IStuffDPF::Kandorix_IStuffDPF() : IInternal(new (std::nothrow) cInternalStuffDPF) {
    if (!IInternal) ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF] Error: out of memory.\n");
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IStuffDPF] Interfaz created.\n");
}

Kandorix_IStuffDPF::~Kandorix_IStuffDPF() {
    if (IInternal) {
        for (int i = 0; i < kDPFSlots; ++i) {
            if (!IInternal->slot[i].handle) continue;
            ILogSystem.Msg(LOG_LEVEL_WARNING,
                           " \xB7 [IStuffDPF] Warning: '%s' DPF file was not closed on your code. Doing it now!\n",
                           IInternal->slot[i].fileName);
            IInternal->RemoveID(IInternal->slot[i].handle, 1);
        }
        delete IInternal;
        IInternal = 0;
    }
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IStuffDPF] Interfaz deleted.\n");
}

int Kandorix_IStuffDPF::Create(const char* file) { return IInternal ? IInternal->Create(file) : -1; }

int Kandorix_IStuffDPF::Open(const char* file) { return IInternal ? IInternal->Open(file) : 0; }

int Kandorix_IStuffDPF::Close(int dpf) { return IInternal ? IInternal->RemoveID(dpf, 0) : 2; }

int Kandorix_IStuffDPF::Flush(int dpf) {
    if (!IInternal) return 0;
    int fd = IInternal->GetIDFile(dpf);
    return fd < 0 ? 0 : IInternal->Modify(fd);
}

char* Kandorix_IStuffDPF::GetFilename(int dpf) { return IInternal ? IInternal->GetFileName(dpf) : 0; }

// ---------------------------------------------------------------------------
// Public interface: blocks
// ---------------------------------------------------------------------------
int Kandorix_IStuffDPF::FindFirst(int dpf, DPF_BlockData* out) {
    return IInternal ? IInternal->Find(dpf, out, 0) : 2;
}

int Kandorix_IStuffDPF::FindNext(int dpf, DPF_BlockData* out) {
    return IInternal ? IInternal->Find(dpf, out, 1) : 2;
}

int Kandorix_IStuffDPF::Search(int dpf, DPF_BlockData* query) { return IInternal ? IInternal->Search(dpf, query) : 2; }

int Kandorix_IStuffDPF::FreeBlock(DPF_BlockData* blk) {
    if (blk) {
        delete[] blk->data;
        blk->data = 0;
    }
    return 1;
}

// Turns the stored bytes of the block just found into its data; frees
// `stored` on every path. Null on failure (the caller logs).
static char* DecodeBlock(cInternalStuffDPF* in, char* stored, Uint32 padded, const DPF_BlockData& blk) {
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
    if (blk.mode == 0) {
        std::unique_ptr<char[]> out(new (std::nothrow) char[blk.size ? blk.size : 1]);
        if (!out) return 0;
        ucl_uint outLen = blk.size;
        int r = ucl_nrv2b_decompress_safe_8((const ucl_bytep)stored, blk.storedSize, (ucl_bytep)out.get(), &outLen, 0);
        if (r != UCL_E_OK || outLen != blk.size) return 0;
        return out.release();
    }
    (void)in;
    return held.release();
}

int Kandorix_IStuffDPF::LoadBlock(int dpf, const char* type, const char* name, DPF_BlockData* out) {
    if (!out || !IInternal) return 0;
    memset(out, 0, sizeof(*out));
    cInternalStuffDPF* in = IInternal;
    int s = in->SlotOf(dpf);
    if (s < 0) return 0;
    const char* path = in->slot[s].fileName;
    const char* t = type ? type : "";
    const char* n = name ? name : "";
    if (in->slot[s].isProtected && !in->passwordLength) {
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [IStuffDPF->LoadBlock('%s','%s','%s')] Error: the given DPF is protected and the key was not "
                       "set.\n",
                       path, t, n);
        return 0;
    }
    // A longer name or type names no block: it is never cut into another's.
    int fits = type && name && strlen(type) < sizeof(out->type) && strlen(name) < sizeof(out->name);
    if (fits) {
        CopyBounded(out->type, type, sizeof(out->type));
        CopyBounded(out->name, name, sizeof(out->name));
    }
    if (!fits || in->Search(dpf, out) != 1) {
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [IStuffDPF->LoadBlock('%s','%s','%s')] Warning: datablock was not found in the given DPF.\n",
                       path, t, n);
        return 0;
    }
    int fd = in->slot[s].fd;
    int64_t dataPos = in->cursor;
    int64_t rest = FileLength(fd) - dataPos;
    int overflow;
    Uint32 padded = PaddedSize(out->storedSize, &overflow);
    int plausible = !overflow && out->size <= (Uint32)INT_MAX && out->storedSize <= (Uint32)INT_MAX &&
                    (int64_t)padded <= rest && (out->mode == 0 || out->size <= out->storedSize);
    char* stored = plausible ? new (std::nothrow) char[padded ? padded : 1] : 0;
    if (!stored || ReadFullAt(fd, stored, padded, dataPos) != (int64_t)padded) {
        delete[] stored;
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [IStuffDPF->LoadBlock('%s','%s','%s')] Error: datablock was not loaded successfully.\n", path,
                       t, n);
        return 0;
    }
    if (in->slot[s].isProtected) in->BFDecrypt((unsigned char*)stored, (int)(padded / 8));
    char* data = DecodeBlock(in, stored, padded, *out);
    if (!data) {
        if (out->mode == 0)
            ILogSystem.Msg(LOG_LEVEL_ERROR,
                           " \xB7 [IStuffDPF->LoadBlock('%s','%s','%s')] Error: UCL failed to decompress the data block.\n",
                           path, t, n);
        else
            ILogSystem.Msg(LOG_LEVEL_ERROR,
                           " \xB7 [IStuffDPF->LoadBlock('%s','%s','%s')] Error: datablock was not loaded successfully.\n",
                           path, t, n);
        return 0;
    }
    out->data = data;
    return (int)out->size;
}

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

int Kandorix_IStuffDPF::AddData(int dpf, DPF_BlockData* blk) {
    if (!blk || !IInternal) return 0;
    cInternalStuffDPF* in = IInternal;
    char name[sizeof(blk->name) + 1];
    memcpy(name, blk->name, sizeof(blk->name));
    name[sizeof(blk->name)] = 0;
    if (strnlen(blk->type, sizeof(blk->type)) > 7 || strnlen(blk->name, sizeof(blk->name)) > 31) {
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: name or type are too long. Maximum chars for name is 32 "
                       "and 8 for type.\n",
                       dpf, name);
        return 0;
    }
    int s = in->SlotOf(dpf);
    if (s < 0) return 0;
    if (in->slot[s].readOnly) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: the given DPF is read-only.\n", dpf, name);
        return 0;
    }
    if (in->slot[s].isProtected && !in->passwordLength) {
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: the given DPF is protected and the key was not set.\n",
                       dpf, name);
        return 0;
    }
    char arg[64];
    snprintf(arg, sizeof(arg), "%d,'%s'", dpf, name);
    if (in->WrongPassword(s, "AddData", arg)) return 0;
    // Search overwrites the descriptor on a hit; the caller's data pointer
    // must survive a failure of any other kind.
    DPF_BlockData query = *blk;
    int r = in->Search(dpf, &query);
    if (r == 1) {
        *blk = query;
        ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IStuffDPF->AddData(%d,'%s')] Info: block already exists.\n", dpf, name);
        return -1;
    }
    if (r == 2) {
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: it was not possible to access to the DPF.\n", dpf, name);
        return 0;
    }
    if (blk->size > (Uint32)INT_MAX || (blk->size && !blk->data)) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: the data block is not valid.\n", dpf,
                       name);
        return 0;
    }
    size_t capacity = (size_t)blk->size + blk->size / 8 + 256;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[capacity]);
    if (!buf) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: out of memory.\n", dpf, name);
        return 0;
    }
    memset(buf.get(), 0, capacity);
    int64_t stored = EncodeBlock(blk, buf.get());
    if (stored < 0) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: UCL failed to compress the data block.\n",
                       dpf, name);
        return 0;
    }
    unsigned char prefix[kDPFBlockPrefix];
    memcpy(prefix, kDPFBlockMarker, kDPFMarkerSize);
    unsigned char* h = in->blockHeader;
    memset(h, 0, kDPFBlockHeaderSize);
    memcpy(h + kBlkName, blk->name, strnlen(blk->name, sizeof(blk->name)));
    memcpy(h + kBlkType, blk->type, strnlen(blk->type, sizeof(blk->type)));
    h[kBlkMode] = blk->mode;
    PutLE32(h + kBlkSize, blk->size);
    PutLE32(h + kBlkStoredSize, (Uint32)stored);
    memcpy(prefix + kDPFMarkerSize, h, kDPFBlockHeaderSize);
    int overflow;
    Uint32 padded = PaddedSize((Uint32)stored, &overflow);
    int fd = in->slot[s].fd;
    int64_t oldLength = FileLength(fd);
    if (oldLength < 0 || oldLength + kDPFBlockPrefix + (int64_t)padded >= kDPFMaxFileSize) {
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: the DPF would reach 2 GiB; the block was not added.\n",
                       dpf, name);
        return 0;
    }
    if (in->slot[s].isProtected) {
        in->BFCrypt(prefix + kDPFMarkerSize, kDPFBlockHeaderSize / 8);
        in->BFCrypt(buf.get(), (int)(padded / 8));
    }
    int extendIndex = in->IndexCanExtend(s, oldLength);
    if (!WriteFullAt(fd, prefix, sizeof(prefix), oldLength) ||
        !WriteFullAt(fd, buf.get(), padded, oldLength + kDPFBlockPrefix)) {
        // A torn block would hide every block after it: cut it away again.
        int err = errno;
        int cut = ftruncate(fd, (off_t)oldLength) == 0;
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: the block was not written (%s)%s.\n",
                       dpf, name, strerror(err), cut ? "" : "; the DPF could not be cut back");
        return 0;
    }
    in->slot[s].modified = 1;
    in->slot[s].fileSize += kDPFBlockPrefix + (int)padded;
    in->IndexAppended(s, oldLength, extendIndex);
    return (int)stored;
}

int Kandorix_IStuffDPF::AddFile(int dpf, const char* file) {
    if (!file || !IInternal) return 0;
    FdHolder fd(open(file, O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddFile(%d,'%s')] Error: %s\n", dpf, file, strerror(errno));
        return 0;
    }
    int64_t length = FileLength(fd.fd);
    if (length < 0 || length > INT_MAX - 8) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddFile(%d,'%s')] Error: the file can not be read.\n", dpf, file);
        return 0;
    }
    std::unique_ptr<char[]> buf(new (std::nothrow) char[(size_t)length + 4]);
    if (!buf || ReadFullAt(fd.fd, buf.get(), (size_t)length, 0) != length) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->AddFile(%d,'%s')] Error: the file can not be read.\n", dpf, file);
        return 0;
    }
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

int Kandorix_IStuffDPF::Delete(int dpf, DPF_BlockData* blk) {
    if (dpf < 0 || !blk || !IInternal) return 0;
    cInternalStuffDPF* in = IInternal;
    int s = in->SlotOf(dpf);
    if (s >= 0 && in->slot[s].readOnly) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Delete(%d)] Error: the given DPF is read-only.\n", dpf);
        return 0;
    }
    char arg[16];
    snprintf(arg, sizeof(arg), "%d", dpf);
    if (s >= 0 && in->passwordLength && in->WrongPassword(s, "Delete", arg)) return 0;
    DPF_BlockData query = *blk;
    if (in->Search(dpf, &query) != 1) {
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [IStuffDPF->Delete(%d)] Warning: datablock was not found in the given DPF.\n",
                       dpf);
        return 0;
    }
    unsigned char h[kDPFBlockHeaderSize];
    memcpy(in->blockHeader + kBlkType, kDeletedType, kBlkTypeSize);
    in->blockHeader[kBlkName] = '?';
    memcpy(h, in->blockHeader, sizeof(h));
    if (in->slot[s].isProtected) in->BFCrypt(h, kDPFBlockHeaderSize / 8);
    int indexed = in->IndexIsCurrent(s);
    if (!WriteFullAt(in->slot[s].fd, h, sizeof(h), in->cursor - kDPFBlockHeaderSize)) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Delete(%d)] Error: %s\n", dpf, strerror(errno));
        in->DropIndex(s);
        return 0;
    }
    if (indexed)
        in->IndexDeleted(s);
    else
        in->DropIndex(s);
    in->slot[s].modified = 1;
    return 1;
}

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

int Kandorix_IStuffDPF::GetFragment(int dpf) {
    int all, deleted;
    int64_t bytes;
    if (!IInternal || !IInternal->CountBlocks(dpf, &all, &deleted, &bytes)) return -1;
    int64_t length = FileLength(IInternal->GetIDFile(dpf));
    if (length <= 0) return 100;
    int64_t live = 100 - (100 * bytes) / length;
    return live < 0 ? 0 : (live > 100 ? 100 : (int)live);
}

int Kandorix_IStuffDPF::GetSize(int dpf) {
    if (!IInternal) return -1;
    int fd = IInternal->GetIDFile(dpf);
    if (fd < 0) return -1;
    int64_t length = FileLength(fd);
    return length < 0 ? -1 : (int)(length / 1024);
}

static char sNoText[1];
char* Kandorix_IStuffDPF::GetName() { return IInternal ? IInternal->idText : sNoText; }
char* Kandorix_IStuffDPF::GetCopyright() { return IInternal ? IInternal->copyright : sNoText; }
char* Kandorix_IStuffDPF::GetCreateDate() { return IInternal ? IInternal->createDate : sNoText; }
char* Kandorix_IStuffDPF::GetLastModified() { return IInternal ? IInternal->lastModified : sNoText; }
int Kandorix_IStuffDPF::IsProtected() { return IInternal ? (int)(signed char)IInternal->header[kHdrIsProtected] : 0; }

void Kandorix_IStuffDPF::SetPassword(const unsigned char* pw, unsigned char len) {
    if (!IInternal || !pw || len < kDPFMinPassword || len > kDPFMaxPassword) return;
    IInternal->SetPasswordBytes(pw, len);
}

void Kandorix_IStuffDPF::SetAccessMode(char mode) {
    if (IInternal) IInternal->SetAccessMode(mode);
}

void cInternalStuffDPF::SetAccessMode(char mode) {
    if ((signed char)mode > 0) {
        accessMode = 1;
        ILogSystem.Msg(LOG_LEVEL_INFO,
                       " \xB7 [IStuffDPF->SetAccessMode()] Info: lowlevel access to data blocks in DPF was selected.\n");
    } else {
        accessMode = 0;
        ILogSystem.Msg(LOG_LEVEL_INFO,
                       " \xB7 [IStuffDPF->SetAccessMode()] Info: normal access to data blocks in DPF was selected.\n");
    }
}
