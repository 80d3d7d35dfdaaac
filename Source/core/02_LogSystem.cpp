// The levelled text log: printf-style messages to the standard output and/or
// a log file, with a banner at start and optional time stamps relative to the
// library's start. The settings are guarded by the log's own lock, which Init
// and every message hold: messages of several threads go out one after the
// other, each formatted once into its own buffer and written in one piece; the
// file is opened and closed around every message so that it is on disk when
// Msg returns.
#include "core/CoreLocal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <time.h>


Kandorix_ILogSystem::Kandorix_ILogSystem() {
    IInternal = new cInternalLogSystem;
    IInternal->iState = 0;
    IInternal->iLevel = 0;
    IInternal->iMode = 0;
    IInternal->fpLog = 0;
    IInternal->szFileName[0] = 0;
    IInternal->bShowTime = 0;
    IInternal->bProfileInit = 0;
    IInternal->g_samples = 0;
    IInternal->pHistory = 0;
    IInternal->bMaxWarned = 0;
    IInternal->fProfileStart = 0;
    IInternal->fProfileEnd = 0;
}

Kandorix_ILogSystem::~Kandorix_ILogSystem() {
    {
        cLock hold(IInternal->lock);
        IInternal->iState = 0;
        IInternal->iLevel = 0;
    }
    delete[] IInternal->g_samples;
    delete[] IInternal->pHistory;
    delete IInternal;
    IInternal = 0;
}

// Opens the log file as fopen(name, how) would ("wt" O_TRUNC, "at" O_APPEND),
// but never waits for a reader: a FIFO that nobody reads fails at once
// (ENXIO), so Init takes the fallback file and a message is dropped, as for
// any file that cannot be opened. A FIFO with a reader (a pipe behind
// /dev/stderr), a terminal or /dev/null is written as before. -1 on failure.
static int OpenLogFile(const char* name, int how) {
    if (!name || !name[0]) return -1;
    FdHolder fd(open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | how, 0666));
    if (fd.fd < 0 || !ClearNonBlocking(fd.fd)) return -1;  // writes wait for a slow reader as before
    return fd.Release();
}

void Kandorix_ILogSystem::Init(const char* file, char mode, char level, const char* title,
                               const char* s1, const char* s2, const char* s3) {
    cInternalLogSystem* in = IInternal;
    cLock hold(in->lock);
    signed char lv = (signed char)level;
    in->iLevel = (Uint8)(lv < 0 ? 0 : (lv > 5 ? 5 : lv));

    signed char md = (signed char)mode;
    if (md <= 0) {
        in->iMode = 0;
        in->iState = 0;
        return;
    }
    Uint8 m = (Uint8)md;
    if (m & LOG_CONSOLE) {
        in->szFileName[0] = 0;
        in->iState = 1;
        in->iMode = m;
    }
    if (!(m & (LOG_NEWFILE | LOG_APPENDFILE))) return;

    // A null name with a file mode counts as a failed open: the fallback file.
    CopyBounded(in->szFileName, file, sizeof(in->szFileName));
    int how = (m & LOG_NEWFILE) ? O_TRUNC : O_APPEND;
    FdHolder fd(OpenLogFile(in->szFileName, how));
    if (fd.fd < 0) {
        CopyBounded(in->szFileName, LOG_FALLBACK_FILE, sizeof(in->szFileName));
        fd.Reset(OpenLogFile(in->szFileName, how));
        if (fd.fd < 0) return;
    }
    fd.Reset(-1);

    in->iMode = LOG_NEWFILE;  // the banner goes to the file only
    in->iState = 1;
    in->Banner(title ? title : "", s1, s2, s3);
    in->iMode = m;
}

void cInternalLogSystem::Line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    MsgV(LOG_LEVEL_ERROR, format, args);
    va_end(args);
}

