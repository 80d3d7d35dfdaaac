// A program that loads Kandorix.so with dlopen, as a host of plug-ins does:
// it starts the kit, opens an archive large enough for the CRC pass to start
// its helper threads, and either quits the kit twice over (a second start
// and Open must start helpers again) or leaves it running, then unloads it
// and exits. It counts its own threads at each step: the kit's must all have
// ended at Quit, and at the unload for a kit left running. Exit status 0 when
// everything held, else the number of the step that failed; a crash is its
// death by a signal.
//   unload_kit <Kandorix.so> <archive> quit|noquit
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "ProcessThreads.h"

// What the unloaded libraries kept (SDL's own state among it) can no longer be
// reached once they are gone, and LeakSanitizer would report it as leaked from
// modules it cannot name; the suites check the kit's memory.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

void* Nothing(void*) { return 0; }

// Starts and joins one thread: ThreadSanitizer starts a thread of its own with
// a program's first one, which must be in the count before the kit's.
void StartTheSanitizersThread() {
    pthread_t t;
    if (pthread_create(&t, 0, Nothing, 0) == 0) pthread_join(t, 0);
}

bool Mapped(const char* path) {
    FILE* f = fopen("/proc/self/maps", "r");
    if (!f) return false;
    char line[4096];
    bool found = false;
    while (!found && fgets(line, sizeof(line), f)) found = strstr(line, path) != 0;
    fclose(f);
    return found;
}

// The kit's entry points, found by their names in the library. Member
// functions take the object as their first argument.
struct Kit {
    void* main;            // the object Kandorix
    void** archive;        // the pointer IStuffDPF
    int (*init)(void*, unsigned);
    void (*quit)(void*);
    int (*open)(void*, const char*);
    int (*close)(void*, int);
};

bool Find(void* lib, Kit* k) {
    k->main = dlsym(lib, "Kandorix");
    k->archive = (void**)dlsym(lib, "IStuffDPF");
    k->init = (int (*)(void*, unsigned))dlsym(lib, "_ZN13Kandorix_Main4InitEj");
    k->quit = (void (*)(void*))dlsym(lib, "_ZN13Kandorix_Main4QuitEv");
    k->open = (int (*)(void*, const char*))dlsym(lib, "_ZN18Kandorix_IStuffDPF4OpenEPKc");
    k->close = (int (*)(void*, int))dlsym(lib, "_ZN18Kandorix_IStuffDPF5CloseEi");
    return k->main && k->archive && k->init && k->quit && k->open && k->close;
}

// Init, then an Open that must start helpers: 0, or the failed step.
int StartAndOpen(const Kit& k, const char* archive, int threadsBefore, int step) {
    if (k.init(k.main, 0) != 1) return step;
    int h = k.open(*k.archive, archive);
    if (h <= 0) return step + 1;
    k.close(*k.archive, h);
    if (ThreadsOfThisProcess() <= threadsBefore) return step + 2;  // no helpers: nothing would be checked
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const char* path = argv[1];
    const char* archive = argv[2];
    bool quit = std::string(argv[3]) == "quit";
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    Kit k;
    if (!Find(lib, &k)) return 4;
    StartTheSanitizersThread();
    const int before = ThreadsOfThisProcess();
    if (int failed = StartAndOpen(k, archive, before, 10)) return failed;
    if (quit) {
        k.quit(k.main);
        if (ThreadsOfThisProcess() != before) return 20;  // a thread of the kit outlived Quit
        if (int failed = StartAndOpen(k, archive, before, 30)) return failed;
        k.quit(k.main);
        if (ThreadsOfThisProcess() != before) return 40;
    }
    if (dlclose(lib) != 0) return 50;
    if (ThreadsOfThisProcess() != before) return 51;  // the unloaded kit left threads behind
    printf("%s\n", Mapped(path) ? "still mapped" : "unmapped");
    return 0;
}
