// Properties of single controls by ID (colours, keys, states, values, names,
// input box text and fonts, positions and the images of each state) and the
// dump of the whole table to the log, which also counts the controls.
#include "gui/Gui.h"
#include "graphics/Graphics.h"

// ---------------------------------------------------------------------------
// Names of types and states
// ---------------------------------------------------------------------------
const char* ButtonTypeName(int type) {
    // An unknown type gives the empty string, which ValidButtonType uses as its test.
    switch (type) {
        case BUTTON_NORMAL: return "Normal button";
        case BUTTON_ICON: return "Icon (deprecated)";
        case BUTTON_COMPLEX: return "Complex button";
        case BUTTON_SLIDER: return "Slider";
        case BUTTON_PROGRESSBAR: return "Progress bar";
        case BUTTON_CHECK: return "Check button";
        case BUTTON_INPUTBOX: return "Input box";
    }
    return "";
}

// An unknown state gives the empty string, which SetState uses to ignore unknown states.
const char* ButtonStateName(int state) {
    switch (state) {
        case BUTTON_STATE_NORMAL: return "Normal";
        case BUTTON_STATE_SELECTED: return "Selected";
        case BUTTON_STATE_PRESSED: return "Pressed";
        case BUTTON_STATE_ACTION: return "Action";
        case BUTTON_STATE_DISABLED: return "Disabled";
    }
    return "";
}

// A type is valid exactly when it has a name, so BUTTON_ICON still counts as valid.
int ValidButtonType(int type) { return ButtonTypeName(type)[0] != 0; }

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------
static int HasRange(const IButtonData* b) { return b->type == BUTTON_SLIDER || b->type == BUTTON_PROGRESSBAR; }

// The image of a state: 1 Normal, 2 Selected, 4 Pressed, 16 Disabled.
static Kandorix_CTile* ImageOfState(const IButtonData* b, int state) {
    // The Action state has no image of its own and gives null.
    switch (state) {
        case BUTTON_STATE_NORMAL: return b->tilenormal;
        case BUTTON_STATE_SELECTED: return b->tileselect;
        case BUTTON_STATE_PRESSED: return b->tilepress;
        case BUTTON_STATE_DISABLED: return b->tileoff;
    }
    return 0;
}

// The images a setter works on: state 0 all present ones (Normal, Pressed,
// Disabled, Selected), else the one of that state. The count is returned.
static int ImagesOfState(const IButtonData* b, int state, Kandorix_CTile** out) {
    // out must have room for four pointers. State 0 fills up to four, skipping null images, and a
    // state with no image gives 0.
    int n = 0;
    if (state == 0) {
        for (Kandorix_CTile* t : {b->tilenormal, b->tilepress, b->tileoff, b->tileselect})
            if (t) out[n++] = t;
    } else if (Kandorix_CTile* t = ImageOfState(b, state)) {
        out[n++] = t;
    }
    return n;
}

// Height of a font's glyph bitmap (marker row included); 0 for an empty font.
static int FontBitmapHeight(Kandorix_CFont* font) {
    // A font without a surface counts as 0 pixels high.
    SDL_Surface* s = font->GetSurface();
    return s ? s->h : 0;
}

// The text rectangle's y and height beside a font, from the control's
// position and the Normal image's height (the height is the image's plus
// that y, as it always was).
static void PlaceTextBesideFont(IButtonData* b) {
    int h = cInternalButton::ImageH(b);
    // The text is centred vertically on the Normal image. For example, position y 10, image height
    // 20 and font height 12 give y = 10 + 1 + 4 = 15 and height 20 + 15 = 35.
    int y = b->yposition + 1 + (h - FontBitmapHeight(b->font)) / 2;
    b->textrect.y = (Sint16)y;
    b->textrect.h = (Uint16)(h + (Sint16)y);
}

// ---------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------
int Kandorix_IButton::GetColorSelect(int id) {
    // An ID that UsedButton does not find returns 0.
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    return b ? (int)b->colorselect : 0;
}

void Kandorix_IButton::SetColorSelect(int id, int color) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    // The value is stored as given, without mapping it through any pixel format.
    if (b) b->colorselect = (Uint32)color;
}

