#include "WriteKill.h"

#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
long g_killAt = 0;
long g_calls = 0;

// Counts one call; the armed one never returns.
void Count() {
    if (!g_killAt) return;
    if (++g_calls == g_killAt) kill(getpid(), SIGKILL);
}

template <typename Fn>
Fn Real(const char* name) {
    return (Fn)dlsym(RTLD_NEXT, name);
}
}  // namespace

void WriteKill::Arm(long n) {
    g_killAt = n;
    g_calls = 0;
}

long WriteKill::Calls() { return g_calls; }

extern "C" {

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    Count();
    return real(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
    static auto real = Real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    Count();
    return real(fd, buf, n, at);
}

ssize_t write(int fd, const void* buf, size_t n) {
    static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    if (fd > 2) Count();
    return real(fd, buf, n);
}

int ftruncate(int fd, off_t length) {
    static auto real = Real<int (*)(int, off_t)>("ftruncate");
    Count();
    return real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    static auto real = Real<int (*)(int, off64_t)>("ftruncate64");
    Count();
    return real(fd, length);
}

int rename(const char* from, const char* to) {
    static auto real = Real<int (*)(const char*, const char*)>("rename");
    Count();
    return real(from, to);
}

int unlink(const char* path) {
    static auto real = Real<int (*)(const char*)>("unlink");
    Count();
    return real(path);
}

}  // extern "C"
