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

    // Frame profiler: bracket code with Begin/End under a name; Show writes
    // each name's own share of the period since the last Show to this log.
    void ProfileBegin(const char* name);
    void ProfileEnd(const char* name);
    void ProfileShow();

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

// An XML document slot of the main object: 1..10, 0 = failure.
typedef int XMLHandle;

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

    // Diagnostic dumps to the log at level 0: the version, one surface, the
    // audio driver and the video driver with the screen.
    void PrintVersion();
    void SurfaceInfo(SDL_Surface* surface);
    void AudioInfo();
    void VideoInfo();

    // XML documents through handles: ten slots, each a document and its
    // current element. Handles are 1..10, 0 means failure. The archive forms
    // need Init (they go through IStuffDPF) and use "FILE" blocks.
    XMLHandle XMLOpen(const char* file);
    XMLHandle XMLOpen(int dpf, const char* block);
    XMLHandle XMLOpen(const char* dpfName, const char* block);
    XMLHandle XMLCreate(const char* root);
    void XMLClose(XMLHandle id);
    int XMLSave(XMLHandle id, const char* file);
    int XMLSave(XMLHandle id, int dpf, const char* block);
    int XMLSave(XMLHandle id, const char* dpfName, const char* block);
    int XMLNodeFirst(XMLHandle id);
    int XMLNodeChild(XMLHandle id);
    int XMLNodeNext(XMLHandle id);
    int XMLNodeParent(XMLHandle id);
    // Positions on name1/name2/.../nameN (depth = N) from the document down.
    int XMLNodePointTo(XMLHandle id, int depth, const char* name, ...);
    char* XMLNodeGetName(XMLHandle id);
    int XMLNodeCreate(XMLHandle id, const char* name);
    int XMLNodeRename(XMLHandle id, const char* name);
    int XMLNodeRemove(XMLHandle id);
    char* XMLTextGet(XMLHandle id);
    int XMLTextSet(XMLHandle id, const char* text);
    int XMLTextRemove(XMLHandle id);
    char* XMLCommentGet(XMLHandle id);
    int XMLCommentSet(XMLHandle id, const char* text);
    int XMLCommentRemove(XMLHandle id);
    int XMLAttributeGet(XMLHandle id, const char* name, double* out);
    int XMLAttributeGet(XMLHandle id, const char* name, int* out);
    int XMLAttributeGet(XMLHandle id, const char* name, char** out);
    int XMLAttributeSet(XMLHandle id, const char* name, double value);
    int XMLAttributeSet(XMLHandle id, const char* name, int value);
    int XMLAttributeSet(XMLHandle id, const char* name, const char* value);
    int XMLAttributeRemove(XMLHandle id, const char* name);

    // Configuration file: the record (null = `config`) to and from an XML
    // file, or a "FILE" block named xml of the archive dpf when dpf is not
    // empty. LoadConfig clamps every value; 1 when all were read.
    int LoadConfig(const char* dpf, const char* xml, sConfig* cfg);
    int SaveConfig(const char* dpf, const char* xml, sConfig* cfg);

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
// An open archive: an int above 0 from Open or Create (0, or -1 from Create,
// means failure). At most two archives are open at once.
typedef int DPFHandle;

// Storage modes of a block.
#define DPF_MODE_UCL 0        // compressed with UCL NRV2B
#define DPF_MODE_STORED 1     // stored unchanged
#define DPF_MODE_SCRAMBLED 2  // stored, every byte XORed with the scramble byte

// Block descriptor. A buffer that LoadBlock puts into `data` belongs to the
// caller (free it with FreeBlock or delete[]); AddData only copies from it.
struct DPF_BlockData {
    char name[32];      // zero-terminated, at most 31 characters
    char type[8];       // zero-terminated, at most 7 characters
    Uint8 mode;         // DPF_MODE_*
    Uint32 size;        // length of the data itself
    Uint32 storedSize;  // length as stored in the archive, before padding
    char* data;
};

class cInternalStuffDPF;

class KANDORIX_API Kandorix_IStuffDPF {
public:
    Kandorix_IStuffDPF();
    ~Kandorix_IStuffDPF();

    // Table of open archives.
    int Create(const char* file);  // handle, 0 when it cannot be opened, -1 when not created
    int Open(const char* file);    // handle or 0
    int Close(int dpf);            // 0 done (or still open), 2 unknown handle, -1 close/rewrite failed
    int Flush(int dpf);            // 1, or 0

    // Blocks: FindFirst/FindNext/Search return 1 found, 0 none, 2 error.
    int FindFirst(int dpf, DPF_BlockData* out);
    int FindNext(int dpf, DPF_BlockData* out);
    int Search(int dpf, DPF_BlockData* query);
    int LoadBlock(int dpf, const char* type, const char* name, DPF_BlockData* out);  // size, 0 on failure
    int FreeBlock(DPF_BlockData* blk);
    int AddData(int dpf, DPF_BlockData* blk);  // stored length, -1 exists, 0 failure
    int AddFile(int dpf, const char* file);
    int Delete(int dpf, DPF_BlockData* blk);
    int GetNumBlocks(int dpf);
    int GetNumDelBlocks(int dpf);
    int GetFragment(int dpf);  // live share in percent
    int GetSize(int dpf);      // KB
    char* GetFilename(int dpf);

    // Identifier and header fields of the last archive read or written.
    char* GetName();
    char* GetCopyright();
    char* GetCreateDate();
    char* GetLastModified();
    int IsProtected();

    void SetPassword(const unsigned char* pw, unsigned char len);  // 8..56 bytes, else an error and no change
    void SetAccessMode(char mode);  // > 0 lowlevel, else normal

    // Whole-file maintenance of archives that are not open.
    int Compact(const char* file);
    int Protect(const char* file, const unsigned char* pw, unsigned char len);
    int UnProtect(const char* file, const unsigned char* pw, unsigned char len);

