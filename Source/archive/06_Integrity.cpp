// The archive's CRC kept current: the CRC pass of Open (in pieces shared with
// helper threads, so that reading and checksumming overlap), the
// header's CRC brought up to date by every append and deletion without a
// rescan, and the recovery of an archive whose writer was killed mid-write.
#include "archive/Archive.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <new>

namespace {

const size_t kCRCChunk = (size_t)1 << 16;  // stays in the level-2 cache, and malloc reuses it without new pages
const int64_t kSharedFrom = 4;              // pieces from which the helpers are woken
const int kMaxHelpers = 3;
const int kSpinBeforeSleep = 200;          // yields while the last helpers finish their pieces
const Uint32 kWatchMicroseconds = 500;     // a helper watches for the next pass this long before it sleeps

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

// How the CRC of a file changes when n bytes followed by `after` more bytes
// change from `before` to `now` (the CRC is linear in the changed bits).
Uint32 ChangeOfCRC(const unsigned char* before, const unsigned char* now, size_t n, uint64_t after) {
    unsigned char delta[kDPFBlockHeaderSize];
    if (n > sizeof(delta)) return 0;
    for (size_t i = 0; i < n; ++i) delta[i] = before[i] ^ now[i];
    return MultModP(ZeroBytesOperator(after), CRC32Continue(0, delta, n));
}

// ---------------------------------------------------------------------------
// The CRC pass. The bytes after the header are checksummed in 64 KiB pieces,
// each read into a buffer that stays in the level-2 cache and checksummed
// there; the pieces' CRCs combine into the file's. Files of a few pieces or
// more are shared with up to three helper threads, started at the first such
// pass and kept waiting (starting a thread costs more than checksumming a
// megabyte) until the kit's archive interface goes at Kandorix.Quit, or the
// kit is unloaded: no thread of the kit outlives it.
// ---------------------------------------------------------------------------
struct sCRCJob {
    int fd;
    int64_t from;
    int64_t length;
    int64_t pieces;
    Uint32* crcs;                    // one per piece, written by whoever claimed it
    std::atomic<int64_t> next{0};    // the next piece nobody has claimed yet
    std::atomic<int> error{0};       // the first failure: an errno value, or -1 when the file ended early
    std::atomic<int> helping{0};     // helpers inside the job (changed under the pool's lock)
};

// Claims and checksums pieces until none is left or a piece failed.
void RunCRCJob(sCRCJob* job, unsigned char* buf) {
    for (int64_t i; !job->error.load(std::memory_order_relaxed) && (i = job->next.fetch_add(1)) < job->pieces;) {
        int64_t at = i * (int64_t)kCRCChunk;
        size_t want = job->length - at < (int64_t)kCRCChunk ? (size_t)(job->length - at) : kCRCChunk;
        int64_t got = ReadFullAt(job->fd, buf, want, job->from + at);
        if (got != (int64_t)want) {
            int expected = 0;
            job->error.compare_exchange_strong(expected, got < 0 ? (errno ? errno : EIO) : -1);
            return;
        }
        job->crcs[i] = CRC32Continue(0xFFFFFFFFu, buf, want) ^ 0xFFFFFFFFu;
    }
}

// The helpers join a job they have not seen; the caller takes the job away
// before it waits on `idle` for those still inside it, so it never waits for
// a helper that came too late to help. Passes come in a row (a program opening
// its archives), and waking a sleeping thread costs about as much as
// checksumming a megabyte: a helper that has finished watches for the next
// job a while, giving way to any other thread, before it sleeps on `work`.
// The caller wakes at most one sleeping helper; each helper that joins wakes
// the next while pieces are left.
struct sCRCHelpers {
    cMutex lock;
    SDL_cond* work = 0;
    SDL_cond* idle = 0;
    sCRCJob* job = 0;
    std::atomic<Uint32> generation{0};  // bumped under the lock with each job; watched without it
    int sleeping = 0;                   // helpers waiting on `work`
    int busy = 0;                       // a pass holds the helpers; a second one at the same time runs alone
    int started = 0;                    // helper threads running
    int stopping = 0;                   // the helpers end instead of taking another job
    pthread_t threads[kMaxHelpers];     // to be joined: the first threadCount; set before any pass sees them
    int threadCount = 0;
    pid_t pid = 0;                      // a child of fork() has none of its parent's threads
    sCRCHelpers* before = 0;            // kept reachable; never used again
};

Uint32 MicrosecondsNow() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (Uint32)t.tv_sec * 1000000u + (Uint32)(t.tv_nsec / 1000);
}

