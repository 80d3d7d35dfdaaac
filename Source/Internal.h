// Private declarations shared by the library's sources: the private classes
// that more than one file reaches, little-endian field helpers for every
// on-disk and on-wire record, and small holders that release foreign
// resources on every return path. Nothing here is part of the public header.
#ifndef KANDORIX_INTERNAL_H
#define KANDORIX_INTERNAL_H

#include "Kandorix.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

class TiXmlDocument;
class TiXmlElement;

// The middle dot that opens every log message (ISO-8859-1 byte 0xB7) is
// written as "\xB7" in the message literals.

// ---------------------------------------------------------------------------
// Main object's private part
// ---------------------------------------------------------------------------
struct sXMLSlot {
    TiXmlDocument* doc;
    TiXmlElement* node;
};

class cInternalMain {
public:
    Uint8* keystate;
    char szVersion[64];
    char szCopyright[32];
    Uint32* pCRCTable;
    Uint32 mt[624];
    int mti;
    sXMLSlot xml[10];
    Uint8 bInit;
    Uint8 bCRCReady;
    RenderCallback pRenderCallback;
    int iLogicState;
    Uint32 iLogicTicks;
    Uint32 iLogicPrevTicks;
    int iLogicPending;
    // Pacing accumulators are kept in double precision: in single precision
    // the logic clock drifts after minutes and stops after hours.
    double fElapsed;
    double fFramesDue;
    double fLogicTime;
    Uint32 iRenderTicks;
    Uint32 iRenderPrevTicks;
    double fRenderTime;

    int GetCPUFeatures();
    void InitCRC32();

    // Main-loop helpers (01_Main.cpp).
    void RefreshInput(Kandorix_Main* owner);
    void RenderStep(Kandorix_Main* owner);
};

// Frees every document still open in the XML slots (04_XML.cpp).
void CloseXMLSlots(cInternalMain* in);

// ---------------------------------------------------------------------------
// Little-endian fields: every stored record is read and written through these.
// ---------------------------------------------------------------------------
static inline void PutLE16(unsigned char* p, uint16_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
static inline void PutLE32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}
static inline uint16_t GetLE16(const unsigned char* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
static inline uint32_t GetLE32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// ---------------------------------------------------------------------------
// Resource holders
// ---------------------------------------------------------------------------
class FileHolder {
public:
    explicit FileHolder(FILE* f = 0) : fp(f) {}
    ~FileHolder() { Reset(0); }
    void Reset(FILE* f) {
        if (fp) fclose(fp);
        fp = f;
    }
    FILE* Release() {
        FILE* f = fp;
        fp = 0;
        return f;
    }
    FILE* fp;

private:
    FileHolder(const FileHolder&);
    FileHolder& operator=(const FileHolder&);
};

class FdHolder {
public:
    explicit FdHolder(int f = -1) : fd(f) {}
    ~FdHolder() { Reset(-1); }
    void Reset(int f) {
        if (fd >= 0) close(fd);
        fd = f;
    }
    int Release() {
        int f = fd;
        fd = -1;
        return f;
    }
    int fd;

private:
    FdHolder(const FdHolder&);
    FdHolder& operator=(const FdHolder&);
};

class SurfaceHolder {
public:
    explicit SurfaceHolder(SDL_Surface* s = 0) : surface(s) {}
    ~SurfaceHolder() { Reset(0); }
    void Reset(SDL_Surface* s) {
        if (surface) SDL_FreeSurface(surface);
        surface = s;
    }
    SDL_Surface* Release() {
        SDL_Surface* s = surface;
        surface = 0;
        return s;
    }
    SDL_Surface* surface;

private:
    SurfaceHolder(const SurfaceHolder&);
    SurfaceHolder& operator=(const SurfaceHolder&);
};

// Bounded copy that always terminates (n is the destination's size).
static inline void CopyBounded(char* dst, const char* src, size_t n) {
    if (n == 0) return;
    if (!src) src = "";
    size_t len = strnlen(src, n - 1);
    memcpy(dst, src, len);
    dst[len] = 0;
}

#endif
