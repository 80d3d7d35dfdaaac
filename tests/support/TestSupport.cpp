/*
 * Implements the suites' shared helpers: file and folder utilities, checks built on the kernel
 * (/proc counters, tmpfs mounts, a disk filled to the last byte, FIFO blocking), and folders whose
 * destructors clean up. It also replaces SDL_GetTicks and SDL_Delay, so that while FakeClock is
 * on, only the thread that turned it on reads and advances a fake tick count, and it starts an
 * Xvfb server on a free display. The archive helpers build DPF_BlockData records and wrap the
 * IStuffDPF calls, so tests pass and get std::string bytes.
 */
#include "TestSupport.h"

#include "ArchiveHelpers.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::set<std::string> FolderEntries(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
    return names;
}

bool FillUp(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    char block[4096] = {0};
    // Whole 4096-byte blocks first, then single bytes, so room smaller than a block is also used
    // up before the loop stops.
    while (write(fd, block, sizeof(block)) > 0) {
    }
    while (write(fd, block, 1) > 0) {
    }
    // errno is left by the last write, the one that failed; an error other than ENOSPC, such as
    // EFBIG, gives false.
    bool full = errno == ENOSPC;
    close(fd);
    return full;
}

ProcessReads ReadsSoFar() {
    ProcessReads r = {0, 0};
    FILE* f = fopen("/proc/self/io", "r");
    if (!f) return r;
    char line[128];
    while (fgets(line, sizeof(line), f)) {
        unsigned long long v;
        // Lines read as "rchar: 123"; when /proc/self/io cannot be opened, both counts stay zero.
        if (sscanf(line, "rchar: %llu", &v) == 1) r.bytes = v;
        if (sscanf(line, "syscr: %llu", &v) == 1) r.calls = v;
    }
    fclose(f);
    return r;
}

void LetFileTimesMoveOn(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    // A time without nanoseconds may come from a file system that keeps seconds.
    int64_t tick = st.st_ctim.tv_nsec == 0 ? 1000000000 : 1;
    int64_t next = (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec + tick;
    for (int waited = 0; waited < 2500; ++waited) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if ((int64_t)now.tv_sec * 1000000000 + now.tv_nsec >= next) return;
        usleep(1000);
    }
}

