// Drawing by state and type, read back from the screen's pixels: slider
// knobs and values, progress cells, one firing per Action state, callbacks
// that change the table while Draw runs, input box editing with a font, and
// which control the user is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "ButtonFixtures.h"

namespace {

const Uint8 L = SDL_BUTTON_LMASK;

class ButtonDrawTest : public ButtonFontTest {
protected:
    void TearDown() override {
        FakeClock::Off();
        ButtonFontTest::TearDown();
    }
    // Paints once, from a black screen.
    int Paint() {
        ClearScreen();
        IButton->ForceDraw();
        return IButton->Draw();
    }
    // One click on (x, y): pressed in one frame, released in the next.
    void Click(int x, int y) {
        Frame(x, y, L);
        Frame(x, y, 0);
    }
    // An input box at (10, 10) with a font and a text rectangle wide enough
    // for any text, selected by the mouse.
    int SelectedBox() {
        int box = Make(BUTTON_INPUTBOX, "box", 10, 10, Looks{200, 20});
        IButton->SetTextFont(box, MakeFont());
        SDL_Rect wide = {1, 2, 2000, 16};
        IButton->SetTextRect(box, &wide);
        Frame(50, 15, 0);
        return box;
    }
};

const Uint32 kBlack = 0;

TEST_F(ButtonDrawTest, EachStateAndTypeDrawsItsLook) {
    enum Look { N, P, O, S, None };
    struct {
        int type;
        int state;
        int check;  // a check button's check value
        Look at0;   // at the control's first cell
        Look at1;   // one cell to the right (progress bars)
    } cases[] = {
        {BUTTON_NORMAL, 1, 0, N, None},       {BUTTON_ICON, 1, 0, N, None},        {BUTTON_COMPLEX, 1, 0, N, None},
        {BUTTON_CHECK, 1, 1, N, None},        {BUTTON_CHECK, 1, 4, P, None},       {BUTTON_INPUTBOX, 1, 0, N, None},
        {BUTTON_PROGRESSBAR, 1, 0, N, P},     {BUTTON_COMPLEX, 2, 0, S, None},     {BUTTON_NORMAL, 2, 0, N, None},
        {BUTTON_CHECK, 2, 4, P, None},        {BUTTON_INPUTBOX, 2, 0, P, None},    {BUTTON_PROGRESSBAR, 2, 0, N, None},
        {BUTTON_NORMAL, 4, 0, P, None},       {BUTTON_ICON, 4, 0, P, None},        {BUTTON_COMPLEX, 4, 0, P, None},
        {BUTTON_CHECK, 4, 1, N, None},        {BUTTON_INPUTBOX, 4, 0, P, None},    {BUTTON_PROGRESSBAR, 4, 0, None, None},
        {BUTTON_NORMAL, 8, 0, N, None},       {BUTTON_INPUTBOX, 8, 0, N, None},    {BUTTON_PROGRESSBAR, 8, 0, N, None},
        {BUTTON_CHECK, 8, 1, N, None},        {BUTTON_CHECK, 8, 4, P, None},       {BUTTON_NORMAL, 16, 0, O, None},
        {BUTTON_CHECK, 16, 16, O, None},      {BUTTON_PROGRESSBAR, 16, 0, O, O},   {BUTTON_NORMAL, 3, 0, None, None},
    };
    const Uint32 looks[] = {Map(kNormalRgb), Map(kPressRgb), Map(kOffRgb), Map(kSelectRgb), kBlack};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ButtonTypeName(c.type)) + " in state " + std::to_string(c.state));
        int id = Make(c.type, ("c" + std::to_string(n++)).c_str(), 100, 50, Looks(), 2, 1);
        ASSERT_GT(id, 0);
        IButtonData* b = Slot(id);
        b->state = (Sint8)c.state;
        if (c.check) b->range = (Sint16)c.check;
        Paint();
        EXPECT_EQ(looks[c.at0], Pixel(102, 52));
        EXPECT_EQ(looks[c.at1], Pixel(142, 52));
        IButton->Remove(id);
    }
}

