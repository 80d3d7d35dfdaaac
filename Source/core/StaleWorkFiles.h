// Removal of the working files that killed processes left beside the files
// they were replacing. Self-contained (POSIX only), so that Tavrick, which
// links the kit's public API alone, uses the same code as the library.
#ifndef KANDORIX_STALE_WORK_FILES_H
#define KANDORIX_STALE_WORK_FILES_H

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Removes from dir the files named "<prefix><pid>.<anything>" whose process
// no longer exists: only regular files of this user, never this process's own.
inline void RemoveStaleWorkFiles(const std::string& dir, const char* prefix) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    const size_t prefixLength = strlen(prefix);
    while (struct dirent* e = readdir(d)) {
        if (strncmp(e->d_name, prefix, prefixLength) != 0) continue;
        char* end = 0;
        long pid = strtol(e->d_name + prefixLength, &end, 10);
        if (pid <= 0 || !end || *end != '.' || pid == (long)getpid()) continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

#endif
