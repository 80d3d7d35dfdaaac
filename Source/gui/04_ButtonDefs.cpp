// Controls made from definitions: Create fills a working or master slot from
// an IButtonNew and the control's "TILB2" images, Clone copies a master into
// the current layer, and the definitions live in archives as 24-byte "BUT"
// blocks (Save, LoadHeader, Load), removed with their images by Delete.
#include "gui/Gui.h"

#include <new>

// ---------------------------------------------------------------------------
// The "BUT" block: the 24-byte definition, little-endian.
// ---------------------------------------------------------------------------
static const Uint32 kRecordSize = 24;
// The fields fill the 24 bytes without gaps: function 0–3, key 4–5, type 6, reserved1 7, colour
// 8–11, x 12–13, y 14–15, range 16–17, reserved2 18–19 and value 20–23, so the last field ends
// exactly at kRecordSize.
static const size_t kOffFunction = 0, kOffKey = 4, kOffType = 6, kOffReserved1 = 7, kOffColor = 8, kOffX = 12,
                    kOffY = 14, kOffRange = 16, kOffReserved2 = 18, kOffValue = 20;
static const size_t kBlockNameMax = 31;  // what a block name holds
// Save refuses a definition whose key is above this with -6. A key of exactly 321 is still stored.
static const int kMaxSavedKey = 321;
// Save compares the range as an unsigned 16-bit number. A negative range such as -1 is read as
// 65535 and is therefore refused with -7, like any range above 255.
static const int kMaxSavedRange = 255;

// The callback keeps only its low 32 bits: a stored address is never called.
static void WriteRecord(unsigned char* out, const IButtonNew* def) {
    PutLE32(out + kOffFunction, (uint32_t)(uintptr_t)def->function);
    PutLE16(out + kOffKey, def->key);
    out[kOffType] = def->type;
    out[kOffReserved1] = def->reserved1;
    PutLE32(out + kOffColor, def->colorselect);
    // Signed coordinates are stored as their 16-bit pattern. ReadRecord casts them back to Sint16,
    // so x = -5 is written as 0xFFFB and reads back as -5.
    PutLE16(out + kOffX, (uint16_t)def->xposition);
    PutLE16(out + kOffY, (uint16_t)def->yposition);
    PutLE16(out + kOffRange, (uint16_t)def->range);
    PutLE16(out + kOffReserved2, def->reserved2);
    PutLE32(out + kOffValue, (uint32_t)def->value);
}

static void ReadRecord(const unsigned char* in, IButtonNew* def) {
    // The stored callback bits are discarded. A control built from a loaded record has no function
    // until SetFunction gives it one.
    def->function = 0;
    def->key = GetLE16(in + kOffKey);
    def->type = in[kOffType];
    def->reserved1 = in[kOffReserved1];
    def->colorselect = GetLE32(in + kOffColor);
    def->xposition = (Sint16)GetLE16(in + kOffX);
    def->yposition = (Sint16)GetLE16(in + kOffY);
    def->range = (Sint16)GetLE16(in + kOffRange);
    def->reserved2 = GetLE16(in + kOffReserved2);
    def->value = (Sint32)GetLE32(in + kOffValue);
}

// Whether a block of that name and type exists; a name too long to name a
// block names none.
static int HasBlock(int dpf, const char* name, const char* type) {
    if (!IStuffDPF || strlen(name) > kBlockNameMax) return 0;
    DPF_BlockData q;
    // The query is zeroed so that fields other than name and type hold no leftover stack bytes
    // when Search compares them.
    memset(&q, 0, sizeof(q));
    CopyBounded(q.name, name, sizeof(q.name));
    CopyBounded(q.type, type, sizeof(q.type));
    // Only a Search result of exactly 1 counts as found. Every other result, including an error,
    // reads as absent.
    return IStuffDPF->Search(dpf, &q) == 1;
}

// The control name and the state suffix are joined, for example "ok" and "_p" give "ok_p".
// snprintf cuts the result at the buffer size, and HasBlock refuses a result longer than 31
// characters.
static void ImageBlockName(char* out, size_t size, const char* name, const char* suffix) {
    snprintf(out, size, "%s%s", name, suffix);
}

