// Kandorix SDK: the one public header.
//
// A shared library for 2D games and multimedia programs over SDL 1.2. An
// application finds `Kandorix` and `ILogSystem` ready at load, starts the log,
// calls Kandorix.Init, opens the window with SetVideoMode, runs its loop on
// Kandorix.Update and shuts down with Kandorix.Quit. The sections follow the
// order of the library's sources.
#ifndef KANDORIX_H
#define KANDORIX_H

#include <SDL/SDL.h>
#include <stddef.h>

#define KANDORIX_API __attribute__((visibility("default")))

// ---------------------------------------------------------------------------
// Log system
// ---------------------------------------------------------------------------
#define LOG_LEVEL_ERROR 0
#define LOG_LEVEL_WARNING 2
#define LOG_LEVEL_INFO 5

#define LOG_NEWFILE 2
#define LOG_APPENDFILE 4
#define LOG_CONSOLE 8

class cInternalLogSystem;

class KANDORIX_API Kandorix_ILogSystem {
public:
    Kandorix_ILogSystem();
    ~Kandorix_ILogSystem();

    // Starts (or restarts) the log; mode 0 switches it off.
    void Init(const char* file, char mode, char level, const char* title,
              const char* s1 = 0, const char* s2 = 0, const char* s3 = 0);
    // Writes one printf-style message when level <= the log's level.
    void Msg(char level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int GetState();
    void Halt();
    void Resume();
    void ShowTime(char on);

    cInternalLogSystem* IInternal;

private:
    Kandorix_ILogSystem(const Kandorix_ILogSystem&);
    Kandorix_ILogSystem& operator=(const Kandorix_ILogSystem&);
};

extern KANDORIX_API Kandorix_ILogSystem ILogSystem;

// ---------------------------------------------------------------------------
// Main object
// ---------------------------------------------------------------------------
typedef void (*RenderCallback)(int logicRan);

class cInternalMain;

class KANDORIX_API Kandorix_Main {
public:
    struct sConfig {
        const char* title;       // window caption; not owned
        SDL_Surface* icon;       // window icon; owned once set (Quit frees it)
        signed char mtFriendly;  // ms of sleep per main-loop cycle, 0..127
        Uint8 renderer;          // 1 SDL's choice, 2 windib, 4 directx, 8 x11, 16 fbcon, 32 dga, 64 glSDL
        Uint8 accel;             // 1 software, 2 hardware double buffer, 3 hardware single buffer
        Uint8 window;            // 1 windowed, 0 full screen
        Uint8 colorDepth;        // bits per pixel, 0 = the desktop's
        Uint16 resolutionX;
        Uint16 resolutionY;
        Uint8 audioEnable;
        int audioFormat;         // SDL audio format code
        int audioFrequency;
        int audioMode;           // channels: 1 mono, 2 stereo, 4 surround
        int audioBuffer;
        Uint8 musicVolume;
        Uint8 soundVolume;
    };

    // The object starts with its configuration record.
    sConfig config;
    SDL_Surface* screen;
    int mouseX;
    int mouseY;
    Uint8 mouseButtons;
    Uint8 mousePrevButtons;
    Uint32 initTicks;  // 0xFFFFFFFF until the first successful Init
    Uint8 hwDirectX;
    int liveTileCount;
    int liveSpriteCount;
    int liveFontCount;
    cInternalMain* IInternal;

    Kandorix_Main();
    ~Kandorix_Main();

    // Start-up, video mode and shut-down.
    int Init(unsigned int flags);
    int SetVideoMode();
    void Quit();
    void CleanUp();
    void FreeSurface(SDL_Surface*& surface);
    int Blit(SDL_Surface* src, SDL_Rect* srcRect, SDL_Surface* dst, SDL_Rect* dstRect);

    // Main-loop step: 1 = event handed over (or nothing due, type 30), 0 = run one logic frame.
    int Update(SDL_Event* ev);
    void SetRenderCallback(RenderCallback fn);
    float GetLogicTime();
    Uint8 GetKeystate(int key);

    char* GetVersion();
    char* GetCopyright();
    int GetCPUName(char* buf);

    // Random numbers and CRC-32.
    void RandSeed(unsigned int seed);
    Uint32 Rand();
    double RandReal();
    Uint32 CRC32(const char* buf, int len);
    Uint32 CRC32(const char* file);

    int MakeDirectory(const char* path);

private:
    Kandorix_Main(const Kandorix_Main&);
    Kandorix_Main& operator=(const Kandorix_Main&);
};

extern KANDORIX_API Kandorix_Main Kandorix;

// Display-format test: 1 when the surface's format differs from the screen's.
KANDORIX_API int CheckSurfaceFormat(SDL_Surface* surface);
extern KANDORIX_API int iNumDisplays;
extern KANDORIX_API int iNumDisplaysDone;

// ---------------------------------------------------------------------------
// Time system
// ---------------------------------------------------------------------------
class cInternalTimeSystem;

class KANDORIX_API Kandorix_ITimeSystem {
public:
    Kandorix_ITimeSystem();
    ~Kandorix_ITimeSystem();

