// Private state of the resource archive, shared by its sources: the table,
// opening and closing (01_StuffDPF.cpp), the block operations (02_Blocks.cpp),
// the block index (03_BlockIndex.cpp), the whole-file maintenance
// (04_Maintenance.cpp), the ciphers (05_Blowfish.cpp) and the CRC kept current
// with the recovery of killed writers (06_Integrity.cpp).
#ifndef KANDORIX_ARCHIVE_H
#define KANDORIX_ARCHIVE_H

#include "archive/ArchiveAccess.h"
#include "core/Core.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>

// File layout constants (version 4.0).
enum {
    kDPFIdSize = 8,
    kDPFHeaderSize = 512,
    kDPFFirstBlock = kDPFIdSize + kDPFHeaderSize,  // 520
    kDPFMarkerSize = 16,
    kDPFBlockHeaderSize = 64,
    kDPFBlockPrefix = kDPFMarkerSize + kDPFBlockHeaderSize,  // 80
    kDPFMaxPath = 255,
    kDPFSlots = 2,
    kDPFMinPassword = 8,
    kDPFMaxPassword = 56
};

// Header record offsets.
enum {
    kHdrCopyright = 0,
    kHdrCopyrightSize = 29,
    kHdrCreateDate = 29,
    kHdrLastModified = 61,
    kHdrDateSize = 32,
    kHdrIsProtected = 93,
    kHdrCRC = 96,
    kHdrFiller = 100,
    kHdrFillerSize = 410
};

// Block header offsets.
enum {
    kBlkName = 0,
    kBlkNameSize = 32,
    kBlkType = 32,
    kBlkTypeSize = 8,
    kBlkMode = 40,
    kBlkSize = 44,
    kBlkStoredSize = 48,
    kBlkReserved = 52
};

// Archives of 2 GiB or more are refused: lengths and offsets are 31-bit values.
static const int64_t kDPFMaxFileSize = 0x7FFFFFFF;

extern const unsigned char kDPFBlockMarker[kDPFMarkerSize];

// A deleted block carries "DELETED" in its whole 8-byte type field.
static inline int IsDeletedBlockType(const char* type) { return memcmp(type, "DELETED", 8) == 0; }

struct sBlowfishSchedule {
    Uint32 S[4][256];
    Uint32 P[18];
};

// What identifies a file's bytes without reading them: a file rewritten in
// place, replaced by a rename or set back to its old modification time has
// another change time at least.
struct sFileStamp {
    dev_t device;
    ino_t inode;
    int64_t size;
    int64_t mtimeSec;
    long mtimeNsec;
    int64_t ctimeSec;
    long ctimeNsec;
};

static inline sFileStamp StampOf(const struct stat& st) {
    sFileStamp f;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.size = (int64_t)st.st_size;
    f.mtimeSec = (int64_t)st.st_mtim.tv_sec;
    f.mtimeNsec = st.st_mtim.tv_nsec;
    f.ctimeSec = (int64_t)st.st_ctim.tv_sec;
    f.ctimeNsec = st.st_ctim.tv_nsec;
    return f;
}

static inline int SameStamp(const sFileStamp& a, const sFileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeSec == b.mtimeSec &&
           a.mtimeNsec == b.mtimeNsec && a.ctimeSec == b.ctimeSec && a.ctimeNsec == b.ctimeNsec;
}

struct sSlotDPF {
    int fd;  // 0 when not open (an archive's fd is always above 2)
    int handle;
    int isProtected;
    char fileName[kDPFMaxPath + 1];
    int fileSize;
    int modified;
    int openCount;
    // The file as its CRC was checked, brought along by this table's own
    // writes: a remembered slot is opened again without a CRC pass only while
    // `verified` is set and the file's stamp is still `stamp`. The device and
    // inode also tell an open slot's file under another path.
    sFileStamp stamp;
    int verified;
    int readOnly;  // opened from read-only media: every write is refused
    // The CRC of the blocks as this opening knows them, kept in the header by
    // every append and deletion (06_Integrity.cpp), and the plain header bytes
    // 96..103 (the CRC and four filler bytes) that are rewritten with it.
    Uint32 crc;
    unsigned char crcBlock[8];
    // Where the archive ends when a block cut short by a killed writer follows
    // it (-1: at the end of the file); the tail is cut off at the first write.
    int64_t tailAt;
};

// The live blocks of one name and type that a replacement marks deleted once
// its new block is stored: the file position just after each one's header, in
// file order.
struct sBlockCopies {
    int64_t* dataPos;
    int count;
    int capacity;
    sBlockCopies() : dataPos(0), count(0), capacity(0) {}
    ~sBlockCopies() { free(dataPos); }
    int Add(int64_t pos);  // 0 when memory ran out

private:
    sBlockCopies(const sBlockCopies&);
    sBlockCopies& operator=(const sBlockCopies&);
};

