// The state machine frame by frame: hit boxes per type, mouse clicks with
// their repaint requests, keys with their hold time and auto-repeat, what
// is never updated, and the main loop running it after its input refresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ButtonFixtures.h"

namespace {

class ButtonUpdateTest : public ButtonTest {
protected:
    void TearDown() override {
        FakeClock::Off();
        ButtonTest::TearDown();
    }
    // States of one control over frames with the given mice (x, y, buttons).
    struct Mouse {
        int x, y;
        Uint8 buttons;
    };
    std::string States(int id, const std::vector<Mouse>& frames, std::string* repaints = nullptr) {
        std::string out;
        for (const Mouse& m : frames) {
            In()->redraw = 0;
            Frame(m.x, m.y, m.buttons);
            out += std::to_string(IButton->GetState(id)) + " ";
            if (repaints) *repaints += In()->redraw ? 'r' : '.';
        }
        return out;
    }
};

const Uint8 L = SDL_BUTTON_LMASK, R = SDL_BUTTON_RMASK;

TEST_F(ButtonUpdateTest, HitBoxesByType) {
    struct {
        int type;
        int wN;
        int x1, y1, x2, y2;          // the box set by Create
        int firstX, lastX, lastY;  // reacting mouse positions (first y is 51)
    } cases[] = {
        {BUTTON_NORMAL, 40, 100, 50, 139, 69, 101, 138, 68},  {BUTTON_ICON, 40, 100, 50, 139, 69, 101, 138, 68},
        {BUTTON_COMPLEX, 40, 100, 50, 140, 70, 101, 139, 69}, {BUTTON_CHECK, 40, 100, 50, 140, 70, 101, 139, 69},
        {BUTTON_INPUTBOX, 40, 100, 50, 140, 70, 101, 139, 69}, {BUTTON_SLIDER, 200, 125, 50, 275, 70, 126, 274, 69},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ButtonTypeName(c.type));
        Looks looks;
        looks.wN = c.wN;
        int id = Make(c.type, ("t" + std::to_string(c.type)).c_str(), 100, 50, looks, 10);
        ASSERT_GT(id, 0);
        IButtonData* b = Slot(id);
        EXPECT_EQ(c.x1, b->x1);
        EXPECT_EQ(c.y1, b->y1);
        EXPECT_EQ(c.x2, b->x2);
        EXPECT_EQ(c.y2, b->y2);
        struct {
            int x, y, state;
        } probes[] = {{c.firstX, 51, 2},     {c.lastX, c.lastY, 2}, {c.firstX - 1, 51, 1},
                      {c.lastX + 1, 51, 1},  {c.firstX, 50, 1},     {c.firstX, c.lastY + 1, 1}};
        for (const auto& p : probes) {
            Frame(p.x, p.y, 0);
            EXPECT_EQ(p.state, Slot(id)->state) << p.x << "," << p.y;
        }
        IButton->Remove(id);
    }
    // A progress bar has no box: the mouse never moves it.
    int bar = Make(BUTTON_PROGRESSBAR, "bar", 100, 50, Looks(), 5, 2);
    EXPECT_EQ(0, Slot(bar)->x2);
    EXPECT_EQ(0, Slot(bar)->y2);
    EXPECT_EQ("1 1 1 ", States(bar, {{110, 55, 0}, {110, 55, L}, {110, 55, 0}}));
}

TEST_F(ButtonUpdateTest, ClickSequenceFrameByFrame) {
    int id = Make(BUTTON_NORMAL, "b", 100, 50);
    std::string repaints;
    EXPECT_EQ("2 4 4 4 8 2 1 ",
              States(id, {{110, 55, 0}, {110, 55, L}, {110, 55, L}, {110, 55, L}, {110, 55, 0}, {110, 55, 0},
                          {10, 10, 0}},
                     &repaints));
    EXPECT_EQ("rr..rrr", repaints);

    // A slider asks for a repaint in every pressed frame: its knob follows the mouse.
    Looks wide;
    wide.wN = 200;
    int slider = Make(BUTTON_SLIDER, "s", 100, 100, wide, 10);
    repaints.clear();
    EXPECT_EQ("4 4 4 8 ", States(slider, {{150, 105, L}, {160, 105, L}, {170, 105, L}, {170, 105, 0}}, &repaints));
    EXPECT_EQ("rrrr", repaints);
}

