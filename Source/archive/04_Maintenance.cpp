// Archive maintenance on files that are not open: compaction without the
// deleted blocks, protected and unprotected copies, the conversion of
// version 3.0 files, and the table dump. Replacements never lose the source.
#include "archive/Archive.h"
#include "core/StaleWorkFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <new>
#include <string>

namespace {

const size_t kCopyChunk = 1 << 20;  // a multiple of 8: chunks stay whole cipher blocks
const unsigned char kV3Marker[11] = {0xB7, 'B', 'l', 'o', 'c', 'k', 'D', 'a', 't', 'a', 0xB7};
const int kV3HeaderSize = 256;

// The working files' names: "dpf.tmp.<pid>.<suffix>" beside the target.
const char kWorkPrefix[] = "dpf.tmp.";

std::string WorkFileName(const std::string& dir) {
    static unsigned counter = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char suffix[48];
    snprintf(suffix, sizeof(suffix), "%ld.%08lx%04x", (long)getpid(), (unsigned long)now.tv_nsec, ++counter & 0xFFFF);
    return dir + "/" + kWorkPrefix + suffix;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
}

// A working file beside its target, mode 0600 (or, for one that becomes a new
// file, 0666 less the umask, as any new file). Where the file system allows,
// it has no name until Finish (O_TMPFILE), so a process killed while writing
// it leaves nothing behind; elsewhere it is created with O_EXCL (never through
// a symbolic link) under a name that carries the pid. Removed again unless
// Keep() was called.
class TempFile {
public:
    TempFile() : fd(-1), keep(false) {}
    ~TempFile() {
        CloseFd();
        if (!keep && !path.empty()) unlink(path.c_str());
    }
    int Make(const char* target, mode_t mode = 0600) {
        dir_ = FolderOf(target);
        RemoveStaleWorkFiles(dir_, kWorkPrefix);
        // Linking an unnamed file needs /proc (or the right to link any descriptor).
        if (access("/proc/self/fd", X_OK) == 0 || geteuid() == 0) {
            fd = MoveFdAboveStdio(open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
            if (fd >= 0) return 1;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = FreshName();
            fd = MoveFdAboveStdio(open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (fd >= 0) {
                path = name;
                return 1;
            }
            if (errno != EEXIST) return 0;
        }
        return 0;
    }
    // Flushes to disk, gives an unnamed file its name, and closes; 1 when all worked.
    int Finish() {
        int ok = fsync(fd) == 0;
        if (ok && path.empty()) ok = LinkUnnamed();
        ok = (close(fd) == 0) && ok;
        fd = -1;
        return ok;
    }
    void CloseFd() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    void Keep() { keep = true; }
    std::string path;
    int fd;

private:
    std::string FreshName() { return WorkFileName(dir_); }
    int LinkUnnamed() {
        char self[64];
        snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = FreshName();
            if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                path = name;
                return 1;
            }
            if (errno != EEXIST) return 0;
        }
        return 0;
    }
    std::string dir_;
    bool keep;
};

// Gives the file at `from` the further name `to`, replacing a file of that
// name: a link under a working name, renamed over it. 1, or 0 with errno set.
int LinkOver(const char* from, const std::string& to) {
    // A rename between two links of one file does nothing: the working link would stay.
    struct stat a, b;
    if (stat(from, &a) == 0 && stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return 1;
    std::string dir = FolderOf(to);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = WorkFileName(dir);
        if (link(from, name.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return 0;
        }
        if (rename(name.c_str(), to.c_str()) == 0) return 1;
        int err = errno;
        unlink(name.c_str());
        errno = err;
        return 0;
    }
    return 0;
}

// base + suffix, base being the path up to its last "." at index 1 or later.
std::string SiblingName(const char* file, const char* suffix) {
    const char* dot = strrchr(file, '.');
    std::string base = (dot && dot != file) ? std::string(file, (size_t)(dot - file)) : std::string();
    return base + suffix;
}

// Copies n bytes from src at from to dst at to; transform 1 enciphers,
// -1 deciphers (whole 8-byte blocks), 0 copies. 1 on success.
int CopyRange(cInternalStuffDPF* in, int src, int64_t from, int dst, int64_t to, int64_t n, int transform) {
    if (n <= 0) return 1;
    size_t chunk = n < (int64_t)kCopyChunk ? (size_t)n : kCopyChunk;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[chunk]);
    if (!buf) return 0;
    while (n > 0) {
        size_t want = n < (int64_t)chunk ? (size_t)n : chunk;
        if (ReadFullAt(src, buf.get(), want, from) != (int64_t)want) return 0;
        if (transform > 0) in->BFCrypt(buf.get(), (int)(want / 8));
        if (transform < 0) in->BFDecrypt(buf.get(), (int)(want / 8));
        if (!WriteFullAt(dst, buf.get(), want, to)) return 0;
        from += (int64_t)want;
        to += (int64_t)want;
        n -= (int64_t)want;
    }
    return 1;
}

// The check that Open makes, on a file just written: its CRC matches its header.
int VerifyArchive(cInternalStuffDPF* in, int fd) {
    unsigned char hdr[kDPFHeaderSize];
    if (ReadFullAt(fd, hdr, sizeof(hdr), kDPFIdSize) != (int64_t)sizeof(hdr)) return 0;
    in->BFDecryptHeader(hdr, kDPFHeaderSize / 8);
    Uint32 crc;
    return in->CalculateCRC(fd, &crc) && crc == GetLE32(hdr + kHdrCRC);
}

int WriteIdAndHeader(cInternalStuffDPF* in, int fd, const unsigned char* plainHeader) {
    unsigned char out[kDPFFirstBlock];
    memcpy(out, "DPFv4.0", kDPFIdSize);
    memcpy(out + kDPFIdSize, plainHeader, kDPFHeaderSize);
    in->BFCryptHeader(out + kDPFIdSize, kDPFHeaderSize / 8);
    return WriteFullAt(fd, out, sizeof(out), 0);
}

// Puts the interface's password back when a Protect run ends, however it ends.
class PasswordRestorer {
public:
    // Nothing to rebuild when the run's password is the one in force already.
    PasswordRestorer(cInternalStuffDPF* in, const unsigned char* pw, int len)
        : in_(in),
          length_(in->passwordLength),
          active_(in->passwordLength != len || memcmp(in->password, pw, (size_t)len) != 0) {
        memcpy(saved_, in->password, sizeof(saved_));
        if (active_) in->SetPasswordBytes(pw, len);
    }
    ~PasswordRestorer() {
        if (active_) in_->SetPasswordBytes(length_ ? saved_ : 0, length_);
        explicit_bzero(saved_, sizeof(saved_));
    }

private:
    cInternalStuffDPF* in_;
    unsigned char saved_[kDPFMaxPassword];
    int length_;
    bool active_;
};

// Closes the archive handle on every return path.
class HandleCloser {
public:
    HandleCloser(cInternalStuffDPF* in, int handle) : in_(in), handle_(handle) {}
    ~HandleCloser() { Close(); }
    int Close() {
        int r = handle_ ? in_->RemoveID(handle_, 0) : 0;
        handle_ = 0;
        return r;
    }

private:
    cInternalStuffDPF* in_;
    int handle_;
};

// The error of a protection run that could not copy every block.
int ProtectFailed(int protect, const char* file) {
    if (protect)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Protect('%s')] Error: process has failed. Try to compact the source DPF.\n",
                         file);
    return LogReturn(0, LOG_LEVEL_ERROR,
                     " \xB7 [IStuffDPF->UnProtect('%s')] Error: process has failed. Is the password right?\n", file);
}

}  // namespace

