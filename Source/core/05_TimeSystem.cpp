// Frame-rate bookkeeping of the main loop: the desired logic and render rates
// that the main-loop step paces by, frame counts, the counts of the last full
// second and the average rates since the first update. Until Init(0) finds
// SDL's timer running, every query answers -1.
#include "core/CoreLocal.h"

// Holds the timer state. Totals run since the first Update, the count fields cover the current
// one-second window, the last-second fields hold the previous window's counts, and the averages
// are recomputed from the totals at most every 250 ms.
class cInternalTimeSystem {
public:
    // Set only by Init(0) once SDL's timer is running. Every setter, counter and query checks it
    // first.
    Uint8 bInit;
    Uint8 bWarned;
    Uint32 iTicks;
    Uint32 iStartTicks;
    Uint32 iTotalRF;
    Uint32 iTotalLF;
    Uint32 iLastSecondRF;
    Uint32 iLastSecondLF;
    float fAverageRFR;
    float fAverageLFR;
    float fSeconds;
    Uint32 iDesiredRFR;
    Uint32 iDesiredLFR;
    // Frames counted since iSecondTick. Update copies them to iLastSecondRF and zeroes them when a
    // window closes.
    Uint32 iCountRF;
    Uint32 iCountLF;
    Uint32 iSecondTick;
    Uint32 iAverageTick;

    // Leaves bInit and bWarned as they are. Because the desired rates are zeroed too, SetRate has
    // to come after Init.
    void ResetCounters() {
        iTicks = iStartTicks = 0;
        iTotalRF = iTotalLF = 0;
        iLastSecondRF = iLastSecondLF = 0;
        fAverageRFR = fAverageLFR = fSeconds = 0;
        iDesiredRFR = iDesiredLFR = 0;
        iCountRF = iCountLF = 0;
        iSecondTick = iAverageTick = 0;
    }
};

// SetRate clamps requested rates to these caps. For example, SetRate(200, 500) stores 120 and 200.
static const unsigned int kMaxRFR = 120;
static const unsigned int kMaxLFR = 200;

Kandorix_ITimeSystem::Kandorix_ITimeSystem() {
    IInternal = new cInternalTimeSystem;
    IInternal->bInit = 0;
    IInternal->bWarned = 0;
    IInternal->ResetCounters();
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ITimeSystem] Interfaz created.\n");
}

Kandorix_ITimeSystem::~Kandorix_ITimeSystem() {
    IInternal->bInit = 0;
    IInternal->bWarned = 0;
    delete IInternal;
    IInternal = 0;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ITimeSystem] Interfaz deleted.\n");
}

// Any mode other than 0 returns without touching anything. A failed timer check does not clear
// bInit left set by an earlier Init.
void Kandorix_ITimeSystem::Init(int mode) {
    if (mode != 0) return;
    IInternal->ResetCounters();
    if (SDL_WasInit(SDL_INIT_TIMER))
        IInternal->bInit = 1;
    else
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [ITimeSystem->Init()] Warning: SDL_INIT_TIMER was not initialized.\n");
}

// Zero means unlimited, which Info reports as "Unlimited". The last-second and average fields are
// seeded with the desired rate, so queries report it until Update measures real values.
void Kandorix_ITimeSystem::SetRate(unsigned int RFR, unsigned int LFR) {
    cInternalTimeSystem* in = IInternal;
    if (!in->bInit) return;
    if (RFR == 0) {
        in->iDesiredRFR = in->iLastSecondRF = 0;
        in->fAverageRFR = 0;
    } else {
        if (RFR > kMaxRFR) RFR = kMaxRFR;
        in->iDesiredRFR = in->iLastSecondRF = RFR;
        in->fAverageRFR = (float)RFR;
        if (Kandorix.screen && (Kandorix.screen->flags & SDL_DOUBLEBUF))
            ILogSystem.Msg(LOG_LEVEL_WARNING,
                           " \xB7 [ITimeSystem->SetRate(%d,%d)] Warning: doublebuffer screen detected. Use 0 for RFR "
                           "to get the smoothest animation.\n",
                           (int)RFR, (int)LFR);
    }
    if (LFR == 0) {
        in->iDesiredLFR = in->iLastSecondLF = 0;
        in->fAverageLFR = 0;
    } else {
        if (LFR > kMaxLFR) LFR = kMaxLFR;
        in->iDesiredLFR = in->iLastSecondLF = LFR;
        in->fAverageLFR = (float)LFR;
    }
}

