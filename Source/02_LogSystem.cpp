// The levelled text log: printf-style messages to the standard output and/or
// a log file, with a banner at start and optional time stamps relative to the
// library's start. Each message is formatted once into its own buffer, so calls
// from several threads share no formatting state; the file is opened and closed
// around every message so that it is on disk when Msg returns.
#include "Internal.h"

#include <stdarg.h>
#include <stdlib.h>
#include <time.h>

#define LOG_FALLBACK_FILE "ILogSysError.txt"

class cInternalLogSystem {
public:
    Uint8 iState;  // 0 off, 1 running, 2 halted
    Uint8 iLevel;
    Uint8 iMode;
    FILE* fpLog;
    char szFileName[4096];
    Uint8 bShowTime;
    Uint8 bProfileInit;
    void* g_samples;
    void* pHistory;
    Uint8 bMaxWarned;
    float fProfileStart;
    float fProfileEnd;

    void Write(const char* text, size_t len);
    void Banner(Kandorix_ILogSystem* log, const char* title, const char* s1, const char* s2,
                const char* s3);
};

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
    IInternal->iState = 0;
    IInternal->iLevel = 0;
    delete IInternal;
    IInternal = 0;
}

static FILE* OpenLogFile(const char* name, Uint8 mode) {
    if (!name || !name[0]) return 0;
    return fopen(name, (mode & LOG_NEWFILE) ? "wt" : "at");
}

void Kandorix_ILogSystem::Init(const char* file, char mode, char level, const char* title,
                               const char* s1, const char* s2, const char* s3) {
    cInternalLogSystem* in = IInternal;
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
    FILE* fp = OpenLogFile(in->szFileName, m);
    if (!fp) {
        CopyBounded(in->szFileName, LOG_FALLBACK_FILE, sizeof(in->szFileName));
        fp = OpenLogFile(in->szFileName, m);
        if (!fp) return;
    }
    fclose(fp);

    in->iMode = LOG_NEWFILE;  // the banner goes to the file only
    in->iState = 1;
    in->Banner(this, title ? title : "", s1, s2, s3);
    in->iMode = m;
}

void cInternalLogSystem::Banner(Kandorix_ILogSystem* log, const char* title, const char* s1,
                                const char* s2, const char* s3) {
    static const char* kFrame = "+----------------------------------------------------------+\n";
    log->Msg(LOG_LEVEL_ERROR, "%s", kFrame);
    log->Msg(LOG_LEVEL_ERROR, "\xA6         %s            \xA6\n", Kandorix.GetVersion());
    log->Msg(LOG_LEVEL_ERROR, "\xA6               %s                 \xA6\n", Kandorix.GetCopyright());
    log->Msg(LOG_LEVEL_ERROR, "\xA6                   kandorix.example.org                   \xA6\n");
    log->Msg(LOG_LEVEL_ERROR, "%s", kFrame);
    log->Msg(LOG_LEVEL_ERROR, "\n \xB7 %s\n", title);
    if (s1) {
        log->Msg(LOG_LEVEL_ERROR, " \xB7 %s", s1);
        if (s2) log->Msg(LOG_LEVEL_ERROR, " - %s", s2);
        log->Msg(LOG_LEVEL_ERROR, "\n");
    }
    if (s3) log->Msg(LOG_LEVEL_ERROR, " \xB7 %s\n", s3);

    // The asctime layout, through strftime in the C locale (no range limit).
    char when[64];
    time_t now = time(0);
    struct tm local;
    localtime_r(&now, &local);
    strftime(when, sizeof(when), "%a %b %e %H:%M:%S %Y\n", &local);
    log->Msg(LOG_LEVEL_ERROR, "\n \xB7 Executing at %s", when);
    if (strcmp(szFileName, LOG_FALLBACK_FILE) == 0)
        log->Msg(LOG_LEVEL_ERROR, " \xB7 Warning: it was not possible to create your log file.\n");
}

void cInternalLogSystem::Write(const char* text, size_t len) {
    if (iMode & LOG_CONSOLE) {
        fwrite(text, 1, len, stdout);
        fflush(stdout);
    }
    if (!(iMode & (LOG_NEWFILE | LOG_APPENDFILE))) return;
    FILE* fp = fopen(szFileName, "at");
    if (!fp) return;
    if (bShowTime) {
        Uint32 ms = SDL_GetTicks() - Kandorix.initTicks;
        fprintf(fp, "{%.3fs}", ms / 1000.0);
    }
    fwrite(text, 1, len, fp);
    fclose(fp);
}

void Kandorix_ILogSystem::Msg(char level, const char* format, ...) {
    cInternalLogSystem* in = IInternal;
    if (!in || in->iState != 1 || in->iMode == 0 || (signed char)level > (signed char)in->iLevel) return;
    if (!format) return;

    char local[1024];
    va_list args;
    va_start(args, format);
    int len = vsnprintf(local, sizeof(local), format, args);
    va_end(args);
    if (len < 0) return;
    if ((size_t)len < sizeof(local)) {
        in->Write(local, (size_t)len);
        return;
    }
    char* big = (char*)malloc((size_t)len + 1);
    if (!big) return;
    va_start(args, format);
    vsnprintf(big, (size_t)len + 1, format, args);
    va_end(args);
    in->Write(big, (size_t)len);
    free(big);
}

int Kandorix_ILogSystem::GetState() { return IInternal->iState; }

void Kandorix_ILogSystem::Halt() {
    if (IInternal->iState == 1) IInternal->iState = 2;
}

void Kandorix_ILogSystem::Resume() {
    if (IInternal->iState == 2) IInternal->iState = 1;
}

void Kandorix_ILogSystem::ShowTime(char on) { IInternal->bShowTime = on ? 1 : 0; }