// ---------------------------------------------------------------------------
// Compaction
// ---------------------------------------------------------------------------
int cInternalStuffDPF::Compact(const char* file) {
    struct stat st;
    if (!file)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Compact('(null)')] Error: no file name was given.\n");
    if (stat(file, &st) != 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Compact('%s')] Error: %s\n", file, strerror(errno));
    if (OpenSlotHolds(file))
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [IStuffDPF->Compact('%s')] Error: the given DPF is already opened. We can not compact it.\n", file);
    int handle = Open(file);
    if (!handle) return 0;
    HandleCloser source(this, handle);
    int s = SlotOf(handle);
    // The replacement would belong to the caller: only a caller who may write
    // the archive may replace it.
    if (slot[s].readOnly)
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [IStuffDPF->Compact('%s')] Error: the given DPF can not be written by this user; it was not compacted.\n",
            file);
    if (slot[s].isProtected && !passwordLength)
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [IStuffDPF->Compact('%s')] Error: the given DPF is protected and the key was not set.\n", file);
    char arg[kDPFMaxPath + 3];
    snprintf(arg, sizeof(arg), "'%s'", file);
    if (WrongPassword(s, "Compact", arg)) return 0;
    if (accessMode)
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [IStuffDPF->Compact('%s')] Warning: compacting with LowLevel Access is extremly slow.\n",
                       file);
    char rememberedMode = accessMode;
    SetAccessMode(0);
    int all, deleted;
    int64_t deletedBytes;
    CountBlocks(handle, &all, &deleted, &deletedBytes);
    SetAccessMode(rememberedMode);
    int live = all - deleted;
    if (deleted == 0)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [IStuffDPF->Compact('%s')] Warning: the given DPF does not need a compact process.\n",
                         file);
    // The new file goes beside the real file, so that the final rename stays
    // on one file system and replaces the archive rather than a link to it.
    char real[PATH_MAX];
    const char* target = realpath(file, real) ? real : file;
    TempFile tmp;
    if (!tmp.Make(target))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Compact('%s')] Error: the working file can not be created (%s).\n", file,
                         strerror(errno));
    int fd = slot[s].fd;
    int64_t sourceLength = ArchiveEnd(s);  // a torn tail that Open set aside is not copied
    int ok = WriteIdAndHeader(this, tmp.fd, header);
    int64_t out = kDPFFirstBlock, end = kDPFFirstBlock;
    int written = 0;
    DPF_BlockData cur;
    int r = Find(handle, &cur, 0);
    for (; r == 1 && ok; r = Find(handle, &cur, 1)) {
        int overflow;
        Uint32 padded = PaddedSize(cur.storedSize, &overflow);
        int64_t dataPos = cursor;
        if (overflow || dataPos + (int64_t)padded > sourceLength) {
            ok = 0;
            break;
        }
        end = dataPos + padded;
        if (!IsDeletedBlockType(cur.type)) {
            unsigned char prefix[kDPFBlockPrefix];
            memcpy(prefix, kDPFBlockMarker, kDPFMarkerSize);
            memcpy(prefix + kDPFMarkerSize, blockHeader, kDPFBlockHeaderSize);
            if (slot[s].isProtected) BFCrypt(prefix + kDPFMarkerSize, kDPFBlockHeaderSize / 8);
            ok = WriteFullAt(tmp.fd, prefix, sizeof(prefix), out) &&
                 CopyRange(this, fd, dataPos, tmp.fd, out + kDPFBlockPrefix, padded, 0);
            out += kDPFBlockPrefix + (int64_t)padded;
            ++written;
        }
        SDL_Delay(10);
    }
    // The walk must reach exactly the end of the source: a walk that stopped
    // early would silently drop the blocks after it.
    ok = ok && r == 0 && end == sourceLength && written == live;
    ok = ok && Modify(tmp.fd) && VerifyArchive(this, tmp.fd) && FileLength(tmp.fd) == out;
    ok = ok && fchmod(tmp.fd, st.st_mode & 0777) == 0;  // the replacement is as readable as the source
    ok = tmp.Finish() && ok;
    source.Close();
    if (!ok)
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [IStuffDPF->Compact('%s')] Error: compacted DPF has wrong structure, aborting process.\n", file);
    if (rename(tmp.path.c_str(), target) != 0)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Compact('%s')] Error: it was not possible to access to given DPF. (%s).\n",
                         file, strerror(errno));
    tmp.Keep();
    return LogReturn(1, LOG_LEVEL_WARNING, " \xB7 [IStuffDPF->Compact('%s')] Info: process completed.\n", file);
}

