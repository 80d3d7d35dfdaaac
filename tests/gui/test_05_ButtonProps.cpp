// Properties of single controls: values and their range, check button
// states, input box text, rectangles and fonts, positions, names, keys,
// colours, the images of each state (shared by clones), IDs that name no
// control, and the dump of the table.
#include <gtest/gtest.h>

#include <string>

#include "ButtonFixtures.h"

namespace {

class ButtonPropsTest : public ButtonFontTest {};

void Nothing(void*, void*) {}

// The slider and the bar are made with a range of 10, which GetRange reports below; the plain
// button is given none.
TEST_F(ButtonPropsTest, ValuesStayWithinTheRange) {
    int slider = Make(BUTTON_SLIDER, "s", 10, 10, Looks{200, 20}, 10, 5);
    int bar = Make(BUTTON_PROGRESSBAR, "p", 10, 50, Looks(), 10, 5);
    int plain = Make(BUTTON_NORMAL, "n", 10, 100);
    for (int id : {slider, bar}) {
        struct {
            int set, want;
        } cases[] = {{15, 10}, {-5, 0}, {7, 7}, {10, 10}, {0, 0}};
        for (const auto& c : cases) {
            IButton->SetValue(id, c.set);
            EXPECT_EQ(c.want, IButton->GetValue(id)) << c.set;
        }
        EXPECT_EQ(10, IButton->GetRange(id));
    }
    // A normal button keeps no value: SetValue leaves the slot's value at 0, and both getters
    // report -1 for it.
    IButton->SetValue(plain, 3);
    EXPECT_EQ(0, Slot(plain)->value);
    EXPECT_EQ(-1, IButton->GetValue(plain));
    EXPECT_EQ(-1, IButton->GetRange(plain));
}

TEST_F(ButtonPropsTest, CheckButtonStatesAndTheirDisabledSaving) {
    int id = Make(BUTTON_CHECK, "c", 10, 10);
    IButtonData* b = Slot(id);
    struct {
        char set;
        int check, state;  // GetState (the check value) and the control's state after it
    } steps[] = {
        {0, 1, 1},   // (nothing set yet)
        {4, 4, 1},   // checked; the state stays
        {16, 16, 16},
        {16, 16, 16},  // disabled again: the saved check value is kept
        {2, 4, 4},     // enabled: the saved check value comes back, as the state too
        {3, 4, 4},     // not a state: ignored
        {1, 1, 4},
        {8, 8, 4},  // stored as given
    };
    // A step whose set is 0 only reads, so the first row shows the values a new check button
    // starts with.
    for (const auto& s : steps) {
        if (s.set) IButton->SetState(id, s.set);
        EXPECT_EQ(s.check, IButton->GetState(id)) << (int)s.set;
        EXPECT_EQ(s.state, b->state) << (int)s.set;
    }
}

TEST_F(ButtonPropsTest, OtherControlsTakeAcceptedStatesAsTheyAre) {
    int id = Make(BUTTON_NORMAL, "n", 10, 10);
    // Of these five, only 16 is accepted; 0, 3, 32 and -1 each leave the disabled state in place,
    // so GetState still reads 16.
    for (char s : {(char)16, (char)0, (char)3, (char)32, (char)-1}) IButton->SetState(id, s);
    EXPECT_EQ(16, IButton->GetState(id));
    IButton->Update();
    EXPECT_EQ(16, IButton->GetState(id));  // disabled until set otherwise
    // The pressed state is taken, but the Update after it brings the state back to 1.
    IButton->SetState(id, BUTTON_STATE_PRESSED);
    IButton->Update();
    EXPECT_EQ(1, IButton->GetState(id));  // any other state lasts to the next Update
}

TEST_F(ButtonPropsTest, InputBoxTextIsCutToTheFieldAndTheRectangle) {
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    int box = Make(BUTTON_INPUTBOX, "box", 10, 10, Looks{120, 24});
    // Only the first 31 of the 40 characters are kept.
    IButton->SetText(box, forty.c_str());  // no font: only the field limits it
    EXPECT_EQ(forty.substr(0, 31), IButton->GetText(box));
    // A null text is ignored, and the earlier text stays.
    IButton->SetText(box, nullptr);
    EXPECT_EQ(forty.substr(0, 31), IButton->GetText(box));

    // With a font and a 40-pixel-wide rectangle, the width cuts the text before the 31-character
    // field does.
    IButton->SetTextFont(box, MakeFont());
    SDL_Rect r = {1, 1, 40, 20};
    IButton->SetTextRect(box, &r);
    IButton->SetText(box, forty.c_str());
    std::string kept = IButton->GetText(box);
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), 31u);
    // The width left for text is the rectangle's 40 pixels less the width of one "m".
    int room = 40 - font->StringWidth("m");
    EXPECT_LE(font->StringWidth(kept.c_str()), room);
    // The kept text is the longest prefix that fits, because one more character no longer fits the
    // room.
    EXPECT_GT(font->StringWidth(forty.substr(0, kept.size() + 1).c_str()), room);

    // Only an input box takes text; for a normal button, SetText is ignored and GetText gives
    // null.
    int plain = Make(BUTTON_NORMAL, "n", 10, 100);
    IButton->SetText(plain, "x");
    EXPECT_EQ(nullptr, IButton->GetText(plain));
}

