// Windows-style path, string and file helpers exported for applications, and
// MakeDirectory, which creates every folder of a path before a file is written.
#include "core/Core.h"

#include <ctype.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

static void CopyRange(char* out, const char* from, const char* to) {
    if (!out) return;
    size_t n = (size_t)(to - from);
    memcpy(out, from, n);
    out[n] = 0;
}

// Splits path into pieces, copying each only into the buffers that are not null, with no bound
// checked. The scan ends at the terminator or the first colon after any drive. The extension
// starts at the last dot of the final component, and the directory keeps its trailing separator.
// Example: "a/b/c.txt" gives dir "a/b/", fname "c" and ext ".txt"; "a.b/c" gives no extension,
// because the backward search stops at the slash.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    if (!path) path = "";
    const char* start = path;
    if (drive) {
        // path[1] is read only after path[0] is known to be nonzero, so an empty path is never
        // read past its end.
        if (path[0] && path[1] == ':') {
            CopyRange(drive, path, path + 2);
            start = path + 2;
        } else {
            drive[0] = 0;
        }
    }
    const char* end = start;
    while (*end && *end != ':') ++end;

    const char* extStart = end;
    if (end > start && !IsSeparator(end[-1])) {
        for (const char* p = end - 1; p >= start && !IsSeparator(*p); --p) {
            if (*p == '.') {
                extStart = p;
                break;
            }
        }
    }
    const char* nameStart = extStart;
    while (nameStart > start && !IsSeparator(nameStart[-1])) --nameStart;

    CopyRange(ext, extStart, extStart + strlen(extStart));
    CopyRange(fname, nameStart, extStart);
    CopyRange(dir, start, nameStart);
}

char* _strupr(char* s) {
    if (!s) return s;
    for (char* p = s; *p; ++p) *p = (char)toupper((signed char)*p);
    return s;
}

char* _strlwr(char* s) {
    if (!s) return s;
    for (char* p = s; *p; ++p) *p = (char)tolower((signed char)*p);
    return s;
}

char* _itoa(int value, char* buffer, unsigned int n) {
    if (!buffer || n == 0) return buffer;
    // n counts the whole buffer: one byte is kept for the terminator and one more for a minus
    // sign.
    int digits = (int)n - (value < 0 ? 2 : 1);
    if (digits < 0) {
        buffer[0] = 0;  // not even one digit fits
        return buffer;
    }
    long long shown = value;
    // Only the low digits that fit are kept. 12345 with n = 4 gives digits 3 and "345"; -12345
    // with n = 5 keeps the sign, as % does, and gives "-345".
    if (digits < 10) {
        long long power = 1;
        for (int i = 0; i < digits; ++i) power *= 10;
        shown = value % power;
    }
    snprintf(buffer, n, "%lld", shown);
    return buffer;
}

int _filelength(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return (int)st.st_size;
}

// As every tool makes a folder: all rights less the umask.
int _mkdir(const char* path) { return mkdir(path, 0777) == 0 ? 0 : -1; }

// Returns 1 once every folder of the path's directory part exists. Returns 0 for a null or empty
// path, a path with no folder, or a failed mkdir. Example: "data\save\slot.dat" becomes
// "data/save/", then "data" and "data/save" are each made unless stat finds them.
int Kandorix_Main::MakeDirectory(const char* path) {
    if (!path || !path[0]) return 0;
    std::string dir(strlen(path) + 1, '\0');
    _splitpath(path, 0, &dir[0], 0, 0);
    dir.resize(strlen(dir.c_str()));
    if (dir.empty()) return 0;
    for (size_t i = 0; i < dir.size(); ++i)
        if (dir[i] == '\\') dir[i] = '/';

    std::string prefix = dir[0] == '/' ? "/" : "";
    size_t pos = 0;
    while (pos < dir.size()) {
        size_t next = dir.find('/', pos);
        if (next == std::string::npos) next = dir.size();
        if (next > pos) {
            prefix.append(dir, pos, next - pos);
            struct stat st;
            if (stat(prefix.c_str(), &st) != 0 && _mkdir(prefix.c_str()) != 0) return 0;
            prefix += '/';
        }
        pos = next + 1;
    }
    return 1;
}