    cInternalStuffDPF* IInternal;

private:
    Kandorix_IStuffDPF(const Kandorix_IStuffDPF&);
    Kandorix_IStuffDPF& operator=(const Kandorix_IStuffDPF&);
};

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------
// No colour key: this value in a surface format's colour-key field, and -1 in
// the int colour-key fields and arguments of tiles, fonts, sprites, buttons.
#define NO_COLORKEY 0xFFFFFFFF

// Header that IImage->Load fills when the caller passes one.
struct sHeaderIPF {
    Uint32 width;
    Uint32 height;
    Uint8 bpp;         // stored bits per pixel
    Uint32 alpha;      // stored per-surface alpha, 0..255
    Uint32 colorkey;   // stored colour key, NO_COLORKEY = none
    char name[32];     // the block name asked for
};

class cInternalImage;

class KANDORIX_API Kandorix_IImage {
public:
    Kandorix_IImage();
    ~Kandorix_IImage();

    // "IMG" archive blocks. Save: AddData's result (stored length, -1 when the
    // name exists, 0 on failure). Load: a new surface, null on failure.
    int Save(int dpf, const char* name, SDL_Surface* surface);
    int Save(const char* file, const char* name, SDL_Surface* surface);
    SDL_Surface* Load(int dpf, const char* name, sHeaderIPF* header = 0);
    SDL_Surface* Load(const char* file, const char* name, sHeaderIPF* header = 0);

    // Files. isPNG: 1 yes, 0 no, -1 cannot open. Loaders return surfaces in
    // the screen's format with NO_COLORKEY in the format's colour key.
    int isPNG(const char* file);
    int isBMP(const char* file);
    SDL_Surface* LoadPNG(const char* file);
    SDL_Surface* LoadBMP(const char* file);
    SDL_Surface* LoadIMG(const char* file);
    int SavePNG(const char* file, SDL_Surface* surface, int level);  // 0 written, -1 failed
    int SaveBMP(const char* file, SDL_Surface* surface);             // 1 written, 0 failed

    cInternalImage* IInternal;

private:
    Kandorix_IImage(const Kandorix_IImage&);
    Kandorix_IImage& operator=(const Kandorix_IImage&);
};

// ---------------------------------------------------------------------------
// Software cursor
// ---------------------------------------------------------------------------
class cInternalCursor;

// Where the image is drawn relative to the mouse position (w, h: image size).
enum HotSpotType {
    HOTSPOT_NORMAL = 0,  // mouse at the image's top-left pixel
    HOTSPOT_X = 1,       // offset (-w, 0)
    HOTSPOT_Y = 2,       // offset (0, -h)
    HOTSPOT_XY = 3,      // offset (-w, -h)
    HOTSPOT_CENTER = 4   // offset (-w/2, -h/2)
};

class KANDORIX_API Kandorix_ICursor {
public:
    Kandorix_ICursor();
    ~Kandorix_ICursor();

    void Init();
    void Close();
    // Cursor ids are slots 0..31; -1 on failure. The caller keeps its surface.
    char Create(SDL_Surface* image, char type);
    char Create(const char* file, char type);
    char Load(int dpf, const char* name, char type);
    char Load(const char* file, const char* name, char type);
    void Delete(char id);
    void Select(char id);
    void ChangeType(char id, char type);
    void Show();
    void Hide();
    void SetPosition(int x, int y);
    void ClipRegion(int x, int y, int w, int h);
    void AutoRestore(char on);
    void SetSmooth(char on);
    void SaveCoordinates(int x, int y);
    void Update();
    // Background protection: 1 when the saved background went back on screen
    // (then call CopyBG after drawing); area null means the whole screen.
    int RestoreBG(SDL_Rect* area);
    void CopyBG();
    void Invalidate();
    void Info();

    cInternalCursor* IInternal;

private:
    Kandorix_ICursor(const Kandorix_ICursor&);
    Kandorix_ICursor& operator=(const Kandorix_ICursor&);
};

// ---------------------------------------------------------------------------
// Tiles
// ---------------------------------------------------------------------------
// One image, optionally cut into a tileset of equal cells numbered from 1 in
// rows. Stored in archives as "TILE2" (tiles) or "TILB2" (button looks)
// blocks; older "TILE"/"TILB" blocks are upgraded in the archive on loading.
// Flags are 1 for success, 0 for failure.
class cInternalTile;

class KANDORIX_API Kandorix_CTile {
public:
    Kandorix_CTile();
    ~Kandorix_CTile();

    char Create(SDL_Surface* surface, const char* name);  // copies the surface
    char Create(const char* imagefile, const char* name);  // BMP or PNG file
    char Load(int dpf, const char* name, const char* type);
    char Load(const char* file, const char* name, const char* type);
    int Save(int dpf, const char* type);  // the archive's AddData result
    int Save(const char* file, const char* type);
    int Draw(SDL_Surface* dst, int tile);  // dst null = the screen
    void Clean();
    void Info();

    int SetTileSet(int enable, int tileW, int tileH);
    int GetOffset(int* w, int* h);
    void SetPosition(int x, int y);
    int GetPosX();
    int GetPosY();
    int GetSizeX();
    int GetSizeY();
    int GetAlpha();     // 256 for per-pixel alpha
    int GetColorKey();  // -1 = none
    SDL_Surface* GetSurface();
    char* GetName();
    void SetName(const char* name);
    void SetColorKey(int key);
    void SetColorKey(int r, int g, int b);
    void SetAlpha(int alpha);

    cInternalTile* IInternal;

private:
    Kandorix_CTile(const Kandorix_CTile&);
    Kandorix_CTile& operator=(const Kandorix_CTile&);
};

