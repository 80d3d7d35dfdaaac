// Helpers shared by the test suites: reading files back, little-endian fields
// of hand-made fixtures, a scratch folder, a controllable SDL clock and an
// Xvfb server started by the test itself.
#pragma once

#include <SDL/SDL.h>
#include <signal.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>

// Whole file as bytes ("" when missing).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names in a folder, "." and ".." left out.
std::set<std::string> FolderEntries(const std::string& dir);
// Writes zeros to `path` until the file system has no room left; true when
// it ended with ENOSPC.
bool FillUp(const std::string& path);
// A tmpfs of `size` (as mount's option gives it, "64k") mounted on a new
// folder while it lives; ok is false where none can be mounted.
class SmallDisk {
public:
    SmallDisk(const std::string& dir, const char* size);
    ~SmallDisk();
    const std::string dir;
    bool ok;

private:
    SmallDisk(const SmallDisk&);
    SmallDisk& operator=(const SmallDisk&);
};

// Little-endian fields of hand-made block fixtures, written here on their own
// (not with the library's record writer) so that its reader is checked.
inline void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = (char)v;
    b[at + 1] = (char)(v >> 8);
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (char)(v >> (8 * i));
}
inline uint16_t Get16(const std::string& b, size_t at) {
    return (uint16_t)((unsigned char)b[at] | ((unsigned char)b[at + 1] << 8));
}
inline uint32_t Get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | (unsigned char)b[at + i];
    return v;
}

// What this process has read so far, all its threads together (rchar and
// syscr of /proc/self/io): bytes and read calls. Zeros where the kernel does
// not tell.
struct ProcessReads {
    uint64_t bytes;
    uint64_t calls;
};
ProcessReads ReadsSoFar();

// Waits until a change made to the file now gets a change time other than
// the one it has (2.5 s at most): where file times come from a clock that
// moves in ticks of a few milliseconds (or whole seconds), a change within
// the tick of the last one would keep its times.
void LetFileTimesMoveOn(const std::string& path);

// Whether text holds part anywhere (log texts, saved files).
inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// While it lives, files this process writes cannot grow beyond `bytes`: a
// write past it fails with EFBIG (SIGXFSZ is ignored meanwhile). Unlike file
// permissions, the limit holds for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldSignal_);
    }

private:
    struct rlimit old_;
    void (*oldSignal_)(int);
    FileSizeLimit(const FileSizeLimit&);
    FileSizeLimit& operator=(const FileSizeLimit&);
};

// Polls pred every 5 ms for at most ms; its last answer.
template <class Pred>
bool WaitUntil(Pred pred, Uint32 ms) {
    Uint32 start = SDL_GetTicks();
    while (!pred()) {
        if (SDL_GetTicks() - start >= ms) return pred();
        SDL_Delay(5);
    }
    return true;
}

// Runs fn on a thread; true when it returned without waiting on the FIFO at
// `fifo`. A call still running after ten seconds counts as blocked and is
// freed: the FIFO is opened for reading (a writer's open goes through, and
// what it writes is drained) and for writing (a reader's open goes through
// and its read then ends) until fn returns.
bool ReturnsWithoutBlockingOn(const std::string& fifo, std::function<void()> fn);

// The process's umask is `mask` while it lives and the old one again after.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(umask(mask)) {}
    ~UmaskScope() { umask(old_); }

private:
    mode_t old_;
    UmaskScope(const UmaskScope&);
    UmaskScope& operator=(const UmaskScope&);
};

// The permission bits of a file or folder (-1 when it does not exist).
int PermissionsOf(const std::string& path);

// A fresh, empty folder below the test's working directory.
std::string ScratchDir(const std::string& name);

// A fresh folder of its own under /tmp, short wherever the checkout lies,
// removed with all it holds when the test ends, also on a failed assertion.
class TempFolder {
public:
    explicit TempFolder(const char* prefix);
    ~TempFolder();
    std::string path;  // empty when it could not be made

private:
    TempFolder(const TempFolder&);
    TempFolder& operator=(const TempFolder&);
};

// The tests replace SDL_GetTicks and SDL_Delay for the library (the test
// executable's definitions take precedence): while the fake clock is on,
// ticks are what the test sets and SDL_Delay advances them.
struct FakeClock {
    static void On(Uint32 start);
    static void Off();
    static void Set(Uint32 ticks);
    static void Advance(Uint32 ms);
    static Uint32 Now();
    static Uint32 TotalDelay();  // ms asked of SDL_Delay while on
    // Every thread's real ticks read ms later, as on a machine where SDL
    // started that long ago; set it while SDL is stopped (0 turns it off).
    static void Skew(Uint32 ms);
};

// Starts Xvfb on a free display and points DISPLAY at it; stops it by its pid.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    bool Running() const { return pid_ > 0; }

private:
    int pid_;
    std::string oldDisplay_;
    bool hadDisplay_;
};
