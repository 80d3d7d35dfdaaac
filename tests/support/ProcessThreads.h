// The number of threads this process runs now, as /proc lists them; shared by
// the suites and by the small programs that load the kit themselves.
#pragma once

#include <dirent.h>

inline int ThreadsOfThisProcess() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}