    void Init(int mode);
    void SetRate(unsigned int RFR, unsigned int LFR);
    void Update();
    void IncRF();
    void IncLF();
    int GetDesiredRFR();
    int GetDesiredLFR();
    float GetRFR();
    float GetLFR();
    int GetCurrentRFR();
    int GetCurrentLFR();
    int GetRenderedFrames();
    int GetLogicFrames();
    int GetTime();
    float GetSeconds();
    void Info();

    cInternalTimeSystem* IInternal;
};

// ---------------------------------------------------------------------------
// Processor identification and copy routines
// ---------------------------------------------------------------------------
extern "C" {
KANDORIX_API int CPU_haveCPUID();
KANDORIX_API int CPU_GetString(char* vendor);
KANDORIX_API int CPU_getCPUIDFamily();
}

typedef void* (*KandorixCopyFn)(void* dst, const void* src, unsigned int n);
extern KANDORIX_API KandorixCopyFn Kandorix_memcpy;

KANDORIX_API int SelectCPUCore(int core);
KANDORIX_API void* memcpyMMX(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyMMX2(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyMMX3(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyMMX4(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyMMX5(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpySSEII(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyK7(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyAthlonCores(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyPentiumM(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyPentiumM2(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyWillamette(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyNorthwood(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyPrescott(void* dst, const void* src, unsigned int n);
KANDORIX_API void* memcpyPrescott2(void* dst, const void* src, unsigned int n);
KANDORIX_API void ReverseLineCopy(void* dst, const void* src, int width, int bpp);

// ---------------------------------------------------------------------------
// File, path and string helpers
// ---------------------------------------------------------------------------
KANDORIX_API void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
KANDORIX_API char* _strupr(char* s);
KANDORIX_API char* _strlwr(char* s);
KANDORIX_API char* _itoa(int value, char* buffer, unsigned int n);
KANDORIX_API int _filelength(int fd);
KANDORIX_API int _mkdir(const char* path);

// ---------------------------------------------------------------------------
// Resource archive
// ---------------------------------------------------------------------------
class cInternalStuffDPF;

class KANDORIX_API Kandorix_IStuffDPF {
public:
    Kandorix_IStuffDPF();
    ~Kandorix_IStuffDPF();

    cInternalStuffDPF* IInternal;
};

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------
class cInternalImage;

class KANDORIX_API Kandorix_IImage {
public:
    Kandorix_IImage();
    ~Kandorix_IImage();

    cInternalImage* IInternal;
};

// ---------------------------------------------------------------------------
// Software cursor
// ---------------------------------------------------------------------------
class cInternalCursor;

class KANDORIX_API Kandorix_ICursor {
public:
    Kandorix_ICursor();
    ~Kandorix_ICursor();

    void SaveCoordinates(int x, int y);
    void Update();
    int RestoreBG(SDL_Rect* area);
    void CopyBG();

    cInternalCursor* IInternal;
};

// ---------------------------------------------------------------------------
// Drawing primitives and collision
// ---------------------------------------------------------------------------
class KANDORIX_API Kandorix_IPrimitives {
public:
    Kandorix_IPrimitives();
    ~Kandorix_IPrimitives();

    int* collisionStep;
};

// ---------------------------------------------------------------------------
// GUI buttons
// ---------------------------------------------------------------------------
class cInternalButton;

class KANDORIX_API Kandorix_IButton {
public:
    Kandorix_IButton();
    ~Kandorix_IButton();

    void Update();

    cInternalButton* IInternal;
};

// ---------------------------------------------------------------------------
// Screen effects
// ---------------------------------------------------------------------------
class cInternalScreenFX;

class KANDORIX_API Kandorix_IScreenFX {
public:
    Kandorix_IScreenFX();
    ~Kandorix_IScreenFX();

    cInternalScreenFX* IInternal;
};

// ---------------------------------------------------------------------------
// Sound
// ---------------------------------------------------------------------------
class KANDORIX_API Kandorix_ISoundFX {
public:
    Kandorix_ISoundFX();
    ~Kandorix_ISoundFX();

    void NoInit();

    Uint8 bInit;  // the sound system is open
};

// ---------------------------------------------------------------------------
// MPEG video
// ---------------------------------------------------------------------------
class KANDORIX_API Kandorix_IVideo {
public:
    Kandorix_IVideo();
    ~Kandorix_IVideo();
};

// ---------------------------------------------------------------------------
// Network
// ---------------------------------------------------------------------------
class KANDORIX_API Kandorix_INetwork {
public:
    Kandorix_INetwork();
    ~Kandorix_INetwork();
};

// ---------------------------------------------------------------------------
// Interface pointers: filled by Kandorix.Init, emptied by Kandorix.Quit.
// ---------------------------------------------------------------------------
extern KANDORIX_API Kandorix_IStuffDPF* IStuffDPF;
extern KANDORIX_API Kandorix_IImage* IImage;
extern KANDORIX_API Kandorix_ICursor* ICursor;
extern KANDORIX_API Kandorix_IPrimitives* IPrimitives;
extern KANDORIX_API Kandorix_IButton* IButton;
extern KANDORIX_API Kandorix_IScreenFX* IScreenFX;
extern KANDORIX_API Kandorix_ITimeSystem* ITimeSystem;
extern KANDORIX_API Kandorix_INetwork* INetwork;
extern KANDORIX_API Kandorix_IVideo* IVideo;
extern KANDORIX_API Kandorix_ISoundFX* ISoundFX;

#endif