// In-memory list of the blocks that a normal-access walk finds in one
// archive, hashed by (type, name), so that Search, the counts and the checks
// before a write do not rescan the file. It is rebuilt whenever the file's
// stamp changed behind it, and gives exactly the results and cursor of the
// walk itself (03_BlockIndex.cpp). A slot keeps it while it remembers a
// closed file that was not changed, for the next opening of that file.
struct sIndexEntry {
    int64_t dataPos;                            // the cursor just after the header
    unsigned char header[kDPFBlockHeaderSize];  // deciphered
    DPF_BlockData desc;                         // as Find hands it out
    Uint32 hash;                                // of type and name
    int next;                                   // next entry of the same bucket, in file order; -1 ends
};

struct sBlockIndex {
    sIndexEntry* entries;  // in file order
    int count;
    int capacity;
    int* buckets;  // first entry of each bucket, -1 for none
    int bucketCount;
    int valid;
    int endResult;   // what the Find after the last block returned (0 or 2)
    int contiguous;  // the blocks follow one another from 520 to the end of the archive
    int plausible;   // every header looks like one this library writes
    int lastHit;     // the entry of the last Search hit
    sFileStamp stamp;  // the file the entries were read from; stamp.size is its length
};

// Names and tags are compared within their fields, so an unterminated query
// never runs past them and a longer name never matches a shorter one.
static inline int SameBlock(const DPF_BlockData& a, const DPF_BlockData& b) {
    return strncmp(a.name, b.name, sizeof(a.name)) == 0 && strncmp(a.type, b.type, sizeof(a.type)) == 0;
}

class cInternalStuffDPF {
public:
    sBlowfishSchedule passwordSchedule;
    sBlowfishSchedule headerSchedule;
    sBlowfishSchedule* currentSchedule;
    sSlotDPF slot[kDPFSlots];
    int nextHandle;
    int victimSlot;
    char id[kDPFIdSize];
    char idText[kDPFIdSize + 1];       // terminated copy of id
    unsigned char header[kDPFHeaderSize];  // always the deciphered record
    char copyright[kHdrCopyrightSize + 1];
    char createDate[kHdrDateSize + 1];
    char lastModified[kHdrDateSize + 1];
    unsigned char blockHeader[kDPFBlockHeaderSize];  // deciphered
    unsigned char password[kDPFMaxPassword];
    Uint8 passwordLength;
    int64_t cursor;
    Uint32 currentStoredSize;
    char accessMode;
    sBlockIndex index[kDPFSlots];
    // The slot whose current index answered the last Search (-1: none), and
    // the entry it hit (-1: a miss). Valid until the next write or Search.
    int searchSlot;
    int searchEntry;

    cInternalStuffDPF();
    ~cInternalStuffDPF();

    // Ciphers (05_Blowfish.cpp).
    void BuildSchedules();
    void BFKey(const unsigned char* key, int len);
    void Blowfish_encipher(Uint32* xl, Uint32* xr);
    void Blowfish_decipher(Uint32* xl, Uint32* xr);
    Uint32 F(Uint32 x);
    void BFCryptHeader(unsigned char* buf, int n);
    void BFDecryptHeader(unsigned char* buf, int n);
    void BFCrypt(unsigned char* buf, int n);
    void BFDecrypt(unsigned char* buf, int n);
    static int Crypt(unsigned char* buf, int len, unsigned char b);
    static void FastCrypt(unsigned char* buf, size_t len, unsigned char b);
    void SetPasswordBytes(const unsigned char* pw, int len);  // rebuilds the schedule; len 0 clears
    void WipeSecrets();

    // Table, opening and closing (01_StuffDPF.cpp).
    int Open(const char* file);
    int Create(const char* file);
    int SlotOf(int handle);  // index of the open slot, -1
    int GetIDFile(int handle);
    char* GetFileName(int handle);
    int GetSecure(int handle);
    int GetModifyFlag(int handle);
    void SetModifyFlag(int handle);
    void UpdateFileSize(int handle, int bytes);
    int LookForFile(const char* file, const sFileStamp& stamp);  // the slot that may skip the CRC pass, -1
    int InsertIDFile(int fd, int isProtected, const char* file, int size, int remembered, const sFileStamp& stamp,
                     int readOnly);  // remembered: the slot LookForFile gave, -1 for a file just checked
    int InsertVerified(const char* file, int fd, const unsigned char* plainHeader, const struct stat& st,
                       int readOnly);  // Open's work for a file no open slot holds
    // Opens slot s on fd: its handle. keepIndex: the slot holds this file as
    // it was (opened already, or remembered unchanged).
    int TakeSlot(int s, int fd, int isProtected, int readOnly, int keepIndex);
    int OpenSlotOfFile(dev_t dev, ino_t ino);  // the open slot of that file, -1
    int RemoveID(int handle, int forced);
    int Modify(int fd);
    void StampVerified(int s, int stillVerified);  // the slot's file as it is now, after its own writes
    int OpenSlotHolds(const char* file);  // 1 when an open slot holds this path (text or same file)
    void SetHeader(const unsigned char* plain);  // keeps the record and its terminated text copies
    void SetId(const char* bytes);
    void BuildNewHeader(unsigned char* out, const char* copyrightText, const char* createText, const char* now);

