// The archive table: at most two open archives addressed by handles, the memory
// of files verified before, creation, opening with its CRC check, and closing
// with the header rewrite. Owns the slots and the shared header buffers.
#include "archive/Archive.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <new>

const unsigned char kDPFBlockMarker[kDPFMarkerSize] = {0xB7, 0xAE, 0xCE, 'B', 'l', 'o',  'c',  'k',
                                                       '-',  'D',  'a',  't', 'a', 0xCE, 0xAF, 0xB7};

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
    searchSlot = searchEntry = -1;
    BuildSchedules();
}

cInternalStuffDPF::~cInternalStuffDPF() {
    for (int i = 0; i < kDPFSlots; ++i) {
        free(index[i].entries);
        free(index[i].buckets);
    }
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

// A remembered file is trusted without a CRC pass only while it is exactly the
// file that was checked: the same path text and the same stamp. Its length
// alone would trust a file rewritten in place.
int cInternalStuffDPF::LookForFile(const char* file, const sFileStamp& stamp) {
    for (int i = 0; i < kDPFSlots; ++i) {
        if (slot[i].fileSize == 0) break;
        if (slot[i].verified && strcmp(slot[i].fileName, file) == 0 && SameStamp(slot[i].stamp, stamp)) return i;
    }
    return -1;
}

int cInternalStuffDPF::OpenSlotOfFile(dev_t dev, ino_t ino) {
    for (int i = 0; i < kDPFSlots; ++i)
        if (slot[i].handle && slot[i].stamp.device == dev && slot[i].stamp.inode == ino) return i;
    return -1;
}

int cInternalStuffDPF::OpenSlotHolds(const char* file) {
    for (int i = 0; i < kDPFSlots; ++i)
        if (slot[i].handle && strcmp(slot[i].fileName, file) == 0) return 1;
    struct stat st;
    return stat(file, &st) == 0 && OpenSlotOfFile(st.st_dev, st.st_ino) >= 0;
}

int cInternalStuffDPF::InsertIDFile(int fd, int isProtected, const char* file, int size, int remembered,
                                    const sFileStamp& stamp, int readOnly) {
    if (fd < 1) return -1;
    int s = remembered;
    if (s < 0) {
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
            if (chosen < 0)
                return LogReturn(-1, LOG_LEVEL_WARNING,
                                 " \xB7 [IStuffDPF] Warning: reached maximum limit of DPF files opened(%d).\n",
                                 kDPFSlots);
            victimSlot = (victimSlot + 1) % kDPFSlots;
        }
        CopyBounded(slot[chosen].fileName, file, sizeof(slot[chosen].fileName));
        slot[chosen].openCount = 0;
        slot[chosen].verified = 0;  // until the caller's check is done
        s = chosen;
    }
    slot[s].fileSize = size;
    slot[s].stamp = stamp;
    return TakeSlot(s, fd, isProtected, readOnly, remembered >= 0);
}

int cInternalStuffDPF::TakeSlot(int s, int fd, int isProtected, int readOnly, int keepIndex) {
    sSlotDPF& e = slot[s];
    if (!keepIndex) DropIndex(s);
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

int cInternalStuffDPF::Modify(int fd) {
    char now[kHdrDateSize];
    LocalTimeText(now, sizeof(now));
    if (fd < 0) return 0;
    int owner = -1;  // the open slot of this descriptor (none for a working copy)
    for (int i = 0; i < kDPFSlots; ++i)
        if (slot[i].handle && slot[i].fd == fd) owner = i;
    if (owner >= 0 && slot[owner].readOnly)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Modify('%s')] Error: the DPF is read-only.\n",
                         slot[owner].fileName);
    // Until the rewrite is done, the file is not the one the slot verified.
    int wasVerified = owner >= 0 && slot[owner].verified;
    if (owner >= 0) slot[owner].verified = 0;
    // A rewrite is a write: a torn tail goes first, or the CRC would take it in.
    if (owner >= 0 && !CutTail(owner))
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Modify(%d)] Error: %s\n", fd, strerror(errno));
    unsigned char hdr[kDPFHeaderSize];
    if (ReadFullAt(fd, hdr, sizeof(hdr), kDPFIdSize) != (int64_t)sizeof(hdr))
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Modify(%d)] Error: the header could not be read.\n",
                         fd);
    BFDecryptHeader(hdr, kDPFHeaderSize / 8);
    int indexed = owner >= 0 && IndexIsCurrent(owner);  // a header rewrite leaves the blocks as they are
    memset(hdr + kHdrLastModified, 0, kHdrDateSize);
    CopyBounded((char*)hdr + kHdrLastModified, now, kHdrDateSize);
    Uint32 crc;
    if (!CalculateCRC(fd, &crc)) return 0;  // never store a failed pass: the next Open would refuse the file
    // The blocks are still the ones this slot verified and wrote itself when
    // their CRC is the one its writes kept: then no one else changed them.
    int asKnown = owner >= 0 && crc == slot[owner].crc;
    PutLE32(hdr + kHdrCRC, crc);
    SetHeader(hdr);
    BFCryptHeader(hdr, kDPFHeaderSize / 8);
    if (!WriteFullAt(fd, hdr, sizeof(hdr), kDPFIdSize))
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Modify(%d)] Error: %s\n", fd, strerror(errno));
    if (owner >= 0) {
        slot[owner].modified = 0;
        slot[owner].crc = crc;
        memcpy(slot[owner].crcBlock, header + kHdrCRC, sizeof(slot[owner].crcBlock));
        StampVerified(owner, wasVerified && asKnown);
    }
    if (indexed) StampIndex(owner);
    return 1;
}