// ---------------------------------------------------------------------------
// Protection and unprotection
// ---------------------------------------------------------------------------
int cInternalStuffDPF::Protect(const char* file, const unsigned char* pw, unsigned char len, char mode) {
    int protect = (signed char)mode > 0;
    const char* op = protect ? "Protect" : "UnProtect";
    struct stat st;
    if (!file)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->%s('(null)')] Error: no file name was given.\n", op);
    if (stat(file, &st) != 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->%s('%s')] Error: %s\n", op, file, strerror(errno));
    if (OpenSlotHolds(file))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->%s('%s')] Error: the given DPF is already opened. We can not %s it.\n", op,
                         file, protect ? "protect" : "unprotect");
    if (!pw)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->%s('%s')] Error: no password was given.\n", op, file);
    if (len < kDPFMinPassword || len > kDPFMaxPassword)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->%s('%s')] Error: the password must be %d to %d bytes long.\n", op, file,
                         kDPFMinPassword, kDPFMaxPassword);
    if (strlen(file) > 245)  // room for the copy's suffix within a path the table can hold
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->%s('%s')] Error: the path is longer than 245 characters.\n", op, file);
    PasswordRestorer restore(this, pw, len);
    int handle = Open(file);
    if (!handle) return 0;
    HandleCloser source(this, handle);
    int s = SlotOf(handle);
    if (protect && slot[s].isProtected)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [IStuffDPF->Protect('%s')] Warning: the given DPF is already protected.\n", file);
    if (!protect && !slot[s].isProtected)
        return LogReturn(0, LOG_LEVEL_WARNING,
                         " \xB7 [IStuffDPF->UnProtect('%s')] Warning: the given DPF is already unprotected.\n", file);
    char arg[kDPFMaxPath + 3];
    snprintf(arg, sizeof(arg), "'%s'", file);
    if (!protect && WrongPassword(s, op, arg)) return ProtectFailed(protect, file);
    std::string output = SiblingName(file, protect ? "_secure.dpf" : "_unsecure.dpf");
    if (OpenSlotHolds(output.c_str()))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->%s('%s')] Error: '%s' is an opened DPF; it can not be replaced.\n", op,
                         file, output.c_str());
    // The copy is written beside its place and takes its name only when
    // complete, so a failed or killed run keeps an earlier copy there. What
    // is there must be a regular file: a link is never followed nor replaced.
    struct stat earlier;
    int replaces = lstat(output.c_str(), &earlier) == 0;
    if (replaces && !S_ISREG(earlier.st_mode))
        errno = S_ISLNK(earlier.st_mode) ? ELOOP : (S_ISDIR(earlier.st_mode) ? EISDIR : EINVAL);
    // A first copy is a new file (0666 less the umask); a later one keeps the
    // mode of the copy it replaces.
    TempFile tmp;
    if ((replaces && !S_ISREG(earlier.st_mode)) || !tmp.Make(output.c_str(), replaces ? 0600 : 0666))
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->%s('%s')] Error: '%s' can not be created (%s).\n", op,
                         file, output.c_str(), strerror(errno));
    unsigned char hdr[kDPFHeaderSize];
    memcpy(hdr, header, sizeof(hdr));
    hdr[kHdrIsProtected] = protect ? 1 : 0;
    int ok = WriteIdAndHeader(this, tmp.fd, hdr);
    int fd = slot[s].fd;
    int64_t sourceLength = FileLength(fd);
    int64_t out = kDPFFirstBlock;
    DPF_BlockData cur;
    int r = Find(handle, &cur, 0);
    for (; r == 1 && ok; r = Find(handle, &cur, 1)) {
        int overflow;
        Uint32 padded = PaddedSize(cur.storedSize, &overflow);
        if (overflow || cursor + (int64_t)padded > sourceLength) {
            ok = 0;
            break;
        }
        unsigned char prefix[kDPFBlockPrefix];
        memcpy(prefix, kDPFBlockMarker, kDPFMarkerSize);
        memcpy(prefix + kDPFMarkerSize, blockHeader, kDPFBlockHeaderSize);
        if (protect) BFCrypt(prefix + kDPFMarkerSize, kDPFBlockHeaderSize / 8);
        ok = WriteFullAt(tmp.fd, prefix, sizeof(prefix), out) &&
             CopyRange(this, fd, cursor, tmp.fd, out + kDPFBlockPrefix, padded, protect ? 1 : -1);
        out += kDPFBlockPrefix + (int64_t)padded;
    }
    // A walk that ends in a read error is a failure, not a shorter copy.
    ok = ok && r == 0 && Modify(tmp.fd);
    ok = ok && (!replaces || fchmod(tmp.fd, earlier.st_mode & 0777) == 0);  // as readable as the copy it replaces
    ok = tmp.Finish() && ok;
    source.Close();
    if (!ok) return ProtectFailed(protect, file);
    if (rename(tmp.path.c_str(), output.c_str()) != 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->%s('%s')] Error: '%s' can not be created (%s).\n", op,
                         file, output.c_str(), strerror(errno));
    tmp.Keep();
    return LogReturn(1, LOG_LEVEL_WARNING,
                     " \xB7 [IStuffDPF->%s('%s')] Info: process completed. New '%s' file created.\n", op, file,
                     output.c_str());
}