static int HasImage(int dpf, const char* name, const char* suffix) {
    char block[40];
    ImageBlockName(block, sizeof(block), name, suffix);
    return HasBlock(dpf, block, "TILB2");
}

// Loads the definition stored under name: 1 with *out filled, 0 when there is
// no such block (*missing 1) or it cannot be read or is too short (*missing 0).
static int ReadDefinition(int dpf, const char* name, IButtonNew* out, int* missing) {
    *missing = 1;
    // *missing stays 1 only when there is no "BUT" block. Every later failure clears it, so Load
    // can report "not found" apart from a read failure.
    if (!HasBlock(dpf, name, "BUT")) return 0;
    *missing = 0;
    BlockHolder blk;
    // A block longer than 24 bytes is accepted, and only its first kRecordSize bytes are read.
    if (IStuffDPF->LoadBlock(dpf, "BUT", name, &blk.blk) <= 0 || !blk.blk.data || blk.blk.size < kRecordSize)
        return 0;
    ReadRecord((const unsigned char*)blk.blk.data, out);
    return 1;
}

// ---------------------------------------------------------------------------
// Create and Clone
// ---------------------------------------------------------------------------

// The control's images, each loaded from its block; all are tried. A set
// that lacks one is deleted and null returned.
static sButtonImages* LoadImages(int dpf, const char* name, int type) {
    // The nothrow form of new returns null when memory runs out instead of throwing, so Create can
    // report the failure as -1.
    sButtonImages* set = new (std::nothrow) sButtonImages;
    if (!set) return 0;
    // Zeroing the set leaves every tile pointer null. This makes the cleanup below delete null for
    // any image that was never allocated, such as the Select image of a non-complex control. users
    // starts at 1 for the control being created, and Clone adds one for each copy.
    memset(set, 0, sizeof(*set));
    set->users = 1;
    struct {
        const char* suffix;
        Kandorix_CTile** tile;
    } parts[] = {{"_n", &set->normal}, {"_p", &set->press}, {"_o", &set->off}, {"_s", &set->select}};
    int ok = 1;
    // Only BUTTON_COMPLEX loads four images (the fourth is "_s", Select). Other types load Normal,
    // Pressed and Off, so their select pointer stays null.
    int count = type == BUTTON_COMPLEX ? 4 : 3;
    for (int i = 0; i < count; ++i) {
        char block[40];
        ImageBlockName(block, sizeof(block), name, parts[i].suffix);
        // The tile is stored in the set before it is loaded. A tile that fails to load is
        // therefore still reached and deleted by the cleanup.
        Kandorix_CTile* t = new (std::nothrow) Kandorix_CTile;
        *parts[i].tile = t;
        if (!t || !t->Load(dpf, block, "TILB2")) ok = 0;
    }
    if (ok) return set;
    // The cleanup runs only if some tile failed to allocate or load. It frees every tile that was
    // created together with the set, so nothing from a failed load remains.
    delete set->normal;
    delete set->press;
    delete set->off;
    delete set->select;
    delete set;
    return 0;
}

// The control takes the set's pointers as they are. A non-complex control gets a null select
// image.
static void UseImages(IButtonData* b, sButtonImages* set) {
    b->images = set;
    b->tilenormal = set->normal;
    b->tileselect = set->select;
    b->tilepress = set->press;
    b->tileoff = set->off;
}

// The lowest free index wins. On no free slot the function returns null and leaves *index
// untouched.
static IButtonData* FirstFree(IButtonData* slots, int count, int* index) {
    for (int i = 0; i < count; ++i)
        if (slots[i].free) {
            *index = i;
            return &slots[i];
        }
    return 0;
}

