// Images: the image interface and its "IMG" archive blocks (width, height and
// the stored pixel format, then the pixel rows and, at 8 bits, the palette).
#include "graphics/Graphics.h"

#include <memory>
#include <new>

// ---------------------------------------------------------------------------
// Image interface
// ---------------------------------------------------------------------------
static const unsigned kImageHeaderSize = 8 + STORED_FORMAT_SIZE;

// The internal object is made with nothrow new, so IInternal is null when that allocation fails.
// The destructor deletes it in either case, and deleting null does nothing.
Kandorix_IImage::Kandorix_IImage() : IInternal(new (std::nothrow) cInternalImage) {
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IImage] Interfaz created.\n");
}

Kandorix_IImage::~Kandorix_IImage() {
    delete IInternal;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IImage] Interfaz deleted.\n");
}

// Returns 0 silently for a handle below 1. Each refused case returns 0 with a logged error.
// Otherwise it returns AddArchiveBlock's result for a block laid out as width, height
// (little-endian 32-bit), stored pixel format, the pixel rows, then the palette at 8 bits.
int Kandorix_IImage::Save(int dpf, const char* name, SDL_Surface* surface) {
    if (dpf < 1) return 0;
    if (!surface || !name)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IImage->Save(%d,'%s')] Error: surface or name is null.\n", dpf,
                         name ? name : "");
    if (!IStuffDPF)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IImage->Save(%d,'%s')] Error: the archive interface does not exist.\n", dpf, name);
    if (surface->w <= 0 || surface->h <= 0)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IImage->Save(%d,'%s')] Error: the surface is empty.\n", dpf, name);
    // Names longer than 31 characters are refused before any copy of the surface is made.
    if (strlen(name) > 31)  // the block descriptor cannot carry it to AddData
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: name or type are too long. Maximum chars for name "
                         "is 32 and 8 for type.\n",
                         dpf, name);
    // The copy keeps the surface's own format with SDL_HWSURFACE cleared from its flags.
    // SurfaceHolder releases it on every return path.
    SurfaceHolder copy(ConvertSurfaceKeySafe(surface, surface->format, surface->flags & ~SDL_HWSURFACE));
    if (!copy.surface)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [IImage->Save(%d,'%s')] Error: the surface could not be copied: %s.\n", dpf, name,
                         SDL_GetError());
    SDL_Surface* c = copy.surface;

    // A surface without SDL_SRCCOLORKEY has key field 0, which would make
    // black transparent on loading: it is stored as having no key.
    Uint32 key = (surface->flags & SDL_SRCCOLORKEY) ? surface->format->colorkey : NO_COLORKEY;
    int paletted = c->format->BitsPerPixel == 8;
    // Computed in 64 bits so that pitch times height cannot wrap. For example, a 100x50 surface
    // with pitch 400 gives 20000 bytes, and the size becomes kImageHeaderSize + 20000.
    uint64_t pixelBytes = (uint64_t)c->pitch * (uint64_t)c->h;
    uint64_t size = kImageHeaderSize + pixelBytes + (paletted ? STORED_PALETTE_SIZE : 0);
    // The block size is handed on as a Uint32, so anything larger is refused, without a log.
    if (size > 0xFFFFFFFFu) return 0;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[(size_t)size]);
    if (!buf) return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IImage->Save(%d,'%s')] Error: out of memory.\n", dpf, name);
    PutLE32(buf.get(), (uint32_t)c->w);
    PutLE32(buf.get() + 4, (uint32_t)c->h);
    // Key and alpha come from the caller's surface, not the copy: the key only when
    // SDL_SRCCOLORKEY was set.
    WriteStoredPixelFormat(buf.get() + 8, c->format, key, surface->format->alpha);
    // Rows are copied whole at the copy's pitch, padding included, so the block holds exactly
    // pitch times height pixel bytes.
    if (SDL_LockSurface(c) != 0) return 0;
    memcpy(buf.get() + kImageHeaderSize, c->pixels, (size_t)pixelBytes);
    SDL_UnlockSurface(c);
    if (paletted) WriteStoredPalette(buf.get() + kImageHeaderSize + pixelBytes, c);
    return AddArchiveBlock(dpf, name, "IMG", DPF_MODE_UCL, buf.get(), (Uint32)size);
}

int Kandorix_IImage::Save(const char* file, const char* name, SDL_Surface* surface) {
    // Refused before the archive is opened, so that no empty archive is left behind.
    if (surface && (surface->w <= 0 || surface->h <= 0))
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [IImage->Save('%s','%s')] Error: the surface is empty.\n",
                         file ? file : "", name ? name : "");
    // A null surface is not refused here; it reaches Save(dpf,...), which logs it.
    return WithArchiveFile(file, ARCHIVE_OPEN_OR_CREATE, 0, [&](int dpf) { return Save(dpf, name, surface); });
}