TEST_F(ButtonUpdateTest, ReleaseCountsWhereverThePressBegan) {
    int id = Make(BUTTON_NORMAL, "b", 100, 50);
    EXPECT_EQ("1 1 8 2 ", States(id, {{10, 10, L}, {60, 60, L}, {110, 55, 0}, {110, 55, 0}}));
    // Held over the control and released outside it: no Action.
    EXPECT_EQ("4 1 2 ", States(id, {{110, 55, L}, {10, 10, 0}, {110, 55, 0}}));
}

TEST_F(ButtonUpdateTest, OtherMouseButtonsLeaveNormalWithAWarningPerFrame) {
    Make(BUTTON_NORMAL, "a", 10, 10);
    int id = Make(BUTTON_NORMAL, "b", 100, 50);
    logs->Reset();
    EXPECT_EQ("1 1 ", States(id, {{110, 55, R}, {110, 55, R | SDL_BUTTON(SDL_BUTTON_MIDDLE)}}));
    const std::string line =
        " \xB7 [IButton->Update()] Warning: (layer 0 - button 1) has produced an unknown state.\n";
    EXPECT_EQ(line + line, logs->Tail());
    // The left button with another one held counts as the left one.
    EXPECT_EQ("4 ", States(id, {{110, 55, L | R}}));
}

TEST_F(ButtonUpdateTest, KeysPressThenFireAfterTheirHoldTimeAndRepeat) {
    FakeClock::On(1000);
    int id = Make(BUTTON_NORMAL, "b", 100, 50, Looks(), 0, 0, SDLK_RETURN);
    Uint8* keys = Keys();
    struct {
        Uint32 at;
        bool held;
        int state;
    } timeline[] = {
        {1000, true, 4}, {1060, true, 4}, {1120, true, 4},  // held up to 120 ms: Pressed
        {1121, true, 8},                                  // held longer: Action, and the hold restarts
        {1141, true, 4}, {1261, true, 4}, {1262, true, 8},  // auto-repeat, 120 ms after the frame after firing
        {1300, false, 1},                                 // released: the mouse state again
        {1400, true, 4}, {1500, false, 1},                // a 100 ms tap fires nothing
    };
    for (const auto& f : timeline) {
        FakeClock::Set(f.at);
        keys[SDLK_RETURN] = f.held;
        Frame(10, 10, 0);
        EXPECT_EQ(f.state, IButton->GetState(id)) << "at " << f.at;
    }
}

TEST_F(ButtonUpdateTest, AHeldKeyOverridesTheMouse) {
    FakeClock::On(1000);
    int id = Make(BUTTON_NORMAL, "b", 100, 50, Looks(), 0, 0, SDLK_a);
    Uint8* keys = Keys();
    Frame(110, 55, L);
    keys[SDLK_a] = 1;
    FakeClock::Advance(50);
    Frame(110, 55, 0);  // a release, but the key has been held under 120 ms
    EXPECT_EQ(4, IButton->GetState(id));
}

TEST_F(ButtonUpdateTest, OnlyButtonsAndCheckButtonsUseTheirKey) {
    FakeClock::On(1000);
    Looks wide;
    wide.wN = 200;
    struct {
        int type;
        int state;  // after a key held 200 ms
    } cases[] = {{BUTTON_NORMAL, 8},   {BUTTON_ICON, 8},       {BUTTON_COMPLEX, 8},  {BUTTON_CHECK, 8},
                 {BUTTON_SLIDER, 1},   {BUTTON_PROGRESSBAR, 1}, {BUTTON_INPUTBOX, 1}};
    Uint8* keys = Keys();
    for (const auto& c : cases) {
        int id = Make(c.type, ("t" + std::to_string(c.type)).c_str(), 0, 100, wide, 5, 0, SDLK_F1);
        keys[SDLK_F1] = 1;
        Frame(300, 10, 0);
        FakeClock::Advance(200);
        Frame(300, 10, 0);
        EXPECT_EQ(c.state, Slot(id)->state) << ButtonTypeName(c.type);
        keys[SDLK_F1] = 0;
        IButton->Remove(id);
    }
    // No key (0) never reacts, whatever SDL's entry 0 holds.
    int none = Make(BUTTON_NORMAL, "none", 0, 100);
    keys[0] = 1;
    Frame(300, 10, 0);
    FakeClock::Advance(200);
    Frame(300, 10, 0);
    EXPECT_EQ(1, Slot(none)->state);
    keys[0] = 0;
}