// ---------------------------------------------------------------------------
// Version 3.0 conversion
// ---------------------------------------------------------------------------
namespace {

struct sV3Block {
    int64_t dataPos;
    Uint32 size;
    Uint32 storedSize;
    unsigned char v4Header[kDPFBlockHeaderSize];
};

// v3 block headers exist in two layouts: packed (46 bytes after the marker)
// and i386-aligned (48: two padding bytes after the mode). A layout fits when
// its data ends at the next marker or at the end of the file. 1 fits, 0 no
// layout fits, -1 the data runs past the end in the packed reading.
int ReadV3Block(int fd, int64_t pos, int64_t length, sV3Block* out) {
    unsigned char h[48];
    int64_t got = ReadFullAt(fd, h, sizeof(h), pos + 11);
    if (got < 0) return 0;
    static const int kHeaderSize[2] = {46, 48};
    static const int kSizeAt[2] = {38, 40};
    int pastEnd = 0;
    for (int layout = 0; layout < 2; ++layout) {
        if (got < kHeaderSize[layout]) continue;
        Uint32 stored = GetLE32(h + kSizeAt[layout] + 4);
        int64_t dataPos = pos + 11 + kHeaderSize[layout];
        int64_t end = dataPos + (int64_t)stored;
        if (end > length) {
            if (layout == 0) pastEnd = 1;
            continue;
        }
        unsigned char next[11];
        if (end != length && (ReadFullAt(fd, next, sizeof(next), end) != (int64_t)sizeof(next) ||
                              memcmp(next, kV3Marker, sizeof(next)) != 0))
            continue;
        memset(out->v4Header, 0, sizeof(out->v4Header));
        memcpy(out->v4Header + kBlkName, h, kBlkNameSize - 1);
        memcpy(out->v4Header + kBlkType, h + 32, 5);
        out->v4Header[kBlkMode] = h[37];
        out->size = GetLE32(h + kSizeAt[layout]);
        out->storedSize = stored;
        PutLE32(out->v4Header + kBlkSize, out->size);
        PutLE32(out->v4Header + kBlkStoredSize, stored);
        out->dataPos = dataPos;
        return 1;
    }
    return pastEnd ? -1 : 0;
}

// Copies the version 3.0 block at *pos into the new file at *out (deleted
// blocks are skipped) and moves both on: 1 done, 0 no block left, -1 failed.
int ImportV3Block(cInternalStuffDPF* in, const char* file, int oldFd, int64_t length, int newFd, int64_t* pos,
                  int64_t* out, int* imported) {
    unsigned char marker[11];
    int64_t got = ReadFullAt(oldFd, marker, sizeof(marker), *pos);
    if (got == 0) return 0;
    if (got != (int64_t)sizeof(marker)) return -1;
    if (memcmp(marker, kV3Marker, sizeof(marker)) != 0)
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Update3to4('%s')] Error: header block does not match.\n", file);
    sV3Block b;
    int found = ReadV3Block(oldFd, *pos, length, &b);
    if (found < 0)
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Update3to4('%s')] Error: data block is corrupted.\n",
                         file);
    if (found == 0)
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Update3to4('%s')] Error: header block does not match.\n", file);
    *pos = b.dataPos + (int64_t)b.storedSize;
    if (memcmp(b.v4Header + kBlkType, "DELE", 5) == 0) return 1;
    int overflow;
    Uint32 padded = PaddedSize(b.storedSize, &overflow);
    int64_t at = *out;
    if (overflow || at + kDPFBlockPrefix + (int64_t)padded >= kDPFMaxFileSize)
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Update3to4('%s')] Error: data block is corrupted.\n",
                         file);
    if (!WriteFullAt(newFd, kDPFBlockMarker, kDPFMarkerSize, at))
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->Update3to4('%s')] Error: new ID block is corrupted.\n",
                         file);
    if (!WriteFullAt(newFd, b.v4Header, kDPFBlockHeaderSize, at + kDPFMarkerSize))
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Update3to4('%s')] Error: new header block is corrupted.\n", file);
    static const unsigned char kZero[8] = {0};
    if (!CopyRange(in, oldFd, b.dataPos, newFd, at + kDPFBlockPrefix, b.storedSize, 0) ||
        !WriteFullAt(newFd, kZero, padded - b.storedSize, at + kDPFBlockPrefix + b.storedSize))
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Update3to4('%s')] Error: new data block is corrupted.\n", file);
    *out = at + kDPFBlockPrefix + (int64_t)padded;
    ++*imported;
    return LogReturn(
        1, LOG_LEVEL_WARNING,
        " \xB7 [IStuffDPF->Update3to4('%s')] Info: imported block %d - Name '%s' - Type '%s' - Size %d Kb\n", file,
        *imported, (const char*)b.v4Header + kBlkName, (const char*)b.v4Header + kBlkType, (int)(b.storedSize / 1024));
}

}  // namespace

