// What the GUI room's files share: the button interface's private part with
// its slot table (five layers of working slots and the master slots), the
// image sets that a master shares with its clones, and the lookups every
// operation starts from.
#ifndef KANDORIX_GUI_H
#define KANDORIX_GUI_H

#include "archive/ArchiveAccess.h"
#include "core/Core.h"

#include <initializer_list>

#define BUTTON_LAYERS 5
#define BUTTON_SLOTS 32     // working slots per layer
#define BUTTON_MASTERS 100  // master slots
#define BUTTON_MASTER_ID 1000
#define BUTTON_NAME_MAX 24  // characters of a control's name
#define BUTTON_TEXT_MAX 31  // characters of an input box's text
#define BUTTON_KEYTIMES 100

// The images of a control. A master and all its clones share one set; the
// set goes when its last user does, so freeing a master that still has
// clones leaves them their images.
struct sButtonImages {
    Kandorix_CTile* normal;
    Kandorix_CTile* select;
    Kandorix_CTile* press;
    Kandorix_CTile* off;
    int users;
};

// One slot of the table. A zeroed record with `free`, `state` and
// `laststate` 1 is an empty slot.
struct IButtonData {
    IButtonFunction function;
    Uint16 key;
    Uint8 type;
    Uint32 colorselect;  // pixel value of the screen's format
    Sint16 xposition, yposition;
    Sint16 range;  // slider/progress bar: maximum; check button: check value (1, 4, 16)
    Uint8 visible;
    Uint8 cloned;
    Sint32 value;  // slider/progress bar: value; check button: check value kept while disabled
    Sint32 id;
    Uint8 free;
    Sint8 state;
    Sint8 laststate;
    Sint16 x1, y1, x2, y2;  // hit box; the mouse is inside when strictly between
    Uint32 keytime;         // tick at which the key was first seen held; 0 = not held
    Kandorix_CTile* tilenormal;
    Kandorix_CTile* tileselect;
    Kandorix_CTile* tilepress;
    Kandorix_CTile* tileoff;
    char text[BUTTON_TEXT_MAX + 1];
    Kandorix_CFont* font;  // the application's
    SDL_Rect textrect;
    char name[28];
    union {
        Sint32 masterid;  // a clone: its master's ID
        Sint32 clones;    // a master: the number of its live clones
    };
    void* param1;
    void* param2;

    sButtonImages* images;  // the shared image set behind the four tile pointers
    Uint32 serial;          // new with every fill of the slot, so Draw knows it after a callback
    Uint8 fired;            // it fired in its current Action state; Update clears it
};

// One running Draw. A callback may end the interface (a "Quit" entry calls
// Kandorix.Quit); the table's destructor then marks every Draw still running,
// so none of them touches the freed table again.
struct sDrawGuard {
    int alive;
    sDrawGuard* outer;  // the Draw that ran the callback which started this one
};

class cInternalButton {
public:
    Uint8 layervisible[BUTTON_LAYERS];
    IButtonData layer[BUTTON_LAYERS][BUTTON_SLOTS];
    IButtonData masterbutton[BUTTON_MASTERS];
    Sint8 currentlayer;
    Uint8 redraw;
    Uint8 inputfocus;
    int numbuttons;
    Uint32 keytimes[BUTTON_KEYTIMES];
    Kandorix_IButton* owner;
    Uint32 nextSerial;
    sDrawGuard* drawing;  // the innermost running Draw; null when none runs

    explicit cInternalButton(Kandorix_IButton* o);
    ~cInternalButton();

    void Init();
    void InitLayer();
    void InitMaster();
    IButtonData* LookForButton(int id);
    IButtonData* UsedButton(int id);  // LookForButton, only when the slot is used
    void FreeMaster(int id);

    // Empties a slot: lets go of its images (a clone also lowers its own
    // master's clone count) and clears every field but the name and the text
    // rectangle.
    void EmptySlot(IButtonData* b);
    // The Normal image's size (0 without one).
    static int ImageW(const IButtonData* b);
    static int ImageH(const IButtonData* b);
    // Hit box by type from the position and the Normal image's size.
    static void SetHitBox(IButtonData* b);

    // Drawing (03_ButtonDraw.cpp). DrawControl returns 0 when a callback
    // ended the interface: the table is gone, and Draw stops at once.
    int DrawControl(IButtonData* b, int layerIndex, int* result, const sDrawGuard& guard);
    void EditText(IButtonData* b);
    void DrawKnob(IButtonData* b);
    void DrawCells(IButtonData* b);

    // The dump (05_ButtonProps.cpp).
    void Dump();
};

// The mouse is inside a hit box when strictly between its edges.
static inline int MouseInside(const IButtonData* b) {
    int x = Kandorix.mouseX, y = Kandorix.mouseY;
    return y > b->y1 && y < b->y2 && x > b->x1 && x < b->x2;
}

// The dump's names of types and states ("" for values that have none).
const char* ButtonTypeName(int type);
const char* ButtonStateName(int state);
int ValidButtonType(int type);

#endif
