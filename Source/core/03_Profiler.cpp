// The frame profiler of the log: named sections bracketed by ProfileBegin and
// ProfileEnd, and once per period a table of each section's own share of the
// period (average, minimum, maximum, calls) written to the log.
#include "core/CoreLocal.h"

#include <new>

// Profiler time: the SDL tick count in seconds.
static float ProfileNow() { return SDL_GetTicks() / 1000.0f; }

// Names are compared in their stored, bounded form.
static void BoundName(char* out, const char* name) { CopyBounded(out, name, PROFILE_NAME_SIZE); }

// Allocates both tables on first use. If either allocation fails, both are freed and bProfileInit
// stays 0, so every later ProfileBegin tries again and logs the error again.
void cInternalLogSystem::ProfileInit() {
    if (bProfileInit) return;
    g_samples = new (std::nothrow) sProfile[PROFILE_ENTRIES];
    pHistory = new (std::nothrow) sProfileHistory[PROFILE_ENTRIES];
    if (!g_samples || !pHistory) {
        delete[] g_samples;
        delete[] pHistory;
        g_samples = 0;
        pHistory = 0;
        return ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [ILogSystem::Profile] Error: not enough memory for the profiler.\n");
    }
    memset(g_samples, 0, sizeof(sProfile) * PROFILE_ENTRIES);
    memset(pHistory, 0, sizeof(sProfileHistory) * PROFILE_ENTRIES);
    fProfileStart = ProfileNow();
    bProfileInit = 1;
}

// Used entries are contiguous from the first one.
sProfile* cInternalLogSystem::FindSample(const char* name) {
    // The scan stops at the first unused entry. Entries are only added at the first free slot and
    // only cleared all together by ProfileShow, so no used entry lies beyond a gap.
    for (int i = 0; i < PROFILE_ENTRIES && g_samples[i].bUsed; ++i)
        if (strcmp(g_samples[i].szName, name) == 0) return &g_samples[i];
    return 0;
}

sProfileHistory* cInternalLogSystem::FindHistory(const char* name) {
    for (int i = 0; i < PROFILE_ENTRIES && pHistory[i].bUsed; ++i)
        if (strcmp(pHistory[i].szName, name) == 0) return &pHistory[i];
    return 0;
}

// The name is bounded before lookup, so two names that share their first PROFILE_NAME_SIZE bytes
// share one sample. A known sample counts one more call and one more open bracket, and restarts
// its begin time.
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
    // Because used entries are contiguous, the first unused slot is the end of the list.
    int free = 0;
    while (free < PROFILE_ENTRIES && in->g_samples[free].bUsed) ++free;
    if (free == PROFILE_ENTRIES) {
        // bMaxWarned is not cleared by any code shown, so this warning is logged once at most.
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

// An end before any begin, or for a name never begun, changes nothing.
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
    // For example, A begins at 1.0 s and B begins at 1.2 s while A is open. When B ends at 1.5 s,
    // A is the only open other sample, so it is B's parent. A.fChildren gains 0.3 s, B.fTotal
    // gains 0.3 s, and B.iParents becomes 1.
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
    // The smoothing weight grows with run time: 0.8 per second of ticks, capped at 1. From 1.25 s
    // on, each value simply takes the newest share. At 0.5 s, w is 0.4, so an average of 10 with a
    // new share of 20 becomes 14.
    float w = SDL_GetTicks() / 1000.0f * 0.8f;
    if (w > 1.0f) w = 1.0f;
    if (!bProfileInit) return;
    sProfileHistory* row = FindHistory(name);
    if (row) {
        row->fAverage = row->fAverage * (1.0f - w) + percent * w;
        // A lower share becomes the minimum at once; otherwise the minimum drifts toward the share
        // by the same weight. The maximum works the other way round.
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
    // With the history full, every store of an unknown name logs this warning and keeps nothing.
    if (free == PROFILE_ENTRIES)
        return ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [ILogSystem::Profile] Warning: maximum samples(%d) reached. \n",
                              PROFILE_ENTRIES);
    row = &pHistory[free];
    row->bUsed = 1;
    BoundName(row->szName, name);
    row->fAverage = row->fMinimum = row->fMaximum = percent;
}

// An unknown name reports zeros. Before init, the outputs are left untouched, which is why
// ShowSample sets them to 0 first.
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
    // This is the sample's own time, without its children, as a share of the period. For example,
    // 0.5 s total with 0.1 s of children in a 2 s period gives 20%.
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
    // Clamping the depth keeps the indent within the buffer's 3 * PROFILE_ENTRIES blanks. The
    // stored name, with its terminator, fits the remaining PROFILE_NAME_SIZE bytes.
    unsigned int depth = sample->iParents < PROFILE_ENTRIES ? sample->iParents : PROFILE_ENTRIES;
    memset(name, ' ', 3 * depth);
    memcpy(name + 3 * depth, sample->szName, strlen(sample->szName) + 1);
    log->Msg(LOG_LEVEL_ERROR, "  %5s | %5s | %5s | %3s | %s\n", ave, min, max, calls, name);
}

void Kandorix_ILogSystem::ProfileShow() {
    cInternalLogSystem* in = IInternal;
    // The period's end is taken even before init, so ShowSample divides by the time since the last
    // table.
    in->fProfileEnd = ProfileNow();
    if (!in->bProfileInit) return;
    Msg(LOG_LEVEL_ERROR, "\n \xB7 [ILogSystem::Profile] - Profile table:\n");
    Msg(LOG_LEVEL_ERROR, "\n    Ave |   Min |   Max |   # | Profile Name\n");
    Msg(LOG_LEVEL_ERROR, "  --------------------------------------------\n");
    for (int i = 0; i < PROFILE_ENTRIES && in->g_samples[i].bUsed; ++i) in->ShowSample(this, &in->g_samples[i]);
    // Every sample, open ones included, is dropped at each table, and the next period starts now.
    // The smoothed history is kept across periods.
    memset(in->g_samples, 0, sizeof(sProfile) * PROFILE_ENTRIES);
    in->fProfileStart = ProfileNow();
    Msg(LOG_LEVEL_ERROR, "\n");
}
