// The software mouse cursor: up to 32 cursor images, one of them drawn on the
// screen once per rendered frame, and the background save/restore that every
// drawing onto the screen goes through so the cursor never smears.
#include "graphics/Graphics.h"

#include <math.h>
#include <new>
#include <stdint.h>

#define CURSOR_SLOTS 32

// Private state of the cursor interface. Each per-slot array is indexed by cursor id; a slot is in
// use exactly when its sCursor entry is non-null, and its sBackground buffer has the same size as
// that image. cCurrent is the selected slot or -1.
class cInternalCursor {
public:
    Uint8 bVisible;
    Uint8 bInit;
    // Set by Init only for screens without SDL_DOUBLEBUF. While it is 0, Protecting() is false, so
    // CopyBG and RestoreBG do nothing and Update blits the cursor on every call.
    Uint8 bAutoRestore;
    // Means the selected slot's background buffer holds the screen under rCurrent. Delete and
    // Invalidate clear it; CopyBG sets it.
    Uint8 bBGSaved;
    // Set by UpdateVars when the whole-pixel position changes, and cleared only by RestoreBG. A
    // move therefore stays pending until the old spot has been restored.
    Uint8 bMoved;
    SDL_Surface* sCursor[CURSOR_SLOTS];
    SDL_Surface* sBackground[CURSOR_SLOTS];
    Sint8 cType[CURSOR_SLOTS];
    Sint8 cCurrent;
    float fMouseX, fMouseY;
    // Start point of the smoothing interpolation, set by SaveCoordinates.
    float fSavedX, fSavedY;
    float fPosX, fPosY;
    float fOldPosX, fOldPosY;
    Uint8 bSmooth;
    SDL_Rect rClip;
    // Where the cursor is drawn now (rCurrent) and where it was at the previous UpdateVars
    // (rPrevious). Both carry the image's size.
    SDL_Rect rCurrent;
    SDL_Rect rPrevious;
    int iRedraw;

    // cCurrent starts at -1, so Selected() returns null and nothing draws until a cursor is
    // selected. Smoothing starts on.
    cInternalCursor() {
        bVisible = bInit = bAutoRestore = bBGSaved = bMoved = 0;
        for (int i = 0; i < CURSOR_SLOTS; ++i) {
            sCursor[i] = 0;
            sBackground[i] = 0;
            cType[i] = 0;
        }
        cCurrent = -1;
        fMouseX = fMouseY = fSavedX = fSavedY = fPosX = fPosY = fOldPosX = fOldPosY = 0.0f;
        bSmooth = 1;
        memset(&rClip, 0, sizeof(rClip));
        memset(&rCurrent, 0, sizeof(rCurrent));
        memset(&rPrevious, 0, sizeof(rPrevious));
        iRedraw = 0;
    }

    // Returns the lowest free slot, or -1 when all 32 slots are in use.
    int SearchEmpty() const {
        for (int i = 0; i < CURSOR_SLOTS; ++i)
            if (!sCursor[i]) return i;
        return -1;
    }
    // The selected cursor's image, or null when none is selected.
    SDL_Surface* Selected() const {
        if (cCurrent < 0 || cCurrent >= CURSOR_SLOTS) return 0;
        return sCursor[(int)cCurrent];
    }
    // Background protection is only meaningful for a visible, selected cursor.
    int Protecting() const { return bInit && bVisible && bAutoRestore && Selected(); }
    int UpdateVars();
};

// Any type outside HOTSPOT_NORMAL..HOTSPOT_CENTER snaps to the nearer end of that range, so every
// stored cType is one that HotSpotOffset knows.
static inline Sint8 ClampType(int type) {
    if (type < HOTSPOT_NORMAL) return HOTSPOT_NORMAL;
    if (type > HOTSPOT_CENTER) return HOTSPOT_CENTER;
    return (Sint8)type;
}

// char may be signed, so negative ids are rejected here along with ids of 32 and above.
static inline int ValidId(char id) { return id >= 0 && id < CURSOR_SLOTS; }

// Pointers are printed with their full width.