// The first initialised call only records iStartTicks and leaves iTicks at 0, so neither window
// check passes until a later call.
void Kandorix_ITimeSystem::Update() {
    cInternalTimeSystem* in = IInternal;
    if (!in->bInit) {
        if (!in->bWarned)
            ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [ITimeSystem->Update()] Warning: ITimeSystem was not initialized.\n");
        in->bWarned = 1;
        return;
    }
    if (in->iStartTicks == 0)
        in->iStartTicks = SDL_GetTicks();
    else
        in->iTicks = SDL_GetTicks();
    // Example: 600 rendered frames over 5000 ms since the start give an average of 600 / 5.0 =
    // 120.0.
    if (in->iAverageTick + 250 < in->iTicks) {
        in->iAverageTick = in->iTicks;
        Uint32 ms = in->iTicks - in->iStartTicks;
        // Two reads within the same millisecond would otherwise divide by zero seconds.
        if (ms == 0) ms = 1;
        in->fSeconds = ms / 1000.0f;
        in->fAverageRFR = in->iTotalRF / in->fSeconds;
        in->fAverageLFR = in->iTotalLF / in->fSeconds;
    }
    // The test is strict and only runs when Update is called, once per main-loop cycle. A window
    // therefore covers at least a full second and can run longer when cycles are slow.
    if (in->iSecondTick + 1000 < in->iTicks) {
        in->iSecondTick = in->iTicks;
        in->iLastSecondRF = in->iCountRF;
        in->iLastSecondLF = in->iCountLF;
        in->iCountRF = in->iCountLF = 0;
    }
}

// The main loop's render step calls this once per flipped frame, after the render callback.
void Kandorix_ITimeSystem::IncRF() {
    if (!IInternal->bInit) return;
    ++IInternal->iTotalRF;
    ++IInternal->iCountRF;
}

void Kandorix_ITimeSystem::IncLF() {
    if (!IInternal->bInit) return;
    ++IInternal->iTotalLF;
    ++IInternal->iCountLF;
}

// The -1 returned before Init is not positive, so the main-loop step takes its unpaced path: it
// refreshes input and renders on every call.
int Kandorix_ITimeSystem::GetDesiredRFR() { return IInternal->bInit ? (int)IInternal->iDesiredRFR : -1; }
int Kandorix_ITimeSystem::GetDesiredLFR() { return IInternal->bInit ? (int)IInternal->iDesiredLFR : -1; }
float Kandorix_ITimeSystem::GetRFR() { return IInternal->bInit ? IInternal->fAverageRFR : -1.0f; }
float Kandorix_ITimeSystem::GetLFR() { return IInternal->bInit ? IInternal->fAverageLFR : -1.0f; }
int Kandorix_ITimeSystem::GetCurrentRFR() { return IInternal->bInit ? (int)IInternal->iLastSecondRF : -1; }
int Kandorix_ITimeSystem::GetCurrentLFR() { return IInternal->bInit ? (int)IInternal->iLastSecondLF : -1; }
int Kandorix_ITimeSystem::GetRenderedFrames() { return IInternal->bInit ? (int)IInternal->iTotalRF : -1; }
int Kandorix_ITimeSystem::GetLogicFrames() { return IInternal->bInit ? (int)IInternal->iTotalLF : -1; }
int Kandorix_ITimeSystem::GetTime() { return IInternal->bInit ? (int)SDL_GetTicks() : -1; }

// Counts from iStartTicks, which stays 0 until the first Update, so an earlier call measures from
// SDL's tick origin. A zero difference reports 0.001 s.
float Kandorix_ITimeSystem::GetSeconds() {
    if (!IInternal->bInit) return -1.0f;
    Sint32 ms = (Sint32)(SDL_GetTicks() - IInternal->iStartTicks);
    if (ms == 0) ms = 1;
    return ms / 1000.0f;
}

// Writes everything at the error level. The execution time and averages are the values from the
// last Update refresh, not the current time.
void Kandorix_ITimeSystem::Info() {
    cInternalTimeSystem* in = IInternal;
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Timer information:\n");
    if (!in->bInit) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> ITimeSystem was not initialized.\n");
        return;
    }
    ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Execution time: %.2fs (%d ticks)\n", in->fSeconds, (int)in->iTicks);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Total Logic Frames: %d - Total Rendering Frames: %d\n",
                   (int)in->iTotalLF, (int)in->iTotalRF);
    if (in->iDesiredRFR == 0)
        ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Rendering Frame Rate: Unlimited - Last second %d - Average %.2f.\n",
                       (int)in->iLastSecondRF, in->fAverageRFR);
    else
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       "      -> Rendering Frame Rate: Desired %d - Last second %d - Average %.2f.\n",
                       (int)in->iDesiredRFR, (int)in->iLastSecondRF, in->fAverageRFR);
    if (in->iDesiredLFR == 0)
        ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Logic Frame Rate: Unlimited - Last second %d - Average %.2f.\n",
                       (int)in->iLastSecondLF, in->fAverageLFR);
    else
        ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Logic Frame Rate: Desired %d - Last second %d - Average %.2f\n",
                       (int)in->iDesiredLFR, (int)in->iLastSecondLF, in->fAverageLFR);
}