// The text rectangle's heights beside a font are the image's plus the
// rectangle's y, as callers have always found them.
TEST_F(ButtonPropsTest, TextRectangleFollowsPositionAndFont) {
    int box = Make(BUTTON_INPUTBOX, "box", 200, 100, Looks{120, 24});
    auto rect = [&]() {
        SDL_Rect t = Slot(box)->textrect;
        return std::to_string(t.x) + "," + std::to_string(t.y) + "," + std::to_string(t.w) + "," +
               std::to_string(t.h);
    };
    // Create sets x one pixel inside the box, 200 + 1, and the width one pixel less, 120 - 1; y
    // and the height are the box's own 100 and 24.
    EXPECT_EQ("201,100,119,24", rect());  // from Create
    SDL_Rect r = {5, 3, 100, 20};
    IButton->SetTextRect(box, &r);
    // The rectangle given is offset from the box's position, 200 + 5 and 100 + 3, and its width
    // and height are kept as given.
    EXPECT_EQ("205,103,100,20", rect());
    IButton->SetTextRect(box, nullptr);
    // A null rectangle changes nothing.
    EXPECT_EQ("205,103,100,20", rect());
    // Moving the box drops the offsets from SetTextRect: x is again the position plus 1, and the
    // width is 119.
    IButton->SetPosition(box, 10, 20);  // no font
    EXPECT_EQ("11,22,119,22", rect());
    IButton->SetTextFont(box, MakeFont());  // y = 20 + 1 + (24 - 12) / 2
    // The height is the image's 24 plus the new y of 27, which gives 51.
    EXPECT_EQ("11,27,119,51", rect());
    IButton->SetPosition(box, 30, 40);
    // Each move computes these again: y is 40 + 1 + (24 - 12) / 2 = 47, and the height is 24 + 47
    // = 71.
    EXPECT_EQ("31,47,119,71", rect());
    IButton->SetTextFont(box, nullptr);
    // A null font is ignored, and the font set before stays.
    EXPECT_EQ(font, Slot(box)->font);
}

TEST_F(ButtonPropsTest, PositionMovesImagesAndHitBox) {
    int plain = Make(BUTTON_NORMAL, "n", 10, 10);
    int complex = Make(BUTTON_COMPLEX, "c", 10, 40);
    int bar = Make(BUTTON_PROGRESSBAR, "p", 10, 80, Looks(), 4, 1);
    IButton->SetPosition(plain, 100, 60);
    const IButtonData* b = Slot(plain);
    EXPECT_EQ(100, b->x1);
    EXPECT_EQ(60, b->y1);
    // The hit box spans the 40 x 20 image: x2 is 100 + 39 and y2 is 60 + 19.
    EXPECT_EQ(139, b->x2);
    EXPECT_EQ(79, b->y2);
    EXPECT_EQ(100, b->tileoff->GetPosX());
    IButton->SetPosition(complex, -5, 70000);  // 16-bit position
    EXPECT_EQ(-5, Slot(complex)->tileselect->GetPosX());
    // 70000 does not fit in 16 bits and wraps when stored; y2 follows from the wrapped value plus
    // 20.
    EXPECT_EQ((Sint16)70000, Slot(complex)->yposition);
    EXPECT_EQ((Sint16)(70000 + 20), Slot(complex)->y2);
    IButton->SetPosition(bar, 50, 60);  // only the top left of a bar's box
    EXPECT_EQ(50, Slot(bar)->x1);
    EXPECT_EQ(60, Slot(bar)->y1);
    // A bar's x2 and y2 stay 0 after the move.
    EXPECT_EQ(0, Slot(bar)->x2);
    EXPECT_EQ(0, Slot(bar)->y2);
}