TEST_F(ButtonDrawTest, SelectionRectangleOnlyWithAColour) {
    int lit = Make(BUTTON_NORMAL, "lit", 10, 10, Looks(), 0, 0, 0, 0x00FFFFFF);
    int plain = Make(BUTTON_NORMAL, "plain", 100, 10);
    Frame(20, 15, 0);
    Slot(plain)->state = BUTTON_STATE_SELECTED;
    Paint();
    EXPECT_EQ(Map({255, 255, 255}), Pixel(10, 10));   // the box outlines the hit box
    EXPECT_EQ(Map({255, 255, 255}), Pixel(49, 29));
    EXPECT_EQ(Map(kNormalRgb), Pixel(11, 11));
    EXPECT_EQ(Map(kNormalRgb), Pixel(100, 10));       // colour 0: no rectangle
    EXPECT_EQ(2, Slot(lit)->state);
}

// A slider at (20, 50) with a 250 x 20 Normal image and a 20 x 30 knob: the
// knob spans the box 45..245 as the value goes from 0 to the range.
TEST_F(ButtonDrawTest, SliderKnobFollowsTheValueAndThePressedMouse) {
    Looks looks{250, 20, 20, 30};
    int id = Make(BUTTON_SLIDER, "s", 20, 50, looks, 10, 5);
    struct {
        int value, left;
    } knobs[] = {{5, 135}, {0, 45}, {10, 225}};
    for (const auto& k : knobs) {
        IButton->SetValue(id, k.value);
        Paint();
        EXPECT_EQ(Map(kPressRgb), Pixel(k.left, 45)) << k.value;
        EXPECT_EQ(kBlack, Pixel(k.left - 1, 45)) << k.value;
        EXPECT_EQ(Map(kPressRgb), Pixel(k.left + 19, 74)) << k.value;
        EXPECT_EQ(kBlack, Pixel(k.left + 20, 45)) << k.value;
    }
    struct {
        int mouseX, value;
    } drags[] = {{145, 5}, {46, 0}, {244, 10}, {100, 3}};
    for (const auto& d : drags) {
        Frame(d.mouseX, 60, L);
        ASSERT_EQ(4, Slot(id)->state);
        IButton->Draw();
        EXPECT_EQ(d.value, IButton->GetValue(id)) << d.mouseX;
    }
}

TEST_F(ButtonDrawTest, SliderWithoutAScaleKeepsItsValueAndKnobAtTheLeft) {
    struct {
        int range, wN;
    } cases[] = {{0, 250}, {-3, 250}, {10, 50}, {10, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE("range " + std::to_string(c.range) + ", width " + std::to_string(c.wN));
        int id = Make(BUTTON_SLIDER, ("s" + std::to_string(c.range) + "_" + std::to_string(c.wN)).c_str(), 20, 50,
                      Looks{c.wN, 20, 10, 20}, c.range, 3);
        ASSERT_GT(id, 0);
        IButtonData* b = Slot(id);
        for (int state : {BUTTON_STATE_NORMAL, BUTTON_STATE_PRESSED, BUTTON_STATE_ACTION}) {
            Kandorix.mouseX = 60;
            b->state = (Sint8)state;
            Paint();
            EXPECT_EQ(3, b->value);
            EXPECT_EQ(Map(kPressRgb), Pixel(45, 52));
            EXPECT_NE(Map(kPressRgb), Pixel(44, 52));
        }
        IButton->Remove(id);
    }
}

// Save refuses slider values beyond the range, but Load takes a "BUT" block's
// value as stored. With a Normal image 51 pixels wider than the knob the
// 32-bit product is the value itself, so the knob lies past every int: its
// position wraps in 32 bits, as it always did, and the tile keeps its low 16
// bits (here 100 + 25 + 0x7FFFFFFF gives 124).
TEST_F(ButtonDrawTest, SliderValuesOfAHostileBlockPlaceTheKnobWithoutOverflow) {
    struct {
        Sint16 x;
        Sint32 value;
        int knob;  // where the knob's left edge shows; -1 off the screen
    } cases[] = {{100, INT32_MAX, 124}, {-100, INT32_MIN, -1}, {100, INT32_MIN, 125}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.value));
        std::string block(24, '\0');
        block[6] = BUTTON_SLIDER;
        block[12] = (char)c.x;
        block[13] = (char)(c.x >> 8);
        block[14] = 10;  // y
        block[16] = 1;   // range
        for (int i = 0; i < 4; ++i) block[20 + i] = (char)((Uint32)c.value >> (8 * i));
        const std::string name = "wild" + std::to_string(&c - cases);
        ASSERT_TRUE(StoreLooks(dpf, name, Looks{71, 20, 20, 20}));
        ASSERT_GT(AddBlockBytes(IStuffDPF, dpf, name.c_str(), "BUT", DPF_MODE_STORED, block), 0);
        int id = IButton->Load(dpf, name.c_str(), 0);
        ASSERT_GT(id, 0);
        EXPECT_EQ(c.value, IButton->GetValue(id));
        Paint();
        if (c.knob >= 0) {
            EXPECT_EQ(Map(kPressRgb), Pixel(c.knob, 15));
            EXPECT_EQ(Map(kNormalRgb), Pixel(c.knob - 1, 15));
        }
        IButton->Remove(id);
    }
}