// Offset of the image's top-left corner from the mouse position.
static void HotSpotOffset(int type, int w, int h, int* dx, int* dy) {
    *dx = 0;
    *dy = 0;
    // Example: a 15x15 image with HOTSPOT_CENTER gives dx = dy = -7, which puts pixel (7,7) on the
    // mouse. HOTSPOT_XY gives -15 on both axes, which puts the image just above and to the left of
    // the mouse.
    switch (type) {
        case HOTSPOT_X: *dx = -w; break;
        case HOTSPOT_Y: *dy = -h; break;
        case HOTSPOT_XY: *dx = -w; *dy = -h; break;
        case HOTSPOT_CENTER: *dx = -(w >> 1); *dy = -(h >> 1); break;
        default: break;
    }
}

static const char* HotSpotText(int type) {
    switch (type) {
        case HOTSPOT_X: return "Hot spot X on width size";
        case HOTSPOT_Y: return "Hot spot Y on height size";
        case HOTSPOT_XY: return "Hot spot X/Y on width/height sizes";
        case HOTSPOT_CENTER: return "Center";
        default: return "Normal";
    }
}

// The image's top-left pixel, the default transparent colour of a cursor.
// The primitives exist whenever the cursor does (both live from Init to Quit).
static Uint32 TopLeftPixel(SDL_Surface* s) { return IPrimitives ? IPrimitives->GetPixel(s, 0, 0, 1) : 0; }

// Works out the drawing rectangles for the selected cursor. The return value is the pending-move
// flag, not only this call's move, so Update still erases a position that was never restored.
int cInternalCursor::UpdateVars() {
    SDL_Surface* img = Selected();
    if (!img) return 0;
    // The old position must be saved before the new one is computed; rPrevious is built from it
    // below.
    fOldPosX = fPosX;
    fOldPosY = fPosY;
    // rClip.w and rClip.h are the largest allowed x and y, not a width.
    if (Kandorix.mouseX < rClip.x) Kandorix.mouseX = rClip.x;
    if (Kandorix.mouseX > rClip.w) Kandorix.mouseX = rClip.w;
    if (Kandorix.mouseY < rClip.y) Kandorix.mouseY = rClip.y;
    if (Kandorix.mouseY > rClip.h) Kandorix.mouseY = rClip.h;
    fMouseX = (float)Kandorix.mouseX;
    fMouseY = (float)Kandorix.mouseY;
    if (bSmooth) {
        float logic = Kandorix.GetLogicTime();
        // t is the fractional part of the logic time. Example: logic time 3.25, saved x 100, mouse
        // x 200 gives fPosX = 200*0.25 + 100*0.75 = 125.
        float t = logic - floorf(logic);
        fPosX = fMouseX * t + fSavedX * (1.0f - t);
        fPosY = fMouseY * t + fSavedY * (1.0f - t);
    } else {
        fPosX = fMouseX;
        fPosY = fMouseY;
    }
    rCurrent.w = rPrevious.w = (Uint16)img->w;
    rCurrent.h = rPrevious.h = (Uint16)img->h;
    int dx, dy;
    HotSpotOffset(cType[(int)cCurrent], img->w, img->h, &dx, &dy);
    // floorf rounds down for negative positions as well. Example: -0.5 becomes -1, where a plain
    // cast would give 0.
    int x = (int)floorf(fPosX), y = (int)floorf(fPosY);
    int ox = (int)floorf(fOldPosX), oy = (int)floorf(fOldPosY);
    rCurrent.x = (Sint16)(x + dx);
    rCurrent.y = (Sint16)(y + dy);
    rPrevious.x = (Sint16)(ox + dx);
    rPrevious.y = (Sint16)(oy + dy);
    // Only whole-pixel changes count as a move. Sub-pixel interpolation that lands on the same
    // pixel causes no redraw.
    if (x != ox || y != oy) bMoved = 1;
    return bMoved;
}

// If this allocation fails, IInternal stays null and every public method returns without doing
// anything.
Kandorix_ICursor::Kandorix_ICursor() : IInternal(new (std::nothrow) cInternalCursor) {
    if (!IInternal) ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [ICursor] Error: not enough memory.\n");
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ICursor] Interfaz created.\n");
}

