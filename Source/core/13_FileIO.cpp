// POSIX file helpers for every room that works on descriptors: whole reads and
// writes at a position (or gathered at the end) that survive EINTR and short
// transfers, the length of an open file, opening regular files only, and
// keeping the standard streams' descriptors free, and files replaced only
// once their new contents are complete.
#include "core/Core.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>

#include <new>

int MoveFdAboveStdio(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

int64_t ReadFullAt(int fd, void* buf, size_t n, int64_t pos) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, (char*)buf + done, n - done, (off_t)(pos + (int64_t)done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += (size_t)got;
    }
    return (int64_t)done;
}

int WriteFullAt(int fd, const void* buf, size_t n, int64_t pos) {
    size_t done = 0;
    while (done < n) {
        ssize_t put = pwrite(fd, (const char*)buf + done, n - done, (off_t)(pos + (int64_t)done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return 0;
        }
        done += (size_t)put;
    }
    return 1;
}

int WriteFullV(int fd, struct iovec* iov, int count) {
    for (;;) {
        while (count > 0 && iov->iov_len == 0) ++iov, --count;  // empty pieces write nothing
        if (count == 0) return 1;
        ssize_t put = writev(fd, iov, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return 0;
        }
        size_t done = (size_t)put;
        while (count > 0 && done >= iov->iov_len) {
            done -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = (char*)iov->iov_base + done;
            iov->iov_len -= done;
        }
    }
}

int64_t FileLength(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return -1;
    return (int64_t)st.st_size;
}

int OpenRegularFile(const char* path) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK: opening a FIFO without a writer must not wait.
    FdHolder fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.fd < 0) return -1;
    struct stat st;
    if (fstat(fd.fd, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    if (!ClearNonBlocking(fd.fd)) return -1;
    return fd.Release();
}

FILE* OpenRegularStream(const char* path) {
    FdHolder fd(OpenRegularFile(path));
    if (fd.fd < 0) return 0;
    FILE* f = fdopen(fd.fd, "rb");
    if (f) fd.Release();
    return f;
}

// ---------------------------------------------------------------------------
// Replacement files
// ---------------------------------------------------------------------------
int ReplacementFile::OpenBeside(const std::string& path, const struct stat* existing) {
    static unsigned counter = 0;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        snprintf(suffix, sizeof(suffix), ".%ld.%u.part", (long)getpid(), __sync_add_and_fetch(&counter, 1));
        // A hidden name beside the target, short enough for any file system.
        std::string name = dir + "/." + base.substr(0, 40) + suffix;
        FdHolder fd(MoveFdAboveStdio(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)));
        if (fd.fd < 0) {
            if (errno == EEXIST) continue;
            return 0;
        }
        if (existing) fchmod(fd.fd, existing->st_mode & 07777);  // as readable as the file it replaces
        fp = fdopen(fd.fd, "wb");
        if (!fp) {
            unlink(name.c_str());
            return 0;
        }
        fd.Release();
        temp_ = name;
        target_ = path;
        mode = BESIDE;
        return 1;
    }
    return 0;
}

// What a save may write: a regular file, or a character device (/dev/null, a
// terminal) in place. A FIFO would block the caller until some process reads
// it, and a folder, a socket or a block device is no file to save to.
static int Writable(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode); }

int ClearNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

FILE* ReplacementFile::Open(const char* target) {
    Discard();
    refused_ = 0;
    error_ = EINVAL;
    FILE* opened = OpenTarget(target);
    if (!opened && !refused_) error_ = errno;
    return opened;
}

const char* ReplacementFile::Reason() const { return refused_ ? "not a regular file" : strerror(error_); }

int ReplacementFile::Refuse() {
    refused_ = 1;
    errno = EINVAL;
    return 0;
}

FILE* ReplacementFile::OpenTarget(const char* target) {
    if (!target || !*target) {
        errno = ENOENT;  // as open("") answers
        return 0;
    }
    std::string path = target;
    struct stat st, link;
    int exists = stat(target, &st) == 0;
    int dangling = !exists && lstat(target, &link) == 0 && S_ISLNK(link.st_mode);
    if (exists && !Writable(st)) {
        Refuse();
        return 0;
    }
    if (exists && S_ISREG(st.st_mode)) {
        char* real = realpath(target, 0);  // the file a link names is the one replaced
        if (real) path = real;
        free(real);
    }
    if ((!exists && !dangling) || (exists && S_ISREG(st.st_mode))) {
        if (OpenBeside(path, exists ? &st : 0)) return fp;
        if (errno != EACCES && errno != EPERM) return 0;
        if (exists) return OpenOverOld(target) ? fp : 0;
    }
    // Only a regular file this call made is removed on failure.
    return OpenInPlace(target, !exists && !dangling) ? fp : 0;
}

