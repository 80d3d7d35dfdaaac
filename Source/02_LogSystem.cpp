// The levelled text log: printf-style messages to the standard output and/or
// a log file, with a banner at start and optional time stamps relative to the
// library's start. Each message is formatted once into its own buffer, so calls
// from several threads share no formatting state; the file is opened and closed
// around every message so that it is on disk when Msg returns.
#include "Internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <time.h>

#include <new>

#define LOG_FALLBACK_FILE "ILogSysError.txt"

// Frame profiler records: one sample per name and period, one history row
// per name for the log object's life.
#define PROFILE_ENTRIES 50
#define PROFILE_NAME_SIZE 256  // names keep at most 255 characters

struct sProfile {
    Uint8 bUsed;
    int iCalls;
    int iOpenProfiles;  // Begin calls minus End calls
    char szName[PROFILE_NAME_SIZE];
    float fBegin;
    float fTotal;
    float fChildren;      // time of samples that ended while this one was innermost
    unsigned int iParents;  // samples still open at this one's last End
};

struct sProfileHistory {
    Uint8 bUsed;
    char szName[PROFILE_NAME_SIZE];
    float fAverage;
    float fMinimum;
    float fMaximum;
};

class cInternalLogSystem {
public:
    Uint8 iState;  // 0 off, 1 running, 2 halted
    Uint8 iLevel;
    Uint8 iMode;
    FILE* fpLog;
    char szFileName[4096];
    Uint8 bShowTime;
    Uint8 bProfileInit;
    sProfile* g_samples;
    sProfileHistory* pHistory;
    Uint8 bMaxWarned;
    float fProfileStart;
    float fProfileEnd;

    void Write(const char* text, size_t len);
    void Banner(Kandorix_ILogSystem* log, const char* title, const char* s1, const char* s2,
                const char* s3);