Kandorix_ICursor::~Kandorix_ICursor() {
    Close();  // frees every cursor image (nothing without the private part)
    delete IInternal;
    IInternal = 0;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ICursor] Interfaz deleted.\n");
}

void Kandorix_ICursor::Init() {
    if (!IInternal) return;
    SDL_Surface* scr = Kandorix.screen;
    if (!scr) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [ICursor->Init()] Error: Kandorix.screen was not initialized.\n");
        return;
    }
    cInternalCursor* in = IInternal;
    // Hides the system cursor and clips movement to 0..screen size. Leaving the double-buffer
    // check aside, this is the state that Create, Select and the other calls require.
    SDL_ShowCursor(0);
    in->rClip.w = (Uint16)scr->w;
    in->rClip.h = (Uint16)scr->h;
    SDL_WarpMouse((Uint16)(scr->w / 2), (Uint16)(scr->h / 2));
    in->bAutoRestore = (scr->flags & SDL_DOUBLEBUF) ? 0 : 1;
    in->bInit = 1;
}

// Deletes every slot, which also takes the selected cursor off the screen. It clears bInit, so
// creation and selection are refused until Init runs again.
void Kandorix_ICursor::Close() {
    if (!IInternal) return;
    SDL_ShowCursor(1);
    for (int i = 0; i < CURSOR_SLOTS; ++i) Delete((char)i);
    IInternal->bInit = 0;
}

// Builds the slot's image from a copy of the caller's surface; null on failure.
static SDL_Surface* CopyCursorImage(SDL_Surface* image) {
    // Copies the caller's surface. If the copy has neither per-pixel alpha nor a colour key, its
    // top-left pixel becomes the transparent colour.
    SDL_Surface* copy = ConvertSurfaceKeySafe(image, image->format, image->flags);
    if (!copy) return 0;
    CarryKeyAndAlphaFields(copy, image);
    int perPixel = HasPerPixelAlpha(image);
    if (!perPixel && image->format->colorkey == NO_COLORKEY)
        SDL_SetColorKey(copy, SDL_SRCCOLORKEY | SDL_RLEACCEL, TopLeftPixel(copy));
    return DisplayFormatStep(copy, perPixel, 0);
}

// The buffer that keeps the screen under the cursor. It must restore every
// pixel as saved, so it carries neither alpha nor a colour key.
static SDL_Surface* MakeBackground(SDL_Surface* copy) {
    // The buffer is made from the cursor copy, so it has the same size as the image. CopyBG's blit
    // of rCurrent therefore fills it exactly.
    SDL_Surface* bg = ConvertSurfaceKeySafe(copy, copy->format, copy->flags);
    if (!bg) return 0;
    SDL_SetAlpha(bg, 0, 255);
    SDL_SetColorKey(bg, 0, 0);
    SDL_FillRect(bg, 0, SDL_MapRGB(copy->format, 255, 0, 0));
    return bg;
}

// Returns the new slot id, or -1. The copy passes to the slot only through Release, after both
// surfaces exist, so a failure leaves the slot empty.
char Kandorix_ICursor::Create(SDL_Surface* image, char type) {
    if (!IInternal) return -1;
    cInternalCursor* in = IInternal;
    if (!in->bInit)
        return LogReturn((char)-1, LOG_LEVEL_ERROR,
                         " \xB7 [ICursor->Create(0x%lx,%d)] Error: ICursor was not initialized.\n", PtrValue(image),
                         type);
    if (!image) return -1;
    Sint8 t = ClampType(type);
    if (image->w <= 0 || image->h <= 0)
        return LogReturn((char)-1, LOG_LEVEL_ERROR,
                         " \xB7 [ICursor->Create(0x%lx,%d)] Error: the image has no pixels.\n", PtrValue(image), t);
    // A full table gives -1 without a log message.
    int slot = in->SearchEmpty();
    if (slot < 0) return -1;
    SurfaceHolder copy(CopyCursorImage(image));
    if (!copy.surface)
        return LogReturn((char)-1, LOG_LEVEL_ERROR,
                         " \xB7 [ICursor->Create(0x%lx,%d)] Error: the image could not be copied.\n", PtrValue(image),
                         t);
    SDL_Surface* bg = MakeBackground(copy.surface);
    if (!bg)
        return LogReturn((char)-1, LOG_LEVEL_ERROR,
                         " \xB7 [ICursor->Create(0x%lx,%d)] Error: the background buffer could not be made.\n",
                         PtrValue(image), t);
    in->sCursor[slot] = copy.Release();
    in->sBackground[slot] = bg;
    in->cType[slot] = t;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ICursor->Create(0x%lx,%d)] Info: cursor created.\n", PtrValue(image), t);
    return (char)slot;
}

