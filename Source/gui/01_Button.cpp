// The button interface and its slot table: five layers of 32 working slots
// and 100 master slots, the ID rules, the layers, and the removal of
// controls with the image sets they own (a master shares its set with its
// clones; the last user frees it).
#include "gui/Gui.h"

#include <new>

// ---------------------------------------------------------------------------
// Image sets
// ---------------------------------------------------------------------------

// Lets go of one use of a set; the last user deletes the images (Normal,
// Pressed, Disabled, Selected) and the set.
static void ReleaseImages(sButtonImages* set) {
    if (!set || --set->users > 0) return;
    delete set->normal;
    delete set->press;
    delete set->off;
    delete set->select;
    delete set;
}

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

cInternalButton::cInternalButton(Kandorix_IButton* o)
    : currentlayer(0), redraw(1), inputfocus(0), numbuttons(0), owner(o), nextSerial(0), drawing(0) {
    // Zeroed first, so a slot never starts with stale pointers or text.
    memset(layervisible, 0, sizeof(layervisible));
    memset(layer, 0, sizeof(layer));
    memset(masterbutton, 0, sizeof(masterbutton));
    memset(keytimes, 0, sizeof(keytimes));
}

// Marks every Draw still running (nested through callbacks) as ended, so DrawControl sees
// guard.alive at 0 after a callback and Draw returns without touching the deleted table.
cInternalButton::~cInternalButton() {
    for (sDrawGuard* g = drawing; g; g = g->outer) g->alive = 0;
}

// Wipes a slot but keeps its name and text rectangle, then marks it free with both states Normal;
// every other field, the image set pointer included, reads as zero afterwards.
static void ClearSlot(IButtonData* b) {
    char name[sizeof(b->name)];
    memcpy(name, b->name, sizeof(name));
    SDL_Rect rect = b->textrect;
    memset(b, 0, sizeof(*b));
    memcpy(b->name, name, sizeof(name));
    b->textrect = rect;
    b->free = 1;
    b->state = BUTTON_STATE_NORMAL;
    b->laststate = BUTTON_STATE_NORMAL;
}

void cInternalButton::Init() {
    // InitLayer clears only the current layer, so each layer is selected in turn through SetLayer;
    // ending on layer 0 also leaves it the only visible one.
    for (char l = 0; l < BUTTON_LAYERS; ++l) {
        owner->SetLayer(l);
        InitLayer();
    }
    owner->SetLayer(0);
    numbuttons = 0;
    inputfocus = 0;
    InitMaster();
}

void cInternalButton::InitLayer() {
    for (int s = 0; s < BUTTON_SLOTS; ++s) ClearSlot(&layer[(int)currentlayer][s]);
}

void cInternalButton::InitMaster() {
    for (int m = 0; m < BUTTON_MASTERS; ++m) ClearSlot(&masterbutton[m]);
}

// Master IDs map to a master only while it is used; layer IDs map to a slot even when it is free,
// so callers that need a used control go through UsedButton.
IButtonData* cInternalButton::LookForButton(int id) {
    if (id >= BUTTON_MASTER_ID) {
        if (id >= BUTTON_MASTER_ID + BUTTON_MASTERS) return 0;
        IButtonData* m = &masterbutton[id - BUTTON_MASTER_ID];
        return m->free ? 0 : m;
    }
    if (id <= 0) return 0;
    // IDs up to 100 fall on layer 0, higher ones on layer id / 100: 7 gives layer 0 slot 6, 205
    // gives layer 2 slot 4, and 200 gives slot -1, which the range test rejects.
    int l = id <= 100 ? 0 : id / 100;
    int s = id <= 100 ? id - 1 : id % 100 - 1;
    if (l >= BUTTON_LAYERS || s < 0 || s >= BUTTON_SLOTS) return 0;
    return &layer[l][s];
}

IButtonData* cInternalButton::UsedButton(int id) {
    IButtonData* b = LookForButton(id);
    return (b && !b->free) ? b : 0;
}

void cInternalButton::EmptySlot(IButtonData* b) {
    // A clone gives back its count on its master before the shared images are released, so the
    // master's clone count follows the living clones.
    if (b->cloned && b->masterid >= BUTTON_MASTER_ID && b->masterid < BUTTON_MASTER_ID + BUTTON_MASTERS) {
        // Only its own master: the master slot may have been freed and
        // filled again since, with other images.
        IButtonData* m = &masterbutton[b->masterid - BUTTON_MASTER_ID];
        if (!m->free && m->images == b->images && m->clones > 0) --m->clones;
    }
    ReleaseImages(b->images);
    ClearSlot(b);
}

int cInternalButton::ImageW(const IButtonData* b) { return b->tilenormal ? b->tilenormal->GetSizeX() : 0; }
int cInternalButton::ImageH(const IButtonData* b) { return b->tilenormal ? b->tilenormal->GetSizeY() : 0; }