// ---------------------------------------------------------------------------
// Bitmap fonts and text
// ---------------------------------------------------------------------------
// A proportional font built from one bitmap holding the 94 characters '!'
// to '~' side by side. Row 0 marks the gaps between them with magenta
// (255, 0, 255) runs, 95 in all; a bitmap without markers gets them from its
// empty columns (background of pixel value 0 or alpha 0). The bottom-left
// pixel is the transparent colour. Stored in archives as "FONT2" blocks;
// older "FONT" blocks are upgraded in the archive on loading.
class cInternalFont;

class KANDORIX_API Kandorix_CFont {
public:
    Kandorix_CFont();
    ~Kandorix_CFont();

    // 96 when the font was built, else a failure code 0..255 (the number of
    // marker runs found, or 255); the caller keeps its surface.
    int Create(SDL_Surface* bitmap);
    int Create(const char* imagefile);  // BMP or PNG file
    int Load(int dpf, const char* name);  // 1 loaded, 0 failed
    int Load(const char* file, const char* name);
    int Save(int dpf, const char* name);  // the archive's AddData result: test for > 0
    int Save(const char* file, const char* name);  // creates the archive when missing
    // 0 when the bitmap yields the 94 glyphs, else a failure code; writes the
    // generated markers to "FontWithErrors.bmp" on failure.
    int Test(SDL_Surface* bitmap);
    int Test(const char* bmpfile);
    void Clean();
    void Info();

    void SetAlpha(int alpha);
    int GetAlpha();  // -1 empty, 256 per-pixel alpha
    // The glyph bitmap, owned by the font. Text is drawn from what its pixels
    // were at the first drawing after the font was made (or after a change of
    // the bitmap's key, alpha or flags): to draw changed pixels, make the font
    // again from them.
    SDL_Surface* GetSurface();
    void SetKerning(int pixels);
    int GetKerning();
    void SetName(const char* name);
    char* GetName();

    // One line of text: ' ' advances by the space width, '!'..'~' draw their
    // glyph, every other character is skipped. clip (may be null) limits the
    // drawing to a rectangle of dst.
    int StringWidth(const char* text);  // of the first 255 characters, without kerning
    void PutString(SDL_Surface* dst, int x, int y, const char* text, SDL_Rect* clip = 0);
    void PutStringXCenter(SDL_Surface* dst, int y, const char* text, SDL_Rect* clip = 0);
    void PutStringYCenter(SDL_Surface* dst, int x, const char* text, SDL_Rect* clip = 0);
    // The text with a caret ('|') before character pos when show is non-zero.
    void PutStringWithCursor(SDL_Surface* dst, int x, int y, const char* text, int pos, SDL_Rect* clip,
                             unsigned char show);
    // Index of the character where a caret at pixel offset px belongs.
    int SetCursorAt(const char* text, int px);

    cInternalFont* IInternal;

private:
    Kandorix_CFont(const Kandorix_CFont&);
    Kandorix_CFont& operator=(const Kandorix_CFont&);
};

// ---------------------------------------------------------------------------
// Drawing primitives and collision
// ---------------------------------------------------------------------------
// Pixels, lines, boxes and rectangles in the surface's own format. The lock
// argument: 1 = lock around the access, anything else = the caller holds the
// lock (Lock once, pass 0 for each pixel, UnLock). "Color" forms take a pixel
// value of the destination's format; "RGBA" forms map the channels first.
class KANDORIX_API Kandorix_IPrimitives {
public:
    Kandorix_IPrimitives();
    ~Kandorix_IPrimitives();

    // 1 when the surface is usable (locked, or needs no lock), 0 when locking failed.
    int Lock(SDL_Surface* surface);
    void UnLock(SDL_Surface* surface);

    // Outside the surface GetPixel returns 0 and the 16-pixel forms do nothing.
    Uint32 GetPixel(SDL_Surface* surface, Sint16 x, Sint16 y, Uint8 lock);
    void PutPixelColor(SDL_Surface* surface, Sint16 x, Sint16 y, Uint32 color, Uint8 lock);
    void PutPixelRGBA(SDL_Surface* surface, Sint16 x, Sint16 y, Uint8 r, Uint8 g, Uint8 b, Uint8 a, Uint8 lock);
    void Get16Pixel(SDL_Surface* surface, Sint16 x, Sint16 y, Uint32* dst, Uint8 lock);  // 32 bpp only
    void Put16Pixel(SDL_Surface* surface, Sint16 x, Sint16 y, Uint32* src, Uint8 lock);  // 32 bpp only