int Kandorix_IButton::Create(IButtonNew* def, const char* name, unsigned char master, int dpf) {
    cInternalButton* in = IInternal;
    if (!in) return -1;
    // shown is used only by the parameter error message, so a null name is logged as an empty
    // string.
    const char* shown = name ? name : "";
    const char* arch = ArchiveFileName(dpf);
    // The checks are: a null definition or name, a colorselect of 0xFFFFFFFF, a type that
    // ButtonTypeName does not name, or an archive handle below 1. Each is logged and returns -1
    // before any slot is touched.
    if (!def || !name || def->colorselect == 0xFFFFFFFFu || !ValidButtonType(def->type) || dpf < 1)
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IButton->Create(0x%lx,'%s',%d,'%s')] Error: wrong parameters.\n",
                         PtrValue(def), shown, master, arch);
    if (strlen(name) > BUTTON_NAME_MAX)
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [IButton->Create(0x%lx,'%s',%d,'%s')] Error: button name too long, limit on 25 "
                         "characters.\n",
                         PtrValue(def), name, master, arch);
    int slot = 0;
    IButtonData* b;
    if (!master) {
        // A working control takes the first free slot of the current layer only. Other layers are
        // not searched.
        b = FirstFree(in->layer[(int)in->currentlayer], BUTTON_SLOTS, &slot);
        if (!b)
            return LogReturn(-1, LOG_LEVEL_WARNING,
                             " \xB7 [IButton->Create(0x%lx,'%s',%d,'%s')] Warning: we have reached maximum buttons "
                             "number(%d) in this layer(%d).\n",
                             PtrValue(def), name, master, arch, BUTTON_SLOTS, (int)in->currentlayer);
    } else {
        b = FirstFree(in->masterbutton, BUTTON_MASTERS, &slot);
        if (!b)
            return LogReturn(-1, LOG_LEVEL_WARNING,
                             " \xB7 [IButton->Create(0x%lx,'%s',%d,'%s')] Warning: we have reached the maximum master "
                             "buttons limit(%d).\n",
                             PtrValue(def), name, master, arch, BUTTON_MASTERS);
    }
    // The slot is found but not yet marked used (free is cleared further down). If the images
    // fail, the slot stays free and nothing needs undoing.
    sButtonImages* set = LoadImages(dpf, name, def->type);
    if (!set)
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [IButton->Create(0x%lx,'%s',%d,'%s')] Error: we could not find valid tiles for this "
                         "kind of button.\n",
                         PtrValue(def), name, master, arch);

    UseImages(b, set);
    b->function = def->function;
    b->key = def->key;
    b->type = def->type;
    Uint32 c = def->colorselect;
    // colorselect is read as 0xRRGGBB. For example 0x00FF8000 maps r 255, g 128, b 0 into the
    // screen's pixel format. With no screen, the packed value is kept as it is.
    b->colorselect = Kandorix.screen ? SDL_MapRGB(Kandorix.screen->format, (Uint8)(c >> 16), (Uint8)(c >> 8), (Uint8)c)
                                     : c;
    b->keytime = 0;
    // A master's ID is BUTTON_MASTER_ID plus its slot. A working control's ID is layer × 100 +
    // slot + 1, so layer 2, slot 4 gives 205, and the +1 keeps 0 from being an ID in layer 0.
    b->id = master ? BUTTON_MASTER_ID + slot : in->currentlayer * 100 + slot + 1;
    b->free = 0;
    b->state = b->laststate = BUTTON_STATE_NORMAL;
    b->visible = 1;
    // Each Create and Clone takes the next serial from the shared counter, so later controls
    // always have larger serials.
    b->serial = ++in->nextSerial;
    // A definition at (0,0) sets neither the control's position nor its tiles' positions here.
    if (def->xposition != 0 || def->yposition != 0) {
        b->xposition = def->xposition;
        b->yposition = def->yposition;
        for (Kandorix_CTile* t : {set->normal, set->press, set->off, set->select})
            if (t) t->SetPosition(b->xposition, b->yposition);
    }
    // The hit box is computed after the position is set, so it follows the position just applied.
    cInternalButton::SetHitBox(b);
    switch (b->type) {
        case BUTTON_SLIDER:
        case BUTTON_PROGRESSBAR:
            b->range = def->range;
            b->value = def->value;
            break;
        // For a check box, range holds its check state, which GetState returns. It starts at 1,
        // the Normal state.
        case BUTTON_CHECK: b->range = 1; break;
        case BUTTON_INPUTBOX: {
            // The text area starts one pixel inside the left edge and is one pixel narrower than
            // the Normal image, at the image's full height.
            int w = cInternalButton::ImageW(b), h = cInternalButton::ImageH(b);
            b->textrect.x = (Sint16)(b->xposition + 1);
            b->textrect.y = b->yposition;
            b->textrect.w = (Uint16)(w - 1);
            b->textrect.h = (Uint16)h;
            break;
        }
    }
    // numbuttons counts working controls only. Masters live outside the layers and are not
    // counted.
    if (!master) ++in->numbuttons;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IButton->Create(0x%lx,'%s',%d,'%s')] Info: created new button(%d).\n",
                   PtrValue(def), name, master, arch, master ? slot : b->id);
    // The name is copied last and cut to the size of the name field.
    CopyBounded(b->name, name, sizeof(b->name));
    return b->id;
}