TEST_F(ButtonPropsTest, ImagesByStateAreSharedWithClones) {
    int plain = Make(BUTTON_NORMAL, "n", 10, 10);
    int complex = Make(BUTTON_COMPLEX, "c", 10, 40);
    // A normal button has no image for state 2 or state 8, so the getters give null, and -1 for
    // the colour key and alpha.
    EXPECT_EQ(nullptr, IButton->GetSurface(plain, 2));
    EXPECT_EQ(-1, IButton->GetColorKey(plain, 2));
    EXPECT_EQ(-1, IButton->GetAlpha(plain, 2));
    EXPECT_EQ(nullptr, IButton->GetSurface(plain, 8));
    for (int state : {1, 2, 4, 16}) EXPECT_NE(nullptr, IButton->GetSurface(complex, state)) << state;
    // The image for state 4 is the one in tilepress.
    EXPECT_EQ(Slot(complex)->tilepress->GetSurface(), IButton->GetSurface(complex, 4));

    // State 0 applies the colour key to every state at once, and -1 removes it from every state.
    IButton->SetColorKey(complex, 0, 1, 2, 3);
    for (int state : {1, 2, 4, 16}) EXPECT_NE(-1, IButton->GetColorKey(complex, state)) << state;
    IButton->SetColorKey(complex, 0, -1);
    for (int state : {1, 2, 4, 16}) EXPECT_EQ(-1, IButton->GetColorKey(complex, state)) << state;
    // A state other than 0 changes only its own image.
    IButton->SetColorKey(complex, 4, 0x123456);
    EXPECT_EQ(0x123456, IButton->GetColorKey(complex, 4));
    EXPECT_EQ(-1, IButton->GetColorKey(complex, 1));
    IButton->SetColorKey(complex, 4, 10, -1, 10);  // -1 in a channel removes it
    EXPECT_EQ(-1, IButton->GetColorKey(complex, 4));

    // The last argument makes a master, which is given ID 1000.
    ASSERT_EQ(1000, Make(BUTTON_NORMAL, "m", 0, 0, Looks(), 0, 0, 0, 0, 1));
    int clone = IButton->Clone(1000);
    // The clone shares its master's images, so alpha and colour key set through the clone read
    // back on master 1000.
    IButton->SetAlpha(clone, 16, 100);
    EXPECT_EQ(100, IButton->GetAlpha(1000, 16));
    IButton->SetColorKey(clone, 1, 200, 40, 40);
    // The stored key is SDL_MapRGB of the three channels in the image's pixel format.
    EXPECT_EQ((int)SDL_MapRGB(IButton->GetSurface(1000, 1)->format, 200, 40, 40), IButton->GetColorKey(1000, 1));
    // Setting alpha on state 16 leaves the state 1 image at 255.
    EXPECT_EQ(255, IButton->GetAlpha(clone, 1));
}