// A device, the file a dangling link names, or a new file in a folder where no
// other name may be made, written as fopen(target, "wb") would. What the name
// holds is judged on the open descriptor: a FIFO put there meanwhile fails at
// once (ENXIO without a reader) or is refused.
int ReplacementFile::OpenInPlace(const char* target, int makesNew) {
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (makesNew ? O_EXCL : 0);
    FdHolder fd(MoveFdAboveStdio(open(target, flags, 0666)));
    if (fd.fd < 0) return 0;
    struct stat st;
    if (fstat(fd.fd, &st) != 0) return 0;
    if (!Writable(st)) return Refuse();
    if (S_ISREG(st.st_mode) && ftruncate(fd.fd, 0) != 0) return 0;
    if (!ClearNonBlocking(fd.fd)) return 0;
    fp = fdopen(fd.fd, "wb");
    if (!fp) {
        if (makesNew) unlink(target);
        return 0;
    }
    fd.Release();
    target_ = target;
    mode = makesNew ? IN_PLACE : NOT_OURS;
    return 1;
}

// A regular file whose folder takes no new file: its bytes are read first, so
// that a failed write (a full disk, the file size limit) can put them back.
int ReplacementFile::OpenOverOld(const char* target) {
    FdHolder fd(MoveFdAboveStdio(open(target, O_RDWR | O_NONBLOCK | O_CLOEXEC)));
    if (fd.fd < 0) return 0;
    struct stat st;
    if (fstat(fd.fd, &st) != 0) return 0;
    if (!S_ISREG(st.st_mode)) return Refuse();  // no longer the file judged before
    if (!ClearNonBlocking(fd.fd)) return 0;
    int64_t length = (int64_t)st.st_size;
    std::unique_ptr<char[]> old(new (std::nothrow) char[(size_t)length + 1]);
    if (!old) {
        errno = ENOMEM;
        return 0;
    }
    int64_t got = ReadFullAt(fd.fd, old.get(), (size_t)length, 0);
    if (got != length) {
        if (got >= 0) errno = EIO;  // it changed under the read
        return 0;
    }
    FdHolder again(MoveFdAboveStdio(fcntl(fd.fd, F_DUPFD_CLOEXEC, 3)));
    if (again.fd < 0) return 0;
    FileHolder stream(fdopen(fd.fd, "wb"));  // fdopen cuts nothing: the file is cut once its bytes are kept
    if (!stream.fp) return 0;
    fd.Release();
    if (ftruncate(fileno(stream.fp), 0) != 0) return 0;
    fp = stream.Release();
    oldFd_.Reset(again.Release());
    old_.swap(old);
    oldSize_ = (size_t)length;
    target_ = target;
    mode = OVER_OLD;
    return 1;
}

// The previous bytes over what the failed write left (the space it took is
// theirs again); errno stays the failure's.
void ReplacementFile::PutOldBack() {
    int err = errno, fd = oldFd_.fd;
    if (WriteFullAt(fd, old_.get(), oldSize_, 0) && ftruncate(fd, (off_t)oldSize_) == 0) fsync(fd);
    errno = err;
}

int ReplacementFile::Commit() {
    if (!fp) return 0;
    int ok = fflush(fp) == 0 && !ferror(fp);
    struct stat st;
    if (ok && fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) ok = fsync(fileno(fp)) == 0;
    ok = fclose(fp) == 0 && ok;
    fp = 0;
    if (ok && mode == BESIDE) ok = rename(temp_.c_str(), target_.c_str()) == 0;
    if (ok) mode = NONE;
    Discard();
    return ok;
}

void ReplacementFile::Discard() {
    if (fp) fclose(fp);  // before the previous bytes go back: what it flushes is overwritten
    fp = 0;
    if (mode == BESIDE) unlink(temp_.c_str());
    if (mode == IN_PLACE) unlink(target_.c_str());
    if (mode == OVER_OLD) PutOldBack();
    mode = NONE;
    oldFd_.Reset(-1);
    old_.reset();
    oldSize_ = 0;
    temp_.clear();
    target_.clear();
}