void WatchForJob(sCRCHelpers* h, Uint32 seen) {
    Uint32 from = MicrosecondsNow();
    while (h->generation.load(std::memory_order_acquire) == seen && MicrosecondsNow() - from < kWatchMicroseconds)
        sched_yield();
}

// The next job, or null when the helpers are to end.
sCRCJob* JoinJob(sCRCHelpers* h, Uint32* seen) {
    WatchForJob(h, *seen);
    sCRCJob* job;
    int wakeNext;
    {
        cLock held(h->lock);
        while (!h->stopping && (!h->job || h->generation.load(std::memory_order_relaxed) == *seen)) {
            h->sleeping++;
            SDL_CondWait(h->work, h->lock.mutex);
            h->sleeping--;
        }
        if (h->stopping) return 0;
        *seen = h->generation.load(std::memory_order_relaxed);
        job = h->job;
        job->helping++;
        wakeNext = h->sleeping > 0 && job->next.load() < job->pieces;
    }
    if (wakeNext) SDL_CondSignal(h->work);  // outside the lock, which the woken one takes first
    return job;
}

// A thread of its own rather than SDL's: classic SDL ends its threads with
// pthread_exit, whose unwinding first loads libgcc_s under the dynamic loader's
// lock, and a dlclose of the kit holds that lock while it waits for the
// helpers to end (at the unload below).
void* HelpWithCRCJobs(void* arg) {
    sCRCHelpers* h = (sCRCHelpers*)arg;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kCRCChunk]);
    if (!buf) {
        cLock held(h->lock);
        h->started--;  // a pass must not wait for this one to fall asleep before it wakes the others
        return 0;
    }
    struct sched_param none = {0};
    sched_setscheduler(0, SCHED_BATCH, &none);  // never preempts the thread that woke it
    Uint32 seen = 0;
    while (sCRCJob* job = JoinJob(h, &seen)) {
        RunCRCJob(job, buf.get());
        cLock held(h->lock);
        if (--job->helping == 0) SDL_CondBroadcast(h->idle);  // the pass, and a StopCRCHelpers waiting for it
    }
    return 0;
}

cMutex helpersLock;  // guards `helpers`; taken before a pool's own lock
sCRCHelpers* helpers = 0;

// The process's helpers, started at the first pass that wants them (helpersLock held).
sCRCHelpers* Helpers() {
    if (helpers && helpers->pid == getpid()) return helpers;
    sCRCHelpers* h = new (std::nothrow) sCRCHelpers;
    if (!h) return 0;
    h->work = SDL_CreateCond();
    h->idle = SDL_CreateCond();
    h->pid = getpid();
    h->before = helpers;
    if (h->lock.mutex && h->work && h->idle) {
        cLock counting(h->lock);  // a helper that fails to start counts itself out under it
        sigset_t all, old;        // the helpers take none of the program's signals, as SDL's threads take none
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        for (int i = 0; i < kMaxHelpers; ++i) {
            if (pthread_create(&h->threads[h->threadCount], 0, HelpWithCRCJobs, h) == 0) {
                h->threadCount++;
                h->started++;
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, 0);
    }
    helpers = h;
    return h;
}

// Hands the job to the helpers (0 when they are busy or there are none). The
// pass claims them under helpersLock, so StopCRCHelpers either sees the claim
// and waits for the pass or has taken them away before it.
sCRCHelpers* ShareJob(sCRCJob* job) {
    cLock claiming(helpersLock);
    sCRCHelpers* h = Helpers();
    if (!h) return 0;
    int allAsleep;
    {
        cLock held(h->lock);
        if (h->busy || !h->started || h->stopping) return 0;
        h->busy = 1;
        h->job = job;
        h->generation.fetch_add(1, std::memory_order_release);
        allAsleep = h->sleeping == h->started;
    }
    if (allAsleep) SDL_CondSignal(h->work);
    return h;
}

// A helper still inside holds at most one piece: a short spin saves putting
// the caller to sleep and waking it again, which costs more on a busy machine.
void TakeJobBack(sCRCHelpers* h, sCRCJob* job) {
    {
        cLock held(h->lock);
        h->job = 0;
    }
    for (int spin = 0; spin < kSpinBeforeSleep && job->helping.load() > 0; ++spin) sched_yield();
    cLock held(h->lock);
    while (job->helping.load() > 0) SDL_CondWait(h->idle, h->lock.mutex);
    h->busy = 0;
    if (h->stopping) SDL_CondBroadcast(h->idle);
}

}  // namespace