    // Block operations (02_Blocks.cpp).
    int Find(int dpf, DPF_BlockData* out, int next);
    int Search(int dpf, DPF_BlockData* query, int deferCheck = 0);  // deferCheck: the caller reads the hit back
    int64_t EndAfterSearch(int slotIndex);  // the archive's end, known without a system call right after a Search
    int LoadBlock(int dpf, const char* type, const char* name, DPF_BlockData* out);
    int ReadStored(int slotIndex, const DPF_BlockData* blk, std::unique_ptr<char[]>* stored, Uint32* padded);
    int AddData(int dpf, DPF_BlockData* blk);
    // AddData's work; with `replaced`, blocks of that name and type may exist
    // and are collected there instead. *at: where the new block starts (-1
    // when nothing was written).
    int Append(int dpf, DPF_BlockData* blk, sBlockCopies* replaced, int64_t* at);
    int AddFile(int dpf, const char* file);
    int Delete(int dpf, DPF_BlockData* blk);
    int MarkDeleted(int slotIndex, int64_t dataPos, const unsigned char* plain, int64_t end, unsigned char* marked);
    int Replace(int dpf, DPF_BlockData* blk);  // ReplaceArchiveBlock
    int LiveCopies(int dpf, int slotIndex, const DPF_BlockData& query, sBlockCopies* out);  // 0 at the end, 2
    int MarkCopyDeleted(int slotIndex, int64_t dataPos);
    int CheckBlockStructure(int slotIndex, int plausibleHeaders);  // 1 when the blocks tile the archive exactly
    int WrongPassword(int slotIndex, const char* op, const char* arg);
    int DamagedBlocks(int slotIndex, const char* op, const char* arg, int indexCurrent);  // plain archives, before a write
    int CountBlocks(int dpf, int* all, int* deleted, int64_t* deletedBytes);  // 0 for an unknown handle
    int GetFragment(int dpf);
    int GetSize(int dpf);
    void SetAccessMode(char mode);

    // Block index (03_BlockIndex.cpp).
    void DropIndex(int slotIndex);
    void DropAllIndexes();
    int IndexUsable(int dpf, int slotIndex);  // 1 when Search may use a current index (building it)
    int IndexFind(int slotIndex, const DPF_BlockData& query);  // first entry of that type and name, -1
    int IndexFindAfter(int slotIndex, int entry, const DPF_BlockData& query);  // the next such entry, -1
    void StampIndex(int slotIndex);
    int IndexIsCurrent(int slotIndex);
    void IndexEndState(int slotIndex);  // the enumeration state after a walk that found nothing more
    int IndexCanExtend(int slotIndex, int64_t oldLength, int current);
    void IndexAppended(int slotIndex, int64_t oldLength, int canExtend);
    void IndexDeleted(int slotIndex, int64_t dataPos, const unsigned char* header);  // header: the new one
    int IndexEntryOnDisk(int slotIndex, const sIndexEntry& e);
    int IndexTiles(int slotIndex, int current);  // -1 unknown (no current index), else whether the blocks tile the archive

    // Maintenance (04_Maintenance.cpp).
    int Compact(const char* file);
    int Protect(const char* file, const unsigned char* pw, unsigned char len, char mode);
    int Update3to4(const char* file);
    void DumpCacheTable();

    // Integrity (06_Integrity.cpp): the CRC pass, the CRC kept current by every
    // write, and the recovery of an archive whose writer was killed.
    int CalculateCRC(int fd, Uint32* crc);
    int64_t ArchiveEnd(int slotIndex);  // the file's length, or where a torn tail starts
    int CutTail(int slotIndex);         // 1 when no torn tail is left behind the archive
    int CommitCRC(int slotIndex, Uint32 crc);
    Uint32 AppendedCRC(int slotIndex, const unsigned char* bytes, size_t n);
    Uint32 PatchedCRC(int slotIndex, int64_t pos, const unsigned char* before, const unsigned char* after, size_t n,
                      int64_t end);
    int RewriteInPlace(int slotIndex, int64_t pos, const unsigned char* before, const unsigned char* after, size_t n,
                       int64_t end);
    int Recover(const char* file, int fd, const unsigned char* plainHeader, Uint32 fileCRC, int64_t* tailAt);
};

// Ends the threads that share the CRC pass of Open and waits for them (06_Integrity.cpp);
// the next pass that wants them starts them again.
void StopCRCHelpers();

// Shared file helpers of the archive sources.
void LocalTimeText(char* out, size_t n);                      // asctime form without newline
Uint32 PaddedSize(Uint32 storedSize, int* overflow);
unsigned char ArchiveScrambleByte();                          // this build's mode-2 byte
void DescribeBlock(const unsigned char* header, DPF_BlockData* out);  // a deciphered header as Find hands it out
int PlausibleBlockHeader(const unsigned char* header);        // 1 when it looks like one this library writes
void MarkBlockHeaderDeleted(const unsigned char* header, unsigned char* out);  // the header Delete writes

#endif