// Applies the stored alpha and the key (NO_COLORKEY: none) to a surface
// built from a block.
static void ApplyStoredAlphaAndKey(SDL_Surface* s, const StoredPixelFormat* fmt, Uint32 key) {
    // SDL_SRCALPHA together with a stored alpha of 255 is read as per-pixel alpha. The surface's
    // alpha setting and key are then left as they are.
    if ((s->flags & SDL_SRCALPHA) && fmt->alpha == 255) return;  // per-pixel alpha: neither
    // A stored 255 turns per-surface alpha off. Any other value, say 128, turns it on at that
    // level.
    if (fmt->alpha == 255)
        SDL_SetAlpha(s, 0, 255);
    else
        SDL_SetAlpha(s, SDL_SRCALPHA, fmt->alpha);
    if (key != NO_COLORKEY) {
        SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
    } else {
        // The key is switched off and the field is set to NO_COLORKEY, so that code reading
        // colorkey sees "none" rather than 0.
        SDL_SetColorKey(s, 0, 0);
        s->format->colorkey = NO_COLORKEY;
    }
}

SDL_Surface* Kandorix_IImage::Load(int dpf, const char* name, sHeaderIPF* header) {
    // A bad handle or a null name returns null without a log. hdr is the header pointer's value,
    // used only in the messages.
    if (dpf < 1 || !name) return 0;
    unsigned long hdr = PtrValue(header);
    if (!IStuffDPF)
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                         " \xB7 [IImage->Load('%s','%s',0x%lx)] Error: the archive interface does not exist.\n", "",
                         name, hdr);
    BlockHolder blk;
    if (IStuffDPF->LoadBlock(dpf, "IMG", name, &blk.blk) <= 0 || !blk.blk.data)
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                         " \xB7 [IImage->Load('%s','%s',0x%lx)] Error: image not found.\n", ArchiveFileName(dpf), name,
                         hdr);
    const unsigned char* data = (const unsigned char*)blk.blk.data;
    StoredPixelFormat fmt;
    memset(&fmt, 0, sizeof(fmt));
    uint32_t width = 0, height = 0;
    SDL_Surface* s = 0;
    // why keeps "block too short" when the block is smaller than the header. Otherwise it is
    // passed to CreateSurfaceFromBlock along with the bytes after the header and their count.
    const char* why = "block too short";
    if (blk.blk.size >= kImageHeaderSize) {
        width = GetLE32(data);
        height = GetLE32(data + 4);
        ReadStoredPixelFormat(data + 8, &fmt);
        s = CreateSurfaceFromBlock(width, height, &fmt, data + kImageHeaderSize, blk.blk.size - kImageHeaderSize, &why);
    }
    // The block is released right after the surface is built, on success and failure alike.
    blk.Free();
    if (!s)
        return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                         " \xB7 [IImage->Load('%s','%s',0x%lx)] Error: invalid image block (%s).\n",
                         ArchiveFileName(dpf), name, hdr, why);
    // Taken before the display-format step, which may replace s.
    int perPixel = (s->flags & SDL_SRCALPHA) && fmt.alpha == 255;
    // A paletted image's key is an index: one past the palette would make
    // SDL's conversion of the surface (SDL_DisplayFormat by the caller) look
    // up a colour far beyond it.
    Uint32 key = fmt.colorkey;
    if (!KeyInPalette(s, key)) {
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [IImage->Load('%s','%s',0x%lx)] Warning: the colour key %u is not in the palette; the "
                       "image has no colour key.\n",
                       ArchiveFileName(dpf), name, hdr, key);
        key = NO_COLORKEY;
    }
    ApplyStoredAlphaAndKey(s, &fmt, key);

    // An 8-bit surface is returned in its stored format with a warning. Deeper ones go through
    // DisplayFormatStep, and a failed step makes the load return null.
    if (fmt.BitsPerPixel == 8) {
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [IImage->Load('%s','%s',0x%lx)] Warning: 8bits surface loaded, it could be a different "
                       "screen format.\n",
                       ArchiveFileName(dpf), name, hdr);
    } else {
        int converted = 0;
        s = DisplayFormatStep(s, perPixel, &converted);
        if (!s)
            return LogReturn((SDL_Surface*)0, LOG_LEVEL_ERROR,
                             " \xB7 [IImage->Load('%s','%s',0x%lx)] Error: the conversion to the display format "
                             "failed.\n",
                             ArchiveFileName(dpf), name, hdr);
        if (converted && perPixel)
            ILogSystem.Msg(LOG_LEVEL_INFO,
                           " \xB7 [IImage->Load('%s','%s',0x%lx)] Info: surface with alpha per pixel loaded, it could "
                           "slow down your graphics system.\n",
                           ArchiveFileName(dpf), name, hdr);
    }
    // Set again after the step, because s may now be a different surface with its own format.
    if (key == NO_COLORKEY) s->format->colorkey = NO_COLORKEY;

    // The header is optional. It receives the stored colorkey even when the key was dropped above
    // for lying outside the palette.
    if (header) {
        header->width = width;
        header->height = height;
        header->bpp = fmt.BitsPerPixel;
        header->alpha = fmt.alpha;
        header->colorkey = fmt.colorkey;
        CopyBounded(header->name, name, sizeof(header->name));
    }
    return s;
}

SDL_Surface* Kandorix_IImage::Load(const char* file, const char* name, sHeaderIPF* header) {
    // Opens an existing archive only, so loading never creates one, and returns null on failure.
    return WithArchiveFile(file, ARCHIVE_OPEN, (SDL_Surface*)0, [&](int dpf) { return Load(dpf, name, header); });
}
