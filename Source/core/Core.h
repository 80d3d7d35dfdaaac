// What every room of the library shares: the main object's private state, the
// log-and-return helper, little-endian field helpers for every on-disk and
// on-wire record, holders that release foreign resources on every return path,
// the POSIX file helpers and the kit's one lock type. Nothing here is public.
#ifndef KANDORIX_CORE_H
#define KANDORIX_CORE_H

#include "Kandorix.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;

// The middle dot that opens every log message (ISO-8859-1 byte 0xB7) is
// written as "\xB7" in the message literals.

// ---------------------------------------------------------------------------
// The kit's one lock type: an SDL mutex owned by its holder, and a scope that
// holds it. A lock that could not be created guards nothing (SDL reports it).
// ---------------------------------------------------------------------------
class cMutex {
public:
    cMutex() : mutex(SDL_CreateMutex()) {}
    ~cMutex() {
        if (mutex) SDL_DestroyMutex(mutex);
    }
    SDL_mutex* mutex;

private:
    cMutex(const cMutex&);
    cMutex& operator=(const cMutex&);
};

class cLock {
public:
    explicit cLock(cMutex& m) : mutex(m.mutex) {
        if (mutex) SDL_mutexP(mutex);
    }
    ~cLock() {
        if (mutex) SDL_mutexV(mutex);
    }

private:
    SDL_mutex* mutex;
    cLock(const cLock&);
    cLock& operator=(const cLock&);
};

// ---------------------------------------------------------------------------
// Main object's private part
// ---------------------------------------------------------------------------
struct sXMLSlot {
    TiXmlDocument* doc;
    TiXmlElement* node;
    int byteOrderMark;  // the document began with one: TinyXML reads and saves all of it as UTF-8
};

class cInternalMain {
public:
    Uint8* keystate;
    char szVersion[64];
    char szCopyright[32];
    Uint32* pCRCTable;
    Uint32 mt[624];
    int mti;
    cMutex randLock;  // guards mt and mti: the network's server thread reseeds the generator
    sXMLSlot xml[10];
    Uint8 bInit;
    Uint8 bCRCReady;
    int iCRCPath;  // the fastest CRC path this processor has (CRC_PATH_*)
    RenderCallback pRenderCallback;
    int iLogicState;
    Uint32 iLogicTicks;
    Uint32 iLogicPrevTicks;
    int iLogicPending;
    // Pacing accumulators are kept in double precision: in single precision
    // the logic clock drifts after minutes and stops after hours.
    double fElapsed;
    double fFramesDue;
    double fLogicTime;
    Uint32 iRenderTicks;
    Uint32 iRenderPrevTicks;
    double fRenderTime;

    int GetCPUFeatures();
    void InitCRC32();

    // Main-loop helpers (04_MainLoop.cpp).
    void RefreshInput(Kandorix_Main* owner);
    void RenderStep(Kandorix_Main* owner);
};