// Normal and icon boxes end on their last pixel (x 10, width 200 gives 10..209); sliders drop 25
// pixels at each side (35..185), and progress bars keep their old far corner.
void cInternalButton::SetHitBox(IButtonData* b) {
    int x = b->xposition, y = b->yposition, w = ImageW(b), h = ImageH(b);
    b->x1 = (Sint16)x;
    b->y1 = (Sint16)y;
    switch (b->type) {
        case BUTTON_NORMAL:
        case BUTTON_ICON:
            b->x2 = (Sint16)(x + w - 1);
            b->y2 = (Sint16)(y + h - 1);
            break;
        case BUTTON_SLIDER:
            b->x1 = (Sint16)(x + 25);
            b->x2 = (Sint16)(x + w - 25);
            b->y2 = (Sint16)(y + h);
            break;
        case BUTTON_PROGRESSBAR: break;  // never under the mouse
        default:
            b->x2 = (Sint16)(x + w);
            b->y2 = (Sint16)(y + h);
            break;
    }
}

void cInternalButton::FreeMaster(int id) {
    int first, last;
    if (id > 0) {
        // A positive ID names one master; 0 frees only the first master and a negative ID frees
        // all of them.
        if (id < BUTTON_MASTER_ID || id >= BUTTON_MASTER_ID + BUTTON_MASTERS) return;
        first = last = id - BUTTON_MASTER_ID;
    } else if (id == 0) {
        first = last = 0;
    } else {
        first = 0;
        last = BUTTON_MASTERS - 1;
    }
    for (int m = first; m <= last; ++m) {
        IButtonData* b = &masterbutton[m];
        if (b->free) continue;
        // Read before EmptySlot, which zeroes the count along with the rest of the slot.
        int clones = b->clones;
        EmptySlot(b);  // the clones keep the images
        // With a negative ID the messages show that ID rather than the master's index.
        int shown = id < 0 ? id : m;
        if (clones > 0)
            ILogSystem.Msg(LOG_LEVEL_ERROR,
                           " \xB7 [IButton->FreeMaster(%d)] Warning: this master button still has %d cloned buttons!\n",
                           shown, clones);
        ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IButton->FreeMaster(%d)] Info: master button deleted.\n", shown);
    }
}

// ---------------------------------------------------------------------------
// The interface
// ---------------------------------------------------------------------------

Kandorix_IButton::Kandorix_IButton() : IInternal(new (std::nothrow) cInternalButton(this)) {
    // With the nothrow allocation a failure leaves IInternal null, and every method of the
    // interface then returns at once.
    if (IInternal)
        IInternal->Init();
    else
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [IButton] Error: not enough memory.\n");
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IButton] Interfaz created.\n");
}

Kandorix_IButton::~Kandorix_IButton() {
    cInternalButton* in = IInternal;
    if (in) {
        int left = Info(0);
        if (left != 0) {
            ILogSystem.Msg(LOG_LEVEL_WARNING,
                           " \xB7 [IButton] Warning! your application has left %d buttons without deleting.\n", left);
            Info(1);
        }
        // RemoveAll clears only the current layer, so each layer is selected in turn; clones are
        // emptied before the masters, so their counts are back down when FreeMaster checks them.
        for (char l = 0; l < BUTTON_LAYERS; ++l) {
            SetLayer(l);
            RemoveAll();
        }
        SetLayer(0);
        in->FreeMaster(-1);
        delete in;
        IInternal = 0;
    }
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IButton] Interfaz deleted.\n");
}

void Kandorix_IButton::SetLayer(char layer) {
    cInternalButton* in = IInternal;
    // The unsigned cast rejects negative layers as well as those past the last.
    if (!in || (unsigned char)layer >= BUTTON_LAYERS) return;
    // Selecting a layer hides all the others, so SetLayerVisibility must be called afterwards to
    // show more than one.
    memset(in->layervisible, 0, sizeof(in->layervisible));
    in->currentlayer = layer;
    in->layervisible[(int)layer] = 1;
}

void Kandorix_IButton::SetLayerVisibility(char layer, char visible) {
    cInternalButton* in = IInternal;
    if (!in || (unsigned char)layer >= BUTTON_LAYERS) return;
    // Any positive value shows the layer; zero or a negative one hides it.
    in->layervisible[(int)layer] = visible > 0 ? 1 : 0;
}

int Kandorix_IButton::GetNum() { return IInternal ? IInternal->numbuttons : 0; }

void Kandorix_IButton::Remove(int id) {
    cInternalButton* in = IInternal;
    if (!in || id > 999) return;  // masters go through RemoveMaster
    IButtonData* b = in->UsedButton(id);
    if (!b) return;
    in->EmptySlot(b);
    // numbuttons counts only the working slots on the layers; removing a master never changes it.
    --in->numbuttons;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IButton->Remove(%d)] Info: button was deleted.\n", id);
}

void Kandorix_IButton::RemoveAll() {
    cInternalButton* in = IInternal;
    if (!in) return;
    int count = 0;
    // Only the current layer's slots are emptied; the masters and the other layers stay as they
    // are.
    for (int s = 0; s < BUTTON_SLOTS; ++s) {
        IButtonData* b = &in->layer[(int)in->currentlayer][s];
        if (b->free) continue;
        in->EmptySlot(b);
        --in->numbuttons;
        ++count;
    }
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IButton->Remove()] Info: %d buttons of layer %d were deleted.\n", count,
                   (int)in->currentlayer);
}

void Kandorix_IButton::RemoveMaster(int id) {
    // The same rules as FreeMaster apply: 0 frees only the first master, and a negative ID frees
    // all of them.
    if (IInternal) IInternal->FreeMaster(id);
}