void Kandorix_IButton::SetColorSelect(int id, int r, int g, int b) {
    IButtonData* c = IInternal ? IInternal->UsedButton(id) : 0;
    // The colour is mapped in the Normal image's format. Without that image or its surface, the
    // call does nothing.
    SDL_Surface* s = c && c->tilenormal ? c->tilenormal->GetSurface() : 0;
    if (s) c->colorselect = SDL_MapRGB(s->format, (Uint8)r, (Uint8)g, (Uint8)b);
}

int Kandorix_IButton::GetKey(int id) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    return b ? b->key : 0;
}

void Kandorix_IButton::SetKey(int id, int key) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    // The key is cut to 16 bits.
    if (b) b->key = (Uint16)key;
}

int Kandorix_IButton::GetState(int id) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    if (!b) return -1;
    // A check box reports its check state, held in range, instead of its widget state. An unknown
    // ID gives -1.
    return b->type == BUTTON_CHECK ? b->range : b->state;
}

void Kandorix_IButton::SetState(int id, char state) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    if (!b || ButtonStateName(state)[0] == 0) return;
    if (b->type != BUTTON_CHECK) {
        b->state = state;
        b->fired = 0;  // a state set by the application fires anew
        return;
    }
    // A check box counts as disabled only when both its state and its range hold the Disabled
    // state.
    int disabled = b->state == BUTTON_STATE_DISABLED && b->range == BUTTON_STATE_DISABLED;
    if (state == BUTTON_STATE_DISABLED) {
        // Before disabling, the check state is saved in value. Disabling an already disabled box
        // does not overwrite that saved state with Disabled.
        if (!disabled) b->value = b->range;
        b->state = BUTTON_STATE_DISABLED;
        b->range = BUTTON_STATE_DISABLED;
    } else if (disabled) {
        // Enabling restores the saved check state into both range and state. For example range 1
        // saved as value 1 comes back as range 1 and state 1.
        b->range = (Sint16)(b->value & 0xFFFF);
        b->state = (Sint8)b->range;
    } else {
        // An enabled check box only records the new check state. Its widget state is left as it
        // is.
        b->range = state;
    }
}

int Kandorix_IButton::GetRange(int id) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    // -1 stands for a control without a range, that is, anything other than a slider or progress
    // bar.
    return b && HasRange(b) ? b->range : -1;
}

int Kandorix_IButton::GetValue(int id) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    return b && HasRange(b) ? b->value : -1;
}

void Kandorix_IButton::SetValue(int id, int value) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    if (!b || !HasRange(b)) return;
    // The value is clamped to range first and then to 0. With range 100, 150 becomes 100 and -5
    // becomes 0.
    if (value > b->range) value = b->range;
    if (value < 0) value = 0;
    b->value = value;
}

void Kandorix_IButton::SetVisible(int id, unsigned char visible) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    if (b) b->visible = visible;
}

void Kandorix_IButton::SetFunction(int id, IButtonFunction fn, void* param1, void* param2) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    if (!b) return;
    b->function = fn;
    b->param1 = param1;
    b->param2 = param2;
}

char* Kandorix_IButton::GetName(int id) {
    // The lookup is LookForButton, not UsedButton as in the other accessors.
    IButtonData* b = IInternal ? IInternal->LookForButton(id) : 0;
    return b ? b->name : 0;
}

void Kandorix_IButton::SetName(int id, const char* name) {
    IButtonData* b = IInternal ? IInternal->LookForButton(id) : 0;
    // The copy is cut at BUTTON_NAME_MAX characters plus the terminator.
    if (b && name) CopyBounded(b->name, name, BUTTON_NAME_MAX + 1);
}

char* Kandorix_IButton::GetText(int id) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    // Controls other than input boxes have no text and give null.
    return b && b->type == BUTTON_INPUTBOX ? b->text : 0;
}