TEST_F(ButtonDrawTest, ProgressBarCells) {
    Looks cells{8, 6, 8, 6, 8, 6};
    int id = Make(BUTTON_PROGRESSBAR, "bar", 10, 10, cells, 5, 2);
    Paint();
    std::vector<Uint32> row;
    for (int x = 10; x <= 50; x += 8) row.push_back(Pixel(x, 12));
    Uint32 n = Map(kNormalRgb), p = Map(kPressRgb), o = Map(kOffRgb);
    EXPECT_EQ((std::vector<Uint32>{n, n, p, p, p, kBlack}), row);
    EXPECT_EQ(10, Slot(id)->tilenormal->GetPosX());  // moved back after the row
    EXPECT_EQ(10, Slot(id)->tilepress->GetPosX());

    IButton->SetState(id, BUTTON_STATE_DISABLED);
    Paint();
    row.clear();
    for (int x = 10; x <= 50; x += 8) row.push_back(Pixel(x, 12));
    EXPECT_EQ((std::vector<Uint32>{o, o, o, o, o, kBlack}), row);

    IButton->SetState(id, BUTTON_STATE_NORMAL);
    for (int range : {0, -1}) {  // no cells at all
        Slot(id)->range = (Sint16)range;
        Paint();
        EXPECT_EQ(kBlack, Pixel(10, 12));
    }
}

// Callbacks count their calls through the first argument.
void Count(void* counter, void*) { ++*(int*)counter; }

TEST_F(ButtonDrawTest, AClickFiresOnceHoweverOftenItIsPainted) {
    int calls = 0;
    int button = Make(BUTTON_NORMAL, "b", 10, 10);
    int check = Make(BUTTON_CHECK, "c", 100, 10);
    IButton->SetFunction(button, Count, &calls, nullptr);
    IButton->SetFunction(check, Count, &calls, nullptr);  // a check button runs no callback

    Click(20, 15);
    EXPECT_EQ(button, IButton->Draw());
    EXPECT_EQ(-1, IButton->Draw());  // single-buffered: nothing asked for, nothing painted
    EXPECT_EQ(-1, Paint());           // forced: painted, but no second firing
    EXPECT_EQ(Map(kNormalRgb), Pixel(12, 12));
    EXPECT_EQ(1, calls);

    // A double-buffered screen paints in every Draw; the click still fires once.
    Uint32 flags = Kandorix.screen->flags;
    Kandorix.screen->flags |= SDL_DOUBLEBUF;
    Click(110, 15);
    std::vector<int> results;
    for (int i = 0; i < 3; ++i) results.push_back(IButton->Draw());
    Kandorix.screen->flags = flags;
    EXPECT_EQ((std::vector<int>{check, -1, -1}), results);
    EXPECT_EQ(4, IButton->GetState(check));  // toggled once, not back
    EXPECT_EQ(1, calls);
    Paint();
    EXPECT_EQ(Map(kNormalRgb), Pixel(102, 12));  // the look from before the toggle while in Action
    Frame(110, 15, 0);
    Paint();
    EXPECT_EQ(Map(kPressRgb), Pixel(102, 12));  // checked

    // The next click fires again, and unchecks.
    Click(110, 15);
    EXPECT_EQ(check, IButton->Draw());
    EXPECT_EQ(1, IButton->GetState(check));
    Click(20, 15);
    EXPECT_EQ(button, IButton->Draw());
    EXPECT_EQ(2, calls);
}

TEST_F(ButtonDrawTest, DrawReportsTheLastControlThatFired) {
    int calls = 0;
    int a = Make(BUTTON_NORMAL, "a", 10, 10);
    int b = Make(BUTTON_COMPLEX, "b", 100, 10);
    IButton->SetFunction(a, Count, &calls, nullptr);
    IButton->SetFunction(b, Count, &calls, nullptr);
    IButton->SetState(a, BUTTON_STATE_ACTION);
    IButton->SetState(b, BUTTON_STATE_ACTION);
    EXPECT_EQ(b, Paint());
    EXPECT_EQ(2, calls);
}

