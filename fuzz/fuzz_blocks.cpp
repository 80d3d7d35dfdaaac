// libFuzzer target: image, tile and button blocks taken from archive bytes.
// The first input byte picks the block type ("IMG", "TILE2", the old "TILE"
// that the tile loader upgrades, or a control's "BUT" definition); the rest is
// stored unchanged as that block's data in a fresh archive, which the image,
// tile or button loader then reads. A loaded image is converted to the
// screen's format, as a program does with an 8-bit one. A control made from
// a definition finds its looks beside it and goes through every state of the
// state machine and the drawing.
#include "FuzzSupport.h"

static const char* kArchive = "fuzz_blocks.dpf";

// An archive holding the "TILB2" looks of the control "b", as file bytes
// made once: a button input starts from a copy of it.
static std::string g_looksArchive;

static void MakeLooks() {
    static const struct {
        const char* name;
        int w, h;
    } kLooks[] = {{"b_n", 60, 8}, {"b_p", 6, 10}, {"b_o", 4, 4}, {"b_s", 60, 8}};
    int dpf = CreateFreshArchive(kArchive);
    if (dpf <= 0) abort();
    for (const auto& l : kLooks) {
        SDL_Surface* s = SDL_CreateRGBSurface(0, l.w, l.h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(s, 0, SDL_MapRGB(s->format, 200, 40, 40));
        Kandorix_CTile tile;
        if (!tile.Create(s, l.name) || tile.Save(dpf, "TILB2") <= 0) abort();
        SDL_FreeSurface(s);
    }
    IStuffDPF->Close(dpf);
    g_looksArchive = ReadWholeFile(kArchive);
    if (g_looksArchive.empty()) abort();
}

// A fresh archive: empty, or (for a button) with the looks.
static int FreshArchive(int withLooks) {
    if (!withLooks) return CreateFreshArchive(kArchive);
    remove(kArchive);
    return WriteWholeFile(kArchive, g_looksArchive.data(), g_looksArchive.size()) ? IStuffDPF->Open(kArchive) : 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!OpenFuzzScreen()) abort();
    MakeLooks();
    return 0;
}

// Every state, painted, with the mouse on the control and a key held.
static void ExerciseControl(int id, const IButtonNew& def) {
    static const char kStates[] = {1, 2, 4, 8, 16, 3};
    Uint8* keys = SDL_GetKeyState(0);
    keys[SDLK_a] = keys[SDLK_BACKSPACE] = 1;
    IButton->SetText(id, "text");
    for (char state : kStates) {
        IButton->SetState(id, state);
        IButton->ForceDraw();
        IButton->Draw();
    }
    Kandorix.mouseX = def.xposition + 30;
    Kandorix.mouseY = def.yposition + 4;
    Kandorix.mouseButtons = SDL_BUTTON_LMASK;
    IButton->SetState(id, 1);
    IButton->Update();
    IButton->Draw();
    Kandorix.mousePrevButtons = Kandorix.mouseButtons;
    Kandorix.mouseButtons = 0;
    IButton->Update();
    IButton->Draw();
    IButton->SetPosition(id, -20, 30);
    IButton->SetValue(id, 1 << 20);
    IButton->ForceDraw();
    IButton->Draw();
    keys[SDLK_a] = keys[SDLK_BACKSPACE] = 0;
    IButton->Info(1);
}

static void LoadButton(int dpf) {
    IButtonNew def;
    memset(&def, 0, sizeof(def));
    IButton->LoadHeader(dpf, "b", &def);
    int id = IButton->Load(dpf, "b", 0);
    if (id > 0) {
        ExerciseControl(id, def);
        IButton->Remove(id);
    }
    // A clone that outlives its master keeps drawing from the shared images.
    int master = IButton->Load(dpf, "b", 1);
    if (master > 0) {
        int clone = IButton->Clone(master);
        IButton->RemoveMaster(master);
        IButton->ForceDraw();
        IButton->Draw();
        IButton->Remove(clone);
    }
}

static void LoadAs(int dpf, int kind) {
    if (kind == 3) {
        LoadButton(dpf);
        return;
    }
    if (kind == 0) {
        sHeaderIPF header;
        SDL_Surface* s = IImage->Load(dpf, "b", &header);
        if (!s) return;
        // A program brings an 8-bit image to the screen's format itself.
        SDL_Surface* shown = SDL_DisplayFormat(s);
        if (shown) SDL_FreeSurface(shown);
        SDL_FreeSurface(s);
        return;
    }
    Kandorix_CTile tile;
    if (tile.Load(dpf, "b", "TILE")) {
        SDL_Surface* dst = SDL_CreateRGBSurface(0, 16, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        tile.Draw(dst, 1);
        tile.Draw(dst, 2);
        if (dst) SDL_FreeSurface(dst);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const char* kTypes[] = {"IMG", "TILE2", "TILE", "BUT"};
    int kind = data[0] % 4;
    int dpf = FreshArchive(kind == 3);
    if (dpf <= 0) return 0;
    if (AddStoredBlock(dpf, "b", kTypes[kind], data + 1, size - 1) >= 0) LoadAs(dpf, kind);
    IStuffDPF->Close(dpf);
    return 0;
}
