// POSIX file helpers for every room that works on descriptors: whole reads and
// writes at a position (or gathered at the end) that survive EINTR and short
// transfers, the length of an open file, opening regular files only, and
// keeping the standard streams' descriptors free.
#include "core/Core.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>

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
    int flags = fcntl(fd.fd, F_GETFL);
    if (flags < 0 || fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    return fd.Release();
}

FILE* OpenRegularStream(const char* path) {
    FdHolder fd(OpenRegularFile(path));
    if (fd.fd < 0) return 0;
    FILE* f = fdopen(fd.fd, "rb");
    if (f) fd.Release();
    return f;
}