TEST_F(ButtonPropsTest, NamesKeysColoursVisibilityAndCallbacks) {
    int id = Make(BUTTON_NORMAL, "n", 10, 10);
    IButton->SetName(id, "abcdefghijklmnopqrstuvwxyz0123");  // 30: cut to 24
    EXPECT_STREQ("abcdefghijklmnopqrstuvwx", IButton->GetName(id));
    IButton->SetName(id, nullptr);
    EXPECT_STREQ("abcdefghijklmnopqrstuvwx", IButton->GetName(id));
    IButton->SetName(5, "free");  // a free working slot has a name too
    EXPECT_STREQ("free", IButton->GetName(5));
    // IDs 33 and 1000 name no control here, so GetName gives null.
    EXPECT_EQ(nullptr, IButton->GetName(33));
    EXPECT_EQ(nullptr, IButton->GetName(1000));

    IButton->SetKey(id, 0x12345);
    // The key is kept in 16 bits: 0x12345 is read back as 0x2345.
    EXPECT_EQ(0x2345, IButton->GetKey(id));
    IButton->SetColorSelect(id, 0x123456);
    EXPECT_EQ(0x123456, IButton->GetColorSelect(id));
    IButton->SetColorSelect(id, 255, 256 + 128, -1);  // channels taken as bytes
    // Taken as bytes, 256 + 128 becomes 128 and -1 becomes 255.
    EXPECT_EQ((int)SDL_MapRGB(IButton->GetSurface(id, 1)->format, 255, 128, 255), IButton->GetColorSelect(id));
    IButton->SetVisible(id, 7);
    EXPECT_EQ(7, Slot(id)->visible);
    int marker;
    // The callback and both of its parameters are stored exactly as passed.
    IButton->SetFunction(id, Nothing, &marker, this);
    EXPECT_EQ(Nothing, Slot(id)->function);
    EXPECT_EQ(&marker, Slot(id)->param1);
    EXPECT_EQ(this, Slot(id)->param2);
}

TEST_F(ButtonPropsTest, IDsThatNameNoControlAreIgnored) {
    // Each setter is called on an ID that names no control; every getter must then give its
    // not-found result: 0, -1 or null.
    for (int id : {0, 2, 33, 999, 1000, 1100, -7}) {
        SCOPED_TRACE(id);
        IButton->SetColorSelect(id, 1);
        IButton->SetColorSelect(id, 1, 2, 3);
        IButton->SetKey(id, 5);
        IButton->SetState(id, 4);
        IButton->SetValue(id, 1);
        IButton->SetVisible(id, 0);
        IButton->SetFunction(id, Nothing, 0, 0);
        IButton->SetText(id, "x");
        SDL_Rect r = {0, 0, 1, 1};
        IButton->SetTextRect(id, &r);
        IButton->SetPosition(id, 1, 1);
        IButton->SetColorKey(id, 0, 1);
        IButton->SetColorKey(id, 0, 1, 2, 3);
        IButton->SetAlpha(id, 0, 1);
        EXPECT_EQ(0, IButton->GetColorSelect(id));
        EXPECT_EQ(0, IButton->GetKey(id));
        EXPECT_EQ(-1, IButton->GetState(id));
        EXPECT_EQ(-1, IButton->GetRange(id));
        EXPECT_EQ(-1, IButton->GetValue(id));
        EXPECT_EQ(nullptr, IButton->GetText(id));
        EXPECT_EQ(nullptr, IButton->GetSurface(id, 1));
        EXPECT_EQ(-1, IButton->GetColorKey(id, 1));
        EXPECT_EQ(-1, IButton->GetAlpha(id, 1));
    }
    // Info(0) finds no controls afterwards, and slot 1 of layer 0 is still free, so none of these
    // calls created one.
    EXPECT_EQ(0, IButton->Info(0));
    EXPECT_TRUE(In()->layer[0][1].free);
}

TEST_F(ButtonPropsTest, InfoCountsMastersAndWorkingControls) {
    Make(BUTTON_NORMAL, "m1", 0, 0, Looks(), 0, 0, 0, 0, 1);
    Make(BUTTON_NORMAL, "m2", 0, 0, Looks(), 0, 0, 0, 0, 1);
    IButton->Clone(1000);
    // The second clone is made after the layer has been switched to 2.
    IButton->SetLayer(2);
    IButton->Clone(1001);
    Make(BUTTON_NORMAL, "w", 10, 10);
    logs->Reset();
    // Info(0) counts 2 masters plus 3 working controls and writes nothing to the log.
    EXPECT_EQ(5, IButton->Info(0));
    EXPECT_EQ("", logs->Tail());
    // GetNum gives 3, the working controls only; the masters are not counted.
    EXPECT_EQ(3, IButton->GetNum());
}