// ---------------------------------------------------------------------------
// Little-endian fields: every stored record is read and written through these.
// ---------------------------------------------------------------------------
static inline void PutLE16(unsigned char* p, uint16_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
static inline void PutLE32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}
static inline uint16_t GetLE16(const unsigned char* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
static inline uint32_t GetLE32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// ---------------------------------------------------------------------------
// Resource holders
// ---------------------------------------------------------------------------
class FileHolder {
public:
    explicit FileHolder(FILE* f = 0) : fp(f) {}
    ~FileHolder() { Reset(0); }
    void Reset(FILE* f) {
        if (fp) fclose(fp);
        fp = f;
    }
    FILE* Release() {
        FILE* f = fp;
        fp = 0;
        return f;
    }
    FILE* fp;

private:
    FileHolder(const FileHolder&);
    FileHolder& operator=(const FileHolder&);
};

class FdHolder {
public:
    explicit FdHolder(int f = -1) : fd(f) {}
    ~FdHolder() { Reset(-1); }
    void Reset(int f) {
        if (fd >= 0) close(fd);
        fd = f;
    }
    int Release() {
        int f = fd;
        fd = -1;
        return f;
    }
    int fd;

private:
    FdHolder(const FdHolder&);
    FdHolder& operator=(const FdHolder&);
};

class SurfaceHolder {
public:
    explicit SurfaceHolder(SDL_Surface* s = 0) : surface(s) {}
    ~SurfaceHolder() { Reset(0); }
    void Reset(SDL_Surface* s) {
        if (surface) SDL_FreeSurface(surface);
        surface = s;
    }
    SDL_Surface* Release() {
        SDL_Surface* s = surface;
        surface = 0;
        return s;
    }
    SDL_Surface* surface;

private:
    SurfaceHolder(const SurfaceHolder&);
    SurfaceHolder& operator=(const SurfaceHolder&);
};

// Bounded copy that always terminates (n is the destination's size).
static inline void CopyBounded(char* dst, const char* src, size_t n) {
    if (n == 0) return;
    if (!src) src = "";
    size_t len = strnlen(src, n - 1);
    memcpy(dst, src, len);
    dst[len] = 0;
}

// MT19937 (2002 initialisation) on a caller's state of 624 words and an index:
// the main object's generator and the network's sequence streams. An index of
// 625 means never seeded (the first MTNext seeds with 5489).
void MTSeed(Uint32* mt, int& mti, Uint32 seed);
Uint32 MTNext(Uint32* mt, int& mti);

// Running CRC-32 for data read in pieces: start with 0xFFFFFFFF, complement
// the end value; equals Kandorix.CRC32 over the whole (08_RandomCRC.cpp).
Uint32 CRC32Continue(Uint32 running, const unsigned char* p, size_t len);
// The ways to the same CRC, slowest first; each processor uses the fastest it
// has. The tests run every path the processor has through CRC32OnPath.
enum { CRC_PATH_TABLE, CRC_PATH_FOLD128, CRC_PATH_FOLD512 };
int CRC32PathSupported(int path);
Uint32 CRC32OnPath(int path, Uint32 running, const unsigned char* p, size_t len);

// The library counts as started once Init has set the start tick.
static inline int LibraryStarted() { return Kandorix.initTicks != 0xFFFFFFFFu; }

// True on the network's server thread, which runs the application's
// CoreServer callback. The shut-downs check it: there they would wait for, and
// free, the thread they run on (01_Main.cpp, net/01_Network.cpp).
extern thread_local bool tOnServerThread;

// Stops SDL's subsystems `flags` after a start of them failed, so that a
// later start really starts them: sdl12-compat counts a subsystem that failed
// to start as started, classic SDL 1.2 its audio without a driver. SDL's error
// text stays for the caller (sdl12-compat's stop clears it).
void StopFailedSubsystems(Uint32 flags);

// 1 when SDL_UpperBlit would blit src onto dst at all, asked of SDL with an
// empty area (which draws nothing): it refuses while either surface is held
// locked, by a caller's SDL_LockSurface too, which only SDL can tell. Paths
// that draw in SDL's stead ask it first, so that they draw only where SDL would.
int BlitTakesPair(SDL_Surface* src, SDL_Surface* dst);

// Pointers in log lines are printed in full with "0x%lx".
static inline unsigned long PtrValue(const void* p) { return (unsigned long)(uintptr_t)p; }

// ---------------------------------------------------------------------------
// Log-and-return: a failure is one statement, its text literal at the call
// site, e.g.  return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [X] Error: ...\n");
// The message is formatted once and handed to ILogSystem like Msg's.
// ---------------------------------------------------------------------------
void LogMessageV(char level, const char* format, va_list args);

template <typename R>
R LogReturn(R result, char level, const char* format, ...) __attribute__((format(printf, 3, 4)));

template <typename R>
R LogReturn(R result, char level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogMessageV(level, format, args);
    va_end(args);
    return result;
}

// ---------------------------------------------------------------------------
// POSIX file helpers (13_FileIO.cpp): EINTR-safe, positioned, 64-bit lengths.
// ---------------------------------------------------------------------------
int MoveFdAboveStdio(int fd);                                     // never keeps 0, 1 or 2; -1 on failure
int64_t ReadFullAt(int fd, void* buf, size_t n, int64_t pos);      // bytes read (short at the end), -1 on error
int WriteFullAt(int fd, const void* buf, size_t n, int64_t pos);  // 1 when every byte was written
// Writes the pieces at the descriptor's offset (the end, for O_APPEND) with as
// few writev calls as the kernel allows; 1 when every byte was written. The
// pieces are advanced past what was written.
struct iovec;
int WriteFullV(int fd, struct iovec* iov, int count);
int64_t FileLength(int fd);                                       // -1 on error
// Makes a descriptor opened with O_NONBLOCK (so that its open never waited
// for a FIFO's other end) block again for its reads and writes; 1 on success.
int ClearNonBlocking(int fd);
// Opens a regular file for reading (never blocks on a FIFO or a device): the
// descriptor, or -1 with errno set (ENOENT-like failures, EISDIR, or EINVAL
// for anything that is not a regular file).
int OpenRegularFile(const char* path);
// The same as a stdio stream for reading ("rb"); null on failure.
FILE* OpenRegularStream(const char* path);

// A file written so that its name never holds a partial one. Open gives a
// stream on a new file in the target's folder (mode as the target's, or as
// fopen would make it: 0666 less the umask); Commit flushes it to the disk,
// closes it and renames it over the target, 1 when every step worked. Without
// a successful Commit the new file is removed and an older file of that name
// is left as it was. A symbolic link is followed. A character device, or a
// target in a folder that takes no new name, is written in place as
// fopen(target, "wb") would; a regular file of such a folder keeps its
// previous bytes in memory meanwhile and gets them back when the new ones
// fail, since no copy beside it can keep them, and one that the call made is
// removed. Anything else at the name (a FIFO, a socket, a folder, a block
// device) is refused at once: Open never waits. Reason() says why Open
// failed. The caller never closes the stream itself.
struct stat;
class ReplacementFile {
public:
    ReplacementFile() : fp(0), mode(NONE), oldSize_(0), refused_(0), error_(0) {}
    ~ReplacementFile() { Discard(); }
    FILE* Open(const char* target);
    const char* Reason() const;  // "not a regular file", or the system's text
    int Commit();

private:
    enum Mode { NONE, BESIDE, IN_PLACE, OVER_OLD, NOT_OURS };
    FILE* OpenTarget(const char* target);
    int OpenBeside(const std::string& path, const struct stat* existing);
    int OpenOverOld(const char* target);
    int OpenInPlace(const char* target, int makesNew);
    int Refuse();
    void PutOldBack();
    void Discard();
    FILE* fp;
    Mode mode;
    std::string target_, temp_;
    std::unique_ptr<char[]> old_;  // OVER_OLD: the file's previous bytes
    size_t oldSize_;
    FdHolder oldFd_;  // OVER_OLD: the file, to write them back through
    int refused_;     // Open found no file it may write
    int error_;       // errno of a failed Open
    ReplacementFile(const ReplacementFile&);
    ReplacementFile& operator=(const ReplacementFile&);
};

// ---------------------------------------------------------------------------
// State that other threads touch, and what guards it:
// - ILogSystem (and the network's log objects): Init, Msg (and LogReturn),
//   GetState, Halt, Resume and ShowTime are called from the application's and
//   the network's threads; the log's settings (state, level, mode, file name,
//   time stamps) are read and changed only under the log's own lock
//   (cInternalLogSystem::lock), which a message holds from its level test to
//   its one write. The profiler's records belong to the application's thread.
// - The main object's Mersenne Twister (mt, mti): reseeded by the network's
//   server thread; guarded by cInternalMain::randLock (08_RandomCRC.cpp).
// - The CRC table: built by the main object's constructor before any thread
//   exists, read-only afterwards.
// - The video's playback state (rPosition, iFXVideo, EachFrame, the screen's
//   blits, flips and events while PlayMPEG runs): the decoder's display thread
//   and the playback loop take the video's lock (media/03_Video.cpp);
//   iCurrentFrame is read and written atomically.
// - SDL's audio thread runs the mixer (which guards its own state) and, during
//   a playback with the sound system open, the video's music hook.
// - The archive's CRC helpers (archive/06_Integrity.cpp): threads that take
//   pieces of one Open's CRC pass; each touches only the pass's descriptor,
//   its own buffer and the job's counters, under the helpers' lock or atomic.
// - The network's server and client threads own the network's state as
//   net/Net.h describes.
// Everything else is used from the application's thread only.
// ---------------------------------------------------------------------------

#endif