// Loads a file and hands it to the surface overload. That overload copies the image, so the loaded
// surface can be dropped by its holder afterwards.
char Kandorix_ICursor::Create(const char* file, char type) {
    if (!IInternal) return -1;
    if (!IInternal->bInit)
        return LogReturn((char)-1, LOG_LEVEL_ERROR,
                         " \xB7 [ICursor->Create('%s',%d)] Error: ICursor was not initialized.\n", file ? file : "",
                         type);
    if (!file) return -1;
    Sint8 t = ClampType(type);
    SurfaceHolder image(IImage && file ? IImage->LoadIMG(file) : 0);
    if (!image.surface)
        return LogReturn((char)-1, LOG_LEVEL_ERROR,
                         " \xB7 [ICursor->Create('%s',%d)] Error: it was not possible to load the given image file.\n",
                         file, t);
    // The size test keeps TopLeftPixel from reading an empty surface; Create then rejects that
    // surface with its own message.
    if (!HasPerPixelAlpha(image.surface) && image.surface->w > 0 && image.surface->h > 0) {
        SDL_SetColorKey(image.surface, SDL_SRCCOLORKEY | SDL_RLEACCEL, TopLeftPixel(image.surface));
        SDL_SetAlpha(image.surface, 0, 255);
    }
    return Create(image.surface, t);
}

char Kandorix_ICursor::Load(int dpf, const char* name, char type) {
    if (!IInternal) return -1;
    if (!IInternal->bInit)
        return LogReturn((char)-1, LOG_LEVEL_ERROR,
                         " \xB7 [ICursor->Load('%s','%s',%d)] Error: ICursor was not initialized.\n",
                         ArchiveFileName(dpf), name ? name : "", type);
    // Archive handles must be positive.
    if (dpf <= 0 || !name || !IImage) return -1;
    SurfaceHolder image(IImage->Load(dpf, name, 0));
    if (!image.surface) return -1;
    return Create(image.surface, ClampType(type));
}

char Kandorix_ICursor::Load(const char* file, const char* name, char type) {
    if (!IInternal) return -1;
    if (!IInternal->bInit)
        return LogReturn((char)-1, LOG_LEVEL_ERROR,
                         " \xB7 [ICursor->Load('%s','%s',%d)] Error: ICursor was not initialized.\n", file ? file : "",
                         name ? name : "", type);
    if (!name) return -1;
    // Opens the archive and delegates to the handle overload; -1 is the fallback result passed in.
    return WithArchiveFile(file, ARCHIVE_OPEN, (char)-1, [&](int dpf) { return Load(dpf, name, type); });
}

// Ignores invalid ids and empty slots. If the deleted slot was selected, cCurrent still points at
// it. Selected() then returns null, so Update, CopyBG and RestoreBG stay idle until a cursor fills
// that slot or another is selected.
void Kandorix_ICursor::Delete(char id) {
    if (!IInternal || !ValidId(id)) return;
    cInternalCursor* in = IInternal;
    if (!in->sCursor[(int)id]) return;
    if (id == in->cCurrent) {
        // Take the cursor off the screen while its background still exists, and
        // forget that background so a new cursor in this slot never restores it.
        RestoreBG(0);
        in->bBGSaved = 0;
    }
    SDL_FreeSurface(in->sCursor[(int)id]);
    in->sCursor[(int)id] = 0;
    if (in->sBackground[(int)id]) SDL_FreeSurface(in->sBackground[(int)id]);
    in->sBackground[(int)id] = 0;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ICursor->Delete(%d)] Info: cursor deleted.\n", id);
}