int Kandorix_IButton::Create(IButtonNew* def, const char* name, unsigned char master, const char* file) {
    // The archive is opened for this single call. The -1 matches the failure result of the handle
    // overload.
    return WithArchiveFile(file, ARCHIVE_OPEN, -1, [&](int dpf) { return Create(def, name, master, dpf); });
}

int Kandorix_IButton::Clone(int masterID) {
    cInternalButton* in = IInternal;
    if (!in) return -1;
    // An ID below BUTTON_MASTER_ID is never looked up, so working IDs cannot be used as masters.
    IButtonData* m = masterID >= BUTTON_MASTER_ID ? in->UsedButton(masterID) : 0;
    if (!m)
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IButton->Clone(%d)] Error: master button not found\n", masterID);
    int slot = 0;
    IButtonData* b = FirstFree(in->layer[(int)in->currentlayer], BUTTON_SLOTS, &slot);
    if (!b)
        return LogReturn(-1, LOG_LEVEL_WARNING,
                         " \xB7 [IButton->Clone(%d)] Warning: we have reached maximum buttons number(%d) in this "
                         "layer(%d).\n",
                         masterID, BUTTON_SLOTS, (int)in->currentlayer);
    *b = *m;
    // The copy shares the master's image set rather than loading its own, so the set's user count
    // grows by one.
    if (b->images) ++b->images->users;
    b->cloned = 1;
    // The ID, serial and fire flag copied from the master are replaced. This gives the clone a
    // working-layer ID computed like Create's, for example layer 1, slot 0 gives 101.
    b->id = in->currentlayer * 100 + slot + 1;
    b->masterid = masterID;
    b->serial = ++in->nextSerial;
    b->fired = 0;
    // The master counts its clones, which SavedKbytes uses in the dump.
    ++m->clones;
    ++in->numbuttons;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IButton->Clone(%d)] Info: added new clone button(%d).\n", masterID, slot);
    return b->id;
}

// ---------------------------------------------------------------------------
// "BUT" blocks
// ---------------------------------------------------------------------------

int Kandorix_IButton::LoadHeader(int dpf, const char* name, IButtonNew* out) {
    if (!name || !out || dpf < 1 || !IStuffDPF) return 0;
    int missing;
    // The found-or-not distinction is dropped. Any failure returns 0.
    return ReadDefinition(dpf, name, out, &missing);
}

int Kandorix_IButton::LoadHeader(const char* file, const char* name, IButtonNew* out) {
    // 0 is this overload's failure result, like that of the handle overload.
    return WithArchiveFile(file, ARCHIVE_OPEN, 0, [&](int dpf) { return LoadHeader(dpf, name, out); });
}