// Callbacks that change the table while Draw runs, on the controls named here.
struct Scene {
    int dpf;
    int self, other, master;
};
Scene g_scene;

void RemoveSelf(void*, void*) { IButton->Remove(g_scene.self); }
void RemoveAllOfLayer(void*, void*) { IButton->RemoveAll(); }
void RemoveLater(void*, void*) { IButton->Remove(g_scene.other); }
void SwitchLayer(void*, void*) { IButton->SetLayer(1); }
void RemoveSelfAndMaster(void*, void*) {
    IButton->Remove(g_scene.self);
    IButton->RemoveMaster(g_scene.master);
}
void HideSelf(void*, void*) { IButton->SetVisible(g_scene.self, 0); }
// A new control in the same slot, with the same ID.
void ReplaceSelf(void*, void*) {
    IButton->Remove(g_scene.self);
    IButtonNew d = Def(BUTTON_NORMAL, 10, 10);
    IButton->Create(&d, "new", 0, g_scene.dpf);
}

TEST_F(ButtonDrawTest, CallbacksThatChangeTheTableCannotBreakDraw) {
    struct {
        const char* what;
        IButtonFunction fn;
        bool selfDrawn, otherDrawn;
    } cases[] = {
        {"removes itself", RemoveSelf, false, true},
        {"removes its layer", RemoveAllOfLayer, false, false},
        {"removes a later control", RemoveLater, true, false},
        {"switches the layer", SwitchLayer, false, false},
        {"removes itself and its master", RemoveSelfAndMaster, false, true},
        {"hides itself", HideSelf, false, true},
        {"replaces itself", ReplaceSelf, false, true},
    };
    ASSERT_TRUE(StoreLooks(dpf, "new") && StoreLooks(dpf, "m") && StoreLooks(dpf, "o"));
    g_scene.dpf = dpf;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IButton->SetLayer(0);
        IButtonNew master = Def(BUTTON_NORMAL);
        ASSERT_EQ(1000, IButton->Create(&master, "m", 1, dpf));
        g_scene.master = 1000;
        g_scene.self = IButton->Clone(1000);  // draws from the master's images
        IButton->SetPosition(g_scene.self, 10, 10);
        IButtonNew other = Def(BUTTON_NORMAL, 100, 10);
        g_scene.other = IButton->Create(&other, "o", 0, dpf);
        IButton->SetFunction(g_scene.self, c.fn, nullptr, nullptr);
        IButton->SetState(g_scene.self, BUTTON_STATE_ACTION);
        EXPECT_EQ(g_scene.self, Paint());
        EXPECT_EQ(c.selfDrawn, Pixel(12, 12) == Map(kNormalRgb));
        EXPECT_EQ(c.otherDrawn, Pixel(102, 12) == Map(kNormalRgb));
        IButton->SetLayer(0);
        IButton->RemoveAll();
        IButton->RemoveMaster(-1);
    }
}

// "Quit" entries: callbacks that shut the library down while Draw runs, one
// that starts it again at once (so a new table may lie where the old one
// was), and a click handled in the main loop's render callback.
void QuitKit(void*, void*) { Kandorix.Quit(); }
void RestartKit(void*, void*) {
    Kandorix.Quit();
    Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER);
}
int g_quitEntry;
void RenderGui(int) {
    IButton->SetState(g_quitEntry, BUTTON_STATE_ACTION);
    IButton->ForceDraw();
    IButton->Draw();
}