TEST_F(ButtonUpdateTest, InputFocusMakesKeysIgnored) {
    FakeClock::On(1000);
    int id = Make(BUTTON_NORMAL, "b", 100, 50, Looks(), 0, 0, SDLK_a);
    Keys()[SDLK_a] = 1;
    Frame(10, 10, 0);
    EXPECT_EQ(4, Slot(id)->state);
    In()->inputfocus = 1;  // Draw sets it while an input box is selected
    FakeClock::Advance(200);
    Frame(10, 10, 0);
    EXPECT_EQ(1, Slot(id)->state);
    EXPECT_EQ(0u, Slot(id)->keytime);
}

TEST_F(ButtonUpdateTest, DisabledHiddenAndMasterControlsKeepTheirState) {
    FakeClock::On(1000);
    Uint8* keys = Keys();
    int disabled = Make(BUTTON_NORMAL, "d", 100, 50, Looks(), 0, 0, SDLK_a);
    IButton->SetState(disabled, BUTTON_STATE_DISABLED);
    int invisible = Make(BUTTON_NORMAL, "i", 100, 50);
    IButton->SetState(invisible, BUTTON_STATE_PRESSED);
    IButton->SetVisible(invisible, 0);
    int master = Make(BUTTON_NORMAL, "m", 100, 50, Looks(), 0, 0, SDLK_a, 0, 1);
    IButton->SetLayer(1);
    int hidden = Make(BUTTON_NORMAL, "h", 100, 50);
    IButton->SetState(hidden, BUTTON_STATE_SELECTED);
    IButton->SetLayer(0);

    keys[SDLK_a] = 1;
    for (Uint8 buttons : {L, (Uint8)0, R, L, (Uint8)0}) {
        FakeClock::Advance(200);
        Frame(110, 55, buttons);
    }
    EXPECT_EQ(16, Slot(disabled)->state);
    EXPECT_EQ(4, Slot(invisible)->state);
    EXPECT_EQ(1, Slot(master)->state);
    EXPECT_EQ(2, Slot(hidden)->state);
    EXPECT_EQ(16, IButton->GetState(disabled));
}

TEST_F(ButtonUpdateTest, TheMainLoopRunsTheStateMachineAfterItsInputRefresh) {
    // SDL's mouse rests at (0, 0) on the dummy driver; the box reaches round it.
    int id = Make(BUTTON_NORMAL, "b", -10, -10);
    Kandorix.Update(nullptr);  // time system not started: every call refreshes the input
    EXPECT_EQ(0, Kandorix.mouseX);
    EXPECT_EQ(2, IButton->GetState(id));
}

// How a program scripts its menu (the README's recipe): the controls follow
// SDL's device state, so a pushed click reaches the program as an event but
// presses nothing, a warped mouse selects, and a key held in SDL's key array
// fires the control once its hold time has passed.
TEST_F(ButtonUpdateTest, AScriptedMenuMovesTheMouseAndHoldsAKey) {
    int id = Make(BUTTON_NORMAL, "b", 100, 50, Looks(), 0, 0, SDLK_RETURN);
    ITimeSystem->Init(0);
    ITimeSystem->SetRate(0, 100);
    // Logic frames until the control is in that state, or 5 s of frames.
    auto FramesUntil = [&](int state) {
        SDL_Event ev;
        for (Uint32 start = SDL_GetTicks(); SDL_GetTicks() - start < 5000;) {
            if (Kandorix.Update(&ev) == 0 && IButton->GetState(id) == state) return true;
            SDL_Delay(1);
        }
        return false;
    };

    SDL_Event click;
    memset(&click, 0, sizeof(click));
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    click.button.x = 110;
    click.button.y = 55;
    ASSERT_EQ(0, SDL_PushEvent(&click));
    SDL_Event ev;
    ASSERT_EQ(1, Kandorix.Update(&ev));
    EXPECT_EQ(SDL_MOUSEBUTTONDOWN, ev.type);  // the program sees its event ...
    ASSERT_TRUE(FramesUntil(BUTTON_STATE_NORMAL));
    EXPECT_EQ(0, Kandorix.mouseButtons);       // ... and SDL's mouse state does not

    SDL_WarpMouse(110, 55);
    ASSERT_TRUE(FramesUntil(BUTTON_STATE_SELECTED));
    EXPECT_EQ(110, Kandorix.mouseX);
    EXPECT_EQ(55, Kandorix.mouseY);

    SDL_GetKeyState(0)[SDLK_RETURN] = 1;
    EXPECT_TRUE(FramesUntil(BUTTON_STATE_ACTION));
    SDL_GetKeyState(0)[SDLK_RETURN] = 0;
    EXPECT_TRUE(FramesUntil(BUTTON_STATE_SELECTED));
}

}  // namespace