SmallDisk::SmallDisk(const std::string& d, const char* size) : dir(d), ok(false) {
    // An existing folder is reused; where mounting fails (for example, without privileges), ok
    // stays false and the destructor unmounts nothing.
    mkdir(dir.c_str(), 0700);
    std::string cmd = std::string("mount -t tmpfs -o size=") + size + " tmpfs '" + dir + "' 2>/dev/null";
    ok = system(cmd.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (ok && system(("umount '" + dir + "'").c_str()) != 0) fprintf(stderr, "could not unmount %s\n", dir.c_str());
}

bool ReturnsWithoutBlockingOn(const std::string& fifo, std::function<void()> fn) {
    std::atomic<bool> done(false);
    std::thread t([&] {
        fn();
        done = true;
    });
    // Up to 1000 polls of 10 ms, which is the ten seconds after which fn counts as blocked.
    for (int i = 0; !done && i < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool blocked = !done;
    // The read end stays open until fn returns, so a writer never meets a
    // FIFO without readers (SIGPIPE).
    int reader = blocked ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    while (!done) {
        // A writer's open lets a reader blocked in its open go on, and the close at once gives
        // that reader end of file.
        int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        char sink[4096];
        while (reader >= 0 && read(reader, sink, sizeof(sink)) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    t.join();
    if (reader >= 0) close(reader);
    return !blocked;
}

int PermissionsOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

std::string ScratchDir(const std::string& name) {
    std::string dir = "scratch_" + name;
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    // When the folder cannot be made, "." is returned, so the test writes into the working
    // directory itself.
    if (system(cmd.c_str()) != 0) return ".";
    return dir;
}

TempFolder::TempFolder(const char* prefix) {
    std::string name = std::string("/tmp/") + prefix + "_XXXXXX";
    // mkdtemp fills in the X's in place; on failure path stays empty and the destructor removes
    // nothing.
    if (mkdtemp(&name[0])) path = name;
}

TempFolder::~TempFolder() {
    if (!path.empty() && system(("rm -rf '" + path + "'").c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", path.c_str());
}

// ---------------------------------------------------------------------------
// Fake clock
// ---------------------------------------------------------------------------
// SDL's own timer thread sleeps with SDL_Delay(1) in a loop: only the thread
// that turned the clock on sees fake ticks and fake delays, so that thread
// can neither race the clock forward nor add to TotalDelay.
static std::atomic<bool> g_fakeOn(false);
static pthread_t g_fakeOwner;
static Uint32 g_fakeTicks = 0;
static Uint32 g_totalDelay = 0;
static std::atomic<Uint32> g_skew(0);

static bool FakeForThisThread() { return g_fakeOn.load() && pthread_equal(pthread_self(), g_fakeOwner); }

void FakeClock::On(Uint32 start) {
    g_fakeOwner = pthread_self();
    g_fakeTicks = start;
    g_totalDelay = 0;
    // The flag is stored last, so a thread that sees the clock on also sees the owner, the start
    // ticks and the zeroed delay total.
    g_fakeOn = true;
}
void FakeClock::Off() { g_fakeOn = false; }
void FakeClock::Set(Uint32 ticks) { g_fakeTicks = ticks; }
void FakeClock::Advance(Uint32 ms) { g_fakeTicks += ms; }
Uint32 FakeClock::Now() { return g_fakeTicks; }
Uint32 FakeClock::TotalDelay() { return g_totalDelay; }
void FakeClock::Skew(Uint32 ms) { g_skew = ms; }

typedef Uint32 (*TicksFn)(void);
typedef void (*DelayFn)(Uint32);

extern "C" Uint32 SDL_GetTicks(void) {
    if (FakeForThisThread()) return g_fakeTicks;
    static TicksFn real = (TicksFn)dlsym(RTLD_NEXT, "SDL_GetTicks");
    // Skew is added only to real ticks and wraps like any Uint32; fake ticks are never skewed.
    return (real ? real() : 0) + g_skew.load();
}

extern "C" void SDL_Delay(Uint32 ms) {
    if (FakeForThisThread()) {
        // The owner thread does not sleep: Delay(5) at 1000 ticks leaves Now at 1005 and
        // TotalDelay 5 higher, which is how WaitUntil's polling advances the fake clock.
        g_fakeTicks += ms;
        g_totalDelay += ms;
        return;
    }
    static DelayFn real = (DelayFn)dlsym(RTLD_NEXT, "SDL_Delay");
    if (real) real(ms);
}

// ---------------------------------------------------------------------------
// Xvfb
// ---------------------------------------------------------------------------
XvfbServer::XvfbServer() : pid_(-1), hadDisplay_(false) {
    const char* old = getenv("DISPLAY");
    if (old) {
        hadDisplay_ = true;
        oldDisplay_ = old;
    }
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) return;
    // The first display tried lies from 90 to 139, picked by pid so that suites running side by
    // side tend to try different ones; a display with a lock file is taken.
    for (int display = 90 + (getpid() % 50); display < 200; ++display) {
        char lock[64];
        snprintf(lock, sizeof(lock), "/tmp/.X%d-lock", display);
        if (access(lock, F_OK) == 0) continue;
        char name[16];
        snprintf(name, sizeof(name), ":%d", display);
        // No server reset when the last client leaves: SDL probes the display
        // with a connection of its own before it opens the real one.
        const char* argv[] = {"Xvfb", name, "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset", 0};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        // Xvfb's error output goes to /dev/null.
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        int failed = posix_spawnp(&pid, "Xvfb", &quiet, 0, (char* const*)argv, environ);
        posix_spawn_file_actions_destroy(&quiet);
        // If Xvfb cannot be started at all, no further display is tried and DISPLAY is left as it
        // was.
        if (failed) return;
        // Wait until the server answers, at most about five seconds.
        for (int i = 0; i < 100; ++i) {
            usleep(50000);
            // The server counts as ready only once both its lock file and its socket exist.
            if (access(lock, F_OK) == 0) {
                char sock[64];
                snprintf(sock, sizeof(sock), "/tmp/.X11-unix/X%d", display);
                if (access(sock, F_OK) == 0) {
                    pid_ = pid;
                    setenv("DISPLAY", name, 1);
                    usleep(200000);
                    return;
                }
            }
            int status;
            // A server that has already exited, for example after losing a display to another one,
            // ends the wait early.
            if (waitpid(pid, &status, WNOHANG) == pid) break;
        }
        // A server that never got ready is stopped and reaped before the next display is tried.
        kill(pid, SIGTERM);
        waitpid(pid, 0, 0);
    }
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, 0, 0);
    }
    // DISPLAY goes back to its value before the constructor, or is removed if it had none.
    if (hadDisplay_)
        setenv("DISPLAY", oldDisplay_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// ---------------------------------------------------------------------------
// Archive blocks
// ---------------------------------------------------------------------------
DPF_BlockData MakeBlock(const char* name, const char* type, int mode, const char* data, size_t size) {
    DPF_BlockData b;
    memset(&b, 0, sizeof(b));
    CopyBounded(b.name, name, sizeof(b.name));
    CopyBounded(b.type, type, sizeof(b.type));
    b.mode = (Uint8)mode;
    b.size = (Uint32)size;
    b.data = (char*)data;  // AddData only reads from it
    return b;
}

int AddBlockBytes(Kandorix_IStuffDPF* dpf, int h, const char* name, const char* type, int mode,
                  const std::string& bytes) {
    DPF_BlockData b = MakeBlock(name, type, mode, bytes);
    return dpf->AddData(h, &b);
}

std::string LoadBlockBytes(Kandorix_IStuffDPF* dpf, int h, const char* type, const char* name,
                           const std::string& missing) {
    DPF_BlockData b;
    memset(&b, 0, sizeof(b));
    int n = dpf->LoadBlock(h, type, name, &b);
    // A count of zero or less gives `missing`; FreeBlock runs in both cases.
    std::string out = n > 0 ? std::string(b.data, (size_t)n) : missing;
    dpf->FreeBlock(&b);
    return out;
}

std::vector<std::string> BlockNames(Kandorix_IStuffDPF* dpf, int h) {
    std::vector<std::string> names;
    DPF_BlockData b;
    // FindFirst and FindNext return 1 while they found a block; any other value ends the list.
    for (int r = dpf->FindFirst(h, &b); r == 1; r = dpf->FindNext(h, &b)) names.push_back(b.name);
    return names;
}

int DeleteBlock(Kandorix_IStuffDPF* dpf, int h, const char* name, const char* type) {
    DPF_BlockData b = MakeBlock(name, type);
    return dpf->Delete(h, &b);
}