TEST_F(ButtonDrawTest, ACallbackThatQuitsEndsDrawAndTheKitStartsAgain) {
    struct {
        const char* what;
        int type;
        IButtonFunction fn;
        bool mainLoop;
    } cases[] = {
        {"a button", BUTTON_NORMAL, QuitKit, false},
        {"a slider", BUTTON_SLIDER, QuitKit, false},
        {"an input box", BUTTON_INPUTBOX, QuitKit, false},
        {"a button that starts the kit again", BUTTON_COMPLEX, RestartKit, false},
        {"a button clicked in the main loop", BUTTON_NORMAL, QuitKit, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "quit" + std::to_string(n), fresh = "fresh" + std::to_string(n++);
        int id = Make(c.type, name.c_str(), 10, 10, Looks{100, 20, 10, 20}, 8, 2);
        ASSERT_GT(id, 0);
        ASSERT_GT(Make(BUTTON_NORMAL, (name + "_later").c_str(), 150, 10), 0);  // the scan would go on to it
        IButton->SetFunction(id, c.fn, nullptr, nullptr);
        if (c.mainLoop) {
            g_quitEntry = id;
            ITimeSystem->Init(0);
            ITimeSystem->SetRate(0, 0);  // every call refreshes the input and renders
            Kandorix.SetRenderCallback(RenderGui);
            SDL_Event ev;
            EXPECT_EQ(1, Kandorix.Update(&ev));  // nothing left to pace
            Kandorix.SetRenderCallback(0);
        } else {
            IButton->SetState(id, BUTTON_STATE_ACTION);
            EXPECT_EQ(id, Paint());
        }
        EXPECT_EQ(c.fn == RestartKit, IButton != nullptr);

        // A fresh start works: the screen, the archive and a control drawn from it.
        Kandorix.Quit();
        ASSERT_NO_FATAL_FAILURE(OpenDummyScreen(320, 240));
        dpf = IStuffDPF->Open(archive.c_str());
        ASSERT_GT(dpf, 0);
        ASSERT_EQ(0, IButton->GetNum());
        int again = Make(BUTTON_NORMAL, fresh.c_str(), 10, 10);
        ASSERT_GT(again, 0);
        Paint();
        EXPECT_EQ(Map(kNormalRgb), Pixel(12, 12));
        IButton->Remove(again);
    }
}

TEST_F(ButtonDrawTest, NoScreenIsAnError) {
    SDL_Surface* screen = Kandorix.screen;
    Kandorix.screen = nullptr;
    logs->Reset();
    int r = IButton->Draw();
    Kandorix.screen = screen;
    EXPECT_EQ(-1, r);
    EXPECT_EQ(" \xB7 [IButton->Draw()] Error: Kandorix.screen was not initialized.\n", logs->Tail());
}

TEST_F(ButtonDrawTest, HeldKeysTypeIntoASelectedBoxAndRepeat) {
    FakeClock::On(5000);
    int box = SelectedBox();
    Uint8* keys = Keys();
    keys[SDLK_a] = 1;
    struct {
        Uint32 advance;
        const char* text;
    } steps[] = {{0, "a"}, {100, "a"}, {51, "aa"}, {150, "aa"}, {1, "aaa"}};
    for (const auto& s : steps) {
        FakeClock::Advance(s.advance);
        IButton->Draw();  // a selected box asks for every repaint itself
        EXPECT_STREQ(s.text, IButton->GetText(box)) << "after " << s.advance;
    }
    keys[SDLK_a] = 0;
    keys[SDLK_1] = keys[SDLK_SLASH] = keys[SDLK_SPACE] = 1;  // several keys in one Draw
    FakeClock::Advance(200);
    IButton->Draw();
    EXPECT_STREQ("aaa /1", IButton->GetText(box));  // space first, then keys by code
    keys[SDLK_1] = keys[SDLK_SLASH] = keys[SDLK_SPACE] = 0;

    keys[SDLK_BACKSPACE] = 1;
    for (int i = 0; i < 8; ++i) {  // erasing an empty text changes nothing
        FakeClock::Advance(151);
        IButton->Draw();
    }
    EXPECT_STREQ("", IButton->GetText(box));
    EXPECT_EQ(1, In()->inputfocus);
}

TEST_F(ButtonDrawTest, TypedTextNeverOutgrowsItsField) {
    FakeClock::On(5000);
    int box = SelectedBox();
    Uint8* keys = Keys();
    IButton->SetText(box, "abcdefghijklmnopqrstuvwxy");  // 25 characters
    keys[37] = 1;  // SDL names this code "unknown key": 11 characters would not fit
    FakeClock::Advance(200);
    IButton->Draw();
    EXPECT_STREQ("abcdefghijklmnopqrstuvwxy", IButton->GetText(box));
    keys[37] = 0;

    keys[SDLK_z] = 1;
    for (int i = 0; i < 10; ++i) {
        FakeClock::Advance(151);
        IButton->Draw();
    }
    EXPECT_STREQ("abcdefghijklmnopqrstuvwxyzzzzzz", IButton->GetText(box));  // 31, the field's limit

    // The width of the rectangle limits typing too.
    IButton->SetText(box, "");
    SDL_Rect narrow = {1, 2, 12, 16};
    IButton->SetTextRect(box, &narrow);
    for (int i = 0; i < 10; ++i) {
        FakeClock::Advance(151);
        IButton->Draw();
    }
    int width = font->StringWidth(IButton->GetText(box)) + font->GetKerning() * (int)strlen(IButton->GetText(box));
    EXPECT_LT(width, 12 - 1);
    EXPECT_GT(strlen(IButton->GetText(box)), 0u);
}

// A "FONT2" block may carry any 32-bit kerning, which counts once per
// character of the text when a typed key is measured. In 32 bits a kerning
// of 2^30 over two characters wrapped to a negative width, and keys were
// appended to a text far wider than its rectangle.
TEST_F(ButtonDrawTest, AHugeKerningKeepsTypedKeysOutOfTheBox) {
    FakeClock::On(5000);
    int box = SelectedBox();
    Uint8* keys = Keys();
    keys[SDLK_c] = keys[SDLK_SPACE] = 1;
    for (int kerning : {1 << 30, INT32_MAX, 1 << 29}) {
        SCOPED_TRACE(kerning);
        font->SetKerning(kerning);
        IButton->SetText(box, "ab");
        FakeClock::Advance(200);
        IButton->Draw();
        EXPECT_STREQ("ab", IButton->GetText(box));
    }
    font->SetKerning(-(1 << 30));  // far to the left: the keys fit
    FakeClock::Advance(200);
    IButton->Draw();
    EXPECT_STREQ("ab c", IButton->GetText(box));
}

TEST_F(ButtonDrawTest, ABoxWithoutAFontIgnoresTheKeyboard) {
    FakeClock::On(5000);
    int box = Make(BUTTON_INPUTBOX, "box", 10, 10, Looks{200, 20});
    Frame(50, 15, 0);
    Keys()[SDLK_a] = 1;
    FakeClock::Advance(200);
    Paint();
    EXPECT_STREQ("", IButton->GetText(box));
    EXPECT_EQ(Map(kPressRgb), Pixel(12, 12));
}

TEST_F(ButtonDrawTest, ASelectedBoxTakesTheKeysOfOtherControls) {
    FakeClock::On(5000);
    int box = SelectedBox();
    int button = Make(BUTTON_NORMAL, "b", 10, 100, Looks(), 0, 0, SDLK_b);
    Keys()[SDLK_b] = 1;
    IButton->Draw();
    FakeClock::Advance(200);
    Frame(50, 15, 0);
    EXPECT_EQ(1, IButton->GetState(button));
    EXPECT_EQ(2, IButton->GetState(box));
}

TEST_F(ButtonDrawTest, TheCaretBlinksOnceASecond) {
    FakeClock::On(7000);
    int box = SelectedBox();
    SDL_Rect r = Slot(box)->textrect;
    auto inked = [&]() {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + 30; ++x) n += Pixel(x, y) != Map(kPressRgb);  // inside the Pressed look
        return n;
    };
    struct {
        Uint32 at;
        bool shown;
    } times[] = {{7000, true}, {7500, true}, {7501, false}, {7999, false}, {8000, true}};
    for (const auto& t : times) {
        FakeClock::Set(t.at);
        Paint();
        EXPECT_EQ(t.shown, inked() > 0) << t.at;
    }
}

TEST_F(ButtonDrawTest, WhoIsSelectedNamesTheControlUnderTheUser) {
    int disabled = Make(BUTTON_NORMAL, "d", 10, 10);
    int other = Make(BUTTON_NORMAL, "o", 100, 10);
    IButton->SetState(disabled, BUTTON_STATE_DISABLED);
    EXPECT_EQ(-1, IButton->WhoIsSelected());
    Frame(110, 15, L);  // pressing the other one
    EXPECT_EQ(other, IButton->WhoIsSelected());
    Frame(20, 15, 0);  // over the disabled one
    EXPECT_EQ(disabled, IButton->WhoIsSelected());
    Frame(200, 200, 0);
    EXPECT_EQ(-1, IButton->WhoIsSelected());
    IButton->SetState(other, BUTTON_STATE_SELECTED);
    EXPECT_EQ(other, IButton->WhoIsSelected());
    IButton->SetLayer(1);  // only shown layers count
    EXPECT_EQ(-1, IButton->WhoIsSelected());
}

}  // namespace
