// The archive an import writes to: a working copy beside it (a new archive
// when there is none yet), which takes the archive's name only once every
// write to it worked. A full disk, a failed store or a killed run therefore
// leaves the archive as it was; a killed run's working file is removed by
// the next import into that folder. Imports into one archive take turns, so
// that none copies the archive while another's copy is still to replace it.
#include <Kandorix.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Tavrick.h"
#include "../Source/core/StaleWorkFiles.h"

// The working files' names: "tavrick.tmp.<pid>.<n>" beside the archive.
static const char kWorkPrefix[] = "tavrick.tmp.";

static std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new working file in folder (never through a link) with mode
// less the umask; its descriptor, -1 with errno set.
static int MakeWorkFile(const std::string& folder, std::string* path, mode_t mode) {
    static unsigned counter = 0;
    RemoveStaleWorkFiles(folder, kWorkPrefix);  // those of killed imports
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = folder + "/" + kWorkPrefix + std::to_string((long)getpid()) + "." + std::to_string(++counter);
        int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Makes the folders of a path that are missing, each with 0777 less the
// umask, from the deepest one there; one that is there must be a folder, not
// a link (the path is where a judged path leads, so it holds none). False
// with errno set when a folder cannot be made.
static bool MakeFolders(const std::string& folder) {
    struct stat st;
    if (lstat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT || folder == "/" || folder == ".") return false;
    if (!MakeFolders(FolderOf(folder))) return false;
    if (mkdir(folder.c_str(), 0777) == 0) return true;
    return errno == EEXIST && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t put = write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= (size_t)put;
    }
    return true;
}

static bool CopyAll(int from, int to) {
    char buf[64 * 1024];
    for (;;) {
        ssize_t got = read(from, buf, sizeof(buf));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!WriteAll(to, buf, (size_t)got)) return false;
    }
}

// Run as root, the copy gets the archive's owner back; a user cannot give a
// file away, and the copy stays the user's.
static void KeepOwner(int fd, const struct stat& st) {
    if (st.st_uid == geteuid() && st.st_gid == getegid()) return;
    if (fchown(fd, st.st_uid, st.st_gid) != 0) return;
}

static int OpenFolder(const std::string& folder) {
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// The turn is an exclusive lock on the folder of the archive (where its path
// leads): the rename replaces the archive but leaves its folder, and a killed
// import's lock goes with its process. A folder still missing is made first,
// as Create would make it, so that two imports creating the archive take
// turns too. Where no lock can be had (a folder that cannot be opened) the
// import goes on without waiting.
void WorkCopy::TakeTurn() {
    std::string folder = FolderOf(target_);
    int fd = OpenFolder(folder);
    if (fd < 0 && errno == ENOENT && MakeFolders(folder)) fd = OpenFolder(folder);
    if (fd < 0) return;
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        close(fd);
        return;
    }
    turn_ = fd;
}

void WorkCopy::EndTurn() {
    if (turn_ >= 0) close(turn_);
    turn_ = -1;
}

WorkCopy::~WorkCopy() { Discard(); }

int WorkCopy::Fail(const char* what, int err) {
    if (err)
        Say(" - Error: the DPF('%s') %s: %s.\n", Printable(source_).c_str(), what, strerror(err));
    else
        Say(" - Error: the DPF('%s') %s.\n", Printable(source_).c_str(), what);
    Discard();
    return 0;
}

int WorkCopy::Open(const std::string& source, const std::string& real) {
    source_ = source;
    target_ = real;
    TakeTurn();
    struct stat st;
    if (lstat(target_.c_str(), &st) != 0) return errno == ENOENT ? Create() : Fail("can not be reached", errno);
    if (!S_ISREG(st.st_mode)) return Fail("is not a regular file", 0);
    // Opening checks the archive (and brings an old version up to date in place).
    int probe = IStuffDPF->Open(target_.c_str());
    if (probe <= 0) return 0;
    IStuffDPF->Close(probe);
    // Only who may write the archive may replace it.
    int in = open(target_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return Fail("can not be written", errno);
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return Fail("is not a regular file", 0);
    }
    int out = MakeWorkFile(FolderOf(target_), &temp_, 0600);
    if (out < 0) {
        int err = errno;
        close(in);
        temp_.clear();
        return Fail("can not have a working copy beside it", err);
    }
    bool copied = CopyAll(in, out);
    int err = errno;
    close(in);
    KeepOwner(out, st);
    if (copied && fchmod(out, st.st_mode & 0777) != 0) copied = false, err = errno;
    if (close(out) != 0 && copied) copied = false, err = errno;
    if (!copied) return Fail("could not be copied to work on", err);
    dpf = IStuffDPF->Open(temp_.c_str());
    if (dpf > 0) return dpf;
    dpf = 0;
    return Fail("could not be opened as a working copy", 0);
}

// A new archive is as readable as the user's umask lets new files be.
int WorkCopy::Create() {
    if (!MakeFolders(FolderOf(target_))) return Fail("can not be created", errno);
    int fd = MakeWorkFile(FolderOf(target_), &temp_, 0666);
    if (fd < 0) {
        temp_.clear();
        return Fail("can not be created", errno);
    }
    close(fd);
    dpf = IStuffDPF->Create(temp_.c_str());
    if (dpf > 0) return dpf;
    dpf = 0;
    return Fail("can not be created", 0);
}

bool WorkCopy::Commit() {
    int closed = IStuffDPF->Close(dpf);
    dpf = 0;
    if (closed != 0) {
        Say("\n - Error: the DPF('%s') could not be written completely; it was left as it was.\n",
            Printable(source_).c_str());
        Discard();
        return false;
    }
    int fd = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!synced || rename(temp_.c_str(), target_.c_str()) != 0) {
        Say("\n - Error: the DPF('%s') could not be put in place: %s; it was left as it was.\n",
            Printable(source_).c_str(), strerror(errno));
        Discard();
        return false;
    }
    temp_.clear();
    EndTurn();
    return true;
}

void WorkCopy::Discard() {
    if (dpf) IStuffDPF->Close(dpf);
    dpf = 0;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    EndTurn();
}