    // Lines include both ends; lengths are 16-bit, so x2 < x1 - 1 wraps to a long fill.
    void HLineColor(SDL_Surface* surface, Sint16 x1, Sint16 x2, Sint16 y, Uint32 color);
    void HLineRGBA(SDL_Surface* surface, Sint16 x1, Sint16 x2, Sint16 y, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
    void VLineColor(SDL_Surface* surface, Sint16 x, Sint16 y1, Sint16 y2, Uint32 color);
    void VLineRGBA(SDL_Surface* surface, Sint16 x, Sint16 y1, Sint16 y2, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
    // Box fills x1..x2-1 / y1..y2-1; Rectangle outlines x1..x2 / y1..y2. Both
    // take the cursor's background protection, whatever the surface.
    void BoxColor(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 color);
    void BoxRGBA(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
    void RectangleColor(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 color);
    void RectangleRGBA(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g, Uint8 b,
                       Uint8 a);
    // Free line; the ends are clamped to the surface and its clip rectangle, not clipped.
    void LineColor(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 color);
    void LineRGBA(SDL_Surface* surface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g, Uint8 b, Uint8 a);

    // Colour spaces: HSV floats (h 0..360 or -1 for black, s and v 0..1), YUV
    // BT.601 studio ranges, CMYK out as percent 0..100, CMYK in as 0..255.
    void RGBtoHSV(Uint8 r, Uint8 g, Uint8 b, float* h, float* s, float* v);
    void HSVtoRGB(float h, float s, float v, Uint8* r, Uint8* g, Uint8* b);
    void RGBtoYUV(Uint8 r, Uint8 g, Uint8 b, Uint8* y, Uint8* u, Uint8* v);
    void YUVtoRGB(Uint8 y, Uint8 u, Uint8 v, Uint8* r, Uint8* g, Uint8* b);
    void RGBtoCMYK(Uint8 r, Uint8 g, Uint8 b, Uint8* c, Uint8* m, Uint8* y, Uint8* k);
    void CMYKtoRGB(Uint8 c, Uint8 m, Uint8 y, Uint8 k, Uint8* r, Uint8* g, Uint8* b);

    // Pixel-exact collision of two images placed on the screen: 1 when they
    // touch. Boxes give screen position and tested size; offsets (may be null)
    // where the tested part starts inside each surface. debug draws the boxes.
    int PixelCollision(SDL_Surface* s1, SDL_Rect* box1, SDL_Surface* s2, SDL_Rect* box2, unsigned char debug,
                       SDL_Rect* offset1, SDL_Rect* offset2);
    // Scan step of the collision test: 0 = boxes only, n = every n-th pixel.
    void SetCollisionMethod(int step);
    int GetCollisionMethod();

    int* collisionStep;

private:
    Kandorix_IPrimitives(const Kandorix_IPrimitives&);
    Kandorix_IPrimitives& operator=(const Kandorix_IPrimitives&);
};

// ---------------------------------------------------------------------------
// GUI buttons
// ---------------------------------------------------------------------------
// Buttons, sliders, progress bars, check buttons and input boxes. Working
// controls live in five layers of 32 slots (IDs layer * 100 + slot + 1: 1..32,
// 101..132, ..., 401..432); 100 master slots (IDs 1000..1099) are never
// updated or drawn and serve as templates for clones. A control draws itself
// from "TILB2" tile blocks named after it: name + "_n" (Normal), "_p"
// (Pressed; also the slider knob, the empty progress cell and the checked
// look), "_o" (Disabled) and, for a complex button, "_s" (Selected). Its
// definition is stored as a "BUT" block. Results: IDs or -1, 1/0 flags.
class Kandorix_CFont;
class cInternalButton;

enum IButtonType {
    BUTTON_NORMAL = 1,       // pressable; selection rectangle when selected
    BUTTON_ICON = 2,         // the same as BUTTON_NORMAL (deprecated)
    BUTTON_COMPLEX = 4,      // pressable; own Selected image
    BUTTON_SLIDER = 8,       // knob dragged with the mouse; value 0..range
    BUTTON_PROGRESSBAR = 16, // row of `range` cells, `value` of them full
    BUTTON_CHECK = 32,       // toggles between unchecked (1) and checked (4)
    BUTTON_INPUTBOX = 64     // text typed while the mouse rests on it
};

enum IButtonState {
    BUTTON_STATE_NORMAL = 1,
    BUTTON_STATE_SELECTED = 2,  // mouse over, no mouse button held
    BUTTON_STATE_PRESSED = 4,   // left button or associated key held
    BUTTON_STATE_ACTION = 8,    // the control fires
    BUTTON_STATE_DISABLED = 16  // not updated; drawn with "_o"
};

typedef void (*IButtonFunction)(void* param1, void* param2);

// The definition of a control, given to Create and Save and filled by
// LoadHeader. Stored as the 24 bytes of a "BUT" block (little-endian): the
// callback's low 32 bits at 0 (never called back after loading: LoadHeader
// and Load give a null callback), key 4, type 6, reserved1 7, colorselect 8,
// xposition 12, yposition 14, range 16, reserved2 18, value 20.
struct IButtonNew {
    IButtonFunction function;  // run when the control fires; null = none
    Uint16 key;                // SDL key code that presses it, 0 = none (at most 321 to be saved)
    Uint8 type;                // IButtonType
    Uint8 reserved1;           // kept unchanged
    Uint32 colorselect;        // 0x00RRGGBB selection rectangle, 0 = none; 0xFFFFFFFF is refused
    Sint16 xposition;          // x and y both 0: the control stays at (0, 0)
    Sint16 yposition;
    Sint16 range;              // slider and progress bar maximum (0..255 to be saved)
    Uint16 reserved2;          // kept unchanged
    Sint32 value;              // slider and progress bar start value (0..range to be saved)
};

class KANDORIX_API Kandorix_IButton {
public:
    Kandorix_IButton();
    ~Kandorix_IButton();

    // Layers: SetLayer(0..4) shows that layer alone and makes it the one in
    // which Create, Clone and RemoveAll work; other values are ignored.
    void SetLayer(char layer);
    void SetLayerVisibility(char layer, char visible);
    int GetNum();  // working controls
    void Remove(int id);
    void RemoveAll();  // the current layer's working controls
    // One master (1000..1099, or 0 for 1000), or every master for a negative id.
    void RemoveMaster(int id);

    // State machine: the main loop runs it once per logic frame after the
    // input refresh; applications need not call it.
    void Update();
    // Paints the shown layers when a repaint was asked for (always on a
    // double-buffered screen), runs the callbacks of controls that fired and
    // returns the ID of the last one, else -1. Call it from the render callback.
    int Draw();
    void ForceDraw();
    int WhoIsSelected();  // the control the user is on, or -1

    // Controls from definitions and "TILB2" images of an archive (a handle
    // or a file opened for the call); master 0: into the current layer,
    // otherwise into a master slot. The ID, or -1.
    int Create(IButtonNew* def, const char* name, unsigned char master, int dpf);
    int Create(IButtonNew* def, const char* name, unsigned char master, const char* file);
    int Clone(int masterID);  // a working copy of a master in the current layer
    // "BUT" blocks. LoadHeader: 1 or 0. Load: the new control's ID, or -1.
    // Save: the stored size (above 0); -1 the name exists; 0 bad arguments or
    // failure; -2/-3/-4/-5 the "_n"/"_p"/"_o"/"_s" image is missing; -6 key
    // above 321; -7 slider or progress bar range above 255 or value outside
    // 0..range. Save into a file creates the archive when it is missing.
    // Delete removes the "BUT" block and the control's image blocks: 1 or 0.
    int LoadHeader(int dpf, const char* name, IButtonNew* out);
    int LoadHeader(const char* file, const char* name, IButtonNew* out);
    int Load(int dpf, const char* name, unsigned char master);
    int Load(const char* file, const char* name, unsigned char master);
    int Save(int dpf, const char* name, IButtonNew* def);
    int Save(const char* file, const char* name, IButtonNew* def);
    int Delete(int dpf, const char* name);
    int Delete(const char* file, const char* name);

    // Properties of one control by ID. Setters ignore IDs that name no used
    // control; getters answer them with 0, -1 or null.
    int GetColorSelect(int id);
    void SetColorSelect(int id, int color);  // a pixel value of the screen's format
    void SetColorSelect(int id, int r, int g, int b);
    int GetKey(int id);
    void SetKey(int id, int key);
    int GetState(int id);  // a check button: 1 unchecked, 4 checked, 16 disabled
    void SetState(int id, char state);
    int GetRange(int id);  // slider and progress bar only
    int GetValue(int id);
    void SetValue(int id, int value);  // clamped to 0..range
    void SetVisible(int id, unsigned char visible);
    void SetFunction(int id, IButtonFunction fn, void* param1, void* param2);
    char* GetName(int id);
    void SetName(int id, const char* name);  // at most 24 characters are kept
    char* GetText(int id);                   // input boxes only
    void SetText(int id, const char* text);  // cut to 31 characters and to what fits
    void SetTextRect(int id, SDL_Rect* rect);  // relative to the control
    void SetTextFont(int id, Kandorix_CFont* font);  // the font stays the application's
    void SetPosition(int id, int x, int y);
    // Images by state (1 Normal, 2 Selected, 4 Pressed, 16 Disabled; the
    // setters take 0 for all of them). Clones share their master's images.
    SDL_Surface* GetSurface(int id, int state);
    int GetColorKey(int id, int state);
    int GetAlpha(int id, int state);  // 256 = per-pixel alpha
    void SetColorKey(int id, int state, int key);  // -1 removes it
    void SetColorKey(int id, int state, int r, int g, int b);
    void SetAlpha(int id, int state, int alpha);
    // The number of controls (masters and working ones); mode not 0 also
    // dumps the table to the log.
    int Info(int mode);

    cInternalButton* IInternal;

private:
    Kandorix_IButton(const Kandorix_IButton&);
    Kandorix_IButton& operator=(const Kandorix_IButton&);
};

// ---------------------------------------------------------------------------
// Screen effects
// ---------------------------------------------------------------------------
class cInternalScreenFX;

// Fades, per-frame effects, in-place filters and transforms of surface areas.
// One instance, IScreenFX; an object made while IPrimitives is empty creates
// the primitives interface itself and deletes it again with itself.
class KANDORIX_API Kandorix_IScreenFX {
public:
    Kandorix_IScreenFX();
    ~Kandorix_IScreenFX();

    // Blocking fades of a screen area (null: the whole screen) into an area of
    // an image (null: the whole image) or into a colour, over about ms
    // milliseconds; 1 after the last frame, 0 without a screen or image.
    int FadeToImage(SDL_Surface* image, Uint32 ms, SDL_Rect* screenArea = 0, SDL_Rect* imageArea = 0);
    int FadeToColor(Uint8 r, Uint8 g, Uint8 b, Uint32 ms, SDL_Rect* screenArea = 0);

    // One of the per-frame effects from src into dst, meant to run once per
    // shown frame: 1 posterise, 2 wave, 3 mosaic, 4 channel stripes, 5 row
    // jitter, 6 negative, 7 grey, 8 dark grey, 9 black and white, 10..12 tints
    // (hue 40, 110, 240). The wave and the mosaic move with a phase that every
    // call advances. Other numbers draw nothing.
    void RenderFX(SDL_Surface* src, SDL_Surface* dst, int fx);

    // In-place filters: 1 when the surface was processed, 0 when refused.
    // Blur and Noise take a level 0..100, GammaCorrect percentages 0..255.
    int Blur(SDL_Surface* surface, int level);
    int Noise(SDL_Surface* surface, int level);
    int GammaCorrect(SDL_Surface* surface, int percentR, int percentG, int percentB);

    // Transforms of an area of src (null: all of it). Without dst they return
    // a new software surface that the caller frees; with dst they draw into it
    // at pos (null: 0, 0), centred on the area as it would have been drawn
    // there (Flip and Mirror: not centred), and return dst. Null on refusal.
    // A negative size mirrors; smooth asks for bilinear sampling (32 bpp);
    // angles are degrees, counter-clockwise on the screen.
    SDL_Surface* Resize(SDL_Surface* src, SDL_Rect* area, int smooth, int width, int height, SDL_Surface* dst = 0,
                        SDL_Rect* pos = 0);
    SDL_Surface* Resize(SDL_Surface* src, SDL_Rect* area, int smooth, double zoomX, double zoomY,
                        SDL_Surface* dst = 0, SDL_Rect* pos = 0);
    SDL_Surface* RotateResize(SDL_Surface* src, SDL_Rect* area, int smooth, double angle, double zoom,
                              SDL_Surface* dst = 0, SDL_Rect* pos = 0);
    SDL_Surface* Rotate(SDL_Surface* src, SDL_Rect* area, int smooth, double angle, SDL_Surface* dst = 0,
                        SDL_Rect* pos = 0);
    SDL_Surface* Flip(SDL_Surface* src, SDL_Rect* area, SDL_Surface* dst = 0, SDL_Rect* pos = 0);    // upside down
    SDL_Surface* Mirror(SDL_Surface* src, SDL_Rect* area, SDL_Surface* dst = 0, SDL_Rect* pos = 0);  // left to right

    cInternalScreenFX* IInternal;
    Uint8 bOwnPrimitives;  // this object created IPrimitives

private:
    Kandorix_IScreenFX(const Kandorix_IScreenFX&);
    Kandorix_IScreenFX& operator=(const Kandorix_IScreenFX&);
};

// ---------------------------------------------------------------------------
// Sprites
// ---------------------------------------------------------------------------
// An animated image cut from one sheet: every row is one animation, every
// cell of a row one frame. Animations are addressed by their status code
// (a direction in the high byte, an index in the low byte) and, in the
// property calls, by id 1..number of animations. Stored in archives as
// "SPR2" blocks; older "SPR" blocks are upgraded in the archive on loading.
// A clone (slave) shares its master's sheet; once its master is deleted or
// cleaned, a slave logs an error and draws nothing.
enum AnimType { ANIM_LOOP = 2, ANIM_PINGPONG = 4, ANIM_ONESHOT = 8 };

// Special effects of a sprite, made by IScreenFX's transforms.
enum SpriteEffect {
    SPRITE_FX_NONE = 0,
    SPRITE_FX_FLIP = 1,          // upside down
    SPRITE_FX_MIRROR = 2,        // left to right
    SPRITE_FX_RESIZE = 3,        // zoom x, zoom y
    SPRITE_FX_ROTATE = 4,        // degrees
    SPRITE_FX_ROTATERESIZE = 5   // degrees, zoom
};

// Direction byte of a status code, as status = direction + index.
enum AnimStatus {
    ANIM_NORMAL = 0x8000,
    ANIM_UP = 0x4000,
    ANIM_DOWN = 0x2000,
    ANIM_LEFT = 0x1000,
    ANIM_RIGHT = 0x0800,
    ANIM_UPLEFT = 0x0400,
    ANIM_UPRIGHT = 0x0200,
    ANIM_DOWNLEFT = 0x0100,
    ANIM_DOWNRIGHT = 0xC000
};

// Passed to SetAnimProperties for a field that keeps its value.
#define UNCHANGED_ANIM_FIELD 0xAAA

class cInternalSprite;

class KANDORIX_API Kandorix_CSprite {
public:
    Kandorix_CSprite();
    ~Kandorix_CSprite();

    // Number of animations, 0 on failure. Cells are at least 8 x 8 pixels;
    // the caller keeps its surface.
    int Create(SDL_Surface* surface, const char* name, int frameW, int frameH);
    int Create(const char* imagefile, const char* name, int frameW, int frameH);  // BMP or PNG
    int Clone(Kandorix_CSprite* master);
    int Load(int dpf, const char* name, const char* type);
    int Load(const char* file, const char* name, const char* type);
    int Save(int dpf, const char* type);  // the archive's AddData result: test for > 0
    int Save(const char* file, const char* type);  // creates the archive when missing
    void Clean();
    void Info();

    char* GetName();
    void SetName(const char* name);
    SDL_Surface* GetSurface();
    void GetOffset(int* w, int* h);  // the frame size
    int GetColorKey();               // -1 = none
    void SetColorKey(int key);
    void SetColorKey(int r, int g, int b);
    int GetAlpha();  // -1 empty, 256 per-pixel alpha
    void SetAlpha(int alpha);

    // Advances the animation by time and draws the current frame at the
    // position less the hot spot onto dst (null = the screen): 1 the frame
    // changed, 2 it did not, 3 paused; 0 when nothing could be drawn.
    int Draw(SDL_Surface* dst);
    // smooth > 0 moves from the present position to (x, y) across the logic
    // frame, drawn by the main loop's fractional logic time.
    void SetPosition(int x, int y, int smooth);
    int GetPosX();
    int GetPosY();
    void SetAnimFactor(float factor);  // frame times are divided by it
    void Pause();
    void Resume();
    int IsFinished();
    int GetFrame();
    int GetAnim();
    int SelectAnim(int status);
    int SelectFrame(int frame);
    void GetAnimProperties(int id, unsigned short* type, unsigned short* status, unsigned short* frames, short* hotX,
                           short* hotY, unsigned short* startFrame, unsigned short* endFrame);
    int SetAnimProperties(int id, unsigned short type, unsigned short status, short hotX, short hotY,
                          unsigned short startFrame, unsigned short endFrame);
    void GetFrameProperties(int id, int frame, unsigned int* ms);  // frames count from 1
    int SetFrameProperties(int id, int frame, unsigned int ms);   // frame 0: every frame
    // Auto-restore puts back the screen under the sprite's last drawing
    // before it draws again (on by default on a single-buffered screen).
    void AutoRestore(char on);

    // A special effect (SpriteEffect) shows the current frame transformed;
    // mode is the smoothing flag (0 or 1) of Resize, Rotate and
    // RotateResize; param1 is the zoom x or the angle in degrees, param2 the
    // zoom y or the zoom. Numbers outside 0..5 are ignored. New parameters
    // for the effect already set show from the next frame change.
    void SetEffect(int effect, int mode, double param1, double param2);
    // Collision step of this sprite's tests (as IPrimitives'); -1 = theirs.
    void SetCollisionMethod(int method);
    int GetCollisionMethod();
    // 1 when the current image (effect included) touches the solid pixels of
    // surface placed at rect (x, y its place on the screen, w, h the tested
    // size from its top-left), or of the other sprite's current image. A
    // coordinate of -1 means where that sprite was last drawn; debug draws
    // the boxes on the screen.
    int Collision(SDL_Surface* surface, SDL_Rect* rect, short x, short y, unsigned char debug);
    int Collision(Kandorix_CSprite* other, short x1, short y1, short x2, short y2, unsigned char debug);

    cInternalSprite* IInternal;

private:
    Kandorix_CSprite(const Kandorix_CSprite&);
    Kandorix_CSprite& operator=(const Kandorix_CSprite&);
};

// ---------------------------------------------------------------------------
// Sound
// ---------------------------------------------------------------------------
// Sound effects and music over SDL_mixer. Sounds live in `tSound` (ids 0..255),
// music in `tMusic` (ids 0..31); loaders return the id or -1. Sounds and music
// load from "SND"/"MUS" archive blocks, from files or (music) from memory.
// Buffers a music slot releases come from new[] (archive block data is so).
struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

#define SOUND_SLOTS 256
#define MUSIC_SLOTS 32

// A music slot. Ogg Vorbis music (kind 0) is decoded when loaded; other
// formats (tracker modules, kind 1) are kept as file bytes and decoded when
// played, one such music at a time. The slot owns its stream, the byte buffer
// behind it and its music.
struct sMusicSlot {
    Uint16 used;
    Uint8 kind;       // 0 streamed (Ogg Vorbis), 1 deferred (modules)
    Uint8 decoded;    // deferred: a decode was attempted and not freed since
    Mix_Music* music;
    SDL_RWops* stream;  // memory stream over the file bytes
};

// What the Info operations tell of a sound or music without playing it.
struct sAudioType {
    char type[5];      // "WAV", "AIFF", "OGG", "VOC"; music: "OGG", "IT", "XM", "S3M", "MOD"
    Uint8 channels;    // 0 for modules
    Uint16 format;     // sounds: SDL audio format; Ogg music: nominal kbit/s; modules: 0
    Uint32 frequency;  // 0 for modules
    Uint32 size;       // bytes of the block or file
};

extern KANDORIX_API Mix_Chunk* tSound[SOUND_SLOTS];
extern KANDORIX_API sMusicSlot tMusic[MUSIC_SLOTS];

// Table entries: free a slot (isSound 1: sound, 0: music; an id outside the
// table or an empty slot is left alone), store a decoded chunk, store music
// bytes (on success the slot owns the buffer). Insertions return the id or -1.
KANDORIX_API void HandleDelete(int id, int isSound);
KANDORIX_API int HandleSoundInsert(Mix_Chunk* chunk);
KANDORIX_API int HandleMusicInsert(char* buffer, int length);

// The library's Ogg Vorbis reader over a stream (null when the data is not a
// Vorbis stream; the stream is then closed). OGG_free releases the reader and
// closes the stream; the bytes behind a memory stream stay the caller's, to
// release after OGG_free.
struct OGG_music;
extern "C" {
KANDORIX_API OGG_music* OGG_load(SDL_RWops* stream);
KANDORIX_API void OGG_free(OGG_music* music);
}

class KANDORIX_API Kandorix_ISoundFX {
public:
    Kandorix_ISoundFX();
    ~Kandorix_ISoundFX();

    // Device. Init(): 1 opened from the configuration, 0 audio disabled there,
    // -1 the mixer failed. Init(frequency, ...): 1 or 0. Every other operation
    // does nothing (and returns 0) while the device is closed.
    void NoInit();
    int Initialized();
    char Init();
    char Init(int frequency, unsigned short format, int channels, int chunksize);
    void Quit();
    void QuerySpec(int* frequency, unsigned short* format, int* channels);
    void AllocateChannels(int n);

    // Loading: the id, or -1.
    int SoundLoad(int dpf, const char* name);
    int SoundLoad(const char* dpfName, const char* name);
    int SoundLoad(const char* file);
    int MusicLoad(int dpf, const char* name);
    int MusicLoad(const char* dpfName, const char* name);
    int MusicLoad(const char* file);
    void SoundFree(int id);
    void MusicFree(int id);

    // Information without playing (the device need not be open): 1 or 0.
    // dpf 0 names a plain file in name.
    int SoundInfo(int dpf, const char* name, sAudioType* info);
    int SoundInfo(const char* dpfName, const char* name, sAudioType* info);
    int MusicInfo(int dpf, const char* name, sAudioType* info);
    int MusicInfo(const char* dpfName, const char* name, sAudioType* info);

    // Files into blocks (the AddData result, or 0) and blocks back into files
    // (1 or 0; out null = the block name, a dot and the format name).
    int SoundImport(int dpf, const char* name, const char* file);
    int SoundImport(const char* dpfName, const char* name, const char* file);
    int MusicImport(int dpf, const char* name, const char* file);
    int MusicImport(const char* dpfName, const char* name, const char* file);
    int Export(int dpf, const char* name, char isMusic, const char* out);
    int Export(const char* dpfName, const char* name, char isMusic, const char* out);

    // Channels and music: the mixer's own controls, numbers and results
    // (channel -1 is every channel; the controls that name one channel
    // refuse a number below -1).
    void SoundPlay(int channel, int id, int loops);
    void SoundVolume(int id, int volume);
    int ChannelFadeIn(int channel, int id, int loops, int ms);
    int ChannelFadeOut(int channel, int ms);
    void ChannelPause(int channel);
    void ChannelResume(int channel);
    int ChannelIsPaused(int channel);
    void ChannelStop(int channel);
    void ChannelVolume(int channel, int volume);
    int IsPlaying(int channel);
    int IsPlaying();
    // 0 started (also: device closed or slot unused), -1 the mixer refused
    // or could not convert the Ogg music to the device's format.
    int MusicPlay(int id, int loops);
    int MusicFadeIn(int id, int loops, int ms);
    int MusicFadeOut(int ms);
    void MusicPause();
    void MusicResume();
    int MusicIsPaused();
    void MusicRewind();
    void MusicStop();
    void MusicVolume(int volume);

    int bInit;  // 1 while the device is open through this interface

private:
    Kandorix_ISoundFX(const Kandorix_ISoundFX&);
    Kandorix_ISoundFX& operator=(const Kandorix_ISoundFX&);
};

// ---------------------------------------------------------------------------
// MPEG video
// ---------------------------------------------------------------------------
// Blocking MPEG-1 playback to the screen: the video's own or a chosen size,
// a given or centred place, an optional bilinear filter, a per-frame effect of
// IScreenFX->RenderFX (0 and 5: none) and a callback once per shown frame
// with the last key pressed. With the sound system open the sound track plays
// through the mixer. Escape or closing the window ends a playback early (the
// close request is handed back to the application's event queue); so does a
// callback that calls Kandorix.Quit(), after which PlayMPEG returns 1.
class KANDORIX_API Kandorix_IVideo {
public:
    Kandorix_IVideo();
    ~Kandorix_IVideo();

    void SetScale(int w, int h);     // ignored while a video plays; negative = 0 = the video's own
    void SetPosition(int x, int y);  // below 0: centred on that axis at the first frame
    void SetFX(int fx);
    void SetFunction(void (*f)(int key));
    // 1 after a playback (also one the user stopped), 0 when it cannot start.
    int PlayMPEG(const char* file, char sound, char filter);

private:
    Kandorix_IVideo(const Kandorix_IVideo&);
    Kandorix_IVideo& operator=(const Kandorix_IVideo&);
};

// Playback settings and state. While a video plays, the decoder's thread
// reads and writes them under the video's lock, which is also held around
// each call of EachFrame; iCurrentFrame is changed atomically.
extern KANDORIX_API SDL_Rect rPosition;          // place and size on the screen
extern KANDORIX_API int iFXVideo;                // RenderFX effect of every frame
extern KANDORIX_API void (*EachFrame)(int key);  // per-frame callback, null for none
extern KANDORIX_API SDL_Surface* sBackbuffer1;   // the decoder's frame while playing, else null
extern KANDORIX_API SDL_Surface* sBackbuffer2;   // the effect's frame while playing, else null
extern KANDORIX_API int iCurrentFrame;           // frames shown since the playback started
extern KANDORIX_API int iOldFrame;               // iCurrentFrame at the last EachFrame

// The mixer's music hook during a playback (data: the decoder) and the
// decoder's display callback.
KANDORIX_API void AudioHookMPEG(void* data, unsigned char* stream, int len);
KANDORIX_API void VideoHookMPEG(SDL_Surface* frame, int x, int y, unsigned int w, unsigned int h);

// ---------------------------------------------------------------------------
// Network
// ---------------------------------------------------------------------------
// A TCP server and client over SDL_net. Both exchange DataNets: a 12-byte
// header (type, command, aux, size, checksum) and an optional payload. The
// checksum, the scrambling and the sequence values are integrity checks, not
// security: use the network on a trusted link, or below a secure channel.
#define DN_SYSTEM ' '
#define DN_USER '@'

// System commands.
#define DN_LOGIN '&'
#define DN_LOGIN_ACCEPTED '$'
#define DN_LOGIN_DENIED '"'
#define DN_CLIENT_JOINED '('
#define DN_QUIT_CLIENT '*'
#define DN_CLOSE_SERVER ','
#define DN_CLIENTS_INFO '.'
#define DN_PING '0'

// User data: what a client receives (SendData sends 'B' for mode 1, else 'H').
#define DN_DATA '@'
#define DN_DATA_VALIDATED 'D'
#define DN_DATA_DENIED 'F'

// ReceiveData's result when nothing waits and the client no longer runs.
#define DN_CLOSED 0x80

// One entry of the client list.
struct sClientInfo {
    char szName[16];     // NUL-terminated
    Uint32 uIP;          // host byte order, first octet most significant; 0 = free
    Sint32 iPing;        // last round trip in ms
    Sint32 iPingAverage; // the last ten round trips summed, divided by 10
};

// The server's validation of user data: 1 relay it, 0 refuse it, else drop it.
// It runs on the server's thread, where Kandorix.Quit() is refused and
// INetwork->Quit() only stops the server (it ends when the callback returns);
// close the network from the application's thread.
typedef int (*CoreServerCallback)(void* data, int size);

class cInternalNetwork;

class KANDORIX_API Kandorix_INetwork {
public:
    Kandorix_INetwork();
    ~Kandorix_INetwork();

    int Init(char logMode);  // log mode of "Network.log" and the threads' logs
    void Quit();
    int IsServer();
    int IsClient();
    unsigned int GetMyIP();
    char* GetMyUserName();
    // The last client list received; the copy stays valid until the next call.
    int GetClientsInfo(sClientInfo** list);
    void Info();
    void SetTimeOut(int ms);  // connect time-out, at least 500 ms

    // Server: blocking non-zero returns only when the server has ended.
    void SetCoreServerCallback(CoreServerCallback cb);
    int CreateServer(unsigned short port, unsigned int password, unsigned char blocking);

    // Client: one connection per process.
    int ConnectTo(const char* host, unsigned short port, const char* name, unsigned int password);
    int SendData(const char* data, int size, char mode);
    int QueryClientsInfo();
    int QueryKillServer();
    int QueryKillClient();
    // The oldest waiting DataNet's command (its payload and size through the
    // arguments; release the payload with FreeData), 0 when none waits, or
    // DN_CLOSED when none waits and the client has stopped.
    int ReceiveData(char** data, unsigned int* size);
    void FreeData(char*& data);

private:
    Kandorix_INetwork(const Kandorix_INetwork&);
    Kandorix_INetwork& operator=(const Kandorix_INetwork&);
};

// The network's state object, made and owned by the INetwork object.
extern KANDORIX_API cInternalNetwork* IInternal;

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