void Kandorix_IButton::SetText(int id, const char* text) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    if (!b || b->type != BUTTON_INPUTBOX || !text) return;
    CopyBounded(b->text, text, sizeof(b->text));
    Kandorix_CFont* f = b->font;
    if (!f) return;  // without a font only the 31 characters limit the text
    // The usable width is the text area minus the width of one "m". With w = 100 and an 8-pixel
    // "m" that is 92, and trailing characters are cut one at a time until the text fits or is
    // empty.
    int room = (int)(Uint16)b->textrect.w - f->StringWidth("m");
    for (size_t len = strlen(b->text); len > 0 && f->StringWidth(b->text) > room; --len) b->text[len - 1] = 0;
}

void Kandorix_IButton::SetTextRect(int id, SDL_Rect* rect) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    if (!b || b->type != BUTTON_INPUTBOX || !rect) return;
    // The rectangle is given relative to the control, so x and y are offset by its position.
    b->textrect.x = (Sint16)(rect->x + b->xposition);
    b->textrect.y = (Sint16)(rect->y + b->yposition);
    b->textrect.w = rect->w;
    b->textrect.h = rect->h;
}

void Kandorix_IButton::SetTextFont(int id, Kandorix_CFont* font) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    if (!b || b->type != BUTTON_INPUTBOX || !font) return;
    b->font = font;
    // Only the text area's y and height follow the font. Its x and width stay as they were.
    PlaceTextBesideFont(b);
}

void Kandorix_IButton::SetPosition(int id, int x, int y) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    if (!b) return;
    b->xposition = (Sint16)x;
    b->yposition = (Sint16)y;
    // The select image is moved only for complex controls.
    for (Kandorix_CTile* t : {b->tilenormal, b->tilepress, b->tileoff})
        if (t) t->SetPosition(x, y);
    if (b->type == BUTTON_COMPLEX && b->tileselect) b->tileselect->SetPosition(x, y);
    // The hit box is recomputed after the move, so it follows the new position.
    cInternalButton::SetHitBox(b);
    if (b->type != BUTTON_INPUTBOX) return;
    // The text area's left edge and width are recomputed from the new position, exactly as Create
    // sets them.
    b->textrect.x = (Sint16)(b->xposition + 1);
    b->textrect.w = (Uint16)(cInternalButton::ImageW(b) - 1);
    if (b->font) {
        PlaceTextBesideFont(b);
    } else {
        // Without a font, the text area starts two pixels below the top and is two pixels shorter
        // than the image.
        b->textrect.y = (Sint16)(b->yposition + 2);
        b->textrect.h = (Uint16)(cInternalButton::ImageH(b) - 2);
    }
}

SDL_Surface* Kandorix_IButton::GetSurface(int id, int state) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    // A state with no image, such as Action, gives null.
    Kandorix_CTile* t = b ? ImageOfState(b, state) : 0;
    return t ? t->GetSurface() : 0;
}

int Kandorix_IButton::GetColorKey(int id, int state) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    Kandorix_CTile* t = b ? ImageOfState(b, state) : 0;
    // -1 means the control or its image for that state was not found.
    return t ? t->GetColorKey() : -1;
}

int Kandorix_IButton::GetAlpha(int id, int state) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    Kandorix_CTile* t = b ? ImageOfState(b, state) : 0;
    return t ? t->GetAlpha() : -1;
}

void Kandorix_IButton::SetColorKey(int id, int state, int key) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    if (!b) return;
    Kandorix_CTile* images[4];
    // Every image that ImagesOfState selects is changed, working from the last to the first.
    for (int i = ImagesOfState(b, state, images); i > 0; --i) images[i - 1]->SetColorKey(key);
}

void Kandorix_IButton::SetColorKey(int id, int state, int r, int g, int b) {
    IButtonData* c = IInternal ? IInternal->UsedButton(id) : 0;
    if (!c) return;
    Kandorix_CTile* images[4];
    int n = ImagesOfState(c, state, images);
    // Each image maps the colour in its own format; -1 in any channel removes the key.
    for (int i = 0; i < n; ++i) images[i]->SetColorKey(r, g, b);
}