// Ends this process's helpers and waits for them: a pass under way on another
// thread finishes first. The next pass that wants helpers starts new ones.
void StopCRCHelpers() {
    sCRCHelpers* h;
    {
        cLock held(helpersLock);
        h = helpers;
        if (!h || h->pid != getpid()) return;  // a forked child's copy: none of its threads runs here
        helpers = h->before;
    }
    {
        cLock held(h->lock);
        h->stopping = 1;
        h->generation.fetch_add(1, std::memory_order_release);  // ends the watch of a helper that just finished
        while (h->busy) SDL_CondWait(h->idle, h->lock.mutex);
    }
    SDL_CondBroadcast(h->work);
    for (int i = 0; i < h->threadCount; ++i) pthread_join(h->threads[i], 0);
    SDL_DestroyCond(h->work);
    SDL_DestroyCond(h->idle);
    delete h;
}

namespace {

// A program that exits or unloads the kit without Kandorix.Quit: the helpers
// end here, before SDL is unloaded behind them (sdl12-compat unloads SDL2 at
// exit, and a helper that went on into it crashed).
struct sStopHelpersAtUnload {
    ~sStopHelpersAtUnload() { StopCRCHelpers(); }
} stopHelpersAtUnload;

}  // namespace

int cInternalStuffDPF::CalculateCRC(int fd, Uint32* crc) {
    *crc = 0;
    if (fd < 0) return 1;
    int64_t length = FileLength(fd);
    if (length < 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->CalculateCRC('%d')] Error: %s\n", fd, strerror(errno));
    int64_t todo = length - kDPFFirstBlock;
    if (todo <= 0) return 1;
    int64_t pieces = (todo + (int64_t)kCRCChunk - 1) / (int64_t)kCRCChunk;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kCRCChunk]);
    std::unique_ptr<Uint32[]> crcs(new (std::nothrow) Uint32[(size_t)pieces]);
    if (!buf || !crcs)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->CalculateCRC('%d')] Error: out of memory\n", fd);
    sCRCJob job;
    job.fd = fd;
    job.from = kDPFFirstBlock;
    job.length = todo;
    job.pieces = pieces;
    job.crcs = crcs.get();
    sCRCHelpers* shared = pieces >= kSharedFrom ? ShareJob(&job) : 0;
    RunCRCJob(&job, buf.get());
    if (shared) TakeJobBack(shared, &job);
    if (int error = job.error.load())
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IStuffDPF->CalculateCRC('%d')] Error: %s\n", fd,
                         error > 0 ? strerror(error) : "the file ended early");
    // The CRC of A followed by B is CRC(A) x^(8|B|) + CRC(B); every piece but the last is whole.
    Uint32 whole = ZeroBytesOperator(kCRCChunk), v = crcs[0];
    for (int64_t i = 1; i + 1 < pieces; ++i) v = MultModP(whole, v) ^ crcs[i];
    if (pieces > 1) v = MultModP(ZeroBytesOperator((uint64_t)(todo - (pieces - 1) * (int64_t)kCRCChunk)), v) ^ crcs[pieces - 1];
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

// Rewrites n bytes of a block header in place (a deletion mark) together with
// the header's CRC. The CRC goes first, so that a writer killed between the two
// leaves the block live on disk under the CRC of it deleted, which Open
// recognises. 0 (errno set) when either write failed; the CRC is put back
// (when that fails too, the header's CRC is the one Open recognises, and the
// next write or Close brings it up to date from the blocks, which are as they
// were).
int cInternalStuffDPF::RewriteInPlace(int s, int64_t pos, const unsigned char* before, const unsigned char* after,
                                      size_t n, int64_t end) {
    Uint32 oldCRC = slot[s].crc, newCRC = PatchedCRC(s, pos, before, after, n, end);
    if (!CommitCRC(s, newCRC)) return 0;
    if (WriteFullAt(slot[s].fd, after, n, pos)) return 1;
    int err = errno;
    if (!CommitCRC(s, oldCRC)) slot[s].crc = oldCRC;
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
// writer was killed between the CRC and the mark of a deletion.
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