void cInternalLogSystem::Banner(const char* title, const char* s1, const char* s2, const char* s3) {
    static const char* kFrame = "+----------------------------------------------------------+\n";
    Line("%s", kFrame);
    Line("\xA6         %s            \xA6\n", Kandorix.GetVersion());
    Line("\xA6               %s                 \xA6\n", Kandorix.GetCopyright());
    Line("\xA6                   kandorix.example.org                   \xA6\n");
    Line("%s", kFrame);
    Line("\n \xB7 %s\n", title);
    if (s1) {
        Line(" \xB7 %s", s1);
        if (s2) Line(" - %s", s2);
        Line("\n");
    }
    if (s3) Line(" \xB7 %s\n", s3);

    // The asctime layout, through strftime in the C locale (no range limit).
    char when[64];
    time_t now = time(0);
    struct tm local;
    localtime_r(&now, &local);
    strftime(when, sizeof(when), "%a %b %e %H:%M:%S %Y\n", &local);
    Line("\n \xB7 Executing at %s", when);
    if (strcmp(szFileName, LOG_FALLBACK_FILE) == 0)
        Line(" \xB7 Warning: it was not possible to create your log file.\n");
}

// One writev per message where the kernel allows (WriteFullV): an append of
// one call lands in the file as one piece, so another process's message can
// never fall between the stamp and the text or inside a long text (stdio
// splits a long message into several writes).
void cInternalLogSystem::Write(const char* text, size_t len) {
    if (iMode & LOG_CONSOLE) {
        fwrite(text, 1, len, stdout);
        fflush(stdout);
    }
    if (!(iMode & (LOG_NEWFILE | LOG_APPENDFILE))) return;
    // The same file as fopen(name, "at"), opened and closed around each message.
    FdHolder fd(OpenLogFile(szFileName, O_APPEND));
    if (fd.fd < 0) return;
    char stamp[32];
    struct iovec iov[2];
    int count = 0;
    if (bShowTime) {
        Uint32 ms = SDL_GetTicks() - Kandorix.initTicks;
        int n = snprintf(stamp, sizeof(stamp), "{%.3fs}", ms / 1000.0);
        iov[count].iov_base = stamp;
        iov[count++].iov_len = (size_t)n;
    }
    iov[count].iov_base = (void*)text;
    iov[count++].iov_len = len;
    WriteFullV(fd.fd, iov, count);
}

// Formats into a buffer of its own (the settings' lock is held, so messages of
// several threads are written one after the other, each in one piece).
void cInternalLogSystem::MsgV(char level, const char* format, va_list args) {
    if (iState != 1 || iMode == 0 || (signed char)level > (signed char)iLevel) return;
    if (!format) return;

    char local[1024];
    va_list again;
    va_copy(again, args);
    int len = vsnprintf(local, sizeof(local), format, args);
    if (len >= 0 && (size_t)len < sizeof(local)) {
        Write(local, (size_t)len);
    } else if (len >= 0) {
        char* big = (char*)malloc((size_t)len + 1);
        int second = big ? vsnprintf(big, (size_t)len + 1, format, again) : -1;
        // A string argument that another thread shortened meanwhile gives a
        // shorter text: never write the bytes past its end.
        if (second >= 0) Write(big, (size_t)(second < len ? second : len));
        free(big);
    }
    va_end(again);
}

void Kandorix_ILogSystem::Msg(char level, const char* format, ...) {
    if (!IInternal) return;
    va_list args;
    va_start(args, format);
    {
        cLock hold(IInternal->lock);
        IInternal->MsgV(level, format, args);
    }
    va_end(args);
}

void LogMessageV(char level, const char* format, va_list args) {
    cInternalLogSystem* in = ILogSystem.IInternal;
    if (!in) return;
    cLock hold(in->lock);
    in->MsgV(level, format, args);
}

int Kandorix_ILogSystem::GetState() {
    cLock hold(IInternal->lock);
    return IInternal->iState;
}

void Kandorix_ILogSystem::Halt() {
    cLock hold(IInternal->lock);
    if (IInternal->iState == 1) IInternal->iState = 2;
}

void Kandorix_ILogSystem::Resume() {
    cLock hold(IInternal->lock);
    if (IInternal->iState == 2) IInternal->iState = 1;
}

void Kandorix_ILogSystem::ShowTime(char on) {
    cLock hold(IInternal->lock);
    IInternal->bShowTime = on ? 1 : 0;
}