void Kandorix_ICursor::Select(char id) {
    if (!IInternal) return;
    cInternalCursor* in = IInternal;
    // Re-selecting the current cursor returns early, which skips a needless restore and save.
    if (!in->bInit || !ValidId(id) || !in->sCursor[(int)id] || id == in->cCurrent) return;
    // This runs while cCurrent still names the old slot, so the old image is erased with its own
    // background. After that, the new rectangles are computed and the screen under them is saved.
    RestoreBG(0);
    in->cCurrent = id;
    in->UpdateVars();
    CopyBG();
    in->bVisible = 1;
}

// The restore, recompute and save are done for the selected cursor even when id names another
// slot. A changed hot spot moves the drawing rectangle without any mouse movement.
void Kandorix_ICursor::ChangeType(char id, char type) {
    if (!IInternal) return;
    cInternalCursor* in = IInternal;
    if (!in->bInit || !ValidId(id) || !in->sCursor[(int)id]) return;
    Sint8 t = ClampType(type);
    if (t == in->cType[(int)id]) return;
    RestoreBG(0);
    in->cType[(int)id] = t;
    in->UpdateVars();
    CopyBG();
    in->bVisible = 1;
}

void Kandorix_ICursor::Show() {
    if (IInternal && IInternal->bInit) IInternal->bVisible = 1;
}

void Kandorix_ICursor::Hide() {
    if (!IInternal || !IInternal->bInit) return;
    // The background is saved with the cursor on it, so its image stays on
    // the screen until the application draws over it.
    Invalidate();
    IInternal->bVisible = 0;
}

// Throws away the saved background and copies the screen under the cursor again. Whatever is on
// the screen now is what later restores bring back.
void Kandorix_ICursor::Invalidate() {
    if (!IInternal || !IInternal->bInit || !IInternal->bVisible) return;
    IInternal->bBGSaved = 0;
    CopyBG();
}

void Kandorix_ICursor::SetPosition(int x, int y) {
    if (IInternal && IInternal->bInit && IInternal->bVisible) SDL_WarpMouse((Uint16)x, (Uint16)y);
}

// Takes effect at the next UpdateVars, which reads w and h as the largest x and y, not as sizes.
void Kandorix_ICursor::ClipRegion(int x, int y, int w, int h) {
    if (!IInternal) return;
    IInternal->rClip.x = (Sint16)x;
    IInternal->rClip.y = (Sint16)y;
    IInternal->rClip.w = (Uint16)w;
    IInternal->rClip.h = (Uint16)h;
}

void Kandorix_ICursor::AutoRestore(char on) {
    if (IInternal) IInternal->bAutoRestore = on != 0;
}

void Kandorix_ICursor::SetSmooth(char on) {
    if (IInternal) IInternal->bSmooth = on != 0;
}

void Kandorix_ICursor::SaveCoordinates(int x, int y) {
    if (!IInternal) return;
    IInternal->fSavedX = (float)x;
    IInternal->fSavedY = (float)y;
}

// Erases and re-saves when the cursor moved, then draws it when a restore has marked it for
// redrawing or when auto restore is off.
void Kandorix_ICursor::Update() {
    if (!IInternal) return;
    cInternalCursor* in = IInternal;
    SDL_Surface* img = in->Selected();
    if (!in->bInit || !in->bVisible || !img || !Kandorix.screen) return;
    if (in->UpdateVars()) {
        RestoreBG(0);
        CopyBG();
        in->iRedraw = 1;
    }
    if (in->iRedraw || !in->bAutoRestore) {
        // A cursor put into the selected slot after its predecessor was deleted
        // has no background yet; save it before covering it.
        if (!in->bBGSaved) CopyBG();
        // SDL clips its destination rectangle in place; the stored one must
        // stay whole so later restores land where the cursor really was.
        SDL_Rect dst = in->rCurrent;
        SDL_UpperBlit(img, 0, Kandorix.screen, &dst);
        in->iRedraw = 0;
    }
}