void cInternalStuffDPF::StampVerified(int s, int stillVerified) {
    struct stat st;
    slot[s].verified = stillVerified && fstat(slot[s].fd, &st) == 0;
    if (slot[s].verified) slot[s].stamp = StampOf(st);
}

int cInternalStuffDPF::Open(const char* file) {
    if (!file)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('(null)')] Error: no file name was given.\n");
    if (strlen(file) > kDPFMaxPath)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Open('%s')] Error: the path is longer than %d characters.\n", file,
                         kDPFMaxPath);
    int readOnly = 0;
    int raw = open(file, O_RDWR | O_CLOEXEC);
    if (raw < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        raw = open(file, O_RDONLY | O_CLOEXEC);
        readOnly = raw >= 0;
    }
    if (raw < 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: %s\n", file, strerror(errno));
    FdHolder fd(MoveFdAboveStdio(raw));
    if (fd.fd < 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: %s\n", file, strerror(errno));
    char ident[kDPFIdSize] = {0};
    int64_t got = ReadFullAt(fd.fd, ident, sizeof(ident), 0);
    if (got < 5 || memcmp(ident, "DPFv", 4) != 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: it is not a valid DPF.\n", file);
    SetId(ident);
    if (ident[4] == '3') {
        fd.Reset(-1);
        int converted = Update3to4(file);
        if (converted <= 0)
            return LogReturn(
                0, LOG_LEVEL_ERROR,
                " \xB7 [IStuffDPF->Open('%s')] Error: it was not possible to update the given DPF from v3.0 to v4.0.\n",
                file);
        ILogSystem.Msg(LOG_LEVEL_INFO,
                       " \xB7 [IStuffDPF->Open('%s')] Info: the given DPF was updated from v3.0 to v4.0.\n", file);
        fd.Reset(MoveFdAboveStdio(converted));
        readOnly = 0;
        if (fd.fd < 0) return 0;
    } else if (ident[4] != '4') {
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: '%s' version is not supported.\n",
                         file, idText);
    }
    unsigned char hdr[kDPFHeaderSize];
    if (ReadFullAt(fd.fd, hdr, sizeof(hdr), kDPFIdSize) != (int64_t)sizeof(hdr))
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: the given DPF is corrupted.\n",
                         file);
    BFDecryptHeader(hdr, kDPFHeaderSize / 8);
    SetHeader(hdr);
    struct stat st;
    if (fstat(fd.fd, &st) != 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: %s\n", file, strerror(errno));
    if ((int64_t)st.st_size >= kDPFMaxFileSize)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Open('%s')] Error: archives of 2 GiB or more are not supported.\n", file);
    // The file open already, under another path text or with a torn tail that
    // makes its length differ, is that same archive: its slot keeps the CRC
    // and the tail that its writes bring up to date. A second slot would store
    // a stale CRC with its writes, or cut the first one's blocks off as a tail.
    int shared = OpenSlotOfFile(st.st_dev, st.st_ino);
    int handle;
    if (shared >= 0)
        handle = TakeSlot(shared, fd.Release(), (signed char)hdr[kHdrIsProtected], readOnly, 1);
    else if ((handle = InsertVerified(file, fd.fd, hdr, st, readOnly)) > 0)
        fd.Release();
    if (handle <= 0) return 0;
    if (readOnly)
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [IStuffDPF->Open('%s')] Warning: the DPF is read-only; it can not be changed.\n", file);
    return handle;
}