int Kandorix_IButton::Load(int dpf, const char* name, unsigned char master) {
    if (!name || dpf < 1 || !IStuffDPF) return -1;
    IButtonNew def;
    int missing;
    // missing picks the message: 1 means no "BUT" block, 0 means the block exists but could not be
    // read or was under 24 bytes.
    if (!ReadDefinition(dpf, name, &def, &missing)) {
        if (missing)
            return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [IButton->Load('%s','%s',%d)] Error: button not found.\n", name,
                             ArchiveFileName(dpf), master);
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [IButton->Load('%s','%s',%d)] Error: load 'BUT' block of DPF failed!.\n", name,
                         ArchiveFileName(dpf), master);
    }
    // The control is built from the loaded definition and the images stored under the same name.
    // Its function is 0 because ReadRecord clears it.
    int id = Create(&def, name, master, dpf);
    if (id != -1)
        ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IButton->Load('%s','%s',%d)] Info: added new button(%d).\n", name,
                       ArchiveFileName(dpf), master, id);
    return id;
}

int Kandorix_IButton::Load(const char* file, const char* name, unsigned char master) {
    return WithArchiveFile(file, ARCHIVE_OPEN, -1, [&](int dpf) { return Load(dpf, name, master); });
}

int Kandorix_IButton::Save(int dpf, const char* name, IButtonNew* def) {
    if (!name || !def || dpf < 1 || !IStuffDPF) return 0;
    if (!ValidButtonType(def->type) || strlen(name) > BUTTON_NAME_MAX) return 0;
    // The images are checked in this order: Pressed (-3), Normal (-2), Off (-4), then Select (-5)
    // for complex controls only. A name with no images at all therefore returns -3.
    if (!HasImage(dpf, name, "_p")) return -3;
    if (!HasImage(dpf, name, "_n")) return -2;
    if (!HasImage(dpf, name, "_o")) return -4;
    if (def->type == BUTTON_COMPLEX && !HasImage(dpf, name, "_s")) return -5;
    if (def->key > kMaxSavedKey) return -6;
    // For a slider or progress bar, value must lie in 0..range. For example range 100 with value
    // 120 returns -7.
    if ((def->type == BUTTON_SLIDER || def->type == BUTTON_PROGRESSBAR) &&
        ((Uint16)def->range > kMaxSavedRange || def->value < 0 || def->value > def->range))
        return -7;
    unsigned char record[kRecordSize];
    WriteRecord(record, def);
    // The result of adding the block is returned unchanged to the caller.
    return AddArchiveBlock(dpf, name, "BUT", DPF_MODE_UCL, record, kRecordSize);
}

int Kandorix_IButton::Save(const char* file, const char* name, IButtonNew* def) {
    // Unlike the other file overloads, Save may create the archive file when it does not exist.
    return WithArchiveFile(file, ARCHIVE_OPEN_OR_CREATE, 0, [&](int dpf) { return Save(dpf, name, def); });
}

// The result of the delete is not checked.
static void DeleteBlock(int dpf, const char* name, const char* type) {
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    CopyBounded(blk.name, name, sizeof(blk.name));
    CopyBounded(blk.type, type, sizeof(blk.type));
    IStuffDPF->Delete(dpf, &blk);
}

int Kandorix_IButton::Delete(int dpf, const char* name) {
    // A name too long for a control is refused before anything is deleted.
    if (!name || dpf < 1 || !IStuffDPF || strlen(name) > BUTTON_NAME_MAX) return 0;
    // Without a "BUT" block nothing is deleted and 0 is returned, even if image blocks of that
    // name exist.
    if (!HasBlock(dpf, name, "BUT")) return 0;
    DeleteBlock(dpf, name, "BUT");
    // All four suffixes are tried whatever the control's type. A missing image block is simply
    // skipped.
    for (const char* suffix : {"_p", "_n", "_o", "_s"}) {
        char block[40];
        ImageBlockName(block, sizeof(block), name, suffix);
        if (HasBlock(dpf, block, "TILB2")) DeleteBlock(dpf, block, "TILB2");
    }
    return 1;
}

int Kandorix_IButton::Delete(const char* file, const char* name) {
    return WithArchiveFile(file, ARCHIVE_OPEN, 0, [&](int dpf) { return Delete(dpf, name); });
}