    // Frame profiler (see the Profile* operations at the end of this file).
    void ProfileInit();
    void ProfileStore(const char* name, float percent);
    void ProfileGet(const char* name, float* average, float* minimum, float* maximum);
    sProfile* FindSample(const char* name);
    sProfileHistory* FindHistory(const char* name);
    void ShowSample(Kandorix_ILogSystem* log, sProfile* sample);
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
    delete[] IInternal->g_samples;
    delete[] IInternal->pHistory;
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

// Writes the pieces with as few writev calls as the kernel allows: an append
// of one call lands in the file as one piece, so another thread's message can
// never fall between the stamp and the text or inside a long text (stdio splits
// a long message into several writes).
static void AppendPieces(int fd, struct iovec* iov, int count) {
    while (count > 0) {
        ssize_t put = writev(fd, iov, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        size_t done = (size_t)put;
        while (count > 0 && done >= iov->iov_len) {
            done -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = (char*)iov->iov_base + done;
            iov->iov_len -= done;
        }
    }
}

void cInternalLogSystem::Write(const char* text, size_t len) {
    if (iMode & LOG_CONSOLE) {
        fwrite(text, 1, len, stdout);
        fflush(stdout);
    }
    if (!(iMode & (LOG_NEWFILE | LOG_APPENDFILE))) return;
    // The same file as fopen(name, "at"), opened and closed around each message.
    FdHolder fd(open(szFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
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
    AppendPieces(fd.fd, iov, count);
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
    int again = vsnprintf(big, (size_t)len + 1, format, args);
    va_end(args);
    // A string argument that another thread shortened meanwhile gives a
    // shorter text: never write the bytes past its end.
    if (again >= 0) in->Write(big, (size_t)(again < len ? again : len));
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

// ---------------------------------------------------------------------------
// Frame profiler
// ---------------------------------------------------------------------------
// Profiler time: the SDL tick count in seconds.
static float ProfileNow() { return SDL_GetTicks() / 1000.0f; }

// Names are compared in their stored, bounded form.
static void BoundName(char* out, const char* name) { CopyBounded(out, name, PROFILE_NAME_SIZE); }

void cInternalLogSystem::ProfileInit() {
    if (bProfileInit) return;
    g_samples = new (std::nothrow) sProfile[PROFILE_ENTRIES];
    pHistory = new (std::nothrow) sProfileHistory[PROFILE_ENTRIES];
    if (!g_samples || !pHistory) {
        delete[] g_samples;
        delete[] pHistory;
        g_samples = 0;
        pHistory = 0;
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [ILogSystem::Profile] Error: not enough memory for the profiler.\n");
        return;
    }
    memset(g_samples, 0, sizeof(sProfile) * PROFILE_ENTRIES);
    memset(pHistory, 0, sizeof(sProfileHistory) * PROFILE_ENTRIES);
    fProfileStart = ProfileNow();
    bProfileInit = 1;
}

// Used entries are contiguous from the first one.
sProfile* cInternalLogSystem::FindSample(const char* name) {
    for (int i = 0; i < PROFILE_ENTRIES && g_samples[i].bUsed; ++i)
        if (strcmp(g_samples[i].szName, name) == 0) return &g_samples[i];
    return 0;
}

sProfileHistory* cInternalLogSystem::FindHistory(const char* name) {
    for (int i = 0; i < PROFILE_ENTRIES && pHistory[i].bUsed; ++i)
        if (strcmp(pHistory[i].szName, name) == 0) return &pHistory[i];
    return 0;
}

void Kandorix_ILogSystem::ProfileBegin(const char* name) {
    cInternalLogSystem* in = IInternal;
    if (!name) return;
    in->ProfileInit();
    if (!in->bProfileInit) return;
    char key[PROFILE_NAME_SIZE];
    BoundName(key, name);
    sProfile* sample = in->FindSample(key);
    if (sample) {
        ++sample->iOpenProfiles;
        ++sample->iCalls;
        sample->fBegin = ProfileNow();
        return;
    }
    int free = 0;
    while (free < PROFILE_ENTRIES && in->g_samples[free].bUsed) ++free;
    if (free == PROFILE_ENTRIES) {
        if (!in->bMaxWarned)
            Msg(LOG_LEVEL_WARNING, " \xB7 [ILogSystem::ProfileBegin] Warning: maximum samples(%d) reached. \n",
                PROFILE_ENTRIES);
        in->bMaxWarned = 1;
        return;
    }
    sample = &in->g_samples[free];
    sample->bUsed = 1;
    memcpy(sample->szName, key, sizeof(key));
    sample->iOpenProfiles = 1;
    sample->iCalls = 1;
    sample->fTotal = 0;
    sample->fChildren = 0;
    sample->iParents = 0;
    sample->fBegin = ProfileNow();
}

void Kandorix_ILogSystem::ProfileEnd(const char* name) {
    cInternalLogSystem* in = IInternal;
    if (!in->bProfileInit || !name) return;
    char key[PROFILE_NAME_SIZE];
    BoundName(key, name);
    sProfile* sample = in->FindSample(key);
    if (!sample) return;
    float now = ProfileNow();
    --sample->iOpenProfiles;

    // The innermost other open sample (latest begin, the later entry on a tie)
    // is the parent; a sample begun again while open is not its own parent.
    unsigned int open = 0;
    sProfile* parent = 0;
    for (int i = 0; i < PROFILE_ENTRIES && in->g_samples[i].bUsed; ++i) {
        sProfile* other = &in->g_samples[i];
        if (other == sample || other->iOpenProfiles <= 0) continue;
        ++open;
        if (!parent || other->fBegin >= parent->fBegin) parent = other;
    }
    sample->iParents = open;
    if (parent) parent->fChildren += now - sample->fBegin;
    sample->fTotal += now - sample->fBegin;
}

void cInternalLogSystem::ProfileStore(const char* name, float percent) {
    float w = SDL_GetTicks() / 1000.0f * 0.8f;
    if (w > 1.0f) w = 1.0f;
    if (!bProfileInit) return;
    sProfileHistory* row = FindHistory(name);
    if (row) {
        row->fAverage = row->fAverage * (1.0f - w) + percent * w;
        if (percent < row->fMinimum)
            row->fMinimum = percent;
        else
            row->fMinimum = row->fMinimum * (1.0f - w) + percent * w;
        if (row->fMinimum < 0) row->fMinimum = 0;
        if (percent > row->fMaximum)
            row->fMaximum = percent;
        else
            row->fMaximum = row->fMaximum * (1.0f - w) + percent * w;
        return;
    }
    int free = 0;
    while (free < PROFILE_ENTRIES && pHistory[free].bUsed) ++free;
    if (free == PROFILE_ENTRIES) {
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [ILogSystem::Profile] Warning: maximum samples(%d) reached. \n",
                       PROFILE_ENTRIES);
        return;
    }
    row = &pHistory[free];
    row->bUsed = 1;
    BoundName(row->szName, name);
    row->fAverage = row->fMinimum = row->fMaximum = percent;
}

void cInternalLogSystem::ProfileGet(const char* name, float* average, float* minimum, float* maximum) {
    if (!bProfileInit) return;
    sProfileHistory* row = FindHistory(name);
    *average = row ? row->fAverage : 0;
    *minimum = row ? row->fMinimum : 0;
    *maximum = row ? row->fMaximum : 0;
}

void cInternalLogSystem::ShowSample(Kandorix_ILogSystem* log, sProfile* sample) {
    if (sample->iOpenProfiles < 0)
        log->Msg(LOG_LEVEL_WARNING, " \xB7 [ILogSystem::ProfileBegin] Warning: ProfileEnd called without a ProfileBegin.\n");
    else if (sample->iOpenProfiles > 0)
        log->Msg(LOG_LEVEL_WARNING, " \xB7 [ILogSystem::ProfileBegin] Warning: ProfileBegin called without a ProfileEnd.\n");

    // A period of no length has no share to show.
    float period = fProfileEnd - fProfileStart;
    float percent = period > 0 ? (sample->fTotal - sample->fChildren) / period * 100.0f : 0.0f;
    ProfileStore(sample->szName, percent);
    float average = 0, minimum = 0, maximum = 0;
    ProfileGet(sample->szName, &average, &minimum, &maximum);

    char ave[32], min[32], max[32], calls[16];
    snprintf(ave, sizeof(ave), "%3.1f", average);
    snprintf(min, sizeof(min), "%3.1f", minimum);
    snprintf(max, sizeof(max), "%3.1f", maximum);
    snprintf(calls, sizeof(calls), "%3d", sample->iCalls);
    // iParents counts other entries only, so the indent stays below 3 * 50 blanks.
    char name[3 * PROFILE_ENTRIES + PROFILE_NAME_SIZE];
    unsigned int depth = sample->iParents < PROFILE_ENTRIES ? sample->iParents : PROFILE_ENTRIES;
    memset(name, ' ', 3 * depth);
    memcpy(name + 3 * depth, sample->szName, strlen(sample->szName) + 1);
    log->Msg(LOG_LEVEL_ERROR, "  %5s | %5s | %5s | %3s | %s\n", ave, min, max, calls, name);
}

void Kandorix_ILogSystem::ProfileShow() {
    cInternalLogSystem* in = IInternal;
    in->fProfileEnd = ProfileNow();
    if (!in->bProfileInit) return;
    Msg(LOG_LEVEL_ERROR, "\n \xB7 [ILogSystem::Profile] - Profile table:\n");
    Msg(LOG_LEVEL_ERROR, "\n    Ave |   Min |   Max |   # | Profile Name\n");
    Msg(LOG_LEVEL_ERROR, "  --------------------------------------------\n");
    for (int i = 0; i < PROFILE_ENTRIES && in->g_samples[i].bUsed; ++i) in->ShowSample(this, &in->g_samples[i]);
    memset(in->g_samples, 0, sizeof(sProfile) * PROFILE_ENTRIES);
    in->fProfileStart = ProfileNow();
    Msg(LOG_LEVEL_ERROR, "\n");
}