void Kandorix_IButton::SetAlpha(int id, int state, int alpha) {
    IButtonData* b = IInternal ? IInternal->UsedButton(id) : 0;
    if (!b) return;
    Kandorix_CTile* images[4];
    int n = ImagesOfState(b, state, images);
    // With state 0 every present image gets the same alpha.
    for (int i = 0; i < n; ++i) images[i]->SetAlpha(alpha);
}

// ---------------------------------------------------------------------------
// Info and the dump
// ---------------------------------------------------------------------------
static const int kMasterList = 0, kWorkingList = 1;

// Bytes of a control's images (pitch times height of each surface).
static double ImageBytes(const IButtonData* b) {
    // Each image counts pitch × height bytes. For example, a pitch of 256 and 32 rows give 8192
    // bytes.
    double bytes = 0;
    for (Kandorix_CTile* t : {b->tilenormal, b->tilepress, b->tileselect, b->tileoff}) {
        SDL_Surface* s = t ? t->GetSurface() : 0;
        if (s) bytes += (double)s->pitch * s->h;
    }
    return bytes;
}

// The memory shared by clones is counted once per clone beyond one. A master with 3 clones and
// 8192 bytes of images gives 2 × 8 = 16.0 Kbytes.
static double SavedKbytes(const IButtonData* m) { return (m->clones - 1) * ImageBytes(m) / 1024.0; }

static void DumpImage(Kandorix_CTile* t, const char* kind, int list) {
    SDL_Surface* s = t ? t->GetSurface() : 0;
    if (!s) return;
    // The master list indents by eight spaces and the working list by ten.
    int master = list == kMasterList;
    ILogSystem.Msg(LOG_LEVEL_ERROR, "%s+ %s state button of %d Kb located at %s\n", master ? "        " : "          ",
                   kind, s->pitch * s->h / 1024, (s->flags & SDL_HWSURFACE) ? "video memory" : "system memory");
    // In the master list only the Select image's size line keeps the deeper indent.
    int deepSize = !master || strcmp(kind, "Select") == 0;
    ILogSystem.Msg(LOG_LEVEL_ERROR, "%sSize: %dx%d - Color depth: %dbits\n", deepSize ? "            " : "          ", s->w,
                   s->h, s->format->BitsPerPixel);
    char alpha[32];
    DescribeAlpha(s, alpha, sizeof(alpha));
    char key[32];
    // The key is shown as RGB read through the surface's own format, or as "disabled" when the
    // surface has no colour key.
    if (s->flags & SDL_SRCCOLORKEY) {
        Uint8 r, g, b;
        SDL_GetRGB(s->format->colorkey, s->format, &r, &g, &b);
        snprintf(key, sizeof(key), "RGB(%d,%d,%d)", r, g, b);
    } else {
        snprintf(key, sizeof(key), "disabled");
    }
    ILogSystem.Msg(LOG_LEVEL_ERROR, "%sAlpha blending: %s - Colorkey: %s\n", master ? "          " : "            ",
                   alpha, key);
}

static void DumpImages(const IButtonData* b, int list) {
    DumpImage(b->tilenormal, "Normal", list);
    DumpImage(b->tilepress, "Press", list);
    DumpImage(b->tileselect, "Select", list);
    DumpImage(b->tileoff, "Off", list);
}

// The type line and the state line, at the list's indent.
static void DumpControl(const IButtonData* b, const char* indent) {
    // Key 0 is shown as "none" instead of being passed to SDL_GetKeyName.
    const char* key = b->key ? SDL_GetKeyName((SDLKey)b->key) : "none";
    ILogSystem.Msg(LOG_LEVEL_ERROR, "%s+ Type: '%s' - Visible: '%s' - Associated key: '%s' - SelectBox: %d\n", indent,
                   ButtonTypeName(b->type), b->visible ? "yes" : "no", key, (int)b->colorselect);
    if (b->type == BUTTON_INPUTBOX) {
        // A control without a font, or with an unnamed font, shows "none".
        const char* font = b->font && b->font->GetName() ? b->font->GetName() : "none";
        ILogSystem.Msg(LOG_LEVEL_ERROR, "%s+ State: '%s' - Last state: %d - Position: (%d,%d) - Font: '%s' - Value: '%s'\n",
                       indent, ButtonStateName(b->state), b->laststate, b->xposition, b->yposition, font, b->text);
    } else {
        ILogSystem.Msg(LOG_LEVEL_ERROR, "%s+ State: '%s' - Last state: %d - Position: (%d,%d) - Range: %d - Value: %d\n",
                       indent, ButtonStateName(b->state), b->laststate, b->xposition, b->yposition, b->range, b->value);
    }
}