// Puts a file that no open slot holds into the table: the handle, or 0 (the
// caller keeps fd then).
int cInternalStuffDPF::InsertVerified(const char* file, int fd, const unsigned char* hdr, const struct stat& st,
                                      int readOnly) {
    int length = (int)st.st_size;
    sFileStamp stamp = StampOf(st);
    int remembered = LookForFile(file, stamp);
    // A file verified before is trusted as it is (no pass), else its CRC must
    // match, or match it up to a torn tail or a deletion cut short by a kill.
    // Only a file whose CRC matched is remembered as verified.
    Uint32 crc = GetLE32(hdr + kHdrCRC);
    int64_t tailAt = -1;
    int verified = 1;
    if (remembered < 0) {
        Uint32 fileCRC;
        if (!CalculateCRC(fd, &fileCRC))
            return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: the given DPF is corrupted.\n",
                             file);
        int recovered = fileCRC == crc ? 0 : Recover(file, fd, hdr, fileCRC, &tailAt);
        if (fileCRC != crc && !recovered)
            return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Open('%s')] Error: the given DPF is corrupted.\n",
                             file);
        if (recovered != 1) crc = fileCRC;  // the tail's CRC is the header's; a pending deletion is the file's
        if (tailAt >= 0) length = (int)tailAt;
        verified = !recovered;
    }
    int handle = InsertIDFile(fd, (signed char)hdr[kHdrIsProtected], file, length, remembered, stamp, readOnly);
    if (handle == -1) return 0;
    sSlotDPF& opened = slot[SlotOf(handle)];
    opened.verified = verified;
    opened.crc = crc;
    memcpy(opened.crcBlock, hdr + kHdrCRC, sizeof(opened.crcBlock));
    opened.tailAt = tailAt;
    return handle;
}

int cInternalStuffDPF::Create(const char* file) {
    if (!file || strlen(file) > kDPFMaxPath)
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Create('%s')] Error: the path is missing or too long.\n",
                         file ? file : "(null)");
    if (OpenSlotHolds(file))
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Create('%s')] Error: the given DPF is opened; it can not be replaced.\n",
                         file);
    char now[kHdrDateSize];
    LocalTimeText(now, sizeof(now));
    Kandorix.MakeDirectory(file);
    // The new archive takes the path only when it is whole: a Create that
    // fails leaves an archive it would replace as it was.
    ReplacementFile replacement;
    FILE* fp = replacement.Open(file);
    if (!fp)
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Create('%s')] Error: %s\n", file,
                         replacement.Reason());
    unsigned char out[kDPFFirstBlock];
    memcpy(out, "DPFv4.0", kDPFIdSize);  // the literal's terminator is the eighth byte
    SetId((const char*)out);
    BuildNewHeader(out + kDPFIdSize, Kandorix.GetCopyright(), now, now);
    SetHeader(out + kDPFIdSize);
    BFCryptHeader(out + kDPFIdSize, kDPFHeaderSize / 8);
    if (fwrite(out, 1, sizeof(out), fp) != sizeof(out) || !replacement.Commit())
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Create('%s')] Error: %s\n", file, strerror(errno));
    return Open(file);
}

int cInternalStuffDPF::RemoveID(int handle, int forced) {
    if (handle < 1) return 0;
    int s = SlotOf(handle);
    if (s < 0) return 2;
    sSlotDPF& e = slot[s];
    e.openCount--;
    if (e.openCount >= 1 && !forced) return 0;
    // The rewrite of a modified archive stamps it anew; the next Open compares
    // the stamp with the file.
    int rewritten = e.modified != 1 || Modify(e.fd);
    // The index of a file that did not change stays for its next opening.
    if (!e.verified || !IndexIsCurrent(s)) DropIndex(s);
    if (searchSlot == s) searchSlot = -1;
    int closed = close(e.fd);
    int err = errno;
    e.fd = e.handle = e.modified = e.isProtected = e.openCount = e.readOnly = 0;
    if (!rewritten)
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Close(%d)] Error: the header of '%s' could not be rewritten.\n", handle,
                         e.fileName);
    if (closed != 0) ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Close(%d)] Error: %s\n", handle, strerror(err));
    return closed;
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
    // The kit's own interface goes at Kandorix.Quit, and the CRC helpers with it
    // (the application's own interfaces share them and leave them running).
    if (this == IStuffDPF) StopCRCHelpers();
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