// Copies the screen under rCurrent into the selected slot's buffer. The rectangle is copied first
// because the blit may clip it.
void Kandorix_ICursor::CopyBG() {
    if (!IInternal) return;
    cInternalCursor* in = IInternal;
    if (!in->Protecting() || !Kandorix.screen) return;
    SDL_Rect src = in->rCurrent;
    SDL_UpperBlit(Kandorix.screen, &src, in->sBackground[(int)in->cCurrent], 0);
    in->bBGSaved = 1;
}

// Inclusive-end overlap test of two rectangles.
static int Overlaps(const SDL_Rect* a, const SDL_Rect* b) {
    int ax1 = a->x + a->w - 1, ay1 = a->y + a->h - 1;
    int bx1 = b->x + b->w - 1, by1 = b->y + b->h - 1;
    if (bx1 < a->x || ax1 < b->x) return 0;
    if (by1 < a->y || ay1 < b->y) return 0;
    return 1;
}

// Returns 1 when the cursor was erased. It then sets iRedraw so the next Update draws the cursor
// again. Passing an area limits the restore to the case where the cursor touches that area.
int Kandorix_ICursor::RestoreBG(SDL_Rect* area) {
    if (!IInternal) return 0;
    cInternalCursor* in = IInternal;
    if (!in->Protecting() || !Kandorix.screen) return 0;
    // After a move, the saved background belongs to the previous rectangle; restoring at rCurrent
    // would paint it in the wrong place. bMoved is cleared even when nothing is restored.
    SDL_Rect r = in->bMoved ? in->rPrevious : in->rCurrent;
    in->bMoved = 0;
    if (!in->bBGSaved) return 0;
    if (area && !Overlaps(area, &r)) return 0;
    SDL_UpperBlit(in->sBackground[(int)in->cCurrent], 0, Kandorix.screen, &r);
    in->iRedraw = 1;
    return 1;
}

static void LogCursorDetails(int n, SDL_Surface* s, int type) {
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n      -> Cursor '%d' details:\n", n);
    // Integer division: a 32x32 surface with pitch 128 shows 4096/1024 = 4 Kb.
    ILogSystem.Msg(LOG_LEVEL_ERROR, "          + Surface of %d Kb located at %s\n", s->pitch * s->h / 1024,
                   (s->flags & SDL_HWSURFACE) ? "video memory" : "system memory");
    ILogSystem.Msg(LOG_LEVEL_ERROR, "          + Cursor size: %dx%d - Type: %s - Color depth: %dbits\n", s->w, s->h,
                   HotSpotText(type), s->format->BitsPerPixel);
    char alpha[32];
    DescribeAlpha(s, alpha, sizeof(alpha));
    char key[48];
    DescribeColorKey(s, KEY_TEXT_COLOUR, key, sizeof(key));
    ILogSystem.Msg(LOG_LEVEL_ERROR, "          + Alpha blending: %s - Colorkey: %s\n", alpha, key);
}

void Kandorix_ICursor::Info() {
    if (!IInternal) return;
    cInternalCursor* in = IInternal;
    if (!in->bInit) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Cursor interface information: not initialized.\n");
        return;
    }
    int loaded = 0;
    for (int i = 0; i < CURSOR_SLOTS; ++i)
        if (in->sCursor[i]) ++loaded;
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 Cursor interface information:\n");
    ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Number of loaded cursors: %d - Auto Restore: %s - Smooth movement: %s\n",
                   loaded, in->bAutoRestore ? "on" : "off", in->bSmooth ? "on" : "off");
    ILogSystem.Msg(LOG_LEVEL_ERROR, "      -> Current cursor: '%d' - %s mode - Clip region: (%d,%d) to (%d,%d)\n",
                   in->cCurrent, in->bVisible ? "Visible" : "Hidden", in->rClip.x, in->rClip.y,
                   in->rClip.x + in->rClip.w, in->rClip.y + in->rClip.h);
    int n = 0;
    // n counts loaded cursors, so the printed number differs from the slot id when free slots lie
    // between them.
    for (int i = 0; i < CURSOR_SLOTS; ++i)
        if (in->sCursor[i]) LogCursorDetails(n++, in->sCursor[i], in->cType[i]);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n");
}