TEST_F(ButtonPropsTest, TheDumpListsMastersThenLayers) {
    Make(BUTTON_NORMAL, "m", 5, 6, Looks(), 0, 0, SDLK_a, 0, 1);
    Make(BUTTON_COMPLEX, "lone", 0, 0, Looks(), 0, 0, 0, 0, 1);
    IButton->Clone(1000);
    int box = Make(BUTTON_INPUTBOX, "w", 7, 8);
    IButton->SetText(box, "hi");
    IButton->SetVisible(box, 0);
    IButton->SetLayerVisibility(3, 1);
    logs->Reset();
    // Info(1) returns 4, that is 2 masters plus 2 working controls, and writes the dump checked
    // below.
    EXPECT_EQ(4, IButton->Info(1));

    // Each look is 40 x 20 at 32 bits: 3200 bytes, 3 Kb.
    auto image = [](const char* kind, const char* a, const char* b, const char* c) {
        // Each image writes three lines, with the indents a, b and c passed in.
        return std::string(a) + "+ " + kind + " state button of 3 Kb located at system memory\n" + b +
               "Size: 40x20 - Color depth: 32bits\n" + c + "Alpha blending: disabled - Colorkey: disabled\n";
    };
    // These are the indents of the image lines: 8 and 10 spaces under a master, and 10 and 12
    // spaces under a working control.
    const char* m8 = "        ";
    const char* m10 = "          ";
    const char* w12 = "            ";
    // Both masters list a Normal and a Press image; the complex one adds Select, and both end with
    // Off.
    std::string masterImages = image("Normal", m8, m10, m10) + image("Press", m8, m10, m10);
    std::string want =
        "\n \xB7 IButton information:\n"
        "\n   - Masterbuttons: 2 - Cloned buttons: 1 - Total working buttons: 2 - Current layer 0.\n"
        "\n   - Dumping Master button list:\n"
        "\n     -> Button name 'm' - MasterID '1000':\n"
        "        + Cloned buttons: 1 - Saved memory: 0.0 Kbytes\n"
        "        + Type: 'Normal button' - Visible: 'yes' - Associated key: 'a' - SelectBox: 0\n"
        "        + State: 'Normal' - Last state: 1 - Position: (5,6) - Range: 0 - Value: 0\n" +
        masterImages + image("Off", m8, m10, m10) +
        "\n     -> Button name 'lone' - MasterID '1001':\n"
        "        + Cloned buttons: 0 - Saved memory: -12.5 Kbytes\n"
        "        + Type: 'Complex button' - Visible: 'yes' - Associated key: 'none' - SelectBox: 0\n"
        "        + State: 'Normal' - Last state: 1 - Position: (0,0) - Range: 0 - Value: 0\n" +
        masterImages + image("Select", m8, w12, m10) + image("Off", m8, m10, m10) +
        "\n     -> Total saved memory: -12.5 KBytes\n"
        "\n   - Dumping Working layer list:\n"
        "\n     -> Layer 0 - Visible state\n"
        "\n        > Button name 'm' - ID '1':\n"
        "          + Type: 'Normal button' - Visible: 'yes' - Associated key: 'a' - SelectBox: 0\n"
        "          + State: 'Normal' - Last state: 1 - Position: (5,6) - Range: 0 - Value: 0\n"
        "          + Cloned button. MasterID '1000'.\n"
        "\n        > Button name 'w' - ID '2':\n"
        "          + Type: 'Input box' - Visible: 'no' - Associated key: 'none' - SelectBox: 0\n"
        "          + State: 'Normal' - Last state: 1 - Position: (7,8) - Font: 'none' - Value: 'hi'\n" +
        image("Normal", m10, w12, w12) + image("Press", m10, w12, w12) + image("Off", m10, w12, w12) +
        "\n     -> Layer 1 - Hidden state\n"
        "\n     -> Layer 2 - Hidden state\n"
        "\n     -> Layer 3 - Visible state\n"
        "\n     -> Layer 4 - Hidden state\n";
    // The dump is compared whole, so any change in its wording, spacing or order fails this check.
    EXPECT_EQ(want, logs->Tail());

    IButton->RemoveMaster(-1);
    IButton->RemoveAll();
    logs->Reset();
    IButton->Info(1);
    // After RemoveMaster(-1) and RemoveAll, the master list prints None, and the layer list
    // follows straight after it.
    EXPECT_TRUE(logs->Has("\n   - Dumping Master button list: None\n\n\n   - Dumping Working layer list:\n"));
}

}  // namespace