int cInternalStuffDPF::Update3to4(const char* file) {
    if (!file || strlen(file) > 250) return 0;
    FdHolder old(MoveFdAboveStdio(open(file, O_RDONLY | O_CLOEXEC)));
    if (old.fd < 0) return 0;
    unsigned char v3[kV3HeaderSize];
    if (ReadFullAt(old.fd, v3, sizeof(v3), 0) != (int64_t)sizeof(v3)) return 0;
    char now[kHdrDateSize];
    LocalTimeText(now, sizeof(now));
    TempFile tmp;
    if (!tmp.Make(file))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Update3to4('%s')] Error: the working file can not be created (%s).\n", file,
                         strerror(errno));
    char oldCopyright[kHdrCopyrightSize], oldDate[kHdrDateSize];
    CopyBounded(oldCopyright, (const char*)v3 + 8, sizeof(oldCopyright));
    CopyBounded(oldDate, (const char*)v3 + 37, sizeof(oldDate));
    unsigned char hdr[kDPFHeaderSize];
    BuildNewHeader(hdr, oldCopyright, oldDate, now);
    int ok = WriteIdAndHeader(this, tmp.fd, hdr);
    ILogSystem.Msg(LOG_LEVEL_WARNING, "\n \xB7 [IStuffDPF->Update3to4('%s')] Info: creating new DPF v4.0...\n", file);
    int64_t length = FileLength(old.fd);
    int64_t pos = kV3HeaderSize, out = kDPFFirstBlock;
    int imported = 0, step = 1;
    while (ok && step > 0) {
        step = ImportV3Block(this, file, old.fd, length, tmp.fd, &pos, &out, &imported);
        ok = step >= 0;
    }
    struct stat st;
    ok = ok && fstat(old.fd, &st) == 0 && fchmod(tmp.fd, st.st_mode & 0777) == 0;  // as readable as the old file
    old.Reset(-1);
    ok = ok && Modify(tmp.fd) && VerifyArchive(this, tmp.fd) && FileLength(tmp.fd) == out;
    ok = tmp.Finish() && ok;
    if (!ok) return 0;
    ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [IStuffDPF->Update3to4('%s')] Info: total blocks imported: %d\n", file,
                   imported);
    std::string kept = SiblingName(file, "_v3.dpf");
    if (OpenSlotHolds(kept.c_str()))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Update3to4('%s')] Error: '%s' is an opened DPF; it can not be replaced.\n",
                         file, kept.c_str());
    // The version 3.0 file takes its kept name as a second link, and the new
    // file then its path in one rename, so that the path always holds one of
    // them. Where no link can be made, it is moved aside first.
    int linked = LinkOver(file, kept);
    if (!linked && rename(file, kept.c_str()) != 0)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Update3to4('%s')] Error: '%s' can not be written (%s).\n", file,
                         kept.c_str(), strerror(errno));
    if (rename(tmp.path.c_str(), file) != 0) {
        int err = errno;
        if (!linked && rename(kept.c_str(), file) != 0)  // put the version 3.0 file back
            ILogSystem.Msg(LOG_LEVEL_ERROR,
                           " \xB7 [IStuffDPF->Update3to4('%s')] Error: the original DPF stays as '%s'.\n", file,
                           kept.c_str());
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->Update3to4('%s')] Error: the new DPF can not be moved (%s).\n", file,
                         strerror(err));
    }
    tmp.Keep();
    ILogSystem.Msg(LOG_LEVEL_WARNING, "   - Original DPF v3.0 was renamed to %s\n\n", kept.c_str());
    int fd = MoveFdAboveStdio(open(file, O_RDWR | O_CLOEXEC));
    if (fd < 0) return -1;
    char ident[kDPFIdSize] = {0};
    ReadFullAt(fd, ident, sizeof(ident), 0);
    SetId(ident);
    return fd;
}

// ---------------------------------------------------------------------------
// Table dump and the public entries
// ---------------------------------------------------------------------------
void cInternalStuffDPF::DumpCacheTable() {
    ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->DumpCacheTable()] Info: dumping DPF cached table:\n");
    for (int i = 0; i < kDPFSlots; ++i) {
        const sSlotDPF& e = slot[i];
        ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Slot %d: %d - %d - '%s' - %d - %d - %d - %d\n", i, e.handle, e.fd,
                       e.fileName, e.fileSize, e.isProtected, e.modified, e.openCount);
    }
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n");
}

int Kandorix_IStuffDPF::Compact(const char* file) { return IInternal ? IInternal->Compact(file) : 0; }

int Kandorix_IStuffDPF::Protect(const char* file, const unsigned char* pw, unsigned char len) {
    return IInternal ? IInternal->Protect(file, pw, len, 1) : 0;
}

int Kandorix_IStuffDPF::UnProtect(const char* file, const unsigned char* pw, unsigned char len) {
    return IInternal ? IInternal->Protect(file, pw, len, 0) : 0;
}
