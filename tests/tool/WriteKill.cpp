/*
 * Intercepts the C library's file-changing calls (pwrite, pwrite64, write, ftruncate, ftruncate64,
 * rename, unlink) so a test can make a chosen one of them kill, stop or fail the process. Each
 * wrapper asks Count() first and otherwise passes the call on to the next definition that dlsym
 * finds. Arm, Fail and Stop set the plain global counters that Count reads, and each of them
 * restarts the count at zero. The counters have no lock, so arming is meant to happen while no
 * other thread writes.
 */
#include "WriteKill.h"

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
long g_killAt = 0;
long g_stopAt = 0;
long g_failFrom = 0, g_failUntil = 0;  // the calls that fail: [from, until)
long g_calls = 0;

// Counts one call; the one armed to kill never returns, the one armed to stop
// returns once the process is continued. True when the call must fail
// instead of running (errno is then set).
bool Count() {
    // With nothing armed the count does not advance, so unrelated writes made while disarmed are
    // not numbered.
    if (!g_killAt && !g_failFrom && !g_stopAt) return false;
    if (++g_calls == g_killAt) kill(getpid(), SIGKILL);
    if (g_calls == g_stopAt) raise(SIGSTOP);
    // The fail window is half open: Fail(5, 2) sets from 5 and until 7, so only calls 5 and 6
    // fail. When Fail is unset, from is 0 and every call returns false here.
    if (g_calls < g_failFrom || g_calls >= g_failUntil) return false;
    errno = EIO;
    return true;
}

template <typename Fn>
Fn Real(const char* name) {
    // RTLD_NEXT resolves the symbol in the objects loaded after this one, which is the C library's
    // real function rather than the wrapper itself.
    return (Fn)dlsym(RTLD_NEXT, name);
}
}  // namespace

void WriteKill::Arm(long n) {
    g_killAt = n;
    g_stopAt = 0;
    g_failFrom = g_failUntil = 0;
    g_calls = 0;
}

void WriteKill::Fail(long n, long count) {
    g_killAt = g_stopAt = 0;
    g_failFrom = n;
    g_failUntil = n + count;
    g_calls = 0;
}

void WriteKill::Stop(long n) {
    // Arm(0) clears the kill, the fail window and the count, so only the stop point is left set.
    Arm(0);
    g_stopAt = n;
}

long WriteKill::Calls() { return g_calls; }

extern "C" {

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    // The static local makes the dlsym lookup happen only once, on the first call.
    static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (Count()) return -1;
    return real(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
    static auto real = Real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (Count()) return -1;
    return real(fd, buf, n, at);
}

ssize_t write(int fd, const void* buf, size_t n) {
    static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    // Descriptors 0 to 2 are left uncounted, so the test's own output cannot be numbered, killed
    // or failed.
    if (fd > 2 && Count()) return -1;
    return real(fd, buf, n);
}

int ftruncate(int fd, off_t length) {
    static auto real = Real<int (*)(int, off_t)>("ftruncate");
    if (Count()) return -1;
    return real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    static auto real = Real<int (*)(int, off64_t)>("ftruncate64");
    if (Count()) return -1;
    return real(fd, length);
}

int rename(const char* from, const char* to) {
    static auto real = Real<int (*)(const char*, const char*)>("rename");
    if (Count()) return -1;
    return real(from, to);
}

int unlink(const char* path) {
    static auto real = Real<int (*)(const char*)>("unlink");
    if (Count()) return -1;
    return real(path);
}

}  // extern "C"