void cInternalButton::Dump() {
    // The counts are taken before anything is printed, because the summary line comes first.
    int masters = 0, working = 0, clones = 0;
    for (int m = 0; m < BUTTON_MASTERS; ++m) masters += !masterbutton[m].free;
    for (int l = 0; l < BUTTON_LAYERS; ++l)
        for (int s = 0; s < BUTTON_SLOTS; ++s)
            if (!layer[l][s].free) {
                ++working;
                clones += layer[l][s].cloned != 0;
            }
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n \xB7 IButton information:\n");
    ILogSystem.Msg(LOG_LEVEL_ERROR,
                   "\n   - Masterbuttons: %d - Cloned buttons: %d - Total working buttons: %d - Current layer %d.\n",
                   masters, clones, working, (int)currentlayer);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n   - Dumping Master button list:");
    // "None" is printed only for an empty master list, followed by the same newline either way.
    if (masters == 0) ILogSystem.Msg(LOG_LEVEL_ERROR, " None\n");
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n");
    double totalSaved = 0;
    for (int m = 0; m < BUTTON_MASTERS; ++m) {
        const IButtonData* b = &masterbutton[m];
        if (b->free) continue;
        ILogSystem.Msg(LOG_LEVEL_ERROR, "\n     -> Button name '%s' - MasterID '%d':\n", b->name, b->id);
        ILogSystem.Msg(LOG_LEVEL_ERROR, "        + Cloned buttons: %d - Saved memory: %.1f Kbytes\n", b->clones,
                       SavedKbytes(b));
        totalSaved += SavedKbytes(b);
        DumpControl(b, "        ");
        DumpImages(b, kMasterList);
    }
    // The total is printed only when at least one master exists.
    if (masters > 0) ILogSystem.Msg(LOG_LEVEL_ERROR, "\n     -> Total saved memory: %.1f KBytes\n", totalSaved);
    ILogSystem.Msg(LOG_LEVEL_ERROR, "\n   - Dumping Working layer list:\n");
    for (int l = 0; l < BUTTON_LAYERS; ++l) {
        // Every layer gets its own header, even when it holds no controls.
        ILogSystem.Msg(LOG_LEVEL_ERROR, "\n     -> Layer %d - %s state\n", l, layervisible[l] ? "Visible" : "Hidden");
        for (int s = 0; s < BUTTON_SLOTS; ++s) {
            const IButtonData* b = &layer[l][s];
            if (b->free) continue;
            ILogSystem.Msg(LOG_LEVEL_ERROR, "\n        > Button name '%s' - ID '%d':\n", b->name, b->id);
            DumpControl(b, "          ");
            // A clone shares its master's images, so only the master ID is printed rather than
            // repeating the images.
            if (b->cloned)
                ILogSystem.Msg(LOG_LEVEL_ERROR, "          + Cloned button. MasterID '%d'.\n", b->masterid);
            else
                DumpImages(b, kWorkingList);
        }
    }
}

int Kandorix_IButton::Info(int mode) {
    cInternalButton* in = IInternal;
    if (!in) return 0;
    int count = 0;
    // The count includes used masters and used working controls of every layer. It is computed
    // here independently of Dump's own counts.
    for (int m = 0; m < BUTTON_MASTERS; ++m) count += !in->masterbutton[m].free;
    for (int l = 0; l < BUTTON_LAYERS; ++l)
        for (int s = 0; s < BUTTON_SLOTS; ++s) count += !in->layer[l][s].free;
    // Any non-zero mode also writes the full dump to the log. The count is returned either way.
    if (mode != 0) in->Dump();
    return count;
}
