// Declarations that only the core's own files share: the log object's private
// state and its profiler records, the processor description and the XML slots.
#ifndef KANDORIX_CORE_LOCAL_H
#define KANDORIX_CORE_LOCAL_H

#include "core/Core.h"

// Frees every document still open in the XML slots (06_XML.cpp).
void CloseXMLSlots(cInternalMain* in);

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
    // The settings below (state, level, mode, file name, time stamps) are read
    // and changed only while lock is held: Init, Msg and the setters take it,
    // and the helpers from Write to Banner expect it held.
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
    cMutex lock;

    void Write(const char* text, size_t len);
    void MsgV(char level, const char* format, va_list args);
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));  // a level-0 message
    void Banner(const char* title, const char* s1, const char* s2, const char* s3);

    // Frame profiler (see the Profile* operations at the end of this file).
    void ProfileInit();
    void ProfileStore(const char* name, float percent);
    void ProfileGet(const char* name, float* average, float* minimum, float* maximum);
    sProfile* FindSample(const char* name);
    sProfileHistory* FindHistory(const char* name);
    void ShowSample(Kandorix_ILogSystem* log, sProfile* sample);
};

// ---------------------------------------------------------------------------
// Processor description (11_CPU.cpp): the log pieces, GetCPUName's text (without
// the feature names) and the copy core for a vendor text, family and model.
// ---------------------------------------------------------------------------
struct sCPUDescription {
    char logVendor[64];  // " \xB7 Running on ..." piece
    char logModel[48];   // model piece; empty for a vendor other than 'A' or 'G'
    char name[48];
    int core;
};
void DescribeCPU(const char* vendor, int family, int model, sCPUDescription* out);


#endif
